// Processes, instances, channel priorities, IO declarations, progress
// measures, Gantt charts and scenario labels.

#include "CheckerFixture.h"

#include <gmock/gmock.h>

namespace ZYNT::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Feeds hand-built records to the checker and compares the errors and warnings it leaves in the
// system. Some tests call a single handler such as onProcess or onInstance directly, while others
// fill the system and let check() go over the whole of it. The constructor declares the clock,
// integers and channels that the parsed expressions name. Errors pile up in system.errorRecords,
// so a test with several cases clears them between cases.
class SystemRecords : public CheckerFixture {
 protected:
  SystemRecords() {
    declare("x", basic(TYPE_CLOCK));
    declare("i", basic(TYPE_INT));
    declare("N", constant(basic(TYPE_INT)), expression_t::makeInteger(2));
    declare("a", arrayOf(basic(TYPE_INT), 3));
    declare("ch", basic(TYPE_CHANNEL));
    declare("chs", arrayOf(basic(TYPE_CHANNEL), 3));
    declare("uch", prefixed(basic(TYPE_CHANNEL), PREFIX_URGENT));
  }
};

TEST_F(SystemRecords, FreeProcessParametersMustBeBoundedOrScalar) {
  struct Case {
    const char* name;
    type_t type;
    // When set, p is entered among the process's compile-time symbols, as a parameter that an
    // array size depends on.
    bool inArraySize;
    std::vector<std::string> errors;
  } cases[] = {
      {"bounded int", range(0, 3), false, {}},
      {"scalar set", type_t::makeLabelled(range(0, 2, TYPE_SCALAR), "S"), false, {}},
      {"int",
       type_t::makeBasic(TYPE_INT, SourceSpan(60, 61)),
       false,
       {"$Free_process_parameters_must_be_a_bounded_integer_or_a_scalar @ 60"}},
      {"reference",
       type_t::withQualifier(range(0, 3), TYPE_REF, SourceSpan(62, 63)),
       false,
       {"$Free_process_parameters_must_be_a_bounded_integer_or_a_scalar @ 62"}},
      // Parameters by reference as the reader builds them: the reference
      // carries no position, the type inside does (a plain int's range,
      // not the unplaced base it shares; a constant's prefix; a bool).
      {"int by reference",
       reference(type_t::makeBoundedLike(basic(TYPE_INT), range(-32767, 32767), SourceSpan(66, 67))),
       false,
       {"$Free_process_parameters_must_be_a_bounded_integer_or_a_scalar @ 66"}},
      {"constant int by reference",
       reference(
           type_t::withQualifier(type_t::makeBasic(TYPE_INT, SourceSpan(68, 69)), CONSTANT_VALUE, SourceSpan(68, 69))),
       false,
       {"$Free_process_parameters_must_be_a_bounded_integer_or_a_scalar @ 68"}},
      {"bool by reference",
       reference(type_t::makeBasic(TYPE_BOOL, SourceSpan(70, 71))),
       false,
       {"$Free_process_parameters_must_be_a_bounded_integer_or_a_scalar @ 70"}},
      {"array size",
       type_t::makeBounded(basic(TYPE_INT), parse("0"), parse("3"), SourceSpan(64, 65)),
       true,
       {"$Free_process_parameters_must_not_be_used_directly_or_indirectly_in_an_array_declaration_or_select_"
        "expression @ 64"}},
  };
  for (const auto& c : cases) {
    // The system is shared by the cases, so errors left from the previous one would otherwise be
    // compared again.
    system.errorRecords.clear();
    InstanceRecord process;
    process.parameterFrame = FrameRef::createChild(system.globals().frame);
    const SymbolRef p = process.parameterFrame.declare("p", c.type, nullptr);
    // The frame holds one parameter, and a count of 1 makes it a free one, which is what the
    // bounded-or-scalar rule applies to.
    process.freeParameterCount = 1;
    if (c.inArraySize) {
      // The type in this case is a bounded integer and would pass on its own, so the one error
      // expected comes from this entry.
      process.compileTimeSymbols.insert(p);
    }
    checker().onProcess(process);
    EXPECT_EQ(errorPositions(), c.errors) << c.name;
  }
}

