/*
 * Checks two expressions that narrow the zone of a symbolic state in place, one to the valuations
 * that are deadlocked, the other to those from which some transition can be taken, and that answer
 * 1 when something is left and 0 otherwise. Most tests take a state from the pool of a compiled
 * model, overwrite its locations and zone, evaluate, and compare the zone with a federation built
 * by hand. Because an evaluation changes the zone, a state has to get its zone back before it is
 * evaluated again. The later tests put a recording stage into the configuration, provoke failures
 * while watching the state pool, and run compiled queries over the states found by a small
 * pipeline walk.
 */
#include "verifier/DeadlockExpr.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "base/Exceptions.h"
#include "pipeline/FunctionToSinkAdapter.h"
#include "pipeline/keys.h"
#include "runtime/ConcreteState.h"
#include "runtime/RuntimeErrors.h"
#include "runtime/StateText.h"
#include "tests/support/CompiledModel.h"
#include "tests/support/ZoneBuilders.h"
#include "tests/verifier/successor_testutil.h"
#include "verifier/FilterConfiguration.h"

namespace {

using namespace zonebuild;
using modeltest::CompiledModel;
using stagetest::PoolGuard;

// Clocks x (1) and y (2). Each location of P but Done shows one situation;
// Q offers the receive of c in Recv.
const char* const MODEL =
    "clock x, y; chan c;"
    "process P() {"
    "  state Stuck, Free, Narrow, Target { x <= 1 }, Late, Early, Busy, Hurry, Window, Inv { x <= 3 },"
    "    Reset, Halt { x' == 0 }, Send, Done;"
    "  commit Busy, Window; urgent Hurry; init Stuck;"
    "  trans Free -> Done { }, Narrow -> Target { }, Late -> Done { guard x <= 5; },"
    "    Early -> Done { guard x >= 5; }, Busy -> Done { guard x >= 5; }, Hurry -> Done { guard x >= 5; },"
    "    Window -> Done { guard x >= 2 && x <= 4; }, Inv -> Done { guard x >= 5; },"
    "    Reset -> Done { guard x >= 2 && y <= 4; assign x = 0; }, Halt -> Done { guard x >= 3; },"
    "    Send -> Done { guard x <= 2; sync c!; }; }"
    "process Q() { state Idle, Recv; init Idle; trans Recv -> Idle { guard y >= 1; sync c?; }; }"
    "system P, Q;";

// x == y, the zone of every state reached by delays alone.
const std::initializer_list<Constraint> SAME = {le(1, 2, 0), le(2, 1, 0)};

// The returned list refers to the array behind SAME, which has static storage, so it stays valid
// after the call.
std::initializer_list<Constraint> same() { return SAME; }

// The federation of the zones (over x and y).
dbm::fed_t federation(std::initializer_list<dbmref_t> zones) {
  // Dimension 3 is the reference clock 0 plus x and y. The federation starts empty, so an empty
  // list of zones stands for "no valuation at all".
  dbm::fed_t result(3);
  for (const dbmref_t& z : zones) {
    result.unionWith(dbm::fed_t(z));
  }
  return result;
}

// SAME with further constraints.
dbmref_t sameAnd(std::initializer_list<Constraint> more) {
  // The constraints are intersected one after another: sameAnd({atLeast(1, 2), upTo(1, 4)}) is x
  // == y with both clocks between 2 and 4.
  dbmref_t z = zone(3, SAME);
  for (const Constraint& c : more) {
    if (!z.constrainEntry(static_cast<uint32_t>(c.i), static_cast<uint32_t>(c.j), c.bound)) {
      return dbmref_t(3);
    }
  }
  return z;
}

// gtest builds a fresh fixture for each test, so a factory that one test puts into the
// configuration does not reach the others.
class DeadlockExprTest : public ::testing::Test {
 protected:
  DeadlockExprTest() : m(MODEL) {}

  // A state of the model with P in `p`, Q in `q` and the zone.
  SymbolicState* stateAt(const char* p, const char* q, const dbmref_t& z) {
    // The caller owns the returned state and hands it to a SymbolicStateHandle. Indices 0 and 1
    // follow the order in "system P, Q". The zone goes in as given, without the invariant of p:
    // the Inv case therefore passes x <= 3 itself.
    SymbolicState* state = m.initialState();
    state->setLocation(0, &m.location("P", p));
    state->setLocation(1, &m.location("Q", q));
    state->zone = dbm::fed_t(z);
    return state;
  }

