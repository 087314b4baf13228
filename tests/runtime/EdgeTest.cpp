// Edges: labels, read and written variables, used clocks, guards on a
// state, the client numbers and the print forms, and the tuple helpers that
// need edges.

#include "runtime/Edge.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "ModelParts.h"
#include "StateDouble.h"
#include "base/Exceptions.h"
#include "runtime/ChannelTable.h"

using modeltest::atMost;
using modeltest::constant;
using modeltest::effect;
using runtimetest::StateDouble;

namespace {

class EdgeTest : public testing::Test {
 protected:
  void SetUp() override {
    ChannelTable::global().clear();
    system.addClockVariable("t(0)");        // variable 0, clock 0
    system.addClockVariable("x");           // variable 1, clock 1
    system.addStateVariable("n", 0, 9, 0);  // variable 2
    system.addClockVariable("y");           // variable 3, clock 2
    system.reserveLocations(2);
    process = modeltest::addProcess(system, "P", 2);
  }

  Edge& edgeOf(const ObjectRef<Edge>& edge) {
    process->setEdges({edge});
    system.setupProcesses();
    return *edge;
  }

  System system;
  Process* process = nullptr;
};

TEST_F(EdgeTest, NewEdge) {
  Edge edge;
  EXPECT_EQ(edge.branchGroup, 0);
  EXPECT_EQ(edge.visits, 0);
  EXPECT_TRUE(edge.clientIds.empty());
  EXPECT_TRUE(edge.syncIds.empty());
  EXPECT_EQ(edge.process, nullptr);
  EXPECT_TRUE(edge.readVariables().empty());
  EXPECT_TRUE(edge.writtenVariables().empty());
  EXPECT_TRUE(edge.satisfiesGuard(nullptr));
}

TEST_F(EdgeTest, ReadAndWrittenVariablesAndUsedClocks) {
  ObjectRef<Edge> edge = modeltest::makeEdge(process->locations[0], process->locations[1]);
  edge->setGuard(effect({2}, {}, 1), atMost(1, 4), "n > 0 && x <= 4");
  edge->setUpdate(effect({}, {3}), "y = 0");
  edge->setSync(effect({2}, {}), {}, "tau");
  edge->setWeight(effect({5}, {}), "w");  // not a read of the edge
  // The clock guard reads no variable of its own (literal clocks): clock x
  // comes from the guard's byte code reading variable 1.
  edge->guard->reads.insert(1);

  EXPECT_EQ(edge->readVariables(), (std::set<int>{1, 2}));
  EXPECT_EQ(edge->writtenVariables(), (std::set<int>{3}));
  edge->computeUsedClocks(system);
  ASSERT_EQ(edge->usedClocks.size(), 1u);
  EXPECT_EQ(edge->usedClocks[0], 0b110u);  // x read, y written
}

TEST_F(EdgeTest, GuardsOnAState) {
  ObjectRef<Edge> edge = modeltest::makeEdge(process->locations[0], process->locations[1], {}, atMost(1, 4));
  StateDouble state(StateDouble::Kind::symbolic, 3);
  EXPECT_TRUE(edge->satisfiesGuard(&state));
  EXPECT_TRUE(edge->satisfiesClockGuard(&state));
  ASSERT_EQ(state.constrainCalls.size(), 1u);  // the zone was narrowed to the guard
  EXPECT_EQ(state.constrainCalls[0][0].i, 1);

  edge->setGuard(constant(0), atMost(1, 4), "false");
  EXPECT_FALSE(edge->satisfiesGuard(&state));
}

TEST_F(EdgeTest, AddClockGuardConjoinsAndExtendsTheText) {
  ObjectRef<Edge> edge(new Edge());
  edge->setGuard(constant(1), atMost(1, 4), "x <= 4");
  edge->addClockGuard(atMost(2, 7), "y <= 7");
  EXPECT_EQ(edge->guardText, "x <= 4 && (y <= 7)");
  auto* conjunction = dynamic_cast<ClockExpr*>(edge->clockGuard.get());
  ASSERT_NE(conjunction, nullptr);
  EXPECT_EQ(conjunction->getTerms().size(), 2u);
}

TEST_F(EdgeTest, PrintForms) {
  ObjectRef<Edge> edge = modeltest::makeEdge(process->locations[0], process->locations[1]);
  edge->setGuard(constant(1), constant(1), "n > 0");
  edge->setUpdate(constant(0), "n = 1");
  edgeOf(edge);

  std::ostringstream plain;
  edge->print(plain, 0);
  EXPECT_EQ(plain.str(), "P.l0->P.l1 { n > 0, tau, n = 1 }");
  std::ostringstream indented;
  edge->print(indented, 1);
  EXPECT_EQ(indented.str(), "\tP.l0->P.l1 { \tn > 0, tau, n = 1 }");

  try {
    edge->print();
    FAIL() << "no Bug";
  } catch (const Bug& e) {
    EXPECT_STREQ(e.what(), "Edge::print() should NOT be used !!");
  }
}

// An edge composed through a branchpoint carries the branch's number first.
TEST_F(EdgeTest, ClientNumbersOfABranchEdge) {
  ObjectRef<Edge> edge = modeltest::makeEdge(process->locations[0], process->locations[1]);
  edge->clientIds.push_front(4);  // the edge into the branchpoint
  edge->clientIds.push_front(9);  // the branch
  edge->branchGroup = 5;
  edgeOf(edge);
  std::ostringstream out;
  edge->printEdgeIds(out);
  EXPECT_EQ(out.str(), "0 10\n0 5\n");
}

TEST_F(EdgeTest, EdgesOutsideAProcessRefuseToPrint) {
  Edge edge;
  std::ostringstream out;
  EXPECT_THROW(edge.print(out, 0), Bug);
  edge.clientIds.push_front(1);
  EXPECT_THROW(edge.printEdgeIds(out), Bug);
}

TEST_F(EdgeTest, TupleHelpers) {
  ObjectRef<Edge> a = modeltest::makeEdge(process->locations[0], process->locations[1]);
  ObjectRef<Edge> b = modeltest::makeEdge(process->locations[1], process->locations[0]);
  process->setEdges({a, b});
  system.setupProcesses();
  a->controllable = true;

  Edge* none[] = {nullptr};
  Edge* controllable[] = {a, nullptr};
  Edge* mixed[] = {a, b, nullptr};
  EXPECT_TRUE(isControllableTuple(none));
  EXPECT_TRUE(isControllableTuple(controllable));
  EXPECT_FALSE(isControllableTuple(mixed));

  std::ostringstream out;
  printEdgeTuple(out, mixed);
  EXPECT_EQ(out.str(), "P.l0->P.l1 { , tau,  }\nP.l1->P.l0 { , tau,  }\n");
}

// Texts handed out by one pool hold one copy per distinct text; a text made on
// its own holds a copy of its own; the empty text holds none.
TEST(SharedTextTest, PoolsHoldOneCopyPerText) {
  SharedTextPool pool;
  const SharedText first = pool.share("x > 0 && f()");
  const SharedText again = pool.share(std::string("x > 0 && f()"));
  const SharedText other = pool.share("x > 1 && f()");
  const SharedText alone("x > 0 && f()");
  EXPECT_TRUE(first.sharesStorageWith(again));
  EXPECT_FALSE(first.sharesStorageWith(other));
  EXPECT_FALSE(first.sharesStorageWith(alone));
  EXPECT_EQ(first, alone);
  EXPECT_EQ(again, "x > 0 && f()");
  EXPECT_EQ(other.str(), "x > 1 && f()");

  const SharedText empty = pool.share("");
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(empty.str(), "");
  EXPECT_FALSE(empty.sharesStorageWith(SharedText()));
  std::ostringstream out;
  out << first << "|" << empty << "|";
  EXPECT_EQ(out.str(), "x > 0 && f()||");
}

// Extending the guard text of one edge leaves the edges that share its text
// as they were.
TEST_F(EdgeTest, AddClockGuardLeavesSharedTextsAlone) {
  SharedTextPool pool;
  ObjectRef<Edge> a(new Edge());
  ObjectRef<Edge> b(new Edge());
  a->setGuard(constant(1), atMost(1, 4), pool.share("x <= 4"));
  b->setGuard(constant(1), atMost(1, 4), pool.share("x <= 4"));
  ASSERT_TRUE(a->guardText.sharesStorageWith(b->guardText));
  a->addClockGuard(atMost(2, 7), "y <= 7");
  EXPECT_EQ(a->guardText, "x <= 4 && (y <= 7)");
  EXPECT_EQ(b->guardText, "x <= 4");
}

TEST(EdgeClientIdsTest, MostRecentFirstAndAtMostTwo) {
  EdgeClientIds ids;
  EXPECT_TRUE(ids.empty());
  EXPECT_EQ(ids.begin(), ids.end());
  ids.push_front(4);
  EXPECT_EQ(std::vector<int>(ids.begin(), ids.end()), std::vector<int>{4});
  ids.push_front(9);
  EXPECT_EQ(std::vector<int>(ids.begin(), ids.end()), (std::vector<int>{9, 4}));
  EXPECT_EQ(ids.front(), 9);
  EXPECT_EQ(ids.size(), 2u);
  EXPECT_THROW(ids.push_front(1), Bug);
  EXPECT_EQ(std::vector<int>(ids.begin(), ids.end()), (std::vector<int>{9, 4}));

  // Any number but the free-slot mark is kept, the absent record's -1 too.
  for (int id : {-1, 0, INT32_MAX}) {
    EdgeClientIds one;
    one.push_front(id);
    EXPECT_EQ(std::vector<int>(one.begin(), one.end()), std::vector<int>{id}) << id;
  }
  EdgeClientIds refused;
  EXPECT_THROW(refused.push_front(INT32_MIN), Bug);
  EXPECT_TRUE(refused.empty());
}

// The set-up hands equal used-clock arrays of a process's edges out once;
// edges that use other clocks get arrays of their own.
TEST_F(EdgeTest, TheSetUpSharesEqualUsedClockArrays) {
  struct Case {
    const char* name;
    int readClock;  // variable index read by the guard, -1 for none
  };
  const Case cases[] = {{"reads x", 1}, {"reads x too", 1}, {"reads y", 3}, {"reads no clock", -1}};
  std::vector<ObjectRef<Edge>> edges;
  for (const Case& c : cases) {
    ObjectRef<Edge> edge = modeltest::makeEdge(process->locations[0], process->locations[1]);
    if (c.readClock >= 0) {
      edge->setGuard(effect({c.readClock}, {}, 1), constant(1), c.name);
    }
    edges.push_back(edge);
  }
  process->setEdges(edges);
  system.setupProcesses();
  const uint32_t expected[] = {0b10u, 0b10u, 0b100u, 0u};
  for (std::size_t k = 0; k < edges.size(); ++k) {
    ASSERT_EQ(edges[k]->usedClocks.size(), 1u) << cases[k].name;
    EXPECT_EQ(edges[k]->usedClocks[0], expected[k]) << cases[k].name;
  }
  EXPECT_EQ(edges[0]->usedClocks.words(), edges[1]->usedClocks.words());
  EXPECT_NE(edges[0]->usedClocks.words(), edges[2]->usedClocks.words());
  EXPECT_NE(edges[2]->usedClocks.words(), edges[3]->usedClocks.words());
}

TEST(ClockBitsPoolTest, EqualArraysShareOneCopy) {
  ClockBitsPool pool;
  const ClockBits a = pool.share({1u, 0u});
  const ClockBits b = pool.share({1u, 0u});
  const ClockBits c = pool.share({1u});
  EXPECT_EQ(a.words(), b.words());
  EXPECT_NE(a.words(), c.words());
  EXPECT_EQ(a.size(), 2u);
  EXPECT_EQ(c.size(), 1u);
  EXPECT_TRUE(ClockBits().empty());
}

}  // namespace
