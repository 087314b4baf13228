/*
 * Checks what the exception classes keep of their message: a text built from a format or taken
 * literally, cut at 255 characters and owned by each object. Which constructor runs matters, since
 * a text with percent signs must not pass through the formatter when no arguments come with it.
 * Some objects are read back through a base-class reference, as a handler would see them.
 */
#include "base/Exceptions.h"

#include <gtest/gtest.h>

#include <boost/format.hpp>

#include <string>

TEST(ZorvelExceptionTest, MessageIsFormattedAndCutAt255Characters) {
  struct Case {
    std::size_t length;
    std::size_t expected;
  };
  // 254, 255 and 256 bracket the limit: 255 characters still fit whole, the 256th is dropped.
  for (Case c : {Case{0, 0}, Case{254, 254}, Case{255, 255}, Case{256, 255}, Case{300, 255}}) {
    const std::string text(c.length, 'x');
    RuntimeException e("%s", text.c_str());
    EXPECT_EQ(std::string(e.what()), text.substr(0, c.expected)) << "length " << c.length;
  }
  SystemException system("Location %s.%s has unbounded delay but no positive rate.", "P", "L");
  EXPECT_STREQ(system.what(), "Location P.L has unbounded delay but no positive rate.");
  InvalidOptionsException options("Invalid theta+delta = %g", 1.5);
  EXPECT_STREQ(options.what(), "Invalid theta+delta = 1.5");
}

TEST(ZorvelExceptionTest, CopyOwnsItsMessage) {
  auto* original = new RuntimeException("[%s.%s:%s] Clock rate(%d) must be 0 or 1.", "P", "L", "x", 2);
  RuntimeException copy(*original);
  const std::string expected = original->what();
  // The copy is read only after the original is gone, so a shared text pointer would show up as a
  // use of freed memory.
  delete original;
  EXPECT_EQ(std::string(copy.what()), expected);
}

TEST(ZorvelExceptionTest, TextConstructorTakesPercentLiterally) {
  const std::string text = "100% of %s";
  SystemException e(text);
  EXPECT_STREQ(e.what(), "100% of %s");
  const std::string longText(400, 'y');
  EXPECT_EQ(std::string(RuntimeException(longText).what()).size(), 255u);
}

TEST(SuccessorExceptionTest, MessageIsNeverUsedAsAFormat) {
  try {
    throw SuccessorException("(P.l0, x=1)", "chan", "%s%n%s %d $Combinatorial_explosion_caused_overflow");
  } catch (const RuntimeException& e) {
    EXPECT_STREQ(e.what(), "%s%n%s %d $Combinatorial_explosion_caused_overflow");
    // A cast to a reference throws std::bad_cast if the caught object is not a SuccessorException,
    // which fails the test.
    const auto& successor = dynamic_cast<const SuccessorException&>(e);
    EXPECT_STREQ(successor.getFirst(), "(P.l0, x=1)");
    EXPECT_STREQ(successor.getSecond(), "chan");
    SuccessorException copy(successor);  // each copy owns its texts
    EXPECT_STREQ(copy.getFirst(), "(P.l0, x=1)");
    EXPECT_NE(copy.getFirst(), successor.getFirst());
  }
}

TEST(BugTest, TextAndFormattedText) {
  EXPECT_STREQ(Bug("plain").what(), "plain");
  EXPECT_STREQ(Bug(std::string("from string")).what(), "from string");
  EXPECT_STREQ(Bug(boost::format("%1% of %2%") % 3 % "four").what(), "3 of four");
  // Binding the temporary to a const reference keeps it alive for the next line.
  const std::logic_error& asLogicError = Bug("base");
  EXPECT_STREQ(asLogicError.what(), "base");
}
