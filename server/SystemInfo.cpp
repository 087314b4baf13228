#include "server/SystemInfo.h"

#include "server/Commands.h"
#include "server/ServerOptions.h"

namespace server {
void answerSystemInfo(std::ostream& out, const base::MemoryFigures& memory) {
  out << "ok\n" << memory.virtualTotal << ' ' << memory.total << ' ' << memory.swapTotal << "\n.\n";
  // Progress reports carry memory figures, so they need readable ones.
  if (memory.virtualTotal != 0) {
    serverOptions.progressReports = true;
  }
}

void handleGetSystemInfo(std::istream&, std::ostream& out) {
  base::MemoryFigures memory;
  base::readMemInfo(memory);
  answerSystemInfo(out, memory);
}
}  // namespace server
