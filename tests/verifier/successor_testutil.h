#pragma once
// Helpers for the tests of the successor stages: interned edge tuples, a
// sink that records what a stage puts and owns the states it receives, and
// a pool guard that proves every state went back to the pool exactly once.

#include <gtest/gtest.h>

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include "pipeline/stage.h"
#include "runtime/EdgeTupleTable.h"
#include "runtime/SymbolicState.h"
#include "runtime/System.h"
#include "storage/Successor.h"
#include "tests/support/CompiledModel.h"

namespace stagetest {

/** The interned tuple of the edges. */
inline Edge* const* tuple(std::initializer_list<Edge*> edges) {
  std::vector<Edge*> entries(edges);
  entries.push_back(nullptr);
  return EdgeTupleTable::global().intern(entries.data());
}

/**
 * Fills the pool with at least `spare` states before a run. A run that takes
 * no more than that many states draws them all from the pool, so once the
 * test has given back everything it holds the pool has exactly its size at
 * construction again: one fewer means a state was lost, one more that a
 * state was given back twice.
 */
class PoolGuard {
 public:
  explicit PoolGuard(System& system, int spare = 16) : system(system) {
    std::vector<SymbolicState*> taken;
    for (int i = 0; i < spare; ++i) {
      taken.push_back(system.newState());
    }
    for (SymbolicState* state : taken) {
      System::releaseState(state);
    }
    size = system.pooledStates();
  }

  /** Pool size minus its size at construction (0 when everything is back). */
  long balance() const { return static_cast<long>(system.pooledStates()) - static_cast<long>(size); }

 private:
  System& system;
  std::size_t size;
};

/**
 * Records every item put into it: a null item as {null, null}. It owns the
 * states of the items it accepts and gives them back when it dies or on
 * releaseAll(); an item it refuses (answer false, or `throwOnPut`) has its
 * state given back at once, as the conventions ask of a refusing stage.
 */
class CollectingSink : public pipeline::Sink<Successor> {
 public:
  struct Item {
    SymbolicState* state;  // given back already when not accepted
    Edge* const* transition;
    bool accepted;
    bool isNull() const { return transition == nullptr; }
  };

  ~CollectingSink() override { releaseAll(); }

  bool put(Successor* item) override {
    if (item == nullptr) {
      items.push_back({nullptr, nullptr, true});
      return answer;
    }
    if (throwOnPut) {
      System::releaseState(item->state);
      throw std::runtime_error("sink failed");
    }
    items.push_back({item->state, item->transition, answer});
    if (!answer) {
      System::releaseState(item->state);
      return false;
    }
    held.push_back(item->state);
    return true;
  }

  /** The accepted items that carry a state (not the null items). */
  std::vector<Item> states() const {
    std::vector<Item> out;
    for (const Item& item : items) {
      if (!item.isNull() && item.accepted) {
        out.push_back(item);
      }
    }
    return out;
  }

  /** The items as text: "null" for a null item, else the locations of the state. */
  std::vector<std::string> describe(const modeltest::CompiledModel& model) const {
    std::vector<std::string> out;
    for (const Item& item : items) {
      out.push_back(item.isNull() ? "null" : item.accepted ? model.locations(*item.state) : "refused");
    }
    return out;
  }

  void releaseAll() {
    for (SymbolicState* state : held) {
      System::releaseState(state);
    }
    held.clear();
    items.clear();
  }

  std::vector<Item> items;
  bool answer = true;
  bool throwOnPut = false;

 private:
  std::vector<SymbolicState*> held;
};

/** Whether the formula holds somewhere in the state's zone (evaluated on a clone). */
inline bool holdsSomewhere(const modeltest::CompiledModel& model, const SymbolicState& state,
                           const std::string& formula) {
  SymbolicStateHandle copy(state.clone());
  return model.formula(formula)->evaluate(copy.get()) != 0;
}

}  // namespace stagetest
