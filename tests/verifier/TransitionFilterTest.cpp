// The transition stages on small compiled models: which transitions a state
// enables, in which order they are handed on, and what becomes of the state
// when an exception leaves the stage.
#include "verifier/TransitionFilter.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/Exceptions.h"
#include "pipeline/keys.h"
#include "runtime/Edge.h"
#include "runtime/Location.h"
#include "runtime/Process.h"
#include "tests/support/CompiledModel.h"
#include "verifier/FilterConfiguration.h"

namespace {

using modeltest::CompiledModel;

// "P.A->B,Q.C->D" for a tuple; "" for the empty one.
std::string tupleText(Edge* const* tuple) {
  std::string text;
  // A tuple is an array of edge pointers ended by a null one, so the empty tuple has null as its
  // first entry and the loop body does not run.
  for (Edge* const* edge = tuple; *edge != nullptr; ++edge) {
    text += (edge == tuple ? "" : ",") + (*edge)->process->name + "." + (*edge)->source->name + "->" +
            (*edge)->target->name;
  }
  return text;
}

// The stage behind: notes each successor's tuple and state, and can throw
// at one of them.
class Recorder : public pipeline::Sink<Successor> {
 public:
  std::vector<std::string> tuples;
  std::vector<SymbolicState*> states;
  // Answers to the successors with a transition and to the closing one.
  bool answer = true;
  bool closingAnswer = true;
  // Index of the successor at which put throws, -1 for none.
  int throwAt = -1;

  bool put(Successor* successor) override {
    // Noted before the throw below, so the successor that fails is in the lists too: with throwAt
    // 2 there are three tuples afterwards.
    tuples.push_back(tupleText(successor->transition));
    states.push_back(successor->state);
    if (static_cast<int>(tuples.size()) - 1 == throwAt) {
      throw std::runtime_error("stage behind failed");
    }
    return successor->hasTransition() ? answer : closingAnswer;
  }
};

// A model, a prepared transition stage over it and the recorder behind it.
struct Harness {
  // csp picks the factory. The order of the wiring is the one the tests rely on: the sink is
  // connected and the system given before prepare runs.
  explicit Harness(const std::string& text, bool csp = false) : model(text) {
    FilterConfiguration table;
    stage.reset(dynamic_cast<TransitionFilter*>(csp ? createCSPTransitionFilter(table, stages::TRANSITION_FILTER)
                                                    : createTransitionFilter(table, stages::TRANSITION_FILTER)));
    stage->connect(&recorder);
    pipeline::give(*stage, verifier::SYSTEM, &model.system());
    stage->prepare();
  }

  // The tuples handed on for the initial state, closing one included ("").
  std::vector<std::string> initialSuccessors() {
    SymbolicState* state = model.initialState();
    recorder.tuples.clear();
    recorder.states.clear();
    // The state has left the pool before this count, so the count must not change during put; a
    // rise would mean that the stage released a state that the recorded successors still point to.
    const std::size_t pooled = model.system().pooledStates();
    stage->put(state);
    EXPECT_EQ(model.system().pooledStates(), pooled) << "the stage released the state";
    // Successors of one put share the input state instead of carrying copies, so one release below
    // settles all of them.
    for (SymbolicState* shared : recorder.states) {
      EXPECT_EQ(shared, state) << "a successor does not carry the input state";
    }
    System::releaseState(state);
    return recorder.tuples;
  }

