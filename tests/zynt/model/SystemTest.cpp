/*
 * Builds small systems through the append and declare calls and checks the records returned, the
 * symbols in the frames and the links between the two. A symbol's user data leads to its record,
 * and the record holds the symbol. Locations, edges and instances need a template first, and a
 * process needs an instance. Tests go on using references to earlier records after appending more,
 * which relies on records staying in place. The diagnostic tests note positions and then resolve
 * messages against them.
 */
#include "ModelFixtures.h"

#include "zynt/model/Exceptions.h"
#include "zynt/model/System.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace ZYNT;
using namespace ZYNT::test;

namespace {

TEST(System, FreshSystemHoldsTheBuiltInClock) {
  TimedAutomataSystem s;
  const FrameRef& frame = s.globals().frame;
  ASSERT_EQ(frame.symbolCount(), 1);
  SymbolRef clock = frame.symbolAt(0);
  EXPECT_EQ(clock.name(), "t(0)");
  EXPECT_EQ(clock.declaredType().nodeKind(), TYPE_CLOCK);
  ASSERT_EQ(s.globals().variables.size(), 1u);
  EXPECT_TRUE(s.globals().variables.front().initialiser.isNull());
  EXPECT_EQ(clock.userData(), &s.globals().variables.front());
  EXPECT_FALSE(s.declaresPriorities());
  EXPECT_EQ(s.syncStyle, 0);
  EXPECT_FALSE(s.hasObserver());
  EXPECT_THROW(TimedAutomataSystem copy(s), TypeException);
}

TEST(System, DuplicatesAreDeclaredThenReported) {
  TimedAutomataSystem s;
  TemplateRecord& t = s.appendTemplate("P", FrameRef::createRoot(), true);
  s.appendLocation(t, "a", expression_t(), expression_t());
  // The exception comes after the work is done: the second record and symbol exist and the name
  // leads to them, so a caller that catches it can carry on with the later definition.
  try {
    s.appendLocation(t, "a", expression_t(), expression_t());
    ADD_FAILURE() << "duplicate location accepted";
  } catch (const TypeException& e) {
    EXPECT_STREQ(e.what(), "$Duplicate_definition_of a");
  }
  ASSERT_EQ(t.locationRecords.size(), 2u);
  EXPECT_EQ(t.locationRecords.back().index, 1);
  SymbolRef found;
  ASSERT_TRUE(t.localDeclarations.frame.lookup("a", found));
  EXPECT_EQ(found, t.locationRecords.back().symbol);

  s.declareVariable(s.globals(), intType(), "v", num(1));
  EXPECT_THROW(s.declareVariable(s.globals(), intType(), "v", num(2)), TypeException);
  EXPECT_EQ(s.globals().variables.size(), 3u);

  FunctionRecord* f = nullptr;
  type_t ftype = type_t::makeFunctionType(type_t::makeBasic(TYPE_VOID), {}, {});
  EXPECT_TRUE(s.declareFunction(s.globals(), ftype, "f", f));
  FunctionRecord* first = f;
  // Functions report a duplicate by returning false instead of throwing, and f is still set to the
  // new record.
  EXPECT_FALSE(s.declareFunction(s.globals(), ftype, "f", f));
  EXPECT_NE(first, f);
  EXPECT_EQ(s.globals().functions.size(), 2u);
  EXPECT_EQ(f->symbol.userData(), f);
}

TEST(System, TemplatesLocationsAndEdges) {
  TimedAutomataSystem s;
  FrameRef parameters = FrameRef::createRoot();
  SymbolRef p = parameters.declare("p", intType(), nullptr);
  TemplateRecord& t = s.appendTemplate("P", parameters, true, "", "");
  EXPECT_EQ(t.freeParameterCount, 1);
  EXPECT_EQ(t.templateRecord, &t);
  EXPECT_EQ(t.symbol.declaredType().nodeKind(), TYPE_INSTANCE);
  // The template's frame starts with the parameters, but they remain owned by the frame they were
  // declared in.
  EXPECT_EQ(t.localDeclarations.frame.symbolAt(0), p);
  EXPECT_EQ(p.frame(), parameters);
  EXPECT_EQ(t.localDeclarations.frame.parent(), s.globals().frame);

  TemplateRecord& empty = s.appendTemplate("Q", FrameRef::createRoot(), true);
  EXPECT_EQ(empty.freeParameterCount, 0);
  EXPECT_EQ(empty.symbol.declaredType().childCount(), 0);

  LocationRecord& a = s.appendLocation(t, "a", expression_t(), expression_t());
  LocationRecord& b = s.appendLocation(t, "b", expression_t(), expression_t());
  BranchpointRecord& bp = s.appendBranchpoint(t, "bp");
  EdgeRecord& e0 = s.appendEdge(t, a.symbol, b.symbol, false, "go");
  // An edge end is a location or a branchpoint, worked out from the symbol passed in, and the
  // pointer for the other kind stays null. Serials count the template's edges from 0 in order of
  // appending.
  EdgeRecord& e1 = s.appendEdge(t, bp.symbol, a.symbol, true, "");
  EdgeRecord& e2 = s.appendEdge(t, a.symbol, bp.symbol, false, "");
  EXPECT_EQ(e0.serial, 0);
  EXPECT_EQ(e1.serial, 1);
  EXPECT_EQ(e2.serial, 2);
  EXPECT_EQ(e0.fromLocation, &a);
  EXPECT_EQ(e0.toLocation, &b);
  EXPECT_EQ(e1.fromLocation, nullptr);
  EXPECT_EQ(e1.fromBranchpoint, &bp);
  EXPECT_EQ(e2.toBranchpoint, &bp);
  EXPECT_EQ(e0.actionLabel, "go");
  EXPECT_TRUE(e1.isControllable);
  EXPECT_TRUE(e0.guardExpr.isNull());
}

TEST(System, InstancesBindByPositionAndProcessesTakeTheName) {
  TimedAutomataSystem s;
  FrameRef parameters = FrameRef::createRoot();
  SymbolRef p1 = parameters.declare("p1", intType(), nullptr);
  SymbolRef p2 = parameters.declare("p2", intType(), nullptr);
  SymbolRef p3 = parameters.declare("p3", intType(), nullptr);
  TemplateRecord& t = s.appendTemplate("P", parameters, true);
  s.declareVariable(t.localDeclarations, intType(), "local", expression_t());

  FrameRef open = FrameRef::createRoot();
  SymbolRef q = open.declare("q", intType(), nullptr);
  // Two arguments for three parameters: 1 goes to p1, 2 to p2, and p3 has no entry in the
  // bindings. The instance's frame lists its own parameter q first and then the template's three,
  // hence 4 symbols.
  InstanceRecord& partial = s.appendInstance("I", t, open, {num(1), num(2)});
  EXPECT_EQ(partial.freeParameterCount, 1);
  EXPECT_EQ(partial.argumentCount, 2);
  EXPECT_EQ(partial.templateRecord, &t);
  ASSERT_EQ(partial.parameterFrame.symbolCount(), 4);
  EXPECT_EQ(partial.parameterFrame.symbolAt(0), q);
  EXPECT_EQ(partial.parameterFrame.symbolAt(3), p3);
  EXPECT_EQ(partial.argumentBindings.size(), 2u);
  EXPECT_EQ(partial.argumentBindings.at(p1).intValue(), 1);
  EXPECT_EQ(partial.argumentBindings.at(p2).intValue(), 2);
  EXPECT_EQ(partial.argumentBindings.count(p3), 0u);

  // The process gets a new symbol under the instance's name, which then hides the instance in a
  // lookup. An instance with free parameters left gives TYPE_PROCESS_COPY, a fully bound one
  // TYPE_PROCESS.
  s.appendProcess(partial);
  SymbolRef found;
  ASSERT_TRUE(s.globals().frame.lookup("I", found));
  EXPECT_EQ(found.declaredType().nodeKind(), TYPE_PROCESS_COPY);
  EXPECT_EQ(found.userData(), &s.processList().back());
  EXPECT_EQ(s.processList().back().symbol, found);

  InstanceRecord& full = s.appendInstance("J", t, FrameRef::createRoot(), {num(1), num(2), num(3)});
  s.appendProcess(full);
  ASSERT_TRUE(s.globals().frame.lookup("J", found));
  type_t process = found.declaredType();
  EXPECT_EQ(process.nodeKind(), TYPE_PROCESS);
  // Three parameters plus the template's local variable, which therefore sits at index 3.
  ASSERT_EQ(process.childCount(), 4);
  EXPECT_EQ(process.childName(3), "local");

  // Dropping a process forgets its record; a still-held symbol no longer
  // leads to it.
  SymbolRef dropped = found;
  s.dropProcess(dropped);
  EXPECT_EQ(s.processList().size(), 1u);
  EXPECT_EQ(dropped.userData(), nullptr);
  EXPECT_TRUE(s.globals().frame.lookup("J", found));
  // With the process symbol gone, the name leads to the instance again.
  EXPECT_EQ(found, full.symbol);
}

TEST(System, CopyVariablesSharesSymbolsAndInitialisers) {
  TimedAutomataSystem s;
  TemplateRecord& chart = s.appendTemplate("C", FrameRef::createRoot(), false, "", "invariant");
  TemplateRecord& observer = s.appendTemplate("O", FrameRef::createRoot(), true);
  VariableRecord& v = s.declareVariable(chart.localDeclarations, intType(), "v", num(3));
  // The copy makes a new record around the same symbol and the same initialiser node, so the
  // symbol is still owned by the chart's frame.
  s.copyVariables(chart, observer);
  ASSERT_EQ(observer.localDeclarations.variables.size(), 1u);
  EXPECT_EQ(observer.localDeclarations.variables.front().symbol, v.symbol);
  EXPECT_TRUE(observer.localDeclarations.variables.front().initialiser.isSameNode(v.initialiser));
  SymbolRef found;
  ASSERT_TRUE(observer.localDeclarations.frame.lookup("v", found));
  EXPECT_EQ(found.frame(), chart.localDeclarations.frame);
  EXPECT_TRUE(chart.isInvariantMode());
  // The mode text alone is not enough: observer was appended with true where chart has false, and
  // answers false with the same mode.
  observer.chartMode = "invariant";
  EXPECT_FALSE(observer.isInvariantMode());
}

TEST(System, ProcessPriorities) {
  TimedAutomataSystem s;
  s.assignProcessPriority("A", 0);
  EXPECT_FALSE(s.declaresPriorities());
  // Priority 0 does not count as declaring one, and an unknown name answers 0 as well, so the
  // value cannot tell the two apart.
  EXPECT_EQ(s.processPriority("A"), 0);
  EXPECT_EQ(s.processPriority("nobody"), 0);
  s.assignProcessPriority("B", 2);
  EXPECT_TRUE(s.declaresPriorities());
  EXPECT_EQ(s.processPriority("B"), 2);
  s.assignProcessPriority("B", 3);
  EXPECT_EQ(s.processPriority("B"), 3);
}

TEST(Diagnostics, RecordsResolvePositionsAndColumns) {
  TimedAutomataSystem s;
  s.notePosition(0, 0, 1, "/nta/declaration");
  s.notePosition(20, 20, 2, "/nta/declaration");
  s.notePosition(50, 0, 1, "");
  s.recordError(25, 31, "$syntax_error");
  s.recordError(25, 31, "$syntax_error");
  s.recordWarning(52, 60, "$Unused");
  ASSERT_EQ(s.errorList().size(), 2u);
  const ErrorRecord& e = s.errorList().front();
  EXPECT_EQ(e.startPosition.line, 2);
  EXPECT_EQ(e.startOffset - int32_t(e.startPosition.position), 5);
  EXPECT_EQ(e.text(), "$syntax_error in /nta/declaration at line 2 column 5 to line 2 column 11");
  // The entry at 50 has an empty path, so the text leaves out the path part.
  EXPECT_EQ(s.warningList().front().text(), "$Unused at line 1 column 2 to line 1 column 10");
  EXPECT_TRUE(s.anyErrors());
  EXPECT_TRUE(s.anyWarnings());
  s.dropErrors();
  EXPECT_FALSE(s.anyErrors());
  EXPECT_TRUE(s.anyWarnings());
  s.dropWarnings();
  EXPECT_FALSE(s.anyWarnings());

  // A span never set resolves to the first and the last entry.
  s.recordError(0, 0x7fffffff, "$x");
  EXPECT_EQ(s.errorList().back().startPosition.path, "/nta/declaration");
  EXPECT_EQ(s.errorList().back().endPosition.position, 50u);
}

// Errors reported before any position is known are kept, with an empty path.
TEST(Diagnostics, RecordingWithoutPositionsKeepsTheError) {
  TimedAutomataSystem s;
  s.recordError(3, 7, "$Unknown_identifier: x");
  ASSERT_EQ(s.errorList().size(), 1u);
  EXPECT_EQ(s.errorList().front().startPosition.path, "");
  EXPECT_EQ(s.errorList().front().message, "$Unknown_identifier: x");
  // Asking the empty position table directly throws, so recordError has to cope with that case
  // itself.
  EXPECT_THROW(s.findPosition(3), std::logic_error);
}

}  // namespace
