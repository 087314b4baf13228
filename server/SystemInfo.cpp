#include "server/SystemInfo.h"

#include "server/Commands.h"
#include "server/Session.h"

namespace server {
void answerSystemInfo(ServerOptions& options, std::ostream& out, const base::MemoryFigures& memory) {
  out << "ok\n" << memory.virtualTotal << ' ' << memory.total << ' ' << memory.swapTotal << "\n.\n";
  // Progress reports carry memory figures, so they need readable ones.
  if (memory.virtualTotal != 0) {
    options.progressReports = true;
  }
}

void handleGetSystemInfo(Session& session, std::istream&, std::ostream& out) {
  base::MemoryFigures memory;
  base::readMemInfo(memory);
  answerSystemInfo(session.options, out, memory);
}
}  // namespace server
