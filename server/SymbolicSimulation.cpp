#include "server/Commands.h"
#include "server/ProtocolError.h"
#include "server/Session.h"

namespace server {
// Both commands need the current driver first; reading a symbolic state
// needs the compiled model's dimensions, which come with the driver.

void handleGetInitialState(Session& session, std::istream&, std::ostream&) {
  session.ensureModelChecker();
  throw ProtocolError("Symbolic simulation is not built yet");
}

void handleGetTransitions(Session& session, std::istream&, std::ostream&) {
  session.ensureModelChecker();
  throw ProtocolError("Symbolic simulation is not built yet");
}
}  // namespace server
