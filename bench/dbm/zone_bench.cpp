// Zone operations on zones of 4, 8 and 16 clocks: closure, constraints, delay,
// reset, LU extrapolation, intersection and the intersection tests, relation,
// and encoding and decoding.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "dbm/dbmref.h"
#include "dbm/encoding.h"
#include "dbm/rawclocks.h"
#include "dbm/rawdbm.h"

namespace {

using namespace dbm;

// A closed zone with bounds on every clock and a few differences.
std::vector<RawBound> sampleZone(uint32_t dim, unsigned seed) {
  // The fixed seed gives the same zone on each run. dim must be at least 2, since the draws below
  // take a remainder by dim - 1.
  std::mt19937 rng(seed);
  std::vector<RawBound> m(dim * dim);
  setUnconstrainedRaw(m.data(), dim);
  for (uint32_t i = 1; i < dim; ++i) {
    constrainEntryRaw(m.data(), dim, i, 0, rawNonStrict(20 + static_cast<int>(rng() % 20)));
    // The cast precedes the minus so that a signed value is negated. A draw of 7 gives 0 - x_i <=
    // -7, that is x_i >= 7; these lower bounds of 0..9 stay under the upper bounds of 20..39.
    constrainEntryRaw(m.data(), dim, 0, i, rawNonStrict(-static_cast<int>(rng() % 10)));
  }
  for (uint32_t k = 0; k < dim; ++k) {
    // Both indices fall in 1..dim - 1, which leaves out the reference clock. Equal pairs are
    // skipped, so dim 5 yields at most five differences over clocks 1..4.
    const uint32_t i = 1 + rng() % (dim - 1), j = 1 + rng() % (dim - 1);
    if (i != j)
      constrainEntryRaw(m.data(), dim, i, j, rawStrict(static_cast<int>(rng() % 15)));
  }
  return m;
}

// One row and column are added for the reference clock, so 4, 8 and 16 clocks give matrices of 25,
// 81 and 289 entries.
uint32_t dimOf(const benchmark::State& state) { return static_cast<uint32_t>(state.range(0)) + 1; }

void BM_Close(benchmark::State& state) {
  const uint32_t dim = dimOf(state);
  const auto zone = sampleZone(dim, 1);
  std::vector<RawBound> m(zone.size());
  for (auto _ : state) {
    // Closing works in place, so each iteration restarts from the sample. The sizes match, so the
    // assignment reuses m's storage and adds only the copying to the time.
    m = zone;
    // The raw write bypasses constrainEntryRaw and so leaves the closure stale. The sampled upper
    // bounds start at 20, so x_1 <= 15 is tighter and gives closeRaw paths through clock 1 to
    // shorten.
    m[1 * dim + 0] = rawNonStrict(15);
    benchmark::DoNotOptimize(closeRaw(m.data(), dim));
  }
}

void BM_ConstrainIncremental(benchmark::State& state) {
  const uint32_t dim = dimOf(state);
  const auto zone = sampleZone(dim, 2);
  std::vector<RawBound> m(zone.size());
  for (auto _ : state) {
    m = zone;
    benchmark::DoNotOptimize(constrainEntryRaw(m.data(), dim, 1, 0, rawNonStrict(12)));
  }
}

void BM_HandleConstrainShared(benchmark::State& state) {
  const uint32_t dim = dimOf(state);
  const auto zone = sampleZone(dim, 3);
  // This handle outlives the loop, so the block is still shared whenever z is constrained, and its
  // zone stays as sampled.
  dbmref_t shared(dim);
  shared.assignRaw(zone.data(), dim);
  for (auto _ : state) {
    dbmref_t z = shared;  // copy-on-write: the constraint copies the block
    benchmark::DoNotOptimize(z.constrainEntry(1, 0, rawNonStrict(12)));
  }
}

void BM_ConstrainMany(benchmark::State& state) {
  const uint32_t dim = dimOf(state);
  const auto zone = sampleZone(dim, 11);
  // x_1 <= 14, x_2 >= 4 and x_2 - x_1 < 3. The count passed below must match this array, and index
  // 2 needs a dim of at least 3.
  const Constraint cs[] = {{1, 0, rawNonStrict(14)}, {0, 2, rawNonStrict(-4)}, {2, 1, rawStrict(3)}};
  std::vector<RawBound> m(zone.size());
  for (auto _ : state) {
    m = zone;
    benchmark::DoNotOptimize(constrainManyRaw(m.data(), dim, cs, 3));
  }
}

void BM_IntersectWith(benchmark::State& state) {
  const uint32_t dim = dimOf(state);
  const auto a = sampleZone(dim, 12);
  const auto b = sampleZone(dim, 13);
  std::vector<RawBound> m(a.size());
  for (auto _ : state) {
    m = a;
    benchmark::DoNotOptimize(intersectWithRaw(m.data(), b.data(), dim));
  }
}

// The pairwise intersection pre-filter on two zones that meet.
void BM_ZonesIntersect(benchmark::State& state) {
  const uint32_t dim = dimOf(state);
  const auto a = sampleZone(dim, 14);
  auto b = a;
  // Delay lifts the upper bounds, so b includes a and the filter cannot stop early on a miss.
  delayRaw(b.data(), dim);
  for (auto _ : state)
    benchmark::DoNotOptimize(zonesIntersectRaw(a.data(), b.data(), dim));
}

// The exact test on two zones that cut each other, so that the copy is
// tightened and closed (the pair of BM_IntersectWith).
void BM_ZonesIntersectExact(benchmark::State& state) {
  const uint32_t dim = dimOf(state);
  // Keep these seeds equal to those in BM_IntersectWith, or the two timings no longer describe the
  // same pair.
  const auto a = sampleZone(dim, 12);
  const auto b = sampleZone(dim, 13);
  for (auto _ : state)
    benchmark::DoNotOptimize(zonesIntersectExactRaw(a.data(), b.data(), dim));
}

void BM_Delay(benchmark::State& state) {
  const uint32_t dim = dimOf(state);
  const auto zone = sampleZone(dim, 4);
  std::vector<RawBound> m(zone.size());
  for (auto _ : state) {
    m = zone;
    delayRaw(m.data(), dim);
    benchmark::DoNotOptimize(m.data());
  }
}

void BM_Reset(benchmark::State& state) {
  const uint32_t dim = dimOf(state);
  const auto zone = sampleZone(dim, 5);
  std::vector<RawBound> m(zone.size());
  for (auto _ : state) {
    m = zone;
    // dim / 2 picks clock 2, 4 or 8 for dims 5, 9 and 17, never the reference clock.
    resetClockRaw(m.data(), dim, dim / 2, 0);
    benchmark::DoNotOptimize(m.data());
  }
}

void BM_ExtrapolateLU(benchmark::State& state) {
  const uint32_t dim = dimOf(state);
  const auto zone = sampleZone(dim, 6);
  std::vector<int32_t> lower(dim), upper(dim);
  for (uint32_t i = 0; i < dim; ++i) {
    // Clock 7, for example, gets the limits 5 and 12. The limits stay at or below 14 while the
    // sampled upper bounds start at 20, so there are bounds to relax. Entry 0 is the reference
    // clock's.
    lower[i] = i == 0 ? 0 : 5 + static_cast<int32_t>(i % 7);
    upper[i] = i == 0 ? 0 : 10 + static_cast<int32_t>(i % 5);
  }
  std::vector<RawBound> m(zone.size());
  for (auto _ : state) {
    m = zone;
    extrapolateLURaw(m.data(), dim, lower.data(), upper.data());
    benchmark::DoNotOptimize(m.data());
  }
}

void BM_Relation(benchmark::State& state) {
  const uint32_t dim = dimOf(state);
  const auto a = sampleZone(dim, 7);
  auto b = a;
  // No entry of b drops below that of a, so inclusion holds one way and no entry can prove the
  // pair incomparable.
  delayRaw(b.data(), dim);
  for (auto _ : state)
    benchmark::DoNotOptimize(relationRaw(a.data(), b.data(), dim));
}

// Holds one encoding at a time: allocate ignores the requested size and returns the start of the
// same buffer, so a second encoding overwrites the first. The 65536 words have to fit the largest
// one, and context must point to a WordArena.
struct WordArena {
  std::vector<uint32_t> words = std::vector<uint32_t>(1 << 16);
  static uint32_t* allocate(uint32_t, void* context) { return static_cast<WordArena*>(context)->words.data(); }
};

void BM_EncodeMinimal(benchmark::State& state) {
  const uint32_t dim = dimOf(state);
  const auto zone = sampleZone(dim, 8);
  WordArena arena;
  for (auto _ : state) {
    benchmark::DoNotOptimize(encodeDBM(zone.data(), dim, true, true, &arena, &WordArena::allocate, nullptr, 0));
  }
}

void BM_DecodeMinimal(benchmark::State& state) {
  const uint32_t dim = dimOf(state);
  const auto zone = sampleZone(dim, 9);
  WordArena arena;
  // Encoded once, outside the timing. The result lies in arena's buffer, which must stay alive and
  // untouched while the loop reads it.
  const uint32_t* encoded = encodeDBM(zone.data(), dim, true, true, &arena, &WordArena::allocate, nullptr, 0);
  std::vector<RawBound> m(zone.size());
  for (auto _ : state)
    benchmark::DoNotOptimize(decodeDBM(m.data(), encoded));
}

void BM_RelationWithEncoded(benchmark::State& state) {
  const uint32_t dim = dimOf(state);
  const auto zone = sampleZone(dim, 10);
  WordArena arena;
  const uint32_t* encoded = encodeDBM(zone.data(), dim, true, true, &arena, &WordArena::allocate, nullptr, 0);
  auto inner = zone;
  // x_1 <= 10 undercuts the sampled upper bound, so inner is a proper subset of the encoded zone.
  constrainEntryRaw(inner.data(), dim, 1, 0, rawNonStrict(10));
  for (auto _ : state)
    benchmark::DoNotOptimize(relationWithEncoded(inner.data(), dim, encoded, nullptr));
}

#define ZONE_SIZES Arg(4)->Arg(8)->Arg(16)
BENCHMARK(BM_Close)->ZONE_SIZES;
BENCHMARK(BM_ConstrainIncremental)->ZONE_SIZES;
BENCHMARK(BM_HandleConstrainShared)->ZONE_SIZES;
BENCHMARK(BM_ConstrainMany)->ZONE_SIZES;
BENCHMARK(BM_IntersectWith)->ZONE_SIZES;
BENCHMARK(BM_ZonesIntersect)->ZONE_SIZES;
BENCHMARK(BM_ZonesIntersectExact)->ZONE_SIZES;
BENCHMARK(BM_Delay)->ZONE_SIZES;
BENCHMARK(BM_Reset)->ZONE_SIZES;
BENCHMARK(BM_ExtrapolateLU)->ZONE_SIZES;
BENCHMARK(BM_Relation)->ZONE_SIZES;
BENCHMARK(BM_EncodeMinimal)->ZONE_SIZES;
BENCHMARK(BM_DecodeMinimal)->ZONE_SIZES;
BENCHMARK(BM_RelationWithEncoded)->ZONE_SIZES;

}  // namespace
