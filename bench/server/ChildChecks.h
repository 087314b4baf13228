// One benchmark iteration per fresh child process: the check runs in the
// child (so that its peak resident memory is its own), its verdict is
// compared with the expected letter, and the figures every whole-search
// benchmark reports are set on the benchmark state.
#pragma once

#include <benchmark/benchmark.h>

#include <optional>

#include "bench/server/SessionCase.h"
#include "bench/support/ChildProcess.h"

namespace benchserver {

/**
 * Runs `check` (returning CheckFigures) in a new child for each iteration,
 * with the check's wall time as the iteration time, and reports explored,
 * stored, explored/s and peakMB. A child that fails or answers another
 * verdict than `expected` skips the benchmark with the reason. Answers the
 * last iteration's figures, or nothing after a skip.
 */
template <typename Check>
std::optional<CheckFigures> measureChecksInChildren(benchmark::State& state, char expected, Check check) {
  benchsupport::ChildOutcome<CheckFigures> last;
  double explored = 0;
  double seconds = 0;
  for (auto _ : state) {
    last = benchsupport::runInChild(check);
    if (last.failure.empty()) {
      last.failure = unexpectedVerdict(last.result, expected);
    }
    if (!last.failure.empty()) {
      state.SkipWithError(last.failure.c_str());
      return std::nullopt;
    }
    state.SetIterationTime(last.result.checkSeconds);
    explored += static_cast<double>(last.result.explored);
    seconds += last.result.checkSeconds;
  }
  state.counters["explored"] = static_cast<double>(last.result.explored);
  state.counters["stored"] = static_cast<double>(last.result.stored);
  state.counters["explored/s"] = seconds > 0 ? explored / seconds : 0.0;
  state.counters["peakMB"] = last.peakMegabytes();
  return last.result;
}

}  // namespace benchserver
