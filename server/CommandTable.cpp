/*
 * Resolves a command word to its table entry by computing one slot from the word's length and last
 * character, then comparing the whole word with the name stored there.
 */
#include "server/CommandTable.h"

#include <array>
#include <cstddef>

namespace server {
namespace {
constexpr std::size_t TABLE_SIZE = 29;
constexpr std::size_t MIN_WORD_LENGTH = 4;
constexpr std::size_t MAX_WORD_LENGTH = 20;

/**
 * A perfect hash over the thirteen command words: slot = length +
 * weight of the last character. A character that ends no command
 * weighs TABLE_SIZE, which puts the word outside the table.
 */
std::size_t lastCharacterWeight(char c) {
  switch (c) {
    case '2':
      return 4;
    case 'k':
    case 'o':
      return 5;
    case 'e':
    case 'l':
      return 10;
    case '3':
    case 'n':
    case 'r':
    case 's':
    case 't':
      return 0;
    default:
      return TABLE_SIZE;
  }
}

// Each index must equal the slot that lookupCommand computes, or the word is never found:
// modelCheck has 10 characters and ends in k (5), so it sits at 15.
const std::array<Command, TABLE_SIZE> table = [] {
  std::array<Command, TABLE_SIZE> slots{};
  slots[4] = {"quit", nullptr};
  slots[7] = {"version", handleVersion};
  slots[10] = {"setOptions", handleSetOptions};
  slots[13] = {"newXMLSystem3", handleNewXMLSystem3};
  slots[14] = {"getTransitions", handleGetTransitions};
  slots[15] = {"modelCheck", handleModelCheck};
  slots[17] = {"newXMLSystem2", handleNewXMLSystem2};
  slots[18] = {"getSystemInfo", handleGetSystemInfo};
  slots[19] = {"getOptionsInfo", handleGetOptionsInfo};
  slots[20] = {"concreteGetSuccessor", handleConcreteGetSuccessor};
  slots[23] = {"concreteModelCheck", handleConcreteModelCheck};
  slots[25] = {"getInitialState", handleGetInitialState};
  slots[28] = {"concreteGetInitial", handleConcreteGetInitial};
  return slots;
}();
}  // namespace

const Command* lookupCommand(std::string_view word) {
  // The lower bound also keeps back() off an empty word.
  if (word.size() < MIN_WORD_LENGTH || word.size() > MAX_WORD_LENGTH) {
    return nullptr;
  }
  std::size_t slot = word.size() + lastCharacterWeight(word.back());
  // Known endings can overshoot too: 20 characters ending in e give 30.
  if (slot >= TABLE_SIZE) {
    return nullptr;
  }
  const Command& command = table[slot];
  // Unused slots hold a null name, which must be ruled out before the comparison reads it. The
  // comparison rejects words that share a slot, such as "exit" with "quit" at 4.
  if (command.name == nullptr || word != command.name) {
    return nullptr;
  }
  return &command;
}
}  // namespace server
