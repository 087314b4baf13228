#pragma once
// Hashing and integer-array primitives of the zone library, the explored-state
// storage and the runtime model. All work on 32-bit words and keep no state.

#include <cstddef>
#include <cstdint>

namespace base {
/**
 * Jenkins lookup2 hash of n 32-bit words, continuing from `initial`
 * (pass 0, or the hash of a preceding part when one value covers
 * several parts). n = 0 returns `initial` unchanged.
 */
uint32_t hashWords(const uint32_t* words, std::size_t n, uint32_t initial);

inline uint32_t hashWords(const int32_t* words, std::size_t n, uint32_t initial) {
  return hashWords(reinterpret_cast<const uint32_t*>(words), n, initial);
}

/**
 * The word hash over n 16-bit units: every two units form one word, the
 * first in the low half, and the words are hashed as by hashWords (six
 * units per mix), with n (counted in units) in the start value of b. A
 * missing second unit of the last word counts as 0 bits. n = 0 returns
 * `initial`.
 */
uint32_t hashHalfWords(const uint16_t* units, std::size_t n, uint32_t initial);

/** The same over n bytes: four bytes to a word, the first in the lowest byte (twelve bytes per mix). */
uint32_t hashBytes(const uint8_t* bytes, std::size_t n, uint32_t initial);

/** Ready-made entry of a singly linked intrusive hash table. */
struct SinglyLinkedEntry {
  SinglyLinkedEntry* next;
  uint32_t hash;
};

/**
 * Ready-made entry of a doubly linked intrusive hash table: `back` is the
 * address of the pointer that points at this entry (its bucket slot, or
 * the `next` field of the entry before it).
 */
struct DoublyLinkedEntry {
  DoublyLinkedEntry* next;
  DoublyLinkedEntry** back;
  uint32_t hash;
};

/**
 * Tables whose entries keep only the hash's bits 16-31 (the zone and record
 * tables of the state storage) start with at most KEPT_HASH_BUCKETS buckets
 * and at least LEAST_KEPT_HASH_BUCKETS.
 */
constexpr uint32_t KEPT_HASH_BUCKETS = 65536;
constexpr uint32_t LEAST_KEPT_HASH_BUCKETS = 1024;

/**
 * For such a table that starts with `buckets` buckets (a power of two in
 * that range): the shift s = 16 - log2(buckets) by which it takes its
 * index from the hash, (hash >> s) & mask. Every bit that a doubling later
 * splits by is then one of the kept bits, up to 2^26 buckets. Raises Bug
 * for any other bucket count.
 */
uint32_t initialIndexShift(uint32_t buckets);

/**
 * Doubles an intrusive hash table of mask m (m + 1 buckets, a power of
 * two): the mask becomes 2m + 1 and every entry of old bucket i moves to
 * new bucket i, or i + m + 1 when bit (m + 1) of its hash is set, in front
 * of that bucket's chain (entries that stay together reverse their
 * order). Entry needs the field `Entry* next`; `hashOf(entry)` gives its
 * hash word.
 *
 * The bucket array must have been allocated with `new Entry*[m + 1]()`;
 * it is freed with delete[] and replaced by a new one of that kind.
 */
template <class Entry, class HashOf>
void rehashSinglyLinked(Entry*** buckets, uint32_t* mask, HashOf hashOf) {
  const uint32_t oldCount = *mask + 1;
  Entry** oldTable = *buckets;
  Entry** newTable = new Entry*[2 * static_cast<std::size_t>(oldCount)]();
  for (uint32_t i = 0; i < oldCount; ++i) {
    Entry* entry = oldTable[i];
    while (entry != nullptr) {
      Entry* following = entry->next;
      Entry** slot = &newTable[(hashOf(entry) & oldCount) == 0 ? i : i + oldCount];
      entry->next = *slot;
      *slot = entry;
      entry = following;
    }
  }
  delete[] oldTable;
  *buckets = newTable;
  *mask = 2 * *mask + 1;
}

/** rehashSinglyLinked for entries whose hash word is the field `hash`. */
template <class Entry>
void rehashSinglyLinked(Entry*** buckets, uint32_t* mask) {
  rehashSinglyLinked(buckets, mask, [](const Entry* e) { return e->hash; });
}

/**
 * The same doubling for doubly linked entries (fields `Entry* next` and
 * `Entry** back`, the address of the pointer that points at the entry);
 * afterwards every back link is correct for the new table. Same
 * allocation contract as rehashSinglyLinked.
 */
template <class Entry, class HashOf>
void rehashDoublyLinked(Entry*** buckets, uint32_t* mask, HashOf hashOf) {
  const uint32_t oldCount = *mask + 1;
  Entry** oldTable = *buckets;
  Entry** newTable = new Entry*[2 * static_cast<std::size_t>(oldCount)]();
  for (uint32_t i = 0; i < oldCount; ++i) {
    Entry* entry = oldTable[i];
    while (entry != nullptr) {
      Entry* following = entry->next;
      Entry** slot = &newTable[(hashOf(entry) & oldCount) == 0 ? i : i + oldCount];
      entry->next = *slot;
      if (entry->next != nullptr) {
        entry->next->back = &entry->next;
      }
      entry->back = slot;
      *slot = entry;
      entry = following;
    }
  }
  delete[] oldTable;
  *buckets = newTable;
  *mask = 2 * *mask + 1;
}

/** rehashDoublyLinked for entries whose hash word is the field `hash`. */
template <class Entry>
void rehashDoublyLinked(Entry*** buckets, uint32_t* mask) {
  rehashDoublyLinked(buckets, mask, [](const Entry* e) { return e->hash; });
}

/** Copies n words from src to dst; the areas must not overlap. */
void copyInts(int32_t* dst, const int32_t* src, std::size_t n);

/** Stores `value` into the n words at dst. */
void fillInts(int32_t* dst, std::size_t n, int32_t value);

/** Nonzero when some of the n words differs from `value`; 0 when all equal it or n = 0. */
int differsFrom(const int32_t* words, std::size_t n, int32_t value);

/**
 * True when a and b are the same pointer (also both null), false when
 * exactly one is null, otherwise whether their n words are equal.
 */
bool equalInts(const int32_t* a, const int32_t* b, std::size_t n);

inline void copyInts(uint32_t* dst, const uint32_t* src, std::size_t n) {
  copyInts(reinterpret_cast<int32_t*>(dst), reinterpret_cast<const int32_t*>(src), n);
}

inline void fillInts(uint32_t* dst, std::size_t n, uint32_t value) {
  fillInts(reinterpret_cast<int32_t*>(dst), n, static_cast<int32_t>(value));
}

inline int differsFrom(const uint32_t* words, std::size_t n, uint32_t value) {
  return differsFrom(reinterpret_cast<const int32_t*>(words), n, static_cast<int32_t>(value));
}

inline bool equalInts(const uint32_t* a, const uint32_t* b, std::size_t n) {
  return equalInts(reinterpret_cast<const int32_t*>(a), reinterpret_cast<const int32_t*>(b), n);
}

/**
 * Numbers the set bits of the n-word bit array: for set bit j of word i,
 * out[32 * i + j] receives the count of set bits before it. Entries of
 * clear bits are not written; out must hold 32 * n entries. Returns the
 * number of set bits.
 */
uint32_t indexSetBits(const uint32_t* bits, std::size_t n, uint32_t* out);

/** Sorts n words as unsigned values, ascending. */
void sortUInts(uint32_t* words, std::size_t n);

/**
 * The first x + step * 2^k (k = 0, 1, ...) that is greater than x in
 * double precision. Infinite and NaN values of x come back unchanged.
 * The step must be positive and finite (throws Bug otherwise).
 */
double nextDoubleAbove(double x, double step);

/** The first x - step * 2^k that is less than x; otherwise as nextDoubleAbove. */
double nextDoubleBelow(double x, double step);

// Test utilities, for exercising code on random word and bit arrays.
// They draw from the C library's rand(), so srand() makes them repeatable.

/** Stores a rand() value into each of the n words at dst, in order. */
void fillRandomInts(uint32_t* dst, std::size_t n);

/**
 * Fills an n-word bit array with exactly k set bits. Each word is
 * `mask | rand()` (one rand() per word, in order); the word in which the
 * running count would exceed k keeps only its lowest set bits up to k,
 * and later words are 0. When all words together hold fewer than k set
 * bits, clear bits are set from bit 0 of the first word upwards until k
 * are set. Throws Bug when k exceeds 32 * n.
 */
void makeRandomBits(uint32_t* bits, std::size_t n, uint32_t k, uint32_t mask);

/**
 * Moves every set bit at or above bit `position` (counted over the whole
 * array, bit j of word i being bit 32 * i + j) below it: those bits are
 * cleared, and as many clear bits are set, scanning from position - 1
 * down to bit 0. When fewer clear bits lie below, all of them are set
 * and the rest are dropped. A position at or past 32 * n changes nothing.
 */
void moveBitsBelow(uint32_t* bits, std::size_t n, std::size_t position);

/**
 * Checks an array written by indexSetBits(bits, n, indices): true when
 * every set bit's entry holds the number of set bits before it and the
 * bits number `count` in all. Entries of clear bits are not read.
 */
bool checkIndexSetBits(const uint32_t* bits, std::size_t n, const uint32_t* indices, uint32_t count);
}  // namespace base
