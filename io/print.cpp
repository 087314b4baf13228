/*
 * Turns byte counts, words, bit arrays and number arrays into text on a stream. The formatting is
 * done once, in the stream forms; the FILE* forms pass a lambda to toFile, which runs the stream
 * form over a temporary stream on that file. The array forms of the bit printers call the
 * single-word forms. Colour sequences are written whether or not the target is a terminal, and
 * RESET follows the last coloured character so that later text is not tinted.
 */
#include "io/print.h"

#include "io/FileStreamBuffer.h"

namespace io {
namespace {
const char* const RESET = "\033[0;0m";
const char* const BLUE = "\033[0;34m";
const char* const RED = "\033[0;31m";

// Runs a stream printer on an open file; the buffer flushes the file.
template <class Print>
void toFile(std::FILE* file, Print print) {
  // The buffer is declared before the stream, so it outlives the stream that points to it; its
  // destructor then flushes the file.
  FileStreamBuffer buffer(file);
  std::ostream out(&buffer);
  print(out);
}

// The colour of bit i: groups of four alternate between reset and blue.
const char* groupColour(int bit) { return (bit / 4) % 2 == 0 ? RESET : BLUE; }
}  // namespace

void printMemorySize(std::ostream& out, uint64_t bytes) {
  if (bytes < 1000) {
    out << bytes << 'B';
    return;
  }
  static const char* const UNITS[] = {"kB", "MB", "GB", "TB"};
  uint64_t unit = 1024;  // 1024^k
  int k = 1;
  // Compares the count in the next smaller unit with 1024000. For 5000000 bytes the test passes
  // once, then 5000000 / 1024 = 4882 ends the loop with MB. The bound k < 4 keeps UNITS[k - 1] in
  // range, so huge counts stay in TB.
  while (k < 4 && bytes / (unit / 1024) >= 1024000) {
    unit *= 1024;
    ++k;
  }
  const uint64_t quotient = bytes / unit;
  // The remainder is in 1024ths of the unit, and adding 50 before dividing by 100 rounds it. For
  // 5000000 the quotient is 4 and the remainder 805696 / 1024 = 786, so (786 + 50) / 100 = 8 gives
  // 4.8MB.
  const uint64_t tenth = ((bytes - quotient * unit) / (unit / 1024) + 50) / 100;
  out << quotient << '.' << tenth << UNITS[k - 1];
}

void printMemorySize(std::FILE* file, uint64_t bytes) {
  toFile(file, [&](std::ostream& out) { printMemorySize(out, bytes); });
}

void printBits(std::ostream& out, uint32_t word) {
  // Colour only at group starts: reset before bit 0, blue before bits
  // 4, 12, 20, 28, reset before bits 8, 16, 24.
  for (int bit = 0; bit < 32; ++bit) {
    if (bit % 4 == 0) {
      out << groupColour(bit);
    }
    // The shift binds tighter than the mask. Word 6 starts with 0110, since bit 0 comes first.
    out << ((word >> bit & 1) != 0 ? '1' : '0');
  }
  out << RESET;
}

void printBits(std::FILE* file, uint32_t word) {
  toFile(file, [&](std::ostream& out) { printBits(out, word); });
}

void printBits(std::ostream& out, const uint32_t* words, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) {
      out << ' ';
    }
    printBits(out, words[i]);
  }
}

void printBits(std::FILE* file, const uint32_t* words, std::size_t n) {
  toFile(file, [&](std::ostream& out) { printBits(out, words, n); });
}

void printBitsDiff(std::ostream& out, uint32_t a, uint32_t b) {
  // Every bit gets its own sequence: red where a and b differ, the
  // group's colour otherwise.
  for (int bit = 0; bit < 32; ++bit) {
    out << ((((a ^ b) >> bit) & 1) != 0 ? RED : groupColour(bit));
    out << ((a >> bit & 1) != 0 ? '1' : '0');
  }
  out << RESET;
}

