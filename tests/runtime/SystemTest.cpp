// The system built through its registration operations alone: index lists,
// slots, print forms, the driver's special variables, update chains,
// lookups, channel priorities with channel names, the model walk, the
// clock-rate check and the statistics.

#include "runtime/System.h"

#include <gtest/gtest.h>

#include <climits>
#include <sstream>
#include <string>
#include <vector>

#include "ModelParts.h"
#include "StateDouble.h"
#include "base/Exceptions.h"
#include "runtime/ChannelTable.h"

using modeltest::constant;
using modeltest::makeEdge;
using runtimetest::StateDouble;

namespace {

// A closing newline adds no empty last element, because getline fails once the stream is used up.
// The size of the result is therefore the number of printed lines, and an empty text gives an
// empty vector.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    out.push_back(line);
  }
  return out;
}

// The upper bound is excluded: range(4, 37) gives the 33 indexes 4 to 36. When from is not below
// to, the result is empty.
std::vector<int> range(int from, int to) {
  std::vector<int> out;
  for (int k = from; k < to; ++k) {
    out.push_back(k);
  }
  return out;
}

// A whole model registered in the compiler's order: t(0) first, global
// clocks and variables, channels, then two processes with locals, locations
// and edges.
class SystemTest : public testing::Test {
 protected:
  // The order of registration decides every index, clock number and slot that the tests below
  // spell out. A variable inserted here shifts all the numbers after it, so new ones belong at the
  // end or need the expectations adjusted. The channel table is global and is cleared first, so
  // that the channel ids do not depend on the tests that ran before.
  void SetUp() override {
    ChannelTable& channels = ChannelTable::global();
    channels.clear();
    system.addClockVariable("t(0)");        // 0, clock 0
    system.addClockVariable("x");           // 1, clock 1
    system.addStateVariable("a", 0, 3, 1);  // 2, slot 0
    system.addMetaVariable("m", -5, 5, 2);  // 3, meta slot 0
    // 33 elements are one more than a 32-bit integer holds, which forces a second slot. One
    // element is set in each integer, so the initial values can be checked on both sides of the
    // boundary.
    std::vector<bool> bits(33, false);
    bits[1] = bits[32] = true;
    flags = system.addStateBitArray("flags", 0, bits);  // 4..36, slots 1 and 2
    system.addStateVariable("b", 0, 1, 0);              // 37, slot 3
    c = channels.add(false, false, "c");
    ub = channels.add(true, true, "ub");
    system.addConstantVariable(c);   // 38
    system.addConstantVariable(ub);  // 39

    // Three is the total over both processes: two locations of P and one of Q. It is given before
    // addLocations starts handing out pointers to the stored locations.
    system.reserveLocations(3);
    p = new Process(2, "P");
    // addProcess has to come before addLocations, which reads process->pid; the constructor is not
    // given a pid. The same call registers a constant variable holding that pid, which is why each
    // process takes up an index of its own.
    system.addProcess(p);                                    // 40: const 0
    p->ownClocks.push_back(system.addClockVariable("P.y"));  // 41, clock 2
    addLocations(p, {"idle", "busy"});                       // 42, 43
    q = new Process(1, "Q");
    system.addProcess(q);       // 44: const 1
    addLocations(q, {"wait"});  // 45
    // Edges come last because they point to the locations made above. A positive channel id is the
    // sending side and a negated one the receiving side; an edge without channels is internal and
    // is printed as tau.
    p->setEdges({makeEdge(p->locations[0], p->locations[1], {ub}), makeEdge(p->locations[1], p->locations[0])});
    q->setEdges({makeEdge(q->locations[0], q->locations[0], {-ub})});
  }
  void TearDown() override { ChannelTable::global().clear(); }

  // Expects at least one name, since location 0 becomes the initial one, and process->pid must
  // already be set. The second location of a process is made urgent, so P.busy is urgent while Q,
  // with a single location, has none.
  void addLocations(Process* process, const std::vector<std::string>& names) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      Location& l = system.locations().add(process->pid, static_cast<int>(i), names[i], false, i == 1);
      process->setLocationAt(i, &l);
      system.addLocationVariable(process->pid, &l);
    }
    process->initialLocation = process->locations[0];
  }

  System system;
  std::vector<Variable*> flags;
  Process* p = nullptr;
  Process* q = nullptr;
  int c = 0, ub = 0;
};

