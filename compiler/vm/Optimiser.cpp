// The peephole optimiser: Program::optimise and its switch.
//
// It reads at most the last four instructions of the window (E1 the oldest),
// tries the rules below in this order and applies the first that matches.
// Rewrites overwrite code words (keeping their spans), cut the code back
// (truncate also drops the window entries of the cut instructions) or append
// replacements with emit, which gives them the span of the first matched
// instruction and optimises again. Every rewrite but rule 14 shortens the
// code, and rule 14's result matches no rule that could lengthen it again, so
// the chain of repeated runs ends.
//
// Four instructions:
//   1  push i; push j; push k; cexpr s  -> cexpri i j raw(k, s != 0)
// Three:
//   2  push a; push b; op               -> push (a op b), op one of plus,
//      mult, band, bor, bxor, and, lt, le, eq, min, max (never div, mod, blsh,
//      brsh: their run-time checks stay)
//   3  push a; push b; opRational2Double -> opDoublePush a/b; b = 0 fails now
//   4  X; Y; swap (X, Y push or lid)     -> Y; X
//   5  X; not; not (X and, lt, le, eq, not) -> X
//   6  push r; push x; store             -> storeI r x
// Two:
//   7  push i; load      -> lid i            8  push a; uminus -> push -a
//   9  push a; not       -> push !a          10 push 0; plus   -> (nothing)
//   11 push 1; mult      -> (nothing)        12 load; store    -> assignN 1
//   13 push x; array n w -> push x*w; plus, for 0 <= x < n only
//   14 push a; copy      -> push a; push a   15 loadN n; storeN n -> assignN n
//   16 storeI i k; pop   -> storeIPop i k    17 push a; opInt2Double
//                                               -> opDoublePush a
// One:
//   18 lid i, variable i constant -> push (its value with no state)
//   19 loadN 1 -> load                       20 storeN 1 -> store

#include <cstdlib>
#include <utility>

#include "compiler/vm/Program.h"
#include "compiler/vm/detail/arithmetic.h"
#include "dbm/bounds.h"
#include "runtime/RuntimeErrors.h"

namespace {

// Read once when the process starts: present with any value, even empty.
const bool optimiserOn = std::getenv("ZORVEL_DISABLE_OPTIMISER") == nullptr;

bool isPushOrLid(Opcode opcode) { return opcode == OP_PUSH || opcode == OP_LID; }

// The operators rule 2 folds, and their value as the interpreter computes it.
bool foldable(Opcode opcode) {
  switch (opcode) {
    case OP_PLUS:
    case OP_MULT:
    case OP_BAND:
    case OP_BOR:
    case OP_BXOR:
    case OP_AND:
    case OP_LT:
    case OP_LE:
    case OP_EQ:
    case OP_MIN:
    case OP_MAX:
      return true;
    default:
      return false;
  }
}

int32_t fold(Opcode opcode, int32_t a, int32_t b) {
  switch (opcode) {
    case OP_PLUS:
      return vmdetail::wrappingAdd(a, b);
    case OP_MULT:
      return vmdetail::wrappingMultiply(a, b);
    case OP_BAND:
      return a & b;
    case OP_BOR:
      return a | b;
    case OP_BXOR:
      return a ^ b;
    case OP_AND:
      return a != 0 && b != 0 ? 1 : 0;
    case OP_LT:
      return a < b ? 1 : 0;
    case OP_LE:
      return a <= b ? 1 : 0;
    case OP_EQ:
      return a == b ? 1 : 0;
    case OP_MIN:
      return a < b ? a : b;
    default:  // OP_MAX
      return a > b ? a : b;
  }
}

// The instructions whose result is already 0 or 1, so a double not is void.
bool givesTruth(Opcode opcode) {
  return opcode == OP_AND || opcode == OP_LT || opcode == OP_LE || opcode == OP_EQ || opcode == OP_NOT;
}

}  // namespace

bool Program::optimiserEnabled() { return optimiserOn; }

