#pragma once
// Edge: one edge of one process in the compiled model. It holds the compiled
// guard (split into a discrete part `guard`, the whole guard as byte code, and
// the clock part `clockGuard`), the synchronisation, the update and the
// probability weight, the texts the model wrote for them, and the numbers by
// which the graphical client knows the edge.
//
// A transition of the network is an interned tuple of edges, one per
// participating process (runtime/EdgeTupleTable.h); stages compare
// transitions by pointer identity.
//
// Lifecycle: created and labelled by the compiler, handed to its process,
// completed by the process set-up (owning process, outgoing and incoming
// lists, used clocks); afterwards only `visits` and `distance` change.
// Edges are counted; processes and locations hold references to them, and an
// edge refers back to its locations and process by plain pointers.

#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/Object.h"
#include "runtime/Expression.h"
#include "runtime/IndexSet.h"
#include "runtime/ModelVisitor.h"

class Location;
class Process;
class PublicState;
class System;

// An immutable text held by counted reference, so that the edges unrolled
// from one template edge (and all edges without a synchronisation, "tau")
// hold one copy of an equal label text. The empty text holds nothing.
// Reads as a const std::string.
class SharedText {
 public:
  SharedText() noexcept = default;
  // A new text of its own (not shared with any other until copied).
  SharedText(std::string text);                                    // NOLINT: a label text is given as a string
  SharedText(const char* text) : SharedText(std::string(text)) {}  // NOLINT

  const std::string& str() const noexcept { return text_ == nullptr ? noText() : text_->text; }
  operator const std::string&() const noexcept { return str(); }  // NOLINT
  bool empty() const noexcept { return str().empty(); }
  // Whether both hold one copy (for the interning tests).
  bool sharesStorageWith(const SharedText& other) const noexcept { return text_ != nullptr && text_ == other.text_; }

  friend bool operator==(const SharedText& a, std::string_view b) noexcept { return std::string_view(a.str()) == b; }
  friend bool operator==(const SharedText& a, const std::string& b) noexcept { return a.str() == b; }
  friend bool operator==(const SharedText& a, const char* b) noexcept { return a.str() == b; }
  friend bool operator==(const SharedText& a, const SharedText& b) noexcept { return a.str() == b.str(); }
  friend std::ostream& operator<<(std::ostream& out, const SharedText& text) { return out << text.str(); }

 private:
  struct Text final : base::Object {
    explicit Text(std::string t) : text(std::move(t)) {}
    const std::string text;
  };
  static const std::string& noText() noexcept;

  ObjectRef<const Text> text_;
};

// A table of the distinct texts handed to it: `share` answers a text equal
// to its argument that holds the one copy every equal text shared before
// holds. The copies live as long as the table or any text holding them.
class SharedTextPool {
 public:
  SharedText share(std::string text);

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>()(text); }
    std::size_t operator()(const SharedText& text) const noexcept { return (*this)(std::string_view(text.str())); }
  };
  struct Equal {
    using is_transparent = void;
    bool operator()(const SharedText& a, const SharedText& b) const noexcept { return a == b; }
    bool operator()(std::string_view a, const SharedText& b) const noexcept { return b == a; }
    bool operator()(const SharedText& a, std::string_view b) const noexcept { return a == b; }
  };
  std::unordered_set<SharedText, Hash, Equal> texts_;
};

// The numbers of the template's edge records an edge stands for, most
// recently added first: one for an ordinary edge, two for an edge composed
// through a branchpoint (nested branchpoints are refused by the compiler).
// Kept in the edge itself; a free slot holds INT32_MIN, which no record
// number takes.
class EdgeClientIds {
 public:
  using const_iterator = const int*;

  // Puts `id` first; Bug when the edge already stands for two records or
  // when id is INT32_MIN.
  void push_front(int id);
  int front() const noexcept { return ids_[0]; }
  const_iterator begin() const noexcept { return ids_; }
  const_iterator end() const noexcept { return ids_ + size(); }
  std::size_t size() const noexcept { return ids_[0] == NONE ? 0 : ids_[1] == NONE ? 1 : 2; }
  bool empty() const noexcept { return ids_[0] == NONE; }

 private:
  static constexpr int NONE = INT32_MIN;
  int ids_[2] = {NONE, NONE};
};

// A bit array with one bit per clock of the system ((clocks+31)/32 words),
// held by shared reference: the edges of one process mostly use the same
// clocks, so the process set-up hands equal arrays out once. Empty until set.
class ClockBits {
 public:
  ClockBits() noexcept = default;
  explicit ClockBits(std::shared_ptr<const std::vector<uint32_t>> words) noexcept : words_(std::move(words)) {}

  std::size_t size() const noexcept { return words_ == nullptr ? 0 : words_->size(); }
  bool empty() const noexcept { return size() == 0; }
  uint32_t operator[](std::size_t word) const noexcept { return (*words_)[word]; }
  const std::shared_ptr<const std::vector<uint32_t>>& words() const noexcept { return words_; }

