#include "zynt/model/Symbols.h"

#include "zynt/model/Exceptions.h"
#include "zynt/model/NodeArena.h"
#include "zynt/model/RecordMemory.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <vector>

namespace ZYNT {

// A symbol: one block holding the fields and, right after them, the
// characters of the name it was created with (frames index it under that
// name), so that a symbol costs one block of 40 bytes plus its name rounded
// up to 8 and no string of its own. A rename keeps the new name apart.
struct SymbolBody {
  int32_t count;
  uint32_t nameLength : 31;  // characters after the body
  uint32_t inArena : 1;
  FrameBody* frame;  // owner; not counted, cleared when the owner dies
  type_t type;
  void* userData;
  std::string* renamed;  // owned; null unless renamed

  std::string_view createdName() const { return {reinterpret_cast<const char*>(this + 1), nameLength}; }
  // The size of the block of a symbol whose created name has that length.
  static size_t blockBytes(size_t nameLength) { return sizeof(SymbolBody) + (nameLength + 7) / 8 * 8; }
};

static_assert(sizeof(SymbolBody) == 40, "a symbol's fields take five words");

namespace {

// The name frames index a symbol under.
std::string_view indexedName(const SymbolBody* s) { return s->createdName(); }

// Frames of up to this many symbols are searched from the last symbol to the
// first; larger ones keep a hash index.
constexpr size_t linearSearchLimit = 8;
constexpr int32_t emptySlot = -1;

size_t hashName(std::string_view name) { return std::hash<std::string_view>()(name); }

std::atomic<uint64_t> frameChanges{0};

void noteFrameChange() { frameChanges.fetch_add(1, std::memory_order_relaxed); }

}  // namespace

// A frame's symbols in the order added: up to inlineCapacity of them inside
// the frame itself (most scopes declare none, one or two), more in a record
// block that doubles as it fills.
class SymbolList {
 public:
  static constexpr uint32_t inlineCapacity = 2;

  SymbolList() noexcept : items(inlineItems) {}
  SymbolList(const SymbolList&) = delete;
  SymbolList& operator=(const SymbolList&) = delete;
  ~SymbolList() { clear(); }

  size_t size() const { return count; }
  bool empty() const { return count == 0; }
  SymbolRef& operator[](size_t i) { return items[i]; }
  const SymbolRef& operator[](size_t i) const { return items[i]; }
  SymbolRef* begin() { return items; }
  SymbolRef* end() { return items + count; }
  const SymbolRef* begin() const { return items; }
  const SymbolRef* end() const { return items + count; }

  void push_back(const SymbolRef& symbol) {
    if (count == capacity) {
      grow();
    }
    new (&items[count]) SymbolRef(symbol);
    ++count;
  }

  // Drops every symbol, last first, and returns to the inline storage.
  void clear() noexcept {
    while (count > 0) {
      --count;
      items[count].~SymbolRef();
    }
    if (items != inlineItems) {
      releaseRecordBlock(items, capacity * sizeof(SymbolRef));
      items = inlineItems;
      capacity = inlineCapacity;
    }
  }

 private:
  void grow() {
    const uint32_t larger = capacity * 2;
    auto* moved = static_cast<SymbolRef*>(allocateRecordBlock(larger * sizeof(SymbolRef)));
    for (uint32_t i = 0; i < count; ++i) {
      new (&moved[i]) SymbolRef(std::move(items[i]));
      items[i].~SymbolRef();
    }
    if (items != inlineItems) {
      releaseRecordBlock(items, capacity * sizeof(SymbolRef));
    }
    items = moved;
    capacity = larger;
  }

  SymbolRef* items;
  uint32_t count = 0;
  uint32_t capacity = inlineCapacity;
  // Raw storage: only the first count entries are live handles.
  union {
    SymbolRef inlineItems[inlineCapacity];
  };
};

// The name index of a frame above linearSearchLimit symbols: an
// open-addressing table whose slots hold the position of the last symbol of
// some name (emptySlot when free); the names are those of the symbols
// themselves, not copies.
struct NameIndex {
  static void* operator new(size_t bytes) { return allocateRecordBlock(bytes); }
  static void operator delete(void* block, size_t bytes) noexcept { releaseRecordBlock(block, bytes); }
  std::vector<int32_t, RecordAllocator<int32_t>> slots;  // a power of two long
  size_t used = 0;                                       // slots in use
};

// A frame: its symbols and, for frames above linearSearchLimit symbols, a
// name index. Frames live on record blocks (the model's arena while it is
// read), so a frame costs one block and its release no call into the C
// library.
//
// Handles count a frame through its first word, which the language allows
// only for a standard-layout class: every member must be of such a type.
// std::unique_ptr is not one (the standard library keeps its deleter in a
// base class apart from the one holding the pointer; GCC 12 misreports it as
// standard-layout, clang does not), so the frame owns its index through a
// plain pointer.
struct FrameBody {
  static void* operator new(size_t bytes) { return allocateRecordBlock(bytes); }
  static void operator delete(void* block, size_t bytes) noexcept { releaseRecordBlock(block, bytes); }

