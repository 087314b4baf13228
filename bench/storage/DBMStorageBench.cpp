// Zone storage: storing new zones, interning zones already stored, relating
// a zone to a stored zone (decoded matrix cached, or not) and loading, for the
// full copy (kind 1) and the minimal graph (kind 3), both on int16, on zones
// over 4, 8 and 16 clocks. Reports operations per second and the bytes of
// the word allocator per distinct stored zone.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "base/DataAllocator.h"
#include "base/hash.h"
#include "dbm/dbmref.h"
#include "dbm/rawdbm.h"
#include "storage/ZoneStorage.h"

namespace {

using dbm::dbmref_t;
using storage::StoredZone;
using storage::ZoneStorage;

constexpr std::size_t ZONES = 20000;

// A closed zone of a reachable state: every clock bounded, lower bounds on
// some, a few differences; constants below 200.
dbmref_t realisticZone(std::mt19937& rng, uint32_t dim) {
  for (;;) {
    dbmref_t z(dim);
    z.assignUnconstrained();
    bool ok = true;
    for (uint32_t i = 1; i < dim && ok; ++i) {
      ok = z.constrainEntry(i, 0, dbm::rawNonStrict(20 + static_cast<int>(rng() % 180)));
      if (ok && rng() % 2 == 0) {
        ok = z.constrainEntry(0, i, dbm::rawNonStrict(-static_cast<int>(rng() % 20)));
      }
    }
    for (uint32_t n = 0; n < dim && ok; ++n) {
      const uint32_t i = 1 + rng() % (dim - 1), j = 1 + rng() % (dim - 1);
      if (i != j) {
        ok = z.constrainEntry(i, j, dbm::rawStrict(static_cast<int>(rng() % 60)));
      }
    }
    if (ok) {
      return z;
    }
  }
}

struct Zones {
  std::vector<dbmref_t> zones;
  std::vector<uint32_t> hashes;
};

const Zones& zonesOf(uint32_t clocks) {
  static Zones cache[17];
  Zones& z = cache[clocks];
  if (z.zones.empty()) {
    std::mt19937 rng(clocks);
    for (std::size_t i = 0; i < ZONES; ++i) {
      z.zones.push_back(realisticZone(rng, clocks + 1));
      z.hashes.push_back(base::hashWords(z.zones.back().matrix(), (clocks + 1) * (clocks + 1), 0));
    }
  }
  return z;
}

uint64_t usedBytes(const base::DataAllocator& allocator) {
  return (uint64_t{allocator.getPoolCount()} * base::DataAllocator::POOL_WORDS - allocator.getWordsLeftInPool()) * 4;
}

// Arguments: kind, clocks.
struct Filled {
  ObjectRef<base::DataAllocator> allocator{new base::DataAllocator()};
  ObjectRef<ZoneStorage> zones;
  std::vector<StoredZone> handles;
  double bytesPerZone = 0;

  Filled(int kind, const Zones& source) : zones(storage::createZoneStorage(allocator, 0, kind)) {
    const uint64_t before = usedBytes(*allocator);
    for (std::size_t i = 0; i < source.zones.size(); ++i) {
      handles.push_back(zones->store(source.zones[i], source.hashes[i]));
    }
    bytesPerZone = static_cast<double>(usedBytes(*allocator) - before) / source.zones.size();
  }
};

void BM_ZoneStoreNew(benchmark::State& state) {
  const Zones& source = zonesOf(static_cast<uint32_t>(state.range(1)));
  double bytesPerZone = 0;
  for (auto _ : state) {
    Filled filled(static_cast<int>(state.range(0)), source);
    bytesPerZone = filled.bytesPerZone;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * source.zones.size()));
  state.counters["bytes_per_zone"] = bytesPerZone;
}

// A store that finds the zone (and the release that balances it).
void BM_ZoneStoreExisting(benchmark::State& state) {
  const Zones& source = zonesOf(static_cast<uint32_t>(state.range(1)));
  Filled filled(static_cast<int>(state.range(0)), source);
  std::size_t i = 0;
  for (auto _ : state) {
    filled.zones->release(filled.zones->store(source.zones[i], source.hashes[i]));
    i = i + 1 == source.zones.size() ? 0 : i + 1;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// Many zones of one state against the same stored zone: the decoded matrix
// is cached after the first.
void BM_ZoneRelationCached(benchmark::State& state) {
  const Zones& source = zonesOf(static_cast<uint32_t>(state.range(1)));
  Filled filled(static_cast<int>(state.range(0)), source);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(filled.zones->relation(source.zones[i], filled.handles[7]));
    i = i + 1 == source.zones.size() ? 0 : i + 1;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// Each relation against another stored zone, far more than the cache holds.
void BM_ZoneRelationUncached(benchmark::State& state) {
  const Zones& source = zonesOf(static_cast<uint32_t>(state.range(1)));
  Filled filled(static_cast<int>(state.range(0)), source);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(filled.zones->relation(source.zones[i], filled.handles[(i * 7919) % ZONES]));
    i = i + 1 == source.zones.size() ? 0 : i + 1;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_ZoneLoad(benchmark::State& state) {
  const Zones& source = zonesOf(static_cast<uint32_t>(state.range(1)));
  Filled filled(static_cast<int>(state.range(0)), source);
  dbmref_t z;
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(filled.zones->load(z, filled.handles[i]));
    i = i + 1 == source.zones.size() ? 0 : i + 1;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void kindsAndClocks(benchmark::internal::Benchmark* b) {
  b->ArgNames({"kind", "clocks"});
  for (int kind : {1, 3}) {
    for (int clocks : {4, 8, 16}) {
      b->Args({kind, clocks});
    }
  }
}

BENCHMARK(BM_ZoneStoreNew)->Apply(kindsAndClocks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZoneStoreExisting)->Apply(kindsAndClocks);
BENCHMARK(BM_ZoneRelationCached)->Apply(kindsAndClocks);
BENCHMARK(BM_ZoneRelationUncached)->Apply(kindsAndClocks);
BENCHMARK(BM_ZoneLoad)->Apply(kindsAndClocks);

}  // namespace