TEST_F(SystemTest, IndexListsAndSlots) {
  EXPECT_EQ(system.variables().size(), 46u);
  for (std::size_t i = 0; i < system.variables().size(); ++i) {
    ASSERT_EQ(system.variables()[i]->index(), static_cast<int>(i));
    // A variable counts as read by itself: its read set holds its own index.
    ASSERT_EQ(system.variables()[i]->reads.count(static_cast<int>(i)), 1u);
  }
  EXPECT_EQ(system.clocks(), (std::vector<int>{0, 1, 41}));
  EXPECT_EQ(system.clockCount(), 3u);
  // Every element of the bit array has its own entry here although the elements share slots. That
  // makes 1 + 33 + 1 = 35 state variables in four slots: one for a, two for flags, one for b.
  std::vector<int> state = {2};
  for (int k : range(4, 37)) {
    state.push_back(k);
  }
  state.push_back(37);
  EXPECT_EQ(system.stateVariables(), state);
  EXPECT_EQ(system.metaVariables(), (std::vector<int>{3}));
  // This list mixes state and meta variables in the order of registration, so m (3) stands between
  // a and the bits. Clocks, constants and locations are absent from it.
  std::vector<int> initialised = {2, 3};
  for (int k : range(4, 38)) {
    initialised.push_back(k);
  }
  EXPECT_EQ(system.initialisedVariables(), initialised);
  EXPECT_EQ(system.stateSlots(), 4);
  EXPECT_EQ(system.metaSlots(), 1);
  // -1 says that no time clock is registered.
  EXPECT_EQ(system.timeClock(), -1);

  EXPECT_EQ(p->pid, 0);
  EXPECT_EQ(q->pid, 1);
  // A constant needs no state to be read, so null is enough. The value is the pid of Q.
  EXPECT_EQ(system.variables()[44]->getValue(nullptr), 1);
  EXPECT_EQ(system.processes().size(), 2u);
  EXPECT_EQ(system.locations().size(), 3u);
  // Location indexes run on across the processes: idle is 0, busy 1 and wait 2, although wait is
  // the first location of Q.
  EXPECT_EQ(q->locations[0]->index, 2);
  EXPECT_EQ(p->ownClocks, (std::vector<Variable*>{system.variables()[41].get()}));
}

// A 33-element bit array takes two integers: elements 0-31 in the first,
// element 32 as bit 0 of the second.
TEST_F(SystemTest, BitArrayPacking) {
  ASSERT_EQ(flags.size(), 33u);
  auto* first = dynamic_cast<StateBitVariable*>(flags[0]);
  auto* last31 = dynamic_cast<StateBitVariable*>(flags[31]);
  auto* element32 = dynamic_cast<StateBitVariable*>(flags[32]);
  ASSERT_NE(first, nullptr);
  // Slot 0 belongs to a, so element i lies in word 1 + i / 32 under the mask 1 << (i % 32).
  // Element 31 gives word 1 with the top bit; element 32 gives word 2 with mask 1.
  EXPECT_EQ(first->word, 1);
  EXPECT_EQ(first->mask, 1u);
  EXPECT_EQ(last31->word, 1);
  EXPECT_EQ(last31->mask, 1u << 31);
  EXPECT_EQ(element32->word, 2);
  EXPECT_EQ(element32->mask, 1u);
  EXPECT_EQ(element32->getName(), "flags[32]");
  EXPECT_EQ(element32->getInitialValue(), 1);

  std::vector<bool> bits(2, true);
  // The 5 shifts the names only: the second element is called mb[6], yet the packing still starts
  // at the first bit of a new integer. That integer is meta slot 1, after m, and both bits fit in
  // it.
  std::vector<Variable*> offset = system.addMetaBitArray("mb", 5, bits);
  EXPECT_EQ(offset[1]->getName(), "mb[6]");
  EXPECT_EQ(dynamic_cast<MetaBitVariable*>(offset[1])->word, 1);
  EXPECT_EQ(system.metaSlots(), 2);
}

