#pragma once

// The counted pointer that every handle of the parsed model holds
// (expression_t, type_t, SymbolRef, FrameRef): one word, the address of a
// body that counts its holders.

#include <utility>

namespace ZYNT {

// A counted pointer to a Body, or null. The body counts its holders; the
// file that defines Body defines the two operations on that count, which
// argument-dependent lookup finds:
//
//   void addHolder(Body* b) noexcept;   one more holder
//   void dropHolder(Body* b) noexcept;  one holder less; the last one frees
//                                       the body (and must not throw)
//
// and the header that declares Body declares them beside it. Counted never
// touches the body itself, so a handle whose body is private to its .cpp
// keeps every special member inline and defaulted.
//
// Copying adds a holder; destruction and assignment drop one. Moves hand the
// pointer over without touching the count. Assignment adds the new holder
// before it drops the old one, so assigning a pointer to itself is safe.
template <class Body>
class Counted {
 public:
  constexpr Counted() noexcept = default;
  Counted(const Counted& other) noexcept : body(other.body) { hold(body); }
  Counted(Counted&& other) noexcept : body(std::exchange(other.body, nullptr)) {}
  ~Counted() { drop(body); }

  Counted& operator=(const Counted& other) noexcept {
    Body* old = body;
    body = other.body;
    hold(body);
    drop(old);
    return *this;
  }

  Counted& operator=(Counted&& other) noexcept {
    if (this != &other) {
      Body* old = body;
      body = std::exchange(other.body, nullptr);
      drop(old);
    }
    return *this;
  }

  // Takes over a holder the caller has already counted: a body made with a
  // count of one, or one whose count the caller raised.
  static Counted adopt(Body* b) noexcept {
    Counted c;
    c.body = b;
    return c;
  }

  // Adds a holder to b (null allowed).
  static Counted share(Body* b) noexcept {
    hold(b);
    return adopt(b);
  }

  Body* get() const noexcept { return body; }
  Body* operator->() const noexcept { return body; }

  // Leaves the body without dropping its count, which the caller now holds;
  // this pointer becomes null. Lets dropHolder free a whole tree with a work
  // list instead of one nested call per level.
  Body* detach() noexcept { return std::exchange(body, nullptr); }

 private:
  static void hold(Body* b) noexcept {
    if (b != nullptr) {
      addHolder(b);
    }
  }

  static void drop(Body* b) noexcept {
    if (b != nullptr) {
      dropHolder(b);
    }
  }

  Body* body = nullptr;
};

}  // namespace ZYNT
