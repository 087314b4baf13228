#pragma once
// Reference counting: base::Object, the root of every counted class, and
// ObjectRef, the counted handle to one.

#include <atomic>
#include <cstdint>
#include <utility>

namespace base {
/**
 * Root of every reference-counted class (the compiled system, expressions,
 * traces, statistics collectors, allocators, ...). The count is atomic:
 * concurrent searches share the compiled system, its processes, edges and
 * expressions, and every stage of every search holds counts on them. Adding
 * a holder needs no ordering; the release that destroys the object orders
 * every earlier release before the destruction.
 *
 * A new object, and a copy of one, starts with count 0. Objects held by
 * an ObjectRef are deleted by the release that brings the count from 1
 * to 0; an object never given to a handle is deleted by its owner.
 */
class Object {
 public:
  Object() noexcept : count(0) {}
  /** A copy is a new object: it starts with its own count 0. */
  Object(const Object&) noexcept : count(0) {}
  /** Assignment copies the value, never the count. */
  Object& operator=(const Object&) noexcept { return *this; }
  virtual ~Object() = default;

  /** Deletes the object through its virtual destructor. */
  virtual void destroy() { delete this; }

  /** Adds one holder (const objects are counted too). */
  void retain() const noexcept { count.fetch_add(1, std::memory_order_relaxed); }

  /**
   * Removes one holder; the release that brings the count to 0
   * destroys the object. The caller must hold a reference.
   */
  void release() const {
    if (count.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      const_cast<Object*>(this)->destroy();
    }
  }

  /** The number of counted holders (for tests and diagnostics). */
  int32_t referenceCount() const noexcept { return count.load(std::memory_order_relaxed); }

 private:
  mutable std::atomic<int32_t> count;
};
}  // namespace base

/**
 * Counted handle to a base::Object (T derives from base::Object, possibly
 * not as its first base). Copying adds a reference, destruction releases
 * one, and assignment takes the new reference before releasing the old one,
 * so assigning a handle to itself is safe.
 *
 * T may be const-qualified (a handle to a shared, read-only object).
 * The handle converts implicitly to T*, so it can be passed where a plain
 * pointer is expected and compared and tested like one. T must be a
 * complete type wherever a handle is copied, assigned or destroyed.
 */
template <class T>
class ObjectRef {
 public:
  ObjectRef() noexcept : ptr(nullptr) {}
  ObjectRef(std::nullptr_t) noexcept : ptr(nullptr) {}
  ObjectRef(T* p) : ptr(p) { acquire(ptr); }
  ObjectRef(const ObjectRef& other) : ptr(other.ptr) { acquire(ptr); }
  ObjectRef(ObjectRef&& other) noexcept : ptr(other.ptr) { other.ptr = nullptr; }

  /** Conversion from a handle of a derived class. */
  template <class U>
  ObjectRef(const ObjectRef<U>& other) : ptr(other.get()) {
    acquire(ptr);
  }

  ~ObjectRef() { discard(ptr); }

  ObjectRef& operator=(const ObjectRef& other) { return assign(other.ptr); }
  ObjectRef& operator=(T* p) { return assign(p); }

  /** Assignment from a handle of a derived class. */
  template <class U>
  ObjectRef& operator=(const ObjectRef<U>& other) {
    return assign(other.get());
  }

  ObjectRef& operator=(ObjectRef&& other) {
    if (this != &other) {
      T* old = ptr;
      ptr = other.ptr;
      other.ptr = nullptr;
      discard(old);
    }
    return *this;
  }

  T* get() const noexcept { return ptr; }
  T* operator->() const noexcept { return ptr; }
  T& operator*() const noexcept { return *ptr; }
  operator T*() const noexcept { return ptr; }

  /** Exchanges the held objects of two handles; the counts do not change. */
  void swap(ObjectRef& other) noexcept { std::swap(ptr, other.ptr); }

 private:
  static void acquire(T* p) {
    if (p != nullptr) {
      static_cast<const base::Object*>(p)->retain();
    }
  }

  static void discard(T* p) {
    if (p != nullptr) {
      static_cast<const base::Object*>(p)->release();
    }
  }

  ObjectRef& assign(T* p) {
    acquire(p);
    T* old = ptr;
    ptr = p;
    discard(old);
    return *this;
  }

  T* ptr;
};
