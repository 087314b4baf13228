/*
 * Turns bounds, constraints, matrices and zones into text by building the larger printers from the
 * smaller ones. A matrix is written entry by entry through printRawBound, a zone or a list goes
 * through printMatrix, and the checked printer closes a copy and hands both matrices to the diff
 * printer. The FILE versions wrap the stream versions, so the format is decided in one place. The
 * line prefix and the federation style are process-wide and unlocked, so they should be set before
 * threads print.
 */
#include "dbm/print.h"

#include <vector>

#include "dbm/dbmref.h"
#include "dbm/detail/print.h"
#include "dbm/rawdbm.h"

namespace dbm {

namespace {

// Holds the caller's pointer, not a copy, so the string has to outlive every print that uses it.
// Never null, because the setter replaces null with the empty text; streaming a null char pointer
// would be undefined.
const char* linePrefix = "";
bool fedStyle = false;

// Terminal colour sequences. They are written to whatever the stream leads to, so a diff sent to a
// file contains them too.
constexpr const char* RED = "\033[1;31m";
constexpr const char* NORMAL = "\033[0;0m";

}  // namespace

void setMatrixLinePrefix(const char* prefix) { linePrefix = prefix != nullptr ? prefix : ""; }
void setFederationStyle(const void* style) { fedStyle = style != nullptr; }
const char* matrixLinePrefix() { return linePrefix; }
bool federationStyle() { return fedStyle; }

// The low bit of the word picks the sign and the rest is the value: 11 prints "<=5" and 10 prints
// "<5". The sign comes out before the value is examined, so the special texts carry one as well.
void printRawBound(std::ostream& os, RawBound b) {
  os << (isStrict(b) ? "<" : "<=");
  if (rawValue(b) == BOUND_VALUE_INFINITY) {
    // The strict and the non-strict form of the negated infinity; the words below them have no
    // meaning as bounds.
    os << "INF";
  } else if (b == -0x7ffffffe || b == -0x7ffffffd) {
    os << "-INF";
  } else if (b < -0x7ffffffe) {
    os << "illegal";
  } else {
    os << rawValue(b);
  }
}

// Works on values without a strictness bit, so no sign is written. Values beyond the infinity on
// either side print as "illegal".
void printBoundValue(std::ostream& os, int32_t value) {
  if (value == BOUND_VALUE_INFINITY) {
    os << "INF";
  } else if (value == -BOUND_VALUE_INFINITY) {
    os << "-INF";
  } else if (value > -BOUND_VALUE_INFINITY && value < BOUND_VALUE_INFINITY) {
    os << value;
  } else {
    os << "illegal";
  }
}

void printConstraint(std::ostream& os, const Constraint& c) {
  os << 'x' << c.i << "-x" << c.j;
  printRawBound(os, c.bound);
}

namespace {

// "[w1 w2 ...]" with each word written by printWord.
void printBracketed(std::ostream& os, const int32_t* words, uint32_t n, void (*printWord)(std::ostream&, int32_t)) {
  os << '[';
  for (uint32_t k = 0; k < n; ++k) {
    if (k > 0)
      os << ' ';
    printWord(os, words[k]);
  }
  os << ']';
}

}  // namespace

void printRawBounds(std::ostream& os, const RawBound* bounds, uint32_t n) {
  // The parameter type of printWord selects the stream overload of printRawBound, not the FILE
  // one.
  printBracketed(os, bounds, n, printRawBound);
}

void printBoundValues(std::ostream& os, const int32_t* values, uint32_t n) {
  printBracketed(os, values, n, printBoundValue);
}

void printConstraints(std::ostream& os, const Constraint* constraints, uint32_t n) {
  for (uint32_t k = 0; k < n; ++k) {
    if (k > 0)
      os << ' ';
    os << '(' << constraints[k].i << ")-(" << constraints[k].j << ')';
    printRawBound(os, constraints[k].bound);
  }
}

void printMatrix(std::ostream& os, const RawBound* m, uint32_t dim) {
  if (m == nullptr)
    return;
  for (uint32_t i = 0; i < dim; ++i) {
    os << linePrefix;
    for (uint32_t j = 0; j < dim; ++j) {
      printRawBound(os, m[i * dim + j]);
      os << '\t';
    }
    os << "\\\n";
  }
}

void printZone(std::ostream& os, const dbmref_t& zone) {
  if (!zone.isEmpty())
    printMatrix(os, zone.matrix(), zone.dim());
}

void printMatrixDiff(std::ostream& os, const RawBound* a, const RawBound* b, uint32_t dim) {
  os << "DBM diff " << dim << 'x' << dim << ":\n";
  for (uint32_t i = 0; i < dim; ++i) {
    for (uint32_t j = 0; j < dim; ++j) {
      if (j > 0)
        os << '\t';
      // Raw words are compared, so "<5" against "<=5" counts as a difference although the values
      // agree.
      const bool differs = a[i * dim + j] != b[i * dim + j];
      if (differs)
        os << RED;
      printRawBound(os, a[i * dim + j]);
      if (differs)
        os << NORMAL;
    }
    os << '\n';
  }
}

void printMatrixChecked(std::ostream& os, const RawBound* m, uint32_t dim) {
  // Closing works in place, hence the copy: m stays as the caller gave it. The cast makes the
  // product size_t before it can overflow 32 bits.
  std::vector<RawBound> closed(m, m + static_cast<size_t>(dim) * dim);
  closeRaw(closed.data(), dim);
  // Contradicting constraints show up on the diagonal after closure: x1-x0<=2 with x0-x1<=-3 gives
  // x1-x1<=-1. The diff is still printed then.
  if (hasNegativeDiagonalRaw(closed.data(), dim))
    os << RED << "Warning: empty DBM!" << NORMAL << ' ';
  printMatrixDiff(os, m, closed.data(), dim);
}

void printMatrixList(std::ostream& os, const MatrixListNode* list, uint32_t dim) {
  os << "{\n";
  // All matrices of the list must have the dimension dim, since the nodes carry none. An empty
  // list prints just the two braces.
  for (const MatrixListNode* node = list; node != nullptr; node = node->next) {
    if (node != list)
      os << '\n';
    printMatrix(os, node->matrix(), dim);
  }
  os << "}\n";
}

void printConstraint(std::FILE* f, const Constraint& c) {
  // Inside the lambda os is a stream, so the call resolves to the stream overload and does not
  // recurse. The other twins rely on the same.
  printToFile(f, [&](std::ostream& os) { printConstraint(os, c); });
}
void printRawBound(std::FILE* f, RawBound b) {
  printToFile(f, [&](std::ostream& os) { printRawBound(os, b); });
}
void printBoundValue(std::FILE* f, int32_t v) {
  printToFile(f, [&](std::ostream& os) { printBoundValue(os, v); });
}
void printRawBounds(std::FILE* f, const RawBound* b, uint32_t n) {
  printToFile(f, [&](std::ostream& os) { printRawBounds(os, b, n); });
}
void printBoundValues(std::FILE* f, const int32_t* v, uint32_t n) {
  printToFile(f, [&](std::ostream& os) { printBoundValues(os, v, n); });
}
void printConstraints(std::FILE* f, const Constraint* c, uint32_t n) {
  printToFile(f, [&](std::ostream& os) { printConstraints(os, c, n); });
}
void printMatrix(std::FILE* f, const RawBound* m, uint32_t dim) {
  printToFile(f, [&](std::ostream& os) { printMatrix(os, m, dim); });
}
void printZone(std::FILE* f, const dbmref_t& zone) {
  printToFile(f, [&](std::ostream& os) { printZone(os, zone); });
}
void printMatrixDiff(std::FILE* f, const RawBound* a, const RawBound* b, uint32_t dim) {
  printToFile(f, [&](std::ostream& os) { printMatrixDiff(os, a, b, dim); });
}
void printMatrixChecked(std::FILE* f, const RawBound* m, uint32_t dim) {
  printToFile(f, [&](std::ostream& os) { printMatrixChecked(os, m, dim); });
}
void printMatrixList(std::FILE* f, const MatrixListNode* list, uint32_t dim) {
  printToFile(f, [&](std::ostream& os) { printMatrixList(os, list, dim); });
}

}  // namespace dbm
