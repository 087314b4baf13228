/*
 * Walks a system with a visitor that writes a line per callback, and compares the lines with a
 * complete expected list, so a missing, extra or reordered visit fails. The fixture fills the
 * system in SetUp with global declarations, a template, a chart, an instance, a process and some
 * further records. One test enters the templates and the other refuses them, which shows what the
 * walk reports inside and outside a template.
 */
#include "ModelFixtures.h"

#include "zynt/model/SystemVisitor.h"

#include <gtest/gtest.h>

using namespace ZYNT;
using namespace ZYNT::test;

namespace {

// Writes one line per visit: the operation and the name of what it got.
class Log : public SystemVisitor {
 public:
  std::vector<std::string> lines;
  // What onTemplateStart answers. False makes the walk leave out the template's contents and its
  // end call.
  bool visitTemplates = true;

  void onSystemStart(TimedAutomataSystem&) override { lines.push_back("start"); }
  void onSystemEnd(TimedAutomataSystem&) override { lines.push_back("end"); }
  void onVariable(VariableRecord& v) override { lines.push_back("variable " + v.symbol.name()); }
  bool onTemplateStart(TemplateRecord& t) override {
    // Logged before answering, so a refused template still shows its start.
    lines.push_back("template " + t.symbol.name());
    return visitTemplates;
  }
  void onTemplateEnd(TemplateRecord& t) override { lines.push_back("template end " + t.symbol.name()); }
  void onLocation(LocationRecord& l) override { lines.push_back("location " + l.symbol.name()); }
  void onEdge(EdgeRecord& e) override { lines.push_back("edge " + std::to_string(e.serial)); }
  void onInstance(InstanceRecord& i) override { lines.push_back("instance " + i.symbol.name()); }
  void onProcess(InstanceRecord& p) override { lines.push_back("process " + p.symbol.name()); }
  void onFunction(FunctionRecord& f) override { lines.push_back("function " + f.symbol.name()); }
  void onTypedef(SymbolRef s) override { lines.push_back("typedef " + s.name()); }
  void onIODeclaration(IODeclRecord& io) override { lines.push_back("io " + io.instanceName); }
  void onProgressMeasure(ProgressMeasureRecord& p) override { lines.push_back("progress " + p.measure.text()); }
  void onGanttChart(GanttChartRecord& g) override { lines.push_back("gantt " + g.name); }
  void onInstanceLine(InstanceLineRecord& l) override { lines.push_back("line " + std::to_string(l.index)); }
  void onLscMessage(LscMessageRecord& m) override { lines.push_back("message " + std::to_string(m.serial)); }
  void onLscCondition(LscConditionRecord& c) override { lines.push_back("condition " + std::to_string(c.serial)); }
  void onLscUpdate(LscUpdateRecord& u) override { lines.push_back("update " + std::to_string(u.serial)); }
};

TEST(Walk, EmptySystem) {
  TimedAutomataSystem s;
  Log log;
  s.walk(log);
  // Even an empty system has one variable, the built-in clock.
  EXPECT_EQ(log.lines, (std::vector<std::string>{"start", "variable t(0)", "end"}));
}

class WalkOrder : public ::testing::Test {
 protected:
  TimedAutomataSystem s;

