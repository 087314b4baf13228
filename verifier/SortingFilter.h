#pragma once
// The sorting stages: they change the order in which the successors of one
// explored state reach the passed/waiting list, and so the order of a
// depth-first search. The checker makes its entry stage a
// pipeline::ObservableFilter<SymbolicState> observed by the sorting stage:
// between beforePut and afterPut of one explored state the stage keeps every
// successor it is given (and with it the ownership of its state), and
// afterPut hands them all on in the stage's order.
//
//   RandomSortingFilter  a random permutation (storage::randomNumber)
//   CostSortingFilter    by the cost function of verifier:PRUNING, the most
//                        expensive first, so that a last-in-first-out
//                        waiting order expands the cheapest first; equal
//                        costs by a random tie-breaker (storage::randomNumber), the larger
//                        first
//
// The answers of the next stage during a flush are not used: every kept
// successor is handed on. If the next stage raises, the successors not yet
// handed on give their states back to the pool before the exception passes;
// finish() and destruction give back the states of successors still kept.

#include <cstdint>
#include <vector>

#include "pipeline/ObservableFilter.h"
#include "pipeline/keys.h"
#include "pipeline/stage.h"
#include "runtime/SymbolicState.h"
#include "storage/Successor.h"

class FilterConfiguration;

class SortingFilter : public pipeline::AbstractFilter<Successor, Successor>,
                      public pipeline::ObservableFilter<SymbolicState>::Observer {
 public:
  /** Lets the explored state in (true). */
  bool beforePut(SymbolicState* state) override;
  /** The explored state has been expanded: flush(), then answers `result` unchanged. */
  bool afterPut(bool result) override;

  /** Hands the kept successors on in the stage's order and empties the store. */
  virtual void flush() = 0;
};

class RandomSortingFilter : public SortingFilter {
 public:
  ~RandomSortingFilter() override;
  /** Gives back the states of successors still kept. */
  void finish() override;
  /** Keeps a copy of the successor (and its state) and answers true; a null item is ignored. */
  bool put(Successor* successor) override;
  /**
   * With n >= 2 kept: for i from 1 to n - 1, j := storage::randomNumber() mod (i + 1)
   * and entries i and j change places when they differ; then the entries
   * go on in index order. Fewer than 2 draw no random number.
   */
  void flush() override;

 private:
  void releaseFrom(std::size_t first);
  std::vector<Successor> kept;
};

class CostSortingFilter : public SortingFilter {
 public:
  ~CostSortingFilter() override;
  /** verifier:PRUNING sets the cost function; other keys are ignored. */
  void set(const char* key, void* value) override;
  /** Bug when no cost function has been set. */
  void prepare() override;
  /** Gives back the states of successors still kept. */
  void finish() override;
  /**
   * Draws the tie-breaker (storage::randomNumber), then the cost of the successor's
   * state, keeps both with the successor and answers true. An exception of
   * the cost function gives the state back and passes. A null item is
   * ignored.
   */
  bool put(Successor* successor) override;
  /**
   * Sorts by cost, ties by tie-breaker, both ascending (not stable), and
   * hands the successors on from the last to the first.
   */
  void flush() override;

 private:
  struct Record {
    int32_t cost;
    long tieBreaker;
    Successor successor;
  };
  void releaseUpTo(std::size_t end);

  std::vector<Record> kept;
  StateCostFunction* cost = nullptr;
};

/** New sorting stages with nothing kept; owned by the caller. Registered by the driver only. */
pipeline::Connectable* createRandomSortingFilter(FilterConfiguration& configuration, const char* name);
pipeline::Connectable* createCostSortingFilter(FilterConfiguration& configuration, const char* name);