  std::string text(SymbolicState& state) const { return state.zone.text(SystemClockAccessor(&m.system(), &state)); }

  // The relation is taken between the sets of valuations, so it does not matter how the evaluation
  // happened to split its result into zones.
  static bool equals(const SymbolicState& state, const dbm::fed_t& expected) {
    return state.zone.exactRelation(expected) == dbm::RELATION_EQUAL;
  }

  CompiledModel m;
  // The expressions keep a reference to this object, not a copy, so it must outlive them.
  FilterConfiguration configuration;
};

// In each row of the table the two parts are disjoint and together make up the start zone, so a
// new row has to divide its start zone the same way.
struct Case {
  const char* name;
  const char* p;
  const char* q;
  dbmref_t start;
  // The deadlocked part and the part from which some transition is taken.
  dbm::fed_t deadlocked;
  dbm::fed_t enabled;
};

// Waiting is what separates the rows. In Early (guard x >= 5) a state at x = 2 waits 3 and moves
// on, so nothing is deadlocked; in Busy and Hurry time stands still and x = 2 is stuck. In Halt x
// is stopped, so x = 2 stays below 3 however long y runs. In Send with Recv, x = y = 0 waits 1 to
// meet y >= 1 while x <= 2 still holds.
TEST_F(DeadlockExprTest, NarrowsTheZoneToItsDeadlockedOrEnabledPart) {
  const dbmref_t all = zone(3, same());
  const Case cases[] = {
      {"no enabled transition", "Stuck", "Idle", all, federation({all}), federation({})},
      {"a transition without clock guard into a location without invariant", "Free", "Idle", all, federation({}),
       federation({all})},
      {"the target's invariant holds for a part", "Narrow", "Idle", all, federation({sameAnd({above(1, 1)})}),
       federation({sameAnd({upTo(1, 1)})})},
      {"an upper guard leaves the valuations above it", "Late", "Idle", all, federation({sameAnd({above(1, 5)})}),
       federation({sameAnd({upTo(1, 5)})})},
      {"a lower guard is reached by a delay", "Early", "Idle", all, federation({}), federation({all})},
      {"a committed location takes no past", "Busy", "Idle", all, federation({sameAnd({below(1, 5)})}),
       federation({sameAnd({atLeast(1, 5)})})},
      {"an urgent location takes no past", "Hurry", "Idle", all, federation({sameAnd({below(1, 5)})}),
       federation({sameAnd({atLeast(1, 5)})})},
      {"a guard window without delay leaves two zones", "Window", "Idle", all,
       federation({sameAnd({below(1, 2)}), sameAnd({above(1, 4)})}),
       federation({sameAnd({atLeast(1, 2), upTo(1, 4)})})},
      {"a guard beyond the source invariant", "Inv", "Idle", sameAnd({upTo(1, 3)}), federation({sameAnd({upTo(1, 3)})}),
       federation({})},
      // Stepping back over x := 0 forgets that x == y held; the enabled part
      // stays within the zone the state had.
      {"a reset clock", "Reset", "Idle", all, federation({sameAnd({above(1, 4)})}),
       federation({sameAnd({upTo(1, 4)})})},
      {"a stopped clock stays fixed in the past", "Halt", "Idle", zone(3, {le(1, 2, 0)}),
       federation({zone(3, {le(1, 2, 0), below(1, 3)})}), federation({zone(3, {le(1, 2, 0), atLeast(1, 3)})})},
      {"a handshake takes both guards", "Send", "Recv", all, federation({sameAnd({above(1, 2)})}),
       federation({sameAnd({upTo(1, 2)})})},
      {"a sender without receiver", "Send", "Idle", all, federation({all}), federation({})},
  };
  // One pair of expressions serves all rows, so this also checks that an evaluation leaves nothing
  // behind that disturbs the next.
  ObjectRef<DeadlockExpr> deadlock = new DeadlockExpr(configuration, &m.system());
  ObjectRef<NotDeadlockExpr> notDeadlock = new NotDeadlockExpr(configuration, &m.system());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built before the state is taken, so the one state the handle holds shows as a balance of -1.
    // Any other value after an evaluation means that a copy was kept or a state was given back too
    // often.
    PoolGuard pool(m.system());
    SymbolicStateHandle state(stateAt(c.p, c.q, c.start));
    EXPECT_EQ(deadlock->evaluate(state.get()), c.deadlocked.isEmpty() ? 0 : 1);
    EXPECT_TRUE(equals(*state, c.deadlocked)) << text(*state);
    EXPECT_EQ(pool.balance(), -1);

    // The first evaluation left only the deadlocked part in the zone, so the negation needs the
    // start zone again.
    state->zone = dbm::fed_t(c.start);
    EXPECT_EQ(notDeadlock->evaluate(state.get()), c.enabled.isEmpty() ? 0 : 1);
    EXPECT_TRUE(equals(*state, c.enabled)) << text(*state);
    EXPECT_EQ(pool.balance(), -1);
  }
}

