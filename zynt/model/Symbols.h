#pragma once

// Symbols and scope frames: the counted handles SymbolRef and FrameRef, and
// SymbolSet, the ordered set of symbols.

#include "zynt/model/Counted.h"
#include "zynt/model/Type.h"

#include <cstdint>
#include <iosfwd>
#include <set>
#include <string>
#include <string_view>

namespace ZYNT {

struct SymbolBody;
struct FrameBody;
class FrameRef;
// The holder counts of symbols and frames, for Counted.
void addHolder(SymbolBody* body) noexcept;
void dropHolder(SymbolBody* body) noexcept;
void addHolder(FrameBody* body) noexcept;
void dropHolder(FrameBody* body) noexcept;

// A counted handle to a symbol: a name, a declared type, a pointer to the
// record the symbol stands for (user data) and a plain link to the frame that
// owns it. Equality and order are the identity of the body.
//
// User data by kind of symbol: VariableRecord*, FunctionRecord*,
// LocationRecord*, BranchpointRecord*, and InstanceRecord* for templates,
// instances, processes and scenario instance lines (a TemplateRecord or an
// InstanceLineRecord is reached from it with static_cast). Parameters and
// type names carry none.
class SymbolRef {
 public:
  SymbolRef() noexcept = default;

  bool operator==(const SymbolRef& other) const { return body.get() == other.body.get(); }
  bool operator!=(const SymbolRef& other) const { return body.get() != other.body.get(); }
  // The key order of every set of symbols in the model.
  bool operator<(const SymbolRef& other) const { return body.get() < other.body.get(); }

  bool isNull() const { return body.get() == nullptr; }

  // The owning frame; the null frame when the owner has gone.
  FrameRef frame() const;
  type_t declaredType() const;
  void assignType(const type_t& type);
  void* userData();
  const void* userData() const;
  void setUserData(void* data);
  std::string name() const;
  // Replaces the name only: frames index a symbol under the name it was
  // created with, before and after a rename.
  void rename(const std::string& name);

 private:
  friend class FrameRef;
  friend struct FrameBody;
  friend void dropHolder(FrameBody* body) noexcept;
  // Takes over the count of a new body.
  explicit SymbolRef(SymbolBody* b) noexcept : body(Counted<SymbolBody>::adopt(b)) {}
  Counted<SymbolBody> body;
};

static_assert(sizeof(SymbolRef) == sizeof(void*), "a symbol handle is one word");

using SymbolSet = std::set<SymbolRef>;

// A counted handle to a scope frame: its symbols in the order added, a name
// index (over the symbols' own names, which are not copied; small frames are
// searched instead) and a plain (uncounted) link to the enclosing frame. A name the
// frame does not know is looked up in the parent, outward. A child frame may
// only be used while its parent lives. When the last handle of a frame goes,
// the symbols it owns lose their owner link.
class FrameRef {
 public:
  FrameRef() noexcept = default;

  bool operator==(const FrameRef& other) const { return body.get() == other.body.get(); }
  bool operator!=(const FrameRef& other) const { return body.get() != other.body.get(); }

  bool isNull() const { return body.get() == nullptr; }

  // A count that grows with every change of any frame's symbols and with
  // every frame made or freed: a lookup's answer stays valid while it does
  // not change (symbols' types may change meanwhile).
  static uint64_t changeCount();

  static FrameRef createRoot();
  static FrameRef createChild(const FrameRef& parent);

  int32_t symbolCount() const;
  // 0 <= i < symbolCount() is the caller's duty.
  SymbolRef symbolAt(int32_t i) const;
  // First position of that very symbol, or -1.
  int32_t indexOfSymbol(const SymbolRef& symbol) const;
  // Position recorded under the name in this frame only, or -1.
  int32_t indexOfName(std::string_view name) const;
  // Finds the name here or in the enclosing frames (innermost first);
  // stores the symbol in out and returns true, or returns false leaving
  // out unchanged.
  bool lookup(std::string_view name, SymbolRef& out) const;
  // Throws NoParentException for a root frame.
  FrameRef parent() const;
  bool isNested() const;

  // Creates a symbol owned by this frame, appends it and indexes its name
  // (unless empty; a later symbol of the same name takes over the index).
  SymbolRef declare(const std::string& name, const type_t& type, void* userData);
  // Appends an existing (non-null) symbol; its owner does not change.
  void append(const SymbolRef& symbol);
  // Takes every occurrence of the symbol out, rebuilds the index, and
  // makes this frame the owner of every remaining symbol.
  void remove(const SymbolRef& symbol);
  // Appends every symbol to destination, makes it their owner, and
  // empties this frame.
  void moveSymbolsTo(FrameRef& destination);
  // Appends every symbol of source; no owner changes.
  void appendAll(const FrameRef& source);

 private:
  friend class SymbolRef;
  // Takes over a count the caller has already added.
  explicit FrameRef(FrameBody* b) noexcept : body(Counted<FrameBody>::adopt(b)) {}
  Counted<FrameBody> body;
};

static_assert(sizeof(FrameRef) == sizeof(void*), "a frame handle is one word");

// The type's text, one blank, the name.
std::ostream& operator<<(std::ostream& out, const SymbolRef& symbol);
// "{int x, bool b}"; "{}" for an empty frame.
std::ostream& operator<<(std::ostream& out, const FrameRef& frame);

}  // namespace ZYNT
