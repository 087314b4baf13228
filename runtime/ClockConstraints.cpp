/*
 * Implements expression nodes that constrain, combine and read clocks. Single constraints are
 * merged by ClockExpr::conjoin() or joined under AndExpr and OrExpr, and negation builds new
 * nodes. Evaluating a constraint is more than a test: it hands the terms to the state's
 * constrain(), which can narrow a symbolic state's zone, so operand order matters and OrExpr saves
 * and restores the zone around its branches. A ClockExpr decides at its first evaluation whether
 * its terms can be cached.
 */
#include "runtime/ClockConstraints.h"

#include <alloca.h>

#include <cmath>
#include <mutex>
#include <typeinfo>
#include <utility>

#include "base/Exceptions.h"
#include "runtime/ExpressionVisitor.h"
#include "runtime/PublicState.h"
#include "runtime/SymbolicState.h"

namespace {
bool isExactly(const ExpressionRef& e, const std::type_info& type) {
  const Expression& node = *e;
  return typeid(node) == type;
}

void addAll(IndexSet& into, const IndexSet& from) { into.insert(from); }

// Encodes a concrete reading rounded to an integer as a bound attained at
// that value; the value is kept within the range of a bound's constant.
int32_t attainedBound(double rounded) {
  // The clamp comes before the cast because converting an out-of-range double to int32_t is
  // undefined. An infinite reading ends at plus or minus the limit.
  constexpr double limit = dbm::BOUND_VALUE_INFINITY - 1;
  const double value = std::fmax(-limit, std::fmin(limit, rounded));
  return dbm::rawNonStrict(static_cast<int32_t>(value));
}
}  // namespace

// --- ClockConstraint ---------------------------------------------------------

ClockConstraint::ClockConstraint(ExpressionRef clockI, ExpressionRef clockJ, ExpressionRef bound, int strict,
                                 std::set<int> clocksI, std::set<int> clocksJ, int32_t boundMin, int32_t boundMax,
                                 std::set<int> reads)
    : clockI(std::move(clockI)),
      clockJ(std::move(clockJ)),
      bound(std::move(bound)),
      strict(strict),
      clocksI(std::move(clocksI)),
      clocksJ(std::move(clocksJ)),
      boundMin(boundMin),
      boundMax(boundMax),
      reads(std::move(reads)) {
  if (this->clockI == nullptr || this->clockJ == nullptr || this->bound == nullptr) {
    throw Bug("ClockConstraint needs a clock, a clock and a bound expression.");
  }
}

// Swaps the clocks, negates the bound and flips strictness: i - j < 5 becomes j - i <= -5, and a
// bound range of 2..7 becomes -7..-2. The flip needs strict to be 0 or 1. The new bound is a
// Product and not a Constant, so prepare() does not cache a negated term.
ClockConstraint ClockConstraint::negated() const {
  ExpressionRef negatedBound(new Product(ExpressionRef(new Constant(-1)), bound));
  return ClockConstraint(clockJ, clockI, negatedBound, 1 - strict, clocksJ, clocksI, -boundMax, -boundMin, reads);
}

// --- ClockExpr -----------------------------------------------------------------

ClockExpr::ClockExpr(const ClockConstraint& term) : terms{term} { reads = term.reads; }

// A null operand counts as no condition, so two nulls answer null. Two plain clock expressions
// merge into one, which lets the state take all terms in a single constrain() call.
ExpressionRef ClockExpr::conjoin(ExpressionRef p, ExpressionRef q) {
  if (p == nullptr) {
    return q;
  }
  if (q == nullptr) {
    return p;
  }
  if (isExactly(p, typeid(ClockExpr)) && isExactly(q, typeid(ClockExpr))) {
    const auto& first = static_cast<const ClockExpr&>(*p);
    const auto& second = static_cast<const ClockExpr&>(*q);
    auto* result = new ClockExpr(first);  // flags, sets and terms; own count 0
    result->terms.insert(result->terms.end(), second.terms.begin(), second.terms.end());
    addAll(result->reads, second.reads);
    // A copied cache could at most cover the first operand's terms, so the merged expression has
    // to be prepared again.
    result->cache.clear();
    result->mode = Mode::prepare;
    return ExpressionRef(result);
  }
  return ExpressionRef(new AndExpr(std::move(p), std::move(q)));
}

void ClockExpr::accept(ExpressionVisitor& visitor) const { visitor.visitClockExpr(*this); }

