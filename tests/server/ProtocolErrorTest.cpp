// The failures of protocol commands: their texts and copies.
#include "server/ProtocolError.h"

#include <gtest/gtest.h>

#include <string>

namespace server::testing {
namespace {
// 255 characters are kept whole, and of 300 the first 255 remain. Percent signs in an argument, or
// in the text of an InputError, are data and must come out unchanged.
TEST(ProtocolErrors, MessagesAreCutAt255Characters) {
  const std::string exact(255, 'e');
  const std::string longer(300, 'l');
  EXPECT_EQ(std::string(ProtocolError("%s", exact.c_str()).what()), exact);
  EXPECT_EQ(std::string(ProtocolError("%s", longer.c_str()).what()), longer.substr(0, 255));
  EXPECT_EQ(std::string(ProtocolError("%s: Unknown command", "%d%s").what()), "%d%s: Unknown command");
  EXPECT_EQ(std::string(InputError(exact.c_str()).what()), exact);
  EXPECT_EQ(std::string(InputError(longer.c_str()).what()), longer.substr(0, 255));
  EXPECT_EQ(std::string(InputError("100% %s").what()), "100% %s");

  ProtocolError original("first %d", 1);
  ProtocolError copy = original;
  // This compares addresses, not texts: the copy must own its characters.
  EXPECT_NE(copy.what(), original.what());
  EXPECT_STREQ(copy.what(), "first 1");
}

TEST(ProtocolErrors, CopiesOutliveTheOriginal) {
  auto* original = new InputError("$syntax_error");
  InputError copy(*original);
  // A copy that merely pointed at the original's text would read freed memory below.
  delete original;
  EXPECT_STREQ(copy.what(), "$syntax_error");
}
}  // namespace
}  // namespace server::testing
