#include "runtime/StateDecorators.h"

#include "runtime/DiscreteState.h"
#include "runtime/IntArray.h"

SimulatingStateDecorator::SimulatingStateDecorator(DiscreteState* inner, int32_t* variables, int32_t* metaVariables)
    : ConstStateDecorator(inner), variables(variables), metaVariables(metaVariables) {
  copyIntValues(variables, inner->getVariables(), inner->variableCount());
  copyIntValues(metaVariables, inner->getMetaVariables(), inner->metaVariableCount());
}

ModestState::ModestState(PublicState* inner, int32_t* snapshot, int count)
    : StateDecorator(inner), count(count), snapshot(snapshot) {
  copyIntValues(snapshot, inner->getVariables(), count);
}

void ModestState::commit() { copyIntValues(inner->getVariables(), snapshot, count); }
