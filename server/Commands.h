#pragma once
// The handlers of the protocol commands, one per command word.

#include <istream>
#include <ostream>

namespace server {
class Session;

/**
 * A handler reads whatever further input belongs to its command from `in`
 * and writes its whole reply to `out`, starting with the status line "ok";
 * everything it reads or changes between requests is in `session`. The
 * command loop flushes the reply. A failure leaves the exception to the
 * command loop, which answers it with an error reply after whatever the
 * handler had written; the lines of the request not yet read are then read
 * by the loop as commands. A text block (a model, a query) is read whole
 * even then: readDotTerminatedText skips the rest of a block it cannot keep,
 * and a handler that reads a block reads it before it does anything else
 * that can fail, other than refusing the request outright (without a model)
 * before reading any of it.
 */
using CommandHandler = void (*)(Session& session, std::istream& in, std::ostream& out);

// Options and banner.
void handleVersion(Session& session, std::istream& in, std::ostream& out);
void handleSetOptions(Session& session, std::istream& in, std::ostream& out);
void handleGetOptionsInfo(Session& session, std::istream& in, std::ostream& out);

// Model upload and system information.
void handleNewXMLSystem2(Session& session, std::istream& in, std::ostream& out);
void handleNewXMLSystem3(Session& session, std::istream& in, std::ostream& out);
void handleGetSystemInfo(Session& session, std::istream& in, std::ostream& out);

// Verification.
void handleModelCheck(Session& session, std::istream& in, std::ostream& out);

// Symbolic simulation.
void handleGetInitialState(Session& session, std::istream& in, std::ostream& out);
void handleGetTransitions(Session& session, std::istream& in, std::ostream& out);

// Concrete simulation.
void handleConcreteGetInitial(Session& session, std::istream& in, std::ostream& out);
void handleConcreteGetSuccessor(Session& session, std::istream& in, std::ostream& out);
void handleConcreteModelCheck(Session& session, std::istream& in, std::ostream& out);
}  // namespace server
