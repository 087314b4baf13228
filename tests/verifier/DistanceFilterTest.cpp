#include "verifier/DistanceFilter.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "pipeline/keys.h"
#include "runtime/SymbolicState.h"
#include "runtime/Variable.h"
#include "tests/support/CompiledModel.h"
#include "tests/support/SmallStack.h"
#include "verifier/FilterConfiguration.h"

namespace {

using modeltest::CompiledModel;
using modeltest::CompileOptions;

constexpr int32_t INF = DistanceAnalysis::INFINITE_DISTANCE;

const char* const distanceSettings[] = {"ZORVEL_DIST_EDGE",   "ZORVEL_DIST_PROC", "ZORVEL_DIST_PROCL",
                                        "ZORVEL_DIST_PROCE",  "ZORVEL_DIST_COST", "ZORVEL_DIST_XCOST",
                                        "ZORVEL_DIST_CLOCKS", "ZORVEL_DIST_MAP"};

// Sets and unsets environment variables and restores every one it touched
// when it dies.
class ScopedEnvironment {
 public:
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }
  void set(const char* name, const char* value) {
    save(name);
    setenv(name, value, 1);
  }
  void unset(const char* name) {
    save(name);
    unsetenv(name);
  }

 private:
  void save(const char* name) {
    if (saved_.count(name) == 0) {
      const char* value = std::getenv(name);
      saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
    }
  }
  std::map<std::string, std::optional<std::string>> saved_;
};

// Every case starts with no distance setting in the environment.
class DistanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : distanceSettings) {
      environment.unset(name);
    }
  }
  ScopedEnvironment environment;
};

// The end of the pipeline: records "#dist" of each state and gives it back.
struct DistanceSink : pipeline::Sink<Successor> {
  Variable* dist = nullptr;
  std::vector<int32_t> seen;
  int nulls = 0;
  bool put(Successor* successor) override {
    if (successor == nullptr) {
      ++nulls;
      return true;
    }
    seen.push_back(dist->getValue(successor->state));
    System::releaseState(successor->state);
    return true;
  }
};

// A compiled model with "#dist" and a distance filter in front of a sink.
struct Harness {
  CompiledModel model;
  DistanceFilter filter;
  DistanceSink sink;

  Harness(const std::string& text, const std::string& query, bool targetOrder = true)
      : model(text, CompileOptions{.distVariable = true}) {
    filter.connect(&sink);
    sink.dist = &model.variable("#dist");
    pipeline::give(filter, verifier::SYSTEM, &model.system());
    ExpressionRef formula = model.formula(query);
    pipeline::give(filter, verifier::EXPRESSION, formula.get());
    if (targetOrder) {
      pipeline::give(filter, verifier::TARGET_ORDER);
    }
    // Warm the pool so that each step can check it gets its state back.
    System::releaseState(model.initialState());
  }

  // "#dist" after the filter saw a successor with these edges whose state
  // had `parent` as its "#dist".
  int32_t step(std::vector<Edge*> edges, int32_t parent) {
    const std::size_t pooled = model.system().pooledStates();
    SymbolicState* state = model.initialState();
    sink.dist->setValue(state, parent);
    edges.push_back(nullptr);
    Successor successor(state, edges.data());
    const std::size_t before = sink.seen.size();
    EXPECT_TRUE(filter.put(&successor));
    EXPECT_EQ(sink.seen.size(), before + 1) << "the successor was not passed on";
    EXPECT_EQ(model.system().pooledStates(), pooled) << "the state did not go back to the pool once";
    return sink.seen.empty() ? -1 : sink.seen.back();
  }
};

const char* const chain =
    "process P() { state A, B, C, D, E; init A;"
    "  trans A -> B { }, B -> C { }, C -> D { }, A -> E { }; }"
    "system P;";

