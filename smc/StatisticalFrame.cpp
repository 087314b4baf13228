#include "smc/StatisticalFrame.h"

#include "base/Exceptions.h"
#include "pipeline/AbstractJob.h"
#include "pipeline/keys.h"
#include "runtime/ConcreteState.h"

namespace {
// One unit of rounding on a bound compared as a double: 2^-52.
constexpr double BOUND_SLACK = 2.220446049250313e-16;

double clockValue(Expression& clock, ConcreteState& state) {
  const int32_t k = clock.evaluate(&state);
  if (k < 0 || k >= state.clockCount()) {
    throw SystemException("The run bound names clock " + std::to_string(k) + ", which the model does not have");
  }
  return state.clockValues()[k];
}
}  // namespace

double BoundClock::boundValue(ConcreteState& state) const {
  if (boundClock == nullptr) {
    return state.clockValues()[state.clockCount() - 1];
  }
  return clockValue(*boundClock, state);
}

RunBoundCheck RunBoundCheck::of(const AbstractJob& job) {
  return RunBoundCheck{job.firstBoundKind != 0, job.firstBound};
}

bool RunBoundCheck::reachedWithin(double clock) const { return clock <= static_cast<double>(bound) + BOUND_SLACK; }

void reportRunBound(std::string* feedback) {
  if (feedback == nullptr) {
    return;
  }
  *feedback = "Run exceeds " + std::to_string(RunLengthGuard::kStepsPerCheck) + "steps: probably Zeno behavior.\n";
}

std::string runsDoneText(int64_t runs) { return "(" + std::to_string(runs) + " runs) "; }

void ConcreteQuery::set(const char* key, void* value) { pipeline::take(key, value, verifier::EXPRESSION, expression); }

bool ConcreteQuery::put(ConcreteState* state) {
  if (expression->evaluate(state) == 0) {
    return false;
  }
  *ended = true;
  *satisfied = true;
  return true;
}

void ConcreteValue::set(const char* key, void* value) { pipeline::take(key, value, verifier::EXPRESSION, expression); }

bool ConcreteValue::put(ConcreteState* state) {
  if (isClock) {
    *out = clockValue(*expression, *state);
  } else {
    *out = static_cast<double>(expression->evaluate(state));
  }
  return false;
}
