// The interpreter of the byte-code machine: Program::execute.
//
// Direct threading: a handler word is the 32-bit offset of the handler's
// label from the label of push, and every handler ends by jumping through the
// next instruction's handler word, so dispatch is one indirect jump with no
// decoding and no loop test. The offsets are only meaningful for this one
// compiled copy of execute, which is therefore never inlined or cloned.
//
// Registers of a run: pc points at the first word of the current instruction
// (its span is the failing instruction's span), top holds the top of the
// stack, sp points at the next free stack word (the words below top), frame is
// the stack index of the innermost call's saved frame (-1: none). A run starts
// with the placeholder top 0, so one pushed value ends at stack index 1.

#include <cassert>
#include <cfloat>

#include "base/Exceptions.h"
#include "base/ThreadExit.h"
#include "compiler/vm/Program.h"
#include "compiler/vm/detail/arithmetic.h"
#include "runtime/PublicState.h"
#include "runtime/RuntimeErrors.h"

namespace {

// Raised by the no-state object; the interpreter reports it at the span of
// the instruction that touched the state.
struct StateUnavailable {};

// The state of a compile-time run: there is none, so every access to
// variables, clocks or locations fails. The double result is a plain field and
// may be written.
class NoState final : public PublicState {
 public:
  int32_t* getVariables() override { throw StateUnavailable(); }
  const int32_t* getVariables() const override { throw StateUnavailable(); }
  int32_t* getMetaVariables() override { throw StateUnavailable(); }
  bool constrain(const dbm::Constraint*, uint32_t) override { throw StateUnavailable(); }
  bool satisfies(int, int, dbm::RawBound) override { throw StateUnavailable(); }
  void resetClock(int, int32_t) override { throw StateUnavailable(); }
  void copyClock(int, int) override { throw StateUnavailable(); }
  const Location* getLocation(int) const override { throw StateUnavailable(); }
  System* getSystem() const override { throw StateUnavailable(); }
  void setClockValue(int, double) override { throw StateUnavailable(); }
  void getClockValue(int, double&) const override { throw StateUnavailable(); }
};

NoState noState;

// The calling thread's evaluation stack: `words` has room for `capacity`
// words, the largest need of the programs the thread ran. Constant
// initialisation, so that a run reaches it without an initialisation test.
struct RunStack {
  int32_t* words;
  std::size_t capacity;
};
constinit thread_local RunStack runStack = {nullptr, 0};

// Frees the thread's stack when the thread ends.
void freeRunStack() {
  delete[] runStack.words;
  runStack = {nullptr, 0};
}

// Gives the thread's stack room for `words` words (its contents are dropped:
// runs do not nest).
void growRunStack(std::size_t words) {
  static base::ThreadExit exit(freeRunStack);
  auto* grown = new int32_t[words];
  delete[] runStack.words;
  runStack = {grown, words};
  exit.arm();
}

// opDoubleDiv refuses divisors within this distance of 0 (2^-52).
constexpr double SMALLEST_DIVISOR = DBL_EPSILON;

}  // namespace

#define HANDLER(label) static_cast<int32_t>(static_cast<char*>(&&label) - static_cast<char*>(&&L_PUSH))
#define NEXT(words)                            \
  do {                                         \
    pc += (words);                             \
    goto*(static_cast<char*>(&&L_PUSH) + *pc); \
  } while (false)
#define PUSH(value)        \
  do {                     \
    assert(sp < stackEnd); \
    *sp++ = top;           \
    top = (value);         \
  } while (false)
#define POP() (top = *--sp)
#define VALUE(i) (variable(i)->getValue(state))
#define ASSIGN(i, value)                          \
  do {                                            \
    if (!variable(i)->setValue(state, (value))) { \
      fail("Assignment is out of range", pc);     \
    }                                             \
  } while (false)
#define BINARY(expression)   \
  do {                       \
    const int32_t b = top;   \
    const int32_t a = *--sp; \
    top = (expression);      \
    NEXT(1);                 \
  } while (false)
#define DOUBLE_BINARY(expression)                       \
  do {                                                  \
    const double d2 = joinDouble(sp[-1], top);          \
    const double d1 = joinDouble(sp[-3], sp[-2]);       \
    sp -= 2;                                            \
    const DoubleWords result = splitDouble(expression); \
    sp[-1] = result.low;                                \
    top = result.high;                                  \
    NEXT(1);                                            \
  } while (false)

