// Range and dependency analysis of parsed expressions (see
// compiler/ExpressionAnalyser.h).

#include "compiler/ExpressionAnalyser.h"

#include <algorithm>
#include <boost/format.hpp>
#include <cstdlib>
#include <iostream>
#include <iterator>

#include "base/Exceptions.h"
#include "compiler/Compiler.h"
#include "runtime/Variable.h"
#include "zynt/model/Declarations.h"
#include "zynt/model/Statement.h"

using ZYNT::expression_t;
using ZYNT::IntInterval;
using ZYNT::NodeKind;
using ZYNT::type_t;

namespace {

// Walks expression trees to bound the values they can take and to find the variable cells they
// touch. The two tasks depend on each other: the range of an index limits which elements
// listPossibleIndex reports, and the range of a constant lvalue comes from reading the cells
// reported for it. Names resolve through scope_, which has to be set first, and declared bounds
// are evaluated by the compiler. collectReads accepts all locations an operand may denote, whereas
// collectWrites accepts a target only when exactly one location remains. Function bodies are
// walked by a nested analyser that shares the cache of its parent.
constexpr int64_t INT_MIN64 = INT32_MIN;
constexpr int64_t INT_MAX64 = INT32_MAX;

// INT32_MAX + 1 arrives as 2^31 and leaves as INT32_MAX. The arithmetic has to be done in int64_t
// before the call, since a sum that already overflowed in 32 bits cannot be recovered here.
int32_t clamp(int64_t v) { return static_cast<int32_t>(std::clamp(v, INT_MIN64, INT_MAX64)); }

IntInterval interval(int64_t lower, int64_t upper) { return IntInterval(clamp(lower), clamp(upper)); }

const IntInterval FULL(INT32_MIN, INT32_MAX);
const IntInterval TRUTH(0, 1);

// [1 when r cannot be 0, else 0; 0 when r is exactly [0, 0], else 1].
IntInterval truthRange(const IntInterval& r) {
  // [2, 5] gives [1, 1], [0, 0] gives [0, 0] and [-1, 1] gives [0, 1].
  return IntInterval(r.includes(0) ? 0 : 1, r.lower == 0 && r.upper == 0 ? 0 : 1);
}

bool mayBeNonZero(const IntInterval& r) { return !(r.lower == 0 && r.upper == 0); }

// The smallest all-ones mask 2^K - 1 that is at least m.
int64_t allOnesCovering(int64_t m) {
  // For m = 5 the mask runs through 0, 1, 3 and 7; m = 0 gives 0. The magnitude of INT32_MIN is
  // 2^31 and gives 2^32 - 1, which is why the mask is 64 bits wide.
  int64_t mask = 0;
  while (mask < m) {
    mask = mask * 2 + 1;
  }
  return mask;
}

[[noreturn]] void notSupported(const expression_t& e) {
  throw Bug(boost::format("Expression not supported (%1%)") % static_cast<int>(e.nodeKind()));
}

// Hands every expression of a function body to the analyser of the
// function's scope.
class FunctionAnalyserRead : public ZYNT::ExpressionVisitor {
 public:
  // Keeps references only, so the analyser and the output set must outlive the visitor.
  FunctionAnalyserRead(const ExpressionAnalyser& analyser, CellSet& output) : analyser_(analyser), output_(output) {}
  void onExpression(expression_t e) override { analyser_.collectReads(e, output_); }

 private:
  const ExpressionAnalyser& analyser_;
  CellSet& output_;
};

// Sorts the locations and drops repeats, so that the elements or fields of
// an array or record that several branches designate are listed once.
void withoutRepeats(std::vector<PossibleLocation>& locations) {
  if (locations.size() > 1) {
    std::sort(locations.begin(), locations.end());
    locations.erase(std::unique(locations.begin(), locations.end()), locations.end());
  }
}

}  // namespace

