/*
 * Compiles small textual models whole and inspects the resulting system: its processes, edges,
 * locations and recorded clock copies. compileModel loads a model and compiles it, and the tests
 * then evaluate updates, guards and invariants on a TestState or compare texts and pointers. Tests
 * that go through several models build a model and a Compiler for each case. The channel table is
 * global to the program, so it is cleared before such a further compilation.
 */
#include "tests/compiler/CompilerFixture.h"

namespace compilertest {
namespace {

class ProcessCodeTest : public CompilerFixture {
 protected:
  // Reads the model and compiles it whole.
  void compileModel(const std::string& declarations, const std::string& processes) {
    load(declarations, processes);
    // A fatal assertion returns only from the function it stands in, so a failure inside load
    // would otherwise let compile run on a model that was not read.
    ASSERT_FALSE(HasFatalFailure());
    compiled = compiler->compile();
  }
  // Keeps the order of the system's process list, so a comparison with a literal vector checks the
  // order as well as the names.
  std::vector<std::string> processNames() const {
    std::vector<std::string> names;
    for (const auto& p : system().processes()) {
      names.push_back(p->name);
    }
    return names;
  }
  // Keeps the result of compile() referenced after compileModel returns.
  ObjectRef<System> compiled;
};

// Parameters left open on the system line give one process for each combination of values, the
// last parameter changing fastest. With 2 values of i and 3 of j that is 6 processes, and index 3
// = 1 * 3 + 0 is P(1,0).
TEST_F(ProcessCodeTest, FamiliesOfPartlyInstantiatedTemplates) {
  compileModel("", "process P(const int[0,1] i, const int[0,2] j) { state A; init A; } system P;");
  EXPECT_EQ(processNames(), (std::vector<std::string>{"P(0,0)", "P(0,1)", "P(0,2)", "P(1,0)", "P(1,1)", "P(1,2)"}));
  const Process& p = *system().processes()[3];
  EXPECT_EQ(p.parameterBindings, (std::vector<std::pair<std::string, std::string>>{{"i", "1"}, {"j", "0"}}));
  EXPECT_EQ(p.templateName, "P");
  ASSERT_NE(p.initialLocation, nullptr);
  EXPECT_EQ(p.initialLocation->name, "A");
}

// Here the first select symbol changes fastest, the reverse of template parameters. Edge k has i =
// k % 2 and j = k / 2, so edge 3 assigns a = 1, b = 1 and edge 4 assigns a = 0, b = 2.
TEST_F(ProcessCodeTest, SelectsExpandWithTheFirstSymbolFastest) {
  compileModel("int[0,1] a; int[0,2] b;",
               "process P() { state A; init A; trans A -> A { select i : int[0,1], j : int[0,2]; "
               "assign a = i, b = j; }; } system P;");
  const Process& p = *system().processes()[0];
  ASSERT_EQ(p.edges.size(), 6u);
  std::vector<std::pair<int, int>> order;
  for (const auto& edge : p.edges) {
    // A new state for each edge keeps the values one update wrote from showing up in the next
    // reading.
    TestState s(system());
    edge->update->evaluate(&s);
    order.emplace_back(system().findVariable("a")->getValue(&s), system().findVariable("b")->getValue(&s));
    // An edge without a synchronisation still has a text, "tau", but an empty set of channel ids.
    EXPECT_EQ(edge->syncText, "tau");
    EXPECT_TRUE(edge->syncIds.empty());
  }
  EXPECT_EQ(order, (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 2}, {1, 2}}));
}

// The edge into q is joined with each edge out of it, so three template edges give two compiled
// ones, and both carry the same branch group.
TEST_F(ProcessCodeTest, BranchpointsJoinIntoOneEdgePerBranch) {
  compileModel("int[0,9] x;",
               "process P() { state A, B, C; branch q; init A; "
               "trans A -> q { assign x = 1; }, q -> B { assign x = x + 2; }, q -> C { }; } system P;");
  const Process& p = *system().processes()[0];
  ASSERT_EQ(p.edges.size(), 2u);
  for (const auto& edge : p.edges) {
    EXPECT_EQ(edge->branchGroup, 1);
    EXPECT_EQ(std::distance(edge->clientIds.begin(), edge->clientIds.end()), 2);
    EXPECT_EQ(edge->clientIds.front() != 0, true);  // the branch's number first
  }
  TestState s(system());
  p.edges[0]->update->evaluate(&s);
  // The joined update runs the part before the branchpoint first: x = 1, then x = 1 + 2 = 3. The
  // opposite order would leave 1.
  EXPECT_EQ(system().findVariable("x")->getValue(&s), 3);
  EXPECT_EQ(p.edges[0]->target->name, "B");
}