// A successor stage that notes the transition of every successor it is
// given, in front of the real one.
struct TriedTransitions {
  // The factory is a plain function without a context argument, so the test passes its list
  // through this static pointer. It must be set before a successor reaches the stage.
  static inline std::vector<std::string>* tried = nullptr;

  // The real stage is connected straight to the next sink and gets the keys and calls itself, so
  // only items on their way in pass through here.
  struct Stage : pipeline::AbstractFilter<Successor, Successor> {
    std::unique_ptr<pipeline::Filter<Successor, Successor>> real;
    void connect(pipeline::Sink<Successor>* next) override { real->connect(next); }
    void set(const char* key, void* value) override { real->set(key, value); }
    void prepare() override { real->prepare(); }
    void finish() override { real->finish(); }
    bool put(Successor* item) override {
      // A null item carries no transition; it is handed on without a note.
      if (item != nullptr) {
        std::string names;
        // The edges of a transition end with a null pointer. The note joins the names of their
        // target locations, so a transition of one edge into V is noted as "V".
        for (Edge* const* edge = item->transition; *edge != nullptr; ++edge) {
          names += (*edge)->target->name;
        }
        // Noted before the real stage sees the item, so a successor it refuses is listed too.
        tried->push_back(names);
      }
      return real->put(item);
    }
  };

  static pipeline::Connectable* create(FilterConfiguration&, const char*) {
    auto* stage = new Stage();
    FilterConfiguration defaults;
    // Taken from a fresh default configuration: the one under test maps this key to create itself,
    // and asking it would recurse without end.
    stage->real = defaults.createAs<pipeline::Filter<Successor, Successor>>(stages::SUCCESSOR_FILTER);
    return stage;
  }
};

TEST_F(DeadlockExprTest, TransitionsWithoutClockGuardsFirstAndStopWhenNothingIsLeft) {
  CompiledModel model(
      "clock x; process P() { state A, G, U, V, W; init A;"
      "  trans A -> G { guard x >= 1; }, A -> U { }, A -> V { }, A -> W { guard x <= 1; }; } system P;");
  std::vector<std::string> tried;
  TriedTransitions::tried = &tried;
  // Must come before the expressions are built, since their constructor already asks the
  // configuration for stages.
  configuration.setFactory(stages::SUCCESSOR_FILTER, TriedTransitions::create);
  ObjectRef<Expression> deadlock = new DeadlockExpr(configuration, &model.system());
  ObjectRef<Expression> notDeadlock = deadlock->negate();

  PoolGuard pool(model.system());
  SymbolicStateHandle state(model.initialState());
  // Lets time pass from x = 0 to x >= 0, so that both G (x >= 1) and W (x <= 1) are possible for a
  // part of the zone.
  state->delay();
  const dbm::fed_t delayed = state->zone;
  // V enables everything; U, handed to the copy stage before the emptied
  // zone was noticed, still closes the batch.
  EXPECT_EQ(deadlock->evaluate(state.get()), 0);
  EXPECT_EQ(tried, (std::vector<std::string>{"V", "U"}));

  tried.clear();
  // The first evaluation found no deadlock and so emptied the zone.
  state->zone = delayed;
  EXPECT_EQ(notDeadlock->evaluate(state.get()), 1);
  // The negation goes on to the guarded transitions although V alone already enables the whole
  // zone.
  EXPECT_EQ(tried, (std::vector<std::string>{"V", "U", "G", "W"}));
  EXPECT_EQ(pool.balance(), -1);
  // The list is local to this test, so the static pointer must not keep its address.
  TriedTransitions::tried = nullptr;
}

