// The discrete step: the uniform choice of an edge, branch weights,
// receivers joining a broadcast, steps without transition, the delay-cache
// flags of moving processes and the texts of the reports.
#include "smc/ConcreteTrans.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pipeline/keys.h"
#include "runtime/ConcreteState.h"
#include "runtime/Location.h"
#include "smc/RandomSource.h"
#include "tests/support/CompiledModel.h"

namespace {

using modeltest::CompiledModel;

// Counts the states handed on.
class StateSink : public pipeline::Sink<ConcreteState> {
 public:
  int calls = 0;
  bool put(ConcreteState*) override {
    ++calls;
    return true;
  }
};

// A compiled model, its initial concrete state and a prepared discrete step.
class TransHarness {
 public:
  explicit TransHarness(const std::string& text, bool coverage = false) : model(text) {
    state = model.system().initialConcreteState();
    setRandomSeed(99);
    trans = std::make_unique<ConcreteTrans>();
    trans->set(verifier::SYSTEM, &model.system());
    trans->set(verifier::FEEDBACK, &feedback);
    trans->set(verifier::SMCCOVER, &coverage);
    cacheFlags.assign(model.system().processes().size(), 1);
    trans->error = &error;
    trans->noTransition = &noTransition;
    trans->steps = &steps;
    trans->delayCacheValid = cacheFlags.data();
    trans->prepare();
    trans->connect(&sink);
  }

  CompiledModel model;
  std::unique_ptr<ConcreteState> state;
  std::unique_ptr<ConcreteTrans> trans;
  std::vector<uint8_t> cacheFlags;
  StateSink sink;
  bool error = false;
  bool noTransition = false;
  int32_t steps = 0;
  std::string feedback;

