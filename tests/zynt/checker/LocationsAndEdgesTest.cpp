// Locations and edges: invariant splitting, cost rates, guards,
// synchronisations, updates and probabilities, and the feature flags of the
// model that they set.

#include "CheckerFixture.h"

#include <gmock/gmock.h>

namespace ZYNT::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Checks how the checker treats single locations and edges. The constructor declares clocks,
// channels and data names, and the helpers append locations and edges to one template, their label
// text read by parse from prefix notation. A test then hands a record to onLocation or onEdge, or
// walks the model with check, and compares the rewritten expressions, the messages and the model's
// flags. Table rows share one model, so a loop clears the messages and flags its rows look at
// before it runs the next row.
class LocationsAndEdges : public CheckerFixture {
 protected:
  LocationsAndEdges() : automaton(defineTemplate("P", {})) {
    declare("x", basic(TYPE_CLOCK));
    declare("y", basic(TYPE_CLOCK));
    declare("xs", arrayOf(basic(TYPE_CLOCK), 2));
    declare("i", basic(TYPE_INT));
    declare("b", basic(TYPE_BOOL));
    declare("cost", basic(TYPE_COST));
    declare("ch", basic(TYPE_CHANNEL));
    declare("chs", arrayOf(basic(TYPE_CHANNEL), 3));
    declare("uch", prefixed(basic(TYPE_CHANNEL), PREFIX_URGENT));
    declare("bch", prefixed(basic(TYPE_CHANNEL), PREFIX_BROADCAST));
    // The forall row uses k as the index of xs, so its range 0 to 1 covers exactly the two
    // elements of that array.
    declareIn(scope, "k", range(0, 1));
  }

  // The checker writes its results into the returned record. A null text leaves the expression
  // empty instead of being parsed, which is how a test asks for a location without that label.
  LocationRecord& location(const char* invariant, const char* rate = nullptr) {
    // The name is numbered by the locations already present, so the first is L0 and the next L1,
    // and names stay distinct while locations are only appended.
    const std::string name = "L" + std::to_string(automaton.locationRecords.size());
    return system.appendLocation(automaton, name, invariant ? parse(invariant) : expression_t(),
                                 rate ? parse(rate) : expression_t());
  }

  // An edge as the builder begins it: the literal 1 as guard, update and
  // probability, no synchronisation.
  EdgeRecord& edge(bool controllable = false) {
    // An edge needs two ends, so the first edge of a test brings its own unlabelled location.
    // Later edges find it there, and each edge is a loop on the template's first location.
    if (automaton.locationRecords.empty()) {
      location(nullptr);
    }
    const SymbolRef l = automaton.locationRecords.front().symbol;
    EdgeRecord& e = system.appendEdge(automaton, l, l, controllable, "");
    e.guardExpr = expression_t::makeInteger(1);
    e.updateExpr = expression_t::makeInteger(1);
    e.probabilityExpr = expression_t::makeInteger(1);
    return e;
  }

  // The table rows fill these flags by position, and an empty pair of braces means that all five
  // are false.
  struct Flags {
    bool strictInvariant, stoppedClock, strictControllableGuard, urgentClockGuard, broadcastClockGuard;
    bool operator==(const Flags&) const = default;
  };
  // The order must be that of the members of Flags: all are bool, so two swapped entries would
  // still compile and the rows would compare the wrong flags.
  Flags flags() const {
    return {system.usesStrictInvariants(), system.usesStoppedClocks(), system.usesStrictControllableGuards(),
            system.clockGuardOnUrgentEdge, system.clockGuardOnBroadcastReceive};
  }

  TemplateRecord& automaton;
};

