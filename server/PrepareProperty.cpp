// Compilation of a job's query into the runtime expressions the checkers
// evaluate, in the order the checker of its kind reads them, and the
// query's numeric parameters.

#include "server/Job.h"
#include "server/ModelChecker.h"
#include "server/PropertyBuilder.h"

#include "base/Exceptions.h"
#include "verifier/DeadlockExpr.h"
#include "verifier/ReachabilityFilter.h"

#include <vector>

namespace server {
namespace {
constexpr int32_t encodedNonStrictZero = 1;
constexpr int32_t encodedInfinity = 0x7ffffffe;
// The comparison code of a probability comparison whose side is negated.
constexpr int32_t negatedComparison = 62;

/**
 * Compiles the formulas of one job against one compiler. `deadlock`
 * evaluates the deadlock predicate inside state formulas.
 */
class PropertyCompilation {
 public:
  PropertyCompilation(Compiler& compiler, Job& job, ExpressionRef deadlock)
      : compiler(compiler), job(job), deadlock(std::move(deadlock)) {}

  /** A state formula, possibly over clocks and the deadlock predicate. */
  void addConstraint(const ZYNT::expression_t& e, bool negated = false) {
    add(e, compiler.compileClockConstraint(e, deadlock), negated);
  }

  /** A value expression. */
  void addValue(const ZYNT::expression_t& e, bool negated = false) {
    add(e, compiler.compileToExpression(e, false), negated);
  }

  /**
   * The run bound of a statistical query from its bound-variable operand:
   * a constant selects steps (0) or time (1) and checks the bound;
   * anything else bounds the runs by that expression's value, which
   * becomes one more formula.
   */
  void runBound(const ZYNT::expression_t& variable, int32_t bound, int32_t& kind, int32_t& stored) {
    if (variable.nodeKind() == ZYNT::CONSTANT_VALUE) {
      kind = variable.intValue() != 0 ? 1 : 0;
      if (bound < kind) {
        throw SystemException("$Invalid_bound_value");
      }
    } else {
      kind = 2;
      addValue(variable);
    }
    stored = bound;
  }

  int32_t constant(const ZYNT::expression_t& e) { return compiler.evaluateConstant(e); }

  void add(const ZYNT::expression_t& e, ExpressionRef compiled, bool negated) {
    job.addFormula(e, negated ? compiled->negate() : compiled);
  }