TEST_F(SystemRecords, InstanceArgumentsAreBoundBeforeTheModelRuns) {
  // A value parameter needs an argument computable at compile time: N + 1 passes and i does not. A
  // plain reference takes the variable i itself, but an element only at a constant index, so a[N]
  // passes and a[i] does not. A constant reference again needs a constant. Channel capability goes
  // one way: ch is accepted for an urgent parameter, while uch is refused for a plain one.
  struct Case {
    const char* name;
    type_t parameter;
    const char* argument;
    std::vector<std::string> errors;
  } cases[] = {
      {"value from variable", basic(TYPE_INT), "i", {"$Incompatible_argument @ i"}},
      {"value from constant", basic(TYPE_INT), "(+ N 1)", {}},
      {"reference to variable", reference(basic(TYPE_INT)), "i", {}},
      {"reference to element at variable index",
       reference(basic(TYPE_INT)),
       "([] a i)",
       {"$Incompatible_argument @ a[i]"}},
      {"reference to element at constant index", reference(basic(TYPE_INT)), "([] a N)", {}},
      {"reference to expression", reference(basic(TYPE_INT)), "(+ i 1)", {"$Incompatible_argument @ i + 1"}},
      {"constant reference to constant", reference(constant(basic(TYPE_INT))), "N", {}},
      {"constant reference to variable", reference(constant(basic(TYPE_INT))), "i", {"$Incompatible_argument @ i"}},
      {"side effect", basic(TYPE_INT), "(x++ i)", {"$Argument_must_be_side-effect_free @ i++"}},
      {"urgent channel for plain channel", reference(basic(TYPE_CHANNEL)), "uch", {"$Incompatible_argument @ uch"}},
      {"channel for urgent channel", reference(prefixed(basic(TYPE_CHANNEL), PREFIX_URGENT)), "ch", {}},
      {"array of channels", reference(arrayOf(basic(TYPE_CHANNEL), 3)), "chs", {}},
  };
  for (const auto& c : cases) {
    system.errorRecords.clear();
    // Templates and instances of earlier cases stay in the system, so the case name is made part
    // of both names to keep them distinct.
    TemplateRecord& t = defineTemplate(std::string("T_") + c.name, {{"p", c.parameter}});
    InstanceRecord& instance = system.appendInstance(
        std::string("Q_") + c.name, t, FrameRef::createChild(system.globals().frame), {parse(c.argument)});
    // Each case gets a new checker, made after its template and instance have been added.
    resetChecker();
    checker().onInstance(instance);
    EXPECT_EQ(errors(), c.errors) << c.name;
  }
}

TEST_F(SystemRecords, TemplateParameterTypesAreChecked) {
  // The urgent prefix carries the span 70 to 71, so the expected position shows that the error
  // points at the prefix node.
  defineTemplate("T", {{"p", type_t::withQualifier(basic(TYPE_INT), PREFIX_URGENT, SourceSpan(70, 71))}});
  check();
  EXPECT_THAT(errorPositions(), ElementsAre("$Prefix_urgent_only_allowed_for_locations_and_channels @ 70"));
}

TEST_F(SystemRecords, ChannelPriorities) {
  declare("n", basic(TYPE_INT));
  system.openChannelPriorityGroup(parse("ch"));
  // A null expression stands for the default priority and is accepted, both here and as the first
  // entry of a group below.
  system.appendChannelPriority('<', expression_t());  // default
  system.appendChannelPriority('<', parse("([] chs 2)"));
  system.appendChannelPriority(',', parse("chs"));
  system.openChannelPriorityGroup(expression_t());
  // An index into a channel array has to be a constant: 2 passed in the group above, but the
  // variable n is reported, at the index and not at the whole element.
  system.appendChannelPriority('<', parse("([] chs n)"));
  system.appendChannelPriority('<', parse("i"));
  check();
  EXPECT_THAT(errors(), ElementsAre("$Must_be_computable_at_compile_time @ n", "$Channel_expected @ i"));
}

TEST_F(SystemRecords, ChannelIndicesMustBeFreeOfSideEffects) {
  // A function known to write g and to read nothing: a call of it is
  // computable, yet has a side effect.
  const SymbolRef g = declare("g", basic(TYPE_INT));
  // Only the write set is filled. An empty read set keeps the call computable at compile time, so
  // the index passes that test and fails on the side effect alone.
  defineFunction("setG", basic(TYPE_INT), {}).writes.insert(g);
  system.openChannelPriorityGroup(parse("ch"));
  system.appendChannelPriority('<', parse("([] chs (call setG))"));
  // The same index is used in a priority and in an IO declaration, which is why the error is
  // expected twice.
  system.appendIODeclaration().sendChannels = {parse("([] chs (call setG))")};
  check();
  EXPECT_THAT(errors(),
              ElementsAre("$Index_must_be_side-effect_free @ setG()", "$Index_must_be_side-effect_free @ setG()"));
}

