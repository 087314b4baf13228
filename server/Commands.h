#pragma once

#include <istream>
#include <ostream>

/*
 * The handlers of the protocol commands. A handler reads whatever further
 * input belongs to its command from `in` and writes its whole reply to
 * `out`, starting with the status line "ok"; the command loop flushes the
 * reply. A failure leaves the exception to the command loop, which answers
 * it with an error reply after whatever the handler had written; the lines
 * of the request not yet read are then read by the loop as commands.
 */
namespace server {
using CommandHandler = void (*)(std::istream& in, std::ostream& out);

// Options and banner.
void handleVersion(std::istream& in, std::ostream& out);
void handleSetOptions(std::istream& in, std::ostream& out);
void handleGetOptionsInfo(std::istream& in, std::ostream& out);

// Model upload and system information.
void handleNewXMLSystem2(std::istream& in, std::ostream& out);
void handleNewXMLSystem3(std::istream& in, std::ostream& out);
void handleGetSystemInfo(std::istream& in, std::ostream& out);

// Verification.
void handleModelCheck(std::istream& in, std::ostream& out);

// Symbolic simulation.
void handleGetInitialState(std::istream& in, std::ostream& out);
void handleGetTransitions(std::istream& in, std::ostream& out);

// Concrete simulation.
void handleConcreteGetInitial(std::istream& in, std::ostream& out);
void handleConcreteGetSuccessor(std::istream& in, std::ostream& out);
void handleConcreteModelCheck(std::istream& in, std::ostream& out);
}  // namespace server
