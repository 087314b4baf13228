#include "server/Session.h"

#include "server/ProtocolError.h"

namespace server {
void Session::dropModel() noexcept {
  dropModelChecker();
  // The engines keep process-wide settings that describe the current
  // compilation (the driver's copy of the options for the stage factories,
  // the current compiled system, the index of the hidden clock). When the
  // driver and the compiler arrive, this is where they are reset, so that
  // nothing of a dropped model outlives it.
  model.reset();
}

void Session::ensureModelChecker() {
  if (checker != nullptr) {
    return;
  }
  // A driver is built from the current model, and no model can be
  // current until model upload exists.
  throw ProtocolError("No system received");
}
}  // namespace server
