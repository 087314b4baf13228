// Scenario charts of a model document: instance lines, the prechart bound,
// messages, conditions and updates reaching the builder, and the failures of
// charts whose elements are missing.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/zynt/reader/XmlTestSupport.h"
#include "zynt/reader/XmlReader.h"

namespace {

using namespace xml_test;

// The chart-level calls of a trace (template, instance line, prechart,
// message, condition and update callbacks with their arguments).
std::vector<std::string> chartCalls(const ZYNT::RecordingBuilder& builder) {
  // instanceName has no parenthesis, so it also matches longer callback names such as
  // instanceNameBegin. No entry is the beginning of another, so the loop below adds a call at most
  // once although it does not stop at a match.
  static const char* const kPrefixes[] = {"procBegin(",     "procEnd(",     "procInstanceLine(", "instanceName",
                                          "instancNameEnd", "hasPrechart(", "procMessage(",      "procCondition(",
                                          "procLscUpdate(", "procGuard("};
  std::vector<std::string> calls;
  bool inChart = false;
  for (const auto& call : builder.calls) {
    if (call.text.rfind("procBegin(", 0) == 0) {
      // A false second argument marks a chart, as in procBegin(Handshake, false, Universal,
      // Invariant). An ordinary template turns the flag off again, which keeps its own procGuard
      // and procEnd calls out of the result. The flag outlives procEnd and changes just at the
      // next procBegin.
      inChart = call.text.find(", false, ") != std::string::npos;
    }
    if (!inChart) {
      continue;
    }
    for (const char* prefix : kPrefixes) {
      if (call.text.rfind(prefix, 0) == 0) {
        calls.push_back(call.text);
      }
    }
  }
  return calls;
}

TEST(XmlChart, ScenarioReachesTheBuilder) {
  ChartRecordingBuilder builder;
  const std::string text = readFixture("scenario.xml");
  ASSERT_EQ(ZYNT::readXmlDocumentBuffer(text.c_str(), &builder, true), 0);
  // The last argument of a message, condition or update tells whether it lies in the prechart: the
  // message at 60 does, those at 100 and beyond do not. Each element is announced first and its
  // label follows as a second call, such as procMessage(0). The message at 140 has no label, so
  // that second call is absent and the one error is reported instead.
  const std::vector<std::string> expected = {
      "procBegin(Handshake, false, Universal, Invariant)",
      "procInstanceLine()",
      "instanceName(Client, false)",
      "procInstanceLine()",
      "instanceName(Server, false)",
      "hasPrechart(true)",
      "procMessage(Client, Server, 60, true)",
      "procMessage(0)",
      "procMessage(Server, Client, 140, false)",
      "procCondition([Client Server], 100, false, hot)",
      "procCondition()",
      "procLscUpdate(Server, 120, false)",
      "procLscUpdate()",
      "procEnd()",
  };
  EXPECT_EQ(joined(chartCalls(builder)), joined(expected));
  // The reader itself enters chart names in this list, which procBegin of the system builder
  // consults.
  EXPECT_EQ(builder.lscTemplateNames, std::vector<std::string>{"Handshake"});
  EXPECT_EQ(builder.errorText(), "$Message_label_is_required");
  EXPECT_EQ(builder.expressionDepth, 0);
}

TEST(XmlChart, ScenarioDocumentIsBuilt) {
  ZYNT::TimedAutomataSystem system;
  const std::string text = readFixture("scenario.xml");
  ASSERT_EQ(readXmlModel(text, system), 0);
  // The path counts messages from 1 within their chart. The message without a label is reported
  // but still recorded, so two messages are expected below.
  EXPECT_EQ(joined(diagnostics(system)), "error /nta/lscTemplate[1]/message[2] 1:1-1:2 $Message_label_is_required\n");
  // An ASSERT, because back() on an empty list is undefined. The chart is expected as the last of
  // the three templates.
  ASSERT_EQ(system.templateList().size(), 3u);
  const ZYNT::TemplateRecord& chart = system.templateList().back();
  EXPECT_FALSE(chart.isTimedAutomaton);
  EXPECT_EQ(chart.instanceLineRecords.size(), 2u);
  EXPECT_EQ(chart.messageRecords.size(), 2u);
  EXPECT_EQ(chart.conditionRecords.size(), 1u);
  EXPECT_EQ(chart.updateRecords.size(), 1u);
}

// The instances come before the body, so its elements can refer to the ids i and j, which the
// callbacks report as A and B.
std::string chartDocument(const std::string& type, const std::string& body) {
  return "<nta><lsc><name>C</name><type>" + type +
         "</type><mode>Invariant</mode>"
         "<instance id=\"i\"><name>A</name></instance><instance id=\"j\"><name>B</name></instance>" +
         body + "</lsc><system>system A;</system></nta>";
}

struct ChartCase {
  const char* name;
  const char* type;
  std::string body;
  std::vector<std::string> calls;  // from hasPrechart on
  std::string errors;
};

const char* const kMessage60 =
    R"(<message><source ref="i"/><target ref="j"/><lsclocation>60</lsclocation><label kind="message">m</label></message>)";

// The prechart bound is exclusive: with 100, a message at 60 is inside and a condition at 100 is
// outside. Positions keep their leading digits, so 42abc is 42 and abc is 0, and large values stop
// at the 32-bit limits. Just the exact word hot gives a hot condition; HOT or an empty element
// gives cold. Anchors keep document order, hence [B A]. Elements must come in a fixed order too: a
// message after a condition is not read, the chart closes, and $Missing_system_tag follows.
const ChartCase kCharts[] = {
    {"no prechart: nothing lies in it",
     "Universal",
     R"(<message><source ref="i"/><target ref="j"/><lsclocation>0</lsclocation><label kind="message">m</label></message>)",
     {"hasPrechart(false)", "procMessage(A, B, 0, false)", "procMessage(0)", "procEnd()"},
     ""},
    {"prechart bound 100: 60 inside, 100 and 140 outside",
     "Universal",
     R"(<prechart><lsclocation>100</lsclocation></prechart>
        <message><source ref="i"/><target ref="j"/><lsclocation>60</lsclocation><label kind="message">m</label></message>
        <condition><anchor instanceid="i"/><lsclocation>100</lsclocation><temperature>HOT</temperature>
          <label kind="condition">true</label></condition>
        <update><anchor instanceid="j"/><lsclocation>140</lsclocation><label kind="update">x = 1</label></update>)",
     {"hasPrechart(true)", "procMessage(A, B, 60, true)", "procMessage(0)", "procCondition([A], 100, false, cold)",
      "procCondition()", "procLscUpdate(B, 140, false)", "procLscUpdate()", "procEnd()"},
     ""},
    {"existential chart with a prechart",
     "eXistential",
     R"(<prechart><lsclocation>10</lsclocation></prechart>)",
     {"hasPrechart(true)", "procEnd()"},
     "$Existential_charts_must_not_have_prechart"},
    {"numbers: leading digits, letters, saturation",
     "Universal",
     R"(<message><source ref="i"/><target ref="j"/><lsclocation>42abc</lsclocation><label kind="message">m</label></message>
        <message><source ref="i"/><target ref="j"/><lsclocation>abc</lsclocation><label kind="message">m</label></message>
        <message><source ref="i"/><target ref="j"/><lsclocation>99999999999</lsclocation><label kind="message">m</label></message>
        <message><source ref="i"/><target ref="j"/><lsclocation>-99999999999</lsclocation><label kind="message">m</label></message>)",
     {"hasPrechart(false)", "procMessage(A, B, 42, false)", "procMessage(0)", "procMessage(A, B, 0, false)",
      "procMessage(0)", "procMessage(A, B, 2147483647, false)", "procMessage(0)",
      "procMessage(A, B, -2147483648, true)", "procMessage(0)", "procEnd()"},
     ""},
    {"a condition before a message closes the chart",
     "Universal",
     std::string(R"(<condition><anchor instanceid="j"/><anchor instanceid="i"/><lsclocation>5</lsclocation>
        <temperature/><label kind="condition">true</label></condition>)") +
         kMessage60,
     {"hasPrechart(false)", "procCondition([B A], 5, false, cold)", "procCondition()", "procEnd()"},
     "$Missing_system_tag"},
    {"labels are taken by kind alone",
     "Universal",
     R"(<update><anchor instanceid="i"/><lsclocation>1</lsclocation><label kind="guard">true</label></update>)",
     {"hasPrechart(false)", "procLscUpdate(A, 1, false)", "procGuard()", "procEnd()"},
     ""},
};