Symbol* ExpressionAnalyser::lookupSymbol(const expression_t& e) const {
  if (e.isNull() || scope_ == nullptr) {
    return nullptr;
  }
  switch (e.nodeKind()) {
    case ZYNT::ARRAY_INDEXING: {
      Symbol* s = lookupSymbol(e.operand(0));
      // A reference symbol has what it refers to as its first child. It must be stepped through
      // before the child step below, which would otherwise return the array itself instead of its
      // element.
      while (s != nullptr && s->reference) {
        s = s->firstChild();
      }
      return s == nullptr ? nullptr : s->firstChild();
    }
    case ZYNT::FIELD_ACCESS: {
      // The result of a call has no symbol to find, so getDeclaredRange falls back on the type of
      // the expression.
      if (e.operand(0).nodeKind() == ZYNT::FUNCTION_CALL) {
        return nullptr;
      }
      Symbol* s = lookupSymbol(e.operand(0));
      while (s != nullptr && s->reference) {
        s = s->firstChild();
      }
      return s == nullptr ? nullptr : s->findById(e.fieldIndex());
    }
    default:
      return scope_->find(e.referencedSymbol());
  }
}

IntInterval ExpressionAnalyser::getRange(const type_t& type) const {
  if (type.isNull()) {
    throw UndefinedRangeException("ExpressionAnalyser::getRange(type_t): ");
  }
  switch (type.nodeKind()) {
    case ZYNT::CONSTANT_VALUE:
    case ZYNT::ARRAY_INDEXING:
    case ZYNT::TYPE_LABEL:
    case ZYNT::TYPE_REF:
    case ZYNT::PREFIX_URGENT:
    case ZYNT::PREFIX_COMMITTED:
    case ZYNT::PREFIX_META:
      return getRange(type[0]);
    case ZYNT::TYPE_BOOL:
    case ZYNT::TYPE_LOCATION:
      return TRUTH;
    case ZYNT::TYPE_RANGE: {
      const auto bounds = type.bounds();
      // Each bound is compiled and run anew on every call, so asking for a range uses the
      // compiler's program for a moment, and a bound that cannot be evaluated surfaces as an
      // exception here.
      return IntInterval(compiler_->evaluateConstant(bounds.first), compiler_->evaluateConstant(bounds.second));
    }
    case ZYNT::TYPE_INT:
      // An int without declared bounds can hold any value.
      return FULL;
    default:
      throw UndefinedRangeException("ExpressionAnalyser::getRange(type_t): " + type.text());
  }
}

IntInterval ExpressionAnalyser::getDeclaredRange(const expression_t& e) const {
  Symbol* s = lookupSymbol(e);
  if (s == nullptr) {
    // Without a symbol, as for a field of a call's result, only the type of the expression is left
    // to go by.
    return getRange(e.valueType());
  }
  // Template parameters are bound to their arguments; a declared variable
  // also carries its initialiser as value, but it can change, so only its
  // type bounds it.
  if (s->parameter && s->bound) {
    // A reference parameter can change through the variable it is bound to, so the type of that
    // variable bounds it. An argument that names no known symbol is handled by the range of the
    // argument expression below.
    if (s->reference && !s->value.isNull()) {
      if (Symbol* target = lookupSymbol(s->value)) {
        return getRange(target->type);
      }
    }
    if (!s->value.isNull()) {
      return getRange(s->value);
    }
    return getRange(s->type);
  }
  // Constants are bounded by their stored values, which is tighter than their type: with elements
  // 2, 9 and 4 and an index in [0, 1], the result is [2, 9].
  if (s->type.denotesConstant() && !s->reference) {
    LocationSet locations;
    collectPossibleIndex(e, locations);
    IntInterval result;
    for (const PossibleLocation& location : locations) {
      Variable* v = compiler_->variableAt(static_cast<int32_t>(location.index));
      if (!v->isConstant()) {
        // The iteration variable of a loop in a function body has a
        // constant type but lives in a static slot that the loop sets.
        return getRange(s->type);
      }
      // Constants are read with a null state, which is why the isConstant() test has to come
      // first.
      result = result.hull(IntInterval(v->getValue(nullptr)));
    }
    return result;
  }
  return getRange(s->type);
}

