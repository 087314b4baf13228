// The table from command words to handlers.
#include "ServerClient.h"
#include "server/CommandTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server::testing {
namespace {
// Looks up each command word and a set of near misses through lookupCommand, expecting an entry
// that carries the same name for the first and null for the second.
TEST(CommandTable, FindsExactlyTheThirteenCommands) {
  // The test asks word by word and does not walk the table, so a new command is covered only once
  // it is listed here.
  const std::vector<std::string> commands = {"quit",
                                             "version",
                                             "setOptions",
                                             "newXMLSystem3",
                                             "getTransitions",
                                             "modelCheck",
                                             "newXMLSystem2",
                                             "getSystemInfo",
                                             "getOptionsInfo",
                                             "concreteGetSuccessor",
                                             "concreteModelCheck",
                                             "getInitialState",
                                             "concreteGetInitial"};
  for (const std::string& word : commands) {
    const Command* command = lookupCommand(word);
    // Ends the test on a missing entry, because the next lines dereference the pointer.
    ASSERT_NE(command, nullptr) << word;
    EXPECT_EQ(std::string(command->name), word);
    // Checks both directions: quit must have a null handler and every other command a non-null
    // one, so a caller has to deal with quit before calling through the pointer.
    EXPECT_EQ(command->handler == nullptr, word == "quit") << word;
  }
  // A match on a prefix alone would accept "version2", one that ignores case "QUIT", and one that
  // skips the first letter "xersion". The explicit length 5 keeps the NUL inside the string;
  // without it the word would be plain "quit", which is found.
  const std::vector<std::string> others = {"",
                                           "q",
                                           "Quit",
                                           "quit ",
                                           "quit\r",
                                           "QUIT",
                                           "version2",
                                           "versio",
                                           "modelcheck",
                                           "getOptionInfo",
                                           "newXMLSystem4",
                                           "newXMLSystem",
                                           "setOptionss",
                                           "concreteGetSuccessors",
                                           "dquit",
                                           "xersion",
                                           std::string("quit\0", 5),
                                           "abcdefghijklmnopqrstuvwxyz"};
  for (const std::string& word : others) {
    EXPECT_EQ(lookupCommand(word), nullptr) << visible(word);
  }
}
}  // namespace
}  // namespace server::testing
