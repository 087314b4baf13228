// The command loop in-process on string streams: every row of the failure
// table, and the conversation until quit or the end of input.
#include "FakeChecker.h"
#include "base/Exceptions.h"
#include "runtime/RuntimeErrors.h"
#include "server/CommandLoop.h"
#include "server/ProtocolError.h"
#include "server/Session.h"
#include "zynt/model/Exceptions.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

namespace server::testing {
namespace {
/** A failure of the checker's family that has no row of its own. */
class UnlistedCheckerFailure : public ZorvelException {
 public:
  // Goes through the base class's message store, so the row for ZorvelException, which can match
  // this type only as its base, has a text to answer with: "$Not_listed" comes back as
  // "$Not_listed.".
  UnlistedCheckerFailure() { storeMessage("$Not_listed"); }
};

/** A standard-library-style failure that no row names. */
class UnnamedFailure : public std::exception {
 public:
  // A fixed text, because what() of a plain std::exception is implementation-defined and could not
  // be written into an expected reply.
  const char* what() const noexcept override { return "unnamed"; }
};

struct FailureCase {
  const char* family;  // the row expected to answer
  // Run twice per case, so it has to throw the same failure each time and must not rely on what
  // the first run left in the session.
  CommandHandler handler;
  // Everything on the output stream, including what the handler wrote before it threw.
  std::string reply;
  CommandOutcome outcome;
};

// Each case checks the reply and outcome through runCommand, then which row classifyFailure picks
// for the same failure. Several cases throw a type derived from another row's type, such as
// std::out_of_range beside std::logic_error, so they also pin that the more specific row wins.
// std::invalid_argument has no row and must fall to std::logic_error.
TEST(CommandLoop, FailureTableAnswersEveryFamily) {
  constexpr auto GO_ON = CommandOutcome::Continue;
  constexpr auto END = CommandOutcome::InternalError;
  const std::vector<FailureCase> cases = {
      {"ProtocolError",
       [](Session&, std::istream&, std::ostream& o) {
         // Output written before the failure is not taken back: the expected reply keeps this "ok"
         // ahead of "error".
         o << "ok\n";
         // The message formats to "a.b 7". Dots inside a reply are doubled and a single dot before
         // the newline ends it, which gives "a..b 7.". A message that itself ends in a dot
         // therefore shows three, as in the RuntimeException case.
         throw ProtocolError("a.b %d", 7);
       },
       "ok\nerror\na..b 7.\n", GO_ON},
      {"InputError", [](Session&, std::istream&, std::ostream&) { throw InputError("$syntax_error"); },
       "error\n$syntax_error.\n", GO_ON},
      {"std::bad_alloc", [](Session&, std::istream&, std::ostream&) { throw std::bad_alloc(); },
       "error\n$memory_exhausted\n.\n", GO_ON},
      {"Bug", [](Session&, std::istream&, std::ostream&) { throw Bug("Empty stack in pop"); },
       "error\nEmpty stack in pop.\n", END},
      {"SuccessorException",
       [](Session&, std::istream&, std::ostream&) {
         // Only the third argument appears in the expected reply; the state and "c" do not.
         throw SuccessorException("(P.l0)", "c", "$Combinatorial_explosion_caused_overflow");
       },
       "error\n$Combinatorial_explosion_caused_overflow.\n", GO_ON},
      {"RuntimeException",
       [](Session&, std::istream&, std::ostream&) { throw RuntimeException("Clock rate(%d) must be 0 or 1.", 2); },
       "error\nClock rate(2) must be 0 or 1...\n", GO_ON},
      {"SystemException",
       [](Session&, std::istream&, std::ostream&) { throw SystemException("$Invalid_property_type"); },
       "error\n$Invalid_property_type.\n", GO_ON},
      {"InvalidOptionsException",
       [](Session&, std::istream&, std::ostream&) { throw InvalidOptionsException("Invalid theta = %g", 1.5); },
       "error\nInvalid theta = 1..5.\n", GO_ON},
      {"ZorvelException", [](Session&, std::istream&, std::ostream&) { throw UnlistedCheckerFailure(); },
       "error\n$Not_listed.\n", GO_ON},
      {"ZYNT::TypeException",
       [](Session&, std::istream&, std::ostream&) { throw ZYNT::TypeException("$Duplicate_definition_of x"); },
       "error\n$Duplicate_definition_of x.\n", GO_ON},
      {"ZYNT::NoParentException", [](Session&, std::istream&, std::ostream&) { throw ZYNT::NoParentException(); },
       "error\nZYNT::NoParentException.\n", END},
      {"std::out_of_range",
       [](Session&, std::istream&, std::ostream&) {
         throw std::out_of_range("No clock valuation for empty federations");
       },
       "error\nNo clock valuation for empty federations.\n", END},
      {"std::logic_error", [](Session&, std::istream&, std::ostream&) { throw std::invalid_argument("stoi"); },
       "error\nstoi.\n", END},
      {"RuntimeError", [](Session&, std::istream&, std::ostream&) { throw RuntimeError("Too many locations"); },
       "error\nToo many locations.\n", GO_ON},
      {"InitialStateUndefinedException",
       [](Session&, std::istream&, std::ostream&) { throw InitialStateUndefinedException(); },
       "error\nThe initial state is undefined.\n", GO_ON},
      {"CannotEvaluateExpression",
       [](Session&, std::istream&, std::ostream&) { throw CannotEvaluateExpression("Division by zero", {}); },
       "error\nDivision by zero.\n", GO_ON},
      {"CompileError",
       [](Session&, std::istream&, std::ostream&) { throw CompileError("$Out_of_range_clock_constraint", {}); },
       "error\n$Out_of_range_clock_constraint.\n", GO_ON},
      {"std::runtime_error",
       [](Session&, std::istream&, std::ostream&) { throw std::runtime_error("Strange expression"); },
       "error\nStrange expression.\n", GO_ON},
      {"std::exception", [](Session&, std::istream&, std::ostream&) { throw UnnamedFailure(); }, "error\nunnamed.\n",
       END},
      {"std::exception", [](Session&, std::istream&, std::ostream&) { throw std::bad_cast(); },
       "error\n" + std::string(std::bad_cast().what()) + ".\n", END},
      {"unknown", [](Session&, std::istream&, std::ostream&) { throw 42; }, "error\nInternal error.\n", END},
  };
  // Filled with the names classifyFailure returns, not those the cases expect, so a misrouted case
  // cannot count as cover for its intended row.
  std::set<std::string> answered;
  for (const FailureCase& c : cases) {
    Session session;
    std::istringstream in;
    std::ostringstream out;
    EXPECT_EQ(runCommand(c.handler, session, in, out), c.outcome) << c.family;
    // Must come before the second run below, which writes to the same stream and would add another
    // "ok" in the ProtocolError case.
    EXPECT_EQ(out.str(), c.reply) << c.family;

    std::exception_ptr failure;
    try {
      // runCommand turns the failure into a reply and lets nothing escape, so the handler is
      // called directly to get hold of the exception itself.
      c.handler(session, in, out);
    } catch (...) {
      failure = std::current_exception();
    }
    // Fatal, unlike the checks around it: a handler that threw nothing leaves no exception to
    // classify.
    ASSERT_NE(failure, nullptr) << c.family;
    EXPECT_STREQ(classifyFailure(failure).family, c.family);
    answered.insert(classifyFailure(failure).family);
  }
  // A new row needs a case above.
  for (const FailureRow& row : failureTable()) {
    EXPECT_TRUE(answered.count(row.family)) << "no case for the row " << row.family;
  }
}

TEST(CommandLoop, SuccessfulHandlerLeavesItsReplyAlone) {
  Session session;
  std::istringstream in;
  std::ostringstream out;
  // The handler writes its own closing dot line; a second terminator from runCommand would show up
  // in the comparison below.
  EXPECT_EQ(runCommand([](Session&, std::istream&, std::ostream& o) { o << "ok\n.\n"; }, session, in, out),
            CommandOutcome::Continue);
  EXPECT_EQ(out.str(), "ok\n.\n");
}

TEST(CommandLoop, RunsOnStreamsUntilQuit) {
  Session session;
  // The leading empty line gets no reply, and an unknown command is answered without ending the
  // loop.
  std::istringstream in("\nversion\nbogus\nquit\nversion\n");
  std::ostringstream out;
  EXPECT_EQ(runCommandLoop(session, in, out), 0);
  EXPECT_EQ(out.str(), "ok\nZORVEL version 0..1..0, December 2026 -- server...\nerror\nbogus: Unknown command.\n");
  std::string rest;
  std::getline(in, rest);
  // The loop stops reading right after the quit line, newline included, so the next command is
  // still whole in the stream.
  EXPECT_EQ(rest, "version");
}

TEST(CommandLoop, QuitAndEndOfInputDropTheDriver) {
  for (const char* input : {"version\nquit\n", "version\n", ""}) {
    int destroyed = 0;  // outlives the session
    Session session;
    // Ownership passes to the session through a raw pointer; the test never deletes it.
    session.checker = new FakeChecker(destroyed);
    std::istringstream in(input);
    std::ostringstream out;
    EXPECT_EQ(runCommandLoop(session, in, out), 0) << input;
    // Checked while the session is still alive, so the loop itself must have destroyed the
    // checker, and exactly once. The pointer has to be null afterwards, or it would dangle.
    EXPECT_EQ(destroyed, 1) << input;
    EXPECT_EQ(session.checker, nullptr) << input;
  }
}
}  // namespace
}  // namespace server::testing
