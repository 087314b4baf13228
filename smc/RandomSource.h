#pragma once
// RandomSource: the one random stream of a simulation stage. Every random
// decision of a concrete run (uniform and exponential delays, the choice among
// processes, edges and probabilistic branches) draws from a source owned by
// the stage that makes it.
//
// Sources are seeded from one process-wide seed that every creation reads and
// then increments, so the stages of one query draw from different streams
// while a whole server run is reproducible from its starting seed. The seed is
// a plain global, read and written only by the thread that sets up queries.
//
// The runs of a statistical query draw from one stream per run instead
// (reseedStream): run i of a query seeded with s draws from the stream of
// (s, i) on whichever thread simulates it, so a query's outcome depends on
// its seed alone.
//
// The engine is the 32-bit Mersenne Twister with the standard single-integer
// seeding, so the outputs for a seed are the published MT19937 sequence. Every
// draw below consumes exactly one engine output.
//
// A run stream (reseedStream) is the SplitMix64 sequence from a hashed start
// instead, its outputs the high 32 bits of each word: it starts at no cost,
// where restarting the Mersenne Twister fills and twists 624 words, which
// took a fifth of the time of a short run.

#include <cstdint>
#include <memory>
#include <random>

class RandomSource {
 public:
  // Engine seeded with `seed` (use createRandomSource to take the next
  // process-wide seed).
  explicit RandomSource(uint32_t seed);

  // Restarts the engine from `seed`.
  void reseed(uint32_t seed);

  // Switches to the stream of run `run` of a query seeded with `seed`: the
  // SplitMix64 sequence from a 64-bit hash of the pair, so distinct pairs
  // give unrelated streams (32-bit seeds would repeat within a few hundred
  // thousand runs). reseed() goes back to the engine.
  void reseedStream(uint32_t seed, uint64_t run);

  // u = output * 2^-32, uniform in [0, 1).
  double uniform01();
  // a + ((b - a) * (u * 4294967295)) / 4294967295, evaluated in that order;
  // uniform in [a, b) for a < b, and a when a == b.
  double uniformReal(double a, double b);
  // x * (u * 4294967295) / 4294967295, uniform in [0, x) for x > 0.
  double uniformScaled(double x);
  // -ln(1 - u) / rate: an exponentially distributed delay with the given
  // rate (the caller's precondition: rate > 0). u = 0 gives +0.
  double exponential(double rate);
  // floor(v * (n + 1) / 2^32) for the output v, exact in 64 bits: a value in
  // [0, n], where the caller passes the number of choices minus one. Each
  // result is hit by floor(2^32 / (n + 1)) or one more of the 2^32 outputs,
  // so large n keep a small bias; nothing is rejected. n = 2^32 - 1 answers
  // the raw output itself.
  uint32_t uniformInt(uint32_t n);
  // a + floor(v * (b - a + 1) / 2^32): a value in [a, b]. Precondition
  // a <= b (asserted in debug builds).
  int32_t uniformIntRange(int32_t a, int32_t b);

 private:
  static constexpr uint64_t kGolden = 0x9E3779B97F4A7C15ull;

  // The SplitMix64 finaliser: a bijection of 64-bit words.
  static uint64_t mix64(uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

  uint32_t next() {
    if (streamed_) {
      streamPosition_ += kGolden;
      return static_cast<uint32_t>(mix64(streamPosition_) >> 32);
    }
    return static_cast<uint32_t>(engine_());
  }

  std::mt19937 engine_;
  bool streamed_ = false;
  uint64_t streamPosition_ = 0;
};

// A new source: the engine seeded first with its default seed 5489 and then
// with the current process-wide seed, which is then incremented by one
// (modulo 2^32). The caller owns the source.
std::unique_ptr<RandomSource> createRandomSource();

// Sets the process-wide seed (42 until set); the server sets it once at
// start-up.
void setRandomSeed(uint32_t seed);

// The process-wide seed that the next creation takes.
uint32_t currentRandomSeed();

// Answers the process-wide seed and increments it (modulo 2^32): the seed
// of one statistical query's run streams.
uint32_t takeRandomSeed();
