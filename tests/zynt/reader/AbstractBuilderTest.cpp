/*
 * Checks what a builder inherits when it implements only the pure callbacks: unsupported callbacks
 * throw NotSupportedException, a few harmless ones do nothing, and formatted reports are cut to a
 * fixed length. A minimal subclass stores the reports it receives, and a table of captureless
 * lambdas drives the refusing callbacks one at a time.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zynt/reader/AbstractBuilder.h"

namespace {

using ZYNT::AbstractBuilder;
using ZYNT::NotSupportedException;

// Gives only what AbstractBuilder leaves pure; records reports.
class MinimalBuilder : public AbstractBuilder {
 public:
  std::vector<std::string> errors;
  std::vector<std::string> warnings;

  void recordSourcePosition(int, int, int, const char*) override {}
  void reportError(const char* message) override { errors.emplace_back(message); }
  void reportWarning(const char* message) override { warnings.emplace_back(message); }
  using AbstractBuilder::exprProbaQuantitative;
  // An override hides the other overloads of the same name, so the using-declaration above brings
  // the base class ones back into scope.
  void exprProbaQuantitative(int, int, bool) override {}
};

// Each call gets a fresh builder. A callback that returns normally yields a marker text that
// matches no expected message, and other exception types pass through and fail the test.
std::string refusalOf(void (*call)(MinimalBuilder&)) {
  MinimalBuilder builder;
  try {
    call(builder);
  } catch (const NotSupportedException& e) {
    return e.what();
  }
  return "<no exception>";
}

TEST(AbstractBuilder, RefusesUnsupportedCallbacksWithTheirName) {
  struct Case {
    const char* name;
    void (*call)(MinimalBuilder&);
    const char* message;
  };
  // The messages are spelled out because they cannot be derived from the callback name:
  // compoundBegin reports procBegin, exprMitlRoot reports exprMitlUntil, and some give the bare
  // name without "is not supported".
  const Case cases[] = {
      {"typeBool", [](MinimalBuilder& b) { b.typeBool(0); }, "typeBool is not supported"},
      {"procPriority", [](MinimalBuilder& b) { b.procPriority("P"); }, "procPriority"},
      {"property", [](MinimalBuilder& b) { b.property(); }, "property"},
      {"exprSync", [](MinimalBuilder& b) { b.exprSync(1); }, "exprSync"},
      {"compoundBegin", [](MinimalBuilder& b) { b.compoundBegin(); }, "procBegin is not supported"},
      {"compoundEnd", [](MinimalBuilder& b) { b.compoundEnd(); }, "procEnd is not supported"},
      {"exprMitlRoot", [](MinimalBuilder& b) { b.exprMitlRoot(); }, "exprMitlUntil is not supported"},
      {"procMessage(int)", [](MinimalBuilder& b) { b.procMessage(0); }, "procMessage is not supported"},
      {"procCondition()", [](MinimalBuilder& b) { b.procCondition(); }, "procCondition is not supported"},
      {"breakStatement", [](MinimalBuilder& b) { b.breakStatement(); }, "breakStatement is not supported"},
      {"exprProbaQuantitative(4)",
       [](MinimalBuilder& b) { static_cast<AbstractBuilder&>(b).exprProbaQuantitative(0, ZYNT::ADD, false, 0); },
       "exprProbaQuantitative is not supported"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(refusalOf(c.call), c.message) << "callback " << c.name;
}

TEST(AbstractBuilder, DefaultsThatDoNotRefuse) {
  MinimalBuilder builder;
  // Before the first markSpan the span covers 0 to the largest 32-bit signed value.
  EXPECT_EQ(builder.currentSpan, ZYNT::SourceSpan(0, 0x7fffffff));
  builder.documentEnd();
  EXPECT_FALSE(builder.namesType("int"));
  builder.markSpan(5, 9);
  EXPECT_EQ(builder.currentSpan, ZYNT::SourceSpan(5, 9));
  EXPECT_TRUE(builder.errors.empty());
}

TEST(AbstractBuilder, FormattedReportsAreCutTo255Characters) {
  MinimalBuilder builder;
  const std::string longText(300, 'x');
  builder.errorf("%s", longText.c_str());
  builder.warningf("%s %d", "$Warn", 7);
  ASSERT_EQ(builder.errors.size(), 1u);
  // The 300 characters are cut to 255 without an error, and the report is still delivered.
  EXPECT_EQ(builder.errors[0], std::string(255, 'x'));
  ASSERT_EQ(builder.warnings.size(), 1u);
  EXPECT_EQ(builder.warnings[0], "$Warn 7");
}

}  // namespace
