// Federation operations on federations of 1, 8 and 64 zones over 4 and 8
// clocks: subtraction, union through addZoneIfNew, the merge reduction and LU
// extrapolation. Each iteration works on a private copy, as the exploration
// does on a successor's federation.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "dbm/fed.h"

namespace {

using namespace dbm;

// A non-empty zone with every clock in [lo, lo + width + 3] and a few
// difference bounds.
dbmref_t box(uint32_t dim, std::mt19937& rng, int lo, int width) {
  for (;;) {
    dbmref_t z(dim);
    z.assignUnconstrained();
    for (uint32_t i = 1; i < dim; ++i) {
      const int l = lo + static_cast<int>(rng() % 4);
      z.constrainEntry(0, i, rawNonStrict(-l));
      z.constrainEntry(i, 0, rawNonStrict(l + width));
    }
    bool empty = false;
    for (uint32_t k = 0; k < dim / 2 && !empty; ++k) {
      const uint32_t i = 1 + rng() % (dim - 1), j = 1 + rng() % (dim - 1);
      if (i != j) {
        empty = !z.constrainEntry(i, j, rawStrict(static_cast<int>(rng() % 6)));
      }
    }
    if (!empty) {
      return z;
    }
  }
}

// n mostly overlapping zones over the range 6..23.
std::vector<dbmref_t> sampleZones(uint32_t dim, int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<dbmref_t> zones;
  while (static_cast<int>(zones.size()) < n) {
    zones.push_back(box(dim, rng, 6 + static_cast<int>(rng() % 9), 4 + static_cast<int>(rng() % 6)));
  }
  return zones;
}

fed_t federationOf(uint32_t dim, const std::vector<dbmref_t>& zones) {
  fed_t f(dim);
  for (const dbmref_t& z : zones) {
    FedNode* node = allocFedNode(nullptr);
    node->zone = z;
    f.pushNode(node);
  }
  return f;
}

uint32_t dimOf(const benchmark::State& state) { return static_cast<uint32_t>(state.range(1)) + 1; }

void BM_FedSubtract(benchmark::State& state) {
  const uint32_t dim = dimOf(state);
  const fed_t f = federationOf(dim, sampleZones(dim, static_cast<int>(state.range(0)), 1));
  std::mt19937 rng(7);
  // Two boxes in the middle of the sampled range: most zones are cut.
  const fed_t hole = federationOf(dim, {box(dim, rng, 9, 4), box(dim, rng, 11, 3)});
  for (auto _ : state) {
    fed_t g = f;
    g.subtract(hole);
    benchmark::DoNotOptimize(g.size());
  }
}

void BM_FedAddZoneIfNew(benchmark::State& state) {
  const uint32_t dim = dimOf(state);
  const std::vector<dbmref_t> zones = sampleZones(dim, static_cast<int>(state.range(0)), 2);
  for (auto _ : state) {
    fed_t g(dim);
    for (const dbmref_t& z : zones) {
      g.addZoneIfNew(z);
    }
    benchmark::DoNotOptimize(g.size());
  }
}

void BM_FedMergeFrom(benchmark::State& state) {
  const uint32_t dim = dimOf(state);
  const int n = static_cast<int>(state.range(0));
  // Half of the zones tile a strip along clock 1 (mergeable neighbours), the
  // other half are scattered boxes.
  std::vector<dbmref_t> zones = sampleZones(dim, n / 2, 3);
  for (int k = 0; static_cast<int>(zones.size()) < n; ++k) {
    dbmref_t z(dim);
    z.assignUnconstrained();
    z.constrainEntry(0, 1, rawNonStrict(-k));
    z.constrainEntry(1, 0, rawNonStrict(k + 1));
    for (uint32_t i = 2; i < dim; ++i) {
      z.constrainEntry(i, 0, rawNonStrict(30));
    }
    zones.push_back(z);
  }
  const fed_t f = federationOf(dim, zones);
  for (auto _ : state) {
    fed_t g = f;
    g.unshare();
    fed_t::mergeFrom(g.record(), dim, 0);
    benchmark::DoNotOptimize(g.size());
  }
}

void BM_FedExtrapolateLU(benchmark::State& state) {
  const uint32_t dim = dimOf(state);
  const fed_t f = federationOf(dim, sampleZones(dim, static_cast<int>(state.range(0)), 4));
  std::vector<int32_t> lower(dim), upper(dim);
  for (uint32_t i = 0; i < dim; ++i) {
    lower[i] = i == 0 ? 0 : static_cast<int32_t>(5 + i);
    upper[i] = i == 0 ? 0 : static_cast<int32_t>(10 + i);
  }
  for (auto _ : state) {
    fed_t g = f;
    g.extrapolateLU(lower.data(), upper.data());
    benchmark::DoNotOptimize(g.size());
  }
}

void sizes(benchmark::internal::Benchmark* b) {
  for (int clocks : {4, 8}) {
    for (int zones : {1, 8, 64}) {
      b->Args({zones, clocks});
    }
  }
  b->ArgNames({"zones", "clocks"});
}

BENCHMARK(BM_FedSubtract)->Apply(sizes);
BENCHMARK(BM_FedAddZoneIfNew)->Apply(sizes);
BENCHMARK(BM_FedMergeFrom)->Apply(sizes);
BENCHMARK(BM_FedExtrapolateLU)->Apply(sizes);

}  // namespace
