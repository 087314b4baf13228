/*
 * Checks what the runtime's exception types carry to a handler: the message text, and for two of
 * them a source span. Each message has to come back from what() exactly as given or formatted, and
 * each span exactly as passed in. The tests also pin the base classes through which handlers catch
 * these errors.
 */
#include "runtime/RuntimeErrors.h"

#include <gtest/gtest.h>

#include <boost/format.hpp>

#include <string>

#include "base/Exceptions.h"

TEST(RuntimeErrorsTest, MessagesAreReturnedUnchanged) {
  EXPECT_STREQ(InitialStateUndefinedException().what(), "The initial state is undefined");
  EXPECT_STREQ(RuntimeError("Cannot handle systems with more than 16777216 locations").what(),
               "Cannot handle systems with more than 16777216 locations");
  EXPECT_STREQ(CompileError("$Out_of_range_clock_constraint", {}).what(), "$Out_of_range_clock_constraint");
  EXPECT_STREQ(CannotEvaluateExpression("$Division_by_zero", {}).what(), "$Division_by_zero");
}

TEST(RuntimeErrorsTest, PositionIsTheSpanAsGivenEvenWhenReversed) {
  // Besides an ordinary span there is a reversed one, one with an unset end and one with a
  // negative start, so a constructor that sorted or clamped the ends would fail.
  const ZYNT::SourceSpan spans[] = {{10, 20}, {20, 10}, {0, ZYNT::SourceSpan::unsetEnd}, {-5, INT32_MAX}};
  for (const ZYNT::SourceSpan& span : spans) {
    EXPECT_EQ(CompileError("x", span).position(), span) << span.start << ".." << span.end;
    EXPECT_EQ(CannotEvaluateExpression("x", span).position(), span) << span.start << ".." << span.end;
  }
}

TEST(RuntimeErrorsTest, SpanCarryingErrorsAreCaughtAsRuntimeErrorsAndOutliveTheirText) {
  try {
    std::string message = "$Index_out_of_range";
    CannotEvaluateExpression error(message, {4, 8});
    // The exception must hold its own text: the source string is overwritten before the throw and
    // destroyed by unwinding before the handler calls what().
    message.assign("overwritten");
    throw error;
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "$Index_out_of_range");
    EXPECT_EQ(dynamic_cast<const CannotEvaluateExpression&>(e).position(), ZYNT::SourceSpan(4, 8));
  }
}

TEST(RuntimeErrorsTest, BugFromAFormatCarriesTheFormattedText) {
  // The placeholders are positional: %2% takes the second argument, 7, and %1% the first, "a",
  // which gives "7 before a".
  const Bug bug(boost::format("%2% before %1%") % "a" % 7);
  EXPECT_STREQ(bug.what(), "7 before a");
  EXPECT_NE(dynamic_cast<const std::logic_error*>(&bug), nullptr);
}