 private:
  std::shared_ptr<const std::vector<uint32_t>> words_;
};

// A table of the distinct clock bit arrays handed to it: `share` answers bits
// holding an array equal to `words` that is shared with every equal array
// shared before. The arrays live as long as the table or any holder.
class ClockBitsPool {
 public:
  ClockBits share(std::vector<uint32_t> words);

 private:
  std::map<std::vector<uint32_t>, ClockBits> rows_;
};

class Edge : public base::Object, public ModelElement {
 public:
  SharedText guardText;
  // The synchronisation as written; "tau" for an edge without one.
  SharedText syncText;
  SharedText updateText;
  SharedText weightText;
  Location* source = nullptr;
  Location* target = nullptr;
  // The owning process (set by the process set-up).
  Process* process = nullptr;
  // Evaluates to +id (send on channel id), -id (receive) or 0 (none).
  ExpressionRef sync;
  // The part of the guard that constrains clocks.
  ExpressionRef clockGuard;
  // The whole guard as byte code; evaluated on the discrete state.
  ExpressionRef guard;
  ExpressionRef update;
  ExpressionRef weight;
  // Every synchronisation id `sync` can yield.
  IndexSet syncIds;
  // One bit per clock the edge reads or writes ((clocks+31)/32 words; empty
  // before the set-up).
  ClockBits usedClocks;
  // Numbers of the template's edge records this edge stands for, most
  // recently added first: an edge composed of an edge into a branchpoint and
  // one of its branches carries the branch's number, then the incoming one's.
  EdgeClientIds clientIds;
  // 0 for an ordinary edge; for an edge composed through a branchpoint,
  // 1 + the number of the edge into the branchpoint (the compiler sets it).
  int branchGroup = 0;
  // Number of times concrete runs took the edge.
  int visits = 0;
  // Work field of the distance analysis of the exploration.
  int distance = -1;
  bool controllable = false;

  // Empty texts, no expressions, no ids.
  Edge();
  ~Edge() override;
  Edge(const Edge&) = delete;
  Edge& operator=(const Edge&) = delete;

  // Calls visitEdge(*this).
  void accept(ModelVisitor& visitor) override;

  // The setters store one reference to each expression and the text; the
  // compiler hands texts out of a SharedTextPool, so equal texts of many
  // edges are held once.
  void setWeight(ExpressionRef weight, SharedText text);
  void setGuard(ExpressionRef guard, ExpressionRef clockGuard, SharedText text);
  void setUpdate(ExpressionRef update, SharedText text);
  // ids: a copy of the set.
  void setSync(ExpressionRef sync, const std::set<int>& ids, SharedText text);
  // clockGuard := ClockExpr::conjoin(clockGuard, expression); appends
  // " && (" text ")" to the guard text.
  void addClockGuard(ExpressionRef expression, const std::string& text);
  void setProcess(Process* owner) { process = owner; }

  // The synchronisation value on the state: +id sends on channel id, -id
  // receives, 0 none (also without a synchronisation expression).
  int32_t synchronisation(PublicState* state) const;
  // The discrete guard holds on the state (true without a guard).
  bool satisfiesGuard(PublicState* state) const;
  // The clock guard holds on the state (true without one). On a symbolic
  // state this narrows the zone to the guard and answers whether something
  // is left.
  bool satisfiesClockGuard(PublicState* state) const;

  // The update's write set.
  std::set<int> writtenVariables() const;
  // The union of the read sets of clockGuard, guard, sync and update (the
  // weight is not included); an absent expression reads nothing.
  std::set<int> readVariables() const;
  // usedClocks := one bit per clock of the system among the clocks of
  // readVariables() and writtenVariables(). With a pool, the array is shared
  // with every equal array computed through the same pool.
  void computeUsedClocks(const System& system, ClockBitsPool* pool = nullptr);

  // One line per client number k, in list order: pid " " k+1. Needs the
  // process (Bug without one).
  void printEdgeIds(std::ostream& out) const;
  // indent tabs, "P.source->P.target { ", indent tabs, then guard, sync and
  // update texts separated by ", " and " }"; no newline. Needs the process
  // and both locations (Bug otherwise).
  void print(std::ostream& out, int indent) const;
  // Raises Bug "Edge::print() should NOT be used !!".
  [[noreturn]] void print() const;
};

// Edges of a tuple that need the Edge class (the other tuple helpers are in
// runtime/EdgeTupleTable.h).

// True when every edge of the tuple is controllable (true for the empty tuple).
bool isControllableTuple(Edge* const* tuple);
// Each edge as Edge::print with indentation 0 writes it, each followed by a
// newline.
void printEdgeTuple(std::ostream& out, Edge* const* tuple);