// An accepted invariant is rebuilt as a conjunction that starts from 1, with the cost equation
// taken out: x <= 5 && cost' == 2 becomes 1 && x <= 5 with the cost rate 2. A refused one such as
// x == 5 keeps its text without the leading 1. With two cost rates the later one is kept and an
// error is reported.
TEST_F(LocationsAndEdges, InvariantsAreSplitIntoConstraintsAndCostRate) {
  struct Case {
    const char* invariant;
    const char* stored;
    // Empty when the invariant sets no cost rate, as an empty expression has an empty text.
    const char* costRate;
    bool strict, stopped;
    std::vector<std::string> errors;
  } cases[] = {
      {"(&& (<= x 5) (== (' cost) 2))", "1 && x <= 5", "2", false, false, {}},
      {"(< x 5)", "1 && x < 5", "", true, false, {}},
      {"(> 5 x)", "1 && 5 > x", "", false, false, {}},
      {"(== (' y) 0)", "1 && y' == 0", "", false, true, {}},
      {"(&& (< x 3) (&& (== 0 (' y)) (== i 1)))", "1 && x < 3 && 0 == y' && i == 1", "", true, true, {}},
      {"(forall k (== (' ([] xs k)) 0))", "1 && ($0)", "", false, true, {}},
      // Only the right side of a disjunction is scanned for flags.
      {"(|| (== (' y) 0) (< i 2))", "1 && ($0)", "", true, false, {}},
      {"(&& (== (' cost) 1) (== (' cost) 2))", "1", "2", false, false, {"$Only_one_cost_rate_is_allowed @ -"}},
      {"(== x 5)",
       "x == 5",
       "",
       false,
       false,
       {"$Expression_of_type (guard) $cannot_be_used_as_an_invariant @ x == 5"}},
      {"(< (x++ i) 5)", "i++ < 5", "", false, false, {"$Invariant_must_be_side-effect_free @ i++ < 5"}},
      // Two clocks compared for difference constrain clock values.
      {"(!= x y)",
       "x != y",
       "",
       false,
       false,
       {"$Expression_of_type (constraint) $cannot_be_used_as_an_invariant @ x != y"}},
  };
  for (const auto& c : cases) {
    TimedAutomataSystem& model = system;
    model.errorRecords.clear();
    // The row x < 5 sets the strict flag and the row after it expects false, so flags left from an
    // earlier row would spoil the comparison.
    model.strictInvariantSeen = model.clockRateSeen = false;
    // Each row gets a new location because the check replaces the invariant in place.
    LocationRecord& l = location(c.invariant);
    // "$0" stands for the text of the invariant as written.
    std::string stored = c.stored;
    if (const size_t at = stored.find("$0"); at != std::string::npos) {
      // The text has to be taken before onLocation runs, since afterwards invariantExpr holds the
      // rewritten form and the expected text would contain itself.
      stored.replace(at, 2, l.invariantExpr.text());
    }
    checker().onLocation(l);
    EXPECT_EQ(l.invariantExpr.text(), stored) << c.invariant;
    EXPECT_EQ(l.costRateExpr.text(), c.costRate) << c.invariant;
    EXPECT_EQ(model.usesStrictInvariants(), c.strict) << c.invariant;
    EXPECT_EQ(model.usesStoppedClocks(), c.stopped) << c.invariant;
    EXPECT_EQ(errors(), c.errors) << c.invariant;
  }
}

TEST_F(LocationsAndEdges, RewrittenInvariantIsTypedForTheCompiler) {
  LocationRecord& l = location("(&& (< x 3) (== (' y) 0))");
  checker().onLocation(l);
  // 1 && x < 3 && y' == 0: the outer conjunction carries the rate
  // equation, the inner one the constraint.
  ASSERT_EQ(l.invariantExpr.nodeKind(), LOGICAL_AND);
  EXPECT_EQ(l.invariantExpr.valueType().nodeKind(), TYPE_RATE_INVARIANT);
  // The conjunction groups to the left, so operand 0 is 1 && x < 3. It keeps the plain invariant
  // type because the rate equation is joined only above it.
  EXPECT_EQ(l.invariantExpr.operand(0).valueType().nodeKind(), TYPE_INVARIANT);
}

