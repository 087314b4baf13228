#pragma once
// Helpers for the tests that drive a liveness or leads-to checker as the
// driver drives it: the exact passed list for the liveness searches, a
// successor filter that counts what those searches compute, a result sink
// that stops the checker at each reported pair, and the steps that give a
// checker its model and start it from the initial state.

#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>
#include <vector>

#include "pipeline/keys.h"
#include "pipeline/stage.h"
#include "runtime/ExtrapolationInfo.h"
#include "storage/CSS.h"
#include "storage/CSSPassedList.h"
#include "storage/Successor.h"
#include "tests/support/CompiledModel.h"
#include "verifier/FilterConfiguration.h"
#include "verifier/SuccessorFilter.h"
#include "verifier/TraceStore.h"

namespace livetest {

/** A reported pair of trace indices. */
using Result = std::pair<int, int>;

/** Factory of the exact passed list (for stages::PASSED_LIST). */
inline pipeline::Connectable* createExactPassedList(FilterConfiguration&, const char*) {
  return storage::createCSSPassedList();
}

/**
 * Successors that every CountingSuccessorFilter has computed since a test
 * last set it to 0: what the liveness searches explored.
 */
inline int successorsComputed = 0;

/** The successor filter, counting each successor it computes in successorsComputed. */
class CountingSuccessorFilter : public SuccessorFilter {
 public:
  bool put(Successor* item) override {
    if (item != nullptr) {
      ++successorsComputed;
    }
    return SuccessorFilter::put(item);
  }
};

/** Factory of the counting filter (for stages::SUCCESSOR_FILTER_LIVENESS). */
inline pipeline::Connectable* createCountingSuccessorFilter(FilterConfiguration&, const char*) {
  return new CountingSuccessorFilter();
}

/**
 * Records the pairs the checker reports and, unless `stops` is cleared,
 * stops `target` at each one as the driver's sink does.
 */
class ResultSink : public pipeline::Sink<Result> {
 public:
  bool put(Result* result) override {
    received.push_back(*result);
    if (fails) {
      throw std::runtime_error("the sink failed");
    }
    if (stops) {
      pipeline::give(*target, verifier::STOP);
    }
    return true;
  }

  pipeline::Connectable* target = nullptr;
  bool stops = true;
  bool fails = false;  // throws on every pair, after recording it
  std::vector<Result> received;
};

/**
 * Gives `checker` the model's system, the clock bounds `bounds`, the state
 * set `css` and the trace store `store` (null: no traces), as the driver
 * does before prepare. The objects must outlive the checker's use of them.
 */
inline void giveModel(pipeline::Connectable& checker, const modeltest::CompiledModel& model, ExtrapolationInfo& bounds,
                      storage::CSS* css, TraceStore* store) {
  pipeline::give(checker, verifier::SYSTEM, &model.system());
  pipeline::give(checker, verifier::EXPRESSION_INFO, &bounds);
  pipeline::give(checker, verifier::COLOR_STATE_SET, css);
  pipeline::give(checker, verifier::TRACESTORE, store);
}

/**
 * Clears `sink`, puts the model's initial state (with a root trace record
 * when `store` is not null) into the prepared `checker`, expects it accepted
 * and returns the pairs `sink` received.
 */
inline std::vector<Result> checkFromInitial(pipeline::Sink<Successor>& checker, const modeltest::CompiledModel& model,
                                            TraceStore* store, ResultSink& sink) {
  sink.received.clear();
  SymbolicState* initial = model.initialState();
  initial->traceIndex = store != nullptr ? store->store(nullptr, -1) : -1;
  Successor start(initial, Successor::emptyTransition());
  EXPECT_TRUE(checker.put(&start));
  return sink.received;
}

}  // namespace livetest
