// The model document reader: fixture documents read into a model and the
// diagnostics they leave (kind, element path, lines and columns within the
// text, message), malformed documents, names, references and transition
// attributes; and its safety (no external entities or DTDs, no entity
// blow-up, libxml2's reports on standard error only).

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/zynt/reader/XmlTestSupport.h"
#include "zynt/reader/XmlReader.h"

namespace {

using namespace xml_test;

// Feeds fixture files and small inline documents to the document reader and checks what reaches
// the builder behind it. With the system builder, a document becomes a model whose errors and
// warnings are turned into text lines and compared as a whole. With a recording builder, the
// callbacks, element paths and error messages are compared instead. A malformed document is still
// expected to give the result 0, so its faults must be looked for in the diagnostics and not in
// the return value. Tests that provoke libxml2's own reports capture standard error around the
// read.
struct DocumentCase {
  const char* fixture;
  std::vector<std::string> diagnostics;
};

// Every fixture is read into a fresh model; the list of diagnostics must
// match exactly, and nothing may escape as an exception.
const DocumentCase kDocuments[] = {
    {"two_templates.xml", {}},
    {"guard_syntax_error.xml",
     {"error /nta/template[1]/transition[1]/label[1] 2:6-2:7 $syntax_error: $unexpected T_MULT"}},
    {"missing_init.xml", {"error /nta/template[1] 1:1-1:2 $Missing_initial_location"}},
    {"keyword_location.xml", {"error /nta/template[1]/location[2]/name 1:1-1:8 $Keywords_are_not_allowed_here"}},
    {"missing_system.xml", {"error /project 1:1-1:2 $Missing_system_tag"}},
    {"unclosed_comment.xml", {"error /nta/declaration 3:10-3:11 $Comment_not_closed"}},
    {"duplicate_labels.xml",
     {"error /nta/template[1]/location[1]/label[2] 1:1-1:2 $Only_one_invariant_label_is_allowed",
      "error /nta/template[1]/transition[1]/label[2] 1:1-1:2 $Only_one_guard_label_is_allowed"}},
    // Malformed documents: one error where the walk stopped, never a failure.
    {"not_xml.txt", {"error /nta 1:1-1:2 Unexpected end of XML document"}},
    {"unknown_root.xml", {"error /template[1] 1:1-1:2 Missing nta or project element"}},
    {"unknown_root_name.xml", {"error /nta 1:1-1:2 Unknown tag in XML file"}},
    {"unknown_tag.xml", {"error /nta/template[1]/location[1] 1:1-1:2 Unknown tag in XML file"}},
    {"unknown_reference.xml", {"error /nta/template[1]/transition[1]/target 1:1-1:2 Missing reference"}},
    {"later_reference.xml", {"error /nta/template[1]/init 1:1-1:2 Missing reference"}},
    {"cut_off.xml", {"error /nta/template[1]/location[1]/name 1:1-1:2 Unexpected end of XML document"}},
    {"missing_source.xml", {"error /nta/template[1]/transition[1]/target 1:1-1:2 Missing source element"}},
    {"missing_ref_attribute.xml", {"error /nta/template[1]/transition[1]/source 1:1-1:2 Missing reference"}},
    {"entity_expansion.xml", {"error /nta 1:1-1:2 Unexpected end of XML document"}},
};

// Reads each fixture from memory into its own model, so no diagnostic of one case can show up in
// the next.
TEST(XmlDocument, FixturesGiveExactlyTheirDiagnostics) {
  for (const DocumentCase& c : kDocuments) {
    SCOPED_TRACE(std::string("fixture ") + fixturePath(c.fixture));
    const std::string text = readFixture(c.fixture);
    // readFixture gives an empty string when the file cannot be opened. Stopping here keeps a
    // missing fixture from passing for a reader problem; being an ASSERT, it also ends the loop
    // for the remaining fixtures.
    ASSERT_FALSE(text.empty());
    ZYNT::TimedAutomataSystem system;
    // Any value other than 0 serves here: if the read throws, the assignment is skipped and the
    // result check below fails as well.
    int result = -2;
    // libxml2 writes its complaints about malformed fixtures to standard error; they are captured
    // and dropped to keep the test log readable. Googletest allows one standard error capture at a
    // time, so each must be closed before the next round, which EXPECT_NO_THROW ensures by
    // swallowing an exception in between.
    testing::internal::CaptureStderr();
    EXPECT_NO_THROW(result = readXmlModel(text, system));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, 0);
    // Comparing the joined text makes a missing, extra or reordered diagnostic fail, and a failure
    // prints both lists in full.
    EXPECT_EQ(joined(diagnostics(system, true)), joined(c.diagnostics));
  }
}