// A fraction, a floating point number and an integer variable are accepted as rates and a clock is
// not. The errors of all four calls are collected in one list, so its single entry also shows that
// the first three were silent.
TEST_F(LocationsAndEdges, ExponentialRates) {
  checker().onLocation(location(nullptr, "(: 1 3)"));
  checker().onLocation(location(nullptr, "2.5"));
  checker().onLocation(location(nullptr, "i"));
  checker().onLocation(location(nullptr, "x"));
  EXPECT_THAT(errors(), ElementsAre("$Integer_expected @ x"));
}

TEST_F(LocationsAndEdges, EdgeWithoutLabelsIsSilent) {
  edge();
  // The walk also visits the location that edge created, so a location without labels must be
  // silent as well.
  check();
  EXPECT_THAT(errors(), IsEmpty());
  EXPECT_THAT(warnings(), IsEmpty());
  EXPECT_EQ(system.syncStyle, 0);
}

// Each flag needs its conditions together. A strict lower bound counts only on a controllable
// edge, also when it is nested in a conjunction or written 2 < x. The urgent flag needs a clock in
// the guard, so i < 3 with uch leaves it unset, and the broadcast flag is for receivers, not
// senders. Only the urgent case also gives a warning.
TEST_F(LocationsAndEdges, GuardsAndSynchronisationsSetModelFlags) {
  struct Case {
    const char* name;
    bool controllable;
    const char* guard;
    const char* sync;
    Flags flags;
    std::vector<std::string> warnings;
  } cases[] = {
      {"strict lower bound, controllable", true, "(> x 3)", nullptr, {false, false, true, false, false}, {}},
      {"strict lower bound nested", true, "(&& b (< 2 x))", nullptr, {false, false, true, false, false}, {}},
      {"non-strict bound, controllable", true, "(>= x 3)", nullptr, {}, {}},
      {"strict bound, uncontrollable", false, "(> x 3)", nullptr, {}, {}},
      {"clock guard on urgent edge",
       false,
       "(< x 3)",
       "(sync! uch)",
       {false, false, false, true, false},
       {"$Clock_guards_are_not_allowed_on_urgent_edges @ uch!"}},
      {"data guard on urgent edge", false, "(< i 3)", "(sync! uch)", {}, {}},
      {"clock guard on broadcast receiver", false, "(< x 3)", "(sync? bch)", {false, false, false, false, true}, {}},
      {"clock guard on broadcast sender", false, "(< x 3)", "(sync! bch)", {}, {}},
  };
  for (const auto& c : cases) {
    TimedAutomataSystem& model = system;
    // Only the three flags that edges set in this table are reset; the locations here have no
    // invariant that could set the other two.
    model.strictControllableGuardSeen = model.clockGuardOnUrgentEdge = model.clockGuardOnBroadcastReceive = false;
    model.warningRecords.clear();
    EdgeRecord& e = edge(c.controllable);
    e.guardExpr = parse(c.guard);
    if (c.sync != nullptr) {
      e.syncExpr = parse(c.sync);
    }
    checker().onEdge(e);
    // All five flags are compared at once, so a row also shows that nothing else was set.
    EXPECT_TRUE(flags() == c.flags) << c.name;
    EXPECT_EQ(warnings(), c.warnings) << c.name;
    EXPECT_THAT(errors(), IsEmpty()) << c.name;
  }
}

