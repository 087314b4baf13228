#pragma once
// The server's entry and its conversation with the client: the start-up
// sequence, the command loop, and the failure table that turns a failing
// handler into an error reply and decides whether the loop goes on.

#include "server/Commands.h"

#include <cstddef>
#include <exception>
#include <istream>
#include <ostream>
#include <span>
#include <string>

namespace server {
class Session;

/** Longest command line: the line buffer holds 99 characters. */
constexpr std::size_t MAX_COMMAND_LENGTH = 99;

/** What the loop does after a command line. */
enum class CommandOutcome {
  Continue,      ///< read the next command
  Quit,          ///< the client ended the conversation: exit code 0
  InternalError  ///< an internal error was answered: exit code 1
};

/**
 * One row of the failure table: an exception family, the reply to it and
 * what the loop does after the reply (Continue or InternalError).
 *
 * The rule behind the rows: a failure caused by what the client sent (its
 * request, model, query or options) is answered and the loop goes on; a
 * broken internal invariant is answered and ends the server with exit
 * code 1, since nothing it holds can be trusted any more.
 */
struct FailureRow {
  /** The family's name, for readers of the table and for test output. */
  const char* family;
  /** True when the failure is of this family (a class or one derived from it). */
  bool (*matches)(const std::exception_ptr& failure);
  /** The text of the error reply; null for the failure's own what() text. */
  const char* replyText;
  CommandOutcome outcome;
  /** Why the family has this outcome. */
  const char* why;
};

/**
 * The failure table, in the order in which it is searched: the first row
 * a failure matches answers it, so a class comes before its base classes.
 * The last row matches every failure. Defined in CommandLoop.cpp, where a
 * new exception family is added with one row.
 */
std::span<const FailureRow> failureTable();

/** The first row of the failure table that `failure` (not null) matches. */
const FailureRow& classifyFailure(const std::exception_ptr& failure);

/**
 * Runs one handler and answers its failure, if any, by the failure table:
 * the line "error" and the reply text as a text field, after whatever the
 * handler wrote. Answers the row's outcome, Continue after success.
 */
CommandOutcome runCommand(CommandHandler handler, Session& session, std::istream& in, std::ostream& out);

/**
 * Reads one command line from `in` into `line` and answers it on `out`:
 * an empty line is skipped, an unknown or too long line is answered with
 * an error, quit is answered with Quit, any other command is run by
 * runCommand. Answers the outcome; does not flush.
 */
CommandOutcome serveOneCommand(Session& session, std::istream& in, std::ostream& out, std::string& line);

/**
 * Runs the conversation with the client: reads command lines from `in`
 * until quit or the end of input and answers each on `out`, flushing
 * after every reply. Empty lines are skipped without a reply. At quit and
 * at the end of input the session's driver is dropped. Answers the
 * process's exit code: 0 when the client ended the conversation, 1 after
 * an internal error, which has been answered with an error reply first.
 */
int runCommandLoop(Session& session, std::istream& in, std::ostream& out);

/**
 * The start-up of the server process: reads the environment into a new
 * session, registers the exit handler that releases the session's driver,
 * seeds the random generators from the wall clock, sends the greeting and
 * runs the command loop on standard input and output. Answers the exit
 * code.
 */
int runServer();
}  // namespace server