IntInterval ExpressionAnalyser::sumRange(const expression_t& e) const {
  const type_t boundType = e.operand(0).symbol().declaredType();
  const auto bounds = boundType.bounds();
  if (bounds.first.isNull() || bounds.second.isNull()) {
    return getRange(e.valueType());
  }
  const int64_t lower = compiler_->evaluateConstant(bounds.first);
  const int64_t upper = compiler_->evaluateConstant(bounds.second);
  // The test keeps an empty domain from giving a negative count, which would swap the ends of the
  // product.
  const int64_t count = upper < lower ? 0 : upper - lower + 1;
  const IntInterval body = getRange(e.operand(1));
  if (body.isVoid()) {
    return IntInterval(0);
  }
  // Four iterations of a body in [-1, 5] give [-4, 20]. The count is at most 2^32 and the body's
  // magnitude at most 2^31, so the products still fit into 64 bits.
  return interval(count * body.lower, count * body.upper);
}

IntInterval ExpressionAnalyser::getRange(const expression_t& e) const {
  const NodeKind kind = e.nodeKind();
  if ((kind >= ZYNT::ADD && kind <= ZYNT::MAXIMUM) || (kind >= ZYNT::LESS && kind <= ZYNT::GREATER)) {
    return rangeOfBinary(e.operand(0), kind, e.operand(1));
  }
  if (kind >= ZYNT::ASSIGN_ADD && kind <= ZYNT::ASSIGN_SHIFT_RIGHT) {
    // Indexed by the distance from ASSIGN_ADD, so the entries have to follow the order in which
    // NodeKind lists the compound assignments.
    static constexpr NodeKind OPERATORS[] = {ZYNT::ADD,        ZYNT::SUBTRACT,    ZYNT::DIVIDE,     ZYNT::REMAINDER,
                                             ZYNT::MULTIPLY,   ZYNT::BITWISE_AND, ZYNT::BITWISE_OR, ZYNT::BITWISE_XOR,
                                             ZYNT::SHIFT_LEFT, ZYNT::SHIFT_RIGHT};
    const NodeKind op = OPERATORS[kind - ZYNT::ASSIGN_ADD];
    // The stored result cannot leave the declared range: for x in [0, 10], x += 5 computes [5, 15]
    // and yields [5, 10].
    return getDeclaredRange(e.operand(0)).overlap(rangeOfBinary(e.operand(0), op, e.operand(1)));
  }
  switch (kind) {
    case ZYNT::LOGICAL_NOT: {
      const IntInterval t = truthRange(getRange(e.operand(0)));
      // Negation swaps the ends: an operand that is surely non-zero has truth [1, 1] and gives [0,
      // 0], and [0, 1] stays [0, 1].
      return IntInterval(1 - t.upper, 1 - t.lower);
    }
    case ZYNT::ASSIGN:
      return getDeclaredRange(e.operand(0)).overlap(getRange(e.operand(1)));
    case ZYNT::SYMBOL_REFERENCE:
    case ZYNT::ARRAY_INDEXING:
    case ZYNT::FIELD_ACCESS:
      return getDeclaredRange(e);
    case ZYNT::CONSTANT_VALUE:
      return IntInterval(e.intValue());
    // The postfix forms yield the value from before the change, so the operand's own range
    // applies.
    case ZYNT::INCREMENT_AFTER:
    case ZYNT::DECREMENT_AFTER:
      return getRange(e.operand(0));
    // Only the lower end moves, because the new value must still fit the declaration: for x in [0,
    // 5], ++x lies in [1, 5]. The decrement below mirrors this.
    case ZYNT::INCREMENT_BEFORE: {
      const IntInterval d = getDeclaredRange(e.operand(0));
      return interval(int64_t(d.lower) + 1, d.upper);
    }
    case ZYNT::DECREMENT_BEFORE: {
      const IntInterval d = getDeclaredRange(e.operand(0));
      return interval(d.lower, int64_t(d.upper) - 1);
    }
    case ZYNT::NEGATE: {
      const IntInterval a = getRange(e.operand(0));
      // The ends trade places, so [-3, 8] becomes [-8, 3]. The negated INT32_MIN is 2^31 in 64
      // bits and clamps to INT32_MAX.
      return interval(-int64_t(a.upper), -int64_t(a.lower));
    }
    case ZYNT::CONDITIONAL: {
      const IntInterval t = truthRange(getRange(e.operand(0)));
      // Both branches count only while the condition is undecided. A condition in [2, 5] takes the
      // second operand alone, and [0, 0] takes the third alone.
      if (t.lower == 0 && t.upper == 1) {
        return getRange(e.operand(1)).hull(getRange(e.operand(2)));
      }
      return t.lower == 1 ? getRange(e.operand(1)) : getRange(e.operand(2));
    }
    case ZYNT::SEQUENCE:
      return getRange(e.operand(1));
    case ZYNT::FUNCTION_CALL:
      return getRange(e.valueType());
    case ZYNT::FOR_ALL:
    case ZYNT::EXISTS:
      return TRUTH;
    case ZYNT::SUM_OVER:
      return sumRange(e);
    default:
      // Kinds without a rule of their own take the values of their type.
      try {
        return getRange(e.valueType());
      } catch (const UndefinedRangeException&) {
        // Replaces the message about the type with one that names the whole expression.
        throw UndefinedRangeException("getRange: " + e.text());
      }
  }
}

