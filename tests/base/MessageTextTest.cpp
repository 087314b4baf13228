/*
 * Checks the fixed-capacity message text: built from a format or taken literally, it keeps at most
 * 255 characters, and each copy has its own storage. The literal route must leave percent signs
 * alone, while the formatted route interprets them in the format only, not in the arguments.
 */
#include "base/MessageText.h"

#include <gtest/gtest.h>

#include <string>

namespace {
using base::MessageText;

TEST(MessageText, FormattedAndLiteralTextsAreCutAt255Characters) {
  struct Case {
    std::size_t length;
    std::size_t kept;
  };
  for (Case c : {Case{0, 0}, Case{1, 1}, Case{254, 254}, Case{255, 255}, Case{256, 255}, Case{1000, 255}}) {
    const std::string text(c.length, 'x');
    EXPECT_EQ(std::string(MessageText::formatted("%s", text.c_str()).text()), text.substr(0, c.kept))
        << "formatted, length " << c.length;
    EXPECT_EQ(std::string(MessageText::literal(text.c_str()).text()), text.substr(0, c.kept))
        << "literal, length " << c.length;
  }
  // The cut falls inside a formatted argument as well as inside the format.
  const std::string tail(300, 't');
  // "42-" takes three of the 255 characters, which leaves 252 for the tail.
  EXPECT_EQ(std::string(MessageText::formatted("%d-%s", 42, tail.c_str()).text()), "42-" + tail.substr(0, 252));
}

TEST(MessageText, LiteralTextsAreNeverFormats) {
  EXPECT_STREQ(MessageText::literal("100% of %s%n").text(), "100% of %s%n");
  EXPECT_STREQ(MessageText::literal(nullptr).text(), "");
  EXPECT_STREQ(MessageText().text(), "");
  EXPECT_STREQ(MessageText::formatted("%s: Unknown command", "%n%s").text(), "%n%s: Unknown command");
}

TEST(MessageText, CopyOwnsItsText) {
  auto* original = new MessageText(MessageText::formatted("[%s.%s] rate %d", "P", "L", 2));
  MessageText copy = *original;
  // Compared while both objects live; the text is read again after the delete to show that it does
  // not depend on the original.
  EXPECT_NE(copy.text(), original->text());
  delete original;
  EXPECT_STREQ(copy.text(), "[P.L] rate 2");
}

TEST(MessageText, StoringItsOwnTextKeepsIt) {
  MessageText message = MessageText::literal("self");
  // Source and destination are the same storage, so clearing the destination first would lose the
  // text.
  message.store(message.text());
  EXPECT_STREQ(message.text(), "self");
}
}  // namespace