// Runs the same table through the entry point that takes a path, so one expected list binds both
// forms. A change to a fixture's expected diagnostics therefore has to hold for both.
TEST(XmlDocument, FileFormGivesTheSameDiagnostics) {
  for (const DocumentCase& c : kDocuments) {
    SCOPED_TRACE(std::string("fixture ") + fixturePath(c.fixture));
    ZYNT::TimedAutomataSystem system;
    testing::internal::CaptureStderr();
    EXPECT_NO_THROW(readXmlModelFile(fixturePath(c.fixture), system));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(joined(diagnostics(system, true)), joined(c.diagnostics));
  }
}

TEST(XmlDocument, AcceptedDocumentBuildsBothTemplatesAndProcesses) {
  ZYNT::TimedAutomataSystem system;
  const std::string text = readFixture("two_templates.xml");
  ASSERT_EQ(readXmlModel(text, system), 0);
  // Stops before the lists are examined, since a document with errors may leave them incomplete;
  // the message then shows the errors themselves.
  ASSERT_FALSE(system.anyErrors()) << joined(diagnostics(system));
  std::vector<std::string> names;
  for (const ZYNT::TemplateRecord& t : system.templateList()) {
    names.push_back(t.symbol.name());
  }
  // The extra parentheses are needed because the preprocessor would otherwise take the comma
  // inside the braces as separating macro arguments. The order of the names counts too.
  EXPECT_EQ(names, (std::vector<std::string>{"Sender", "Receiver"}));
  EXPECT_EQ(system.processList().size(), 2u);
}

// The callbacks of the accepted document, in order, as the builder sees them.
TEST(XmlDocument, WalkOrderAndTransitionAttributes) {
  // Hands the reader a recording builder directly, without readXmlModel, so that the order of
  // calls can be seen and not just the model they would produce.
  ZYNT::RecordingBuilder builder;
  const std::string text = readFixture("two_templates.xml");
  ASSERT_EQ(ZYNT::readXmlDocumentBuffer(text.c_str(), &builder, true), 0);
  EXPECT_EQ(builder.errorText(), "");
  std::vector<std::string> structural;
  for (const auto& call : builder.calls) {
    // rfind with start position 0 can match only at the beginning, so this is a prefix test.
    // Expression and type callbacks are left out, which keeps the expected list to the structure
    // of the document.
    if (call.text.rfind("proc", 0) == 0 || call.text.rfind("declParameter", 0) == 0 ||
        call.text.rfind("process", 0) == 0 || call.text.rfind("documentEnd", 0) == 0) {
      structural.push_back(call.text);
    }
  }
  // Points worth noticing: a template's parameters are declared before its procBegin, urgent and
  // committed marks follow the procState they belong to, and label callbacks fall between
  // procEdgeBegin and procEdgeEnd. A location without a usable name is called by its id with an
  // underscore in front, as in _id3. The two flags of procState tell whether an invariant and an
  // exponential rate were given.
  const std::vector<std::string> expected = {
      "declParameter(limit, false)",
      "procBegin(Sender, true, , )",
      "procState(Idle, true, false)",
      "procState(Sent, false, false)",
      "procStateUrgent(Sent)",
      "procStateInit(Idle)",
      "procEdgeBegin(Idle, Sent, true, SKIP)",
      "procGuard()",
      "procSync(1)",
      "procUpdate()",
      "procEdgeEnd(Idle, Sent)",
      "procEdgeBegin(Sent, Idle, false, back)",
      "procUpdate()",
      "procEdgeEnd(Sent, Idle)",
      "procEnd()",
      "procBegin(Receiver, true, , )",
      "procState(Wait, false, false)",
      "procState(_id3, false, false)",
      "procStateCommit(_id3)",
      "procBranchpoint(_id4)",
      "procStateInit(Wait)",
      "procEdgeBegin(Wait, _id3, true, SKIP)",
      "procSync(0)",
      "procEdgeEnd(Wait, _id3)",
      "procEdgeBegin(_id3, Wait, true, SKIP)",
      "procEdgeEnd(_id3, Wait)",
      "procEnd()",
      "process(S)",
      "process(Receiver)",
      "documentEnd()",
  };
  EXPECT_EQ(joined(structural), joined(expected));
  // The structural list omits expression and type callbacks, so these depths are the check that
  // the calls balance: both must be back at 0 once the document has ended.
  EXPECT_EQ(builder.expressionDepth, 0);
  EXPECT_EQ(builder.typeDepth, 0);
}

