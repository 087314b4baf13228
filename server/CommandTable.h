#pragma once
// The table from protocol command words to their handlers.

#include "server/Commands.h"

#include <string_view>

namespace server {
/** One protocol command: its word and its handler (null for quit). */
struct Command {
  const char* name;
  CommandHandler handler;
};

/**
 * The command whose word is exactly `word` (case-sensitive, nothing
 * stripped), or null when the word is not a command.
 */
const Command* lookupCommand(std::string_view word);
}  // namespace server
