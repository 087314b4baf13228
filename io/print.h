#pragma once
// Readable byte counts and diagnostic printers of words, bit arrays and
// integer arrays (with terminal colour sequences). Every printer has a
// stream form and a form for an open C file.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ostream>

namespace io {
/**
 * A byte count in readable form: below 1000 as "<n>B"; otherwise
 * "<q>.<f><unit>" with unit kB, MB, GB or TB, where q is n / 1024^k for
 * the smallest k whose value before the last division is below 1024000,
 * and f is the tenth (rounded) of the remainder in the next smaller unit
 * (it can print as 10, e.g. 1000 gives "0.10kB").
 */
void printMemorySize(std::ostream& out, uint64_t bytes);
void printMemorySize(std::FILE* file, uint64_t bytes);

/** The 32 bits of `word`, least significant first, groups of 4 coloured. */
void printBits(std::ostream& out, uint32_t word);
void printBits(std::FILE* file, uint32_t word);

/** n words with printBits, separated by single spaces. */
void printBits(std::ostream& out, const uint32_t* words, std::size_t n);
void printBits(std::FILE* file, const uint32_t* words, std::size_t n);

/** The bits of a as printBits does, bits that differ from b in red. */
void printBitsDiff(std::ostream& out, uint32_t a, uint32_t b);
void printBitsDiff(std::FILE* file, uint32_t a, uint32_t b);

/** Words of a against b, a newline, words of b against a, a newline. */
void printBitsDiff(std::ostream& out, const uint32_t* a, const uint32_t* b, std::size_t n);
void printBitsDiff(std::FILE* file, const uint32_t* a, const uint32_t* b, std::size_t n);

/** An n by n bit matrix stored row after row: each row as "0 "/"1 " entries and a newline. */
void printBitMatrix(std::ostream& out, const uint32_t* bits, std::size_t n);
void printBitMatrix(std::FILE* file, const uint32_t* bits, std::size_t n);

/** "(n)[ v0 v1 ... ]". */
void printInts(std::ostream& out, const int32_t* values, std::size_t n);
void printInts(std::FILE* file, const int32_t* values, std::size_t n);

/** "(n)[ v0 v1 ... ]" for doubles. */
void printDoubles(std::ostream& out, const double* values, std::size_t n);
void printDoubles(std::FILE* file, const double* values, std::size_t n);

/** Both arrays on one line each, values that differ highlighted in red. */
void printIntsDiff(std::ostream& out, const int32_t* a, const int32_t* b, std::size_t n);
void printIntsDiff(std::FILE* file, const int32_t* a, const int32_t* b, std::size_t n);

/** "(n){ i j ... }" with the indices of the set bits of n words, ascending. */
void printBitSet(std::ostream& out, const uint32_t* bits, std::size_t n);
void printBitSet(std::FILE* file, const uint32_t* bits, std::size_t n);
}  // namespace io
