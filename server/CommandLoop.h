#pragma once

#include "server/Commands.h"

#include <cstddef>
#include <istream>
#include <ostream>

namespace server {
/** Longest command line: the line buffer holds 99 characters. */
constexpr std::size_t MAX_COMMAND_LENGTH = 99;

/**
 * Runs the conversation with the client: reads command lines from `in`
 * until quit or the end of input and answers each on `out`, flushing
 * after every reply. Empty lines are skipped without a reply. Answers
 * the process's exit code: 0 when the client ended the conversation,
 * 1 after an internal error (a logic error such as Bug), which has been
 * answered with an error reply first.
 *
 * Failures of a handler caused by the client's input, model, query or
 * options (ProtocolError, InputError, the checker's exception family,
 * runtime errors) are answered with an error reply and the loop goes on;
 * exhausted memory is answered with "$memory_exhausted".
 */
int runCommandLoop(std::istream& in, std::ostream& out);

/** What the loop does after a command. */
enum class CommandOutcome { Continue, InternalError };

/**
 * Runs one handler and answers its failure, if any, with an error reply
 * after whatever the handler wrote: InternalError after a logic error
 * (Bug among them) or an exception of unknown type, Continue otherwise.
 */
CommandOutcome runCommand(CommandHandler handler, std::istream& in, std::ostream& out);

/**
 * The start-up of the server process: registers the exit handler,
 * seeds the random generators from the wall clock, writes the
 * statistical defaults into the options, sends the greeting and runs
 * the command loop on standard input and output. Answers the exit code.
 */
int runServer();
}  // namespace server
