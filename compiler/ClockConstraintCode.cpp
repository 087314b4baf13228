// Clock constraints: guards, invariants and state formulas as trees of
// runtime expressions (see Compiler::compileClockConstraint).

#include "base/Exceptions.h"
#include "compiler/Compiler.h"
#include "runtime/ClockConstraints.h"
#include "runtime/RuntimeErrors.h"

#include <boost/format.hpp>

using ZYNT::expression_t;
using ZYNT::IntInterval;
using ZYNT::SourceSpan;
using ZYNT::type_t;

namespace {

// Bounds must stay within +-(2^30 - 2) so that a raw bound (twice the value
// plus one) fits 32 bits.
constexpr int32_t MAX_CLOCK_BOUND = 1073741822;
// A clock difference with a variable bound is expanded into one constraint
// per value of the bound and per pair of possible clocks; beyond this many
// the set-up of a process would not finish in reasonable time.
constexpr int64_t MAX_ENUMERATED_CONSTRAINTS = 1048576;

// Both refusals in normaliseConstraint use this message: a bound that is too large, and a
// difference that would expand into too many constraints.
const char* const OUT_OF_RANGE = "$Out_of_range_clock_constraint";

bool isIntegral(const type_t& type) { return type.hasKind(ZYNT::TYPE_INT) || type.hasKind(ZYNT::TYPE_BOOL); }

}  // namespace

// Works by recursion over the boolean structure. Comparisons go to normaliseConstraint, which
// rewrites equalities and inequalities into pairs of simpler comparisons and calls back here, so
// the recursion ends at single clock terms or plain integer code. The deadlock expression is
// passed down unchanged and may be null.
ExpressionRef Compiler::compileClockConstraint(const expression_t& e, const ExpressionRef& deadlock) {
  // This test must come before the switch: an integer comparison such as i < 3 has the same node
  // kind as a clock comparison, and only its type keeps it away from the clock splitting.
  if (isIntegral(e.valueType())) {
    return compileToExpression(e, false);
  }
  switch (e.nodeKind()) {
    case ZYNT::LOGICAL_AND: {
      // The right side is compiled first, which shows in what compilation records on the way: in
      // x' == 1 && y' == 2 the rate of y reaches the location before that of x. The conjunction
      // itself still gets left before right.
      ExpressionRef right = compileClockConstraint(e.operand(1), deadlock);
      ExpressionRef left = compileClockConstraint(e.operand(0), deadlock);
      return ClockExpr::conjoin(left, right);
    }
    case ZYNT::LOGICAL_OR: {
      ExpressionRef left = compileClockConstraint(e.operand(0), deadlock);
      ExpressionRef right = compileClockConstraint(e.operand(1), deadlock);
      return ExpressionRef(new OrExpr(left, right));
    }
    case ZYNT::LOGICAL_NOT:
      return compileClockConstraint(e.operand(0), deadlock)->negate();
    case ZYNT::LESS:
    case ZYNT::LESS_EQUAL:
    case ZYNT::EQUAL:
    case ZYNT::NOT_EQUAL:
    case ZYNT::GREATER_EQUAL:
    case ZYNT::GREATER:
      return normaliseConstraint(e, deadlock);
    case ZYNT::FOR_ALL:
    case ZYNT::EXISTS:
    case ZYNT::SUM_OVER: {
      const ZYNT::SymbolRef bound = e.operand(0).symbol();
      int32_t lower = 0;
      int32_t upper = 0;
      if (bound.isNull() || !evaluateRange(bound.declaredType(), lower, upper)) {
        throw Bug("Quantifier without a bounded variable");
      }
      // Over an empty range FOR_ALL holds, EXISTS fails and a sum is 0. Without this the loop
      // below would leave result null.
      if (lower > upper) {
        return constantExpression(e.nodeKind() == ZYNT::FOR_ALL ? 1 : 0);
      }
      if (e.nodeKind() == ZYNT::SUM_OVER) {
        ObjectRef<SumExpr> sum = new SumExpr();
        // The counter is 64 bits wide so that a range ending at the largest int32_t still ends the
        // loop instead of overflowing.
        for (int64_t v = lower; v <= upper; ++v) {
          sum->addTerm(
              compileClockConstraint(substituteSymbol(e.operand(1), bound, static_cast<int32_t>(v)), deadlock));
        }
        return ExpressionRef(sum.get());
      }
      ExpressionRef result;
      // The quantifier is unrolled: the body is compiled once per value with the variable replaced
      // by a literal, so code grows with the range. A range of 0 to 2 gives ((i0 and i1) and i2),
      // with the first instance as the seed.
      for (int64_t v = lower; v <= upper; ++v) {
        ExpressionRef instance =
            compileClockConstraint(substituteSymbol(e.operand(1), bound, static_cast<int32_t>(v)), deadlock);
        if (v == lower) {
          result = instance;
        } else if (e.nodeKind() == ZYNT::FOR_ALL) {
          result = ClockExpr::conjoin(result, instance);
        } else {
          result = ExpressionRef(new OrExpr(result, instance));
        }
      }
      return result;
    }
    case ZYNT::DEADLOCK_PREDICATE:
      if (deadlock == nullptr) {
        // Only queries have a deadlock predicate; a null expression here
        // would be evaluated during exploration.
        throw CompileError("$Cannot_handle_this_deadlock_predicate", e.sourceSpan());
      }
      return deadlock;
    default:
      throw Bug(boost::format("Operation %1% not supported.") % static_cast<int>(e.nodeKind()));
  }
}