// Small documents around one template: the trace of template-level calls
// and the errors of the reader.
struct WalkCase {
  const char* name;
  const char* body;  // the content of the template element after its name
  std::vector<std::string> calls;
  std::string errors;
};

// Places the body in a template P that the system line then uses, so cases differ only in template
// content. The body is inserted as it is, without escaping, and must therefore be markup itself.
std::string documentWith(const std::string& templateBody) {
  return "<nta><template><name>P</name>" + templateBody + "</template><system>system P;</system></nta>";
}

// What the cases pin down: controllable="yes" counts as false, just like "false". The name " if "
// is trimmed and kept; "a b" and "9a" each leave an error and fall back to _l3 and _l4; an empty
// name falls back to _l5 silently; "init" is refused as a keyword and becomes _l6. The comment
// label "((" would be a syntax error if it were parsed. When urgent follows committed, the walk
// stops there, so the init and system elements go unseen and are reported missing, yet procEnd is
// still sent.
const WalkCase kWalks[] = {
    {"controllable and action",
     R"(<location id="a"/><init ref="a"/>
        <transition controllable="yes"><source ref="a"/><target ref="a"/></transition>
        <transition controllable="false" action="tick"><source ref="a"/><target ref="a"/></transition>
        <transition controllable="true"><source ref="a"/><target ref="a"/></transition>)",
     {"procBegin(P, true, , )", "procState(_a, false, false)", "procStateInit(_a)",
      "procEdgeBegin(_a, _a, false, SKIP)", "procEdgeEnd(_a, _a)", "procEdgeBegin(_a, _a, false, tick)",
      "procEdgeEnd(_a, _a)", "procEdgeBegin(_a, _a, true, SKIP)", "procEdgeEnd(_a, _a)", "procEnd()"},
     ""},
    {"names: current-syntax keyword, odd characters, invalid ones",
     R"(<location id="l1"><name> if </name></location>
        <location id="l2"><name>_x#1$</name></location>
        <location id="l3"><name>a b</name></location>
        <location id="l4"><name>9a</name></location>
        <location id="l5"><name></name></location>
        <location id="l6"><name>init</name></location>
        <init ref="l1"/>)",
     {"procBegin(P, true, , )", "procState(if, false, false)", "procState(_x#1$, false, false)",
      "procState(_l3, false, false)", "procState(_l4, false, false)", "procState(_l5, false, false)",
      "procState(_l6, false, false)", "procStateInit(if)", "procEnd()"},
     "Invalid identifier; Invalid identifier; $Keywords_are_not_allowed_here"},
    {"labels of other kinds, empty and blank labels are not parsed",
     R"(<location id="a"><label kind="comments">((</label><label kind="invariant">  </label>
        <label kind="invariant"/><label kind="exponentialrate">3</label></location><init ref="a"/>)",
     {"procBegin(P, true, , )", "procState(_a, false, true)", "procStateInit(_a)", "procEnd()"},
     ""},
    {"committed before urgent ends the template's walk",
     R"(<location id="a"><committed/><urgent/></location><init ref="a"/>)",
     {"procBegin(P, true, , )", "procState(_a, false, false)", "procStateCommit(_a)", "procEnd()"},
     "$Missing_initial_location; $Missing_system_tag"},
    {"init without ref",
     R"(<location id="a"/><init/>)",
     {"procBegin(P, true, , )", "procState(_a, false, false)", "procEnd()"},
     "$Missing_initial_location"},
    {"nails are stepped over, labels after them end the transition",
     R"(<location id="a"/><init ref="a"/><transition><source ref="a"/><target ref="a"/>
        <nail x="1" y="2"/><nail x="3" y="4"></nail></transition>)",
     {"procBegin(P, true, , )", "procState(_a, false, false)", "procStateInit(_a)", "procEdgeBegin(_a, _a, true, SKIP)",
      "procEdgeEnd(_a, _a)", "procEnd()"},
     ""},
};