  FrameBody() = default;
  FrameBody(const FrameBody&) = delete;
  FrameBody& operator=(const FrameBody&) = delete;
  ~FrameBody() { delete index; }

  int32_t count = 1;
  bool hasParent = false;
  FrameBody* parent = nullptr;
  NameIndex* index = nullptr;  // owned; null at or below linearSearchLimit symbols
  SymbolList symbols;

  std::string_view nameAt(int32_t position) const { return indexedName(symbols[size_t(position)].body.get()); }

  // Position of the last symbol indexed under name here, or -1.
  int32_t find(std::string_view name) const {
    if (name.empty()) {
      return -1;
    }
    if (!index) {
      for (size_t i = symbols.size(); i-- > 0;) {
        if (nameAt(int32_t(i)) == name) {
          return int32_t(i);
        }
      }
      return -1;
    }
    const auto& slots = index->slots;
    const size_t mask = slots.size() - 1;
    for (size_t i = hashName(name) & mask;; i = (i + 1) & mask) {
      if (slots[i] == emptySlot) {
        return -1;
      }
      if (nameAt(slots[i]) == name) {
        return slots[i];
      }
    }
  }

  // Indexes the symbol at position (its name not empty), taking over the
  // slot of an earlier symbol of the same name.
  void indexSymbol(int32_t position) {
    if (!index) {
      if (symbols.size() <= linearSearchLimit) {
        return;
      }
      rebuild();
      return;
    }
    if ((index->used + 1) * 2 > index->slots.size()) {
      rebuild();
      return;
    }
    place(position);
  }

  void place(int32_t position) {
    const std::string_view name = nameAt(position);
    auto& slots = index->slots;
    const size_t mask = slots.size() - 1;
    for (size_t i = hashName(name) & mask;; i = (i + 1) & mask) {
      if (slots[i] == emptySlot) {
        slots[i] = position;
        ++index->used;
        return;
      }
      if (nameAt(slots[i]) == name) {
        slots[i] = position;
        return;
      }
    }
  }

  // Indexes every symbol anew, in order, in a table at most a quarter full.
  void rebuild() {
    size_t size = 16;
    while (size < symbols.size() * 4) {
      size *= 2;
    }
    if (!index) {
      index = new NameIndex();
    }
    index->slots.assign(size, emptySlot);
    index->used = 0;
    for (size_t i = 0; i < symbols.size(); ++i) {
      if (!nameAt(int32_t(i)).empty()) {
        place(int32_t(i));
      }
    }
  }