// Ids carry the direction in their sign: negative for receiving, positive for sending. An index
// that is not constant gives the id of each channel it can reach, so with first = 1 and k in 1..2,
// c[k]? yields {-2, -3}.
TEST_F(ProcessCodeTest, ChannelSetsOfSynchronisations) {
  compileModel("chan c[3]; int[1,2] k;",
               "process P() { state A; init A; trans A -> A { sync c[k]?; }, A -> A { sync c[0]!; }; } system P;");
  const Process& p = *system().processes()[0];
  // When no variable goes by the name c[0], the id 1 is used, which is what the first channel gets
  // in an empty table.
  const int first = system().findVariable("c[0]") != nullptr ? system().findVariable("c[0]")->getValue(nullptr) : 1;
  EXPECT_EQ(p.edges[0]->syncIds, (std::set<int>{-(first + 1), -(first + 2)}));
  EXPECT_EQ(p.edges[1]->syncIds, (std::set<int>{first}));
}

// A location that declares nothing still has both expressions, so callers need no null check: the
// invariant evaluates to 1 and the rate to 0.
TEST_F(ProcessCodeTest, LocationsWithoutInvariantOrCostRate) {
  compileModel("clock x;", "process P() { state A { x <= 3 }, B; init A; trans A -> B { }; } system P;");
  const Process& p = *system().processes()[0];
  TestState s(system());
  EXPECT_EQ(p.locations[1]->invariant->evaluate(&s), 1);
  EXPECT_EQ(p.locations[1]->auxiliaryExpression->evaluate(&s), 0);
  EXPECT_THAT(p.locations[0]->invariantText, ::testing::EndsWith("x <= 3"));
}

// A rate equation is taken out of the invariant and put into the location's rates, so what remains
// of the invariant evaluates to 1.
TEST_F(ProcessCodeTest, RateEquationsRegisterWithTheirLocation) {
  compileModel("clock x;", "process P() { state A { x' == 0 }, B; init A; trans A -> B { }; } system P;");
  const Process& p = *system().processes()[0];
  ASSERT_EQ(p.locations[0]->rates.size(), 1u);
  TestState s(system());
  EXPECT_EQ(p.locations[0]->rates[0].clock->evaluate(&s), variable("x")->getValue(nullptr));
  EXPECT_EQ(p.locations[0]->invariant->evaluate(&s), 1);
  EXPECT_TRUE(p.locations[1]->rates.empty());
}

// Resets to 0 and copies of another clock do not set the flag, nor do assignments to integers. x =
// n does, although n may be 0, and one such assignment in a list is enough.
TEST_F(ProcessCodeTest, NonZeroClockUpdates) {
  struct Case {
    const char* update;
    bool nonZero;
  };
  const Case cases[] = {
      {"x = y", false}, {"x = 0", false}, {"x = n", true}, {"x = 0, y = n", true}, {"n = 3", false},
  };
  for (const Case& c : cases) {
    ChannelTable::global().clear();
    const std::string source = std::string("clock x, y; int[0,3] n;\nprocess P() { state A; init A; ") +
                               "trans A -> A { assign " + c.update + "; }; } system P;";
    ZYNT::TimedAutomataSystem own;
    ASSERT_TRUE(ZYNT::loadTextModelBuffer(source.c_str(), own, true)) << source;
    ObjectRef<Compiler> ownCompiler = new Compiler(own);
    ownCompiler->compile();
    EXPECT_EQ(ownCompiler->hasNonZeroClockUpdate(), c.nonZero) << c.update;
  }
}

TEST_F(ProcessCodeTest, TwoCompilationsGiveIndependentSystems) {
  compileModel("int a; clock x;", "process P() { state A; init A; } system P;");
  const ObjectRef<System> first = compiled;
  // Counted before the second compilation, so that the last checks would notice variables added to
  // the first system.
  const std::size_t variables = first->variables().size();
  ChannelTable::global().clear();
  const ObjectRef<System> second = compiler->compile();
  EXPECT_NE(first.get(), second.get());
  EXPECT_EQ(second->variables().size(), variables);
  EXPECT_EQ(first->variables().size(), variables);
  EXPECT_EQ(second->processes().size(), 1u);
}

// The clock constraint of an invariant: the text form conjoins it to "true".
const Expression* clockPart(const ExpressionRef& invariant) {
  if (const auto* both = dynamic_cast<const AndExpr*>(invariant.get())) {
    return both->getRight().get();
  }
  return invariant.get();
}