  void SetUp() override {
    declarations_t& g = s.globals();
    s.declareVariable(g, arrayOf(type_t::makeBasic(TYPE_CHANNEL), 2), "c", expression_t());
    // The typedef has no record, just a symbol in the frame, so the walk has to recognise it by
    // its type. It comes between c and r because globals are visited in order of declaration.
    g.frame.declare("T", type_t::makeAlias("T", boundedInt(0, 3)), nullptr);
    // The walk does not report this variable: cost is in neither expected list.
    s.declareVariable(g, type_t::makeBasic(TYPE_COST), "cost", expression_t());
    s.declareVariable(g, type_t::makeStructType({intType()}, {"a"}), "r", expression_t());
    FunctionRecord* f = nullptr;
    s.declareFunction(g, type_t::makeFunctionType(type_t::makeBasic(TYPE_VOID), {}, {}), "f", f);

    FrameRef parameters = FrameRef::createRoot();
    // Neither this parameter nor the branchpoint below appears in the expected lists.
    parameters.declare("p", intType(), nullptr);
    TemplateRecord& t = s.appendTemplate("P", parameters, true);
    LocationRecord& a = s.appendLocation(t, "a", expression_t(), expression_t());
    // Declared between a and b, and visited there too: the walk follows the template's frame
    // instead of grouping by kind. Edges come after it.
    s.declareVariable(t.localDeclarations, type_t::makeBasic(TYPE_CLOCK), "x", expression_t());
    LocationRecord& b = s.appendLocation(t, "b", expression_t(), expression_t());
    s.appendBranchpoint(t, "bp");
    s.appendEdge(t, a.symbol, b.symbol, false, "");
    s.appendEdge(t, b.symbol, a.symbol, false, "");

    TemplateRecord& chart = s.appendTemplate("C", FrameRef::createRoot(), false, "", "");
    InstanceLineRecord& l0 = s.appendInstanceLine(chart);
    InstanceLineRecord& l1 = s.appendInstanceLine(chart);
    // Messages, conditions and updates name their lines by symbol, so the line's record is
    // attached to the symbol as user data.
    SymbolRef s0 = chart.localDeclarations.frame.declare("L0", type_t::makeBasic(TYPE_INSTANCE_LINE), &l0);
    SymbolRef s1 = chart.localDeclarations.frame.declare("L1", type_t::makeBasic(TYPE_INSTANCE_LINE), &l1);
    s.appendLscMessage(chart, s0, s1, 1, false);
    // Appended before the update but visited after it: the walk goes through messages, updates and
    // conditions by kind, not in the order they were appended.
    s.appendLscCondition(chart, {s0}, 2, false, true);
    s.appendLscUpdate(chart, s1, 3, false);

    InstanceRecord& i = s.appendInstance("I", t, FrameRef::createRoot(), {num(1)});
    s.appendProcess(i);
    s.appendIODeclaration().instanceName = "io1";
    s.appendProgressMeasure(g, expression_t(), num(7));
    s.appendGanttChart(g, GanttChartRecord{"chart", FrameRef::createRoot(), {}});
    // Declarations inside a template are not walked.
    s.appendProgressMeasure(t.localDeclarations, expression_t(), num(8));
  }
};

TEST_F(WalkOrder, VisitsEverythingInItsFixedOrder) {
  Log log;
  s.walk(log);
  // Templates are reported a second time as instances, once the templates are done and ahead of
  // the instance made from one of them: P, C, then I.
  EXPECT_EQ(log.lines,
            (std::vector<std::string>{
                "start",      "variable t(0)", "variable c", "typedef T", "variable r",  "function f",     "template P",
                "location a", "variable x",    "location b", "edge 0",    "edge 1",      "template end P", "template C",
                "line 0",     "line 1",        "message 0",  "update 0",  "condition 0", "template end C", "instance P",
                "instance C", "instance I",    "process I",  "io io1",    "progress 7",  "gantt chart",    "end",
            }));
}

// Locations, local variables, edges, lines, the chart's other records and the end calls drop out;
// the start calls, the instances and what follows them stay the same.
TEST_F(WalkOrder, RefusedTemplatesAreSkippedButStillInstances) {
  Log log;
  log.visitTemplates = false;
  s.walk(log);
  EXPECT_EQ(log.lines, (std::vector<std::string>{
                           "start",
                           "variable t(0)",
                           "variable c",
                           "typedef T",
                           "variable r",
                           "function f",
                           "template P",
                           "template C",
                           "instance P",
                           "instance C",
                           "instance I",
                           "process I",
                           "io io1",
                           "progress 7",
                           "gantt chart",
                           "end",
                       }));
}

}  // namespace
