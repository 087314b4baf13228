// TransitionFilter::put on the initial state of a generated model with many
// enabled edges: N processes, each with one internal step, a send and a
// receive on one handshake channel and a receive on a broadcast channel
// whose sender is one more process. A state has N internal steps,
// N * (N - 1) handshake pairs and one broadcast, and the closing successor.
//
// Reported: successors per second and heap allocations per put (counted by
// the replacement allocation functions of this binary; expected 0).

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

#include "pipeline/keys.h"
#include "tests/support/CompiledModel.h"
#include "verifier/FilterConfiguration.h"
#include "verifier/TransitionFilter.h"

namespace {
std::atomic<uint64_t> allocations{0};
}  // namespace

// The replaced operators pair malloc with free; the compiler cannot see that
// across the inlined new and delete expressions.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* block = std::malloc(size == 0 ? 1 : size)) {
    return block;
  }
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

namespace {

std::string generatedModel(int processes) {
  return "chan c; broadcast chan b; int[0,1] v = 0;"
         "process S() { state A, B; init A; trans A -> B { sync b!; }; }"
         "process P(const int[0," +
         std::to_string(processes - 1) +
         "] id) { state A, B, C, D, E; init A;"
         "  trans A -> B { guard v == 0; }, A -> C { sync c!; }, A -> D { sync c?; }, A -> E { sync b?; }; }"
         "system S, P;";
}

// Counts the successors and does nothing else.
class CountingSink : public pipeline::Sink<Successor> {
 public:
  uint64_t successors = 0;
  bool put(Successor*) override {
    ++successors;
    return true;
  }
};

void BM_TransitionFilterPut(benchmark::State& bench) {
  const int processes = static_cast<int>(bench.range(0));
  modeltest::CompiledModel model(generatedModel(processes));
  FilterConfiguration table;
  std::unique_ptr<pipeline::Connectable> stage(createTransitionFilter(table, stages::TRANSITION_FILTER));
  auto& filter = dynamic_cast<TransitionFilter&>(*stage);
  CountingSink sink;
  filter.connect(&sink);
  pipeline::give(filter, verifier::SYSTEM, &model.system());
  filter.prepare();
  SymbolicState* state = model.initialState();

  filter.put(state);  // warm-up
  sink.successors = 0;
  const uint64_t allocationsBefore = allocations.load();
  uint64_t puts = 0;
  for (auto _ : bench) {
    benchmark::DoNotOptimize(filter.put(state));
    ++puts;
  }
  const uint64_t allocated = allocations.load() - allocationsBefore;
  System::releaseState(state);

  bench.counters["successors/s"] =
      benchmark::Counter(static_cast<double>(sink.successors), benchmark::Counter::kIsRate);
  bench.counters["successors/put"] = static_cast<double>(sink.successors) / static_cast<double>(puts);
  bench.counters["allocs/put"] = static_cast<double>(allocated) / static_cast<double>(puts);
}
BENCHMARK(BM_TransitionFilterPut)->Arg(4)->Arg(16)->Arg(64);

}  // namespace
