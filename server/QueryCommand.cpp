#include "server/Commands.h"
#include "server/Framing.h"
#include "server/ProtocolError.h"
#include "server/Session.h"

#include <string>

namespace server {
void handleModelCheck(Session& session, std::istream& in, std::ostream&) {
  session.ensureModelChecker();
  std::string query;
  if (!readDotTerminatedText(in, query)) {
    throw ProtocolError("Protocol violation when receiving property");
  }
  throw ProtocolError("Model checking is not built yet");
}
}  // namespace server
