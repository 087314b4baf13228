#include "server/Commands.h"
#include "server/ProtocolError.h"
#include "server/Session.h"

namespace server {
// Both commands need the current driver first; reading a concrete state
// needs the compiled model's dimensions, which come with the driver.

void handleConcreteGetInitial(Session& session, std::istream&, std::ostream&) {
  session.ensureModelChecker();
  throw ProtocolError("Concrete simulation is not built yet");
}

void handleConcreteGetSuccessor(Session& session, std::istream&, std::ostream&) {
  session.ensureModelChecker();
  throw ProtocolError("Concrete simulation is not built yet");
}

/** Accepted and answered without doing anything; reads no further input. */
void handleConcreteModelCheck(Session&, std::istream&, std::ostream& out) { out << "ok\n.\n"; }
}  // namespace server
