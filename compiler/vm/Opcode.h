#pragma once
// The instruction set of the byte-code machine: the 54 opcodes with their
// numbers, their operand counts and their listing names, and the split of a
// double into the two 32-bit words it takes in code and on the stack.
//
// An instruction is 1 + operandCount(opcode) code words: the handler word
// (compiler/vm/Program.h) followed by the operands, each a signed 32-bit
// integer. opDoublePush carries one double as two operand words, the low
// half of its IEEE-754 bits first; a double on the stack is two words as well,
// the low half in the deeper one.
//
// Stack effects (top on the right; r a variable reference, c a clock index,
// d a double):
//   OP_PUSH k           -> k                 OP_LOAD            r -> value(r)
//   OP_LOADN n          r -> value(r..r+n-1) OP_LID i           -> value(i)
//   OP_PLUS..OP_MAX     a b -> a op b        OP_UMINUS, OP_NOT  a -> op a
//   OP_STORE            r x -> r             OP_STOREN n        r x1..xn -> r
//   OP_STOREI i k       -> i                 OP_STOREIPOP i k   ->
//   OP_ASSIGNN n        r s -> r             OP_INCREMENT       r x -> r
//   OP_COMPAREN n       r s -> 0/1           OP_COPY            a -> a a
//   OP_POP              a ->                 OP_SWAP            a b -> b a
//   OP_CLOCKCOPY        r c -> r             OP_CEXPR s         c1 c2 k -> 0/1
//   OP_CEXPRI c1 c2 b   -> 0/1               OP_ARRAY n w       r x -> r+x*w
//   OP_JMP a, OP_JMPZ a (x ->), OP_HALT, OP_CALL (r ->), OP_RETURN,
//   OP_ASSERT (x ->), OP_DOUBLE_PUSH lo hi (-> d), OP_DOUBLE_STORE (r d -> r),
//   OP_DOUBLE_PLUS..OP_DOUBLE_DIV (d d -> d), OP_DOUBLE_NEG (d -> d),
//   OP_DOUBLE_LOAD (c -> d), OP_INT2DOUBLE (a -> d), OP_DOUBLE_RET (x d -> x),
//   OP_RATIONAL2DOUBLE (a b -> d), OP_NOP, OP_CLOCKCOPYN n (r s -> r: the n
//   clocks from r take the values of the n clocks from s, one by one).
// The exact run-time meaning and the failures are in Program::execute.

#include <cstdint>
#include <cstring>

enum Opcode : int32_t {
  OP_PUSH = 0,
  OP_LOAD = 1,
  OP_LOADN = 2,
  OP_LID = 3,
  OP_PLUS = 4,
  OP_MULT = 5,
  OP_DIV = 6,
  OP_MOD = 7,
  OP_BAND = 8,
  OP_BOR = 9,
  OP_BXOR = 10,
  OP_BLSH = 11,
  OP_BRSH = 12,
  OP_AND = 13,
  OP_LT = 14,
  OP_LE = 15,
  OP_EQ = 16,
  OP_MIN = 17,
  OP_MAX = 18,
  OP_STORE = 19,
  OP_STOREN = 20,
  OP_STOREI = 21,
  OP_STOREIPOP = 22,
  OP_ASSIGNN = 23,
  OP_INCREMENT = 24,
  OP_COMPAREN = 25,
  OP_UMINUS = 26,
  OP_NOT = 27,
  OP_COPY = 28,
  OP_POP = 29,
  OP_SWAP = 30,
  OP_CLOCKCOPY = 31,
  OP_CEXPR = 32,
  OP_CEXPRI = 33,
  OP_ARRAY = 34,
  OP_JMP = 35,
  OP_JMPZ = 36,
  OP_HALT = 37,
  OP_CALL = 38,
  OP_RETURN = 39,
  OP_ASSERT = 40,
  OP_DOUBLE_PUSH = 41,
  OP_DOUBLE_STORE = 42,
  OP_DOUBLE_PLUS = 43,
  OP_DOUBLE_MINUS = 44,
  OP_DOUBLE_MUL = 45,
  OP_DOUBLE_DIV = 46,
  OP_DOUBLE_NEG = 47,
  OP_DOUBLE_LOAD = 48,
  OP_INT2DOUBLE = 49,
  OP_DOUBLE_RET = 50,
  OP_RATIONAL2DOUBLE = 51,
  OP_NOP = 52,
  OP_CLOCKCOPYN = 53,
};

// The number of opcodes; every opcode is below it.
inline constexpr int32_t OPCODE_COUNT = 54;

// The two code or stack words of a double: the low and the high half of its
// bits, in that order.
struct DoubleWords {
  int32_t low;
  int32_t high;
};

inline DoubleWords splitDouble(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return {static_cast<int32_t>(static_cast<uint32_t>(bits)), static_cast<int32_t>(static_cast<uint32_t>(bits >> 32))};
}

inline double joinDouble(int32_t low, int32_t high) {
  const uint64_t bits = (static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | static_cast<uint32_t>(low);
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}
