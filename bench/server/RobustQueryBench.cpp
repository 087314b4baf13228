// E<>* and its exact counterpart E<> through the modelCheck path, with the
// options a client leaves as they are: `P(1).cs && P(2).cs` on Fischer's
// protocol (textbook form: never reached, so the check under drift runs to
// its end after the exact search found nothing) and on its `x >= K` variant
// (reached by exact runs: the exact search answers).
//
// Each case opens a session in-process, uploads the model and checks the
// query with the steps of the modelCheck handler (bench/server/SessionCase);
// the benchmark's manual time is the check's wall time, the driver's set-up
// included. The verdict must be the known one: F on the textbook form, T on
// the variant, for both queries.
//
// Fischer N = 4 in textbook form is left out of the robust cases: the
// search under drift unrolls its cycles along one ever deeper path (its
// unrolling budget only grows) and does not end within minutes.

#include <benchmark/benchmark.h>

#include <string>

#include "bench/server/SessionCase.h"
#include "bench/support/BenchModels.h"

namespace {

using benchmodels::Model;

void BM_Query(benchmark::State& state, Model model, const char* quantifier) {
  const int n = static_cast<int>(state.range(0));
  const std::string document = benchmodels::document(model, n);
  const std::string query = std::string(quantifier) + " P(1).cs && P(2).cs";
  const char expected = model == Model::Fischer ? 'F' : 'T';
  for (auto _ : state) {
    server::Session session;
    benchserver::openSession(session, document, "");
    const benchserver::CheckFigures figures = benchserver::checkQuery(session, query);
    const std::string failure = benchserver::unexpectedVerdict(figures, expected);
    if (!failure.empty()) {
      state.SkipWithError(failure.c_str());
      return;
    }
    state.SetIterationTime(figures.checkSeconds);
  }
  state.SetLabel(std::string(benchmodels::modelName(model)) + " " + query);
}

BENCHMARK_CAPTURE(BM_Query, fischer_exact, Model::Fischer, "E<>")
    ->DenseRange(2, 4)
    ->ArgName("N")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Query, fischer_robust, Model::Fischer, "E<>*")
    ->DenseRange(2, 3)
    ->ArgName("N")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Query, fischer_broken_exact, Model::FischerBroken, "E<>")
    ->DenseRange(2, 4)
    ->ArgName("N")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Query, fischer_broken_robust, Model::FischerBroken, "E<>*")
    ->DenseRange(2, 4)
    ->ArgName("N")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