// A conjunction turns into a disjunction of negated terms, nested to the left: a, b, c give (not a
// or not b) or not c. It needs at least one term.
ExpressionRef ClockExpr::negate() {
  ExpressionRef result(new ClockExpr(terms.front().negated()));
  for (std::size_t k = 1; k < terms.size(); ++k) {
    result = new OrExpr(result, ExpressionRef(new ClockExpr(terms[k].negated())));
  }
  return result;
}

ClockExpr::Mode ClockExpr::prepare() {
  static std::mutex preparing;
  const std::lock_guard<std::mutex> lock(preparing);
  if (const Mode chosen = mode.load(std::memory_order_relaxed); chosen != Mode::prepare) {
    return chosen;
  }
  cache.clear();
  bool literal = true;
  // Only plain Constant nodes qualify, because they are evaluated below with a null state. One
  // other operand makes the whole expression dynamic.
  for (const ClockConstraint& term : terms) {
    literal = literal && isExactly(term.clockI, typeid(Constant)) && isExactly(term.clockJ, typeid(Constant)) &&
              isExactly(term.bound, typeid(Constant));
  }
  Mode chosen = Mode::dynamic;
  if (literal) {
    cache.reserve(terms.size());
    for (const ClockConstraint& term : terms) {
      cache.push_back({term.clockI->evaluate(nullptr), term.clockJ->evaluate(nullptr),
                       dbm::rawBound(term.bound->evaluate(nullptr), term.strict != 0)});
    }
    chosen = Mode::cached;
  }
  // Stored last and with release order, so that a thread whose acquire load in evaluate() sees
  // cached also sees the filled cache. If an evaluation above throws, the mode stays prepare and
  // the next call starts over.
  mode.store(chosen, std::memory_order_release);
  return chosen;
}

int32_t ClockExpr::evaluate(PublicState* state) {
  Mode current = mode.load(std::memory_order_acquire);
  if (current == Mode::prepare) {
    current = prepare();
  }
  if (current == Mode::cached) {
    return state->constrain(cache.data(), static_cast<uint32_t>(cache.size())) ? 1 : 0;
  }
  return evaluateDynamic(state);
}

// All terms are computed before the state is touched, so a term whose
// expression fails leaves the state as it was. The array lives on this
// call's stack: no allocation per evaluation.
int32_t ClockExpr::evaluateDynamic(PublicState* state) {
  const std::size_t n = terms.size();
  auto* constraints = static_cast<dbm::Constraint*>(alloca(n * sizeof(dbm::Constraint)));
  for (std::size_t k = 0; k < n; ++k) {
    const ClockConstraint& term = terms[k];
    const int32_t i = term.clockI->evaluate(state);
    const int32_t j = term.clockJ->evaluate(state);
    const int32_t bound = term.bound->evaluate(state);
    constraints[k] = {i, j, dbm::rawBound(bound, term.strict != 0)};
  }
  return state->constrain(constraints, static_cast<uint32_t>(n)) ? 1 : 0;
}

// --- ClockExprPool -------------------------------------------------------------

namespace {
// Mixes the addresses of the expressions, so separately built ones generally hash apart even when
// they read the same. The clock sets and reads are left out; sameTerm() compares them.
std::size_t hashOf(const ClockConstraint& term) {
  std::size_t hash = 14695981039346656037ull;
  auto mix = [&](std::size_t word) { hash = (hash ^ word) * 1099511628211ull; };
  mix(reinterpret_cast<std::uintptr_t>(term.clockI.get()));
  mix(reinterpret_cast<std::uintptr_t>(term.clockJ.get()));
  mix(reinterpret_cast<std::uintptr_t>(term.bound.get()));
  mix(static_cast<std::size_t>(term.strict));
  mix(static_cast<std::size_t>(static_cast<uint32_t>(term.boundMin)));
  mix(static_cast<std::size_t>(static_cast<uint32_t>(term.boundMax)));
  return hash;
}

bool sameTerm(const ClockConstraint& a, const ClockConstraint& b) {
  return a.clockI == b.clockI && a.clockJ == b.clockJ && a.bound == b.bound && a.strict == b.strict &&
         a.boundMin == b.boundMin && a.boundMax == b.boundMax && a.clocksI == b.clocksI && a.clocksJ == b.clocksJ &&
         a.reads == b.reads;
}
}  // namespace

