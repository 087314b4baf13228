// Urgency and time tests on discrete states: urgent and committed
// locations, urgent synchronisations enabled among selected processes,
// urgent transitions, loop-entry locations and the location statistics.

#include <gtest/gtest.h>

#include <vector>

#include "ModelParts.h"
#include "StateDouble.h"
#include "StateModel.h"
#include "runtime/ChannelTable.h"
#include "runtime/ConcreteState.h"

using modeltest::constant;
using modeltest::makeEdge;

namespace {

// Channels c (urgent), ub (urgent broadcast) and n (plain); guard variables
// g, h and k (initial 1, 1, 0). Processes:
//   S (group 2): s0 --c! if g--> s0, s0 --n!--> s0, s1 committed --tau--> s0, s2 urgent
//   R (group 2): r0 --c? if h--> r0, r0 --n?--> r0
//   B (group 3): b0 --ub! if k--> b0
//   U (no group): u0 --tau--> u1
class UrgencyTest : public statetest::StateTest {
 protected:
  // Builds the model from the bottom up: channels and variables first, then processes with their
  // locations, then the edges that refer to them. The initial state is created last, after
  // setupProcesses, and the tests count on it starting in s0, r0, b0 and u0 with g = h = 1 and k =
  // 0. Processes are numbered in the order they are added, so S, R, B and U are 0 to 3 in
  // setLocation and in the masks.
  UrgencyTest() {
    // The two flags of add are urgent and broadcast, in that order.
    ChannelTable& channels = ChannelTable::global();
    c = channels.add(true, false, "c");
    ub = channels.add(true, true, "ub");
    n = channels.add(false, false, "n");
    system.addClockVariable("t(0)");
    g = system.addStateVariable("g", 0, 1, 1);
    h = system.addStateVariable("h", 0, 1, 1);
    k = system.addStateVariable("k", 0, 1, 0);
    system.reserveLocations(8);
    S = modeltest::addProcess(system, "S", 3, "s");
    S->group = 2;
    S->locations[1]->committed = true;
    S->locations[2]->urgent = true;
    R = modeltest::addProcess(system, "R", 1, "r");
    R->group = 2;
    B = modeltest::addProcess(system, "B", 1, "b");
    B->group = 3;
    U = modeltest::addProcess(system, "U", 2, "u");

    // The sign of a channel id gives the direction: c sends and -c receives.
    send = guarded(makeEdge(S->locations[0], S->locations[0], {c}), g);
    receive = guarded(makeEdge(R->locations[0], R->locations[0], {-c}), h);
    broadcast = guarded(makeEdge(B->locations[0], B->locations[0], {ub}), k);
    plainSend = makeEdge(S->locations[0], S->locations[0], {n});
    plainReceive = makeEdge(R->locations[0], R->locations[0], {-n});
    fromCommitted = makeEdge(S->locations[1], S->locations[0]);
    tau = makeEdge(U->locations[0], U->locations[1]);
    S->setEdges({send, plainSend, fromCommitted});
    R->setEdges({receive, plainReceive});
    B->setEdges({broadcast});
    U->setEdges({tau});
    system.setupProcesses();
    state = system.initialConcreteState();
  }

  // Uses the variable itself as the guard expression, so setting it to 1 or 0 opens or closes the
  // edge. The same edge is returned, which lets the call wrap makeEdge.
  static ObjectRef<Edge> guarded(ObjectRef<Edge> edge, Variable* guard) {
    edge->setGuard(ExpressionRef(guard), constant(1), guard->getName());
    return edge;
  }

  void set(Variable* variable, int32_t value) { variable->setValue(state.get(), value); }

