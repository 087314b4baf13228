// The parse-and-check entry points: type checking only after an error-free
// read, documents that cannot be read, textual models and expressions, the
// syntax flag, and uploads that never fail whatever their labels hold.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/zynt/reader/XmlTestSupport.h"
#include "zynt/zynt.h"

namespace {

using namespace xml_test;

// Loads small models given as strings or files and compares the returned value and the recorded
// diagnostics with what is expected. The XML loaders return 0 once a document could be read, even
// with errors in its texts, and -1 when it could not; the text loaders return false when the model
// has errors. Errors collect in the TimedAutomataSystem passed in, so each scenario starts with a
// fresh one. Expressions are checked against a system that already holds a loaded model.
const char* const kChannelGuard =
    "<nta><declaration>chan go; clock x;</declaration><template><name>P</name><location id=\"a\"/>"
    "<init ref=\"a\"/><transition><source ref=\"a\"/><target ref=\"a\"/><label kind=\"guard\">go</label>"
    "%s</transition></template><system>system P;</system></nta>";

// The format has a single place to fill, after the guard label, so added labels become label[2]
// and later. Text beyond 1023 characters would be cut off without notice, so moreLabels must stay
// short.
std::string channelGuardDocument(const char* moreLabels) {
  char buffer[1024];
  std::snprintf(buffer, sizeof buffer, kChannelGuard, moreLabels);
  return buffer;
}

TEST(ModelEntryPoints, TypeCheckRunsOnlyAfterAnErrorFreeRead) {
  {
    ZYNT::TimedAutomataSystem system;
    const std::string document = channelGuardDocument("");
    EXPECT_EQ(ZYNT::loadXmlModelBuffer(document.c_str(), system, true), 0);
    EXPECT_EQ(joined(diagnostics(system, true)),
              "error /nta/template[1]/transition[1]/label[1] 1:1-1:3 $Expression_of_type (channel) "
              "$cannot_be_used_as_a_guard\n");
  }
  {
    // The same type error next to a syntax error: only the syntax error.
    ZYNT::TimedAutomataSystem system;
    // In x = = 1 the second equals sign stands in column 5, hence 1:5-1:6. The channel guard is
    // still there as label[1]; its type error is absent because the type check did not run.
    const std::string document = channelGuardDocument("<label kind=\"assignment\">x = = 1</label>");
    EXPECT_EQ(ZYNT::loadXmlModelBuffer(document.c_str(), system, true), 0);
    EXPECT_EQ(joined(diagnostics(system, true)),
              "error /nta/template[1]/transition[1]/label[2] 1:5-1:6 $syntax_error: $unexpected T_ASSIGNMENT\n");
  }
}

TEST(ModelEntryPoints, UnreadableDocumentsAreErrorsNotEmptyModels) {
  {
    ZYNT::TimedAutomataSystem system;
    EXPECT_EQ(ZYNT::loadXmlModelFile("no_such_directory/no_such_file.xml", system, true), -1);
    EXPECT_EQ(joined(diagnostics(system, true)), "error /nta 1:1-1:2 Cannot read XML document\n");
  }
  {
    ZYNT::TimedAutomataSystem system;
    // Opening a directory may succeed on some platforms and only reading it fail, so the message
    // is left open and just an error is required.
    EXPECT_EQ(ZYNT::loadXmlModelFile(::testing::TempDir().c_str(), system, true), -1) << "a directory";
    EXPECT_TRUE(system.anyErrors());
  }
  {
    ZYNT::TimedAutomataSystem system;
    EXPECT_EQ(ZYNT::loadXmlModelBuffer(nullptr, system, true), -1);
    EXPECT_EQ(joined(diagnostics(system, true)), "error /nta 1:1-1:2 Cannot read XML document\n");
  }
  {
    ZYNT::TimedAutomataSystem system;
    // Output to stderr is caught and dropped to keep the test log readable. The return value is
    // not checked here: only a recorded error is required.
    testing::internal::CaptureStderr();
    ZYNT::loadXmlModelBuffer("", system, true);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(system.anyErrors()) << "an empty upload";
  }
}

TEST(ModelEntryPoints, TextModels) {
  {
    ZYNT::TimedAutomataSystem system;
    EXPECT_TRUE(ZYNT::loadTextModelBuffer("int n; process P() { state A; init A; } system P;", system, true))
        << joined(diagnostics(system));
  }
  {
    ZYNT::TimedAutomataSystem system;
    // The guard that leaves the XML loader at 0 makes the text loader return false, as its result
    // covers type errors too.
    EXPECT_FALSE(ZYNT::loadTextModelBuffer(
        "chan go; process P() { state A; init A; trans A -> A { guard go; }; } system P;", system, true));
    ASSERT_EQ(system.errorList().size(), 1u) << joined(diagnostics(system));
    EXPECT_EQ(system.errorList()[0].message, "$Expression_of_type (channel) $cannot_be_used_as_a_guard");
  }
  {
    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    std::fputs("int n; process P() { state A; init A; } system P;", stream);
    // After writing, the stream stands at its end; without going back to the start the loader
    // would find nothing to read. The test closes the stream itself, after the load.
    std::rewind(stream);
    ZYNT::TimedAutomataSystem system;
    EXPECT_TRUE(ZYNT::loadTextModelFile(stream, system, true)) << joined(diagnostics(system));
    std::fclose(stream);
  }
}

// Every plain int has the same implicit range: the ranges keep their own
// positions and share what they hold.
TEST(ModelEntryPoints, PlainIntsShareTheirImplicitBounds) {
  ZYNT::TimedAutomataSystem system;
  ASSERT_TRUE(ZYNT::loadTextModelBuffer("int a; int b[2]; process P() { state A; init A; } system P;", system, true));
  ZYNT::type_t a;
  ZYNT::type_t b;
  // Found by name and not by position, because the global scope also holds a built-in clock.
  for (const ZYNT::VariableRecord& variable : system.globals().variables) {
    if (variable.symbol.name() == "a") {
      a = variable.symbol.declaredType();
    } else if (variable.symbol.name() == "b") {
      b = variable.symbol.declaredType()[0];
    }
  }
  ASSERT_EQ(a.nodeKind(), ZYNT::TYPE_RANGE);
  ASSERT_EQ(b.nodeKind(), ZYNT::TYPE_RANGE);
  // The bounds, children 1 and 2, must compare equal, while the spans must differ because the two
  // ints stand at different places in the text.
  EXPECT_TRUE(a[1] == b[1]);
  EXPECT_TRUE(a[2] == b[2]);
  EXPECT_FALSE(a.sourceSpan() == b.sourceSpan());
  EXPECT_EQ(a.bounds().second.intValue(), 32767);
  // The node is a range up to 32767, yet it must print as the plain word int without bounds.
  EXPECT_EQ(b.declarationText(), "int");
}

TEST(ModelEntryPoints, CheckExpressionText) {
  struct Case {
    const char* text;
    bool nullResult;
    std::string errors;
  };
  const Case cases[] = {
      {"n + 1", false, ""},
      {")", true, "error  1:1-1:2 $syntax_error: $unexpected ')'\n"},
      {"", true, "error  1:1-1:1 $syntax_error: $unexpected $end\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("expression '") + c.text + "'");
    ZYNT::TimedAutomataSystem system;
    // The model must load without errors: the system's diagnostics are compared as a whole below,
    // and an earlier error would be among them.
    ASSERT_TRUE(ZYNT::loadTextModelBuffer("int n; process P() { state A; init A; } system P;", system, true));
    const ZYNT::expression_t result = ZYNT::checkExpressionText(c.text, system, true);
    EXPECT_EQ(result.isNull(), c.nullResult);
    if (!result.isNull()) {
      EXPECT_FALSE(result.valueType().lacksKind()) << "typed by the checker";
    }
    EXPECT_EQ(joined(diagnostics(system, true)), c.errors);
  }
}

// Document positions restart with every model read; an expression read later
// against an earlier model must still be placed after that model's texts.
TEST(ModelEntryPoints, CheckExpressionTextAfterAnotherModelWasRead) {
  // The long name makes this model's texts reach further than those of the later one, so positions
  // counted on from the later read would fall inside text already taken by this model.
  const char* const earlier =
      "<nta><declaration>int n; int a_rather_long_name_that_moves_positions_on;</declaration>"
      "<template><name>P</name><location id=\"a\"/><init ref=\"a\"/></template><system>system P;</system></nta>";
  const char* const later = "<nta><system>system Q;</system></nta>";
  for (const char* text : {"n + 1", "n +"}) {
    SCOPED_TRACE(std::string("expression '") + text + "' on the model of " + earlier + " after reading " + later);
    // The same expression right after its model was read: what the
    // later read must not change.
    ZYNT::TimedAutomataSystem alone;
    ASSERT_EQ(ZYNT::loadXmlModelBuffer(earlier, alone, true), 0);
    ASSERT_FALSE(alone.anyErrors()) << joined(diagnostics(alone));
    // The expected outcome is measured, not written down, so the comparison covers both a complete
    // expression and n +, which breaks off, down to the place of the error.
    const ZYNT::expression_t expected = ZYNT::checkExpressionText(text, alone, true);

    ZYNT::TimedAutomataSystem first;
    ZYNT::TimedAutomataSystem second;
    ASSERT_EQ(ZYNT::loadXmlModelBuffer(earlier, first, true), 0);
    // This read restarts the positions, so it has to come between loading first and checking the
    // expression. Its own result does not matter: Q names no template in that document.
    ZYNT::loadXmlModelBuffer(later, second, true);
    ZYNT::expression_t result;
    EXPECT_NO_THROW(result = ZYNT::checkExpressionText(text, first, true));
    EXPECT_EQ(result.isNull(), expected.isNull());
    EXPECT_EQ(joined(diagnostics(first)), joined(diagnostics(alone)));
  }
}

}  // namespace

namespace {

// Every text of the document is read in the syntax the entry was asked for.
TEST(ModelEntryPoints, SyntaxFlagReachesEveryText) {
  // Once the XML entity is decoded the guard is x =< 5, expected to be accepted in the old syntax
  // alone, so anyErrors must equal the flag itself.
  const std::string document =
      "<nta><declaration>clock x;</declaration><template><name>P</name><location id=\"a\"/><init ref=\"a\"/>"
      "<transition><source ref=\"a\"/><target ref=\"a\"/><label kind=\"guard\">x =&lt; 5</label></transition>"
      "</template><system>system P;</system></nta>";
  for (bool newSyntax : {true, false}) {
    SCOPED_TRACE(newSyntax ? "new syntax" : "old syntax");
    ZYNT::TimedAutomataSystem system;
    ZYNT::loadXmlModelBuffer(document.c_str(), system, newSyntax);
    EXPECT_EQ(system.anyErrors(), newSyntax) << xml_test::joined(xml_test::diagnostics(system));
  }
}

}  // namespace

namespace {

// Label texts that break off anywhere: the upload records errors and never
// fails, whatever the label's place and kind.
// Error recovery that lost a block before a ranged loop began reads as a
// model with syntax errors through both readers.
TEST(ModelEntryPoints, BlockLostBeforeARangedLoopIsASyntaxError) {
  {
    ZYNT::TimedAutomataSystem system;
    EXPECT_FALSE(ZYNT::loadTextModelBuffer("void f() { while (true) { int) for (i : int[0,1]) ) ; } }", system, true));
    EXPECT_TRUE(system.anyErrors());
  }
  {
    ZYNT::TimedAutomataSystem system;
    // The document breaks off inside the declaration with its tags unclosed, yet the loader
    // returns 0, not -1: the failure shows only in the recorded errors.
    EXPECT_EQ(ZYNT::loadXmlModelBuffer("<nta><declaration>int[0,0]r(){for(){int)for(i:int));<l>", system, true), 0);
    EXPECT_TRUE(system.anyErrors());
  }
}

// A construct that error recovery discards inside the body of a ranged loop
// (a do without its while, an if with a broken else) leaves its statement
// behind: the loop still ends, and the text reads as a model with syntax
// errors through both readers.
TEST(ModelEntryPoints, ConstructLostInARangedLoopIsASyntaxError) {
  const char* const functions[] = {
      "void u() { for (i : int[0,1]) do ; ) ; }",
      "void u() { for (i : int[0,1]) if (true) ; else ) ; }",
      "void u() { for (i : int[0,1]) do { } ) ; }",
      "void u() { for (i : int[0,1]) for (j : int[0,1]) do ; ) ; }",
      "void u() { int k; for (i : int[0,1]) while (true) do k++; ) k--; }",
  };
  for (const char* function : functions) {
    SCOPED_TRACE(function);
    ZYNT::TimedAutomataSystem text;
    EXPECT_FALSE(ZYNT::loadTextModelBuffer(function, text, true));
    EXPECT_TRUE(text.anyErrors());
    // The function goes into the XML without escaping, which works because no entry of the table
    // holds a less-than sign or an ampersand.
    const std::string document = std::string("<nta><declaration>") + function +
                                 "</declaration><template><name>P</name><location id=\"a\"/><init ref=\"a\"/>"
                                 "</template><system>system P;</system></nta>";
    // A second system, since the errors already recorded in text would make the check on the XML
    // reader pass by themselves.
    ZYNT::TimedAutomataSystem xml;
    EXPECT_EQ(ZYNT::loadXmlModelBuffer(document.c_str(), xml, true), 0);
    EXPECT_TRUE(xml.anyErrors());
  }
}

TEST(ModelEntryPoints, BrokenLabelsNeverEndTheUpload) {
  const char* const texts[] = {"",   ";",   ")",          "(", "x <=", "x <= 5;", "1:",        ":",     "x = ", "c!",
                               "c?", "i :", "i : int[0,", "{", "}",    "int y;",  "x <= 5, 3", "1 ? 2", "x'"};
  const char* const locationKinds[] = {"invariant", "exponentialrate"};
  const char* const edgeKinds[] = {"select",  "guard",  "synchronisation", "assignment", "probability",
                                   "message", "update", "condition",       "invariant"};
  // 19 texts with 2 location kinds, and 9 edge kinds in two documents each, give 19 * (2 + 18) =
  // 380 documents.
  std::vector<std::string> documents;
  for (const char* text : texts) {
    for (const char* kind : locationKinds) {
      documents.push_back(std::string("<nta><declaration>clock x; chan c;</declaration><template><name>P</name>"
                                      "<location id=\"a\"><label kind=\"") +
                          kind + "\">" + text + "</label><label kind=\"invariant\">" + text +
                          "</label></location><init ref=\"a\"/></template><system>system P;</system></nta>");
    }
    for (const char* kind : edgeKinds) {
      documents.push_back(std::string("<nta><declaration>clock x; chan c;</declaration><template><name>P</name>"
                                      "<location id=\"a\"/><init ref=\"a\"/><transition><source ref=\"a\"/>"
                                      "<target ref=\"a\"/><label kind=\"") +
                          kind + "\">" + text +
                          "</label></transition></template><system>system P;</system>"
                          "</nta>");
      // The broken text is used twice here, as the instance's name and as the label, so names are
      // tried as well.
      documents.push_back(std::string("<nta><declaration>int v;</declaration><lsc><name>C</name>"
                                      "<instance id=\"i\"><name>") +
                          text +
                          "</name></instance><update><anchor instanceid=\"i\"/><lsclocation>1"
                          "</lsclocation><label kind=\"" +
                          kind + "\">" + text + "</label></update></lsc><system>system C;</system></nta>");
    }
  }
  for (const std::string& document : documents) {
    // Return value and recorded errors are ignored, because only an escaping exception counts.
    // Catching inside the loop lets the remaining documents run after one fails, and the failure
    // prints the document to repeat it with.
    ZYNT::TimedAutomataSystem system;
    try {
      ZYNT::loadXmlModelBuffer(document.c_str(), system, true);
    } catch (const std::exception& e) {
      ADD_FAILURE() << "escaped: " << e.what() << "\n" << document;
    } catch (...) {
      ADD_FAILURE() << "escaped\n" << document;
    }
  }
}

}  // namespace