TEST_F(DistanceTest, SaturatingSum) {
  struct Case {
    int32_t x, y, sum;
  } cases[] = {
      {1, 3, 4},
      {INF, 1, INF},
      {INF, -5, INF},
      {INF - 1, 1, DistanceAnalysis::SATURATED_DISTANCE},         // reaches infinity
      {INF - 1, 0, INF - 1},                                      // stays finite
      {0x7ffffff0, 0x100, DistanceAnalysis::SATURATED_DISTANCE},  // wraps around
      {5, -1, DistanceAnalysis::SATURATED_DISTANCE},              // below x counts as overflow
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DistanceAnalysis::saturatingSum(c.x, c.y), c.sum) << c.x << " + " << c.y;
  }
}

TEST_F(DistanceTest, ReadIntEnvironment) {
  struct Case {
    const char* text;  // null: unset
    int32_t value;
  } cases[] = {
      {nullptr, 42},
      {"7", 7},
      {"  -12abc", -12},
      {"+5", 5},
      {"abc", 0},
      {"", 0},
      {"0x10", 0},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
  };
  for (const Case& c : cases) {
    ScopedEnvironment scoped;
    if (c.text != nullptr) {
      scoped.set("ZORVEL_DIST_EDGE", c.text);
    }
    EXPECT_EQ(readIntEnvironment("ZORVEL_DIST_EDGE", 42), c.value) << (c.text ? c.text : "(unset)");
  }
}

TEST_F(DistanceTest, OutOfRangeSettingEndsTheProcess) {
  // The child re-runs this test alone: no thread of another test is copied.
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const char* text : {"2147483648", "-2147483649", "99999999999999999999999"}) {
    EXPECT_EXIT(
        {
          setenv("ZORVEL_DIST_EDGE", text, 1);
          readIntEnvironment("ZORVEL_DIST_EDGE", 3);
          std::exit(0);
        },
        ::testing::ExitedWithCode(1), "^Error reading \"ZORVEL_DIST_EDGE\" variable\n$")
        << text;
  }
  // Through the stage: the weights are read when the filter is prepared.
  EXPECT_EXIT(
      {
        setenv("ZORVEL_DIST_COST", "4294967296", 1);
        Harness harness(chain, "P.D");
        harness.filter.prepare();
        std::exit(0);
      },
      ::testing::ExitedWithCode(1), "Error reading \"ZORVEL_DIST_COST\" variable");
  GTEST_FLAG_SET(death_test_style, style);
}

TEST_F(DistanceTest, LocationQueryGivesOneToEnteringEdgesAndAddsTheEdgeWeightBackwards) {
  Harness h(chain, "P.D");
  h.filter.prepare();
  ASSERT_TRUE(h.filter.enabled());
  CompiledModel& m = h.model;
  EXPECT_EQ(m.edge("P", "C", "D")->distance, 1);
  EXPECT_EQ(m.location("P", "C").distance, 1);
  EXPECT_EQ(m.edge("P", "B", "C")->distance, 4);
  EXPECT_EQ(m.location("P", "B").distance, 4);
  EXPECT_EQ(m.edge("P", "A", "B")->distance, 7);
  EXPECT_EQ(m.edge("P", "A", "E")->distance, INF);
  EXPECT_EQ(m.location("P", "D").distance, INF);

  environment.set("ZORVEL_DIST_EDGE", "10");
  h.filter.prepare();
  EXPECT_EQ(m.edge("P", "B", "C")->distance, 11);
  EXPECT_EQ(m.edge("P", "A", "B")->distance, 21);
}

TEST_F(DistanceTest, LocationTakesTheLastImprovementOfItsEdges) {
  // A -> T is seeded with 1 first, then B -> T with 1 makes A -> B 4: A keeps
  // 4, the value of its last improved edge, not the smaller 1.
  Harness h("process P() { state A, B, T; init A; trans A -> T { }, A -> B { }, B -> T { }; } system P;", "P.T");
  h.filter.prepare();
  EXPECT_EQ(h.model.edge("P", "A", "T")->distance, 1);
  EXPECT_EQ(h.model.edge("P", "A", "B")->distance, 4);
  EXPECT_EQ(h.model.location("P", "A").distance, 4);
}

