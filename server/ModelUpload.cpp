#include "server/Commands.h"
#include "server/Framing.h"
#include "server/ProtocolError.h"
#include "server/Session.h"

#include <string>

namespace server {
namespace {
/**
 * Reads the model document of an upload so that the conversation
 * stays in step, then refuses it: the model reader is not part of
 * this server yet. The previous driver is dropped either way.
 */
void receiveSystem(Session& session, std::istream& in) {
  session.dropModelChecker();
  std::string document;
  if (!readDotTerminatedText(in, document)) {
    throw ProtocolError("Protocol violation when receiving system");
  }
  throw ProtocolError("Model upload is not built yet");
}
}  // namespace

void handleNewXMLSystem2(Session& session, std::istream& in, std::ostream&) { receiveSystem(session, in); }

void handleNewXMLSystem3(Session& session, std::istream& in, std::ostream&) { receiveSystem(session, in); }
}  // namespace server
