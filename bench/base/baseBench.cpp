#include "base/DataAllocator.h"
#include "base/hash.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {
// Hashing a zone matrix of dimension d (d * d words), as the zone table does.
void BM_hashWords(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  std::vector<uint32_t> words(n);
  for (std::size_t i = 0; i < n; ++i) {
    words[i] = static_cast<uint32_t>(i * 2654435761u);
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(base::hashWords(words.data(), n, 0));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n * sizeof(uint32_t)));
}
BENCHMARK(BM_hashWords)->Arg(9)->Arg(16)->Arg(100)->Arg(1024);

// Storing encoded states: many small allocations, a fraction given back
// and reused, then a reset at the end of the query.
void BM_allocatorStoreAndRecycle(benchmark::State& state) {
  ObjectRef<base::DataAllocator> allocator(new base::DataAllocator);
  std::vector<uint32_t*> blocks;
  blocks.reserve(100000);
  for (auto _ : state) {
    for (uint32_t i = 0; i < 100000; ++i) {
      const uint32_t n = 4 + i % 13;
      blocks.push_back(allocator->allocate(n));
      if (i % 4 == 3) {
        allocator->deallocate(blocks[i - 2], 4 + (i - 2) % 13);
      }
    }
    blocks.clear();
    allocator->reset();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 100000));
}
BENCHMARK(BM_allocatorStoreAndRecycle);
}  // namespace