void Program::optimise() {
  const std::size_t entries = window_.size();
  if (entries == 0) {
    return;
  }

  if (entries >= 4) {
    const int32_t e1 = window_[entries - 4], e2 = window_[entries - 3], e3 = window_[entries - 2],
                  e4 = window_[entries - 1];
    if (opcodeAt(e1) == OP_PUSH && opcodeAt(e2) == OP_PUSH && opcodeAt(e3) == OP_PUSH && opcodeAt(e4) == OP_CEXPR) {
      const int32_t i = operand(e1, 0), j = operand(e2, 0), k = operand(e3, 0);
      const bool strict = operand(e4, 0) != 0;
      const ZYNT::SourceSpan span = spanOf(e1);
      truncate(e1);
      emit(span, OP_CEXPRI, i, j, dbm::rawBound(k, strict));
      return;
    }
  }

  if (entries >= 3) {
    const int32_t e1 = window_[entries - 3], e2 = window_[entries - 2], e3 = window_[entries - 1];
    const Opcode o1 = opcodeAt(e1), o2 = opcodeAt(e2), o3 = opcodeAt(e3);
    if (o1 == OP_PUSH && o2 == OP_PUSH && foldable(o3)) {
      code_[e1 + 1] = fold(o3, operand(e1, 0), operand(e2, 0));
      truncate(e2);
      optimise();
      return;
    }
    if (o1 == OP_PUSH && o2 == OP_PUSH && o3 == OP_RATIONAL2DOUBLE) {
      const int32_t a = operand(e1, 0), b = operand(e2, 0);
      const ZYNT::SourceSpan span = spanOf(e1);
      if (b == 0) {
        throw CannotEvaluateExpression("Division by zero", span);
      }
      const DoubleWords value = splitDouble(static_cast<double>(a) / static_cast<double>(b));
      truncate(e1);
      emit(span, OP_DOUBLE_PUSH, value.low, value.high);
      return;
    }
    if (isPushOrLid(o1) && isPushOrLid(o2) && o3 == OP_SWAP) {
      // Both take two words: exchange them in place; the spans stay with
      // the positions, like those of every overwritten word.
      std::swap(code_[e1], code_[e2]);
      std::swap(code_[e1 + 1], code_[e2 + 1]);
      truncate(e3);
      optimise();
      return;
    }
    if (givesTruth(o1) && o2 == OP_NOT && o3 == OP_NOT) {
      truncate(e2);
      return;
    }
    if (o1 == OP_PUSH && o2 == OP_PUSH && o3 == OP_STORE) {
      const int32_t r = operand(e1, 0), x = operand(e2, 0);
      const ZYNT::SourceSpan span = spanOf(e1);
      truncate(e1);
      emit(span, OP_STOREI, r, x);
      return;
    }
  }

  if (entries >= 2) {
    const int32_t e1 = window_[entries - 2], e2 = window_[entries - 1];
    const Opcode o1 = opcodeAt(e1), o2 = opcodeAt(e2);
    const ZYNT::SourceSpan span = spanOf(e1);
    if (o1 == OP_PUSH) {
      const int32_t a = operand(e1, 0);
      switch (o2) {
        case OP_LOAD:
          code_[e1] = handlers_[OP_LID];
          truncate(e2);
          optimise();
          return;
        case OP_UMINUS:
          code_[e1 + 1] = vmdetail::wrappingNegate(a);
          truncate(e2);
          optimise();
          return;
        case OP_NOT:
          code_[e1 + 1] = a == 0 ? 1 : 0;
          truncate(e2);
          optimise();
          return;
        case OP_PLUS:
          if (a == 0) {
            truncate(e1);
            return;
          }
          break;
        case OP_MULT:
          if (a == 1) {
            truncate(e1);
            return;
          }
          break;
        case OP_ARRAY:
          // An index outside the array is left for the run to report.
          if (0 <= a && a < operand(e2, 0)) {
            const int32_t offset = vmdetail::wrappingMultiply(a, operand(e2, 1));
            truncate(e1);
            emit(span, OP_PUSH, offset);
            emit(span, OP_PLUS);
            return;
          }
          break;
        case OP_COPY:
          truncate(e2);
          emit(span, OP_PUSH, a);
          return;
        case OP_INT2DOUBLE: {
          const DoubleWords value = splitDouble(static_cast<double>(a));
          truncate(e1);
          emit(span, OP_DOUBLE_PUSH, value.low, value.high);
          return;
        }
        default:
          break;
      }
    }
    if (o1 == OP_LOAD && o2 == OP_STORE) {
      truncate(e1);
      emit(span, OP_ASSIGNN, 1);
      return;
    }
    if (o1 == OP_LOADN && o2 == OP_STOREN && operand(e1, 0) == operand(e2, 0)) {
      code_[e1] = handlers_[OP_ASSIGNN];
      truncate(e2);
      return;
    }
    if (o1 == OP_STOREI && o2 == OP_POP) {
      code_[e1] = handlers_[OP_STOREIPOP];
      truncate(e2);
      return;
    }
  }

  const int32_t e1 = window_[entries - 1];
  switch (opcodeAt(e1)) {
    case OP_LID: {
      const int32_t i = operand(e1, 0);
      if (variables_->at(i)->isConstant()) {
        const ZYNT::SourceSpan span = spanOf(e1);
        const int32_t value = constantValue(i);
        truncate(e1);
        emit(span, OP_PUSH, value);
      }
      return;
    }
    case OP_LOADN:
      if (operand(e1, 0) == 1) {
        truncate(e1 + 1);
        code_[e1] = handlers_[OP_LOAD];
        optimise();
      }
      return;
    case OP_STOREN:
      if (operand(e1, 0) == 1) {
        truncate(e1 + 1);
        code_[e1] = handlers_[OP_STORE];
        optimise();
      }
      return;
    default:
      return;
  }
}