TEST_F(SystemTest, PrintVariablesListsTheLayout) {
  std::ostringstream out;
  system.printVariables(out);
  std::vector<std::string> listed = lines(out.str());
  ASSERT_EQ(listed.size(), 46u);
  EXPECT_EQ(listed[0], "0:clock:0:t(0)");
  // The fields of a state or meta variable are index, kind, minimum, maximum, initial value, slot
  // and name. So a has the range 0 to 3, starts at 1 and lies in slot 0.
  EXPECT_EQ(listed[2], "2:var:0:3:1:0:a");
  EXPECT_EQ(listed[3], "3:meta:-5:5:2:0:m");
  EXPECT_EQ(listed[5], "5:var:0:1:1:1:flags[1]");
  EXPECT_EQ(listed[36], "36:var:0:1:1:2:flags[32]");
  EXPECT_EQ(listed[37], "37:var:0:1:0:3:b");
  // A constant shows its value where others show a name; here it is the id of channel ub.
  EXPECT_EQ(listed[39], "39:const:2");
  EXPECT_EQ(listed[41], "41:clock:2:P.y");
  // The field before the name is empty unless the location is urgent, hence the two colons.
  EXPECT_EQ(listed[42], "42:location::idle");
  EXPECT_EQ(listed[43], "43:location:urgent:busy");
}

TEST_F(SystemTest, Lookups) {
  EXPECT_EQ(system.findVariable("a"), system.variables()[2].get());
  EXPECT_EQ(system.findVariable("flags[32]"), flags[32]);
  EXPECT_EQ(system.findVariable("nothing"), nullptr);
  EXPECT_EQ(system.findProcess("Q"), q);
  EXPECT_EQ(system.findProcess("R"), nullptr);

  // Only variables exactly of the clock or state-variable class count.
  EXPECT_EQ(system.clocksOf({0, 2, 41, 42}), (std::set<int>{0, 2}));
  // The results are offsets, not variable indexes: 2 is a in slot 0 and 37 is b in slot 3. Index 1
  // is a clock and index 5 a bit of flags, so both are passed over.
  EXPECT_EQ(system.stateOffsetsOf({1, 2, 5, 37}), (std::set<int>{0, 3}));
  EXPECT_TRUE(system.clocksOf({}).empty());
  // 46 is one past the last index. An index outside the table raises Bug, while one of another
  // kind is merely skipped.
  EXPECT_THROW(system.clocksOf({46}), Bug);
}

TEST_F(SystemTest, UpdateChains) {
  ExpressionRef first = constant(1);
  system.addAfterUpdate(first);
  // The first update is stored as it is; a comma expression appears only when a second one joins
  // it, with the earlier update on its left.
  EXPECT_EQ(system.getAfterUpdate().get(), first.get());
  ExpressionRef second = constant(2);
  system.addAfterUpdate(second);
  auto* chain = dynamic_cast<CommaExpression*>(system.getAfterUpdate().get());
  ASSERT_NE(chain, nullptr);
  EXPECT_EQ(chain->getFirst().get(), first.get());
  EXPECT_EQ(chain->getSecond().get(), second.get());
  // The before chain is separate, so the two after-updates have left it empty.
  EXPECT_EQ(system.getBeforeUpdate(), nullptr);
  system.addBeforeUpdate(first);
  EXPECT_EQ(system.getBeforeUpdate().get(), first.get());
}

