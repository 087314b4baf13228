#pragma once

// The counted pointer that every handle of the parsed model holds
// (expression_t, type_t, SymbolRef, FrameRef): one word, the address of a
// body that counts its holders.

#include <cstdint>
#include <utility>

namespace ZYNT {

// A counted pointer to a Body, or null. The body counts its holders in its
// first member, an int32_t, and is a standard-layout class, so that the count
// lies at the body's address (each file that defines a body checks both).
// Copying and dropping a handle thus count in place, without a call: the
// handles of a model are copied and dropped many millions of times while it
// is read, checked and released. A negative count marks a body shared for
// the whole process, which is never counted and never freed. Only the last
// holder calls out, to the operation that the file defining Body defines and
// that argument-dependent lookup finds:
//
//   void dropHolder(Body* b) noexcept;  one holder less; the last one frees
//                                       the body (and must not throw)
//
// The header that declares Body declares it, beside its companion
// addHolder (one more holder) for the rare holder kept without a handle.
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
  static int32_t& countOf(Body* b) noexcept { return *reinterpret_cast<int32_t*>(b); }

  static void hold(Body* b) noexcept {
    if (b != nullptr && countOf(b) >= 0) {
      ++countOf(b);
    }
  }

  static void drop(Body* b) noexcept {
    if (b == nullptr) {
      return;
    }
    int32_t& count = countOf(b);
    if (count > 1) {
      --count;
    } else if (count == 1) {
      dropHolder(b);
    }
  }

  Body* body = nullptr;
};

}  // namespace ZYNT
