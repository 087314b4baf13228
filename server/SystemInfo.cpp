#include "server/Commands.h"

#include "base/sysinfo.h"
#include "server/ServerOptions.h"

namespace server
{
    void handleGetSystemInfo(std::istream&, std::ostream& out)
    {
        base::MemoryFigures memory;
        base::readMemInfo(memory);
        out << "ok\n" << memory.virtualTotal << ' ' << memory.total << ' ' << memory.swapTotal << "\n.\n";
        // The figures could be read, so progress reports can carry them.
        if (memory.virtualTotal != 0) {
            serverOptions.progressReports = true;
        }
    }
}  // namespace server
