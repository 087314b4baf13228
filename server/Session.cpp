#include "server/Session.h"

#include "server/ProtocolError.h"

#include <cstdlib>

namespace server {
ObjectRef<base::Object> currentChecker;

const bool oldSyntax = std::getenv("ZORVEL_OLD_SYNTAX") != nullptr;

void dropModelChecker() { currentChecker = nullptr; }

void releaseCurrentChecker() { dropModelChecker(); }

void ensureModelChecker() {
  if (currentChecker != nullptr) {
    return;
  }
  // A driver is built from the current model, and no model can be
  // current until model upload exists.
  throw ProtocolError("No system received");
}
}  // namespace server
