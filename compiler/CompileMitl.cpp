// MITL formulas of statistical queries: the parsed formula becomes a tree of
// formula nodes whose atoms are compiled state predicates.
#include "base/Exceptions.h"
#include "compiler/Compiler.h"
#include "runtime/MitlExpr.h"

using ZYNT::expression_t;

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
      return MitlRef(new MitlAtom(compileClockConstraint(e.operand(0), nullptr), e.operand(0)));
    default:
      throw Bug("Not an MITL formula");
  }
}