TEST(XmlChart, ChartElements) {
  for (const ChartCase& c : kCharts) {
    const std::string document = chartDocument(c.type, c.body);
    SCOPED_TRACE(std::string(c.name) + "\n" + document);
    ChartRecordingBuilder builder;
    ASSERT_EQ(ZYNT::readXmlDocumentBuffer(document.c_str(), &builder, true), 0);
    std::vector<std::string> calls = chartCalls(builder);
    std::vector<std::string> tail;
    bool started = false;
    for (const std::string& call : calls) {
      // Calls before hasPrechart come from the shared header and are dropped. Were hasPrechart
      // never called, the tail would stay empty and the comparison would fail.
      started = started || call.rfind("hasPrechart(", 0) == 0;
      if (started) {
        tail.push_back(call);
      }
    }
    EXPECT_EQ(joined(tail), joined(c.calls));
    EXPECT_EQ(builder.errorText(), c.errors);
  }
}

struct FailureCase {
  const char* name;
  const char* body;
  std::string error;  // "path message"
};

// The path names the element where the reader noticed the gap, not the one that is absent: a
// condition without an anchor is reported at its lsclocation. It says lscTemplate although the
// document uses the tag lsc. In a prechart, -1 counts as no location, just like empty text,
// whereas a message accepts negative positions.
const FailureCase kFailures[] = {
    {"lsclocation -1", R"(<prechart><lsclocation>-1</lsclocation></prechart>)",
     "/nta/lscTemplate[1]/prechart/lsclocation Missing LSC location"},
    {"lsclocation without text", R"(<prechart><lsclocation></lsclocation></prechart>)",
     "/nta/lscTemplate[1]/prechart/lsclocation Missing LSC location"},
    {"condition without anchor", R"(<condition><lsclocation>1</lsclocation><temperature>hot</temperature></condition>)",
     "/nta/lscTemplate[1]/condition[1]/lsclocation Missing anchor element"},
    {"condition without temperature",
     R"(<condition><anchor instanceid="i"/><lsclocation>1</lsclocation><label kind="condition">true</label></condition>)",
     "/nta/lscTemplate[1]/condition[1]/label[1] Missing temperature"},
    {"message without target", R"(<message><source ref="i"/><lsclocation>1</lsclocation></message>)",
     "/nta/lscTemplate[1]/message[1]/lsclocation Missing target element"},
    {"update anchored at an unknown instance",
     R"(<update><anchor instanceid="k"/><lsclocation>1</lsclocation></update>)",
     "/nta/lscTemplate[1]/update[1]/anchor[1] Missing reference"},
};

