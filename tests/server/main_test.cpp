// The server executable (main.cpp) driven as the client drives it: a child
// process spoken to over pipes, its replies compared byte for byte.
#include "ServerClient.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace server::testing {
namespace {
using namespace std::chrono_literals;

// The server sends this before it reads any input, so the expected output of a server that started
// begins with it. The same bytes are also the whole reply to an accepted setOptions block and to
// concreteModelCheck.
const std::string GREETING = "ok\n.\n";
// Most cases put a version line behind the command under test: this reply at the right place shows
// that the command loop was reading commands again from exactly that line. The dots of the version
// number arrive doubled, like those in other replies.
const std::string VERSION_REPLY = "ok\nZORVEL version 0..1..0, December 2026 -- server...\n";

// The caller doubles the dots itself, because nothing is escaped here: for the command "a.b" it
// must pass "a..b". Blanks and carriage returns at the end of the line belong to the echoed text
// and must be passed too.
std::string unknown(const std::string& escapedLine) { return "error\n" + escapedLine + ": Unknown command.\n"; }

/** A reply kept as a file under tests/server/data, byte for byte. */
std::string goldenReply(const std::string& name) {
  // Binary mode keeps line ends as they are stored, since the reply is compared byte for byte.
  std::ifstream file(std::string(ZORVEL_TEST_DATA) + "/" + name, std::ios::binary);
  std::ostringstream text;
  // With a file that could not be opened this inserts no characters, so the result is an empty
  // string, just as for an empty file. Callers have to check for that before they compare.
  text << file.rdbuf();
  return text.str();
}

// One conversation: what the client writes, and what must come back. The suites below fill it with
// literals, and one test body runs them all.
struct ConversationCase {
  // GoogleTest takes this as the last part of the test's name, so it may hold only letters, digits
  // and underscores and must be unique within its suite.
  const char* name;
  // The whole input of the server. Most cases hold no quit and rely on the end of the input to
  // stop the server.
  std::string input;
  std::string reply;  // everything after the greeting
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ConversationCase. Without it a failing parameter would be printed as the raw bytes of the
// struct.
void PrintTo(const ConversationCase& c, std::ostream* os) { *os << c.name << " input " << visible(c.input); }

// Holds no state of its own; it only carries the parameter, so that several instantiations can
// share the one test body below.
class ConversationTest : public ::testing::TestWithParam<ConversationCase> {};

// The complete output is compared, so a surplus reply fails as surely as a missing one. Exit code
// 0 is expected even where commands are refused or the input ends inside a block. Standard error
// has to stay empty, so a case that makes the server write there needs a test of its own.
TEST_P(ConversationTest, RepliesByteForByteAndEndsWithExitCodeZero) {
  const ConversationCase& c = GetParam();
  // Each case talks to a server process of its own, so options or models from one case cannot
  // reach another.
  Conversation conversation = converse(ZORVEL_SERVER_PATH, c.input);
  // Both sides go through visible(), so that differences in line ends and control characters can
  // be read in the failure message.
  EXPECT_EQ(visible(conversation.output), visible(GREETING + c.reply)) << "input " << visible(c.input);
  EXPECT_EQ(conversation.exitCode, 0) << "input " << visible(c.input);
  EXPECT_EQ(conversation.errors, "");
}

// 51 characters over the limit of 99 for a command line. A reader that stopped at the limit would
// take the remaining 51 as a second command and answer twice.
const std::string LONG_LINE(150, 'x');

// Commands match only as exact, whole lines: "Quit", "quit " and "quit\r" are all unknown, and the
// echo shows the line unchanged but for its doubled dots. The limit of 99 does not count the line
// end: 99 characters still get the ordinary unknown-command reply, while the 150 of LONG_LINE get
// the length error once, and the version line after them is answered normally.
INSTANTIATE_TEST_SUITE_P(
    CommandLoop, ConversationTest,
    ::testing::Values(
        ConversationCase{"NoInput", "", ""}, ConversationCase{"EmptyLinesSkipped", "\n\n\nversion\n\n", VERSION_REPLY},
        ConversationCase{"Version", "version\n", VERSION_REPLY},
        ConversationCase{"LastLineWithoutLineEnd", "version", VERSION_REPLY},
        ConversationCase{"WrongCase", "Quit\nversion\n", unknown("Quit") + VERSION_REPLY},
        ConversationCase{"TrailingBlank", "quit \nversion\n", unknown("quit ") + VERSION_REPLY},
        ConversationCase{"Dot", ".\n", unknown("..")},
        ConversationCase{"DotsDoubled", "a.b..c.\n", unknown("a..b....c..")},
        ConversationCase{"FormatDirectivesAreText", "%s%n%x%%\n", unknown("%s%n%x%%")},
        ConversationCase{"QuitEndsWithoutReply", "quit\nversion\n", ""},
        ConversationCase{"CarriageReturnIsPartOfCommandLine", "version\r\nquit\r\n",
                         unknown("version\r") + unknown("quit\r")},
        ConversationCase{"LineOf99CharactersIsOneLine", std::string(99, 'y') + "\n", unknown(std::string(99, 'y'))},
        ConversationCase{"LongLineAnsweredOnce", LONG_LINE + "\nversion\n",
                         "error\nCommand line longer than 99 characters.\n" + VERSION_REPLY},
        ConversationCase{"ConcreteModelCheckReadsNothing", "concreteModelCheck\nversion\n", "ok\n.\n" + VERSION_REPLY}),
    [](const auto& info) { return std::string(info.param.name); });

// Commands that need a model answer so while none was received; they
// read nothing more, so the following lines are commands again.
INSTANTIATE_TEST_SUITE_P(NoModel, ConversationTest,
                         ::testing::Values(ConversationCase{"GetInitialState", "getInitialState\nversion\n",
                                                            "error\nNo system received.\n" + VERSION_REPLY},
                                           ConversationCase{"GetTransitions", "getTransitions\nversion\n",
                                                            "error\nNo system received.\n" + VERSION_REPLY},
                                           ConversationCase{"ModelCheck", "modelCheck\nversion\n",
                                                            "error\nNo system received.\n" + VERSION_REPLY},
                                           ConversationCase{"ConcreteGetInitial", "concreteGetInitial\nversion\n",
                                                            "error\nNo system received.\n" + VERSION_REPLY},
                                           ConversationCase{"ConcreteGetSuccessor", "concreteGetSuccessor\nversion\n",
                                                            "error\nNo system received.\n" + VERSION_REPLY}),
                         [](const auto& info) { return std::string(info.param.name); });

// Uploads read their whole document (carriage returns dropped, the
// terminator included) before the model reader sees it; a document the
// reader refuses is answered with its errors and "0".
INSTANTIATE_TEST_SUITE_P(
    Upload, ConversationTest,
    ::testing::Values(ConversationCase{"Protocol2", "newXMLSystem2\n<nta>\nversion\n</nta>\n.\nversion\n",
                                       "ok\nerror\n/nta.\n1 1 1 2\n$Missing_system_tag.\n.\n0\n" + VERSION_REPLY},
                      ConversationCase{"Protocol3WithCarriageReturns", "newXMLSystem3\r\n", unknown("newXMLSystem3\r")},
                      ConversationCase{
                          "CarriageReturnsInDocument",
                          "newXMLSystem3\n<nta>\r\n<system>system P;</system></nta>\r\n.\r\nversion\n",
                          "ok\nerror\n/nta/system.\n1 8 1 9\n$No_such_process: P.\n.\n0\n" + VERSION_REPLY},
                      ConversationCase{"EndOfInputInsideDocument", "newXMLSystem2\n<nta>\n",
                                       "error\nProtocol violation when receiving system.\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A "." line right after the command is part of the document, not its end.
// (The XML reader also complains about the document on standard error.)
TEST(Upload, DotDirectlyAfterCommandDoesNotEndDocument) {
  // The first dot is document text, the empty line follows it, and the second dot ends the block.
  // Had the first one ended it, the empty line would be skipped and the second dot answered as an
  // unknown command before the version reply.
  Conversation conversation = converse(ZORVEL_SERVER_PATH, "newXMLSystem2\n.\n\n.\nversion\n");
  // Only standard output and the exit code are checked, which is why this is no ConversationCase:
  // the shared body demands an empty standard error.
  EXPECT_EQ(visible(conversation.output),
            visible(GREETING + "ok\nerror\n/nta.\n1 1 1 2\nUnexpected end of XML document.\n.\n0\n" + VERSION_REPLY));
  // A refused document is an ordinary reply and does not change the exit code.
  EXPECT_EQ(conversation.exitCode, 0);
}

// Every reply of setOptions; a failing line ends the command, and the
// rest of its block is read by the command loop as commands.
INSTANTIATE_TEST_SUITE_P(
    SetOptions, ConversationTest,
    ::testing::Values(
        ConversationCase{"EmptyBlock", "setOptions\n.\n", "ok\n.\n"},
        ConversationCase{"EveryKeywordAccepted",
                         "setOptions\norder 6\nreduction 3\nrepresentation 2\nreuse T\ntrace 3\n"
                         "extrapolation 4\nzoneFormat 0\nhashsize 27\n"
                         "statistical 0.01 0.01 0.05 0.05 0.05 0.9 1.1 0 0 4000 0.01\n"
                         "smcparametric 0\nmodest 1\n.\n",
                         "ok\n.\n"},
        ConversationCase{"OutOfRangeValuesIgnored",
                         "setOptions\norder -1\norder 7\nrepresentation 4\nextrapolation 5\nhashsize 40\n"
                         "hashsize 4\nunknownWord 12\n value after blank\n\n.\n",
                         "ok\n.\n"},
        ConversationCase{"TextAfterIntegerIgnored", "setOptions\ntrace 1 and more\nreduction 2x\n.\n", "ok\n.\n"},
        ConversationCase{"SwitchTakesFirstCharacter", "setOptions\nreuse True\nmodest 0.5\nsmcparametric Fx\n.\n",
                         "ok\n.\n"},
        ConversationCase{"KeywordWithoutValue", "setOptions\norder\ntrace 1\n.\n",
                         "error\n$syntax_error.\n" + unknown("trace 1") + unknown("..")},
        ConversationCase{"KeywordWithBlanksOnly", "setOptions\norder   \n.\n",
                         "error\n$syntax_error.\n" + unknown("..")},
        ConversationCase{"BadInteger", "setOptions\nhashsize big\n.\n", "error\nBad integer value.\n" + unknown("..")},
        ConversationCase{"BadOrder", "setOptions\norder x\n.\n", "error\nBad integer value.\n" + unknown("..")},
        ConversationCase{"InvalidReduction", "setOptions\nreduction 4\n.\n",
                         "error\nInvalid reduction.\n" + unknown("..")},
        ConversationCase{"NegativeReduction", "setOptions\nreduction -1\n.\n",
                         "error\nInvalid reduction.\n" + unknown("..")},
        ConversationCase{"BadReuse", "setOptions\nreuse yes\n.\n",
                         "error\nProtocol violation: T, F, 0 or 1 expected.\n" + unknown("..")},
        ConversationCase{"BadSmcParametric", "setOptions\nsmcparametric t\n.\n",
                         "error\nProtocol violation: T, F, 0 or 1 expected.\n" + unknown("..")},
        ConversationCase{"BadModest", "setOptions\nmodest 2\n.\n",
                         "error\nProtocol violation: T, F, 0 or 1 expected.\n" + unknown("..")},
        ConversationCase{"InvalidTrace", "setOptions\ntrace 4\n.\n",
                         "error\nInvalid setting for trace option.\n" + unknown("..")},
        ConversationCase{"InvalidZoneFormat", "setOptions\nzoneFormat 2\n.\n",
                         "error\nInvalid zone format.\n" + unknown("..")},
        ConversationCase{"BadRepresentation", "setOptions\nrepresentation -\n.\n",
                         "error\nBad integer value.\n" + unknown("..")},
        ConversationCase{"BadExtrapolation", "setOptions\nextrapolation e\n.\n",
                         "error\nBad integer value.\n" + unknown("..")},
        ConversationCase{"StatisticalTenNumbers", "setOptions\nstatistical 0.1 0.1 0.1 0.1 0.1 1 2 0 0 256\n.\n",
                         "ok\n.\n"},
        ConversationCase{"StatisticalDeltaPlus", "setOptions\nstatistical 0.02 1.5\nversion\n.\n",
                         "error\nBad value for statistical parameter deltaPlus.\n" + VERSION_REPLY + unknown("..")},
        ConversationCase{"StatisticalDeltaMinus", "setOptions\nstatistical 0\n.\n",
                         "error\nBad value for statistical parameter deltaMinus.\n" + unknown("..")},
        ConversationCase{"StatisticalAlpha", "setOptions\nstatistical 0.1 0.1 1\n.\n",
                         "error\nBad value for statistical parameter alpha.\n" + unknown("..")},
        ConversationCase{"StatisticalBeta", "setOptions\nstatistical 0.1 0.1 0.1 nan\n.\n",
                         "error\nBad value for statistical parameter beta.\n" + unknown("..")},
        ConversationCase{"StatisticalEpsilon", "setOptions\nstatistical 0.1 0.1 0.1 0.1\n.\n",
                         "error\nBad value for statistical parameter epsilon.\n" + unknown("..")},
        ConversationCase{"StatisticalU0", "setOptions\nstatistical 0.1 0.1 0.1 0.1 0.1 0\n.\n",
                         "error\nBad value for statistical parameter u0.\n" + unknown("..")},
        ConversationCase{"StatisticalU1", "setOptions\nstatistical 0.1 0.1 0.1 0.1 0.1 1 -1\n.\n",
                         "error\nBad value for statistical parameter u1.\n" + unknown("..")},
        ConversationCase{"StatisticalBucketWidth", "setOptions\nstatistical 0.1 0.1 0.1 0.1 0.1 1 1 -0.5\n.\n",
                         "error\nBad value for statistical parameter histogram bucket width.\n" + unknown("..")},
        ConversationCase{"StatisticalBucketCount", "setOptions\nstatistical 0.1 0.1 0.1 0.1 0.1 1 1 0 -1\n.\n",
                         "error\nBad value for statistical parameter histogram bucket count.\n" + unknown("..")},
        ConversationCase{"StatisticalResolutionLow", "setOptions\nstatistical 0.1 0.1 0.1 0.1 0.1 1 1 0 0 255.9\n.\n",
                         "error\nResolution should be between 256 and 20000.\n" + unknown("..")},
        ConversationCase{"StatisticalResolutionHigh",
                         "setOptions\nstatistical 0.1 0.1 0.1 0.1 0.1 1 1 0 0 20000.5\n.\n",
                         "error\nResolution should be between 256 and 20000.\n" + unknown("..")},
        ConversationCase{"StatisticalResolutionMissing", "setOptions\nstatistical 0.1 0.1 0.1 0.1 0.1 1 1 0 0\n.\n",
                         "error\nResolution should be between 256 and 20000.\n" + unknown("..")},
        ConversationCase{"LongOptionLineConsumedWhole", "setOptions\ntrace 1 " + std::string(91, 'z') + "\n.\n",
                         "error\nOption line longer than 98 characters.\n" + unknown("..")},
        ConversationCase{"OptionLineOf98Characters", "setOptions\ntrace 1 " + std::string(90, 'z') + "\n.\n",
                         "ok\n.\n"},
        ConversationCase{"EndOfInsideBlock", "setOptions\ntrace 1\n",
                         "error\nProtocol violation when receiving options.\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The option description as the client receives it: every "." doubled.
TEST(ServerProcess, GetOptionsInfoSendsTheGoldenReply) {
  const std::string golden = goldenReply("getOptionsInfo.reply");
  // Stops here when the file is missing or empty; otherwise the comparison below would blame the
  // server's reply for a fault in the test data.
  ASSERT_FALSE(golden.empty()) << "missing " << ZORVEL_TEST_DATA << "/getOptionsInfo.reply";
  Conversation conversation = converse(ZORVEL_SERVER_PATH, "getOptionsInfo\n");
  EXPECT_EQ(conversation.exitCode, 0);
  // The file holds the reply alone, so the greeting is put in front of it.
  EXPECT_EQ(visible(conversation.output), visible(GREETING + golden));
}

// Checks when bytes arrive, which comparing a finished conversation cannot show. Nothing is sent
// until the greeting is there, so a server that read first, or kept its replies in a buffer until
// it exits, would fail at one of the waits.
TEST(ServerProcess, SendsGreetingBeforeReadingAnything) {
  ServerClient client(ZORVEL_SERVER_PATH);
  ASSERT_TRUE(client.waitForOutputEnding(GREETING, 20s)) << visible(client.output());
  // The wait looks only at the end of the output; this also rules out anything before the
  // greeting.
  EXPECT_EQ(client.output(), GREETING);
  client.send("version\n");
  ASSERT_TRUE(client.waitForOutputEnding(VERSION_REPLY, 20s)) << visible(client.output());
  // output() holds everything received since the start, so the greeting is still part of it.
  EXPECT_EQ(client.output(), GREETING + VERSION_REPLY);
  client.send("quit\n");
  EXPECT_EQ(client.waitForExit(20s), 0);
  // Compared again after the exit, when nothing more can follow: quit itself must add no bytes.
  EXPECT_EQ(client.output(), GREETING + VERSION_REPLY);
}

TEST(ServerProcess, QuitEndsWithExitCodeZeroWhileInputStaysOpen) {
  ServerClient client(ZORVEL_SERVER_PATH);
  client.send("quit\n");
  // The quit line may already be waiting when the server starts; the greeting must come all the
  // same.
  ASSERT_TRUE(client.waitForOutputEnding(GREETING, 20s));
  // The input is never closed by the client here: quit alone ends the server.
  EXPECT_EQ(client.waitForExit(20s), 0);
  EXPECT_EQ(client.output(), GREETING);
}

// Sends 1000 commands, 250 of each of four kinds, without waiting for replies. The kinds
// alternate, so a lost, doubled or swapped reply shows up as a difference in the output.
TEST(ServerProcess, AnswersPipelinedCommandsInOrder) {
  std::string input;
  std::string expected = GREETING;
  for (int i = 0; i < 1000; ++i) {
    switch (i % 4) {
      case 0:
        input += "version\n";
        expected += VERSION_REPLY;
        break;
      case 1:
        // The number makes each of these replies unique, which pins the order. For i = 5 the
        // command is "command.5" and the reply names "command..5".
        input += "command." + std::to_string(i) + "\n";
        expected += unknown("command.." + std::to_string(i));
        break;
      case 2:
        // i % 3 stays within the trace values that are accepted, so the reply is the same each
        // time: i = 2 sends 2, i = 6 sends 0, i = 10 sends 1. The dot must be consumed with the
        // block, or it would be answered as an unknown command.
        input += "setOptions\ntrace " + std::to_string(i % 3) + "\n.\n";
        expected += "ok\n.\n";
        break;
      default:
        // No model is ever uploaded here, so the command fails without reading on, and the next
        // line is a command again.
        input += "modelCheck\n";
        expected += "error\nNo system received.\n";
        break;
    }
  }
  Conversation conversation = converse(ZORVEL_SERVER_PATH, input);
  EXPECT_EQ(conversation.exitCode, 0);
  // A plain truth check keeps two very long strings out of the failure message, which gives the
  // offset of the first difference instead. If one text is the beginning of the other, that offset
  // is the length of the shorter one.
  EXPECT_TRUE(conversation.output == expected)
      << "first difference at byte "
      << std::mismatch(expected.begin(), expected.end(), conversation.output.begin(), conversation.output.end()).first -
             expected.begin();
}

// The replies to the random lines are not predicted. What counts is that the server reads through
// all of them and still answers the last command.
TEST(ServerProcess, SurvivesMegabytesOfRandomLines) {
  // The fixed seed repeats the same input in each run with the same standard library. The
  // distributions are not specified exactly, so another library may produce other lines.
  std::mt19937 random(20261214);
  std::uniform_int_distribution<int> byte(0, 255);
  // Covers empty lines, lines within the limit of 99 characters and lines well over it.
  std::uniform_int_distribution<int> length(0, 300);
  std::string garbage;
  // Checked only between lines, so the text ends with a whole line and may exceed the bound by up
  // to 300 bytes.
  while (garbage.size() < 4'000'000) {
    int n = length(random);
    for (int i = 0; i < n; ++i) {
      // Drawn as int because the standard does not allow character types for this distribution.
      char c = static_cast<char>(byte(random));
      // A drawn line feed would split the line, so it becomes a blank; the other byte values, zero
      // included, are kept.
      garbage.push_back(c == '\n' ? ' ' : c);
    }
    garbage.push_back('\n');
  }
  // Follows a line end, so version stands on a line of its own. The time limit is longer because
  // of the amount of input.
  Conversation conversation = converse(ZORVEL_SERVER_PATH, garbage + "version\n", 120s);
  EXPECT_EQ(conversation.exitCode, 0);
  // Has to stop the test: with a shorter output the subtraction below would wrap around and substr
  // would throw.
  ASSERT_GE(conversation.output.size(), VERSION_REPLY.size());
  EXPECT_EQ(conversation.output.substr(conversation.output.size() - VERSION_REPLY.size()), VERSION_REPLY);
}

/** How a case starts the server: the environment change, then the arguments, as C++ source writes them. */
std::string launchText(const std::vector<std::string>& arguments, const std::string& environment) {
  // visible() keeps values with a line feed, such as "ZORVEL_THREADS=2\nok", readable in the
  // trace.
  std::string text = visible(environment);
  for (const std::string& argument : arguments) {
    text += " " + visible(argument);
  }
  return text;
}

// A thread count that is not a positive number (or too large) ends the
// server at once: exit status 2, one line on standard error, and no
// greeting, so a client cannot take it for a server that started.
TEST(ServerProcess, RefusesABadThreadCountBeforeTheGreeting) {
  // The common end of the messages about an invalid value. The message for a missing value does
  // not have it.
  const std::string expected = " (expected an integer from 1 to 1024)\n";
  // "ZORVEL_THREADS=" hands over an empty value, which is refused, while the bare name lets the
  // server start in the next test. The two forms are not interchangeable.
  struct Case {
    std::vector<std::string> arguments;
    std::string environment;  // the change of ZORVEL_THREADS
    std::string errors;
  };
  // 4294967297 is 2^32 + 1 and would pass as 1 if it were cut to 32 bits. 1025 is the first value
  // above the range. "3x" is refused for its trailing text, unlike "reduction 2x" in setOptions.
  // The line feed in the last value must appear as \x0a, or the message would take two lines.
  const std::vector<Case> cases = {
      {{"--threads", "0"}, "ZORVEL_THREADS", "zorvel-server: invalid value '0' for --threads" + expected},
      {{"--threads=-1"}, "ZORVEL_THREADS", "zorvel-server: invalid value '-1' for --threads" + expected},
      {{"--threads", ""}, "ZORVEL_THREADS", "zorvel-server: invalid value '' for --threads" + expected},
      {{"--threads", "abc"}, "ZORVEL_THREADS", "zorvel-server: invalid value 'abc' for --threads" + expected},
      {{"--threads", "3x"}, "ZORVEL_THREADS", "zorvel-server: invalid value '3x' for --threads" + expected},
      {{"--threads", "4294967297"},
       "ZORVEL_THREADS",
       "zorvel-server: invalid value '4294967297' for --threads" + expected},
      {{"--threads"}, "ZORVEL_THREADS", "zorvel-server: missing value for --threads\n"},
      // The flag wins: a bad flag is refused though the variable is good.
      {{"--threads", "0"}, "ZORVEL_THREADS=4", "zorvel-server: invalid value '0' for --threads" + expected},
      {{}, "ZORVEL_THREADS=0", "zorvel-server: invalid value '0' for ZORVEL_THREADS" + expected},
      {{}, "ZORVEL_THREADS=", "zorvel-server: invalid value '' for ZORVEL_THREADS" + expected},
      {{}, "ZORVEL_THREADS=1025", "zorvel-server: invalid value '1025' for ZORVEL_THREADS" + expected},
      {{}, "ZORVEL_THREADS=2\nok", "zorvel-server: invalid value '2\\x0aok' for ZORVEL_THREADS" + expected},
  };
  for (const Case& c : cases) {
    // The cases have no names, so a failure is identified by the way the server was launched.
    SCOPED_TRACE(launchText(c.arguments, c.environment));
    // The version line is there to expose a server that starts after all: its replies would appear
    // in the output, which has to be empty.
    Conversation conversation = converseWithArguments(ZORVEL_SERVER_PATH, c.arguments, {c.environment}, "version\n");
    EXPECT_EQ(conversation.exitCode, 2);
    EXPECT_EQ(visible(conversation.output), visible(""));
    EXPECT_EQ(visible(conversation.errors), visible(c.errors));
  }
}

// A good thread count changes no reply, whichever way it is given; with the
// flag the variable is not read at all.
TEST(ServerProcess, StartsWithAGoodThreadCount) {
  struct Case {
    std::vector<std::string> arguments;
    std::string environment;  // the change of ZORVEL_THREADS
  };
  // 1 and 1024 are the two ends of the accepted range, and both spellings of the flag are used.
  // The values abc and 0 are refused when the variable is read, so a start with them shows that
  // the flag alone decided. An unknown flag is ignored.
  const std::vector<Case> cases = {
      {{}, "ZORVEL_THREADS"},
      {{"--threads", "1"}, "ZORVEL_THREADS"},
      {{"--threads=1024"}, "ZORVEL_THREADS"},
      {{}, "ZORVEL_THREADS=8"},
      {{"--threads", "2"}, "ZORVEL_THREADS=abc"},
      {{"--threads", "2"}, "ZORVEL_THREADS=0"},
      {{"--unknown", "x"}, "ZORVEL_THREADS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(launchText(c.arguments, c.environment));
    Conversation conversation = converseWithArguments(ZORVEL_SERVER_PATH, c.arguments, {c.environment}, "version\n");
    EXPECT_EQ(conversation.exitCode, 0);
    EXPECT_EQ(visible(conversation.output), visible(GREETING + VERSION_REPLY));
    // Neither an ignored variable nor an unknown flag may cause a warning.
    EXPECT_EQ(visible(conversation.errors), visible(""));
  }
}

// The figures depend on the host, so no fixed reply can be expected. The test reads them from the
// reply, checks them against each other and the kernel's own figure, and then rebuilds the exact
// bytes from them. It needs Linux for /proc/meminfo.
TEST(ServerProcess, GetSystemInfoReportsHostMemory) {
  Conversation conversation = converse(ZORVEL_SERVER_PATH, "getSystemInfo\nversion\n");
  EXPECT_EQ(conversation.exitCode, 0);
  // Starts behind the greeting; substr throws if the output is shorter than that.
  std::istringstream reply(conversation.output.substr(GREETING.size()));
  std::string status, terminator;
  unsigned long long total = 0, physical = 0, swap = 0;
  // Extraction skips any white space, so this checks the values but not how they are laid out.
  reply >> status >> total >> physical >> swap >> terminator;
  EXPECT_EQ(status, "ok");
  EXPECT_EQ(terminator, ".");
  EXPECT_EQ(total, physical + swap);

  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  unsigned long long memTotal = 0;
  // Reads the first word of a line and skips the rest until the wanted key is found. At the end of
  // the file, or if it cannot be opened, the extraction fails and the loop ends.
  while (meminfo >> key && key != "MemTotal:") {
    meminfo.ignore(1 << 20, '\n');
  }
  // Stays 0 if the key was not found, so the comparison below then fails for any real memory size.
  meminfo >> memTotal;
  // Only the physical size is compared with the host; swap is checked through the sum above.
  EXPECT_EQ(physical, memTotal);
  std::ostringstream expected;
  // Puts the parsed numbers back into the exact layout, which catches wrong separators or line
  // ends that the extraction skipped, and shows that the version line after the command was
  // answered.
  expected << GREETING << "ok\n" << total << ' ' << physical << ' ' << swap << "\n.\n" << VERSION_REPLY;
  EXPECT_EQ(conversation.output, expected.str());
}
}  // namespace
}  // namespace server::testing
