#include "server/Session.h"

#include "server/ProtocolError.h"

namespace server {
void Session::dropModel() noexcept {
  // The driver refers to the model and, through the process-wide settings
  // of its compilation, describes it to the engines: it goes first, and
  // resets those settings as it dies.
  dropModelChecker();
  model.reset();
}

void Session::ensureModelChecker() {
  if (checker != nullptr) {
    return;
  }
  if (model == nullptr) {
    throw ProtocolError("No system received");
  }
  checker = new ModelChecker(model.get(), options);
}
}  // namespace server
