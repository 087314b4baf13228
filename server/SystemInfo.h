#pragma once
// The reply of getSystemInfo: the host's memory figures.

#include "base/sysinfo.h"
#include "server/ServerOptions.h"

#include <ostream>

namespace server {
/**
 * The reply of getSystemInfo for the given host memory figures: "ok", one
 * line "physical-plus-swap physical swap" in kilobytes, and ".". Switches
 * the progress reports of `options` on when the figures could be read
 * (their total is not 0); nothing switches them off again.
 */
void answerSystemInfo(ServerOptions& options, std::ostream& out, const base::MemoryFigures& memory);
}  // namespace server
