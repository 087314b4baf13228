// System::executeUpdates on a transition of two edges whose updates assign
// four variables each, plus the "#depth" increment of the after-update,
// with and without the modest snapshot, for states of 8 and 256 integer
// variables (the snapshot copies the whole vector in and out).

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "runtime/SymbolicState.h"
#include "runtime/System.h"

namespace {

// target := target + 1 (wrapping inside the range through refusal).
class Increment : public TrivialExpression {
 public:
  explicit Increment(Variable* target) : target(target) {}
  void accept(ExpressionVisitor&) const override {}
  int32_t evaluate(PublicState* state) override {
    if (!target->addValue(state, 1)) {
      target->setValue(state, 0);
    }
    return 0;
  }

  Variable* target;
};

void BM_ExecuteUpdates(benchmark::State& bench) {
  const int variables = static_cast<int>(bench.range(0));
  System system;
  system.addClockVariable("t(0)");
  system.addClockVariable("x");
  std::vector<Variable*> cells;
  for (int k = 0; k < variables; ++k) {
    cells.push_back(system.addStateVariable("v" + std::to_string(k), 0, 1000, 0));
  }
  system.addDepthVariable();
  system.reserveLocations(2);
  std::vector<ObjectRef<Edge>> edges;
  for (int p = 0; p < 2; ++p) {
    Process* process = new Process(1, "P" + std::to_string(p));
    system.addProcess(process);
    Location& location = system.locations().add(process->pid, 0, "l", false, false);
    process->setLocationAt(0, &location);
    process->initialLocation = &location;
    ExpressionRef update;
    for (int k = 0; k < 4; ++k) {
      ExpressionRef step(new Increment(cells[static_cast<std::size_t>(4 * p + k)]));
      update = update == nullptr ? step : ExpressionRef(new CommaExpression(update, step));
    }
    ObjectRef<Edge> edge(new Edge());
    edge->source = edge->target = &location;
    edge->setUpdate(update, "");
    edges.push_back(edge);
  }
  Edge* tuple[] = {edges[0].get(), edges[1].get(), nullptr};
  system.modest = bench.range(1) == 1;
  SymbolicStateHandle state(system.initialState());
  for (auto _ : bench) {
    system.executeUpdates(state.get(), tuple);
  }
  benchmark::DoNotOptimize(state->variables.values[0]);
}
BENCHMARK(BM_ExecuteUpdates)->Args({8, 0})->Args({8, 1})->Args({256, 0})->Args({256, 1});

}  // namespace
