// MITL queries on Fischer's protocol from the benchmark models, 8 processes,
// with exit rates given to its locations without invariant so that it can be
// simulated: the steps per second of the checker's runs for a formula whose
// atoms hardly ever change (aged every 101st step) and for one whose atoms
// change on most steps (rewritten on them).

#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "bench/support/BenchModels.h"
#include "pipeline/AbstractJob.h"
#include "pipeline/keys.h"
#include "runtime/ConcreteState.h"
#include "smc/ProbaMitl.h"
#include "smc/RandomSource.h"
#include "tests/support/CompiledModel.h"
#include "verifier/FilterConfiguration.h"
#include "zynt/checker/TypeChecker.h"
#include "zynt/reader/ExpressionBuilder.h"
#include "zynt/reader/ParserFrontEnd.h"
#include "zynt/reader/Scanner.h"

namespace {

constexpr int kProcesses = 8;

// The formulas, by benchmark argument.
const char* const kFormulas[] = {
    // Mutual exclusion for 1000 time units: no atom changes.
    "MITL ((P(1).cs && P(2).cs) R[0;1000] !(P(1).cs && P(2).cs))",
    // id == 0 flips on most steps; P(1) must reach cs between 1000 and 2000.
    "MITL ((id == 0 || id > 0) U[1000;2000] P(1).cs)",
};

// Holds the formula; counts the progress calls, one per step.
class MitlBenchJob : public AbstractJob {
 public:
  MitlBenchJob() : AbstractJob(0, 0, 43) {}
  ExpressionRef formula;
  int64_t steps = 0;
  void progress() override { ++steps; }
  int32_t formulaCount() const override { return 1; }
  Expression* getFormula(int32_t) const override { return formula.get(); }
};

// Keeps the query's formula on the expression stack.
class MitlBenchQueryBuilder : public ZYNT::ExpressionBuilder {
 public:
  using ExpressionBuilder::ExpressionBuilder;
  void property() override {}
};

// Fischer's document with rate 1 on A, wait and cs, the locations that
// bound no delay.
std::string simulableFischer() {
  std::string text = benchmodels::document(benchmodels::Model::Fischer, kProcesses);
  for (const std::string name : {"A", "wait", "cs"}) {
    const std::string tag = "<name>" + name + "</name>";
    const std::size_t at = text.find(tag);
    if (at == std::string::npos) {
      throw std::runtime_error("no location " + name + " in the Fischer document");
    }
    text.insert(at + tag.size(), "<label kind=\"exponentialrate\">1</label>");
  }
  return text;
}

ExpressionRef compileMitlQuery(modeltest::CompiledModel& model, const char* text) {
  ZYNT::TimedAutomataSystem& parsed = model.model();
  MitlBenchQueryBuilder builder(parsed);
  const int64_t last = parsed.positionTable.empty() ? 0 : parsed.positionTable.lastPosition();
  if (ZYNT::currentSourcePosition() < last) {
    ZYNT::advancePosition(&builder, static_cast<int32_t>(last - ZYNT::currentSourcePosition()));
  }
  ZYNT::parsePropertyText(text, &builder);
  if (parsed.anyErrors() || builder.expressionStack.empty()) {
    throw std::runtime_error(std::string("query refused: ") + text);
  }
  ZYNT::expression_t root = builder.expressionStack.top();
  ZYNT::TypeChecker(parsed).typeExpression(root);
  return ExpressionRef(model.compiler().compileMitl(root.operand(0)));
}

void BM_MitlRuns(benchmark::State& bench) {
  modeltest::CompiledModel model(modeltest::XmlDocument{simulableFischer()});
  MitlBenchJob job;
  job.formula = compileMitlQuery(model, kFormulas[bench.range(0)]);
  setRandomSeed(1);

  FilterConfiguration table;
  std::unique_ptr<ProbaMitl> checker(createProbaMitl(table));
  bool silent = false;  // every step passes the progress stage, which counts it
  double alpha = 0.5;
  double epsilon = 0.5;  // 3 runs per query
  std::string feedback;
  checker->set(verifier::SYSTEM, &model.system());
  checker->set(verifier::SILENT, &silent);
  checker->set(verifier::JOB, static_cast<AbstractJob*>(&job));
  checker->set(verifier::FEEDBACK, &feedback);
  checker->set(verifier::ALPHA, &alpha);
  checker->set(verifier::EPSILON, &epsilon);
  checker->prepare();
  std::unique_ptr<ConcreteState> initial = model.system().initialConcreteState();

  int64_t runs = 0;
  int64_t satisfied = 0;
  for (auto _ : bench) {
    if (!checker->put(initial.get())) {
      bench.SkipWithError(feedback.c_str());
      break;
    }
    runs += checker->getRunsDone();
    satisfied += checker->getRunsSatisfied();
  }
  checker->finish();
  bench.counters["steps/s"] = benchmark::Counter(static_cast<double>(job.steps), benchmark::Counter::kIsRate);
  bench.counters["steps/run"] = static_cast<double>(job.steps) / static_cast<double>(runs);
  bench.counters["satisfied"] = static_cast<double>(satisfied) / static_cast<double>(runs);
}

BENCHMARK(BM_MitlRuns)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