TEST_F(DeadlockExprTest, TheStateKeepsItsZoneUntilTheEvaluationEnds) {
  // The working federation shares the zone: the first subtraction copies it.
  ObjectRef<DeadlockExpr> deadlock = new DeadlockExpr(configuration, &m.system());
  SymbolicStateHandle state(stateAt("Late", "Idle", zone(3, same())));
  // This copy must still hold all of x == y after the state's own zone has shrunk to x > 5.
  const dbm::fed_t before = state->zone;
  EXPECT_EQ(deadlock->evaluate(state.get()), 1);
  EXPECT_TRUE(before.exactRelation(dbm::fed_t(zone(3, same()))) == dbm::RELATION_EQUAL);
  EXPECT_TRUE(equals(*state, federation({sameAnd({above(1, 5)})})));
}

TEST_F(DeadlockExprTest, NegationsBuildNewExpressionsOverTheSameConfigurationAndSystem) {
  ObjectRef<DeadlockExpr> deadlock = new DeadlockExpr(configuration, &m.system());
  ExpressionRef negated = deadlock->negate();
  auto* notDeadlock = dynamic_cast<NotDeadlockExpr*>(negated.get());
  // Fatal on failure, because the next lines dereference the pointer.
  ASSERT_NE(notDeadlock, nullptr);
  EXPECT_EQ(&notDeadlock->configuration(), &configuration);
  EXPECT_EQ(notDeadlock->system(), &m.system());
  ExpressionRef twice = negated->negate();
  auto* again = dynamic_cast<DeadlockExpr*>(twice.get());
  ASSERT_NE(again, nullptr);
  // Negating twice gives an equivalent expression, not the first object back.
  EXPECT_NE(again, deadlock.get());
  EXPECT_EQ(&again->configuration(), &configuration);
  EXPECT_EQ(again->system(), &m.system());
  EXPECT_FALSE(again->trivial);
  EXPECT_TRUE(again->reads.empty() && again->writes.empty());

  // The new expression works on its own.
  SymbolicStateHandle state(stateAt("Late", "Idle", zone(3, same())));
  EXPECT_EQ(again->evaluate(state.get()), 1);
  EXPECT_TRUE(equals(*state, federation({sameAnd({above(1, 5)})})));
}

TEST_F(DeadlockExprTest, NormaliseIsNotImplemented) {
  ObjectRef<DeadlockExpr> deadlock = new DeadlockExpr(configuration, &m.system());
  ObjectRef<NotDeadlockExpr> notDeadlock = new NotDeadlockExpr(configuration, &m.system());
  struct {
    // The two expressions have different types; the wrapped calls let them share one table.
    std::function<void()> call;
    const char* text;
  } cases[] = {
      {[&] { deadlock->normalise(); }, "DeadlockExpr::normalise() is not implemented"},
      {[&] { notDeadlock->normalise(); }, "NotDeadlockExpr::normalise() is not implemented"},
  };
  for (const auto& c : cases) {
    try {
      c.call();
      // Reached when the call returns normally. An exception of another type is not caught here
      // and fails the test through gtest.
      ADD_FAILURE() << "no Bug for " << c.text;
    } catch (const Bug& bug) {
      EXPECT_STREQ(bug.what(), c.text);
    }
  }
}

// A null system is accepted by the constructor and by negate; the Bug comes with the evaluation,
// before the zone is touched.
TEST_F(DeadlockExprTest, WithoutASystemTheExpressionsAreBuiltButNotEvaluated) {
  ObjectRef<DeadlockExpr> deadlock = new DeadlockExpr(configuration, nullptr);
  ExpressionRef notDeadlock = deadlock->negate();
  SymbolicStateHandle state(stateAt("Late", "Idle", zone(3, same())));
  EXPECT_THROW(deadlock->evaluate(state.get()), Bug);
  EXPECT_THROW(notDeadlock->evaluate(state.get()), Bug);
  EXPECT_TRUE(equals(*state, federation({zone(3, same())})));
}

