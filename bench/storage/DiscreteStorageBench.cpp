// Discrete-state storage: storing new vectors, interning vectors already
// stored, and comparing and loading stored vectors, for the plain and the
// compressed kind, on vectors shaped like a model's location vectors (a few
// processes with a few locations each), integer variables (a dozen small
// values) and a wide vector (64 values up to 1000). Reports operations per
// second and the bytes of the word allocator per distinct stored vector.

#include <benchmark/benchmark.h>

#include <random>
#include <set>
#include <vector>

#include "base/DataAllocator.h"
#include "base/hash.h"
#include "storage/DiscreteStorage.h"

namespace {

using storage::DiscreteHandle;
using storage::DiscreteStorage;

struct Shape {
  uint32_t length;
  int32_t low;
  int32_t high;
};
// Locations of 6 processes, a dozen integer variables, a wide vector.
const Shape SHAPES[] = {{6, 0, 7}, {12, -1, 20}, {64, 0, 1000}};

// count distinct vectors of the shape, with their hashes.
struct Vectors {
  std::vector<std::vector<int32_t>> values;
  std::vector<uint32_t> hashes;
};

Vectors makeVectors(const Shape& shape, std::size_t count) {
  std::mt19937 rng(17);
  std::uniform_int_distribution<int32_t> value(shape.low, shape.high);
  std::set<std::vector<int32_t>> seen;
  Vectors out;
  while (out.values.size() < count) {
    std::vector<int32_t> v(shape.length);
    for (int32_t& x : v) {
      x = value(rng);
    }
    if (seen.insert(v).second) {
      out.hashes.push_back(base::hashWords(v.data(), v.size(), 0));
      out.values.push_back(std::move(v));
    }
  }
  return out;
}

const Vectors& vectorsOf(int shape) {
  static std::vector<Vectors> cache(std::size(SHAPES));
  if (cache[shape].values.empty()) {
    cache[shape] = makeVectors(SHAPES[shape], 50000);
  }
  return cache[shape];
}

uint64_t usedBytes(const base::DataAllocator& allocator) {
  return (uint64_t{allocator.getPoolCount()} * base::DataAllocator::POOL_WORDS - allocator.getWordsLeftInPool()) * 4;
}

// Arguments: kind (0 copy, 1 compress), shape.
void BM_StoreNew(benchmark::State& state) {
  const Vectors& vectors = vectorsOf(static_cast<int>(state.range(1)));
  const uint32_t length = static_cast<uint32_t>(vectors.values[0].size());
  double bytesPerVector = 0;
  for (auto _ : state) {
    ObjectRef<base::DataAllocator> allocator(new base::DataAllocator());
    ObjectRef<DiscreteStorage> discrete =
        storage::createDiscreteStorage(allocator, 0, static_cast<int>(state.range(0)));
    const uint64_t before = usedBytes(*allocator);
    for (std::size_t i = 0; i < vectors.values.size(); ++i) {
      benchmark::DoNotOptimize(discrete->store(vectors.values[i].data(), length, vectors.hashes[i]));
    }
    bytesPerVector = static_cast<double>(usedBytes(*allocator) - before) / vectors.values.size();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * vectors.values.size()));
  state.counters["bytes_per_vector"] = bytesPerVector;
}

// Storing vectors already stored (the interning hit of every explored state).
void BM_StoreExisting(benchmark::State& state) {
  const Vectors& vectors = vectorsOf(static_cast<int>(state.range(1)));
  const uint32_t length = static_cast<uint32_t>(vectors.values[0].size());
  ObjectRef<base::DataAllocator> allocator(new base::DataAllocator());
  ObjectRef<DiscreteStorage> discrete = storage::createDiscreteStorage(allocator, 0, static_cast<int>(state.range(0)));
  for (std::size_t i = 0; i < vectors.values.size(); ++i) {
    discrete->store(vectors.values[i].data(), length, vectors.hashes[i]);
  }
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(discrete->store(vectors.values[i].data(), length, vectors.hashes[i]));
    i = i + 1 == vectors.values.size() ? 0 : i + 1;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// The comparison a lookup makes along a chain, and the load of a stored state.
void BM_EqualAndLoad(benchmark::State& state) {
  const Vectors& vectors = vectorsOf(static_cast<int>(state.range(1)));
  const uint32_t length = static_cast<uint32_t>(vectors.values[0].size());
  ObjectRef<base::DataAllocator> allocator(new base::DataAllocator());
  ObjectRef<DiscreteStorage> discrete = storage::createDiscreteStorage(allocator, 0, static_cast<int>(state.range(0)));
  std::vector<DiscreteHandle> handles;
  for (std::size_t i = 0; i < vectors.values.size(); ++i) {
    handles.push_back(discrete->store(vectors.values[i].data(), length, vectors.hashes[i]));
  }
  std::vector<int32_t> out(length);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(discrete->equal(vectors.values[i].data(), length, handles[i]));
    benchmark::DoNotOptimize(discrete->load(out.data(), handles[i]));
    i = i + 1 == handles.size() ? 0 : i + 1;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void shapes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"kind", "shape"});
  for (int kind : {0, 1}) {
    for (int shape = 0; shape < static_cast<int>(std::size(SHAPES)); ++shape) {
      b->Args({kind, shape});
    }
  }
}

BENCHMARK(BM_StoreNew)->Apply(shapes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreExisting)->Apply(shapes);
BENCHMARK(BM_EqualAndLoad)->Apply(shapes);

}  // namespace