TEST_F(SystemTest, DepthAndDistVariables) {
  system.addDepthVariable();
  // The second call must change nothing: a second increment would turn the after-update into a
  // comma expression and make the cast below yield null.
  system.addDepthVariable();
  Variable* depth = system.findVariable("#depth");
  ASSERT_NE(depth, nullptr);
  EXPECT_EQ(depth->min, 0);
  EXPECT_EQ(depth->max, INT_MAX);
  EXPECT_EQ(system.metaVariables().back(), depth->index());
  // One increment, stored alone in the empty after-update.
  auto* increment = dynamic_cast<IncrementVariable*>(system.getAfterUpdate().get());
  ASSERT_NE(increment, nullptr);
  EXPECT_EQ(increment->target, depth);

  // The state is built after the registration, so that metaSlots() already counts #depth and its
  // offset exists in the state.
  StateDouble state(StateDouble::Kind::discrete, 1, 4, static_cast<std::size_t>(system.metaSlots()));
  EXPECT_EQ(system.getAfterUpdate()->evaluate(&state), 0);
  EXPECT_EQ(depth->getValue(&state), 1);
  // Writing to the slot directly avoids counting up to the limit.
  state.metas[static_cast<MetaVariable*>(depth)->offset] = INT_MAX;
  system.getAfterUpdate()->evaluate(&state);
  EXPECT_EQ(depth->getValue(&state), INT_MAX);  // refused beyond the range

  system.addDistVariable();
  system.addDistVariable();
  Variable* dist = system.findVariable("#dist");
  ASSERT_NE(dist, nullptr);
  EXPECT_EQ(dist->min, INT_MIN);
  // m, #depth and #dist take one slot each. With the 46 variables of the fixture the total is 48,
  // which shows that neither repeated call registered anything.
  EXPECT_EQ(system.metaSlots(), 3);
  EXPECT_EQ(system.variables().size(), 48u);
}

TEST_F(SystemTest, TimeClock) {
  const std::size_t variables = system.variables().size();
  system.removeTimeClock();  // none registered: nothing happens
  EXPECT_EQ(system.variables().size(), variables);

  Variable* time = system.addTimeClock();
  EXPECT_EQ(time->getName(), "#time");
  // This is the clock number, not the variable index: t(0), x and P.y already hold 0 to 2.
  EXPECT_EQ(system.timeClock(), 3);
  EXPECT_EQ(system.clockCount(), 4u);
  // Asking again returns the registered clock instead of adding another.
  EXPECT_EQ(system.addTimeClock(), time);
  system.removeTimeClock();
  EXPECT_EQ(system.timeClock(), -1);
  EXPECT_EQ(system.clockCount(), 3u);
  EXPECT_EQ(system.variables().size(), variables);

  // Dropping "#time" after other registrations would drop the wrong variable.
  system.addTimeClock();
  // One later variable is enough: #time is then no longer the last in the table, and removal is
  // refused.
  system.addStaticVariable("late", 0, 1);
  EXPECT_THROW(system.removeTimeClock(), Bug);
}

TEST_F(SystemTest, TruncateVariables) {
  const std::size_t size = system.variables().size();
  system.addStaticVariable("f.return", INT_MIN, INT_MAX);
  system.addStaticVariable("f.i", 0, 3);
  // The argument is the number of variables to keep, so size + 1 keeps f.return and drops f.i.
  system.truncateVariables(size + 1);
  EXPECT_EQ(system.variables().size(), size + 1);
  EXPECT_EQ(system.variables().back()->getName(), "f.return");
  // Only size + 1 variables are left, and truncating cannot lengthen the table.
  EXPECT_THROW(system.truncateVariables(size + 2), Bug);
  // The locations' variables are not in a state list; state variables are.
  EXPECT_THROW(system.truncateVariables(3), Bug);
}