TEST_F(DeadlockExprTest, ConcreteStatesAreRefused) {
  ObjectRef<DeadlockExpr> deadlock = new DeadlockExpr(configuration, &m.system());
  std::unique_ptr<ConcreteState> concrete = m.system().initialConcreteState();
  // The parameter type of evaluate admits a concrete state, so the refusal happens at run time.
  EXPECT_THROW(deadlock->evaluate(concrete.get()), Bug);
  EXPECT_THROW(deadlock->negate()->evaluate(concrete.get()), Bug);
}

TEST_F(DeadlockExprTest, TheTransitionAndCopyStagesAreRequired) {
  for (const char* name : {stages::TRANSITION_FILTER, stages::COPY_FILTER}) {
    FilterConfiguration incomplete;
    // Starts from the default table and takes out one stage at a time, so each is shown to be
    // required by itself. The constructor throws, and its message names the stage.
    incomplete.remove(name);
    try {
      ObjectRef<DeadlockExpr> deadlock = new DeadlockExpr(incomplete, &m.system());
      ADD_FAILURE() << "built without " << name;
    } catch (const Bug& bug) {
      EXPECT_EQ(std::string(bug.what()), std::string("The deadlock predicate needs a \"") + name + "\" stage");
    }
  }
}

TEST_F(DeadlockExprTest, FailuresLeaveTheStateAsItWasAndEveryCopyInThePool) {
  // The guard of Check fails in the transition stage, the update of Write in
  // the successor stage (behind the copy stage, on a copy).
  CompiledModel model(
      "int a[2]; int[0,5] i = 4; clock x;"
      "process P() { state Check, Write, Ok, Done; init Check;"
      "  trans Check -> Done { guard a[i] == 0; }, Write -> Done { guard x <= 3; assign a[i] = 1; },"
      "    Write -> Done { assign a[i] = 2; }, Ok -> Done { guard x <= 3; }; } system P;");
  // The value i = 4 is within the range of i but beyond the two cells of a, so reading or writing
  // a[i] raises an error.
  ObjectRef<Expression> deadlock = new DeadlockExpr(configuration, &model.system());
  ObjectRef<Expression> notDeadlock = deadlock->negate();
  PoolGuard pool(model.system());
  SymbolicStateHandle state(model.initialState());
  state->delay();
  const dbm::fed_t delayed = state->zone;
  for (Expression* expression : {deadlock.get(), notDeadlock.get()}) {
    for (const char* location : {"Check", "Write"}) {
      SCOPED_TRACE(location);
      state->setLocation(0, &model.location("P", location));
      EXPECT_THROW(expression->evaluate(state.get()), CannotEvaluateExpression);
      // A failed evaluation must not leave a half-narrowed zone, even though it had already worked
      // on copies of the state.
      EXPECT_EQ(state->zone.exactRelation(delayed), dbm::RELATION_EQUAL);
      EXPECT_EQ(pool.balance(), -1);
    }
    // The stages are ready for the next evaluation.
    state->setLocation(0, &model.location("P", "Ok"));
    // From Ok the guard x <= 3 splits x >= 0 into two non-empty parts, x > 3 and x <= 3, so both
    // expressions answer 1 here.
    EXPECT_EQ(expression->evaluate(state.get()), 1);
    EXPECT_EQ(pool.balance(), -1);
    // The successful evaluation narrowed the zone; the second expression starts from the full one.
    state->zone = delayed;
  }
}

