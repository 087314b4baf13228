// Locations (invariants, rates) and edges (selects, guards,
// synchronisations, updates, probabilities), with the model's feature flags.

#include "zynt/checker/SymbolWalks.h"
#include "zynt/checker/TypeChecker.h"
#include "zynt/checker/TypeClasses.h"

#include <boost/container/small_vector.hpp>

namespace ZYNT {

namespace {

// The parts of one location invariant: its clock constraints and clock-rate
// equations, and the cost rate that is taken out of it.
struct InvariantParts {
  // Stays default-constructed when no cost equation is met; when several are met, the last one
  // visited wins and costRateCount tells that there were more.
  expression_t costRate;
  // Starts as the literal 1, so the first conjunct is joined to it: x <= 5 && y' == 0, typed as a
  // rate invariant, becomes (1 && x <= 5) && y' == 0.
  expression_t invariant = expression_t::makeInteger(1, SourceSpan());
  bool strict = false;
  bool clockRate = false;
  int32_t costRateCount = 0;

  // Grows the conjunction to the left, with the earlier result as operand 0. The new node takes
  // the span of c, so an error reported on the finished invariant points at the conjunct added
  // last.
  void conjoin(const expression_t& c, NodeKind kind) {
    if (invariant.isNull()) {
      invariant = c;
    } else {
      invariant =
          expression_t::makeBinary(LOGICAL_AND, invariant, c, c.sourceSpan(), type_t::makeBasic(kind, SourceSpan()));
    }
  }
};

// Such an expression holds no rate equation by its type, so splitInvariant can take it whole
// without looking inside.
bool isPlainConstraint(const expression_t& e) {
  const type_t t = e.valueType();
  return t.hasKind(TYPE_INVARIANT) || t.hasKind(TYPE_INT) || t.hasKind(TYPE_BOOL);
}

// Splits a typed invariant into its parts, conjuncts in the order met. Rate
// equations inside quantifiers and disjunctions only set flags; the whole
// quantifier or disjunction stays in the invariant. Walks without recursion.
void splitInvariant(InvariantParts& parts, const expression_t& root) {
  struct Item {
    expression_t e;
    bool insideQuantifier;
    bool conjoinWhole;  // the operand has been scanned: conjoin e itself
  };
  boost::container::small_vector<Item, 8> pending{{root, false, false}};
  while (!pending.empty()) {
    // Copied before the pop, because e refers into the item and the pushes below may overwrite or
    // reallocate the stack's storage.
    const Item item = pending.back();
    pending.pop_back();
    const expression_t& e = item.e;
    if (e.isNull()) {
      continue;
    }
    if (item.conjoinWhole) {
      parts.conjoin(e, TYPE_RATE_INVARIANT);
      continue;
    }
    if (isPlainConstraint(e)) {
      if (e.nodeKind() == LESS) {
        parts.strict = true;
      }
      // Inside a quantifier the constraint may use the bound variable, so it is not conjoined by
      // itself; the entry pushed for the whole quantifier brings it in.
      if (!item.insideQuantifier) {
        parts.conjoin(e, TYPE_INVARIANT);
      }
      continue;
    }
    if (e.nodeKind() == LOGICAL_AND) {
      // The right operand goes in first so that the left one is popped first, which keeps the
      // conjuncts in source order.
      pending.push_back({e.operand(1), item.insideQuantifier, false});
      pending.push_back({e.operand(0), item.insideQuantifier, false});
      continue;
    }
    if (e.nodeKind() == EQUAL) {
      // x' == r or r == x': the rate node is operand 0 of the side of
      // rate type.
      const bool rateLeft = e.operand(0).valueType().nodeKind() == CLOCK_RATE;
      const expression_t& rateNode = rateLeft ? e.operand(0) : e.operand(1);
      const expression_t& rate = rateLeft ? e.operand(1) : e.operand(0);
      const expression_t clock = rateNode.nodeKind() == CLOCK_RATE ? rateNode.operand(0) : expression_t();
      // A cost equation is not conjoined, only its rate is kept: cost' == 3 && x <= 5 leaves 1 &&
      // x <= 5 as the invariant and 3 as the cost rate.
      if (hasCostType(clock)) {
        parts.costRate = rate;
        ++parts.costRateCount;
      } else {
        // Set whatever the rate's value is, so x' == 1 raises the flag just as x' == 0 does.
        parts.clockRate = true;
        if (!item.insideQuantifier) {
          parts.conjoin(e, TYPE_RATE_INVARIANT);
        }
      }
      continue;
    }
    // A quantifier over rate equations (operand 1 is its body) or a
    // disjunction of a data condition and rate equations (operand 1 is
    // its right side): only operand 1 is scanned for flags.
    pending.push_back({e, item.insideQuantifier, true});
    // Pushed above the entry for e itself, so the body is scanned completely before the whole
    // expression is conjoined.
    if (e.operandCount() > 1) {
      pending.push_back({e.operand(1), true, false});
    }
  }
}

std::string typeText(const expression_t& e) { return e.valueType().text(); }

}  // namespace

void TypeChecker::onLocation(LocationRecord& location) {
  // Keeps hold of the expression as written, since location.invariantExpr is replaced below. An
  // invariant that fails typing, has an unsuitable type or has side effects leaves the location's
  // record as it was.
  const expression_t invariant = location.invariantExpr;
  if (!invariant.isNull() && typeExpression(invariant)) {
    const type_t type = invariant.valueType();
    if (!type.hasKind(TYPE_INVARIANT) && !type.hasKind(TYPE_INT) && !type.hasKind(TYPE_BOOL) &&
        !type.hasKind(TYPE_RATE_INVARIANT)) {
      reportError(invariant, "$Expression_of_type " + typeText(invariant) + " $cannot_be_used_as_an_invariant");
    } else if (writesSomeSymbol(invariant)) {
      reportError(invariant, "$Invariant_must_be_side-effect_free");
    } else {
      InvariantParts parts;
      splitInvariant(parts, invariant);
      location.invariantExpr = parts.invariant;
      location.costRateExpr = parts.costRate;
      // Tested after the record is filled, so with two cost equations the error is reported and
      // the location still carries the rate met last.
      if (parts.costRateCount > 1) {
        reportError(parts.invariant, "$Only_one_cost_rate_is_allowed");
      }
      if (parts.clockRate) {
        system->noteStoppedClock();
      }
      if (parts.strict) {
        system->noteStrictInvariant();
      }
    }
  }
  const expression_t rate = location.expRateExpr;
  if (!rate.isNull() && typeExpression(rate)) {
    // A ratio is accepted by its node kind and a real literal by its type; anything else must be
    // integral.
    const bool accepted = hasIntegralType(rate) || rate.nodeKind() == RATIO || rate.valueType().hasKind(REAL_LITERAL);
    if (!accepted) {
      reportError(rate, "$Integer_expected");
    }
  }
}

// Checks the parts in a fixed order, and an error in one does not stop the checks of the next. The
// guard has to be typed before the synchronisation, whose urgent and broadcast tests read the
// guard's type.
void TypeChecker::onEdge(EdgeRecord& edge) {
  const FrameRef& select = edge.selectFrame;
  for (int32_t i = 0; !select.isNull() && i < select.symbolCount(); ++i) {
    verifyTypeDeclaration(select.symbolAt(i).declaredType(), false);
  }

  const expression_t guard = edge.guardExpr;
  if (!guard.isNull() && typeExpression(guard)) {
    const type_t type = guard.valueType();
    if (!type.hasKind(TYPE_GUARD) && !type.hasKind(TYPE_INVARIANT) && !type.hasKind(TYPE_INT) &&
        !type.hasKind(TYPE_BOOL)) {
      reportError(guard, "$Expression_of_type " + typeText(guard) + " $cannot_be_used_as_a_guard");
    } else if (writesSomeSymbol(guard)) {
      reportError(guard, "$Guard_must_be_side-effect_free");
    }
    // Needs only a guard that could be typed, so it also runs after one of the errors above.
    if (edge.isControllable && hasStrictLowerClockBound(guard)) {
      system->noteStrictControllableGuard();
    }
  }

  const expression_t sync = edge.syncExpr;
  if (!sync.isNull() && typeExpression(sync)) {
    const expression_t& channel = sync.operand(0);
    const type_t channelType = channel.isNull() ? type_t() : channel.valueType();
    if (!channelType.hasKind(TYPE_CHANNEL)) {
      reportError(channel.isNull() ? sync : channel, "$Channel_expected");
    } else if (writesSomeSymbol(sync)) {
      reportError(sync, "$Synchronisation_must_be_side-effect_free");
    } else {
      // A guard that is neither integer nor boolean involves clocks: i == 3 gives false here, x >=
      // 2 on a clock x gives true.
      const bool clockGuard = !guard.isNull() && !hasIntegralType(guard);
      if (channelType.hasKind(PREFIX_URGENT) && clockGuard) {
        // Must be tested before the flag is set below, so that the span kept is that of the first
        // such edge; later ones only add their warning.
        if (!system->clockGuardOnUrgentEdge) {
          system->clockGuardOnUrgentEdgeSync = sync.sourceSpan();
        }
        system->clockGuardOnUrgentEdge = true;
        reportWarning(sync.sourceSpan(), "$Clock_guards_are_not_allowed_on_urgent_edges");
      } else if (channelType.hasKind(PREFIX_BROADCAST) && sync.syncDirection() == 0 && clockGuard) {
        system->clockGuardOnBroadcastReceive = true;
      }
    }
    // Runs even when the channel was rejected above, so such an edge still counts towards the mix
    // of synchronisation styles.
    updateSyncKind(sync);
    if (refinementChecking) {
      // Direction 1 is an output and 0 an input; any other value is treated as a CSP
      // synchronisation.
      const int32_t direction = sync.syncDirection();
      if (direction == 1) {
        if (edge.isControllable) {
          reportWarning(sync.sourceSpan(), "$Outputs_should_be_uncontrollable_for_refinement_checking");
        }
      } else if (direction == 0) {
        if (!edge.isControllable) {
          reportWarning(sync.sourceSpan(), "$Inputs_should_be_controllable_for_refinement_checking");
        }
      } else {
        reportWarning(sync.sourceSpan(), "$CSP_synchronisations_are_incompatible_with_refinement_checking");
      }
    }
  }

  checkAssignmentExpression(edge.updateExpr);

  const expression_t probability = edge.probabilityExpr;
  if (!probability.isNull() && typeExpression(probability)) {
    const type_t type = probability.valueType();
    if (!type.hasKind(TYPE_INT) && !type.hasKind(PREFIX_WEIGHT)) {
      reportError(probability, "$Expression_of_type " + typeText(probability) + " $cannot_be_used_as_a_probability");
    } else if (writesSomeSymbol(probability)) {
      reportError(probability, "$Probability_must_be_side-effect_free");
    }
  }
}

// Carries syncKind from edge to edge: 0 means no style is settled, 1 input/output, 2 CSP and -1
// mixed. Directions 1, 0, 2, 1 in turn give 1, 1, -1 with an error, then a second error with the
// state unchanged.
void TypeChecker::updateSyncKind(const expression_t& sync) {
  const int32_t direction = sync.syncDirection();
  const bool directed = direction == 0 || direction == 1;
  switch (syncKind) {
    case 0:
      // A direction other than 0, 1 or 2 leaves the style unsettled, so the next edge can still
      // decide it.
      syncKind = directed ? 1 : (direction == 2 ? 2 : 0);
      return;
    case 1:
      if (direction == 2) {
        syncKind = -1;
        reportError(sync, "$CSP_and_IO_synchronisations_cannot_be_mixed");
      }
      return;
    case 2:
      if (directed) {
        syncKind = -1;
        reportError(sync, "$CSP_and_IO_synchronisations_cannot_be_mixed");
      }
      return;
    // Once mixed, the state is never left here, and every further synchronisation is reported
    // whatever its direction.
    default:
      reportError(sync, "$CSP_and_IO_synchronisations_cannot_be_mixed");
      return;
  }
}

}  // namespace ZYNT