TEST(XmlChart, MissingChartElementsEndTheWalkWithOneError) {
  for (const FailureCase& c : kFailures) {
    const std::string document = chartDocument("Universal", c.body);
    SCOPED_TRACE(std::string(c.name) + "\n" + document);
    ZYNT::TimedAutomataSystem system;
    EXPECT_NO_THROW(readXmlModel(document, system));
    // The failure has to end up in the system as one error, not as an exception; the ASSERT also
    // protects the index below.
    ASSERT_EQ(system.errorList().size(), 1u) << joined(diagnostics(system));
    const ZYNT::ErrorRecord& error = system.errorList()[0];
    EXPECT_EQ(error.startPosition.path + " " + error.message, c.error);
  }
}

// The instance has to be registered under its id even without a name. Otherwise the anchor to i
// would end the walk with a missing reference, as the unknown id k does above. The update
// therefore arrives with an empty name, as procLscUpdate(, 3, false).
TEST(XmlChart, InstanceWithoutNameIsStillEntered) {
  const std::string document =
      "<nta><lsc><name>C</name><instance id=\"i\"><name></name></instance>"
      "<update><anchor instanceid=\"i\"/><lsclocation>3</lsclocation><label kind=\"update\">x = 1</label></update>"
      "</lsc><system>system A;</system></nta>";
  ChartRecordingBuilder builder;
  ASSERT_EQ(ZYNT::readXmlDocumentBuffer(document.c_str(), &builder, true), 0);
  const std::string trace = builder.trace();
  EXPECT_NE(trace.find("procInstanceLine()"), std::string::npos) << trace;
  EXPECT_NE(trace.find("procLscUpdate(, 3, false)"), std::string::npos) << trace;
  ASSERT_FALSE(builder.errors.empty());
  EXPECT_EQ(builder.errors[0].message, "$Instance_name_is_required");
}

// The name is parsed as an instantiation, giving instanceNameBegin(T), while anchors to the
// instance keep its full text T(2).
TEST(XmlChart, InstanceNamedWithArguments) {
  const std::string document =
      "<nta><template><name>T</name><parameter>int k</parameter><location id=\"a\"/><init ref=\"a\"/></template>"
      "<lsc><name>C</name><instance id=\"i\"><name>T(2)</name></instance>"
      "<update><anchor instanceid=\"i\"/><lsclocation>3</lsclocation><label kind=\"update\">1</label></update>"
      "</lsc><system>system T;</system></nta>";
  ChartRecordingBuilder builder;
  ASSERT_EQ(ZYNT::readXmlDocumentBuffer(document.c_str(), &builder, true), 0);
  const std::string trace = builder.trace();
  EXPECT_NE(trace.find("instanceNameBegin(T)"), std::string::npos) << trace;
  EXPECT_NE(trace.find("procLscUpdate(T(2), 3, false)"), std::string::npos) << trace;
}

}  // namespace
