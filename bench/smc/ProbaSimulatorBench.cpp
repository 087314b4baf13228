// Recorded simulations of Fischer's protocol, 8 processes, over a time bound
// of 1000, recording the shared variable `id` and the clock of the first
// process: the points kept per run and curve at resolutions 256 and 4000
// (the gap within which short steps count as one line), and the steps per
// second with the recorder in the chain.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/smc/FischerText.h"
#include "pipeline/AbstractJob.h"
#include "pipeline/keys.h"
#include "runtime/ConcreteState.h"
#include "smc/ProbaSimulator.h"
#include "smc/RandomSource.h"
#include "tests/support/CompiledModel.h"
#include "verifier/FilterConfiguration.h"
#include "zynt/load/ModelEntryPoints.h"

namespace {

constexpr int kProcesses = 8;
constexpr int32_t kRuns = 20;

// Holds the recorded curves; counts the progress calls, one per step.
class RecordingJob : public AbstractJob {
 public:
  RecordingJob() : AbstractJob(0, 0, 13) {}
  SimulationRecord record;
  int64_t steps = 0;
  void progress() override { ++steps; }
  SimulationRecord* simulationRecord() override { return &record; }
};

void BM_RecordedSimulation(benchmark::State& bench) {
  int32_t resolution = static_cast<int32_t>(bench.range(0));
  modeltest::CompiledModel model(smcbench::fischer(kProcesses, true));
  RecordingJob job;
  for (const char* name : {"id", "P1.x"}) {
    const ZYNT::expression_t e = ZYNT::checkExpressionText(name, model.model(), true);
    job.record.add(name, e.valueType().hasKind(ZYNT::TYPE_CLOCK), model.compiler().compileToExpression(e, false));
  }
  job.firstBoundKind = 1;
  job.firstBound = 1000;
  job.simulationRunCount = kRuns;
  setRandomSeed(1);

  FilterConfiguration table;
  std::unique_ptr<ProbaSimulator> checker(createProbaSimulator(table));
  bool silent = false;  // every step passes the progress stage, which counts it
  std::string feedback;
  checker->set(verifier::SYSTEM, &model.system());
  checker->set(verifier::SILENT, &silent);
  checker->set(verifier::JOB, static_cast<AbstractJob*>(&job));
  checker->set(verifier::FEEDBACK, &feedback);
  checker->set(verifier::SMCRESOLUTION, &resolution);
  checker->prepare();
  std::unique_ptr<ConcreteState> initial = model.system().initialConcreteState();

  int64_t runs = 0;
  int64_t idPoints = 0;
  int64_t clockPoints = 0;
  for (auto _ : bench) {
    checker->put(initial.get());
    runs += checker->getRunsDone();
    for (const auto& points : job.record.curves[0].runs) {
      idPoints += static_cast<int64_t>(points.size());
    }
    for (const auto& points : job.record.curves[1].runs) {
      clockPoints += static_cast<int64_t>(points.size());
    }
  }
  checker->finish();
  bench.counters["steps/s"] = benchmark::Counter(static_cast<double>(job.steps), benchmark::Counter::kIsRate);
  bench.counters["steps/run"] = static_cast<double>(job.steps) / static_cast<double>(runs);
  bench.counters["id points/run"] = static_cast<double>(idPoints) / static_cast<double>(runs);
  bench.counters["clock points/run"] = static_cast<double>(clockPoints) / static_cast<double>(runs);
}

BENCHMARK(BM_RecordedSimulation)->Arg(256)->Arg(4000)->Unit(benchmark::kMillisecond);

}  // namespace