// GCC may clone a function for constant arguments unless told not to; clang
// knows no noclone attribute (and copies no function for its arguments at
// the optimisation levels used here).
#if __has_cpp_attribute(gnu::noclone)
#define EXECUTE_ONE_COPY [[gnu::noinline, gnu::noclone]]
#else
#define EXECUTE_ONE_COPY [[gnu::noinline]]
#endif

EXECUTE_ONE_COPY int32_t Program::execute(PublicState* state, int32_t entry) {
  const int32_t* pc = nullptr;
  try {
    if (entry < 0) {
      const int32_t handlers[OPCODE_COUNT] = {
          HANDLER(L_PUSH),         HANDLER(L_LOAD),        HANDLER(L_LOADN),        HANDLER(L_LID),
          HANDLER(L_PLUS),         HANDLER(L_MULT),        HANDLER(L_DIV),          HANDLER(L_MOD),
          HANDLER(L_BAND),         HANDLER(L_BOR),         HANDLER(L_BXOR),         HANDLER(L_BLSH),
          HANDLER(L_BRSH),         HANDLER(L_AND),         HANDLER(L_LT),           HANDLER(L_LE),
          HANDLER(L_EQ),           HANDLER(L_MIN),         HANDLER(L_MAX),          HANDLER(L_STORE),
          HANDLER(L_STOREN),       HANDLER(L_STOREI),      HANDLER(L_STOREIPOP),    HANDLER(L_ASSIGNN),
          HANDLER(L_INCREMENT),    HANDLER(L_COMPAREN),    HANDLER(L_UMINUS),       HANDLER(L_NOT),
          HANDLER(L_COPY),         HANDLER(L_POP),         HANDLER(L_SWAP),         HANDLER(L_CLOCKCOPY),
          HANDLER(L_CEXPR),        HANDLER(L_CEXPRI),      HANDLER(L_ARRAY),        HANDLER(L_JMP),
          HANDLER(L_JMPZ),         HANDLER(L_HALT),        HANDLER(L_CALL),         HANDLER(L_RETURN),
          HANDLER(L_ASSERT),       HANDLER(L_DOUBLE_PUSH), HANDLER(L_DOUBLE_STORE), HANDLER(L_DOUBLE_PLUS),
          HANDLER(L_DOUBLE_MINUS), HANDLER(L_DOUBLE_MUL),  HANDLER(L_DOUBLE_DIV),   HANDLER(L_DOUBLE_NEG),
          HANDLER(L_DOUBLE_LOAD),  HANDLER(L_INT2DOUBLE),  HANDLER(L_DOUBLE_RET),   HANDLER(L_RATIONAL2DOUBLE),
          HANDLER(L_NOP),          HANDLER(L_CLOCKCOPYN),
      };
      buildOpcodeMap(handlers);
      return 0;
    }
    if (entry >= codeSize()) {
      throw Bug("Program::execute() beyond the code");
    }
    if (state == nullptr) {
      state = &noState;
    }

    if (runStack.capacity < stackCapacity_) {
      growRunStack(stackCapacity_);
    }
    const int32_t* const code = code_.data();
    const ObjectRef<Variable>* const variables = variables_->data();
    [[maybe_unused]] const std::size_t variableCount = variables_->size();
    int32_t* const stack = runStack.words;
    [[maybe_unused]] const int32_t* const stackEnd = stack + stackCapacity_;
    const auto variable = [&](int32_t i) -> Variable* {
      assert(i >= 0 && static_cast<std::size_t>(i) < variableCount);
      return variables[i].get();
    };

    int32_t top = 0;
    int32_t* sp = stack;
    int32_t frame = -1;
    pc = code + entry;
    NEXT(0);

  L_PUSH:
    PUSH(pc[1]);
    NEXT(2);
  L_LOAD:
    top = VALUE(top);
    NEXT(1);
  L_LOADN : {
    const int32_t n = pc[1];
    const int32_t r = top;
    if (n <= 0) {
      POP();
    } else {
      top = VALUE(r);
      for (int32_t i = 1; i < n; ++i) {
        PUSH(VALUE(r + i));
      }
    }
    NEXT(2);
  }
  L_LID:
    PUSH(VALUE(pc[1]));
    NEXT(2);
  L_PLUS:
    BINARY(vmdetail::wrappingAdd(a, b));
  L_MULT:
    BINARY(vmdetail::wrappingMultiply(a, b));
  L_DIV:
    if (top == 0) {
      fail("Division by zero", pc);
    }
    BINARY(vmdetail::wrappingDivide(a, b));
  L_MOD:
    if (top == 0) {
      fail("Division by zero", pc);
    }
    BINARY(vmdetail::wrappingRemainder(a, b));
  L_BAND:
    BINARY(a & b);
  L_BOR:
    BINARY(a | b);
  L_BXOR:
    BINARY(a ^ b);
  L_BLSH:
    if (top < 0) {
      fail("Left shift count is negative", pc);
    }
    BINARY(vmdetail::shiftLeft(a, b));
  L_BRSH:
    if (top < 0) {
      fail("Right shift count is negative", pc);
    }
    BINARY(vmdetail::shiftRight(a, b));
  L_AND:
    BINARY(a != 0 && b != 0 ? 1 : 0);
  L_LT:
    BINARY(a < b ? 1 : 0);
  L_LE:
    BINARY(a <= b ? 1 : 0);
  L_EQ:
    BINARY(a == b ? 1 : 0);
  L_MIN:
    BINARY(a < b ? a : b);
  L_MAX:
    BINARY(a > b ? a : b);
  L_STORE : {
    const int32_t x = top;
    POP();
    ASSIGN(top, x);
    NEXT(1);
  }
  L_STOREN : {
    const int32_t n = pc[1];
    if (n > 0) {
      // The deepest value lies just above the reference; the last is the top.
      int32_t* const values = sp - n + 1;
      const int32_t r = values[-1];
      for (int32_t i = 0; i + 1 < n; ++i) {
        ASSIGN(r + i, values[i]);
      }
      ASSIGN(r + n - 1, top);
      sp = values - 1;
      top = r;
    }
    NEXT(2);
  }
  L_STOREI:
    PUSH(pc[1]);
    ASSIGN(pc[1], pc[2]);
    NEXT(3);
  L_STOREIPOP:
    ASSIGN(pc[1], pc[2]);
    NEXT(3);
  L_ASSIGNN : {
    const int32_t n = pc[1];
    const int32_t s = top;
    const int32_t r = POP();
    for (int32_t i = 0; i < n; ++i) {
      ASSIGN(r + i, VALUE(s + i));
    }
    NEXT(2);
  }
  L_INCREMENT : {
    const int32_t x = top;
    POP();
    if (!variable(top)->addValue(state, x)) {
      fail("Assignment is out of range", pc);
    }
    NEXT(1);
  }
  L_COMPAREN : {
    const int32_t n = pc[1];
    const int32_t s = top;
    const int32_t r = *--sp;
    int32_t equal = 1;
    for (int32_t i = 0; i < n; ++i) {
      if (VALUE(r + i) != VALUE(s + i)) {
        equal = 0;
        break;
      }
    }
    top = equal;
    NEXT(2);
  }
  L_UMINUS:
    top = vmdetail::wrappingNegate(top);
    NEXT(1);
  L_NOT:
    top = top == 0 ? 1 : 0;
    NEXT(1);
  L_COPY:
    PUSH(top);
    NEXT(1);
  L_POP:
    POP();
    NEXT(1);
  L_SWAP : {
    const int32_t below = sp[-1];
    sp[-1] = top;
    top = below;
    NEXT(1);
  }
  L_CLOCKCOPY : {
    const int32_t c = top;
    POP();
    state->copyClock(VALUE(top), c);
    NEXT(1);
  }
  L_CLOCKCOPYN : {
    // A whole array of clocks assigned from another: each clock takes the
    // value of the clock in the same cell of the source.
    const int32_t n = pc[1];
    const int32_t s = top;
    const int32_t r = POP();
    for (int32_t i = 0; i < n; ++i) {
      state->copyClock(VALUE(r + i), VALUE(s + i));
    }
    NEXT(2);
  }
  L_CEXPR : {
    // A single constraint only tests the state: narrowing a zone is the
    // business of the clock-constraint expressions.
    const int32_t k = top;
    const int32_t c2 = sp[-1];
    const int32_t c1 = sp[-2];
    sp -= 2;
    top = state->satisfies(c1, c2, dbm::rawBound(k, pc[1] != 0)) ? 1 : 0;
    NEXT(2);
  }
  L_CEXPRI:
    PUSH(state->satisfies(pc[1], pc[2], pc[3]) ? 1 : 0);
    NEXT(4);
  L_ARRAY : {
    const int32_t x = top;
    POP();
    if (x < 0 || x >= pc[1]) {
      fail("Index out of range", pc);
    }
    top = vmdetail::wrappingAdd(top, vmdetail::wrappingMultiply(x, pc[2]));
    NEXT(3);
  }
  L_JMP:
    pc = code + pc[1];
    NEXT(0);
  L_JMPZ : {
    const int32_t x = top;
    POP();
    if (x == 0) {
      pc = code + pc[1];
      NEXT(0);
    }
    NEXT(2);
  }
  L_HALT:
    assert(sp < stackEnd);
    *sp = top;
    return static_cast<int32_t>(sp - stack);
  L_CALL : {
    const int32_t target = VALUE(top);
    assert(sp < stackEnd);
    *sp++ = static_cast<int32_t>(pc + 1 - code);
    top = frame;
    frame = static_cast<int32_t>(sp - stack);
    pc = code + target;
    NEXT(0);
  }
  L_RETURN : {
    if (frame < 0) {
      throw Bug("return without an active call");
    }
    assert(sp < stackEnd);
    *sp = top;
    const int32_t f = frame;
    pc = code + stack[f - 1];
    frame = stack[f];
    top = stack[f - 2];
    sp = stack + f - 2;
    NEXT(0);
  }
  L_ASSERT : {
    const int32_t x = top;
    POP();
    if (x == 0) {
      fail("Assertion failure", pc);
    }
    NEXT(1);
  }
  L_DOUBLE_PUSH:
    PUSH(pc[1]);
    PUSH(pc[2]);
    NEXT(3);
  L_DOUBLE_STORE : {
    const double d = joinDouble(sp[-1], top);
    sp -= 2;
    top = *sp;
    state->setClockValue(VALUE(top), d);
    NEXT(1);
  }
  L_DOUBLE_PLUS:
    DOUBLE_BINARY(d1 + d2);
  L_DOUBLE_MINUS:
    DOUBLE_BINARY(d1 - d2);
  L_DOUBLE_MUL:
    DOUBLE_BINARY(d1 * d2);
  L_DOUBLE_DIV : {
    const double divisor = joinDouble(sp[-1], top);
    if (divisor >= -SMALLEST_DIVISOR && divisor <= SMALLEST_DIVISOR) {
      fail("Division by zero", pc);
    }
    DOUBLE_BINARY(d1 / d2);
  }
  L_DOUBLE_NEG : {
    const DoubleWords result = splitDouble(-joinDouble(sp[-1], top));
    sp[-1] = result.low;
    top = result.high;
    NEXT(1);
  }
  L_DOUBLE_LOAD : {
    double d;
    state->getClockValue(top, d);
    const DoubleWords result = splitDouble(d);
    top = result.low;
    PUSH(result.high);
    NEXT(1);
  }
  L_INT2DOUBLE : {
    const DoubleWords result = splitDouble(static_cast<double>(top));
    top = result.low;
    PUSH(result.high);
    NEXT(1);
  }
  L_DOUBLE_RET:
    state->realResult = joinDouble(sp[-1], top);
    sp -= 2;
    top = *sp;
    NEXT(1);
  L_RATIONAL2DOUBLE : {
    // No test of the divisor: 0 gives an infinity or not-a-number, as the
    // rational's value in doubles.
    const DoubleWords result = splitDouble(static_cast<double>(sp[-1]) / static_cast<double>(top));
    sp[-1] = result.low;
    top = result.high;
    NEXT(1);
  }
  L_NOP:
    NEXT(1);
  } catch (const StateUnavailable&) {
    fail("$Must_be_computable_at_compile_time", pc);
  }
}

int32_t Program::evaluate(PublicState* state, int32_t entry) {
  const int32_t index = execute(state, entry);
  return index == 0 ? 0 : runStack.words[index];
}

int32_t Program::stackWord(int32_t index) const { return runStack.words[index]; }

#undef HANDLER
#undef NEXT
#undef PUSH
#undef POP
#undef VALUE
#undef ASSIGN
#undef BINARY
#undef DOUBLE_BINARY
#undef EXECUTE_ONE_COPY