IntInterval ExpressionAnalyser::rangeOfBinary(const expression_t& a, NodeKind kind, const expression_t& b) const {
  // These kinds are refused before the operand ranges are computed, so the message names both
  // operands instead of the first type without an interval.
  if (kind == ZYNT::CLOCK_RATE || kind == ZYNT::RATIO) {
    throw UndefinedRangeException("rangeOfBinary: " + a.text() + " " + b.text());
  }
  const IntInterval A = getRange(a);
  const IntInterval B = getRange(b);
  const int64_t al = A.lower;
  const int64_t ah = A.upper;
  const int64_t bl = B.lower;
  const int64_t bh = B.upper;
  // Serves operations whose extremes lie at the ends of the operand ranges. For [-2, 3] * [4, 5]
  // the corners are -8, -10, 12 and 15, which give [-10, 15].
  auto corners = [](int64_t p, int64_t q, int64_t r, int64_t s) {
    return interval(std::min({p, q, r, s}), std::max({p, q, r, s}));
  };
  switch (kind) {
    case ZYNT::ADD:
      return interval(al + bl, ah + bh);
    case ZYNT::SUBTRACT:
      return interval(al - bh, ah - bl);
    case ZYNT::MULTIPLY:
      return corners(al * bl, al * bh, ah * bl, ah * bh);
    case ZYNT::DIVIDE: {
      int64_t d1 = 0;
      int64_t d2 = 0;
      if (bl == 0 && bh == 0) {
        // Only a division by zero, which fails at run time: any value.
        return FULL;
      }
      // Picks the divisors that give the extreme quotients while leaving out zero. Bounds of the
      // same sign are used as they are; a zero bound is replaced by its nearest non-zero
      // neighbour, so [10, 20] / [0, 4] uses 1 and 4 and gives [2, 20]. When zero lies strictly
      // inside, -1 and 1 give the largest magnitudes: [10, 20] / [-3, 5] gives [-20, 20].
      if (bl * bh > 0) {
        d1 = bl;
        d2 = bh;
      } else if (bl == 0) {
        d1 = 1;
        d2 = bh;
      } else if (bh == 0) {
        d1 = bl;
        d2 = -1;
      } else {
        d1 = -1;
        d2 = 1;
      }
      // In 64 bits INT32_MIN / -1 is 2^31, which clamps to the top.
      return corners(al / d1, al / d2, ah / d1, ah / d2);
    }
    case ZYNT::REMAINDER: {
      // Two single values have one exact remainder, such as 17 % 5 = 2. With a zero divisor there
      // is no value to compute, so the full range is returned.
      if (al == ah && bl == bh) {
        if (bl == 0) {
          return FULL;
        }
        return IntInterval(clamp(al % bl));
      }
      // A remainder takes the sign of the dividend and is no larger in magnitude than either
      // operand: [-7, 20] % [1, 5] has j = 5 and gives [-5, 5]. Zero is always included, as the
      // dividend may be a multiple of the divisor.
      const int64_t j = std::max(std::abs(bl), std::abs(bh));
      return interval(std::min<int64_t>(0, std::max(al, -j)), std::max<int64_t>(0, std::min(ah, j)));
    }
    case ZYNT::BITWISE_AND:
    case ZYNT::BITWISE_OR:
    case ZYNT::BITWISE_XOR: {
      const int64_t m = allOnesCovering(std::max({std::abs(al), std::abs(ah), std::abs(bl), std::abs(bh)}));
      const bool an = al < 0;
      const bool bn = bl < 0;
      if (kind == ZYNT::BITWISE_AND) {
        return an && bn ? interval(-m, 0) : interval(0, m);
      }
      if (kind == ZYNT::BITWISE_OR) {
        return an || bn ? interval(-m, 0) : interval(0, m);
      }
      if (!an && !bn) {
        return interval(0, m);
      }
      return an && bn ? interval(-m, 0) : interval(-m, m);
    }
    case ZYNT::SHIFT_LEFT:
    case ZYNT::SHIFT_RIGHT: {
      // The shift below is only evaluated for counts from 0 to 31, as C++ leaves negative counts
      // undefined.
      if (bl < 0 || bh > 31) {
        return FULL;
      }
      // Multiplying by a power of two gives a defined result for negative v as well. The largest
      // magnitude is 2^31 * 2^31 = 2^62, so nothing overflows before the clamp.
      auto shift = [kind](int64_t v, int64_t n) { return kind == ZYNT::SHIFT_LEFT ? v * (int64_t(1) << n) : v >> n; };
      return corners(shift(al, bl), shift(al, bh), shift(ah, bl), shift(ah, bh));
    }
    case ZYNT::LOGICAL_AND:
      // The lower end is 1 when the result is certain to be true, the upper end 0 when it is
      // certain to be false. [1, 3] && [0, 2] gives [0, 1].
      return IntInterval(!A.includes(0) && !B.includes(0) ? 1 : 0, mayBeNonZero(A) && mayBeNonZero(B) ? 1 : 0);
    case ZYNT::LOGICAL_OR:
      return IntInterval(!A.includes(0) || !B.includes(0) ? 1 : 0, mayBeNonZero(A) || mayBeNonZero(B) ? 1 : 0);
    case ZYNT::MINIMUM:
      return IntInterval(std::min(A.lower, B.lower), std::min(A.upper, B.upper));
    case ZYNT::MAXIMUM:
      return IntInterval(std::max(A.lower, B.lower), std::max(A.upper, B.upper));
    case ZYNT::LESS:
      // The lower end asks whether every pair of values satisfies the comparison, the upper end
      // whether some pair does. [0, 2] < [3, 5] gives [1, 1], and [0, 3] < [3, 5] gives [0, 1]
      // because of the pair 3 and 3. The other orderings work the same way.
      return IntInterval(ah < bl, al < bh);
    case ZYNT::LESS_EQUAL:
      return IntInterval(ah <= bl, al <= bh);
    case ZYNT::EQUAL:
      // Equality is certain only when both sides are the same single value, and possible when the
      // intervals share a value: [1, 4] and [4, 6] give [0, 1]. NOT_EQUAL swaps and negates the
      // two tests.
      return IntInterval(A.hull(B).cardinality() <= 1, !A.overlap(B).isVoid());
    case ZYNT::NOT_EQUAL:
      return IntInterval(A.overlap(B).isVoid(), A.hull(B).cardinality() > 1);
    case ZYNT::GREATER_EQUAL:
      return IntInterval(al >= bh, ah >= bl);
    case ZYNT::GREATER:
      return IntInterval(al > bh, ah > bl);
    default:
      throw UndefinedRangeException("rangeOfBinary: " + a.text() + " " + b.text());
  }
}

