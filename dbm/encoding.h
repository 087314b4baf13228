#pragma once
// Encoded zones: the compact word sequences in which the explored-state
// storage keeps passed zones, and the minimal constraint graph on which the
// compact kinds rest.
//
// Header word: bits 0-15 the dimension; bit 16 16-bit values (two per word,
// the first in the low half; 32766 stands for RAW_INFINITY); bit 17 pair list
// (else bit matrix); bit 18 minimal graph (else full copy of the entries off
// the diagonal in row-major order); bits 19-20 k, the pair index width
// 2^(k+2) bits; bit 21 the constraint count is the next word (else bits
// 22-31). Kinds by bits 18,17,16: 000/001 full copy 32/16-bit, 100/101
// minimal graph with bit matrix, 110/111 minimal graph with pair list; 010 and
// 011 are invalid and end the process (exit status 2) with a line on standard
// error. The header word 1 is the whole encoding of a zone of dimension 1, and
// dim | 0x60000 that of the unconstrained zone of any dimension.
//
// Minimal-graph encodings list the kept constraints in row-major order of their
// entries; lower bounds implied by clock positivity are never kept, and
// decoders start from the unconstrained zone.
//
// Bit matrices of a dimension have ceil(dim*dim/32) words; bit i*dim + j marks
// entry (i,j). Matrices are closed and non-empty.

#include <cstdint>

#include "base/DataAllocator.h"
#include "dbm/bounds.h"

namespace dbm {

inline constexpr uint32_t ENCODED_16BIT = 0x10000;
inline constexpr uint32_t ENCODED_PAIRS = 0x20000;
inline constexpr uint32_t ENCODED_MINIMAL = 0x40000;
inline constexpr uint32_t ENCODED_LONG_COUNT = 0x200000;
// The 16-bit stand-in for RAW_INFINITY.
inline constexpr int32_t ENCODED_16BIT_INFINITY = 32766;

uint32_t encodedDimension(const uint32_t* encoded);
uint32_t encodedSizeWords(const uint32_t* encoded);

// Clears and fills the bit matrix with the minimal constraint graph of the
// matrix; returns the number of kept constraints.
uint32_t analyzeMinimalGraph(const RawBound* m, uint32_t dim, uint32_t* bits);
// Clears the bit of every lower bound (0,i), i >= 1, that clock positivity
// implies (entry above 0); returns count less the bits cleared.
uint32_t dropTrivialLowerBounds(const RawBound* m, uint32_t dim, uint32_t* bits, uint32_t count);

// Encodes the matrix into a block from allocate(offset + size, context); the
// encoding starts `offset` words into the returned block. The release callback
// is passed through for the caller and never called by the encoder. minimal
// asks for the minimal-graph kinds (the smallest of full copy, bit matrix and
// pair list is chosen), allow16 permits 16-bit values when all fit.
uint32_t* encodeDBM(const RawBound* m, uint32_t dim, bool minimal, bool allow16, void* context,
                    base::AllocateWordsFunction allocate, base::FreeWordsFunction release, uint32_t offset);
// The minimal-graph path of encodeDBM with the caller's analysis (bits and
// count from analyzeMinimalGraph); drops trivial lower bounds from it first.
uint32_t* encodeAnalyzedDBM(const RawBound* m, uint32_t dim, uint32_t* bits, uint32_t count, bool allow16,
                            void* context, base::AllocateWordsFunction allocate, base::FreeWordsFunction release,
                            uint32_t offset);
// Writes the closed matrix of the encoded zone and returns its dimension.
uint32_t decodeDBM(RawBound* m, const uint32_t* encoded);
// Writes row i (i below the dimension) of the closed matrix of the encoded
// zone into row (dimension words) and returns the dimension; the header
// word 1 writes row[0] alone. A minimal graph is not decoded as a whole: the
// row is the lightest paths from clock i over its kept constraints and the
// lower bounds x_j >= 0, about count * (rounds) steps instead of a closure.
uint32_t decodeRowDBM(RawBound* row, const uint32_t* encoded, uint32_t i);

// True when the matrix is the encoded zone.
bool equalsEncoded(const RawBound* m, uint32_t dim, const uint32_t* encoded);
// The same given the matrix's analysis; for the minimal-graph kinds the
// trivial lower bounds are dropped from bits and *count is updated.
bool equalsEncodedAnalyzed(const RawBound* m, uint32_t dim, uint32_t* bits, uint32_t* count, const uint32_t* encoded);
// Equality by decoding minimal graphs into scratch (dim*dim words).
bool equalsEncodedFull(const RawBound* m, uint32_t dim, const uint32_t* encoded, RawBound* scratch);

// Relation of the matrix A to the encoded zone B.
// Without scratch (null) only inclusion is answered: RELATION_SUBSET when A is
// inside B, else RELATION_DIFFERENT (dimension 1: Subset).
// With scratch (dim*dim words) the exact relation. A minimal graph B is
// decoded only when its kept constraints and up to two rows of its closure
// (as decodeRowDBM computes them) do not settle it: in practice when the
// zones are equal or B lies inside A. Scratch protocol: the caller
// sets scratch[0] to 0 before the call. When the answer needed the decoded
// zone, B is decoded into scratch, which then holds B's closed matrix and so
// has scratch[0] == 1 (RAW_ZERO_WEAK); otherwise scratch[0] is still 0 and the
// rest of scratch is untouched. A caller may thus keep a scratch whose first
// word is 1 as the decoded form of B.
Relation relationWithEncoded(const RawBound* m, uint32_t dim, const uint32_t* encoded, RawBound* scratch);
// As relationWithEncoded, but a minimal-graph walk that finds A inside B
// answers Subset at once without decoding.
Relation relationWithEncodedQuick(const RawBound* m, uint32_t dim, const uint32_t* encoded, RawBound* scratch);

// hasZeroLowerBoundsRaw of the encoded zone; the header word 1 answers false.
bool hasZeroLowerBoundsEncoded(const uint32_t* encoded);
// Widens the matrix to the convex hull with the encoded zone; scratch holds
// dim*dim words. dim < 2: nothing.
void hullWithEncoded(RawBound* m, uint32_t dim, const uint32_t* encoded, RawBound* scratch);

// Decodes into m unless `decoded` says m already holds the zone, then rebuilds
// the analysis with trivial lower bounds included; returns its count.
uint32_t decodeAnalyzedDBM(uint32_t* bits, const uint32_t* encoded, bool decoded, RawBound* m);
// Writes i | j << 16 for the first n set bits of the bit matrix.
void bitMatrixToPairs(const uint32_t* bits, uint32_t n, uint32_t* out, uint32_t dim);
// 0 for the header word 1; else 1, 4, 7, 7, 2, 5, 3, 6 for bits 16-18 = 0..7.
uint32_t encodedKindCode(const uint32_t* encoded);

}  // namespace dbm
