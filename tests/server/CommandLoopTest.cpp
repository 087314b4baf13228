// The command table and the answers of the command loop to failing handlers,
// in-process on string streams.
#include "ServerClient.h"
#include "base/Exceptions.h"
#include "base/sysinfo.h"
#include "server/CommandLoop.h"
#include "server/CommandTable.h"
#include "server/ProtocolError.h"
#include "server/ServerOptions.h"
#include "server/SystemInfo.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace server::testing {
namespace {
TEST(CommandTable, FindsExactlyTheThirteenCommands) {
  const std::vector<std::string> commands = {"quit",
                                             "version",
                                             "setOptions",
                                             "newXMLSystem3",
                                             "getTransitions",
                                             "modelCheck",
                                             "newXMLSystem2",
                                             "getSystemInfo",
                                             "getOptionsInfo",
                                             "concreteGetSuccessor",
                                             "concreteModelCheck",
                                             "getInitialState",
                                             "concreteGetInitial"};
  for (const std::string& word : commands) {
    const Command* command = lookupCommand(word);
    ASSERT_NE(command, nullptr) << word;
    EXPECT_EQ(std::string(command->name), word);
    EXPECT_EQ(command->handler == nullptr, word == "quit") << word;
  }
  const std::vector<std::string> others = {"",
                                           "q",
                                           "Quit",
                                           "quit ",
                                           "quit\r",
                                           "QUIT",
                                           "version2",
                                           "versio",
                                           "modelcheck",
                                           "getOptionInfo",
                                           "newXMLSystem4",
                                           "newXMLSystem",
                                           "setOptionss",
                                           "concreteGetSuccessors",
                                           "dquit",
                                           "xersion",
                                           std::string("quit\0", 5),
                                           "abcdefghijklmnopqrstuvwxyz"};
  for (const std::string& word : others) {
    EXPECT_EQ(lookupCommand(word), nullptr) << visible(word);
  }
}

struct FailureCase {
  const char* name;
  CommandHandler handler;
  std::string reply;
  CommandOutcome outcome;
};

TEST(CommandLoop, AnswersFailuresByTheirKind) {
  const std::vector<FailureCase> cases = {
      {"protocol error",
       [](std::istream&, std::ostream& o) {
         o << "ok\n";
         throw ProtocolError("a.b %d", 7);
       },
       "ok\nerror\na..b 7.\n", CommandOutcome::Continue},
      {"input error", [](std::istream&, std::ostream&) { throw InputError("$syntax_error"); },
       "error\n$syntax_error.\n", CommandOutcome::Continue},
      {"memory", [](std::istream&, std::ostream&) { throw std::bad_alloc(); }, "error\n$memory_exhausted\n.\n",
       CommandOutcome::Continue},
      {"checker exception",
       [](std::istream&, std::ostream&) { throw RuntimeException("$Combinatorial_explosion_caused_overflow"); },
       "error\n$Combinatorial_explosion_caused_overflow.\n", CommandOutcome::Continue},
      {"runtime error",
       [](std::istream&, std::ostream&) { throw std::runtime_error("The initial state is undefined"); },
       "error\nThe initial state is undefined.\n", CommandOutcome::Continue},
      {"bug", [](std::istream&, std::ostream&) { throw Bug("Internal error"); }, "error\nInternal error.\n",
       CommandOutcome::InternalError},
      {"logic error", [](std::istream&, std::ostream&) { throw std::out_of_range("index"); }, "error\nindex.\n",
       CommandOutcome::InternalError},
      {"unknown type", [](std::istream&, std::ostream&) { throw 42; }, "error\nInternal error.\n",
       CommandOutcome::InternalError},
      {"success", [](std::istream&, std::ostream& o) { o << "ok\n.\n"; }, "ok\n.\n", CommandOutcome::Continue},
  };
  for (const FailureCase& c : cases) {
    std::istringstream in;
    std::ostringstream out;
    EXPECT_EQ(runCommand(c.handler, in, out), c.outcome) << c.name;
    EXPECT_EQ(out.str(), c.reply) << c.name;
  }
}

TEST(CommandLoop, RunsOnStreamsUntilQuit) {
  std::istringstream in("\nversion\nbogus\nquit\nversion\n");
  std::ostringstream out;
  EXPECT_EQ(runCommandLoop(in, out), 0);
  EXPECT_EQ(out.str(), "ok\nZORVEL version 0..1..0, December 2026 -- server...\nerror\nbogus: Unknown command.\n");
  std::string rest;
  std::getline(in, rest);
  EXPECT_EQ(rest, "version");
}

TEST(SystemInfo, SwitchesProgressReportsOnOnlyWithMemoryFigures) {
  base::MemoryFigures memory;
  base::readMemInfo(memory);
  ASSERT_NE(memory.total, 0u) << "this host has no readable /proc/meminfo";

  serverOptions.progressReports = false;
  std::istringstream in("version\n");
  std::ostringstream out;
  handleGetSystemInfo(in, out);
  EXPECT_TRUE(serverOptions.progressReports);
  EXPECT_EQ(out.str().substr(0, 3), "ok\n");
  std::string rest;
  std::getline(in, rest);
  EXPECT_EQ(rest, "version") << "getSystemInfo reads no input";
  serverOptions.progressReports = false;
}

TEST(SystemInfo, UnreadableFiguresLeaveProgressReportsOff) {
  serverOptions.progressReports = false;
  std::ostringstream out;
  answerSystemInfo(out, base::MemoryFigures{});
  EXPECT_EQ(out.str(), "ok\n0 0 0\n.\n");
  EXPECT_FALSE(serverOptions.progressReports);

  base::MemoryFigures memory;
  memory.total = 2048;
  memory.swapTotal = 1024;
  memory.virtualTotal = 3072;
  answerSystemInfo(out, memory);
  EXPECT_EQ(out.str(), "ok\n0 0 0\n.\nok\n3072 2048 1024\n.\n");
  EXPECT_TRUE(serverOptions.progressReports);
  serverOptions.progressReports = false;
}
}  // namespace
}  // namespace server::testing