TEST_F(DistanceTest, DependenciesThroughVariablesAndChannelsCostTheProcessWeights) {
  const char* model =
      "int[0,3] v; chan c;"
      "process P() { state A, B; init A; trans A -> B { assign v = 1; }; }"
      "process S() { state A, B; init A; trans A -> B { sync c!; }; }"
      "process Q() { state C, D, E; init C; trans C -> E { sync c?; }, C -> D { guard v == 1; }; }"
      "system P, S, Q;";
  struct Case {
    const char* proc;
    const char* procl;
    const char* proce;
    int32_t writer;  // P's edge: reached through v (process cost of Q twice)
    int32_t sender;  // S's edge: reached through c (process cost of Q once)
  } cases[] = {
      {nullptr, nullptr, nullptr, 1 + 1 + 1, 1 + 1},
      // Q has 3 locations and 2 edges: cost 5 + 2*3 + 1*2 = 13.
      {"5", "2", "1", 1 + 13 + 13, 1 + 13},
  };
  for (const Case& c : cases) {
    ScopedEnvironment scoped;
    if (c.proc != nullptr) {
      scoped.set("ZORVEL_DIST_PROC", c.proc);
      scoped.set("ZORVEL_DIST_PROCL", c.procl);
      scoped.set("ZORVEL_DIST_PROCE", c.proce);
    }
    {
      Harness h(model, "Q.D");
      h.filter.prepare();
      EXPECT_EQ(h.model.edge("Q", "C", "D")->distance, 1);
      EXPECT_EQ(h.model.edge("P", "A", "B")->distance, c.writer) << (c.proc ? c.proc : "defaults");
      EXPECT_EQ(h.model.edge("S", "A", "B")->distance, INF) << "the send leads nowhere near D";
    }
    {
      Harness h(model, "Q.E");
      h.filter.prepare();
      EXPECT_EQ(h.model.edge("S", "A", "B")->distance, c.sender) << (c.proc ? c.proc : "defaults");
      EXPECT_EQ(h.model.edge("P", "A", "B")->distance, INF);
    }
  }
  // A query on a variable seeds its writers.
  Harness h(model, "v == 1");
  h.filter.prepare();
  EXPECT_TRUE(h.filter.enabled());
  EXPECT_EQ(h.model.edge("P", "A", "B")->distance, 1);
  EXPECT_EQ(h.model.edge("Q", "C", "D")->distance, INF);
}

TEST_F(DistanceTest, CostSettings) {
  // Steps of the chain towards P.D: A -> B enters B (distance 4), A -> E
  // leads away (edge distance infinite).
  struct Case {
    const char* cost;   // null: unset (0)
    const char* xcost;  // null: unset (1)
    int32_t parent;
    bool away;
    int32_t dist;
  } cases[] = {
      {nullptr, nullptr, 0, false, 8},  // 2h when the parent is 0
      {nullptr, nullptr, 5, false, 9},  // d + h
      {"0", "0", 5, false, 4},          // h
      {"0", "0", 0, false, 4},
      {"2", "3", 5, false, 5 + 2 + 12},
      {"2", "3", 0, false, 4 + 2 + 12},
      {"2147483647", nullptr, 5, false, DistanceAnalysis::SATURATED_DISTANCE},
      {nullptr, "2147483647", 5, false, DistanceAnalysis::SATURATED_DISTANCE},
      // Infinite parent or an edge that leads away: passed on as infinite.
      {nullptr, nullptr, INF, false, INF},
      {"0", "0", INF, false, INF},
      {nullptr, nullptr, 5, true, INF},
      {"0", "0", 5, true, INF},
  };
  for (const Case& c : cases) {
    ScopedEnvironment scoped;
    if (c.cost != nullptr) {
      scoped.set("ZORVEL_DIST_COST", c.cost);
    }
    if (c.xcost != nullptr) {
      scoped.set("ZORVEL_DIST_XCOST", c.xcost);
    }
    Harness h(chain, "P.D");
    h.filter.prepare();
    Edge* edge = c.away ? h.model.edge("P", "A", "E") : h.model.edge("P", "A", "B");
    EXPECT_EQ(h.step({edge}, c.parent), c.dist)
        << "cost " << (c.cost ? c.cost : "-") << " xcost " << (c.xcost ? c.xcost : "-") << " parent " << c.parent
        << (c.away ? " away" : "");
  }
}