// A breadth-first walk through the transition, copy, successor and delay
// stages of an acyclic model, evaluating a compiled query on a copy of
// every state reached, as the query stage of a reachability check does:
// the locations and the zone text of each state that satisfies it.
std::vector<std::string> satisfyingStates(const CompiledModel& model, FilterConfiguration& configuration,
                                          Expression& query) {
  // No reached state is remembered, so a model with a cycle would keep the walk going without end.
  auto transitions = configuration.createAs<pipeline::Filter<SymbolicState, Successor>>(stages::TRANSITION_FILTER);
  auto copies = configuration.createAs<pipeline::Filter<Successor, Successor>>(stages::COPY_FILTER);
  auto successors = configuration.createAs<pipeline::Filter<Successor, Successor>>(stages::SUCCESSOR_FILTER);
  auto delay = configuration.createAs<pipeline::Filter<Successor, Successor>>(stages::DELAY_FILTER);
  std::deque<SymbolicState*> waiting;
  // The sink takes over the state of each successor by queueing it, and returns true to report it
  // as accepted.
  auto keep = pipeline::makeFunctionSink<Successor>([&](Successor* s) {
    if (s != nullptr) {
      waiting.push_back(s->state);
    }
    return true;
  });
  transitions->connect(copies.get());
  copies->connect(successors.get());
  successors->connect(delay.get());
  delay->connect(keep);
  std::unique_ptr<pipeline::Sink<Successor>> owner(keep);
  for (pipeline::Connectable* stage :
       std::initializer_list<pipeline::Connectable*>{transitions.get(), copies.get(), successors.get(), delay.get()}) {
    // The stages need the system before they are prepared.
    pipeline::give(*stage, verifier::SYSTEM, &model.system());
    stage->prepare();
  }

  std::vector<std::string> found;
  SymbolicState* initial = model.initialState();
  // The initial state does not come through the delay stage, so it is delayed and cut by the
  // invariants by hand. For "state A { x <= 4 }" this gives x <= 4.
  initial->delay();
  model.system().checkInvariants(initial);
  waiting.push_back(initial);
  while (!waiting.empty()) {
    SymbolicState* state = waiting.front();
    waiting.pop_front();
    // The query narrows the zone it is given. The successors must be computed from the whole zone,
    // so the query works on a copy.
    SymbolicStateHandle copy(state->clone());
    if (query.evaluate(copy.get()) != 0) {
      found.push_back(model.locations(*copy) + " " + copy->zone.text(SystemClockAccessor(&model.system(), copy.get())));
    }
    // Hands the state over to the pipeline, which puts the successors into the queue before put
    // returns. The state must not be used after this.
    transitions->put(state);
  }
  return found;
}

// In A every x <= 4 can still reach x >= 2, so nothing is deadlocked. B is entered with x = 0 and
// delayed, and its guard x <= 3 leaves x > 3 deadlocked. C has no edges and is deadlocked
// everywhere, so "x < 2" cuts it to x < 2 and removes B altogether.
TEST_F(DeadlockExprTest, CompiledQueriesReportTheDeadlockedPartOfReachedStates) {
  CompiledModel model(
      "clock x; process P() { state A { x <= 4 }, B, C; init A;"
      "  trans A -> B { guard x >= 2; assign x = 0; }, B -> C { guard x <= 3; }; } system P;");
  ExpressionRef deadlock = new DeadlockExpr(configuration, &model.system());
  struct {
    const char* query;
    std::vector<std::string> expected;
  } cases[] = {
      {"deadlock", {"P.B (3<x)", "P.C true"}},
      {"!deadlock", {"P.A (x<=4)", "P.B (x<=3)"}},
      {"P.B && deadlock", {"P.B (3<x)"}},
      {"deadlock && x < 2", {"P.C (x<2)"}},
  };
  PoolGuard pool(model.system());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    ExpressionRef query = model.formula(c.query, deadlock);
    EXPECT_EQ(satisfyingStates(model, configuration, *query), c.expected);
    // Here no handle is left alive, so a balance of 0 means that every state of the walk went back
    // to the pool.
    EXPECT_EQ(pool.balance(), 0);
  }
  // The compiler uses the given expression itself for "deadlock", and for "!deadlock" calls for
  // its dedicated counterpart instead of wrapping it in a general negation.
  EXPECT_EQ(model.formula("deadlock", deadlock).get(), deadlock.get());
  EXPECT_NE(dynamic_cast<NotDeadlockExpr*>(model.formula("!deadlock", deadlock).get()), nullptr);
}

TEST_F(DeadlockExprTest, TheEnabledPartStaysWithinTheStatesZone) {
  // Stepping back over x := 0 gives every x >= 2 with y <= 4, also x - y > 1,
  // which no state of the model holds (x == y until the reset).
  ExpressionRef deadlock = new DeadlockExpr(configuration, &m.system());
  ExpressionRef query = m.formula("!deadlock && x - y > 1", deadlock);
  SymbolicStateHandle state(stateAt("Reset", "Idle", zone(3, same())));
  // Without the cut back to x == y, valuations such as x = 4, y = 0 would satisfy both halves of
  // the query and the answer would be 1.
  EXPECT_EQ(query->evaluate(state.get()), 0);
  EXPECT_TRUE(state->zone.isEmpty()) << text(*state);
}

}  // namespace