void ExpressionAnalyser::collectPossibleIndex(const expression_t& e, LocationSet& locations) const {
  LocationList listed;
  listPossibleIndex(e, listed);
  // The set sorts the locations and drops the remaining repeats, which singleLocation relies on
  // when it counts them.
  locations.insert(listed.begin(), listed.end());
}

void ExpressionAnalyser::listPossibleIndex(const expression_t& e, LocationList& locations) const {
  if (e.isNull()) {
    return;
  }
  const NodeKind kind = e.nodeKind();
  switch (kind) {
    case ZYNT::SYMBOL_REFERENCE: {
      Symbol* s = scope_ == nullptr ? nullptr : scope_->find(e.symbol());
      if (s == nullptr) {
        return;
      }
      if (!s->reference) {
        locations.push_back({s, static_cast<uint32_t>(s->getOffset())});
      } else if (!s->value.isNull()) {
        // A reference stands for what its argument or initialiser denotes.
        listPossibleIndex(s->value, locations);
      }
      return;
    }
    case ZYNT::ARRAY_INDEXING: {
      const IntInterval r = getRange(e.operand(1));
      LocationList arrays;
      listPossibleIndex(e.operand(0), arrays);
      // An expression such as c ? a : a lists the same array twice. Without this, each level of
      // indexing would expand all elements again for every repeat.
      withoutRepeats(arrays);
      for (const PossibleLocation& array : arrays) {
        Symbol* element = array.symbol->firstChild();
        // The index range is cut to the array bounds. An array over [2, 5] at cell 10 with
        // elements of size 3 and an index in [3, 9] gives cells 13, 16 and 19. An index entirely
        // outside the bounds adds nothing.
        const int64_t from = std::max<int64_t>(r.lower, array.symbol->lower);
        const int64_t to = std::min<int64_t>(r.upper, array.symbol->upper);
        // The 64-bit counter lets the loop end even when the last index is INT32_MAX.
        for (int64_t v = from; v <= to; ++v) {
          const int64_t index = int64_t(array.index) + (v - array.symbol->lower) * element->size;
          locations.push_back({element, static_cast<uint32_t>(index)});
        }
      }
      return;
    }
    case ZYNT::FIELD_ACCESS: {
      LocationList records;
      listPossibleIndex(e.operand(0), records);
      withoutRepeats(records);
      for (const PossibleLocation& record : records) {
        Symbol* field = record.symbol->findById(e.fieldIndex());
        if (field == nullptr) {
          continue;
        }
        // A reference field stands for what it was bound to, so its value is followed and the
        // record's own offset is not used.
        if (field->reference) {
          listPossibleIndex(field->value, locations);
        } else {
          locations.push_back({field, record.index + static_cast<uint32_t>(field->offset)});
        }
      }
      return;
    }
    case ZYNT::INCREMENT_BEFORE:
    case ZYNT::DECREMENT_BEFORE:
      listPossibleIndex(e.operand(0), locations);
      return;
    // Either branch may be the one designated, so both are listed without looking at the range of
    // the condition.
    case ZYNT::CONDITIONAL:
      listPossibleIndex(e.operand(1), locations);
      listPossibleIndex(e.operand(2), locations);
      return;
    case ZYNT::SEQUENCE:
      listPossibleIndex(e.operand(1), locations);
      return;
    default:
      break;
  }
  // An assignment used as an lvalue designates its left side.
  if (kind >= ZYNT::ASSIGN && kind <= ZYNT::ASSIGN_SHIFT_RIGHT) {
    listPossibleIndex(e.operand(0), locations);
    return;
  }
  if ((kind >= ZYNT::QUERY_SIMULATION_BELOW && kind <= ZYNT::QUOTIENT) ||
      (kind >= ZYNT::ALWAYS_UNTIL && kind <= ZYNT::INFIMUM_QUERY) || kind == ZYNT::OBSERVER_BOUNDS_CHECK ||
      kind >= ZYNT::TYPE_UNKNOWN) {
    notSupported(e);
  }
  // Anything else is no lvalue.
}