// An update that merely has no effect, such as i, is a warning, while a channel there is an error.
// A probability may depend on a variable, as i + 2 does, but may not change one.
TEST_F(LocationsAndEdges, LabelsOfTheWrongKindAreRefused) {
  struct Case {
    const char* label;  // g: guard, s: synchronisation, u: update, p: probability
    const char* text;
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
  } cases[] = {
      {"g", "x", {"$Expression_of_type (clock) $cannot_be_used_as_a_guard @ x"}, {}},
      {"g",
       "(|| (< x 1) (> y 2))",
       {"$Expression_of_type (constraint) $cannot_be_used_as_a_guard @ x < 1 || y > 2"},
       {}},
      {"g", "(!= x y)", {"$Expression_of_type (constraint) $cannot_be_used_as_a_guard @ x != y"}, {}},
      {"g", "(> (x++ i) 0)", {"$Guard_must_be_side-effect_free @ i++ > 0"}, {}},
      {"s", "(sync! i)", {"$Channel_expected @ i"}, {}},
      {"s", "(sync! ([] chs (x++ i)))", {"$Synchronisation_must_be_side-effect_free @ chs[i++]!"}, {}},
      {"u", "(= x 0)", {}, {}},
      {"u", "i", {}, {"$Expression_does_not_have_any_effect @ i"}},
      {"u", "ch", {"$Invalid_assignment_expression @ ch"}, {}},
      {"p", "x", {"$Expression_of_type (clock) $cannot_be_used_as_a_probability @ x"}, {}},
      {"p", "(x++ i)", {"$Probability_must_be_side-effect_free @ i++"}, {}},
      {"p", "(+ i 2)", {}, {}},
  };
  for (const auto& c : cases) {
    system.errorRecords.clear();
    system.warningRecords.clear();
    // The new edge has 1 for its other labels, so a message can only come from the label under
    // test.
    EdgeRecord& e = edge();
    expression_t label = parse(c.text);
    switch (c.label[0]) {
      case 'g':
        e.guardExpr = label;
        break;
      case 's':
        e.syncExpr = label;
        break;
      case 'u':
        e.updateExpr = label;
        break;
      // Stands for p, but any other letter would land here too, so a new kind of label needs its
      // own case.
      default:
        e.probabilityExpr = label;
        break;
    }
    checker().onEdge(e);
    EXPECT_EQ(errors(), c.errors) << c.text;
    EXPECT_EQ(warnings(), c.warnings) << c.text;
  }
}

TEST_F(LocationsAndEdges, SelectTypesAreChecked) {
  EdgeRecord& e = edge();
  e.selectFrame = FrameRef::createChild(automaton.localDeclarations.frame);
  // The span starts at 77 so that the expected error can be recognised by position; a type has no
  // expression text to show.
  e.selectFrame.declare("s", type_t::withQualifier(basic(TYPE_INT), PREFIX_URGENT, SourceSpan(77, 78)), nullptr);
  checker().onEdge(e);
  EXPECT_THAT(errorPositions(), ElementsAre("$Prefix_urgent_only_allowed_for_locations_and_channels @ 77"));
}

// The edges must be checked in one walk and in this order. The first two agree on the IO form, the
// plain ch of the third clashes with them, and the fourth is reported as well although it returns
// to the form of the first.
TEST_F(LocationsAndEdges, CspAndIoSynchronisationsCannotBeMixed) {
  edge().syncExpr = parse("(sync! ch)");
  edge().syncExpr = parse("(sync? ch)");
  edge().syncExpr = parse("(sync ch)");
  edge().syncExpr = parse("(sync! ch)");
  check();
  EXPECT_THAT(errors(), ElementsAre("$CSP_and_IO_synchronisations_cannot_be_mixed @ ch",
                                    "$CSP_and_IO_synchronisations_cannot_be_mixed @ ch!"));
  // The model's style is written by the IO declarations only.
  EXPECT_EQ(system.syncStyle, 0);
}

TEST_F(LocationsAndEdges, RefinementWarningsOnSynchronisationDirections) {
  // This checker is made with true as its second argument and receives the edges directly, so the
  // fixture's own checker takes no part.
  TypeChecker refinement(system, true);
  // The references are used after further edges are appended, so the template must not move its
  // edge records when it grows.
  EdgeRecord& output = edge(true);
  output.syncExpr = parse("(sync! ch)");
  EdgeRecord& input = edge(false);
  input.syncExpr = parse("(sync? ch)");
  // A controllable input is the wanted combination; the list of exactly two warnings shows that it
  // is silent.
  EdgeRecord& fine = edge(true);
  fine.syncExpr = parse("(sync? ch)");
  refinement.onEdge(output);
  refinement.onEdge(input);
  refinement.onEdge(fine);
  EXPECT_THAT(warnings(), ElementsAre("$Outputs_should_be_uncontrollable_for_refinement_checking @ ch!",
                                      "$Inputs_should_be_controllable_for_refinement_checking @ ch?"));
}

}  // namespace
}  // namespace ZYNT::test
