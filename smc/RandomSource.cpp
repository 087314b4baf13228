/*
 * Turns 32-bit outputs into the delays and choices of a run. Each draw calls next(), which reads
 * the engine or the run stream, whichever the last reseed or reseedStream selected.
 * createRandomSource and takeRandomSeed advance the same processSeed, so their call order decides
 * which seed each gets.
 */
#include "smc/RandomSource.h"

#include <cassert>
#include <cmath>

namespace {

// Read and incremented by every createRandomSource.
uint32_t processSeed = 42;

constexpr double kTwoToMinus32 = 1.0 / 4294967296.0;
constexpr double kScale = 4294967295.0;

}  // namespace

RandomSource::RandomSource(uint32_t seed) : engine_(seed) {}

void RandomSource::reseed(uint32_t seed) {
  engine_.seed(seed);
  // Otherwise next() would stay on the run stream and ignore the new seed.
  streamed_ = false;
}

void RandomSource::reseedStream(uint32_t seed, uint64_t run) {
  streamed_ = true;
  // Both mix64 and the xor are invertible, so under one seed distinct runs start at distinct
  // positions.
  streamPosition_ = mix64((uint64_t{seed} << 32) ^ mix64(run + kGolden));
}

double RandomSource::uniform01() {
  // A 32-bit output times 2^-32 is exact in a double and below 1.
  return next() * kTwoToMinus32;
}

double RandomSource::uniformReal(double a, double b) {
  const double u = uniform01();
  return a + ((b - a) * (u * kScale)) / kScale;
}

double RandomSource::uniformScaled(double x) {
  const double u = uniform01();
  return x * (u * kScale) / kScale;
}

double RandomSource::exponential(double rate) {
  // 1 - u is at least 2^-32, so the logarithm stays finite.
  const double u = uniform01();
  // 0 - y rather than -y so that u = 0 gives +0, never -0.
  return 0.0 - std::log(1.0 - u) / rate;
}

uint32_t RandomSource::uniformInt(uint32_t n) {
  const uint64_t v = next();
  // Widened before adding 1, which would wrap to 0 for the largest n. With n = 2, v = 2^31 gives
  // 1.
  return static_cast<uint32_t>((v * (uint64_t{n} + 1)) >> 32);
}

int32_t RandomSource::uniformIntRange(int32_t a, int32_t b) {
  assert(a <= b);
  const uint64_t v = next();
  // Subtracted in 64 bits because the full int32_t range has width 2^32.
  const uint64_t width = static_cast<uint64_t>(int64_t{b} - int64_t{a}) + 1;
  return static_cast<int32_t>(int64_t{a} + static_cast<int64_t>((v * width) >> 32));
}

std::unique_ptr<RandomSource> createRandomSource() {
  auto source = std::make_unique<RandomSource>(5489u);
  source->reseed(processSeed);
  ++processSeed;
  return source;
}

void setRandomSeed(uint32_t seed) { processSeed = seed; }

uint32_t currentRandomSeed() { return processSeed; }

uint32_t takeRandomSeed() { return processSeed++; }