PossibleLocation ExpressionAnalyser::singleLocation(const expression_t& e) const {
  LocationSet locations;
  collectPossibleIndex(e, locations);
  // No location and several locations give the same null symbol, so callers cannot tell the two
  // cases apart.
  return locations.size() == 1 ? *locations.begin() : PossibleLocation{};
}

namespace {

// Adds the cells of each location.
template <typename Locations>
void addCellsOf(const Locations& locations, CellSet& cells) {
  for (const PossibleLocation& location : locations) {
    const int32_t size = location.symbol->size;
    // A location names only its first cell: index 13 with size 3 adds cells 13, 14 and 15.
    for (int32_t k = 0; k < size; ++k) {
      cells.insert(static_cast<int>(location.index) + k);
    }
  }
}

}  // namespace

void ExpressionAnalyser::addCells(const LocationSet& locations, CellSet& cells) { addCellsOf(locations, cells); }

void ExpressionAnalyser::collectReads(const expression_t& e, CellSet& reads) const {
  if (e.isNull()) {
    return;
  }
  const NodeKind kind = e.nodeKind();
  // What the operands designate, read as a whole (repeats are harmless).
  LocationList locations;
  auto both = [&](int32_t i, int32_t j) {
    collectReads(e.operand(i), reads);
    collectReads(e.operand(j), reads);
  };
  // The recursion finds reads nested inside the operands, but a bare variable adds nothing there.
  // Listing the operands' locations is what adds their own cells: in a[i] + x, the recursion adds
  // i, and the listing adds x and the elements a[i] may be.
  if ((kind >= ZYNT::ADD && kind <= ZYNT::MAXIMUM) || kind == ZYNT::RATIO ||
      (kind >= ZYNT::LESS && kind <= ZYNT::GREATER)) {
    both(0, 1);
    listPossibleIndex(e.operand(0), locations);
    listPossibleIndex(e.operand(1), locations);
  } else if (kind >= ZYNT::ASSIGN && kind <= ZYNT::ASSIGN_SHIFT_RIGHT) {
    both(0, 1);
    listPossibleIndex(e.operand(1), locations);
  } else if (kind >= ZYNT::INCREMENT_AFTER && kind <= ZYNT::DECREMENT_BEFORE) {
    collectReads(e.operand(0), reads);
    listPossibleIndex(e.operand(0), locations);
  } else if (kind == ZYNT::CLOCK_RATE || kind == ZYNT::LOGICAL_NOT || kind == ZYNT::NEGATE) {
    collectReads(e.operand(0), reads);
    listPossibleIndex(e.operand(0), locations);
  } else {
    switch (kind) {
      case ZYNT::FOR_ALL:
      case ZYNT::EXISTS:
      case ZYNT::SUM_OVER:
        collectReads(e.operand(1), reads);
        break;
      case ZYNT::SYMBOL_REFERENCE:
      case ZYNT::CONSTANT_VALUE:
      case ZYNT::REAL_LITERAL:
        break;
      // Evaluating the index reads its cells. The element itself is only designated, so the
      // enclosing expression decides whether it is read.
      case ZYNT::ARRAY_INDEXING:
        both(0, 1);
        listPossibleIndex(e.operand(1), locations);
        break;
      case ZYNT::EXPRESSION_LIST:
        for (int32_t i = 0; i < e.operandCount(); ++i) {
          collectReads(e.operand(i), reads);
        }
        for (int32_t i = 0; i < e.operandCount(); ++i) {
          listPossibleIndex(e.operand(i), locations);
        }
        break;
      case ZYNT::FIELD_ACCESS:
      case ZYNT::SYNCHRONISATION:
        collectReads(e.operand(0), reads);
        break;
      // The condition's value is consumed here, whereas the locations of the branches are those of
      // the whole expression and are left to the enclosing one.
      case ZYNT::CONDITIONAL:
        collectReads(e.operand(0), reads);
        collectReads(e.operand(1), reads);
        collectReads(e.operand(2), reads);
        listPossibleIndex(e.operand(0), locations);
        break;
      case ZYNT::SEQUENCE:
        both(0, 1);
        break;
      case ZYNT::FUNCTION_CALL:
        // Operand 0 names the function, so the arguments start at 1. Their cells count as read
        // without a distinction between value and reference parameters.
        for (int32_t i = 1; i < e.operandCount(); ++i) {
          collectReads(e.operand(i), reads);
        }
        for (int32_t i = 1; i < e.operandCount(); ++i) {
          listPossibleIndex(e.operand(i), locations);
        }
        if (e.operand(0).nodeKind() != ZYNT::FIELD_ACCESS) {
          if (Symbol* function = lookupSymbol(e.operand(0))) {
            analyseFunctionReads(function, reads);
          }
        }
        break;
      default:
        // The Bug thrown next carries only the number of the kind, so the text of the expression
        // is printed first.
        std::cerr << e.text() << '\n';
        notSupported(e);
    }
  }
  addCellsOf(locations, reads);
}

