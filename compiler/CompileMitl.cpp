// MITL formulas of statistical queries: the parsed formula becomes a tree of
// formula nodes whose atoms are compiled state predicates.
#include "base/Exceptions.h"
#include "compiler/Compiler.h"
#include "runtime/MitlExpr.h"
#include "runtime/RuntimeErrors.h"

using ZYNT::expression_t;

namespace {
// What a run can be watched through: a predicate on one state, possibly over
// clocks. The type checker leaves the atoms of a formula unexamined, so a
// clock, a channel, a record or a nested path formula reaches the compiler.
bool isStatePredicate(const ZYNT::type_t& type) {
  return type.hasKind(ZYNT::TYPE_CONSTRAINT) || type.hasKind(ZYNT::TYPE_GUARD) || type.hasKind(ZYNT::TYPE_INVARIANT) ||
         type.hasKind(ZYNT::TYPE_INT) || type.hasKind(ZYNT::TYPE_BOOL);
}
}  // namespace

MitlRef Compiler::compileMitl(const expression_t& e) {
  if (e.isNull()) {
    throw Bug("Not an MITL formula");
  }
  switch (e.nodeKind()) {
    case ZYNT::MITL_UNTIL:
    case ZYNT::MITL_RELEASE: {
      // Operands in the order left, right, lower, upper.
      MitlRef left = compileMitl(e.operand(0));
      MitlRef right = compileMitl(e.operand(3));
      const double lower = evaluateConstant(e.operand(1));
      const double upper = evaluateConstant(e.operand(2));
      if (e.nodeKind() == ZYNT::MITL_UNTIL) {
        return MitlRef(new MitlUntil(std::move(left), std::move(right), lower, upper, false));
      }
      return MitlRef(new MitlRelease(std::move(left), std::move(right), lower, upper, false));
    }
    case ZYNT::MITL_CONJUNCTION: {
      MitlRef left = compileMitl(e.operand(0));
      return MitlRef(new MitlConj(std::move(left), compileMitl(e.operand(1))));
    }
    case ZYNT::MITL_DISJUNCTION: {
      MitlRef left = compileMitl(e.operand(0));
      return MitlRef(new MitlDisj(std::move(left), compileMitl(e.operand(1))));
    }
    case ZYNT::MITL_NEXT:
      return MitlRef(new MitlNext(compileMitl(e.operand(0))));
    case ZYNT::MITL_ATOM:
      if (!isStatePredicate(e.operand(0).valueType())) {
        throw CompileError("$Type_error", e.operand(0).sourceSpan());
      }
      return MitlRef(new MitlAtom(compileClockConstraint(e.operand(0), nullptr), e.operand(0)));
    default:
      throw Bug("Not an MITL formula");
  }
}