  int c, ub, n;
  Variable* g;
  Variable* h;
  Variable* k;
  Process* S;
  Process* R;
  Process* B;
  Process* U;
  ObjectRef<Edge> send, receive, broadcast, plainSend, plainReceive, fromCommitted, tau;
  std::unique_ptr<ConcreteState> state;
};

// Group -1 stands for all processes, and a mask holds one byte per process, non-zero to include
// it. Only S ever leaves its ordinary location, so the answer turns on whether S is selected: in
// s1, group 3 gives false because it holds only B, and the mask {0, 1, 1, 1} gives false because
// it drops S.
TEST_F(UrgencyTest, UrgentAndCommittedLocations) {
  struct Case {
    int sLocation;
    int group;
    std::vector<uint8_t> mask;
    bool urgentOrCommitted, committed;
  };
  const Case cases[] = {
      {0, -1, {}, false, false},
      {1, -1, {}, true, true},
      {2, -1, {}, true, false},
      {1, 3, {}, false, false},
      {1, 2, {}, true, true},
      {2, 2, {}, true, false},
      {1, -1, {0, 1, 1, 1}, false, false},
      {2, -1, {1, 0, 0, 0}, true, false},
  };
  for (const Case& c : cases) {
    state->setLocation(0, S->locations[static_cast<std::size_t>(c.sLocation)]);
    const uint8_t* mask = c.mask.empty() ? nullptr : c.mask.data();
    if (mask == nullptr) {
      EXPECT_EQ(state->anyUrgentOrCommitted(c.group), c.urgentOrCommitted)
          << "s" << c.sLocation << " group " << c.group;
      EXPECT_EQ(state->anyCommittedInGroup(c.group), c.committed) << "s" << c.sLocation << " group " << c.group;
    }
    // The masked variants take no group, so they can be compared only for cases that do not
    // restrict the group. Cases with an empty mask and group -1 go through both sets of calls.
    if (c.group < 0) {
      EXPECT_EQ(state->anyUrgentOrCommittedMasked(mask), c.urgentOrCommitted) << "s" << c.sLocation;
      EXPECT_EQ(state->anyCommittedMasked(mask), c.committed) << "s" << c.sLocation;
    }
  }
  state->setLocation(0, S->locations[1]);
  EXPECT_TRUE(state->anyCommitted());
}

TEST_F(UrgencyTest, TimeCannotPassInACommittedLocationEvenWithoutAnEnabledEdge) {
  set(g, 0);
  set(h, 0);
  // With g, h and k all 0 no urgent synchronisation is enabled, so the refusal after the move to
  // s1 comes from the committed location alone.
  EXPECT_TRUE(state->timeMayPass(nullptr));
  state->setLocation(0, S->locations[1]);
  EXPECT_FALSE(state->timeMayPass(nullptr));
  // The temporary vector lives until the end of the full expression, so the pointer stays valid
  // throughout the call.
  EXPECT_TRUE(state->timeMayPass(std::vector<uint8_t>{0, 1, 1, 1}.data()));
}

// With g = 1 and h = 0 the sender finds no open receiver, so nothing is urgent. The last case has
// both closed but k = 1, and the broadcast ub! counts without any receiver.
TEST_F(UrgencyTest, AnUrgentBinarySynchronisationNeedsBothGuards) {
  struct Case {
    int32_t g, h, k;
    bool expected;
  };
  for (Case c : {Case{1, 1, 0, true}, Case{1, 0, 0, false}, Case{0, 1, 0, false}, Case{0, 0, 1, true}}) {
    set(g, c.g);
    set(h, c.h);
    set(k, c.k);
    EXPECT_EQ(state->hasUrgentEdge(-1, nullptr), c.expected) << "g=" << c.g << " h=" << c.h << " k=" << c.k;
    EXPECT_EQ(state->hasUrgentEdgeMasked(nullptr), c.expected) << "g=" << c.g << " h=" << c.h << " k=" << c.k;
    // Time is the exact opposite of an enabled urgent edge here because no process sits in an
    // urgent or committed location.
    EXPECT_EQ(state->timeMayPass(nullptr), !c.expected) << "g=" << c.g << " h=" << c.h << " k=" << c.k;
  }
}

// Runs on the initial values g = h = 1 and k = 0. Group 3 alone gives false since k closes ub!,
// yet the same group with the mask {1, 1, 0, 0} gives true, because the mask replaces the group
// and selects S and R.
TEST_F(UrgencyTest, GroupsAndMasksSelectTheProcesses) {
  struct Case {
    const char* what;
    int group;
    std::vector<uint8_t> mask;
    bool expected;
  };
  const Case cases[] = {
      {"group 2 holds S and R", 2, {}, true},
      {"group 3 holds B only", 3, {}, false},
      {"a mask overrides the group", 3, {1, 1, 0, 0}, true},
      {"a mask without the receiver", 2, {1, 0, 1, 1}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(state->hasUrgentEdge(c.group, c.mask.empty() ? nullptr : c.mask.data()), c.expected) << c.what;
  }
  set(k, 1);
  EXPECT_TRUE(state->hasUrgentEdge(3, nullptr)) << "the broadcast sender alone";
}

TEST_F(UrgencyTest, WithoutUrgentChannelsNothingIsEvaluated) {
  // Replaces the three channels with a single one that is not urgent. Under the original table the
  // initial g = h = 1 would have made hasUrgentEdge return true.
  ChannelTable::global().clear();
  ChannelTable::global().add(false, false, "c");
  // A guard that would fail if the lists were searched.
  send->setGuard(ExpressionRef(new runtimetest::Probe(0, true)), constant(1), "");
  EXPECT_FALSE(state->hasUrgentEdge(-1, nullptr));
}

// The answer depends on the edges passed in and not on where the processes are: S stays in s0
// throughout, yet the edge leaving s1 counts as urgent because its source is committed. Sender and
// receiver may come in either order, and both guards must be open.
TEST_F(UrgencyTest, UrgentTransitions) {
  struct Case {
    const char* what;
    std::vector<Edge*> edges;
    int32_t g, h, k;
    bool expected;
  };
  const Case cases[] = {
      {"c! with c?", {send, receive}, 1, 1, 0, true},
      {"c! with a closed receiver", {send, receive}, 1, 0, 0, false},
      {"c! closed", {send, receive}, 0, 1, 0, false},
      {"c? first", {receive, send}, 1, 1, 0, true},
      {"c? first, sender closed", {receive, send}, 0, 1, 0, false},
      {"ub! open", {broadcast}, 0, 0, 1, true},
      {"ub! closed", {broadcast}, 0, 0, 0, false},
      {"n! with n?", {plainSend, plainReceive}, 1, 1, 1, false},
      {"n? first", {plainReceive, plainSend}, 1, 1, 1, false},
      {"tau from a committed location", {fromCommitted}, 0, 0, 0, true},
      {"tau from an ordinary location", {tau}, 1, 1, 1, false},
      {"the empty transition", {}, 1, 1, 1, false},
  };
  for (const Case& c : cases) {
    set(g, c.g);
    set(h, c.h);
    set(k, c.k);
    std::vector<Edge*> tuple = c.edges;
    // The edge array has no length argument, so a null pointer must end it; the empty transition
    // is just that terminator.
    tuple.push_back(nullptr);
    EXPECT_EQ(state->isUrgentTransition(tuple.data()), c.expected) << c.what;
  }
}

// A null or empty transition gives false. Otherwise one edge at a marked location is enough for
// false: tau alone gives true, but adding send at s0 turns the answer round.
TEST_F(UrgencyTest, LoopEntryLocations) {
  EXPECT_FALSE(state->noneInMarkedLocation(nullptr));
  Edge* empty[] = {nullptr};
  EXPECT_FALSE(state->noneInMarkedLocation(empty));
  Edge* unmarked[] = {tau, nullptr};
  EXPECT_TRUE(state->noneInMarkedLocation(unmarked));
  Edge* selfLoop[] = {tau, send, nullptr};  // s0 is entered by its own loop
  // The fixture never sets loopEntry itself, so the mark has to come from the model setup.
  EXPECT_TRUE(S->locations[0]->loopEntry);
  EXPECT_FALSE(state->noneInMarkedLocation(selfLoop));
}

TEST_F(UrgencyTest, LocationStatistics) {
  S->locations[0]->setAuxiliaryExpression(constant(3));
  R->locations[0]->setAuxiliaryExpression(ExpressionRef(k));
  set(k, 1);
  // s0 contributes 3 and r0 contributes the current k = 1, giving 4; b0 and u0 have no expression
  // and add nothing.
  EXPECT_EQ(state->sumLocationValues(), 4);
  // Each call adds one to the current location of the processes, whether or not they moved, so two
  // calls leave s0 and u0 at 2 and the unvisited u1 at 0. The counters live in the locations, not
  // in the state.
  state->countLocationEntries();
  state->countLocationEntries();
  EXPECT_EQ(S->locations[0]->entries, 2);
  EXPECT_EQ(U->locations[0]->entries, 2);
  EXPECT_EQ(U->locations[1]->entries, 0);
}

}  // namespace