TEST_F(DistanceTest, TransitionTakesItsClosestEdgeAndTarget) {
  const char* model =
      "chan c;"
      "process P() { state A, B, C; init A; trans A -> B { sync c!; }, B -> C { }; }"
      "process Q() { state D, E; init D; trans D -> E { sync c?; }; }"
      "system P, Q;";
  Harness h(model, "P.C");
  h.filter.prepare();
  Edge* send = h.model.edge("P", "A", "B");
  Edge* receive = h.model.edge("Q", "D", "E");
  EXPECT_EQ(send->distance, 4);
  EXPECT_EQ(receive->distance, 4 + 1) << "the partner of a send, one process cost further";
  // h = distance of B (1; E has none), g = 4: the pair gets d + h.
  EXPECT_EQ(h.step({send, receive}, 10), 11);
  // The closing successor of a state (no edges) is infinitely far.
  EXPECT_EQ(h.step({}, 10), INF);
}

TEST_F(DistanceTest, QueryNobodyCanInfluenceKeepsEverySuccessor) {
  // Nobody writes v and the query names no location: the filter is enabled
  // with every distance infinite. Successors are passed on, last in the
  // order, never dropped: the target is reachable from the initial state.
  Harness h("int[0,3] v; process P() { state A, B; init A; trans A -> B { }; } system P;", "v == 0");
  h.filter.prepare();
  EXPECT_TRUE(h.filter.enabled());
  EXPECT_EQ(h.model.edge("P", "A", "B")->distance, INF);
  EXPECT_EQ(h.step({h.model.edge("P", "A", "B")}, 0), INF);
  EXPECT_EQ(h.step({h.model.edge("P", "A", "B")}, INF), INF);
  EXPECT_EQ(h.sink.seen.size(), 2u);
}

TEST_F(DistanceTest, ClocksCountOnlyWithTheClockSwitch) {
  // Q's guard reads the clock that P resets: a dependency only when clocks
  // count. A query on a clock alone names no variable (a clock constraint's
  // read set holds its bound's cells only), so it seeds nothing either way.
  const char* model =
      "clock x;"
      "process P() { state A, B; init A; trans A -> B { assign x = 0; }; }"
      "process Q() { state C, D; init C; trans C -> D { guard x > 2; }; }"
      "system P, Q;";
  for (const char* setting : {static_cast<const char*>(nullptr), "", "0"}) {
    ScopedEnvironment scoped;
    if (setting != nullptr) {
      scoped.set("ZORVEL_DIST_CLOCKS", setting);
    }
    const char* label = setting != nullptr ? setting : "(unset)";
    Harness h(model, "Q.D");
    h.filter.prepare();
    EXPECT_EQ(h.filter.analysis()->analysesClocks(), setting != nullptr) << label;
    EXPECT_EQ(h.model.edge("Q", "C", "D")->distance, 1) << label;
    EXPECT_EQ(h.model.edge("P", "A", "B")->distance, setting != nullptr ? 3 : INF) << label;

    Harness onClock(model, "x > 3");
    onClock.filter.prepare();
    EXPECT_TRUE(onClock.filter.enabled()) << label;
    EXPECT_EQ(onClock.model.edge("P", "A", "B")->distance, INF) << label;
    EXPECT_EQ(onClock.step({onClock.model.edge("P", "A", "B")}, 0), INF) << "passed on, last in the order";
  }
}

