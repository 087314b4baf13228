// getSystemInfo: the reply and the progress-report switch of the options.
#include "base/sysinfo.h"
#include "server/Commands.h"
#include "server/Session.h"
#include "server/SystemInfo.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace server::testing {
namespace {
TEST(SystemInfo, SwitchesProgressReportsOnOnlyWithMemoryFigures) {
  base::MemoryFigures memory;
  base::readMemInfo(memory);
  // A zero total is the case in which the test below expects the switch to stay off, so on such a
  // host this test stops before asking for it on.
  ASSERT_NE(memory.total, 0u) << "this host has no readable /proc/meminfo";

  Session session;
  ASSERT_FALSE(session.options.progressReports);
  // The waiting line stands for the next command: had the handler consumed input, the getline
  // below would not find it whole.
  std::istringstream in("version\n");
  std::ostringstream out;
  handleGetSystemInfo(session, in, out);
  EXPECT_TRUE(session.options.progressReports);
  EXPECT_EQ(out.str().substr(0, 3), "ok\n");
  std::string rest;
  std::getline(in, rest);
  EXPECT_EQ(rest, "version") << "getSystemInfo reads no input";
}

TEST(SystemInfo, UnreadableFiguresLeaveProgressReportsOff) {
  ServerOptions options;
  std::ostringstream out;
  answerSystemInfo(options, out, base::MemoryFigures{});
  EXPECT_EQ(out.str(), "ok\n0 0 0\n.\n");
  EXPECT_FALSE(options.progressReports);

  base::MemoryFigures memory;
  // Three different values show the order in the reply: virtualTotal first, then total and
  // swapTotal, hence "3072 2048 1024".
  memory.total = 2048;
  memory.swapTotal = 1024;
  memory.virtualTotal = 3072;
  // The same options and stream are used again, so the switch goes from off to on and the expected
  // text holds both replies.
  answerSystemInfo(options, out, memory);
  EXPECT_EQ(out.str(), "ok\n0 0 0\n.\nok\n3072 2048 1024\n.\n");
  EXPECT_TRUE(options.progressReports);
}
}  // namespace
}  // namespace server::testing
