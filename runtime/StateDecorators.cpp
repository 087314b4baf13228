/*
 * Fills the decorators' caller-owned buffers from the inner state at construction and, for
 * ModestState, writes them back on commit.
 */
#include "runtime/StateDecorators.h"

#include "base/Exceptions.h"
#include "runtime/DiscreteState.h"
#include "runtime/IntArray.h"

SimulatingStateDecorator::SimulatingStateDecorator(DiscreteState* inner, int32_t* variables, int32_t* metaVariables)
    : ConstStateDecorator(inner), variables(variables), metaVariables(metaVariables) {
  copyIntValues(variables, inner->getVariables(), inner->variableCount());
  copyIntValues(metaVariables, inner->getMetaVariables(), inner->metaVariableCount());
}

int32_t ConstraintRecorder::evaluateDisjunction(Expression&, Expression&) {
  throw Bug("A disjunction of clock constraints cannot be recorded as a list of constraints");
}

ModestState::ModestState(PublicState* inner, int32_t* snapshot, int count)
    : StateDecorator(inner), count(count), snapshot(snapshot) {
  copyIntValues(snapshot, inner->getVariables(), count);
}

// Copies all count slots, not only the written ones, so a change made directly to the inner state
// since construction is lost.
void ModestState::commit() { copyIntValues(inner->getVariables(), snapshot, count); }
