// Registering the variables of a large model in the system's table, one kind
// at a time, as the compiler does for a document of many declaration blocks:
// integer arrays of 64 elements (named "a<k>[i]"), the static storage of the
// blocks' functions (parameters, locals, results) and unnamed constants.
// Besides the time, reports the heap bytes one variable takes: the object,
// its name and its share of the system's index lists, as the allocator
// counts them (headers and rounding included).

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdint>
#include <memory>
#include <string>

#include "runtime/System.h"

namespace {

enum Kind { stateVariables, staticVariables, constants };

// Bytes in use on the heap, small blocks and mapped ones together.
std::size_t heapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

void registerVariables(System& system, Kind kind, int count) {
  static const char* const locals[] = {"a", "k", "r", "n", "s", "x"};
  for (int k = 0; k < count; ++k) {
    switch (kind) {
      case stateVariables:
        system.addStateVariable("a" + std::to_string(k / 64) + "[" + std::to_string(k % 64) + "]", INT32_MIN, INT32_MAX,
                                k % 100);
        break;
      case staticVariables:
        system.addStaticVariable(locals[k % 6], INT32_MIN, INT32_MAX);
        break;
      case constants:
        system.addConstantVariable(k);
        break;
    }
  }
}

void BM_RegisterVariables(benchmark::State& bench) {
  const auto kind = static_cast<Kind>(bench.range(0));
  const int count = static_cast<int>(bench.range(1));
  double bytesPerVariable = 0;
  for (auto _ : bench) {
    auto system = std::make_unique<System>();
    const std::size_t before = heapInUse();
    registerVariables(*system, kind, count);
    bytesPerVariable = static_cast<double>(heapInUse() - before) / count;
    benchmark::DoNotOptimize(system->variables().data());
    bench.PauseTiming();
    system.reset();
    bench.ResumeTiming();
  }
  bench.counters["bytes_per_variable"] = bytesPerVariable;
  bench.SetItemsProcessed(bench.iterations() * count);
}

BENCHMARK(BM_RegisterVariables)
    ->ArgNames({"kind", "count"})
    ->Args({stateVariables, 1 << 20})
    ->Args({staticVariables, 1 << 18})
    ->Args({constants, 1 << 16})
    ->Unit(benchmark::kMillisecond);

}  // namespace