TEST(XmlDocument, TemplateWalks) {
  for (const WalkCase& c : kWalks) {
    const std::string document = documentWith(c.body);
    SCOPED_TRACE(std::string(c.name) + "\n" + document);
    ZYNT::RecordingBuilder builder;
    // The result is 0 for walks that stop early too; what went wrong is compared through errorText
    // below.
    ASSERT_EQ(ZYNT::readXmlDocumentBuffer(document.c_str(), &builder, true), 0);
    std::vector<std::string> calls;
    for (const auto& call : builder.calls) {
      // "process(P)" also begins with "proc", so it has to be excluded by name to leave the
      // template-level calls alone.
      if (call.text.rfind("proc", 0) == 0 && call.text.rfind("process", 0) != 0) {
        calls.push_back(call.text);
      }
    }
    EXPECT_EQ(joined(calls), joined(c.calls));
    EXPECT_EQ(builder.errorText(), c.errors);
  }
}

// The transition in Q starts at p0, a location of P. It must resolve to the name A, which requires
// the ids of a template to outlive that template's end; unknown_reference.xml and
// later_reference.xml cover ids that are not known when used.
TEST(XmlDocument, ReferencesAreDocumentWide) {
  const std::string document = R"(<nta>
      <template><name>P</name><location id="p0"><name>A</name></location><init ref="p0"/></template>
      <template><name>Q</name><location id="q0"><name>B</name></location><init ref="q0"/>
        <transition><source ref="p0"/><target ref="q0"/></transition></template>
      <system>system P;</system></nta>)";
  ZYNT::RecordingBuilder builder;
  ASSERT_EQ(ZYNT::readXmlDocumentBuffer(document.c_str(), &builder, true), 0);
  EXPECT_NE(builder.trace().find("procEdgeBegin(A, B, true, SKIP)"), std::string::npos) << builder.trace();
  EXPECT_EQ(builder.errorText(), "");
}

// The index in a path counts earlier siblings with the same element name. The last transition of Q
// follows three locations, an init and another transition, yet is transition[2]; its guard follows
// a select label and so is label[2], whatever the kinds are.
TEST(XmlDocument, ElementPathsCountSiblingsPerName) {
  const std::string document = R"(<nta>
      <template><name>P</name><location id="a"/><init ref="a"/></template>
      <template><name>Q</name>
        <location id="b"/><location id="c"/><location id="d"><name>guard</name></location>
        <init ref="b"/>
        <transition><source ref="b"/><target ref="c"/></transition>
        <transition><source ref="b"/><target ref="c"/>
          <label kind="select">i : int[0,1]</label><label kind="guard">)</label></transition>
      </template>
      <system>system P;</system></nta>)";
  ZYNT::RecordingBuilder builder;
  ASSERT_EQ(ZYNT::readXmlDocumentBuffer(document.c_str(), &builder, true), 0);
  std::vector<std::string> paths;
  for (const auto& position : builder.positions) {
    paths.push_back(position.path);
  }
  const std::string all = joined(paths);
  // joined() ends each path with a newline, so including it in the search makes sure the path
  // stops here and does not merely begin this way.
  EXPECT_NE(all.find("/nta/template[2]/location[3]/name\n"), std::string::npos) << all;
  EXPECT_NE(all.find("/nta/template[2]/transition[2]/label[2]\n"), std::string::npos) << all;
  // One error comes from the location named "guard", the other from the guard label whose text is
  // a lone ")". The size is asserted first because the next check indexes the list.
  ASSERT_EQ(builder.errors.size(), 2u) << builder.errorText();
  EXPECT_EQ(builder.errors[0].message, "$Keywords_are_not_allowed_here");
}