void ExpressionAnalyser::collectWrites(const expression_t& e, CellSet& writes) const {
  if (e.isNull()) {
    return;
  }
  const NodeKind kind = e.nodeKind();
  auto singleWrite = [&](const expression_t& target) {
    // A write is certain only if the target is unambiguous: with i in [0, 1], a[i] = 0 adds no
    // cell for a, while a[1] = 0 adds that element's cells.
    const PossibleLocation location = singleLocation(target);
    if (location.symbol != nullptr) {
      addCells(LocationSet{location}, writes);
    }
  };
  if ((kind >= ZYNT::ADD && kind <= ZYNT::BITWISE_XOR) || kind == ZYNT::SHIFT_LEFT || kind == ZYNT::SHIFT_RIGHT ||
      kind == ZYNT::MINIMUM || kind == ZYNT::MAXIMUM || kind == ZYNT::RATIO ||
      (kind >= ZYNT::LESS && kind <= ZYNT::GREATER) || kind == ZYNT::ARRAY_INDEXING || kind == ZYNT::SEQUENCE) {
    collectWrites(e.operand(0), writes);
    collectWrites(e.operand(1), writes);
    return;
  }
  if (kind >= ZYNT::ASSIGN && kind <= ZYNT::ASSIGN_SHIFT_RIGHT) {
    // The target is walked too, since an index can contain an assignment: a[i = 2] = 0 writes i as
    // well as a[2].
    collectWrites(e.operand(0), writes);
    collectWrites(e.operand(1), writes);
    singleWrite(e.operand(0));
    return;
  }
  if (kind >= ZYNT::INCREMENT_AFTER && kind <= ZYNT::DECREMENT_BEFORE) {
    collectWrites(e.operand(0), writes);
    singleWrite(e.operand(0));
    return;
  }
  switch (kind) {
    case ZYNT::LOGICAL_AND:
    case ZYNT::LOGICAL_OR:
    case ZYNT::CLOCK_RATE:
    case ZYNT::LOGICAL_NOT:
    case ZYNT::NEGATE:
    case ZYNT::FIELD_ACCESS:
    case ZYNT::SYNCHRONISATION:
      // The right operand of && and || may not be evaluated.
      collectWrites(e.operand(0), writes);
      return;
    case ZYNT::FOR_ALL:
    case ZYNT::EXISTS:
    case ZYNT::SUM_OVER:
      collectWrites(e.operand(1), writes);
      return;
    case ZYNT::CONDITIONAL: {
      collectWrites(e.operand(0), writes);
      // Each branch gets its own set, and only cells found in both are kept, as only one branch
      // runs. c ? (x = 1) : (x = 2) adds x; with y = 2 in the second branch, neither is added.
      // What the condition writes is added directly.
      CellSet first;
      CellSet second;
      collectWrites(e.operand(1), first);
      collectWrites(e.operand(2), second);
      for (const int cell : first) {
        if (second.contains(cell)) {
          writes.insert(cell);
        }
      }
      return;
    }
    case ZYNT::SYMBOL_REFERENCE:
    case ZYNT::CONSTANT_VALUE:
    case ZYNT::FUNCTION_CALL:
    case ZYNT::REAL_LITERAL:
      return;
    default:
      notSupported(e);
  }
}

void ExpressionAnalyser::analyseFunctionReads(Symbol* function, CellSet& reads) const {
  auto* record = static_cast<ZYNT::FunctionRecord*>(function->userData);
  // A function without a record or body adds nothing, and nothing is remembered for it.
  if (record == nullptr || record->body == nullptr) {
    return;
  }
  auto known = functionReads_->find(function);
  if (known == functionReads_->end()) {
    ExpressionAnalyser inner(compiler_);
    // With the function as scope, its parameters and local variables are found before the names
    // outside it.
    inner.setScope(function);
    // Sharing the map lets functions called from this body be remembered as well, for use by the
    // outer analyser.
    inner.functionReads_ = functionReads_;
    // Collected apart from reads, which may already hold cells of the caller that must not enter
    // the remembered entry.
    CellSet bodyReads;
    FunctionAnalyserRead visitor(inner, bodyReads);
    record->body->acceptVisitor(visitor);
    // Nested calls may have added entries during the walk and invalidated the earlier iterator, so
    // the one from emplace() is taken. If the walk throws, no entry is made for this function.
    known = functionReads_->emplace(function, bodyReads.toIndexSet()).first;
  }
  reads.insert(known->second.begin(), known->second.end());
}