// Whichever index list names a variable, dropping it is refused, also when
// unlisted variables follow it; dropping only the variables after it is not.
TEST(SystemTruncateTest, RefusesEveryListedKind) {
  struct Case {
    const char* kind;
    // A plain function pointer suffices because the lambdas capture nothing; the system comes in
    // as the argument.
    void (*add)(System&);
  };
  const Case cases[] = {
      {"state variable", [](System& s) { s.addStateVariable("v", 0, 3, 0); }},
      {"meta variable", [](System& s) { s.addMetaVariable("m", 0, 3, 0); }},
      {"state bit array", [](System& s) { s.addStateBitArray("b", 0, std::vector<bool>(3, true)); }},
      {"meta bit array", [](System& s) { s.addMetaBitArray("mb", 0, std::vector<bool>(3, false)); }},
      {"clock", [](System& s) { s.addClockVariable("x"); }},
      {"depth variable", [](System& s) { s.addDepthVariable(); }},
  };
  for (const Case& c : cases) {
    // Each kind gets a fresh system, so the lists hold nothing from an earlier case.
    System system;
    system.addClockVariable("t(0)");
    system.addStaticVariable("before", 0, 1);
    const std::size_t first = system.variables().size();
    c.add(system);
    const std::size_t listedEnd = system.variables().size();
    // Two variables that no index list names follow the listed ones. A check of the last variable
    // alone would miss the listed variable further down.
    system.addStaticVariable("f.return", INT_MIN, INT_MAX);
    system.addConstantVariable(7);
    EXPECT_THROW(system.truncateVariables(first), Bug) << c.kind;
    // Cuts off just the last listed variable. For a bit array this would keep two of its three
    // elements: first is 2, listedEnd is 5 and the cut is at 4.
    EXPECT_THROW(system.truncateVariables(listedEnd - 1), Bug) << c.kind;
    EXPECT_NO_THROW(system.truncateVariables(listedEnd)) << c.kind;
    EXPECT_EQ(system.variables().size(), listedEnd) << c.kind;
  }
}

// The model walk: for each process its locations, its edges, the process;
// the system last.
TEST_F(SystemTest, ModelWalkOrder) {
  // The walk is taken after setup, with the locations and edges of both processes in place.
  system.setupProcesses();
  modeltest::WalkRecorder walk;
  system.accept(walk);
  EXPECT_EQ(walk.seen, (std::vector<std::string>{"idle", "busy", "idle->busy", "busy->idle", "P", "wait", "wait->wait",
                                                 "Q", "system"}));
}

TEST_F(SystemTest, SetupUsesTheChannelTable) {
  system.setupProcesses();
  // The edge leaving idle sends on ub, which is urgent and broadcast. The edge of Q carries -ub
  // and only receives, so its location lists no send.
  EXPECT_EQ(p->locations[0]->urgentBroadcastSends.size(), 1u);
  EXPECT_TRUE(q->locations[0]->urgentBroadcastSends.empty());
  // The edge of Q leads from wait back to wait, which makes the location the entry of a loop.
  EXPECT_TRUE(q->locations[0]->loopEntry);
  EXPECT_EQ(ChannelTable::global().urgentCount(), 1);
}

TEST_F(SystemTest, StatisticsAndDump) {
  system.setupProcesses();
  // The counters are set by hand, each to a different value, so that a number printed under the
  // wrong heading or at the wrong item shows up.
  p->locations[1]->entries = 3;
  p->locations[1]->timeSpent = 2.5;
  p->edges[0]->visits = 4;
  std::ostringstream out;
  system.printStatistics(out);
  EXPECT_EQ(out.str(),
            "\nEntered locations:\nP.idle => 0\nP.busy => 3\nQ.wait => 0\n"
            "\nTime spent in locations:\nP.idle => 0\nP.busy => 2.5\nQ.wait => 0\n"
            "\nVisited edges: \nP.idle->P.busy { , sync,  } => 4\nP.busy->P.idle { , tau,  } => 0\n"
            "Q.wait->Q.wait { , sync,  } => 0\n");

  // Despite its name the reset covers the edges' visit counts too.
  system.resetLocationStatistics();
  EXPECT_EQ(p->locations[1]->entries, 0);
  EXPECT_EQ(p->locations[1]->timeSpent, 0.0);
  EXPECT_EQ(p->edges[0]->visits, 0);

  std::ostringstream dump;
  system.dump(dump);
  // rfind with position 0 can match only at the start, so this compares the prefix and leaves the
  // rest of the dump open.
  EXPECT_EQ(dump.str().rfind("The system has 2 processes.\n\nProcess: P\n", 0), 0u);
}