  // Declared first so that it is destroyed last: the stage points to the recorder and to the
  // system inside the model.
  CompiledModel model;
  Recorder recorder;
  std::unique_ptr<TransitionFilter> stage;
};

using Tuples = std::vector<std::string>;

// One row of the order tables: a label, the model source and the tuples expected from the initial
// state in hand-on order, where "" stands for the closing successor that ends a list.
struct OrderCase {
  const char* what;
  const char* model;
  Tuples expected;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the label in place of the
// raw struct.
void PrintTo(const OrderCase& c, std::ostream* out) { *out << c.what; }

class TransitionOrder : public testing::TestWithParam<OrderCase> {};

TEST_P(TransitionOrder, SuccessorsOfTheInitialState) {
  Harness harness(GetParam().model);
  EXPECT_EQ(harness.initialSuccessors(), GetParam().expected) << GetParam().model;
}

// The rows fix a strict order: internal steps by process and then by edge, then the channels by
// id, with the sender's edge at the head of its tuple wherever its process stands. In the 2 x 3
// broadcast row R has two enabled edges and T three, so R changes on every successor and T on
// every second one, giving 6 tuples; N has no enabled receiver and is left out without blocking
// the rest. In a committed state a tuple survives if one of its edges leaves a committed location.
// Test names use the index, since GoogleTest names allow no spaces.
INSTANTIATE_TEST_SUITE_P(
    TransitionFilterTest, TransitionOrder,
    testing::Values(
        OrderCase{"nothing enabled gives only the closing successor",
                  "int v = 0; chan c;"
                  "process P() { state A, B; init A; trans A -> B { guard v > 0; }, A -> B { sync c!; }; }"
                  "system P;",
                  {""}},
        OrderCase{"internal step, then the pair, then the closing successor",
                  "chan c;"
                  "process P() { state A, B, C; init A; trans A -> B { sync c!; }, A -> C { }; }"
                  "process Q() { state A, B; init A; trans A -> B { sync c?; }; }"
                  "system P, Q;",
                  {"P.A->C", "P.A->B,Q.A->B", ""}},
        OrderCase{"internal steps by process, then by edge order",
                  "process P() { state A, B, C; init A; trans A -> C { }, A -> B { }; }"
                  "process Q() { state A, B; init A; trans A -> B { }; }"
                  "system Q, P;",
                  {"Q.A->B", "P.A->C", "P.A->B", ""}},
        OrderCase{"a process does not synchronise with itself",
                  "chan c;"
                  "process P() { state A, B, C; init A; trans A -> B { sync c!; }, A -> C { sync c?; }; }"
                  "system P;",
                  {""}},
        OrderCase{"receivers are never handed on alone",
                  "chan c;"
                  "process Q() { state A, B; init A; trans A -> B { sync c?; }; }"
                  "system Q;",
                  {""}},
        OrderCase{"handshakes sender-major, receiver-minor, channels by id",
                  "chan c, d;"
                  "process P() { state A, B, C; init A; trans A -> B { sync d!; }, A -> B { sync c!; },"
                  "  A -> C { sync c!; }; }"
                  "process Q() { state A, B, C; init A; trans A -> B { sync c?; }, A -> C { sync c?; },"
                  "  A -> C { sync d?; }; }"
                  "system P, Q;",
                  {"P.A->B,Q.A->B", "P.A->B,Q.A->C", "P.A->C,Q.A->B", "P.A->C,Q.A->C", "P.A->B,Q.A->C", ""}},
        OrderCase{"a disabled partner takes no part",
                  "int v = 1; chan c;"
                  "process P() { state A, B; init A; trans A -> B { sync c!; }; }"
                  "process Q() { state A, B, C; init A; trans A -> B { guard v == 0; sync c?; },"
                  "  A -> C { guard v == 1; sync c?; }; }"
                  "system P, Q;",
                  {"P.A->B,Q.A->C", ""}},
        OrderCase{"a broadcast without receivers",
                  "broadcast chan b;"
                  "process S() { state A, B; init A; trans A -> B { sync b!; }; }"
                  "process R() { state A, B; init B; trans A -> B { sync b?; }; }"
                  "system S, R;",
                  {"S.A->B", ""}},
        OrderCase{"2 x 3 broadcast combinations, process 1 fastest",
                  "broadcast chan b;"
                  "process S() { state A, B; init A; trans A -> B { sync b!; }; }"
                  "process R() { state A, B, C; init A; trans A -> B { sync b?; }, A -> C { sync b?; }; }"
                  "process N() { state A, B; init A; trans A -> B { guard false; sync b?; }; }"
                  "process T() { state A, B, C, D; init A; trans A -> B { sync b?; }, A -> C { sync b?; },"
                  "  A -> D { sync b?; }; }"
                  "system S, R, N, T;",
                  {"S.A->B,R.A->B,T.A->B", "S.A->B,R.A->C,T.A->B", "S.A->B,R.A->B,T.A->C", "S.A->B,R.A->C,T.A->C",
                   "S.A->B,R.A->B,T.A->D", "S.A->B,R.A->C,T.A->D", ""}},
        OrderCase{"a receiver with one edge stays in every combination",
                  "broadcast chan b;"
                  "process R() { state A, B, C; init A; trans A -> B { sync b?; }, A -> C { sync b?; }; }"
                  "process U() { state A, B; init A; trans A -> B { sync b?; }; }"
                  "process S() { state A, B; init A; trans A -> B { sync b!; }; }"
                  "system R, U, S;",
                  {"S.A->B,R.A->B,U.A->B", "S.A->B,R.A->C,U.A->B", ""}},
        OrderCase{"the receivers of the sender's own process are left out",
                  "broadcast chan b;"
                  "process S() { state A, B, C; init A; trans A -> B { sync b!; }, A -> C { sync b?; }; }"
                  "process R() { state A, B; init A; trans A -> B { sync b?; }; }"
                  "system S, R;",
                  {"S.A->B,R.A->B", ""}},
        OrderCase{"two broadcast senders, each with its receivers, then a handshake pair",
                  "broadcast chan b; chan c;"
                  "process S() { state A, B, C, D; init A; trans A -> B { sync b!; }, A -> C { sync c!; },"
                  "  A -> D { sync b?; }; }"
                  "process T() { state A, B, C; init A; trans A -> B { sync b!; }, A -> C { sync b?; },"
                  "  A -> C { sync c?; }; }"
                  "process U() { state A, B; init A; trans A -> B { sync b?; }; }"
                  "system S, T, U;",
                  {"S.A->B,T.A->C,U.A->B", "T.A->B,S.A->D,U.A->B", "S.A->C,T.A->C", ""}},
        OrderCase{"a channel-array element is chosen by the current index",
                  "chan c[3]; int[0,2] i = 2;"
                  "process P() { state A, B; init A; trans A -> B { sync c[i]!; }; }"
                  "process Q() { state A, B, C, D; init A; trans A -> B { sync c[1]?; }, A -> C { sync c[2]?; },"
                  "  A -> D { sync c[i]?; }; }"
                  "system P, Q;",
                  {"P.A->B,Q.A->C", "P.A->B,Q.A->D", ""}},
        OrderCase{"committed: internal steps of other processes are dropped",
                  "process P() { state A, B; commit A; init A; trans A -> B { }; }"
                  "process Q() { state A, B; init A; trans A -> B { }; }"
                  "system Q, P;",
                  {"P.A->B", ""}},
        OrderCase{"committed: a handshake survives when either partner is committed",
                  "chan c, d, e;"
                  "process P() { state A, B; commit A; init A; trans A -> B { sync c!; }, A -> B { sync d?; }; }"
                  "process Q() { state A, B; init A; trans A -> B { sync c?; }, A -> B { sync d!; },"
                  "  A -> B { sync e!; }; }"
                  "process R() { state A, B; init A; trans A -> B { sync e?; }; }"
                  "system P, Q, R;",
                  {"P.A->B,Q.A->B", "Q.A->B,P.A->B", ""}},
        OrderCase{"committed: a broadcast survives when the sender or a receiver is committed",
                  "broadcast chan b, d, e;"
                  "process C() { state A, B; commit A; init A; trans A -> B { sync b?; }, A -> B { sync e!; }; }"
                  "process S() { state A, B; init A; trans A -> B { sync b!; }, A -> B { sync d!; }; }"
                  "process R() { state A, B; init A; trans A -> B { sync d?; }; }"
                  "system C, S, R;",
                  {"S.A->B,C.A->B", "C.A->B", ""}}),
    [](const testing::TestParamInfo<OrderCase>& info) { return "Case" + std::to_string(info.index); });

// False answers from the successors with a transition neither stop the enumeration nor reach the
// caller; the result of put is the answer to the closing successor, here true first and false
// second.
TEST(TransitionFilterTest, PutAnswersWhatTheClosingSuccessorGot) {
  Harness harness(
      "chan c;"
      "process P() { state A, B; init A; trans A -> B { sync c!; }, A -> B { }; }"
      "process Q() { state A, B; init A; trans A -> B { sync c?; }; }"
      "system P, Q;");
  SymbolicState* state = harness.model.initialState();
  harness.recorder.answer = false;
  EXPECT_TRUE(harness.stage->put(state));
  EXPECT_EQ(harness.recorder.tuples, (Tuples{"P.A->B", "P.A->B,Q.A->B", ""}));
  harness.recorder.answer = true;
  harness.recorder.closingAnswer = false;
  // The same state can go through the stage again, because after a put that returned it is still
  // the test's; the single release follows.
  EXPECT_FALSE(harness.stage->put(state));
  System::releaseState(state);
}

TEST(TransitionFilterTest, TheClosingSuccessorCarriesTheSharedEmptyTransition) {
  // tupleText shows any empty tuple as "", so this sink keeps the pointer itself. The closing
  // successor comes last, so last holds its tuple once put returns.
  struct Closing : pipeline::Sink<Successor> {
    Edge* const* last = nullptr;
    bool put(Successor* successor) override {
      last = successor->transition;
      return true;
    }
  } closing;
  Harness harness("process P() { state A, B; init A; trans A -> B { }; } system P;");
  // Takes the place of the harness's recorder; closing is declared before the harness and so
  // outlives the stage that points to it.
  harness.stage->connect(&closing);
  SymbolicState* state = harness.model.initialState();
  harness.stage->put(state);
  EXPECT_EQ(closing.last, Successor::emptyTransition());
  System::releaseState(state);
}

TEST(TransitionFilterTest, PreparedAgainForAnotherSystem) {
  std::unique_ptr<TransitionFilter> stage(new TransitionFilter());
  Recorder recorder;
  stage->connect(&recorder);
  {
    // This model ends with the block, so whatever the stage kept from it must be replaced by the
    // next give and prepare before put runs again.
    CompiledModel first("process P() { state A, B; init A; trans A -> B { }; } system P;");
    pipeline::give(*stage, verifier::SYSTEM, &first.system());
    stage->prepare();
    SymbolicState* state = first.initialState();
    stage->put(state);
    System::releaseState(state);
    EXPECT_EQ(recorder.tuples, (Tuples{"P.A->B", ""}));
  }
  // Differs from the first model in the number of processes, channels and edges, and synchronises
  // on the second channel, so anything left over from the first preparation could show in the
  // tuples.
  CompiledModel second(
      "chan a, b;"
      "process P() { state A, B; init A; trans A -> B { sync b!; }; }"
      "process Q() { state A, B, C; init A; trans A -> B { sync b?; }, A -> C { sync b?; }; }"
      "system P, Q;");
  pipeline::give(*stage, verifier::SYSTEM, &second.system());
  stage->prepare();
  recorder.tuples.clear();
  SymbolicState* state = second.initialState();
  stage->put(state);
  System::releaseState(state);
  EXPECT_EQ(recorder.tuples, (Tuples{"P.A->B,Q.A->B", "P.A->B,Q.A->C", ""}));
}

// A sender on a broadcast channel and 32 receiving processes with two
// enabled receiving edges each: 2^32 combinations. A second channel,
// declared first, gives one pair that is handed on before the overflow.
const char* const OVERFLOW_MODEL =
    "chan c; broadcast chan b;"
    "process S() { state A, B; init A; trans A -> B { sync c!; }, A -> B { sync b!; }; }"
    "process T() { state A, B; init A; trans A -> B { sync c?; }; }"
    "process R(const int[0,31] id) { state A, B, C; init A; trans A -> B { sync b?; }, A -> C { sync b?; }; }"
    "system S, T, R;";

// R is instantiated for ids 0 to 31, each with two enabled receivers on b, so the product reaches
// 2^32 = 4294967296, one more than the largest 32-bit unsigned value. The channel c has the lower
// id and a complete pair, so its tuple goes out before b is tried.
TEST(TransitionFilterTest, CombinationOverflowRaisesAndReturnsTheState) {
  Harness harness(OVERFLOW_MODEL);
  SymbolicState* state = harness.model.initialState();
  const std::size_t pooled = harness.model.system().pooledStates();
  try {
    harness.stage->put(state);
    FAIL() << "no overflow";
  } catch (const SuccessorException& e) {
    EXPECT_STREQ(e.what(), "$Combinatorial_explosion_caused_overflow");
    EXPECT_STREQ(e.getSecond(), "b");
    std::ostringstream printed;
    state->print(printed, nullptr);
    EXPECT_EQ(e.getFirst(), printed.str());
    EXPECT_NE(std::string(e.getFirst()).find("R(31).A"), std::string::npos) << e.getFirst();
  }
  // The pair on c went out, no combination of the broadcast sender did.
  EXPECT_EQ(harness.recorder.tuples, (Tuples{"S.A->B,T.A->B"}));
  // The harness leaves the stage in its default mode, where it owns the state, so the stage
  // returns it when the exception leaves put and the test must not release it again.
  EXPECT_EQ(harness.model.system().pooledStates(), pooled + 1);
}

// Ids 0 to 30 make 31 processes with two edges each: 2^31 = 2147483648, which is still below 2^32,
// so no overflow is raised and the enumeration starts.
TEST(TransitionFilterTest, ThirtyOneDoublingsStillFit) {
  // 2^31 combinations fit in 32 bits: the first ones are handed on until
  // the stage behind stops the enumeration.
  Harness harness(
      "broadcast chan b;"
      "process S() { state A, B; init A; trans A -> B { sync b!; }; }"
      "process R(const int[0,30] id) { state A, B, C; init A; trans A -> B { sync b?; }, A -> C { sync b?; }; }"
      "system S, R;");
  // Stops at the third successor, since walking through all of them would take far too long.
  harness.recorder.throwAt = 2;
  SymbolicState* state = harness.model.initialState();
  EXPECT_THROW(harness.stage->put(state), std::runtime_error);
  ASSERT_EQ(harness.recorder.tuples.size(), 3u);
  // Process R(0) varies fastest.
  EXPECT_EQ(harness.recorder.tuples[1].substr(0, 30), "S.A->B,R(0).A->C,R(1).A->B,R(2");
  EXPECT_EQ(harness.recorder.tuples[2].substr(0, 30), "S.A->B,R(0).A->B,R(1).A->C,R(2");
}

// What becomes of the state when an exception leaves put, for both answers
// to "does the caller keep the state", with the failure at each point.
struct ExceptionCase {
  const char* what;
  bool callerKeepsState;
  int throwAt;                  // successor at which the stage behind throws; -1: the overflow
  // 1 when the stage still owns the state at the failure, 0 when the caller keeps it or the
  // closing successor has already taken it along.
  std::size_t releasedByStage;  // states the stage gave back to the pool
};

void PrintTo(const ExceptionCase& c, std::ostream* out) { *out << c.what; }

class TransitionFilterExceptions : public testing::TestWithParam<ExceptionCase> {};

TEST_P(TransitionFilterExceptions, StateGoesBackToThePoolOnce) {
  const ExceptionCase& c = GetParam();
  // The second model is the overflow model; the first has two successors
  // with a transition before the closing one.
  Harness harness(c.throwAt < 0 ? OVERFLOW_MODEL
                                : "process P() { state A, B, C; init A; trans A -> B { }, A -> C { }; } system P;");
  harness.stage->setCallerKeepsState(c.callerKeepsState);
  // A throwAt below 0 selects the overflow model above and also keeps the recorder from throwing,
  // so the exception then comes from the stage.
  harness.recorder.throwAt = c.throwAt;
  SymbolicState* state = harness.model.initialState();
  const std::size_t pooled = harness.model.system().pooledStates();
  EXPECT_ANY_THROW(harness.stage->put(state));
  EXPECT_EQ(harness.model.system().pooledStates(), pooled + c.releasedByStage) << c.what;
  // With 0 the state is still out of the pool and someone has to return it; with 1 a second
  // release here would put it back twice.
  if (c.releasedByStage == 0) {
    System::releaseState(state);  // the caller's (or the closing stage's) part
  }
}

// Successor 0 is A -> B, 1 is A -> C and 2 the closing one. A failure at 1 leaves the state with
// the stage unless the caller keeps it. A failure at 2 releases nothing in either mode, because
// with the closing successor the state has passed to the stage behind.
INSTANTIATE_TEST_SUITE_P(TransitionFilterTest, TransitionFilterExceptions,
                         testing::Values(ExceptionCase{"overflow, state handed over", false, -1, 1},
                                         ExceptionCase{"overflow, caller keeps the state", true, -1, 0},
                                         ExceptionCase{"stage behind fails, state handed over", false, 1, 1},
                                         ExceptionCase{"stage behind fails, caller keeps the state", true, 1, 0},
                                         ExceptionCase{"closing successor fails, state handed over", false, 2, 0},
                                         ExceptionCase{"closing successor fails, caller keeps the state", true, 2, 0}));

// i = 4 is inside its own range of 0 to 5 but outside the two elements of a, so the guard of the
// second edge cannot be evaluated.
TEST(TransitionFilterTest, EvaluationFailureOfAGuardReturnsTheState) {
  Harness harness(
      "int a[2]; int[0,5] i = 4;"
      "process P() { state A, B; init A; trans A -> B { }, A -> B { guard a[i] == 0; }; }"
      "system P;");
  SymbolicState* state = harness.model.initialState();
  const std::size_t pooled = harness.model.system().pooledStates();
  EXPECT_ANY_THROW(harness.stage->put(state));
  // The first edge was handed on before the second guard was looked at: enabled edges are not
  // gathered up front, so a failure can come after some successors have gone out.
  EXPECT_EQ(harness.recorder.tuples, (Tuples{"P.A->B"}));
  EXPECT_EQ(harness.model.system().pooledStates(), pooled + 1);
}

// CSP: events shared by the process alphabets.
class CSPOrder : public testing::TestWithParam<OrderCase> {};

TEST_P(CSPOrder, SuccessorsOfTheInitialState) {
  // true selects the CSP factory; the rest of the run, with its checks on sharing and releasing,
  // is the same as for TransitionOrder.
  Harness harness(GetParam().model, true);
  EXPECT_EQ(harness.initialSuccessors(), GetParam().expected) << GetParam().model;
}

// A channel becomes an event when at least two alphabets name it, and then every process that has
// it in its alphabet must offer an enabled edge. With 2, 1 and 3 edges in P, Q and R the product
// is 2 * 1 * 3 = 6 tuples, each with one edge per process in system order, and P varies fastest.
// Edges on channels that are no event count as internal steps. In the committed row P alone is
// committed, so the event on d between Q and R and Q's own internal step are dropped.
INSTANTIATE_TEST_SUITE_P(
    TransitionFilterTest, CSPOrder,
    testing::Values(
        OrderCase{"an event with an alphabet member that offers nothing is blocked",
                  "chan a;"
                  "process P() { state A, B; init A; trans A -> B { sync a; }; }"
                  "process Q() { state A, B; init A; trans A -> B { sync a; }; }"
                  "process R() { state A, B; init A; trans A -> B { guard false; sync a; }; }"
                  "system P, Q, R; IO P { a } IO Q { a } IO R { a }",
                  {""}},
        OrderCase{"an event yields the product of the counts, one edge per process",
                  "chan a;"
                  "process P() { state A, B, C; init A; trans A -> B { sync a; }, A -> C { sync a; }; }"
                  "process Q() { state A, B; init A; trans A -> B { sync a; }; }"
                  "process R() { state A, B, C, D; init A; trans A -> B { sync a; }, A -> C { sync a; },"
                  "  A -> D { sync a; }; }"
                  "system P, Q, R; IO P { a } IO Q { a } IO R { a }",
                  {"P.A->B,Q.A->B,R.A->B", "P.A->C,Q.A->B,R.A->B", "P.A->B,Q.A->B,R.A->C", "P.A->C,Q.A->B,R.A->C",
                   "P.A->B,Q.A->B,R.A->D", "P.A->C,Q.A->B,R.A->D", ""}},
        OrderCase{"a channel of one alphabet only is no event: its edges are internal steps",
                  "chan a, s;"
                  "process P() { state A, B, C; init A; trans A -> B { sync s; }, A -> C { guard false; sync a; }; }"
                  "process Q() { state A, B; init A; trans A -> B { sync a; }; }"
                  "system P, Q; IO P { a, s } IO Q { a }",
                  {"P.A->B", ""}},
        OrderCase{"without alphabets every edge, receive edges included, is an internal step",
                  "chan a;"
                  "process P() { state A, B; init A; trans A -> B { sync a?; }; }"
                  "process Q() { state A, B; init A; trans A -> B { sync a!; }; }"
                  "system P, Q;",
                  {"P.A->B", "Q.A->B", ""}},
        OrderCase{"committed: an event needs a committed participant",
                  "chan a, d;"
                  "process P() { state A, B; commit A; init A; trans A -> B { sync a; }, A -> B { }; }"
                  "process Q() { state A, B; init A; trans A -> B { sync a; }, A -> B { sync d; }, A -> B { }; }"
                  "process R() { state A, B; init A; trans A -> B { sync d; }; }"
                  "system P, Q, R; IO P { a } IO Q { a, d } IO R { d }",
                  {"P.A->B", "P.A->B,Q.A->B", ""}}),
    [](const testing::TestParamInfo<OrderCase>& info) { return "Case" + std::to_string(info.index); });

TEST(TransitionFilterTest, CSPOverflowRaisesAndReturnsTheState) {
  // R is in no IO list, yet its 32 instances with two edges each take part in the event on a: P
  // and Q give one edge each, so only R can bring the product to 2^32.
  Harness harness(
      "chan a;"
      "process P() { state A, B; init A; trans A -> B { sync a; }; }"
      "process Q() { state A, B; init A; trans A -> B { sync a; }; }"
      "process R(const int[0,31] id) { state A, B, C; init A; trans A -> B { sync a; }, A -> C { sync a; }; }"
      "system P, Q, R; IO P { a } IO Q { a }",
      true);
  SymbolicState* state = harness.model.initialState();
  const std::size_t pooled = harness.model.system().pooledStates();
  EXPECT_THROW(harness.stage->put(state), SuccessorException);
  // Nothing goes out first here, as no process has an internal step and a is the only channel.
  EXPECT_TRUE(harness.recorder.tuples.empty());
  EXPECT_EQ(harness.model.system().pooledStates(), pooled + 1);
}

TEST(TransitionFilterTest, DefaultTableMakesTheStageUnderBothNames) {
  FilterConfiguration table;
  for (const char* name : {stages::TRANSITION_FILTER, stages::TRANSITION_FILTER_LIVENESS}) {
    std::unique_ptr<TransitionFilter> stage = table.createAs<TransitionFilter>(name);
    ASSERT_NE(stage, nullptr) << name;
    // The default table gives the plain stage under both names, not the CSP one, which the harness
    // gets from its own factory.
    EXPECT_EQ(dynamic_cast<CSPTransitionFilter*>(stage.get()), nullptr) << name;
  }
}

}  // namespace