void printBitsDiff(std::FILE* file, uint32_t a, uint32_t b) {
  toFile(file, [&](std::ostream& out) { printBitsDiff(out, a, b); });
}

void printBitsDiff(std::ostream& out, const uint32_t* a, const uint32_t* b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) {
      out << ' ';
    }
    printBitsDiff(out, a[i], b[i]);
  }
  out << '\n';
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) {
      out << ' ';
    }
    // Swapping the arguments shows the bits of b; the red positions match the first line because
    // XOR is symmetric.
    printBitsDiff(out, b[i], a[i]);
  }
  out << '\n';
}

void printBitsDiff(std::FILE* file, const uint32_t* a, const uint32_t* b, std::size_t n) {
  toFile(file, [&](std::ostream& out) { printBitsDiff(out, a, b, n); });
}

void printBitMatrix(std::ostream& out, const uint32_t* bits, std::size_t n) {
  for (std::size_t row = 0; row < n; ++row) {
    for (std::size_t col = 0; col < n; ++col) {
      // Rows are packed without padding, so a row can start in the middle of a word. With n = 20,
      // row 1 and column 15 give index 35, which is bit 3 of word 1.
      const std::size_t index = row * n + col;
      out << ((bits[index / 32] >> (index % 32) & 1) != 0 ? "1 " : "0 ");
    }
    out << '\n';
  }
}

void printBitMatrix(std::FILE* file, const uint32_t* bits, std::size_t n) {
  toFile(file, [&](std::ostream& out) { printBitMatrix(out, bits, n); });
}

void printInts(std::ostream& out, const int32_t* values, std::size_t n) {
  out << '(' << n << ")[";
  for (std::size_t i = 0; i < n; ++i) {
    out << ' ' << values[i];
  }
  out << " ]";
}

void printInts(std::FILE* file, const int32_t* values, std::size_t n) {
  toFile(file, [&](std::ostream& out) { printInts(out, values, n); });
}

void printDoubles(std::ostream& out, const double* values, std::size_t n) {
  out << '(' << n << ")[";
  for (std::size_t i = 0; i < n; ++i) {
    out << ' ' << values[i];
  }
  out << " ]";
}

void printDoubles(std::FILE* file, const double* values, std::size_t n) {
  toFile(file, [&](std::ostream& out) { printDoubles(out, values, n); });
}

void printIntsDiff(std::ostream& out, const int32_t* a, const int32_t* b, std::size_t n) {
  // Prints x and uses y only for comparison, so calling it twice with swapped arguments marks the
  // same positions in both lines.
  auto line = [&](const int32_t* x, const int32_t* y) {
    out << '[';
    for (std::size_t i = 0; i < n; ++i) {
      if (x[i] == y[i]) {
        out << ' ' << x[i];
      } else {
        out << "\033[1;31m " << x[i] << RESET;
      }
    }
  };
  line(a, b);
  out << " ]\n";
  line(b, a);
  out << " ]\n";
}

void printIntsDiff(std::FILE* file, const int32_t* a, const int32_t* b, std::size_t n) {
  toFile(file, [&](std::ostream& out) { printIntsDiff(out, a, b, n); });
}

void printBitSet(std::ostream& out, const uint32_t* bits, std::size_t n) {
  out << '(' << n << "){";
  for (std::size_t i = 0; i < n; ++i) {
    for (uint32_t j = 0; j < 32; ++j) {
      if ((bits[i] >> j & 1) != 0) {
        // The count in parentheses is of words, while the entries are bit indices: the words 5 and
        // 1 print as (2){ 0 2 32 }.
        out << ' ' << (32 * i + j);
      }
    }
  }
  out << " }";
}

void printBitSet(std::FILE* file, const uint32_t* bits, std::size_t n) {
  toFile(file, [&](std::ostream& out) { printBitSet(out, bits, n); });
}
}  // namespace io