// Comparing the first term is enough: a pooled expression is made from one term, and conjoin()
// extends a copy instead of its operands. The pool's references keep the expressions alive, so an
// address used in a hash is not reused.
ObjectRef<ClockExpr> ClockExprPool::share(const ClockConstraint& term) {
  const std::size_t hash = hashOf(term);
  const auto [first, last] = built_.equal_range(hash);
  for (auto it = first; it != last; ++it) {
    if (sameTerm(it->second->getTerms().front(), term)) {
      return it->second;
    }
  }
  ObjectRef<ClockExpr> made(new ClockExpr(term));
  built_.emplace(hash, made);
  return made;
}

// --- AndExpr, OrExpr -------------------------------------------------------------

AndExpr::AndExpr(ExpressionRef left, ExpressionRef right) : left(std::move(left)), right(std::move(right)) {
  if (this->left == nullptr || this->right == nullptr) {
    throw Bug("AndExpr needs two operands.");
  }
  trivial = this->left->trivial && this->right->trivial;
  convex = this->left->convex && this->right->convex;
  reads = this->left->reads;
  addAll(reads, this->right->reads);
}

void AndExpr::accept(ExpressionVisitor& visitor) const {
  left->accept(visitor);
  right->accept(visitor);
  visitor.visitAndExpr(*this);
}

ExpressionRef AndExpr::negate() {
  ExpressionRef notLeft = left->negate();
  ExpressionRef notRight = right->negate();
  return ExpressionRef(new OrExpr(notLeft, notRight));
}

// The right operand sees the state as the left one narrowed it. When the right one fails, nothing
// here undoes that.
int32_t AndExpr::evaluate(PublicState* state) {
  if (left->evaluate(state) == 0) {
    return 0;
  }
  return right->evaluate(state) != 0 ? 1 : 0;
}

OrExpr::OrExpr(ExpressionRef left, ExpressionRef right) : left(std::move(left)), right(std::move(right)) {
  if (this->left == nullptr || this->right == nullptr) {
    throw Bug("OrExpr needs two operands.");
  }
  trivial = this->left->trivial && this->right->trivial;
  convex = this->left->trivial ? this->right->convex : false;
  reads = this->left->reads;
  addAll(reads, this->right->reads);
}

void OrExpr::accept(ExpressionVisitor& visitor) const {
  left->accept(visitor);
  right->accept(visitor);
  visitor.visitOrExpr(*this);
}

// Uses conjoin() rather than AndExpr, so that the negations of two single-term clock expressions
// end up in one ClockExpr.
ExpressionRef OrExpr::negate() {
  ExpressionRef notRight = right->negate();
  ExpressionRef notLeft = left->negate();
  return ClockExpr::conjoin(notLeft, notRight);
}

int32_t PublicState::evaluateDisjunction(Expression& left, Expression& right) {
  if (left.evaluate(this) != 0) {
    return 1;
  }
  return right.evaluate(this) != 0 ? 1 : 0;
}

int32_t OrExpr::evaluate(PublicState* state) {
  if (left->trivial || right->trivial) {
    // A trivial operand goes first: when it holds, no zone is touched.
    Expression* first = left.get();
    Expression* second = right.get();
    if (!left->trivial && right->trivial) {
      std::swap(first, second);
    }
    if (first->evaluate(state) != 0) {
      return 1;
    }
    return second->evaluate(state) != 0 ? 1 : 0;
  }
  if (state->asSymbolicState() == nullptr) {
    return state->evaluateDisjunction(*left, *right);
  }
  // Both operands restrict clocks: the federation becomes the union of the
  // parts where each holds.
  SymbolicState* symbolic = state->asSymbolicState();
  // Each operand can narrow the zone in place, so both must start from this copy. With x in 0..10
  // and x <= 3 or x >= 7, the left leaves 0..3, the zone goes back to 0..10, the right leaves
  // 7..10, and the union holds both parts.
  const dbm::fed_t whole = symbolic->zone;
  if (left->evaluate(state) == 0) {
    symbolic->zone = whole;
    return right->evaluate(state) != 0 ? 1 : 0;
  }
  const dbm::fed_t leftPart = symbolic->zone;
  symbolic->zone = whole;
  if (right->evaluate(state) != 0) {
    symbolic->zone.unionWith(leftPart);
  } else {
    symbolic->zone = leftPart;
  }
  return 1;
}

// --- SumExpr -----------------------------------------------------------------------