// Sibling indexes of several digits, and a short path right after a long
// one, come out exactly as the document has them.
TEST(XmlDocument, ElementPathsWithManySiblingsComeOutExactly) {
  std::string document = "<nta>";
  std::string expected;
  // Twelve templates with eleven transitions each take both indexes to two digits. The expected
  // text grows in step with the document: 12 name paths and 132 label paths, from
  // /nta/template[1]/name to /nta/template[12]/transition[11]/label[1].
  for (int t = 1; t <= 12; ++t) {
    const std::string n = std::to_string(t);
    document += "<template><name>P" + n + "</name><location id=\"a" + n + "\"/><init ref=\"a" + n + "\"/>";
    // From the second template on, this short path follows a longer label path, so characters left
    // over from the longer one would show here.
    expected += "/nta/template[" + n + "]/name\n";
    for (int e = 1; e <= 11; ++e) {
      document += "<transition><source ref=\"a" + n + "\"/><target ref=\"a" + n +
                  "\"/><label kind=\"guard\">true</label></transition>";
      expected += "/nta/template[" + n + "]/transition[" + std::to_string(e) + "]/label[1]\n";
    }
    document += "</template>";
  }
  document += "<system>system P1;</system></nta>";
  ZYNT::RecordingBuilder builder;
  ASSERT_EQ(ZYNT::readXmlDocumentBuffer(document.c_str(), &builder, true), 0) << builder.errorText();
  std::string all;
  for (const auto& position : builder.positions) {
    // Positions recorded for other elements, such as the system line, are skipped; the order of
    // those that remain is still checked.
    if (position.path.find("/name") != std::string::npos || position.path.find("/label[") != std::string::npos) {
      all += position.path + "\n";
    }
  }
  EXPECT_EQ(all, expected);
}

// An unknown element gives an error where the walk meets one, as unknown_tag.xml shows. No error
// here means that the walk ended with the system element.
TEST(XmlDocument, ElementsAfterTheSystemAreNeverRead) {
  const std::string document =
      "<nta><template><name>P</name><location id=\"a\"/><init ref=\"a\"/></template>"
      "<system>system P;</system><unknown-element/><queries><query/></queries></nta>";
  ZYNT::RecordingBuilder builder;
  EXPECT_EQ(ZYNT::readXmlDocumentBuffer(document.c_str(), &builder, true), 0);
  EXPECT_EQ(builder.errorText(), "");
}

// A builder whose template operations are not offered: the document reader
// reports each refusal where it happened and goes on with the walk.
class RefusingBuilder : public ZYNT::RecordingBuilder {
 public:
  // These overrides throw without calling the recording version, so a refused call is absent from
  // the trace and visible only as an error.
  void procBranchpoint(const char*) override { throw ZYNT::NotSupportedException("procBranchpoint is not supported"); }
  void procGuard() override { throw ZYNT::NotSupportedException("procGuard is not supported"); }
  void documentEnd() override { throw ZYNT::NotSupportedException("documentEnd is not supported"); }
};

TEST(XmlDocument, RefusedBuilderOperationsBecomeErrors) {
  // The body triggers the refusals in a known order: the branchpoint, then the guard, and
  // documentEnd after everything else.
  const std::string document = documentWith(
      R"(<location id="a"/><branchpoint id="b"/><init ref="a"/>
           <transition><source ref="a"/><target ref="a"/><label kind="guard">1</label></transition>)");
  RefusingBuilder builder;
  int result = -2;
  EXPECT_NO_THROW(result = ZYNT::readXmlDocumentBuffer(document.c_str(), &builder, true));
  EXPECT_EQ(result, 0);
  EXPECT_EQ(builder.errorText(),
            "procBranchpoint is not supported; procGuard is not supported; documentEnd is not supported");
  const std::string trace = builder.trace();
  // Each of these calls comes after a refusal: procStateInit after the branchpoint, procEnd after
  // the guard, and process(P) after both. Their presence shows that the walk went on.
  EXPECT_NE(trace.find("procStateInit(_a)"), std::string::npos) << trace;
  EXPECT_NE(trace.find("procEnd()"), std::string::npos) << trace;
  EXPECT_NE(trace.find("process(P)"), std::string::npos) << trace;
}