TEST_F(SystemRecords, IoDeclarationsDecideTheSynchronisationStyle) {
  IODeclRecord& first = system.appendIODeclaration();
  // N passes as a constant integer, i is an integer but not constant, and x is a clock. The third
  // expected error comes from the index i in the send channel below.
  first.arguments = {parse("N"), parse("i"), parse("x")};
  first.receiveChannels = {parse("ch")};
  first.sendChannels = {parse("([] chs i)")};
  check();
  EXPECT_THAT(errors(), ElementsAre("$Must_be_computable_at_compile_time @ i", "$Integer_expected @ x",
                                    "$Must_be_computable_at_compile_time @ i"));
  // Directed channels, sending or receiving, set the style to 1.
  EXPECT_EQ(system.syncStyle, 1);

  // CSP channels after directed ones: mixed, reported without a position,
  // and again by every later declaration.
  system.errorRecords.clear();
  system.appendIODeclaration().undirectedChannels = {parse("ch")};
  // This declaration names no channels at all, yet it adds a second style error because the style
  // is already mixed.
  system.appendIODeclaration();
  resetChecker();
  check();
  EXPECT_THAT(errors(),
              ElementsAre("$Must_be_computable_at_compile_time @ i", "$Integer_expected @ x",
                          "$Must_be_computable_at_compile_time @ i", "$CSP_and_IO_synchronisations_cannot_be_mixed @ -",
                          "$CSP_and_IO_synchronisations_cannot_be_mixed @ -"));
  // Records 0 to 2 are the first declaration's errors, found again by the second check, so index 3
  // is the first of the two style errors.
  EXPECT_EQ(system.errorRecords[3].endOffset, 0x7fffffff);
  EXPECT_EQ(system.syncStyle, -1);
}

TEST_F(SystemRecords, EdgesAndIoDeclarationsShareTheStyle) {
  TemplateRecord& t = defineTemplate("P", {});
  const SymbolRef l = system.appendLocation(t, "L", expression_t(), expression_t()).symbol;
  // The edge synchronises on ch with neither ! nor ?, which is the CSP form, while the IO
  // declaration lists ch as a receive channel. Each is valid alone; the conflict shows only
  // because both feed the one syncStyle of the system.
  system.appendEdge(t, l, l, false, "").syncExpr = parse("(sync ch)");
  system.appendIODeclaration().receiveChannels = {parse("ch")};
  check();
  EXPECT_THAT(errors(), ElementsAre("$CSP_and_IO_synchronisations_cannot_be_mixed @ -"));
  EXPECT_EQ(system.syncStyle, -1);
}

TEST_F(SystemRecords, ProgressMeasuresAndGanttCharts) {
  // Both parts are wrong here: a comparison with a clock is not a boolean for a progress guard,
  // and a clock is not a progress value. The next measure passes, since its guard is null and i is
  // an integer.
  system.appendProgressMeasure(system.globals(), parse("(< x 3)"), parse("x"));
  system.appendProgressMeasure(system.globals(), expression_t(), parse("i"));
  GanttChartRecord chart;
  chart.parameters = FrameRef::createChild(system.globals().frame);
  // A clock comparison is accepted as a Gantt condition, although the same x < 3 is refused as a
  // progress guard above.
  chart.mapping.push_back({FrameRef::createChild(system.globals().frame), parse("(< x 3)"), parse("i")});
  // A null frame is accepted for the mapping. The path formula is refused as a condition and the
  // clock as a value, which gives the last two errors.
  chart.mapping.push_back({FrameRef(), parse("(E<> (< i 1))"), parse("x")});
  system.appendGanttChart(system.globals(), chart);
  check();
  EXPECT_THAT(errors(), ElementsAre("$Progress_guard_must_evaluate_to_a_boolean @ x < 3",
                                    "$Progress_measure_must_evaluate_to_a_value @ x", "$Boolean_expected @ E<> i < 1",
                                    "$Integer_expected @ x"));
}

TEST_F(SystemRecords, ScenarioLabels) {
  // The scenario records go straight to their handlers, so the expected errors follow the order of
  // the calls below.
  LscMessageRecord message;
  message.labelExpr = parse("(sync i)");
  checker().onLscMessage(message);
  LscMessageRecord writing;
  // The label is a proper channel element, so the only fault is the i++ in its index.
  writing.labelExpr = parse("(sync! ([] chs (x++ i)))");
  checker().onLscMessage(writing);
  LscConditionRecord condition;
  condition.labelExpr = parse("(== x 3)");
  checker().onLscCondition(condition);
  // An equality on a clock passed as a condition just before; the inequality has the type
  // constraint and is refused. The record can be reused because each call ends before the label is
  // replaced.
  condition.labelExpr = parse("(!= x 3)");
  checker().onLscCondition(condition);
  condition.labelExpr = parse("(== (x++ i) 3)");
  checker().onLscCondition(condition);
  LscUpdateRecord update;
  update.labelExpr = parse("i");
  checker().onLscUpdate(update);
  // An empty update label is skipped: the single warning expected belongs to the label i.
  update.labelExpr = expression_t();
  checker().onLscUpdate(update);
  EXPECT_THAT(errors(), ElementsAre("$Channel_expected @ i", "$Message_must_be_side-effect_free @ chs[i++]!",
                                    "$Expression_of_type (constraint) $cannot_be_used_as_a_condition @ x != 3",
                                    "$Condition_must_be_side-effect_free @ i++ == 3"));
  EXPECT_THAT(warnings(), ElementsAre("$Expression_does_not_have_any_effect @ i"));
}

}  // namespace
}  // namespace ZYNT::test
