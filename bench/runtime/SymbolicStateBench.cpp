// The symbolic states' hot operations: taking a state from the pool and
// giving it back, clone (discrete part copied, federation shared) and the
// relation of two states with equal discrete parts (the zone comparison is
// reached), for states of 8 and 256 integer variables over 5 clocks.

#include <benchmark/benchmark.h>

#include <string>

#include "runtime/SymbolicState.h"
#include "runtime/System.h"

namespace {

// t(0) and four clocks, `variables` state variables, two meta variables,
// three processes of two locations.
struct BenchModel {
  explicit BenchModel(int variables) {
    system.addClockVariable("t(0)");
    for (int k = 1; k <= 4; ++k) {
      system.addClockVariable("x" + std::to_string(k));
    }
    for (int k = 0; k < variables; ++k) {
      system.addStateVariable("v" + std::to_string(k), 0, 100, k % 7);
    }
    system.addMetaVariable("m", 0, 10, 0);
    system.addDepthVariable();
    system.reserveLocations(6);
    for (int p = 0; p < 3; ++p) {
      Process* process = new Process(2, "P" + std::to_string(p));
      system.addProcess(process);
      for (int l = 0; l < 2; ++l) {
        Location& location = system.locations().add(process->pid, l, "l" + std::to_string(l), false, false);
        process->setLocationAt(static_cast<std::size_t>(l), &location);
      }
      process->initialLocation = process->locations[0];
    }
  }

  // The initial state, delayed and bounded: 0 <= x1 == ... == x4 <= 10.
  SymbolicState* state() {
    SymbolicState* s = system.initialState();
    s->delay();
    const dbm::Constraint bound{1, 0, dbm::rawNonStrict(10)};
    s->constrain(&bound, 1);
    return s;
  }

  System system;
};

void BM_NewAndReleaseState(benchmark::State& bench) {
  BenchModel model(static_cast<int>(bench.range(0)));
  System::releaseState(model.system.newState());
  for (auto _ : bench) {
    SymbolicState* s = model.system.newState();
    benchmark::DoNotOptimize(s);
    System::releaseState(s);
  }
}
BENCHMARK(BM_NewAndReleaseState)->Arg(8)->Arg(256);

void BM_Clone(benchmark::State& bench) {
  BenchModel model(static_cast<int>(bench.range(0)));
  SymbolicStateHandle original(model.state());
  System::releaseState(original->clone());
  for (auto _ : bench) {
    SymbolicState* copy = original->clone();
    benchmark::DoNotOptimize(copy);
    System::releaseState(copy);
  }
}
BENCHMARK(BM_Clone)->Arg(8)->Arg(256);

// Equal discrete parts; the zones are equal but held in separate federations
// (range(1) == 0) or in one shared federation (range(1) == 1).
void BM_RelationOfEqualDiscreteParts(benchmark::State& bench) {
  BenchModel model(static_cast<int>(bench.range(0)));
  SymbolicStateHandle first(model.state());
  SymbolicStateHandle second(model.state());
  if (bench.range(1) == 1) {
    second->zone = first->zone;
  }
  for (auto _ : bench) {
    benchmark::DoNotOptimize(first->relation(*second));
  }
}
BENCHMARK(BM_RelationOfEqualDiscreteParts)->Args({8, 0})->Args({256, 0})->Args({8, 1})->Args({256, 1});

}  // namespace
