#include "zynt/model/Symbols.h"

#include "zynt/model/Exceptions.h"

#include <map>
#include <ostream>
#include <vector>

namespace ZYNT {

struct SymbolBody {
  int32_t count;
  FrameBody* frame;  // owner; not counted, cleared when the owner dies
  type_t type;
  void* userData;
  std::string name;
};

struct FrameBody {
  int32_t count = 1;
  bool hasParent = false;
  FrameBody* parent = nullptr;
  std::vector<SymbolRef> symbols;
  std::map<std::string, int32_t> nameIndex;
};

// ---------------------------------------------------------------- symbols

void addHolder(SymbolBody* body) noexcept { ++body->count; }

void dropHolder(SymbolBody* body) noexcept {
  if (--body->count == 0) {
    delete body;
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

std::string SymbolRef::name() const { return body->name; }

void SymbolRef::rename(const std::string& name) { body->name = name; }

// ----------------------------------------------------------------- frames

void addHolder(FrameBody* body) noexcept { ++body->count; }

void dropHolder(FrameBody* body) noexcept {
  if (--body->count != 0) {
    return;
  }
  body->nameIndex.clear();
  // Symbols that outlive the frame must not point at it any more.
  for (SymbolRef& s : body->symbols) {
    if (s.body->frame == body) {
      s.body->frame = nullptr;
    }
  }
  for (SymbolRef& s : body->symbols) {
    s = SymbolRef();
  }
  delete body;
}

FrameRef FrameRef::createRoot() { return FrameRef(new FrameBody()); }

FrameRef FrameRef::createChild(const FrameRef& parent) {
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

int32_t FrameRef::indexOfName(const std::string& name) const {
  auto it = body->nameIndex.find(name);
  return it == body->nameIndex.end() ? -1 : it->second;
}

bool FrameRef::lookup(const std::string& name, SymbolRef& out) const {
  for (const FrameBody* f = body.get(); f != nullptr; f = f->hasParent ? f->parent : nullptr) {
    auto it = f->nameIndex.find(name);
    if (it != f->nameIndex.end()) {
      out = f->symbols[it->second];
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
  SymbolRef s(new SymbolBody{1, body.get(), type, userData, name});
  append(s);
  return s;
}

void FrameRef::append(const SymbolRef& symbol) {
  body->symbols.push_back(symbol);
  const std::string& name = symbol.body->name;
  if (!name.empty()) {
    body->nameIndex[name] = static_cast<int32_t>(body->symbols.size() - 1);
  }
}

void FrameRef::remove(const SymbolRef& symbol) {
  std::vector<SymbolRef> old;
  old.swap(body->symbols);
  body->nameIndex.clear();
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
  body->symbols.clear();
  body->nameIndex.clear();
}

void FrameRef::appendAll(const FrameRef& source) {
  // Copy first: source may be this very frame.
  std::vector<SymbolRef> symbols = source.body->symbols;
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
