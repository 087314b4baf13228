#include "server/ModelChecker.h"

#include <cstdlib>

#include "runtime/ChannelTable.h"
#include "runtime/EdgeTupleTable.h"
#include "runtime/StateText.h"

namespace server {
ServerOptions stageOptions;
ObjectRef<System> currentSystem;
Variable* depthVariable = nullptr;
Variable* distVariable = nullptr;
const bool disableSweepline = std::getenv("ZORVEL_DISABLE_SWEEPLINE") != nullptr;
const bool disableSymmetry = std::getenv("ZORVEL_DISABLE_SYMMETRY") != nullptr;

ModelChecker::~ModelChecker() { reset(); }

void ModelChecker::reset() {
  supInfBounds.reset();
  reachabilityChecker.reset();
  compiler = nullptr;
  system = nullptr;
  currentSystem = nullptr;
  tauClockIndex = -1;
  ChannelTable::global().clear();
  EdgeTupleTable::global().clear();
  SymbolicState::setCostFunction(nullptr);
}
}  // namespace server