  int pid(const std::string& process) const { return model.process(process).pid; }
  bool put(const std::string& process, bool mustAct = false) {
    ConcreteSuccessor record{state.get(), pid(process), mustAct, false};
    return trans->put(&record);
  }
  std::string at(const std::string& process) const { return state->getLocation(pid(process))->name; }
  void moveTo(const std::string& process, const std::string& location) {
    state->setLocation(pid(process), &model.location(process, location));
  }
  int32_t value(const std::string& name) const { return model.variable(name).getValue(state.get()); }
  // Target location name -> how often `process` took it from `from` in n steps.
  std::map<std::string, int> frequencies(const std::string& process, const std::string& from, int n) {
    std::map<std::string, int> seen;
    for (int i = 0; i < n; ++i) {
      moveTo(process, from);
      EXPECT_TRUE(put(process));
      ++seen[at(process)];
    }
    return seen;
  }
};

// Within four standard deviations of n * p.
void expectFrequency(int count, int n, double p) {
  EXPECT_NEAR(count, n * p, 4 * std::sqrt(n * p * (1 - p))) << count << " of " << n << ", expected p = " << p;
}

TEST(ConcreteTransTest, EnabledEdgesAreChosenUniformly) {
  // The receiving edge to E is never chosen on its own; the one to F is
  // disabled.
  TransHarness h(
      "chan c; int[0,1] v; process P() { state A, B, C, D, E, F; init A; "
      "trans A -> B { }, A -> C { }, A -> D { }, A -> E { sync c?; }, A -> F { guard v == 1; }; } system P;");
  const int n = 30000;
  std::map<std::string, int> seen = h.frequencies("P", "A", n);
  EXPECT_EQ(seen.size(), 3u);
  for (const char* target : {"B", "C", "D"}) {
    SCOPED_TRACE(target);
    expectFrequency(seen[target], n, 1.0 / 3);
  }
  EXPECT_EQ(h.steps, n);
  EXPECT_FALSE(h.noTransition);
}

TEST(ConcreteTransTest, BranchesAreChosenByWeight) {
  TransHarness h(
      "int[0,9] v; process P() { state A, B, C; branch q; init A; "
      "trans A -> q { assign v = v + 1; }, q -> B [1], q -> C [3]; } system P;");
  const int n = 20000;
  std::map<std::string, int> seen;
  for (int i = 0; i < n; ++i) {
    h.moveTo("P", "A");
    h.model.variable("v").setValue(h.state.get(), 0);
    ASSERT_TRUE(h.put("P"));
    ASSERT_EQ(h.value("v"), 1);  // one transition, whichever branch
    ++seen[h.at("P")];
  }
  expectFrequency(seen["C"], n, 0.75);
  EXPECT_EQ(seen["B"] + seen["C"], n);
}

TEST(ConcreteTransTest, BranchPointWeighingNothingIsDropped) {
  TransHarness h(
      "process P() { state A, B, C, D; branch q; init A; "
      "trans A -> q { }, q -> B [0], q -> C [0], A -> D { }; } system P;");
  for (int i = 0; i < 50; ++i) {
    h.moveTo("P", "A");
    ASSERT_TRUE(h.put("P"));
    ASSERT_EQ(h.at("P"), "D");
  }

  // With no other edge the state passes on unchanged, as a step without
  // transition; a process that must act is time-locked instead.
  TransHarness alone(
      "int[0,1] v; process P() { state A, B, C; branch q; init A; "
      "trans A -> q { assign v = 1; }, q -> B [0], q -> C [0]; } system P;");
  EXPECT_TRUE(alone.put("P"));
  EXPECT_EQ(alone.at("P"), "A");
  EXPECT_EQ(alone.value("v"), 0);
  EXPECT_TRUE(alone.noTransition);
  EXPECT_EQ(alone.sink.calls, 1);
  EXPECT_EQ(alone.steps, 0);
  EXPECT_EQ(alone.cacheFlags[0], 0);
  EXPECT_FALSE(alone.error);

  EXPECT_FALSE(alone.put("P", true));
  EXPECT_TRUE(alone.error);
  EXPECT_EQ(alone.feedback, "State\n( P.A )\nv=0 \nis time-locked.\n");
}

TEST(ConcreteTransTest, NegativeBranchWeightIsRefused) {
  TransHarness h(
      "int[-2,2] w = -1; process P() { state A, B, C; branch q; init A; "
      "trans A -> q { }, q -> B [w], q -> C [3]; } system P;");
  EXPECT_FALSE(h.put("P"));
  EXPECT_TRUE(h.error);
  EXPECT_EQ(h.at("P"), "A");
  EXPECT_EQ(h.sink.calls, 0);
  EXPECT_EQ(h.feedback,
            "State\n( P.A )\nw=-1 \nhas the negative branch weight -1 on edge\nP.A->P.B { 1, tau, 1, 1 }\n");
}

TEST(ConcreteTransTest, BranchWeightsBeyondOneDrawAreRefused) {
  // Three weights of 2^31 - 1 sum beyond the 2^32 outcomes of one draw.
  TransHarness h(
      "int[0,2147483647] w = 2147483647; process P() { state A, B, C, D; branch q; init A; "
      "trans A -> q { }, q -> B [w], q -> C [w], q -> D [w]; } system P;");
  EXPECT_FALSE(h.put("P"));
  EXPECT_TRUE(h.error);
  EXPECT_EQ(h.at("P"), "A");
  EXPECT_EQ(h.feedback,
            "State\n( P.A )\nw=2147483647 \nhas branch weights summing to 6442450941, more than one draw can "
            "choose from, on edge\nP.A->P.B { 1, tau, 1, 1 }\n");
  // Two of them still fit one draw.
  TransHarness two(
      "int[0,2147483647] w = 2147483647; process P() { state A, B, C; branch q; init A; "
      "trans A -> q { }, q -> B [w], q -> C [w]; } system P;");
  EXPECT_TRUE(two.put("P"));
  EXPECT_NE(two.at("P"), "A");
}

TEST(ConcreteTransTest, BroadcastReceiversJoinInProcessOrder) {
  // P sends; Q and S receive (S's first enabled receiver only... S has one),
  // R's receiver is disabled. The updates show the order: P, Q, S.
  TransHarness h(
      "broadcast chan c; int[0,1000] w; int[0,1] v; "
      "process P() { state A, B; init A; trans A -> B { sync c!; assign w = 7; }; } "
      "process Q() { state A, B; init A; trans A -> B { sync c?; assign w = w * 10 + 1; }; } "
      "process R() { state A, B; init A; trans A -> B { guard v == 1; sync c?; assign w = 0; }; } "
      "process S() { state A, B; init A; trans A -> B { sync c?; assign w = w * 10 + 3; }; } "
      "system P, Q, R, S;",
      true);
  ASSERT_TRUE(h.put("P"));
  EXPECT_EQ(h.value("w"), 713);
  EXPECT_EQ(h.at("P"), "B");
  EXPECT_EQ(h.at("Q"), "B");
  EXPECT_EQ(h.at("R"), "A");
  EXPECT_EQ(h.at("S"), "B");
  EXPECT_EQ(h.steps, 1);
  EXPECT_FALSE(h.noTransition);
  // Every moving process's cached proposal is void; R's stays.
  EXPECT_EQ(h.cacheFlags, (std::vector<uint8_t>{0, 0, 1, 0}));
  // Coverage: one visit per fired edge, one entry per target.
  EXPECT_EQ(h.model.edge("Q", "A", "B")->visits, 1);
  EXPECT_EQ(h.model.edge("R", "A", "B")->visits, 0);
  EXPECT_EQ(h.model.location("S", "B").entries, 1);
}

TEST(ConcreteTransTest, TwoEnabledReceiversInOneProcessAreReported) {
  TransHarness h(
      "broadcast chan c; int[0,9] w; "
      "process P() { state A, B; init A; trans A -> B { sync c!; assign w = 1; }; } "
      "process Q() { state A, B, C; init A; trans A -> B { sync c?; }, A -> C { sync c?; }; } system P, Q;");
  EXPECT_FALSE(h.put("P"));
  EXPECT_TRUE(h.error);
  EXPECT_EQ(h.feedback, "State\n( P.A Q.A )\nw=0 \nviolates input determinism.");
  EXPECT_EQ(h.at("P"), "A");  // nothing fired
  EXPECT_EQ(h.value("w"), 0);
  EXPECT_EQ(h.steps, 0);
  // The step can be used again afterwards.
  h.moveTo("Q", "B");
  h.error = false;
  EXPECT_TRUE(h.put("P"));
  EXPECT_EQ(h.at("P"), "B");
}

TEST(ConcreteTransTest, InvariantBrokenByATransitionIsReportedWithTheTuple) {
  TransHarness h(
      "int[0,9] w; process P() { clock x; state A, B { x <= 2 }; init A; "
      "trans A -> B { guard x >= 3; assign w = 4; }; } system P;");
  h.state->clockValues()[h.model.variable("P.x").getValue(nullptr)] = 5;
  EXPECT_FALSE(h.put("P"));
  EXPECT_TRUE(h.error);
  EXPECT_EQ(h.feedback,
            "State\n( P.B )\nw=4 \nviolates model sanity with transition\nP.A->P.B { x >= 3, tau, w := 4 }\n");
  EXPECT_EQ(h.sink.calls, 0);
}

TEST(ConcreteTransTest, ReceivingOnlyProcessMakesNoTransition) {
  TransHarness h("chan c; process P() { state A, B; init A; trans A -> B { sync c?; }; } system P;");
  EXPECT_TRUE(h.put("P"));
  EXPECT_EQ(h.at("P"), "A");
  EXPECT_TRUE(h.noTransition);
  EXPECT_EQ(h.sink.calls, 1);
  EXPECT_EQ(h.cacheFlags[0], 0);
  // Must act: time-locked, without a feedback text when none was given.
  TransHarness quiet("chan c; process P() { state A, B; init A; trans A -> B { sync c?; }; } system P;");
  quiet.trans->feedback = nullptr;
  EXPECT_FALSE(quiet.put("P", true));
  EXPECT_TRUE(quiet.error);
  EXPECT_EQ(quiet.feedback, "");
}

TEST(ConcreteTransTest, RecordsWithoutAProcess) {
  TransHarness h("process P() { state A, B; init A; trans A -> B { }; } system P;");
  ConcreteSuccessor none{h.state.get(), -1, false, false};
  EXPECT_TRUE(h.trans->put(&none));
  EXPECT_EQ(h.sink.calls, 0);
  EXPECT_FALSE(h.noTransition);
  // Waiting for ever ends the run as a step without transition.
  ConcreteSuccessor endless{h.state.get(), -1, false, true};
  EXPECT_TRUE(h.trans->put(&endless));
  EXPECT_EQ(h.sink.calls, 1);
  EXPECT_TRUE(h.noTransition);
  EXPECT_EQ(h.at("P"), "A");
}

}  // namespace
