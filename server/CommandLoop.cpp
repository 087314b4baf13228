#include "server/CommandLoop.h"

#include "base/Exceptions.h"
#include "runtime/RuntimeErrors.h"
#include "server/CommandTable.h"
#include "server/Framing.h"
#include "server/ProtocolError.h"
#include "server/Session.h"
#include "smc/RandomSource.h"
#include "zynt/model/Exceptions.h"

#include <cstdlib>
#include <ctime>
#include <iostream>
#include <new>
#include <stdexcept>
#include <string>

namespace server {
namespace {
/** True when the failure is an E or derived from E. */
template <class E>
bool isA(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const E&) {
    return true;
  } catch (...) {
    return false;
  }
}

bool anything(const std::exception_ptr&) { return true; }

constexpr CommandOutcome GO_ON = CommandOutcome::Continue;
constexpr CommandOutcome END = CommandOutcome::InternalError;

// Every exception family that can reach the loop, a class before its bases.
// A new family is one row here (and one case in CommandLoopTest.cpp); the
// runtime model's and the compiler's errors (RuntimeError, CompileError,
// CannotEvaluateExpression, InitialStateUndefinedException) get theirs when
// they arrive, above the standard base class they derive from.
constexpr FailureRow FAILURES[] = {
    {"ProtocolError", isA<ProtocolError>, nullptr, GO_ON,
     "a malformed request, a refused option value or a missing model: the client's request"},
    {"InputError", isA<InputError>, nullptr, GO_ON, "a query text with errors: the client's query"},
    {"std::bad_alloc", isA<std::bad_alloc>, "$memory_exhausted\n", GO_ON,
     "the request needed more memory than there is; smaller requests can still be served"},
    {"Bug", isA<Bug>, nullptr, END, "a state the program should never reach: a broken invariant"},
    {"SuccessorException", isA<SuccessorException>, nullptr, GO_ON,
     "the client's model makes a state's transitions overflow when combined"},
    {"RuntimeException", isA<RuntimeException>, nullptr, GO_ON,
     "exploring or evaluating the client's model failed on the model itself"},
    {"SystemException", isA<SystemException>, nullptr, GO_ON,
     "the driver or the simulator cannot handle the client's model or query"},
    {"InvalidOptionsException", isA<InvalidOptionsException>, nullptr, GO_ON,
     "the client's options cannot be used together"},
    {"ZorvelException", isA<ZorvelException>, nullptr, GO_ON,
     "the root of the checker's failures that the client is told about"},
    {"ZYNT::TypeException", isA<ZYNT::TypeException>, nullptr, GO_ON,
     "the model library refused a construct of the client's model or query"},
    {"ZYNT::NoParentException", isA<ZYNT::NoParentException>, nullptr, END,
     "a walk over scopes asked the global frame for its parent: a broken invariant"},
    {"std::out_of_range", isA<std::out_of_range>, nullptr, END,
     "pickValuation of the zone library on an empty zone, or an index out of range: the caller skipped a "
     "check it owes"},
    {"std::logic_error", isA<std::logic_error>, nullptr, END, "a violated precondition: a broken invariant"},
    {"RuntimeError", isA<RuntimeError>, nullptr, GO_ON,
     "the client's model exceeds a limit of the runtime model (for example the number of locations)"},
    {"InitialStateUndefinedException", isA<InitialStateUndefinedException>, nullptr, GO_ON,
     "the invariants of the client's initial locations do not hold for the initial valuation"},
    {"CannotEvaluateExpression", isA<CannotEvaluateExpression>, nullptr, GO_ON,
     "an expression of the client's model or query failed at run time (division by zero, index out of range)"},
    {"CompileError", isA<CompileError>, nullptr, GO_ON,
     "the client's model or query cannot be compiled (a range, a bound or a construct the compiler refuses)"},
    {"std::runtime_error", isA<std::runtime_error>, nullptr, GO_ON,
     "a condition met only while working on the client's model or query (\"Strange expression\": a "
     "query the model library cannot print); the server's state is intact"},
    {"std::exception", isA<std::exception>, nullptr, END,
     "a failure that no row names is not known to come from the client (the standard library's other "
     "failures, such as a bad cast, are programming errors)"},
    {"unknown", anything, "Internal error", END, "not an exception of this program or of its libraries"},
};

void writeErrorReply(std::ostream& out, const char* text) {
  out << "error\n";
  writeDotTerminated(out, text);
}

/** The error reply of `row` to `failure`. */
void answerFailure(const FailureRow& row, const std::exception_ptr& failure, std::ostream& out) {
  if (row.replyText != nullptr) {
    writeErrorReply(out, row.replyText);
    return;
  }
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    writeErrorReply(out, e.what());
  } catch (...) {
    writeErrorReply(out, "Internal error");
  }
}