  void clear() {
    symbols.clear();
    delete index;
    index = nullptr;
  }
};

static_assert(std::is_standard_layout_v<SymbolBody> && offsetof(SymbolBody, count) == 0,
              "handles count a symbol through its first word");
static_assert(std::is_standard_layout_v<FrameBody> && offsetof(FrameBody, count) == 0,
              "handles count a frame through its first word");

// ---------------------------------------------------------------- symbols

void addHolder(SymbolBody* body) noexcept { ++body->count; }

void dropHolder(SymbolBody* body) noexcept {
  // The last holder frees the body without counting down: memory about to
  // be freed is not written.
  if (body->count != 1) {
    --body->count;
  } else {
    const bool inArena = body->inArena;
    const size_t bytes = SymbolBody::blockBytes(body->nameLength);
    delete body->renamed;
    body->~SymbolBody();
    NodeArena::releaseBlock(body, bytes, inArena);
  }
}

FrameRef SymbolRef::frame() const {
  if (body.get() == nullptr || body->frame == nullptr) {
    return FrameRef();
  }
  addHolder(body->frame);
  return FrameRef(body->frame);
}

type_t SymbolRef::declaredType() const { return body->type; }

void SymbolRef::assignType(const type_t& type) { body->type = type; }

void* SymbolRef::userData() { return body->userData; }

const void* SymbolRef::userData() const { return body->userData; }

void SymbolRef::setUserData(void* data) { body->userData = data; }

std::string SymbolRef::name() const {
  return body->renamed != nullptr ? *body->renamed : std::string(body->createdName());
}

void SymbolRef::rename(const std::string& name) {
  if (body->renamed == nullptr) {
    body->renamed = new std::string(name);
  } else {
    *body->renamed = name;
  }
}

// ----------------------------------------------------------------- frames

void addHolder(FrameBody* body) noexcept { ++body->count; }

void dropHolder(FrameBody* body) noexcept {
  if (--body->count != 0) {
    return;
  }
  noteFrameChange();
  // The symbols go last first, in one pass: one that outlives the frame no
  // longer points at it, one that goes is freed without being written to.
  // A frame's symbols (and their types) lie apart in memory, so the walk
  // asks for those a few places ahead while it works on this one.
  SymbolList& symbols = body->symbols;
  constexpr size_t ahead = 8;
  for (size_t i = symbols.size(); i-- > 0;) {
    if (i >= ahead) {
      __builtin_prefetch(symbols[i - ahead].body.get());
    }
    if (i >= ahead / 2) {
      const SymbolBody* next = symbols[i - ahead / 2].body.get();
      const void* type = nullptr;
      std::memcpy(&type, &next->type, sizeof type);  // a handle is one pointer
      __builtin_prefetch(type);
    }
    SymbolBody* s = symbols[i].body.detach();
    if (s->count == 1) {
      dropHolder(s);
    } else {
      if (s->frame == body) {
        s->frame = nullptr;
      }
      --s->count;
    }
  }
  symbols.clear();
  delete body;
}

uint64_t FrameRef::changeCount() { return frameChanges.load(std::memory_order_relaxed); }

FrameRef FrameRef::createRoot() {
  noteFrameChange();
  return FrameRef(new FrameBody());
}

FrameRef FrameRef::createChild(const FrameRef& parent) {
  noteFrameChange();
  FrameBody* b = new FrameBody();
  b->hasParent = true;
  b->parent = parent.body.get();
  return FrameRef(b);
}

int32_t FrameRef::symbolCount() const { return static_cast<int32_t>(body->symbols.size()); }

SymbolRef FrameRef::symbolAt(int32_t i) const { return body->symbols[i]; }

int32_t FrameRef::indexOfSymbol(const SymbolRef& symbol) const {
  for (size_t i = 0; i < body->symbols.size(); ++i) {
    if (body->symbols[i] == symbol) {
      return static_cast<int32_t>(i);
    }
  }
  return -1;
}

int32_t FrameRef::indexOfName(std::string_view name) const { return body->find(name); }

bool FrameRef::lookup(std::string_view name, SymbolRef& out) const {
  for (const FrameBody* f = body.get(); f != nullptr; f = f->hasParent ? f->parent : nullptr) {
    const int32_t position = f->find(name);
    if (position >= 0) {
      out = f->symbols[size_t(position)];
      return true;
    }
  }
  return false;
}

FrameRef FrameRef::parent() const {
  if (!body->hasParent) {
    throw NoParentException();
  }
  addHolder(body->parent);
  return FrameRef(body->parent);
}

bool FrameRef::isNested() const { return body->hasParent; }

SymbolRef FrameRef::declare(const std::string& name, const type_t& type, void* userData) {
  if (name.size() >= (size_t(1) << 31)) {
    throw std::length_error("FrameRef::declare: name too long");
  }
  bool inArena = false;
  void* block = NodeArena::allocateBlock(SymbolBody::blockBytes(name.size()), inArena);
  auto* b = new (block) SymbolBody{1, uint32_t(name.size()), inArena ? 1u : 0u, body.get(), type, userData, nullptr};
  if (!name.empty()) {
    std::memcpy(reinterpret_cast<char*>(b + 1), name.data(), name.size());
  }
  SymbolRef s(b);
  append(s);
  return s;
}

void FrameRef::append(const SymbolRef& symbol) {
  noteFrameChange();
  body->symbols.push_back(symbol);
  if (!indexedName(symbol.body.get()).empty()) {
    body->indexSymbol(static_cast<int32_t>(body->symbols.size() - 1));
  }
}

void FrameRef::remove(const SymbolRef& symbol) {
  noteFrameChange();
  const std::vector<SymbolRef> old(body->symbols.begin(), body->symbols.end());
  body->clear();
  for (const SymbolRef& s : old) {
    if (s == symbol) {
      continue;
    }
    append(s);
    s.body->frame = body.get();
  }
}

void FrameRef::moveSymbolsTo(FrameRef& destination) {
  if (destination.body.get() == body.get()) {
    return;
  }
  for (const SymbolRef& s : body->symbols) {
    destination.append(s);
    s.body->frame = destination.body.get();
  }
  body->clear();
  noteFrameChange();
}

void FrameRef::appendAll(const FrameRef& source) {
  // Copy first: source may be this very frame.
  const std::vector<SymbolRef> symbols(source.body->symbols.begin(), source.body->symbols.end());
  for (const SymbolRef& s : symbols) {
    append(s);
  }
}

std::ostream& operator<<(std::ostream& out, const SymbolRef& symbol) {
  return out << symbol.declaredType().text() << ' ' << symbol.name();
}

std::ostream& operator<<(std::ostream& out, const FrameRef& frame) {
  out << '{';
  for (int32_t i = 0; i < frame.symbolCount(); ++i) {
    if (i > 0) {
      out << ", ";
    }
    SymbolRef s = frame.symbolAt(i);
    out << s.declaredType().text() << ' ' << s.name();
  }
  return out << '}';
}

}  // namespace ZYNT