// Test doubles of the deadlock predicate: expressions whose accept reaches
// the visitor's deadlock operations. The scanner only notes the visit.
template <bool negated>
struct DeadlockDouble : TrivialExpression {
  void accept(ExpressionVisitor& visitor) const override {
    if (negated) {
      visitor.visitNotDeadlockExpr(*reinterpret_cast<const NotDeadlockExpr*>(this));
    } else {
      visitor.visitDeadlockExpr(*reinterpret_cast<const DeadlockExpr*>(this));
    }
  }
  int32_t evaluate(PublicState*) override { return 0; }
};

TEST_F(DistanceTest, DeadlockQueryWithoutTargetDisablesTheFilter) {
  CompiledModel m("int[0,3] v; process P() { state A, B; init A; trans A -> B { }; } system P;",
                  CompileOptions{.distVariable = true});
  struct Case {
    const char* name;
    ExpressionRef query;
    bool enabled;
  } cases[] = {
      {"deadlock", new DeadlockDouble<false>(), false},
      {"not deadlock", new DeadlockDouble<true>(), false},
      {"nested in a negation", new NotExpression(new DeadlockDouble<false>()), false},
      {"unwritten variable", m.formula("v == 1"), true},
  };
  for (const Case& c : cases) {
    DeadlockScanner scanner;
    c.query->accept(scanner);
    EXPECT_EQ(scanner.found(), !c.enabled) << c.name;

    DistanceFilter filter;
    DistanceSink sink;
    sink.dist = &m.variable("#dist");
    filter.connect(&sink);
    pipeline::give(filter, verifier::SYSTEM, &m.system());
    pipeline::give(filter, verifier::EXPRESSION, c.query.get());
    pipeline::give(filter, verifier::TARGET_ORDER);
    filter.prepare();
    EXPECT_EQ(filter.enabled(), c.enabled) << c.name;
  }
  // A query that names a location seeds it, deadlock predicate or not.
  ObjectRef<DeadlockDouble<false>> located = new DeadlockDouble<false>();
  located->reads = m.formula("P.B")->reads;
  DistanceAnalysis analysis(m.systemRef());
  EXPECT_TRUE(analysis.analyseTarget(*located));
  EXPECT_EQ(m.edge("P", "A", "B")->distance, 1);
}

TEST_F(DistanceTest, WithoutTargetOrderNothingIsBuiltAndSuccessorsPassUnchanged) {
  Harness h(chain, "P.D", /*targetOrder=*/false);
  h.filter.prepare();
  EXPECT_FALSE(h.filter.enabled());
  EXPECT_EQ(h.filter.analysis(), nullptr);
  EXPECT_EQ(h.model.edge("P", "C", "D")->distance, -1) << "no analysis ran";
  EXPECT_EQ(h.step({h.model.edge("P", "A", "B")}, 5), 5);
  EXPECT_EQ(h.step({h.model.edge("P", "A", "E")}, INF), INF);
  EXPECT_TRUE(h.filter.put(nullptr));
  EXPECT_EQ(h.sink.nulls, 1);
  // Enabled, a null item still goes on unchanged.
  Harness enabled(chain, "P.D");
  enabled.filter.prepare();
  EXPECT_TRUE(enabled.filter.put(nullptr));
  EXPECT_EQ(enabled.sink.nulls, 1);
}

TEST_F(DistanceTest, MissingDistVariableIsAFaultOfTheDriver) {
  CompiledModel m(chain);
  DistanceFilter filter;
  pipeline::give(filter, verifier::SYSTEM, &m.system());
  ExpressionRef query = m.formula("P.D");
  pipeline::give(filter, verifier::EXPRESSION, query.get());
  pipeline::give(filter, verifier::TARGET_ORDER);
  EXPECT_THROW(filter.prepare(), Bug);
  EXPECT_FALSE(filter.enabled());
}