// The variables a system registers are counted objects: one still held when
// the system is gone keeps its name, value and layout line (the sanitizer
// build reports memory freed with the system).
TEST(SystemLifetimeTest, RegisteredVariablesOutliveTheSystem) {
  // Declared outside the block so that the references live longer than the system.
  std::vector<ObjectRef<Variable>> kept;
  // Hides the helper function of the same name for the rest of this test.
  std::vector<std::string> lines;
  {
    System system;
    system.addClockVariable("t(0)");
    for (int k = 0; k < 3000; ++k) {
      // t(0) has index 0, so variable k has index k + 1. Index 5 is k = 4, named a0[4] with
      // initial value 4; index 2999 is k = 2998 = 46 * 64 + 54, named a46[54].
      system.addStateVariable("a" + std::to_string(k / 64) + "[" + std::to_string(k % 64) + "]", 0, 9, k % 10);
    }
    kept.push_back(system.variables()[5]);
    kept.push_back(system.addStaticVariable("return", -3, 3));
    kept.push_back(system.addConstantVariable(17));
    kept.push_back(system.variables()[2999]);
    // The lines are recorded while the system still exists, for comparison with those printed
    // after it is gone.
    for (const ObjectRef<Variable>& v : kept) {
      std::ostringstream line;
      v->print(line);
      lines.push_back(line.str());
    }
  }
  // The empty name belongs to the constant, which has none.
  const char* const names[] = {"a0[4]", "return", "", "a46[54]"};
  for (std::size_t i = 0; i < kept.size(); ++i) {
    std::ostringstream line;
    kept[i]->print(line);
    EXPECT_EQ(line.str(), lines[i]);
    EXPECT_EQ(kept[i]->getName(), names[i]) << lines[i];
  }
  EXPECT_EQ(lines[0], "5:var:0:9:4:4:a0[4]");
  // A static variable keeps its value in itself, so it can be written and read without a state. -3
  // is the lower end of its range.
  EXPECT_TRUE(kept[1]->setValue(nullptr, -3));
  EXPECT_EQ(kept[1]->getValue(nullptr), -3);
  EXPECT_EQ(kept[2]->evaluate(nullptr), 17);
  // The system is gone, so these are the references that kept the variables alive; they are
  // released here, inside the test.
  kept.clear();
}

TEST(SystemEmptyTest, NewSystem) {
  System system;
  EXPECT_TRUE(system.variables().empty());
  EXPECT_EQ(system.clockCount(), 0u);
  EXPECT_EQ(system.timeClock(), -1);
  EXPECT_TRUE(system.symbolicCheckable);
  EXPECT_FALSE(system.globalState);
  EXPECT_FALSE(system.localExtrapolation);
  EXPECT_FALSE(system.strictControllableGuards);
  EXPECT_TRUE(system.channelPriorities().empty());
  EXPECT_EQ(System::zeroQuery(nullptr), 0);
  // Only t(0): every zone still has one dimension.
  system.addClockVariable("t(0)");
  EXPECT_EQ(system.clockCount(), 1u);

  std::ostringstream out;
  system.printStatistics(out);
  // The three headings are printed even without a process, and the last one ends in a space before
  // its newline.
  EXPECT_EQ(out.str(), "\nEntered locations:\n\nTime spent in locations:\n\nVisited edges: \n");
}

// ---- Channel priorities, with the names of the channels in the message.

class SystemPriorityTest : public testing::Test {
 protected:
  void SetUp() override {
    ChannelTable& channels = ChannelTable::global();
    channels.clear();
    // The channels get the ids 1, 2 and 3 in this order; id 0 stands for the default priority and
    // is printed as "default".
    for (const char* name : {"a", "b", "c"}) {
      channels.add(false, false, name);
    }
    system.prioritiesDeclared = true;
    // The argument counts the channels without default, so three channels give a matrix of four
    // rows.
    system.resetChannelPriorities(channels.size());
  }
  void TearDown() override { ChannelTable::global().clear(); }

  System system;
};

