#pragma once
// State orders: the order in which a passed/waiting list hands out its
// waiting entries, and so the search order of the symbolic checker. A
// QueueOrder is breadth first, a StackOrder depth first, a PriorityOrder best
// first by a priority function (lower values first; among equal priorities
// the entry pushed last first, or, with randomise, the front or the back of
// its priority with equal chance).
//
// An order is a stage only so that its list can forward settings to it; it
// never looks inside an entry, and destroying it frees its cells and leaves
// the entries' targets alone. Queue and stack push and pop in constant time;
// the priority order costs one map lookup per push and one map access per
// pop.
//
// The priority order draws its coin from drawRandomBit(), the process-wide
// lrand48 stream (the server seeds it at start-up; tests seed it with
// seedRandom). A worker thread of a parallel search draws from a stream of
// its own instead (useOwnRandomStream): the process-wide one is not safe
// to share between threads.

#include <cstdint>
#include <deque>
#include <map>

#include "base/Exceptions.h"
#include "pipeline/keys.h"
#include "pipeline/stage.h"

class SymbolicState;

namespace storage {

/** Reseeds the stream of drawRandomBit (srand48). */
void seedRandom(long seed);
/** The low bit of the next randomNumber() value. */
bool drawRandomBit();
/**
 * The next value of the calling thread's stream: lrand48 unless the thread
 * has a stream of its own, nrand48 on that stream then. Non-negative, below
 * 2^31.
 */
long randomNumber();
/** The calling thread draws from a stream of its own from now on, started from `seed`. */
void useOwnRandomStream(long seed);

template <class T>
class StateOrder : public pipeline::Connectable {
 public:
  /**
   * Adds a waiting entry; the state is the one it stands for and is only
   * read (ranked by the priority order). On std::bad_alloc the order is as
   * it was.
   */
  virtual void push(SymbolicState* state, const T& entry) = 0;
  /** Removes the next entry into out; false (out unchanged) when empty. Allocates nothing. */
  virtual bool pop(T& out) = 0;
  /** Number of entries. */
  virtual int32_t size() const = 0;
  /** A new, empty order of the same kind and settings, owned by the caller. */
  virtual StateOrder* newEmpty() const = 0;
};

/** First in, first out. Ignores every setting. */
template <class T>
class QueueOrder : public StateOrder<T> {
 public:
  void push(SymbolicState*, const T& entry) override { entries.push_back(entry); }
  bool pop(T& out) override {
    if (entries.empty()) {
      return false;
    }
    out = entries.front();
    entries.pop_front();
    return true;
  }
  int32_t size() const override { return static_cast<int32_t>(entries.size()); }
  StateOrder<T>* newEmpty() const override { return new QueueOrder(); }

 private:
  std::deque<T> entries;
};

/** Last in, first out. Ignores every setting. */
template <class T>
class StackOrder : public StateOrder<T> {
 public:
  void push(SymbolicState*, const T& entry) override { entries.push_back(entry); }
  bool pop(T& out) override {
    if (entries.empty()) {
      return false;
    }
    out = entries.back();
    entries.pop_back();
    return true;
  }
  int32_t size() const override { return static_cast<int32_t>(entries.size()); }
  StateOrder<T>* newEmpty() const override { return new StackOrder(); }

 private:
  std::deque<T> entries;
};

/**
 * Lowest priority first. Reads verifier:RANDOMISE (on when the value is not
 * null) and verifier:PRIORITYFUNCTION. A push without a priority function
 * raises Bug "Priority order without a priority function".
 */
template <class T>
class PriorityOrder : public StateOrder<T> {
 public:
  void set(const char* key, void* value) override {
    pipeline::take(key, value, verifier::RANDOMISE, randomise);
    pipeline::take(key, value, verifier::PRIORITYFUNCTION, priority);
  }

  void push(SymbolicState* state, const T& entry) override {
    if (priority == nullptr) {
      throw Bug("Priority order without a priority function");
    }
    const int32_t rank = priority(*state);
    const bool back = randomise && drawRandomBit();
    auto [place, made] = lists.try_emplace(rank);
    try {
      if (back) {
        place->second.push_back(entry);
      } else {
        place->second.push_front(entry);
      }
    } catch (...) {
      // pop reads the front of the first list: no empty list may stay.
      if (made) {
        lists.erase(place);
      }
      throw;
    }
    ++count;
  }

  bool pop(T& out) override {
    if (count == 0) {
      return false;
    }
    --count;
    auto first = lists.begin();
    out = first->second.front();
    first->second.pop_front();
    if (first->second.empty()) {
      lists.erase(first);
    }
    return true;
  }

  int32_t size() const override { return count; }

  StateOrder<T>* newEmpty() const override {
    auto* order = new PriorityOrder();
    order->randomise = randomise;
    order->priority = priority;
    return order;
  }

 private:
  int32_t count = 0;
  std::map<int32_t, std::deque<T>> lists;
  bool randomise = false;
  StateCostFunction* priority = nullptr;
};

/** A new order of the verifier:STATE_ORDER kind (0 queue, 1 stack, 2 priority), or null for another value. */
template <class T>
StateOrder<T>* newStateOrder(int32_t kind) {
  switch (kind) {
    case 0:
      return new QueueOrder<T>();
    case 1:
      return new StackOrder<T>();
    case 2:
      return new PriorityOrder<T>();
    default:
      return nullptr;
  }
}

}  // namespace storage
