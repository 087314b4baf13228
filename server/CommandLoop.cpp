#include "server/CommandLoop.h"

#include "server/CommandTable.h"
#include "server/Framing.h"
#include "server/ProtocolError.h"
#include "server/ServerOptions.h"
#include "server/Session.h"

#include <cstdlib>
#include <ctime>
#include <iostream>
#include <new>
#include <stdexcept>
#include <string>

namespace server {
namespace {
void writeErrorReply(std::ostream& out, const char* text) {
  out << "error\n";
  writeDotTerminated(out, text);
}

enum class Outcome { Continue, Quit, InternalError };

/** Reads one command line and answers it. */
Outcome serveOneCommand(std::istream& in, std::ostream& out, std::string& line) {
  LineStatus status = readLine(in, line, MAX_COMMAND_LENGTH);
  if (status == LineStatus::EndOfInput) {
    return Outcome::Quit;
  }
  if (status == LineStatus::TooLong) {
    writeErrorReply(out, "Command line longer than 99 characters");
    return Outcome::Continue;
  }
  if (line.empty()) {
    return Outcome::Continue;
  }
  const Command* command = lookupCommand(line);
  if (command == nullptr) {
    writeErrorReply(out, ProtocolError("%s: Unknown command", line.c_str()).what());
    return Outcome::Continue;
  }
  if (command->handler == nullptr) {
    return Outcome::Quit;
  }
  if (runCommand(command->handler, in, out) == CommandOutcome::InternalError) {
    return Outcome::InternalError;
  }
  return Outcome::Continue;
}
}  // namespace

CommandOutcome runCommand(CommandHandler handler, std::istream& in, std::ostream& out) {
  try {
    handler(in, out);
  } catch (const ProtocolError& e) {
    writeErrorReply(out, e.what());
  } catch (const InputError& e) {
    writeErrorReply(out, e.what());
  } catch (const std::bad_alloc&) {
    out << "error\n$memory_exhausted\n.\n";
  } catch (const std::logic_error& e) {
    // An internal error: the server's state can no longer be trusted.
    writeErrorReply(out, e.what());
    return CommandOutcome::InternalError;
  } catch (const std::exception& e) {
    // The checker's own exceptions, runtime errors and the model
    // library's exceptions come from what the client sent.
    writeErrorReply(out, e.what());
  } catch (...) {
    writeErrorReply(out, "Internal error");
    return CommandOutcome::InternalError;
  }
  return CommandOutcome::Continue;
}

int runCommandLoop(std::istream& in, std::ostream& out) {
  std::string line;
  for (;;) {
    Outcome outcome = serveOneCommand(in, out, line);
    if (outcome == Outcome::Quit) {
      dropModelChecker();
      return 0;
    }
    out.flush();
    if (outcome == Outcome::InternalError) {
      return 1;
    }
  }
}

int runServer() {
  std::atexit(releaseCurrentChecker);
  // The random search orders draw from lrand48.
  srand48(static_cast<long>(std::time(nullptr)));
  setStatisticalDefaults(serverOptions);

  std::ios::sync_with_stdio(false);
  std::cin.tie(nullptr);
  std::cout << "ok\n.\n";
  std::cout.flush();
  return runCommandLoop(std::cin, std::cout);
}
}  // namespace server
