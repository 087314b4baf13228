#pragma once
// The bit table of the bit-state hashing lists: 2^n bits (n the exponent,
// 5 to 32), bit i being bit i mod 32 of word i / 32, and the bit index of a
// zone of a state.
//
// Bit index of zone z of state s: d := hashWords(s's variables, initial
// hashWords(s's location indices, initial 0)); h := hashWords(z's dim x dim
// matrix, initial d), or the zone's handle word when it has no matrix; the
// index is the top n bits of h (h itself for n = 32). Costs, meta variables
// and trace indices play no part.

#include <cstdint>
#include <memory>
#include <vector>

#include "dbm/dbmref.h"

class SymbolicState;

namespace storage::detail {

class BitTable {
 public:
  static constexpr int32_t INITIAL_EXPONENT = 27;
  static constexpr int32_t MIN_EXPONENT = 5;
  static constexpr int32_t MAX_EXPONENT = 32;

  /**
   * A new exponent: when it differs from the current one the table is
   * dropped (the bits are lost) and the exponent becomes the value, raised
   * to 5 and capped at 32.
   */
  void setExponent(int32_t value);
  int32_t exponent() const { return n; }
  /** Makes the zeroed table when there is none. */
  void allocate();
  bool allocated() const { return words != nullptr; }
  /** Zeroes the table if it is allocated. */
  void clear();

  /** The top n bits of the hash (the hash itself for n = 32). */
  static uint32_t indexOf(uint32_t hash, int32_t n) { return n >= 32 ? hash : hash >> (32 - n); }
  /** The hash of the state's discrete part that seeds its zones' hashes. */
  uint32_t discreteHash(const SymbolicState& state);
  /** The bit index of a zone of a state with the given discrete hash. */
  uint32_t indexOf(uint32_t discrete, const dbm::dbmref_t& zone) const;

  /** The bit is set (the table is made first if needed). */
  bool test(uint32_t index) {
    allocate();
    return (words[index / 32] >> (index % 32) & 1) != 0;
  }
  void set(uint32_t index) {
    allocate();
    words[index / 32] |= 1u << (index % 32);
  }

 private:
  /** Words of the table, computed in 64 bits (n = 32 is 2^27 words, 512 MB). */
  uint64_t wordCount() const { return (uint64_t{1} << n) / 32; }

  struct FreeWords {
    void operator()(uint32_t* p) const;
  };

  int32_t n = INITIAL_EXPONENT;
  std::unique_ptr<uint32_t[], FreeWords> words;
  std::vector<uint32_t> locationScratch;
};

}  // namespace storage::detail