void SumExpr::addTerm(ExpressionRef term) {
  if (term == nullptr) {
    throw Bug("SumExpr needs a term.");
  }
  // While the sum is trivial, it takes over the flags of the new term. Once a non-trivial term is
  // in, any further one makes the sum non-convex for good, even a trivial one.
  if (trivial) {
    convex = term->convex;
    trivial = term->trivial;
  } else {
    convex = false;
  }
  addAll(reads, term->reads);
  addAll(writes, term->writes);
  // Terms go in at the front, so evaluate() and accept() run them in reverse order of adding,
  // which counts when a term writes.
  terms.push_front(std::move(term));
}

void SumExpr::accept(ExpressionVisitor& visitor) const {
  for (const ExpressionRef& term : terms) {
    term->accept(visitor);
  }
  visitor.visitSumExpr(*this);
}

ExpressionRef SumExpr::negate() { throw Bug("SumExpr cannot be negated."); }

int32_t SumExpr::evaluate(PublicState* state) {
  uint32_t sum = 0;  // wraps around instead of overflowing
  for (const ExpressionRef& term : terms) {
    sum += static_cast<uint32_t>(term->evaluate(state));
  }
  return static_cast<int32_t>(sum);
}

// --- SimpleConstraintExpr ----------------------------------------------------------

SimpleConstraintExpr::SimpleConstraintExpr(const dbm::Constraint& constraint) : constraint(constraint) {}

void SimpleConstraintExpr::accept(ExpressionVisitor& visitor) const { visitor.visitSimpleConstraintExpr(*this); }

// An encoded bound holds twice the value plus a strictness bit, so subtracting it from 1 negates
// the value and flips the bit: 11 (value 5, bit 1) becomes -10 (value -5, bit 0).
ExpressionRef SimpleConstraintExpr::negate() {
  return ExpressionRef(new SimpleConstraintExpr({constraint.j, constraint.i, 1 - constraint.bound}));
}

int32_t SimpleConstraintExpr::evaluate(PublicState* state) { return state->constrain(&constraint, 1) ? 1 : 0; }

// --- ClockSupExpr, ClockInfExpr ------------------------------------------------------

ClockSupExpr::ClockSupExpr(ExpressionRef clock, std::set<int> clocks)
    : clocks(std::move(clocks)), clock(std::move(clock)) {
  if (this->clock == nullptr) {
    throw Bug("ClockSupExpr needs a clock expression.");
  }
  reads = this->clock->reads;
}

void ClockSupExpr::accept(ExpressionVisitor& visitor) const { visitor.visitClockSupExpr(*this); }

ExpressionRef ClockSupExpr::negate() { throw Bug("ClockSupExpr cannot be negated."); }

// The clock expression yields the clock's index, and the kind of state picks the hook:
// symbolicBound() for a zone, concreteBound() for a reading. ClockInfExpr overrides both hooks and
// inherits the rest.
int32_t ClockSupExpr::evaluate(PublicState* state) {
  if (state == nullptr) {
    throw Bug("ClockIndexExp cannot be evaluated");
  }
  const int32_t c = clock->evaluate(state);
  if (SymbolicState* symbolic = state->asSymbolicState(); symbolic != nullptr) {
    return symbolicBound(symbolic->zone, static_cast<uint32_t>(c));
  }
  if (state->asConcreteState() != nullptr) {
    double reading = 0.0;
    state->getClockValue(c, reading);
    return concreteBound(reading);
  }
  throw Bug("ClockIndexExp cannot be evaluated");
}

// Rounds up so that, before clamping, the bound is not below the reading: 2.3 gives a non-strict
// 3, where ClockInfExpr rounds down to 2.
int32_t ClockSupExpr::concreteBound(double reading) const { return attainedBound(std::ceil(reading)); }

int32_t ClockSupExpr::symbolicBound(const dbm::fed_t& zone, uint32_t c) const { return zone.supBound(c); }

// Negates the value but keeps the strictness bit: -7 (value -4, bit 1) becomes 9 (value 4, bit 1),
// where plain negation would give 7. INT32_MIN is returned first, because negating it would
// overflow.
int32_t ClockInfExpr::symbolicBound(const dbm::fed_t& zone, uint32_t c) const {
  const dbm::RawBound lower = zone.infBound(c);
  if (lower == INT32_MIN) {
    return INT32_MIN;  // no zone
  }
  // The entry bounds -x_c from above; its negation bounds x_c from below with
  // the same strictness.
  return -(lower & ~1) | (lower & 1);
}

ClockInfExpr::ClockInfExpr(ExpressionRef clock, std::set<int> clocks)
    : ClockSupExpr(std::move(clock), std::move(clocks)) {}

int32_t ClockInfExpr::concreteBound(double reading) const { return attainedBound(std::floor(reading)); }
