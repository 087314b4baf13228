#pragma once
// Plain-text printers of bounds, constraints, matrices, zones and federations,
// for the runtime model's output of clock constraints and for debugging. Each
// stream printer has a twin that writes to an open FILE (flushed, not closed).
//
// Bounds print as "<=" or "<" and the value: "INF" for RAW_INFINITY, "-INF"
// for the negated infinity, "illegal" below the representable range.

#include <cstdint>
#include <cstdio>
#include <ostream>

#include "dbm/bounds.h"

namespace dbm {

class dbmref_t;
class fed_t;

// A node of a singly linked list of matrices: the next node, then the matrix.
struct MatrixListNode {
  const MatrixListNode* next;
  const RawBound* matrix() const { return reinterpret_cast<const RawBound*>(this + 1); }
};

// x<i>-x<j> and the bound: x1-x2<=5, x2-x0<INF.
void printConstraint(std::ostream& os, const Constraint& c);
void printRawBound(std::ostream& os, RawBound b);
// A plain value (not a raw word).
void printBoundValue(std::ostream& os, int32_t value);
// "[b1 b2 ...]".
void printRawBounds(std::ostream& os, const RawBound* bounds, uint32_t n);
void printBoundValues(std::ostream& os, const int32_t* values, uint32_t n);
// "(i)-(j)<=c" for each constraint, separated by one blank.
void printConstraints(std::ostream& os, const Constraint* constraints, uint32_t n);
// Each row: the line prefix, each entry as a bound followed by a tab, then a
// backslash and a newline. Nothing for a null matrix or dimension 0.
void printMatrix(std::ostream& os, const RawBound* m, uint32_t dim);
// printMatrix of the zone; nothing for the empty zone.
void printZone(std::ostream& os, const dbmref_t& zone);
void printFederation(std::ostream& os, const fed_t& fed);
// "DBM diff dxd:" and the rows of a, the entries that differ from b in red.
void printMatrixDiff(std::ostream& os, const RawBound* a, const RawBound* b, uint32_t dim);
// The matrix against its closure: a red warning when it is empty, then the
// entries that closure changes in red.
void printMatrixChecked(std::ostream& os, const RawBound* m, uint32_t dim);
// "{", the matrices of the list separated by a newline, "}".
void printMatrixList(std::ostream& os, const MatrixListNode* list, uint32_t dim);

void printConstraint(std::FILE* file, const Constraint& c);
void printRawBound(std::FILE* file, RawBound b);
void printBoundValue(std::FILE* file, int32_t value);
void printRawBounds(std::FILE* file, const RawBound* bounds, uint32_t n);
void printBoundValues(std::FILE* file, const int32_t* values, uint32_t n);
void printConstraints(std::FILE* file, const Constraint* constraints, uint32_t n);
void printMatrix(std::FILE* file, const RawBound* m, uint32_t dim);
void printZone(std::FILE* file, const dbmref_t& zone);
void printFederation(std::FILE* file, const fed_t& fed);
void printMatrixDiff(std::FILE* file, const RawBound* a, const RawBound* b, uint32_t dim);
void printMatrixChecked(std::FILE* file, const RawBound* m, uint32_t dim);
void printMatrixList(std::FILE* file, const MatrixListNode* list, uint32_t dim);

// Process-wide print settings: the text written at the start of every matrix
// row and before federation separators (null restores the empty text), and
// the federation style (on for any non-null pointer).
void setMatrixLinePrefix(const char* prefix);
void setFederationStyle(const void* style);
const char* matrixLinePrefix();
bool federationStyle();

}  // namespace dbm