// Builds an expression tree and compiles nothing. For arrays indexed 0 to 1 it gives a[0] == b[0]
// && a[1] == b[1]. An element that is itself an aggregate yields an EQUAL that normaliseConstraint
// expands again. The nodes are typed as constraints, not integers, so that compileClockConstraint
// takes them through its switch.
expression_t Compiler::elementwiseEquality(const expression_t& a, const expression_t& b, SourceSpan span) {
  const type_t type = a.valueType();
  const type_t constraint = type_t::makeBasic(ZYNT::TYPE_CONSTRAINT);
  expression_t result;
  auto conjoin = [&](const expression_t& left, const expression_t& right) {
    const expression_t equal = expression_t::makeBinary(ZYNT::EQUAL, left, right, span, constraint);
    result = result.isNull() ? equal : expression_t::makeBinary(ZYNT::LOGICAL_AND, result, equal, span, constraint);
  };
  if (type.denotesArray()) {
    int32_t lower = 0;
    int32_t upper = -1;
    if (!evaluateRange(type.indexType(), lower, upper)) {
      throw Bug("Array of clocks without an index range");
    }
    const type_t element = type.elementOf();
    for (int64_t k = lower; k <= upper; ++k) {
      const expression_t index = expression_t::makeInteger(static_cast<int32_t>(k), span);
      conjoin(expression_t::makeBinary(ZYNT::ARRAY_INDEXING, a, index, span, element),
              expression_t::makeBinary(ZYNT::ARRAY_INDEXING, b, index, span, element));
    }
  } else {
    // Whatever is not an array is walked by its fields, so the caller must pass arrays or structs
    // only.
    for (int32_t i = 0; i < type.fieldCount(); ++i) {
      conjoin(expression_t::makeFieldAccess(a, i, span, type.child(i)),
              expression_t::makeFieldAccess(b, i, span, type.child(i)));
    }
  }
  // Two empty aggregates are equal.
  return result.isNull() ? expression_t::makeInteger(1, span) : result;
}