/**
 * While a handler reads its request: a failure inside a read (std::bad_alloc
 * while a number is parsed) passes on to the handler's caller instead of
 * only marking the stream bad, where the handler would take it for a
 * malformed request.
 */
class PassReadFailures {
 public:
  explicit PassReadFailures(std::istream& in) : in_(in), saved_(in.exceptions()) {
    in.exceptions(saved_ | std::ios::badbit);
  }
  ~PassReadFailures() {
    // A failure that passed on leaves the stream marked bad, though the
    // stream itself is sound: the loop reads the next command from it.
    in_.clear(in_.rdstate() & ~std::ios::badbit);
    in_.exceptions(saved_);
  }
  PassReadFailures(const PassReadFailures&) = delete;
  PassReadFailures& operator=(const PassReadFailures&) = delete;

 private:
  std::istream& in_;
  std::ios::iostate saved_;
};

/**
 * The session of the running server, for the exit handler: a process that
 * ends through exit() (the zone library's fatal error) never returns to
 * runServer, so only the handler can release the driver then.
 */
Session* runningSession = nullptr;

/** Exit handler: releases the running session's driver. */
void releaseCurrentChecker() {
  if (runningSession != nullptr) {
    runningSession->dropModelChecker();
  }
}
}  // namespace

std::span<const FailureRow> failureTable() { return FAILURES; }

const FailureRow& classifyFailure(const std::exception_ptr& failure) {
  for (const FailureRow& row : FAILURES) {
    if (row.matches(failure)) {
      return row;
    }
  }
  return FAILURES[std::size(FAILURES) - 1];
}

CommandOutcome runCommand(CommandHandler handler, Session& session, std::istream& in, std::ostream& out) {
  std::exception_ptr failure;
  try {
    const PassReadFailures passOn(in);
    handler(session, in, out);
    return CommandOutcome::Continue;
  } catch (...) {
    failure = std::current_exception();
  }
  const FailureRow& row = classifyFailure(failure);
  answerFailure(row, failure, out);
  return row.outcome;
}

CommandOutcome serveOneCommand(Session& session, std::istream& in, std::ostream& out, std::string& line) {
  LineStatus status = readLine(in, line, MAX_COMMAND_LENGTH);
  if (status == LineStatus::EndOfInput) {
    return CommandOutcome::Quit;
  }
  if (status == LineStatus::TooLong) {
    writeErrorReply(out, "Command line longer than 99 characters");
    return CommandOutcome::Continue;
  }
  if (line.empty()) {
    return CommandOutcome::Continue;
  }
  const Command* command = lookupCommand(line);
  if (command == nullptr) {
    writeErrorReply(out, ProtocolError("%s: Unknown command", line.c_str()).what());
    return CommandOutcome::Continue;
  }
  if (command->handler == nullptr) {
    return CommandOutcome::Quit;
  }
  return runCommand(command->handler, session, in, out);
}

int runCommandLoop(Session& session, std::istream& in, std::ostream& out) {
  // The line buffer holds the longest command line from the start: reading
  // a line then never allocates, so exhausted memory cannot end the loop
  // between two commands.
  std::string line;
  line.reserve(MAX_COMMAND_LENGTH);
  for (;;) {
    CommandOutcome outcome = serveOneCommand(session, in, out, line);
    if (outcome == CommandOutcome::Quit) {
      session.dropModelChecker();
      return 0;
    }
    out.flush();
    if (outcome == CommandOutcome::InternalError) {
      return 1;
    }
  }
}

int runServer() {
  // The environment is read once, here; a new session's options already
  // hold the statistical defaults (the initial values of ServerOptions).
  Session session(std::getenv("ZORVEL_OLD_SYNTAX") != nullptr);
  runningSession = &session;
  std::atexit(releaseCurrentChecker);
  // The random search orders draw from lrand48; every random source of the
  // simulator derives its seed from the process-wide seed.
  const std::time_t now = std::time(nullptr);
  srand48(static_cast<long>(now));
  setRandomSeed(static_cast<uint32_t>(now));

  std::ios::sync_with_stdio(false);
  std::cin.tie(nullptr);
  std::cout << "ok\n.\n";
  std::cout.flush();
  int exitCode = runCommandLoop(session, std::cin, std::cout);
  runningSession = nullptr;
  return exitCode;
}
}  // namespace server
