// Edge-tuple interning over a stream of transitions: the cost the successor
// enumeration pays for every enumerated transition.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "runtime/EdgeTupleTable.h"

namespace {

// A stream of `length` tuples of `width` edges each (null-terminated, laid
// out back to back), drawn from `distinct` different tuples over a pool of
// fake edge addresses.
struct TupleStream {
  TupleStream(std::size_t distinct, std::size_t width, std::size_t length) : edges(4096), stride(width + 1) {
    std::mt19937 random(42);
    std::vector<std::vector<Edge*>> shapes(distinct);
    for (auto& shape : shapes) {
      for (std::size_t k = 0; k < width; ++k) {
        shape.push_back(reinterpret_cast<Edge*>(&edges[random() % edges.size()]));
      }
      shape.push_back(nullptr);
    }
    for (std::size_t i = 0; i < length; ++i) {
      const auto& shape = shapes[random() % distinct];
      slots.insert(slots.end(), shape.begin(), shape.end());
    }
  }
  Edge* const* at(std::size_t i) const { return &slots[i * stride]; }
  std::size_t size() const { return slots.size() / stride; }

  std::vector<uint64_t> edges;
  std::size_t stride;
  std::vector<Edge*> slots;
};

// Transitions that were seen before: hash, chain walk, compare.
void BM_InternKnownTuples(benchmark::State& state) {
  const auto distinct = static_cast<std::size_t>(state.range(0));
  const auto width = static_cast<std::size_t>(state.range(1));
  TupleStream stream(distinct, width, 1 << 16);
  EdgeTupleTable table;
  for (std::size_t i = 0; i < stream.size(); ++i) {
    table.intern(stream.at(i));
  }
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(table.intern(stream.at(i)));
    i = (i + 1) % stream.size();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InternKnownTuples)->Args({64, 2})->Args({4096, 2})->Args({100000, 2})->Args({4096, 8});

// Every transition new: allocation, insertion and the growth of the table.
void BM_InternNewTuples(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  std::vector<uint64_t> edges(count + 1);
  std::vector<Edge*> slots;
  for (std::size_t i = 0; i < count; ++i) {
    slots.push_back(reinterpret_cast<Edge*>(&edges[i]));
    slots.push_back(reinterpret_cast<Edge*>(&edges[i + 1]));
    slots.push_back(nullptr);
  }
  for (auto _ : state) {
    EdgeTupleTable table;
    for (std::size_t i = 0; i < count; ++i) {
      benchmark::DoNotOptimize(table.intern(&slots[3 * i]));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(count));
}
BENCHMARK(BM_InternNewTuples)->Arg(1000)->Arg(100000);

}  // namespace