// Brings a comparison into the one form a ClockConstraint has: first clock minus second clock,
// below or at most a bound. Equality and inequality are rewritten and sent round again; only the
// four order comparisons reach the splitting below.
ExpressionRef Compiler::normaliseConstraint(const expression_t& e, const ExpressionRef& deadlock) {
  const SourceSpan span = e.sourceSpan();
  const type_t constraint = type_t::makeBasic(ZYNT::TYPE_CONSTRAINT);
  const expression_t& a = e.operand(0);
  const expression_t& b = e.operand(1);
  switch (e.nodeKind()) {
    case ZYNT::LESS:
    case ZYNT::LESS_EQUAL:
    case ZYNT::GREATER_EQUAL:
    case ZYNT::GREATER:
      break;
    case ZYNT::EQUAL: {
      // A rate equation restricts no clock value. It is recorded on the current location and
      // answers 1, which leaves the conjunction around it unchanged; a cost rate answers 1 without
      // being recorded here.
      if (e.valueType().hasKind(ZYNT::TYPE_RATE_INVARIANT)) {
        if (!e.valueType().hasKind(ZYNT::TYPE_COST)) {
          // The rate may stand on either side, as in x' == 2 or 2 == x'. When it is not on the
          // left, the right operand is taken to be the CLOCK_RATE node without a test.
          const bool leftNamesClock = a.nodeKind() == ZYNT::CLOCK_RATE;
          const expression_t& clock = leftNamesClock ? a.operand(0) : b.operand(0);
          const expression_t& rate = leftNamesClock ? b : a;
          ExpressionRef rateCode = compileToExpression(rate, true);
          ExpressionRef clockCode = compileToExpression(clock, false);
          if (currentLocation_ == nullptr) {
            throw Bug("Clock rate outside an invariant");
          }
          currentLocation_->addClockRate(clockCode, rateCode, rate.valueType().hasKind(ZYNT::TYPE_REAL));
        }
        return constantExpression(1);
      }
      const type_t operands = a.valueType();
      if (operands.denotesArray() || operands.denotesStruct()) {
        return compileClockConstraint(elementwiseEquality(a, b, span), deadlock);
      }
      // x == 5 becomes x >= 5 && x <= 5, so an equality ends as two clock terms.
      const expression_t both = expression_t::makeBinary(
          ZYNT::LOGICAL_AND, expression_t::makeBinary(ZYNT::GREATER_EQUAL, a, b, span, constraint),
          expression_t::makeBinary(ZYNT::LESS_EQUAL, a, b, span, constraint), span, constraint);
      return compileClockConstraint(both, deadlock);
    }
    case ZYNT::NOT_EQUAL: {
      // x != 5 leaves two separate intervals, which no single clock term can express, hence the
      // disjunction x > 5 || x < 5.
      const expression_t either =
          expression_t::makeBinary(ZYNT::LOGICAL_OR, expression_t::makeBinary(ZYNT::GREATER, a, b, span, constraint),
                                   expression_t::makeBinary(ZYNT::LESS, a, b, span, constraint), span, constraint);
      return compileClockConstraint(either, deadlock);
    }
    default:
      throw Bug("Cannot normalise constraint of this kind");
  }

  ClockDifference split;
  // Both calls add to the same split; the flag tells the left operand from the right one, whose
  // clocks count with the opposite sign.
  splitClockDifference(split, a, true);
  splitClockDifference(split, b, false);
  const bool greater = e.nodeKind() == ZYNT::GREATER_EQUAL || e.nodeKind() == ZYNT::GREATER;
  // Multiplying by -1 turns a lower bound into an upper one: x - y > 3 becomes y - x < -3. The
  // swap and the negation belong together; a missing remainder means 0 and needs none.
  if (greater) {
    std::swap(split.positive, split.negative);
    if (!split.remainder.isNull()) {
      split.remainder = expression_t::makeUnary(ZYNT::NEGATE, split.remainder, split.remainder.sourceSpan(),
                                                split.remainder.valueType());
    }
  }
  const bool strict = e.nodeKind() == ZYNT::LESS || e.nodeKind() == ZYNT::GREATER;

  std::set<int> reads;
  // Compiles one clock of the difference and collects what it depends on. A missing clock becomes
  // the constant 0 with an empty clock set, as for the second side of x <= 5.
  auto side = [&](const expression_t& clock, std::set<int>& clocks) {
    if (clock.isNull()) {
      return constantExpression(0);
    }
    // Holds both the cells the expression may denote and those read to find it: for x[i] the
    // elements of x and also i. clocksRead then reduces them to clocks.
    CellSet cells;
    LocationSet locations;
    analyser_->collectPossibleIndex(clock, locations);
    ExpressionAnalyser::addCells(locations, cells);
    analyser_->collectReads(clock, cells);
    ExpressionRef code = compileToExpression(clock, false);
    clocks = clocksRead(cells);
    reads.insert(code->reads.begin(), code->reads.end());
    return code;
  };
  std::set<int> clocksI;
  std::set<int> clocksJ;
  ExpressionRef clockI = side(split.positive, clocksI);
  ExpressionRef clockJ = side(split.negative, clocksJ);

  ExpressionRef bound;
  IntInterval range(0, 0);
  if (split.remainder.isNull()) {
    bound = constantExpression(0);
  } else {
    bound = compileToExpression(split.remainder, false);
    range = analyser_->getRange(split.remainder);
    // The bound's own variables count: a constraint on x < k depends on k.
    reads.insert(bound->reads.begin(), bound->reads.end());
    // The whole range of the bound is tested, not a run-time value: a bound ranging over 0 to
    // 2000000000 is refused even if it stays small in practice.
    if (range.lower < -MAX_CLOCK_BOUND || range.upper > MAX_CLOCK_BOUND) {
      throw CompileError(OUT_OF_RANGE, span);
    }
    // Only a difference of two clocks is limited. With ten possible clocks on each side and a
    // bound of 0 to 9 the count is 2 * 10 * 10 * 10 = 2000; with 32 on each side and 1000 values
    // it is 2048000 and is refused.
    if (!split.positive.isNull() && !split.negative.isNull()) {
      const int64_t count =
          2 * range.cardinality() * static_cast<int64_t>(clocksI.size()) * static_cast<int64_t>(clocksJ.size());
      if (count > MAX_ENUMERATED_CONSTRAINTS) {
        throw CompileError(OUT_OF_RANGE, span);
      }
    }
  }
  // The clock sets are moved away here, so the count above has to be taken first.
  const ClockConstraint term(clockI, clockJ, bound, strict ? 1 : 0, std::move(clocksI), std::move(clocksJ), range.lower,
                             range.upper, std::move(reads));
  // The term is a local, so the answer refers to the object clockTerms_ holds for it.
  return ExpressionRef(clockTerms_.share(term).get());
}
