// ClockExpr evaluation in cached mode (literal clocks and bounds, the array
// prepared once) and dynamic mode (bounds read from state variables, the array
// built on the stack per evaluation), for conjunctions of 1, 4 and 16 terms.
// "Handover" states only receive the array, so the figures are the
// expression's own cost; "Zone" states constrain a copy of a 17-clock zone.

#include <benchmark/benchmark.h>

#include <vector>

#include "dbm/rawdbm.h"
#include "runtime/ClockConstraints.h"
#include "runtime/PublicState.h"
#include "runtime/Variable.h"

namespace {

constexpr uint32_t DIM = 17;

class BenchState : public PublicState {
 public:
  explicit BenchState(bool zone) : withZone(zone), variables(32, 0), metas(1, 0), start(DIM * DIM), work(DIM * DIM) {
    dbm::setUnconstrainedRaw(start.data(), DIM);
    for (std::size_t k = 0; k < variables.size(); ++k) {
      variables[k] = 10 + static_cast<int32_t>(k);
    }
  }

  int32_t* getVariables() override { return variables.data(); }
  const int32_t* getVariables() const override { return variables.data(); }
  int32_t* getMetaVariables() override { return metas.data(); }
  bool constrain(const dbm::Constraint* cs, uint32_t n) override {
    if (!withZone) {
      benchmark::DoNotOptimize(cs[n - 1].bound);
      return true;
    }
    work = start;
    return dbm::constrainManyRaw(work.data(), DIM, cs, n);
  }
  bool satisfies(int, int, dbm::RawBound) override { return true; }
  void resetClock(int, int32_t) override {}
  void copyClock(int, int) override {}
  const Location* getLocation(int) const override { return nullptr; }
  System* getSystem() const override { return nullptr; }
  void setClockValue(int, double) override {}
  void getClockValue(int, double& value) const override { value = 0; }

 private:
  bool withZone;
  std::vector<int32_t> variables;
  std::vector<int32_t> metas;
  std::vector<dbm::RawBound> start;
  std::vector<dbm::RawBound> work;
};

// Conjunction of x_k <= bound_k for k = 1..n; the bounds are literals or
// state variables 0..n-1.
ExpressionRef conjunction(int n, bool literalBounds) {
  ExpressionRef result;
  for (int k = 1; k <= n; ++k) {
    ExpressionRef bound;
    if (literalBounds) {
      bound = new Constant(10 + k);
    } else {
      bound = new StateVariable(0, 0, 1000, "c", k - 1);
    }
    ClockConstraint term(ExpressionRef(new Constant(k)), ExpressionRef(new Constant(0)), bound, 0, {k}, {}, 0, 1000,
                         {});
    result = ClockExpr::conjoin(result, ExpressionRef(new ClockExpr(term)));
  }
  return result;
}

void run(benchmark::State& state, bool literalBounds, bool zone) {
  ExpressionRef expression = conjunction(static_cast<int>(state.range(0)), literalBounds);
  BenchState target(zone);
  expression->evaluate(&target);  // leaves the prepare mode
  for (auto _ : state) {
    benchmark::DoNotOptimize(expression->evaluate(&target));
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_ClockExprCachedHandover(benchmark::State& state) { run(state, true, false); }
void BM_ClockExprDynamicHandover(benchmark::State& state) { run(state, false, false); }
void BM_ClockExprCachedZone(benchmark::State& state) { run(state, true, true); }
void BM_ClockExprDynamicZone(benchmark::State& state) { run(state, false, true); }

}  // namespace

BENCHMARK(BM_ClockExprCachedHandover)->Arg(1)->Arg(4)->Arg(16);
BENCHMARK(BM_ClockExprDynamicHandover)->Arg(1)->Arg(4)->Arg(16);
BENCHMARK(BM_ClockExprCachedZone)->Arg(1)->Arg(4)->Arg(16);
BENCHMARK(BM_ClockExprDynamicZone)->Arg(1)->Arg(4)->Arg(16);