TEST_F(DistanceTest, MarkReachableAndCanFire) {
  // P's send starts in K, which nothing reaches: Q's receive cannot fire and
  // its target stays unmarked. R's receive pairs with the send of its own
  // process only. A broadcast send needs no partner; a broadcast receive
  // needs a marked sender.
  CompiledModel m(
      "chan c, d; broadcast chan b, b2;"
      "process P() { state A, K, M; init A; trans K -> M { sync c!; }; }"
      "process Q() { state C, D; init C; trans C -> D { sync c?; }; }"
      "process R() { state E, F, G; init E; trans E -> F { sync d!; }, E -> G { sync d?; }; }"
      "process S() { state H, I, J; init H; trans H -> I { sync b!; }, H -> J { sync b2?; }; }"
      "system P, Q, R, S;");
  DistanceAnalysis analysis(m.systemRef());
  struct Case {
    const char* process;
    const char* location;
    bool marked;
  } cases[] = {
      {"P", "A", true},  {"P", "K", false}, {"P", "M", false}, {"Q", "C", true}, {"Q", "D", false}, {"R", "E", true},
      {"R", "F", false}, {"R", "G", false}, {"S", "H", true},  {"S", "I", true}, {"S", "J", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(m.location(c.process, c.location).distanceMark, c.marked) << c.process << "." << c.location;
  }
  EXPECT_FALSE(analysis.canFire(*m.edge("Q", "C", "D")));
  EXPECT_TRUE(analysis.canFire(*m.edge("S", "H", "I")));
  EXPECT_FALSE(analysis.canFire(*m.edge("S", "H", "J")));
  EXPECT_FALSE(analysis.canFire(*m.edge("P", "K", "M"))) << "unmarked source";

  // No distance flows over an edge that cannot fire.
  ExpressionRef query = m.formula("Q.D");
  EXPECT_TRUE(analysis.analyseTarget(*query));
  EXPECT_EQ(m.edge("Q", "C", "D")->distance, INF);
  EXPECT_EQ(m.location("Q", "C").distance, INF);
}

TEST_F(DistanceTest, PartnerMarkedLaterEnablesAPendingEdge) {
  // Q's receive waits until P has reached B; the second round of the
  // pending list picks it up, and then Q's edge after it.
  CompiledModel m(
      "chan c;"
      "process Q() { state C, D, E; init C; trans C -> D { sync c?; }, D -> E { }; }"
      "process P() { state A, B, Z; init A; trans A -> B { }, B -> Z { sync c!; }; }"
      "system Q, P;");
  DistanceAnalysis analysis(m.systemRef());
  EXPECT_TRUE(m.location("Q", "D").distanceMark);
  EXPECT_TRUE(m.location("Q", "E").distanceMark);
  EXPECT_TRUE(m.location("P", "Z").distanceMark);
}

TEST_F(DistanceTest, DotGraphOfTwoProcesses) {
  const char* model =
      "int[0,3] v; chan c;"
      "process P() { state A, B; init A; trans A -> B { sync c!; assign v = 1; }; }"
      "process Q() { state C, D, E; init C; trans C -> D { sync c?; }, D -> E { guard v == 1; }; }"
      "process R() { state F; init F; }"
      "system P, Q, R;";
  Harness h(model, "Q.E");
  h.filter.prepare();
  ASSERT_EQ(h.model.variable("v").index(), 1);
  // D -> E is 1, C -> D one edge before it 4; P's send reaches Q's receive
  // (4 + 1) but its write of v, read by D -> E, is closer (1 + 1 + 1).
  EXPECT_EQ(h.model.edge("P", "A", "B")->distance, 3);
  EXPECT_EQ(h.model.location("P", "A").distance, 3);
  const std::string golden =
      "digraph distances {\n"
      "  params[shape=box,label=\"Edge distance       = 3\\nProcess distance   = 1\\nProcess L distance = 0"
      "\\nProcess E distance = 0\\nAnalysing clocks   : 0\\nIrrelevant processes:\\nR.\"];\n"
      "  subgraph cluste_procs {\n"
      "    node [shape=ellipse,style=filled];\n"
      "    proc0[label=\"P\\n(L=2,E=1)\\n[3:3]\"];\n"
      "    proc1[label=\"Q\\n(L=3,E=2)\\n[1:4]\"];\n"
      "  }\n"
      "  subgraph cluste_vars {\n"
      "    node [shape=rectangle,color=blue];\n"
      "    var1[label=\"v\"];\n"
      "  }\n"
      "  subgraph cluste_chans {\n"
      "    node [shape=diamond,color=red];\n"
      "    chan1[label=\"c\"];\n"
      "  }\n"
      "  edge[style=bold,color=blue,weight=100];\n"
      "    proc0 -> var1;\n"
      "    proc0 -> chan1;\n"
      "  edge [style=solid,color=darkgreen,weight=1];\n"
      "  edge[style=bold,color=blue,weight=100];\n"
      "  edge [style=solid,color=darkgreen,weight=1];\n"
      "    var1 -> proc1;\n"
      "    chan1 -> proc1;\n"
      "}\n";
  std::ostringstream dot;
  h.filter.dumpDot(dot);
  EXPECT_EQ(dot.str(), golden);

  // ZORVEL_DIST_MAP gets the same text at prepare; an unwritable path is
  // skipped without a word.
  char path[] = "/tmp/distance_map_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  environment.set("ZORVEL_DIST_MAP", path);
  h.filter.prepare();
  std::ifstream file(path);
  std::stringstream written;
  written << file.rdbuf();
  EXPECT_EQ(written.str(), golden);
  std::remove(path);
  environment.set("ZORVEL_DIST_MAP", "/nonexistent-directory/map.dot");
  EXPECT_NO_THROW(h.filter.prepare());
  EXPECT_TRUE(h.filter.enabled());
}

TEST_F(DistanceTest, DotGraphListsIrrelevantProcessesThreeToALine) {
  environment.set("ZORVEL_DIST_CLOCKS", "");
  Harness h(
      "int[0,1] v; process T() { state A, B; init A; trans A -> B { }; }"
      "P0 = T(); P1 = T(); P2 = T(); P3 = T(); P4 = T(); system P0, P1, P2, P3, P4;",
      "v == 1");
  h.filter.prepare();
  std::ostringstream dot;
  h.filter.dumpDot(dot);
  EXPECT_NE(dot.str().find("Analysing clocks   : 1\\nIrrelevant processes:\\nP0, P1, P2,\\nP3, P4.\"];\n"
                           "  subgraph cluste_procs {\n    node [shape=ellipse,style=filled];\n  }\n"),
            std::string::npos)
      << dot.str();
}

TEST_F(DistanceTest, LongChainsAreRelaxedWithoutDeepRecursion) {
  std::string model = "process P() { state L0";
  const int length = 5000;
  for (int i = 1; i <= length; ++i) {
    model += ", L" + std::to_string(i);
  }
  model += "; init L0; trans L0 -> L1 { }";
  for (int i = 1; i < length; ++i) {
    model += ", L" + std::to_string(i) + " -> L" + std::to_string(i + 1) + " { }";
  }
  model += "; } system P;";
  Harness h(model, "P.L" + std::to_string(length));
  test_support::runOnSmallStack([&] { h.filter.prepare(); });
  EXPECT_EQ(h.model.edge("P", "L0", "L1")->distance, 1 + 3 * (length - 1));
}

TEST_F(DistanceTest, DefaultTableCreatesTheFilter) {
  FilterConfiguration table;
  std::unique_ptr<DistanceFilter> filter = table.createAs<DistanceFilter>(stages::DISTANCE_FILTER);
  ASSERT_NE(filter, nullptr);
  EXPECT_FALSE(filter->enabled());
  EXPECT_EQ(filter->analysis(), nullptr);
}

}  // namespace
