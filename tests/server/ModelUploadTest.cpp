// Model upload: the replies of newXMLSystem2 and newXMLSystem3 byte for byte
// over pipes, and which model is current afterwards.
#include "ServerClient.h"
#include "server/Commands.h"
#include "server/PropertyBuilder.h"
#include "server/Session.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace server::testing {
namespace {
const std::string GREETING = "ok\n.\n";

/** The upload command line, the document and its terminator. */
std::string upload(int version, const std::string& document) {
  return "newXMLSystem" + std::to_string(version) + "\n" + document + "\n.\n";
}

// Globals of every kind, a family of two parameters and a process with
// locals: the sections of the success reply.
const std::string FAMILY =
    "<nta><declaration>int v; clock x; meta int m; typedef int[1,2] id_t;</declaration>"
    "<template><name>P</name><parameter>const id_t a, const id_t b</parameter>"
    "<location id=\"a\"><name>A</name><label kind=\"invariant\">x &lt;= 4</label></location>"
    "<location id=\"b\"><name>B</name></location><init ref=\"a\"/>"
    "<transition><source ref=\"a\"/><target ref=\"b\"/><label kind=\"guard\">x &gt; a</label></transition>"
    "</template><template><name>Q</name><declaration>clock y; int w;</declaration>"
    "<location id=\"c\"/><init ref=\"c\"/></template><system>system P, Q;</system></nta>";

/** The success reply of FAMILY: `blockEnd` closes each process block. */
std::string familyReply(const std::string& blockEnd) {
  std::string reply = "ok\n.\n1\nv Q.w m \n.\nt(0) x Q.y \n.\n";
  for (const char* member : {"P(1,1)\nP\na\n1.\nb\n1.\n", "P(1,2)\nP\na\n1.\nb\n2.\n", "P(2,1)\nP\na\n2.\nb\n1.\n",
                             "P(2,2)\nP\na\n2.\nb\n2.\n", "Q\nQ\n"}) {
    reply += member + blockEnd;
  }
  return reply + ".\n";
}

// One type error (a channel as guard) and two warnings (statements
// without effect).
const std::string TYPE_ERROR_AND_TWO_WARNINGS =
    "<nta><declaration>chan c; int v;\nvoid f() { v == 1; v == 2; }</declaration>"
    "<template><name>P</name><location id=\"a\"/><init ref=\"a\"/>"
    "<transition><source ref=\"a\"/><target ref=\"a\"/><label kind=\"guard\">c</label></transition>"
    "</template><system>system P;</system></nta>";
const std::string TYPE_ERROR_AND_TWO_WARNINGS_REPLY =
    "ok\n"
    "error\n/nta/template[1]/transition[1]/label[1].\n1 1 1 2\n$Expression_of_type (channel) "
    "$cannot_be_used_as_a_guard.\n"
    "warning\n/nta/declaration.\n2 12 2 18\n$Expression_does_not_have_any_effect.\n"
    "warning\n/nta/declaration.\n2 20 2 26\n$Expression_does_not_have_any_effect.\n"
    ".\n0\n";

const std::string NO_VARIABLES =
    "<nta><template><name>P</name><location id=\"a\"/><init ref=\"a\"/></template><system>system P;</system></nta>";

const std::string UNDEFINED_INITIAL_STATE =
    "<nta><declaration>clock x; int v = 2;</declaration><template><name>P</name>"
    "<location id=\"a\"><label kind=\"invariant\">v &lt; 1</label></location><init ref=\"a\"/></template>"
    "<system>system P;</system></nta>";

// The invariant of the initial location divides by zero when the initial
// state is computed: a model error at the invariant.
const std::string FAILING_INITIAL_STATE =
    "<nta><declaration>int z = 0;</declaration><template><name>P</name>"
    "<location id=\"a\"><label kind=\"invariant\">10 / z &gt; 0</label></location><init ref=\"a\"/></template>"
    "<system>system P;</system></nta>";

// Type-correct, but the compiler refuses the bound.
const std::string COMPILE_ERROR =
    "<nta><declaration>clock x;</declaration><template><name>P</name>"
    "<location id=\"a\"><label kind=\"invariant\">x &lt;= 2000000000</label></location><init ref=\"a\"/>"
    "</template><system>system P;</system></nta>";

const std::string NO_SYSTEM = "error\nNo system received.\n";

// Error recovery in a function body whose ranged loop has a broken body
// after a broken declaration: syntax errors of the model, never an internal
// error that would end the server.
const std::string BROKEN_LOOP = "<nta><declaration>int[0,0]r(){for(){int)for(i:int));<l>";
const std::string BROKEN_LOOP_REPLY =
    "ok\n"
    "error\n/nta/declaration.\n1 17 1 18\n$syntax_error: $unexpected ')'.\n"
    "error\n/nta/declaration.\n1 22 1 23\n$syntax_error: $unexpected ')'.\n"
    "error\n/nta/declaration.\n1 33 1 34\n$syntax_error: $unexpected ')'.\n"
    "error\n/nta/declaration.\n1 1 1 10\n$Return_statement_expected.\n"
    "error\n/nta/declaration.\n1 1 1 2\nUnknown tag in XML file.\n"
    ".\n0\n";

/** A template whose one parameter, `parameter`, stays free in the system line. */
std::string freeParameter(const std::string& parameter) {
  return "<nta><template><name>P</name><parameter>" + parameter +
         "</parameter><location id=\"a\"/><init ref=\"a\"/></template><system>system P;</system></nta>";
}

/** The reply refusing the free parameter of freeParameter at `positions`. */
std::string freeParameterRefused(const std::string& positions) {
  return "ok\nerror\n/nta/template[1]/parameter.\n" + positions +
         "\n$Free_process_parameters_must_be_a_bounded_integer_or_a_scalar.\n.\n0\n";
}

struct UploadCase {
  const char* name;
  std::string input;
  std::string reply;  // everything after the greeting
};

void PrintTo(const UploadCase& c, std::ostream* os) { *os << c.name; }

class UploadReplyTest : public ::testing::TestWithParam<UploadCase> {};

TEST_P(UploadReplyTest, RepliesByteForByte) {
  const UploadCase& c = GetParam();
  Conversation conversation = converse(ZORVEL_SERVER_PATH, c.input);
  EXPECT_EQ(visible(conversation.output), visible(GREETING + c.reply));
  EXPECT_EQ(conversation.exitCode, 0);
  EXPECT_EQ(conversation.errors, "");
}

INSTANTIATE_TEST_SUITE_P(
    Upload, UploadReplyTest,
    ::testing::Values(
        UploadCase{"Version2EndsEachProcessBlockOnce", upload(2, FAMILY), familyReply(".\n")},
        UploadCase{"Version3EndsEachProcessBlockTwice", upload(3, FAMILY), familyReply(".\n.\n")},
        // The shortest trace adds "#depth", the fastest the clock "#tau":
        // neither is shown.
        UploadCase{"ShortestTraceHidesDepth", "setOptions\ntrace 2\n.\n" + upload(2, FAMILY),
                   "ok\n.\n" + familyReply(".\n")},
        UploadCase{"FastestTraceHidesTau", "setOptions\ntrace 3\n.\n" + upload(2, FAMILY),
                   "ok\n.\n" + familyReply(".\n")},
        UploadCase{"EmptyVariableSection", upload(2, NO_VARIABLES), "ok\n.\n1\n\n.\nt(0) \n.\nP\nP\n.\n.\n"},
        UploadCase{"TypeErrorAndTwoWarnings", upload(2, TYPE_ERROR_AND_TWO_WARNINGS),
                   TYPE_ERROR_AND_TWO_WARNINGS_REPLY},
        UploadCase{
            "UndefinedInitialStateLeavesNoModel",
            upload(2, FAMILY) + upload(2, UNDEFINED_INITIAL_STATE) + "getInitialState\n",
            familyReply(".\n") + "ok\nerror\n/nta.\n0 0 0 0\n$The_initial_state_is_undefined.\n.\n0\n" + NO_SYSTEM},
        UploadCase{"FailingInitialStateIsAModelError", upload(2, FAILING_INITIAL_STATE) + "modelCheck\n",
                   "ok\nerror\n/nta/template[1]/location[1]/label[1].\n1 1 1 7\nDivision by zero.\n.\n0\n" + NO_SYSTEM},
        UploadCase{"CompileErrorLeavesNoModel", upload(3, FAMILY) + upload(3, COMPILE_ERROR) + "getTransitions\n",
                   familyReply(".\n.\n") +
                       "ok\nerror\n/nta/template[1]/location[1]/label[1].\n1 1 1 16\n"
                       "$Out_of_range_clock_constraint.\n.\n0\n" +
                       NO_SYSTEM},
        // A free parameter by reference is refused at the parameter's type,
        // in whatever form the type is written.
        UploadCase{"FreeIntByReferenceAtItsType", upload(3, freeParameter("int &amp;i")),
                   freeParameterRefused("1 1 1 4")},
        UploadCase{"FreeConstantByReferenceAtItsType", upload(3, freeParameter("const int &amp;i")),
                   freeParameterRefused("1 1 1 10")},
        UploadCase{"FreeBoolByReferenceAtItsType", upload(3, freeParameter("bool &amp;i")),
                   freeParameterRefused("1 1 1 5")},
        UploadCase{"FreeRangeByReferenceAtItsType", upload(3, freeParameter("int[0,3] &amp;i")),
                   freeParameterRefused("1 1 1 9")},
        UploadCase{"BrokenLoopRecoveryAnswersSyntaxErrors",
                   upload(2, BROKEN_LOOP) + upload(3, BROKEN_LOOP) + "getInitialState\n",
                   BROKEN_LOOP_REPLY + BROKEN_LOOP_REPLY + NO_SYSTEM}),
    [](const auto& info) { return std::string(info.param.name); });

// A rejected upload keeps the previous model current (without a driver,
// which the next command that needs one builds again); a model that does
// not compile replaces it by none.
TEST(Upload, RejectedModelKeepsThePreviousOne) {
  Session session;
  std::istringstream good(FAMILY + "\n.\n");
  std::ostringstream reply;
  handleNewXMLSystem2(session, good, reply);
  ASSERT_EQ(reply.str(), familyReply(".\n"));
  const ZYNT::TimedAutomataSystem* first = session.model.get();
  ASSERT_NE(session.checker, nullptr);

  std::istringstream rejected(TYPE_ERROR_AND_TWO_WARNINGS + "\n.\n");
  reply.str("");
  handleNewXMLSystem2(session, rejected, reply);
  EXPECT_EQ(reply.str(), TYPE_ERROR_AND_TWO_WARNINGS_REPLY);
  EXPECT_EQ(session.model.get(), first);
  EXPECT_EQ(session.checker, nullptr);
  session.ensureModelChecker();
  ASSERT_NE(session.checker, nullptr);
  EXPECT_EQ(session.checker->getSystem()->processes().size(), 5u);

  std::istringstream broken(COMPILE_ERROR + "\n.\n");
  reply.str("");
  handleNewXMLSystem2(session, broken, reply);
  EXPECT_EQ(session.model, nullptr);
  EXPECT_EQ(session.checker, nullptr);
  EXPECT_THROW(session.ensureModelChecker(), std::exception);
}

// A rejected upload reads its document, which restarts the document
// positions; queries against the model that stays current must still be
// placed after that model's own texts.
TEST(Upload, QueriesAfterARejectedUploadArePlacedAfterTheCurrentModel) {
  Session session;
  std::istringstream good(FAMILY + "\n.\n");
  std::ostringstream reply;
  handleNewXMLSystem2(session, good, reply);
  ZYNT::TimedAutomataSystem& model = *session.model;
  const uint32_t modelEnd = model.positionTable.lastPosition();
  std::istringstream rejected(TYPE_ERROR_AND_TWO_WARNINGS + "\n.\n");
  handleNewXMLSystem2(session, rejected, reply);
  ASSERT_EQ(session.model.get(), &model);

  session.ensureModelChecker();
  ObjectRef<PropertyBuilder> builder = session.checker->createPropertyBuilder();
  builder->parseQueries("E<> nosuch");
  ASSERT_EQ(model.errorList().size(), 1u);
  const ZYNT::ErrorRecord& error = model.errorList()[0];
  EXPECT_EQ(error.message, "$Unknown_identifier: nosuch");
  EXPECT_GT(static_cast<uint32_t>(error.startOffset), modelEnd);
  EXPECT_EQ(error.startPosition.line, 1);
  EXPECT_EQ(error.startOffset - static_cast<int32_t>(error.startPosition.position), 4);
}

// Two processes that exchange c, and a chart of that message.
const std::string WITH_CHART =
    "<nta><declaration>chan c;</declaration>"
    "<template><name>S</name><location id=\"a\"/><init ref=\"a\"/><transition><source ref=\"a\"/>"
    "<target ref=\"a\"/><label kind=\"synchronisation\">c!</label></transition></template>"
    "<template><name>R</name><location id=\"b\"/><init ref=\"b\"/><transition><source ref=\"b\"/>"
    "<target ref=\"b\"/><label kind=\"synchronisation\">c?</label></transition></template>"
    "<lsc><name>Chart</name><type>Universal</type><mode>initial</mode>"
    "<instance id=\"S\"><name>S</name></instance><instance id=\"R\"><name>R</name></instance>"
    "<message><source ref=\"S\"/><target ref=\"R\"/><lsclocation>60</lsclocation>"
    "<label kind=\"message\">c</label></message></lsc><system>system S, R;</system></nta>";

// The text of the current model is kept, whether it has a chart or not
// (a scenario query reads it again, and so does an upload that fails on the
// way); a scenario query on a model without a chart is still refused.
TEST(Upload, DocumentTextIsKeptForTheCurrentModel) {
  const struct {
    const char* name;
    const std::string& document;
  } cases[] = {
      {"no chart", FAMILY},
      {"a chart", WITH_CHART},
      {"no chart after one", NO_VARIABLES},
  };
  Session session;
  for (const auto& c : cases) {
    std::istringstream in(c.document + "\n.\n");
    std::ostringstream reply;
    handleNewXMLSystem3(session, in, reply);
    ASSERT_NE(session.checker, nullptr) << c.name << ": " << reply.str();
    EXPECT_EQ(session.documentText, c.document + "\n") << c.name;
  }
  std::istringstream query("sat: P\n.\n");
  std::ostringstream reply;
  try {
    handleModelCheck(session, query, reply);
    FAIL() << "answered " << reply.str();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "$Not_a_LSC_template: P");
  }
}

// Over the protocol: after the rejected upload a command that needs a
// model finds the previous one.
TEST(Upload, RejectedModelKeepsThePreviousOneOverThePipes) {
  Conversation conversation =
      converse(ZORVEL_SERVER_PATH, upload(2, FAMILY) + upload(2, TYPE_ERROR_AND_TWO_WARNINGS) + "getInitialState\n");
  const std::string uploads = GREETING + familyReply(".\n") + TYPE_ERROR_AND_TWO_WARNINGS_REPLY;
  ASSERT_EQ(conversation.output.substr(0, uploads.size()), uploads);
  EXPECT_NE(conversation.output.substr(uploads.size()), NO_SYSTEM);
}
}  // namespace
}  // namespace server::testing
