// The check of query formulas.

#include "zynt/checker/SymbolWalks.h"
#include "zynt/checker/TypeChecker.h"
#include "zynt/checker/TypeClasses.h"

namespace ZYNT {

namespace {

bool isStatePredicate(const type_t& type) {
  return type.hasKind(TYPE_CONSTRAINT) || type.hasKind(TYPE_GUARD) || type.hasKind(TYPE_INVARIANT) ||
         type.hasKind(TYPE_INT) || type.hasKind(TYPE_BOOL);
}

// Queries whose operands are not path formulas of the symbolic checkers.
bool isExemptFromNesting(NodeKind kind) {
  switch (kind) {
    case SUPREMUM_QUERY:
    case INFIMUM_QUERY:
    case SCENARIO_CHECK:
    case PROBABILITY_BOX_THRESHOLD:
    case PROBABILITY_DIAMOND_THRESHOLD:
    case PROBABILITY_BOX_ESTIMATE:
    case PROBABILITY_DIAMOND_ESTIMATE:
    case PROBABILITY_COMPARISON:
    case EXPECTED_VALUE:
    case SIMULATION_RUNS:
    case MITL_FORMULA:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Typing comes first because the later tests read the types it gives. The errors after it do not
// end the check, so one formula can be reported several times.
void TypeChecker::verifyProperty(expression_t formula) {
  if (formula.isNull() || !typeExpression(formula)) {
    return;
  }
  if (writesSomeSymbol(formula)) {
    reportError(formula, "$Property_must_be_side-effect_free");
  }
  const type_t type = formula.valueType();
  if (!type.hasKind(TYPE_FORMULA) && !isStatePredicate(type)) {
    reportError(formula, "$Property_must_be_a_valid_formula");
  }
  // Exempt queries have already passed through the side-effect and formula-type tests; only the
  // look at their operands is skipped.
  if (isExemptFromNesting(formula.nodeKind())) {
    return;
  }
  for (int32_t i = 0; i < formula.operandCount(); ++i) {
    const expression_t& operand = formula.operand(i);
    // Looks at direct operands only and judges them by type: a path formula used as an operand has
    // none of the predicate types and is reported, while null operands are passed over.
    if (!operand.isNull() && !isStatePredicate(operand.valueType())) {
      reportError(operand, "$Nesting_of_path_quantifiers_is_not_allowed");
    }
  }
}

}  // namespace ZYNT