TEST_F(SystemPriorityTest, CycleIsReportedWithChannelNames) {
  struct Case {
    const char* name;
    // Every channel of the first list is placed above every channel of the second.
    std::vector<std::pair<std::vector<int>, std::vector<int>>> orders;  // (higher, lower)
    const char* message;
  };
  // The last case puts a above default, default above c and c above a. No single order contradicts
  // another there, so the cycle appears only when the orders are followed through.
  const Case cases[] = {
      {"two channels both ways", {{{2}, {1}}, {{1}, {2}}}, "$Inconsistent_priorities_for_channels a $and b"},
      {"a channel above itself", {{{3}, {3}}}, "$Inconsistent_priorities_for_channels c $and c"},
      {"cycle through default",
       {{{1}, {0}}, {{0}, {3}}, {{3}, {1}}},
       "$Inconsistent_priorities_for_channels default $and a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the orders of the previous case, which would otherwise add their own cycles.
    system.resetChannelPriorities(3);
    for (const auto& [higher, lower] : c.orders) {
      system.orderChannels(higher, lower);
    }
    std::string message;
    EXPECT_FALSE(system.checkChannelPriorities(message));
    EXPECT_EQ(message, c.message);
    EXPECT_FALSE(system.layeredPriorities);
  }
}

TEST_F(SystemPriorityTest, LayeredWhenUnnamedChannelsStandWithDefault) {
  // default < a < b; c is not named.
  system.orderChannels({1}, {0});
  system.orderChannels({2}, {1});
  // The flags are indexed by channel id, with default first, so the false entry is c. It takes the
  // level of default, which is why a and b stand above channel 3 as well.
  system.completeChannelPriorities({true, true, true, false});
  std::string message = "untouched";
  EXPECT_TRUE(system.checkChannelPriorities(message));
  // The message is written only on failure; a successful check leaves the caller's text as it was.
  EXPECT_EQ(message, "untouched");
  EXPECT_TRUE(system.layeredPriorities);
  EXPECT_TRUE(system.channelPriorities().test(1, 3));
  EXPECT_TRUE(system.channelPriorities().test(2, 3));
  // Never ordered directly: it follows from b above a and a above default.
  EXPECT_TRUE(system.channelPriorities().test(2, 0));
}

TEST_F(SystemPriorityTest, ChainWithoutDefaultIsNotLayered) {
  // a < b < c is a consistent chain, but default is related to none of the three, so the channels
  // do not fall into layers.
  system.orderChannels({2}, {1});
  system.orderChannels({3}, {2});
  std::string message;
  EXPECT_TRUE(system.checkChannelPriorities(message));
  EXPECT_FALSE(system.layeredPriorities);
  EXPECT_TRUE(system.channelPriorities().test(3, 1));
}

TEST(SystemPriorityNoChannelsTest, ProcessPrioritiesOnlyGiveALayeredOneByOneMatrix) {
  ChannelTable::global().clear();
  System system;
  // Without channels only default remains, which gives the single row and forms one layer by
  // itself.
  system.resetChannelPriorities(0);
  std::string message;
  EXPECT_TRUE(system.checkChannelPriorities(message));
  EXPECT_TRUE(system.layeredPriorities);
  EXPECT_EQ(system.channelPriorities().dimension(), 1u);
}

// ---- Clock rates of the current locations.

class ClockRateTest : public testing::Test {
 protected:
  void SetUp() override {
    ChannelTable::global().clear();
    system.addClockVariable("t(0)");
    for (int k = 1; k < 34; ++k) {
      system.addClockVariable(k == 1 ? "x" : "z" + std::to_string(k));  // 34 clocks: two words
    }
    system.reserveLocations(2);
    p = modeltest::addProcess(system, "P", 1);
    q = modeltest::addProcess(system, "Q", 1, "q");
    // The state stands in the first location of both processes, the same locations to which rate()
    // adds its entries.
    state.locations = {p->locations[0], q->locations[0]};
  }

  // The rate goes to the first location of the process, the one the state is in. Entries add up,
  // so a test that needs a fresh start clears rates itself.
  void rate(Process* process, int clock, double value) {
    process->locations[0]->addClockRate(constant(clock), ExpressionRef(new modeltest::RealValue(value)), true);
  }

  // Returns the message of the refused rate, or "no failure". Only RuntimeException is caught, so
  // a Bug still escapes and fails the test. The text is copied into the returned string before the
  // exception object goes away.
  std::string failure() {
    std::vector<uint32_t> stopped(2, 0);
    try {
      system.checkClockRates(&state, stopped.data());
    } catch (const RuntimeException& e) {
      return e.what();
    }
    return "no failure";
  }

  System system;
  Process* p = nullptr;
  Process* q = nullptr;
  StateDouble state;
};

TEST_F(ClockRateTest, NoRateLeavesTheArrayAlone) {
  // The odd fill value makes any write visible, including one that merely clears the array.
  std::vector<uint32_t> stopped(2, 0xdeadbeef);
  EXPECT_FALSE(system.checkClockRates(&state, stopped.data()));
  EXPECT_EQ(stopped, (std::vector<uint32_t>{0xdeadbeef, 0xdeadbeef}));
}

TEST_F(ClockRateTest, StoppedClocksAreMarkedInWWords) {
  // Both processes stop clock 33, which is allowed because they agree; x runs at rate 1 and gets
  // no mark. 33 / 32 = 1 and 33 % 32 = 1, so the mark is bit 1 of the second word. The first word
  // must end up as 0, not keep its old filling.
  rate(p, 33, 0);
  rate(p, 1, 1);
  rate(q, 33, 0);
  std::vector<uint32_t> stopped(2, 0xdeadbeef);  // exactly (34+31)/32 words
  EXPECT_TRUE(system.checkClockRates(&state, stopped.data()));
  EXPECT_EQ(stopped, (std::vector<uint32_t>{0u, 0b10u}));

  // Running clocks only: the array is cleared, the answer false.
  System& s = system;
  p->locations[0]->rates.clear();
  q->locations[0]->rates.clear();
  rate(p, 1, 1);
  // Differs from a state without rates: one rate is present, so the array is written although no
  // clock is stopped.
  EXPECT_FALSE(s.checkClockRates(&state, stopped.data()));
  EXPECT_EQ(stopped, (std::vector<uint32_t>{0u, 0u}));
}

TEST_F(ClockRateTest, BadRatesAreRefused) {
  struct Case {
    const char* name;
    std::vector<std::pair<bool, double>> rates;  // (in P, rate) of clock x
    const char* message;
  };
  // The message prints the rate as an integer, so 0.5 appears as 0, although the comparison sees
  // the fraction and refuses it. A conflict is reported at Q because P's rate is taken first; two
  // equal rates do not conflict.
  const Case cases[] = {
      {"rate 2", {{true, 2.0}}, "[P.l0:x] Clock rate(2) must be 0 or 1."},
      {"rate 0.5", {{true, 0.5}}, "[P.l0:x] Clock rate(0) must be 0 or 1."},
      {"1 then 0", {{true, 1.0}, {false, 0.0}}, "[Q.q0] Conflicting x'==0"},
      {"0 then 1", {{true, 0.0}, {false, 1.0}}, "[Q.q0] Conflicting x'==1"},
      {"0 then 0", {{true, 0.0}, {false, 0.0}}, "no failure"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both lists are emptied, since a rate left from the case before could raise a conflict of its
    // own.
    p->locations[0]->rates.clear();
    q->locations[0]->rates.clear();
    for (auto [inP, value] : c.rates) {
      rate(inP ? p : q, 1, value);
    }
    EXPECT_EQ(failure(), c.message);
  }
}

TEST_F(ClockRateTest, ClockOutsideTheTableIsABug) {
  // The clocks are numbered 0 to 33, so 34 is the first number outside. Such a number is an
  // internal error, raised as Bug rather than as the RuntimeException used for bad rates.
  rate(p, 34, 0);
  std::vector<uint32_t> stopped(2, 0);
  EXPECT_THROW(system.checkClockRates(&state, stopped.data()), Bug);
}

}  // namespace