// The edges unrolled from one template edge hold its label texts once, and
// equal clock constraints of edges and invariants are one expression; a
// constraint on another clock or bound is an expression of its own.
TEST_F(ProcessCodeTest, UnrolledEdgesShareTextsAndClockConstraints) {
  compileModel("clock x, y; int[0,3] n;",
               "process P() { state A { x <= 5 }, B { x <= 5 }; init A; "
               "trans A -> B { select i : int[0,2]; guard x >= 2 && n != 1; assign n = (n + 1) % 4; }, "
               "B -> A { guard x >= 2; }, A -> A { guard y >= 2; }, B -> B { guard x > 2; }; } system P;");
  const Process& p = *system().processes()[0];
  // The select unrolls the first template edge into edges 0 to 2; the other three template edges
  // follow as 3, 4 and 5.
  ASSERT_EQ(p.edges.size(), 6u);
  const Edge& first = *p.edges[0];
  EXPECT_EQ(first.guardText, "x >= 2 && n != 1");
  for (std::size_t k = 1; k < 3; ++k) {
    const Edge& other = *p.edges[k];
    EXPECT_TRUE(other.guardText.sharesStorageWith(first.guardText)) << k;
    EXPECT_TRUE(other.updateText.sharesStorageWith(first.updateText)) << k;
    EXPECT_EQ(other.clockGuard.get(), first.clockGuard.get()) << k;
  }
  EXPECT_TRUE(p.edges[3]->syncText.sharesStorageWith(first.syncText));
  EXPECT_EQ(p.edges[3]->clockGuard.get(), first.clockGuard.get());
  // Edge 4 differs in the clock (y instead of x) and edge 5 only in strictness (> instead of >=);
  // either is enough for a separate expression.
  EXPECT_NE(p.edges[4]->clockGuard.get(), first.clockGuard.get());
  EXPECT_NE(p.edges[5]->clockGuard.get(), first.clockGuard.get());
  EXPECT_EQ(clockPart(p.locations[0]->invariant), clockPart(p.locations[1]->invariant));
  // Compiling the same constraint again after compile() has finished must still find the shared
  // expression.
  EXPECT_EQ(clockPart(p.locations[0]->invariant),
            clockPart(compiler->compileClockConstraint(expression("x <= 5"), {})));

  // Shared or not, each edge's guard still answers for itself.
  for (std::size_t k = 0; k < p.edges.size(); ++k) {
    // With n at 0 the integer part n != 1 holds. The clock constraints, held apart in clockGuard,
    // do not make the result false here.
    TestState s(system());
    EXPECT_TRUE(p.edges[k]->satisfiesGuard(&s)) << k;
  }
}

// The copies an edge's own backward flow does not follow are kept for the
// system-wide analysis, with the clocks each side may name ("*": any clock);
// a copy into one known clock that the update always makes is left to the
// edge.
TEST_F(ProcessCodeTest, ClockCopiesTheEdgeDoesNotFollowAreKept) {
  struct Case {
    const char* functions;
    const char* update;
    const char* kept;
  };
  // Each kept copy is written as "targets <- sources;". Since i ranges over 0..1, c[i] may be c[0]
  // or c[1] and both are listed. A copy made inside a called function is kept even when its target
  // is one known clock.
  const Case cases[] = {
      {"", "y = x", ""},
      {"", "y = c[i]", ""},
      {"", "y = x, c[1] = y", ""},
      {"", "c[i] = x", "c[0] c[1] <- x;"},
      {"", "y = x, c[i] = y", "c[0] c[1] <- y;"},
      {"void copy() { y = x; }", "copy()", "y <- x;"},
      {"void inner() { c[i] = x; } void copy() { inner(); }", "copy()", "c[0] c[1] <- x;"},
      {"void copy(clock &to, clock &from) { to = from; }", "copy(y, x)", "* <- *;"},
  };
  for (const Case& c : cases) {
    ChannelTable::global().clear();
    const std::string source = std::string("clock x, y, c[2]; int[0,1] i;\n") + c.functions +
                               "\nprocess P() { state A; init A; trans A -> A { assign " + c.update +
                               "; }; } system P;";
    ZYNT::TimedAutomataSystem own;
    ASSERT_TRUE(ZYNT::loadTextModelBuffer(source.c_str(), own, true)) << source;
    ObjectRef<Compiler> ownCompiler = new Compiler(own);
    ObjectRef<System> compiledSystem = ownCompiler->compile();
    // Turns clock numbers back into names. The variables are searched because a clock's number is
    // not its index among the variables.
    auto names = [&](const std::vector<int>& clocks, bool any) {
      if (any) {
        return std::string("*");
      }
      std::string text;
      for (int clock : clocks) {
        for (const auto& variable : compiledSystem->variables()) {
          const auto* named = dynamic_cast<const ClockVariable*>(variable.get());
          if (named != nullptr && named->clock == clock) {
            text += (text.empty() ? "" : " ") + named->getName();
          }
        }
      }
      return text;
    };
    std::string kept;
    for (const System::ClockCopy& copy : compiledSystem->untracedClockCopies) {
      kept += names(copy.into, copy.anyInto) + " <- " + names(copy.from, copy.anyFrom) + ";";
    }
    EXPECT_EQ(kept, c.kept) << c.functions << " / " << c.update;
  }
}

}  // namespace
}  // namespace compilertest