  Compiler& compiler;
  Job& job;
  ExpressionRef deadlock;
};

/** The value expressions of a sup or inf query: a list, or a single expression. */
std::vector<ZYNT::expression_t> valueExpressions(const ZYNT::expression_t& operand) {
  std::vector<ZYNT::expression_t> values;
  if (operand.isNull()) {
    return values;
  }
  if (operand.nodeKind() == ZYNT::EXPRESSION_LIST) {
    for (int32_t i = 0; i < operand.operandCount(); ++i) {
      values.push_back(operand.operand(i));
    }
  } else {
    values.push_back(operand);
  }
  return values;
}

bool isClock(const ZYNT::expression_t& e) { return e.valueType().hasKind(ZYNT::TYPE_CLOCK); }
}  // namespace

void ModelChecker::prepareProperty(AbstractJob& abstractJob) {
  Job& job = serverJob(abstractJob);
  if (compiler == nullptr) {
    throw Bug("No compilation to compile the query against");
  }
  PropertyCompilation c(*compiler, job, new DeadlockExpr(filterConfiguration, system.get()));
  job.clearFormulas();
  job.simulationRecord()->clear();

  const ZYNT::expression_t& f = job.getFormulaExpression();
  switch (job.getKind()) {
    case PROPERTY_ALWAYS_GLOBALLY:
    case PROPERTY_ALWAYS_EVENTUALLY:
    case PROPERTY_ROBUST_ALWAYS_GLOBALLY:
      c.addConstraint(f.operand(0), true);
      break;
    case PROPERTY_EXISTS_EVENTUALLY:
    case PROPERTY_EXISTS_GLOBALLY:
    case PROPERTY_ROBUST_EXISTS_EVENTUALLY:
      c.addConstraint(f.operand(0));
      break;
    case PROPERTY_LEADS_TO:
      c.addConstraint(f.operand(0));
      c.addConstraint(f.operand(1), true);
      break;
    case PROPERTY_PROBABILITY_BOX_THRESHOLD:
    case PROPERTY_PROBABILITY_DIAMOND_THRESHOLD:
      c.addConstraint(f.operand(2), job.getKind() == PROPERTY_PROBABILITY_BOX_THRESHOLD);
      job.value = f.operand(3).realValue();
      c.runBound(f.operand(0), c.constant(f.operand(1)), job.firstBoundKind, job.firstBound);
      break;
    case PROPERTY_PROBABILITY_BOX_ESTIMATE:
    case PROPERTY_PROBABILITY_DIAMOND_ESTIMATE:
      c.addConstraint(f.operand(3), job.getKind() == PROPERTY_PROBABILITY_BOX_ESTIMATE);
      c.addConstraint(f.operand(1), true);
      job.value = -1.0;
      c.runBound(f.operand(0), c.constant(f.operand(2)), job.firstBoundKind, job.firstBound);
      break;
    case PROPERTY_PROBABILITY_COMPARISON:
      job.firstComparison = f.operand(2).intValue();
      job.secondComparison = f.operand(6).intValue();
      c.addValue(f.operand(3), job.firstComparison == negatedComparison);
      c.addValue(f.operand(7), job.secondComparison == negatedComparison);
      c.runBound(f.operand(0), f.operand(1).intValue(), job.firstBoundKind, job.firstBound);
      c.runBound(f.operand(4), f.operand(5).intValue(), job.secondBoundKind, job.secondBound);
      break;
    case PROPERTY_EXPECTED_VALUE:
      job.runCount = c.constant(f.operand(2));
      if (job.runCount < 1) {
        throw SystemException("$Invalid_run_value");
      }
      job.clockValue = isClock(f.operand(3));
      if (job.clockValue) {
        c.addValue(f.operand(3));
      } else {
        c.addConstraint(f.operand(3));
      }
      job.maximum = c.constant(f.operand(4));
      c.runBound(f.operand(0), c.constant(f.operand(1)), job.firstBoundKind, job.firstBound);
      break;
    case PROPERTY_SIMULATION:
      job.simulationRunCount = f.operand(0).intValue();
      c.runBound(f.operand(1), c.constant(f.operand(2)), job.firstBoundKind, job.firstBound);
      for (int32_t i = 3; i < f.operandCount(); ++i) {
        const ZYNT::expression_t& e = f.operand(i);
        job.simulationRecord()->add(e.text(), isClock(e), compiler->compileToExpression(e, false));
      }
      break;
    case PROPERTY_SUPREMUM:
    case PROPERTY_INFIMUM: {
      const bool supremum = job.getKind() == PROPERTY_SUPREMUM;
      c.add(f.operand(0), compiler->compileClockConstraint(f.operand(0), nullptr), false);
      const std::vector<ZYNT::expression_t> values = valueExpressions(f.operand(1));
      std::shared_ptr<SupInfRecord[]> bounds(new SupInfRecord[values.size()]());
      for (std::size_t i = 0; i < values.size(); ++i) {
        const ZYNT::expression_t& e = values[i];
        SupInfRecord& record = bounds[i];
        if (isClock(e)) {
          c.add(e, supremum ? compiler->compileSupExpr(e) : compiler->compileInfExpr(e), false);
          record = SupInfRecord{encodedNonStrictZero, encodedInfinity, false};
        } else {
          c.addValue(e);
          const ZYNT::IntInterval range = compiler->analyser().getRange(e);
          record = SupInfRecord{range.lower, range.upper, false};
        }
      }
      supInfBounds = std::move(bounds);
      break;
    }
    case PROPERTY_SCENARIO:
      // The observer property exists only once the scenario's observer has
      // been added to the model; before that there is nothing to compile.
      if (f.nodeKind() == ZYNT::OBSERVER_BOUNDS_CHECK) {
        c.addConstraint(f.operand(0));
        c.addConstraint(f.operand(1), true);
      }
      break;
    case PROPERTY_MITL:
      // The formula's root holds the formula itself.
      c.add(f.operand(0), compiler->compileMitl(f.operand(0)), false);
      break;
    default:
      throw Bug("Invalid property type");
  }
}
}  // namespace server