// Reads the same text twice in one process. If text offsets kept counting from the first document,
// the second error would start at a higher offset than the first.
TEST(XmlDocument, DiagnosticsRestartWithEachDocument) {
  const std::string text = readFixture("guard_syntax_error.xml");
  ZYNT::TimedAutomataSystem first;
  ZYNT::TimedAutomataSystem second;
  readXmlModel(text, first);
  readXmlModel(text, second);
  ASSERT_EQ(first.errorList().size(), 1u);
  ASSERT_EQ(second.errorList().size(), 1u);
  EXPECT_EQ(first.errorList()[0].startOffset, second.errorList()[0].startOffset);
}

TEST(XmlSafety, ExternalEntitiesAndDtdsAreNeverLoaded) {
  // A document read from a path has a base against which relative references can be resolved,
  // while a memory buffer has none, so both forms are tried.
  for (bool fromFile : {false, true}) {
    SCOPED_TRACE(fromFile ? "file form" : "memory form");
    ZYNT::RecordingBuilder builder;
    testing::internal::CaptureStderr();
    int result;
    if (fromFile) {
      result = ZYNT::readXmlDocumentFile(fixturePath("external_entities.xml").c_str(), &builder, true);
    } else {
      const std::string text = readFixture("external_entities.xml");
      result = ZYNT::readXmlDocumentBuffer(text.c_str(), &builder, true);
    }
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, 0);
    const std::string trace = builder.trace();
    // Content loaded from outside would reach the builder as callbacks, so its names must not
    // occur in the trace.
    EXPECT_EQ(trace.find("leaked"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("leakedByDtd"), std::string::npos) << trace;
    // Character and predefined references still resolve: "&#97; &gt; 1 &amp;&amp; a &lt; 2".
    EXPECT_NE(trace.find("exprId(a); exprNar(1); exprBinary(GREATER); exprId(a); exprNar(2); exprBinary(LESS)"),
              std::string::npos)
        << trace;
    // Shows that the document's own declaration was read, so the missing names above are not
    // merely the effect of a walk that stopped early.
    EXPECT_NE(trace.find("declVar(a, false)"), std::string::npos) << trace;
  }
}

TEST(XmlSafety, EntityExpansionIsRefusedQuickly) {
  // A thousand-million-character attribute built from nested entities.
  const std::string text = readFixture("entity_expansion.xml");
  ZYNT::TimedAutomataSystem system;
  // A steady clock is not moved by changes to the system time, which could otherwise distort the
  // measured span.
  const auto start = std::chrono::steady_clock::now();
  testing::internal::CaptureStderr();
  readXmlModel(text, system);
  testing::internal::GetCapturedStderr();
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_TRUE(system.anyErrors());
  // The limit is loose on purpose of scale: refusing the entities takes little work, whereas
  // building the full attribute would not. The exact diagnostic for this fixture is checked in
  // kDocuments.
  EXPECT_LT(seconds, 5.0) << "the entities were expanded";
}

TEST(XmlSafety, LibxmlReportsGoToStandardErrorOnly) {
  const std::string text = readFixture("not_xml.txt");
  ZYNT::TimedAutomataSystem system;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  readXmlModel(text, system);
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "");
  // The wording is libxml2's own, so a library that phrases it differently would fail this check
  // without any change in the reader.
  EXPECT_NE(err.find("Document is empty"), std::string::npos) << err;
  // Besides the library's report, the failure must also be recorded in the model, where callers
  // look for it.
  EXPECT_TRUE(system.anyErrors());
}

}  // namespace
