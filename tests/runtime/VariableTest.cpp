/*
 * Exercises the variable kinds of the runtime: the text each prints, the values it accepts, where
 * those values are stored, and the arena that carves variables out of blocks. Where a state is
 * involved, the tests use a StateDouble whose arrays they fill and inspect directly, so a setter
 * is checked against the storage itself and not only against its own getter. Static, constant and
 * clock variables are also read with a null state, because those reads do not need one. The
 * printing helper registers an index on the variable it prints, a side effect that the arena tests
 * later check.
 */
#include "runtime/Variable.h"

#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "StateDouble.h"
#include "base/Exceptions.h"

using runtimetest::StateDouble;

namespace {
// The index is set before streaming because it leads the printed form. Setting it also records the
// index in the variable's reads, so the variable is changed by being printed.
std::string printed(Variable& variable, int index) {
  variable.setIndex(index);
  std::ostringstream out;
  out << variable;
  return out.str();
}

// Stand-ins for two locations of the store: only their addresses matter here.
const Location* const here = reinterpret_cast<const Location*>(0x1000);
const Location* const there = reinterpret_cast<const Location*>(0x2000);
}  // namespace

TEST(VariableTest, PrintFormsOfTheLayoutListing) {
  // The constructor takes initial value, minimum, maximum, name, slot, while the listing prints
  // minimum, maximum, initial value, slot, name: (2, -1, 5, "x", 3) comes out as -1:5:2:3:x.
  StateVariable state(2, -1, 5, "x", 3);
  MetaVariable meta(0, 0, 9, "m", 1);
  StateBitVariable stateBit("b[33]", 33, true, 7);
  MetaBitVariable metaBit("mb[0]", 0, false, 2);
  StaticVariable local(INT_MIN, INT_MAX, "return");
  ClockVariable clock("y", 4);
  LocationVariable urgentCommitted("P.l0", 1, here, true, true);
  LocationVariable committed("P.l1", 1, there, false, true);
  LocationVariable plain("P.l2", 1, there, false, false);
  ConstantVariable constant(42);
  Variable unknown(0, 0, 0, "u");

  EXPECT_EQ(printed(state, 5), "5:var:-1:5:2:3:x");
  EXPECT_EQ(printed(meta, 6), "6:meta:0:9:0:1:m");
  // The bit number 33 shows up only inside the name; the numeric fields are the range 0 to 1, the
  // initial value 1 and the slot 7.
  EXPECT_EQ(printed(stateBit, 7), "7:var:0:1:1:7:b[33]");
  EXPECT_EQ(printed(metaBit, 8), "8:meta:0:1:0:2:mb[0]");
  EXPECT_EQ(printed(local, 9), "9:static:-2147483648:2147483647:return");
  EXPECT_EQ(printed(clock, 10), "10:clock:4:y");
  // With both flags set, urgent wins over committed.
  EXPECT_EQ(printed(urgentCommitted, 11), "11:location:urgent:P.l0");
  EXPECT_EQ(printed(committed, 12), "12:location:committed:P.l1");
  // A location with neither flag keeps its empty field, hence the two colons in a row.
  EXPECT_EQ(printed(plain, 13), "13:location::P.l2");
  EXPECT_EQ(printed(constant, 14), "14:const:42");
  // The base class form is the one that ends in a newline.
  EXPECT_EQ(printed(unknown, 15), "15:unknown\n");
}

TEST(VariableTest, AFreshVariableHasIndexZeroAndNoReadsUntilRegistered) {
  StateVariable v(0, 0, 3, "v", 0);
  EXPECT_EQ(v.index(), 0);
  // An index of 0 does not tell whether setIndex was called; the empty reads set does.
  EXPECT_TRUE(v.reads.empty());
  v.setIndex(12);
  EXPECT_EQ(v.index(), 12);
  EXPECT_EQ(v.reads, std::set<int>{12});
  EXPECT_TRUE(v.writes.empty());
}

TEST(VariableTest, ValuesOutsideTheRangeAreRefusedAndLeaveTheStateAlone) {
  StateDouble state;
  StateVariable v(0, 0, 3, "v", 1);
  MetaVariable m(0, -2, 2, "m", 0);
  StaticVariable s(-1, 1, "s");
  struct Case {
    Variable* variable;
    int32_t value;
    bool stored;
  };
  // The cases run in order on shared storage, so a refused one must preserve what an earlier one
  // stored: after v := 3, both 4 and -1 leave 3 in place. Both bounds are themselves accepted.
  const Case cases[] = {
      {&v, 3, true},  {&v, 4, false}, {&v, -1, false}, {&v, 0, true},  {&m, -2, true},
      {&m, 3, false}, {&s, 1, true},  {&s, -2, false}, {&s, 2, false},
  };
  for (const Case& c : cases) {
    const int32_t before = c.variable->getValue(&state);
    EXPECT_EQ(c.variable->setValue(&state, c.value), c.stored) << c.variable->name() << " := " << c.value;
    EXPECT_EQ(c.variable->getValue(&state), c.stored ? c.value : before) << c.variable->name() << " := " << c.value;
  }

  ASSERT_TRUE(v.setValue(&state, 3));
  // The sum is checked against the range, not the increment: 3 + 1 = 4 exceeds the maximum 3,
  // while 3 - 2 = 1 fits.
  EXPECT_FALSE(v.addValue(&state, 1));
  EXPECT_EQ(state.written[1], 3);
  EXPECT_TRUE(v.addValue(&state, -2));
  EXPECT_EQ(state.written[1], 1);
}

// Concurrent searches call the same functions: every thread has its own
// value of a static variable, 0 until the thread writes it.
TEST(VariableTest, StaticValueBelongsToTheThread) {
  StaticVariable local(INT_MIN, INT_MAX, "f.k");
  EXPECT_EQ(local.getValue(nullptr), INT_MIN) << "starts at min on the thread that made it";
  ASSERT_TRUE(local.setValue(nullptr, 5));
  // The starting value -1 differs from both expected results, so a missing assignment in the
  // thread would show.
  int32_t before = -1;
  int32_t after = -1;
  // The join comes before the checks, so the captured locals are read only once the thread has
  // finished writing them.
  std::thread([&] {
    before = local.getValue(nullptr);
    local.setValue(nullptr, 7);
    after = local.getValue(nullptr);
  }).join();
  EXPECT_EQ(before, 0);
  EXPECT_EQ(after, 7);
  EXPECT_EQ(local.getValue(nullptr), 5);
}

TEST(VariableTest, AddValueBeyondThe32BitRangeIsRefused) {
  StaticVariable result(INT_MIN, INT_MAX, "return");
  ASSERT_TRUE(result.setValue(nullptr, INT_MAX));
  // The range check alone cannot catch this: the range spans all 32-bit values, so a sum wrapped
  // to INT_MIN would lie inside it.
  EXPECT_FALSE(result.addValue(nullptr, 1));
  EXPECT_EQ(result.getValue(nullptr), INT_MAX);
  ASSERT_TRUE(result.setValue(nullptr, INT_MIN));
  EXPECT_FALSE(result.addValue(nullptr, -1));
  // The result -1 is INT_MIN + INT_MAX, which also shows that the refused addition before it left
  // INT_MIN in place.
  EXPECT_TRUE(result.addValue(nullptr, INT_MAX));
  EXPECT_EQ(result.getValue(nullptr), -1);
}

TEST(VariableTest, StateVariablesReadTheReadOnlyFormAndWriteTheWritableForm) {
  StateDouble state;
  state.read = {70, 71, 72, 73};
  StateVariable v(0, 0, 100, "v", 2);
  EXPECT_EQ(v.getValue(&state), 72);
  EXPECT_TRUE(v.setValue(&state, 5));
  EXPECT_EQ(state.written[2], 5);
  // The write went to the other array, so the read form still holds its own 72.
  EXPECT_EQ(state.read[2], 72);
}

TEST(VariableTest, PackedBitsTakeTheBitNumberModulo32AndAreReadThroughTheWritableForm) {
  StateDouble state;
  state.read = {0, 0, 0, 0};  // a decorator's read array must not be consulted for bits
  StateBitVariable bit33("b[33]", 33, false, 1);
  StateBitVariable bit31("b[31]", 31, true, 0);
  // 33 modulo 32 is 1, giving the mask 1 << 1 = 2; bit 31 gives 1 << 31.
  EXPECT_EQ(bit33.mask, 2u);
  EXPECT_EQ(bit31.mask, 0x80000000u);
  EXPECT_EQ(bit31.getInitialValue(), 1);
  EXPECT_EQ(bit33.min, 0);
  EXPECT_EQ(bit33.max, 1);

  // A bit does not refuse 7 or, below, -1 as out of range: a nonzero value sets the masked bit, so
  // the word becomes 2 and reads back as 1.
  EXPECT_TRUE(bit33.setValue(&state, 7));
  EXPECT_EQ(state.written[1], 2);
  EXPECT_EQ(bit33.getValue(&state), 1);
  EXPECT_TRUE(bit31.setValue(&state, -1));
  // Bit 31 is the sign bit, so the word is negative, yet the getter must still return 1.
  EXPECT_EQ(state.written[0], INT32_MIN);
  EXPECT_EQ(bit31.getValue(&state), 1);
  EXPECT_TRUE(bit33.setValue(&state, 0));
  EXPECT_EQ(state.written[1], 0);
  EXPECT_EQ(bit33.getValue(&state), 0);
  EXPECT_EQ(state.written[0], INT32_MIN);  // the neighbour word is untouched

  MetaBitVariable meta("mb[32]", 32, false, 3);
  EXPECT_EQ(meta.mask, 1u);
  EXPECT_TRUE(meta.setValue(&state, 1));
  EXPECT_EQ(state.metas[3], 1);
  EXPECT_EQ(meta.getValue(&state), 1);
  // Meta bits live in their own array; the same slot of the ordinary one stays 0.
  EXPECT_EQ(state.written[3], 0);
}

TEST(VariableTest, ClockVariableNamesItsClockAndResetsIt) {
  ClockVariable clock("x", 3);
  // Reading yields the clock's number, a constant, whereas setValue below changes that clock's
  // reading in the state.
  EXPECT_EQ(clock.getValue(nullptr), 3);
  EXPECT_EQ(clock.evaluate(nullptr), 3);
  EXPECT_TRUE(clock.isConstant());
  EXPECT_EQ(clock.max, 0x3fffffff);
  EXPECT_EQ(clock.getName(), "x");

  StateDouble state(StateDouble::Kind::concrete, 4);
  state.readings = {0, 1.5, 2.5, 3.5};
  EXPECT_TRUE(clock.setValue(&state, 5));
  EXPECT_EQ(state.readings[3], 5.0);
  EXPECT_FALSE(clock.setValue(&state, -1));
  // This is one above the maximum 0x3fffffff.
  EXPECT_FALSE(clock.setValue(&state, 0x40000000));
  EXPECT_EQ(state.readings[3], 5.0);
  EXPECT_EQ(state.readings[2], 2.5);
}

TEST(VariableTest, LocationVariableTellsWhetherTheProcessIsInItsLocation) {
  StateDouble state;
  // The array is indexed by process: process 0 is at there and process 1 at here, so the same
  // location gives 0 for one and 1 for the other.
  state.locations = {there, here};
  LocationVariable inHere("P.here", 1, here, false, false);
  LocationVariable otherProcess("Q.here", 0, here, false, false);
  EXPECT_EQ(inHere.evaluate(&state), 1);
  EXPECT_EQ(otherProcess.evaluate(&state), 0);
  EXPECT_FALSE(inHere.isConstant());
}

TEST(VariableTest, KindsThatCannotBeAssignedRaiseBug) {
  StateDouble state;
  state.locations = {here};
  ConstantVariable constant(42);
  LocationVariable location("P.l", 0, here, false, false);
  Variable plain(7, 0, 10, "p");
  for (Variable* v : std::initializer_list<Variable*>{&constant, &location, &plain}) {
    try {
      v->setValue(&state, 1);
      // Reached only when setValue returns normally. The failure is not fatal, so the remaining
      // kinds are still tried.
      ADD_FAILURE() << "setValue accepted on " << v->name();
    } catch (const Bug& bug) {
      EXPECT_STREQ(bug.what(), "Variable::setValue() should never be called.");
    }
  }
  EXPECT_EQ(constant.evaluate(nullptr), 42);
  EXPECT_TRUE(constant.isConstant());
  EXPECT_EQ(constant.getName(), "");
  EXPECT_EQ(plain.evaluate(nullptr), 7);
}

TEST(VariableTest, NegationWrapsTheVariable) {
  StateDouble state;
  ExpressionRef v(new StateVariable(0, 0, 1, "v", 0));
  ExpressionRef notV = v->negate();
  EXPECT_EQ(notV->evaluate(&state), 1);
  // Writing straight into the storage shows that the negation reads the variable anew at each
  // evaluation.
  state.written[0] = 1;
  EXPECT_EQ(notV->evaluate(&state), 0);
  // Negating twice gives back the original object, not a second wrapper.
  EXPECT_EQ(notV->negate().get(), v.get());
}

// Variables carved by an arena behave as the ones made with `new`: the same
// name, print form and values, for every kind and for names of every length
// (the empty one of constants, and one longer than a block, which the arena
// makes with `new`).
TEST(VariableArenaTest, CarvedVariablesMatchTheOnesMadeWithNew) {
  const std::string longName(VariableArena::BLOCK_BYTES, 'n');
  const std::string names[] = {"", "x", "a12345[63]", longName};
  for (const std::string& name : names) {
    VariableArena arena;
    struct Pair {
      const char* kind;
      ObjectRef<Variable> carved;
      ObjectRef<Variable> made;
    };
    // make takes the name first, then the constructor's arguments with its own name parameter
    // still in place. ConstantVariable has no such parameter, so only its carved form can be given
    // a name.
    const Pair pairs[] = {
        {"state", arena.make<StateVariable>(name, 2, -1, 5, "", 3), new StateVariable(2, -1, 5, name, 3)},
        {"meta", arena.make<MetaVariable>(name, 0, 0, 9, "", 1), new MetaVariable(0, 0, 9, name, 1)},
        {"state bit", arena.make<StateBitVariable>(name, "", 33, true, 7), new StateBitVariable(name, 33, true, 7)},
        {"meta bit", arena.make<MetaBitVariable>(name, "", 0, false, 2), new MetaBitVariable(name, 0, false, 2)},
        {"static", arena.make<StaticVariable>(name, -4, 4, ""), new StaticVariable(-4, 4, name)},
        {"clock", arena.make<ClockVariable>(name, "", 4), new ClockVariable(name, 4)},
        {"location", arena.make<LocationVariable>(name, "", 1, here, true, false),
         new LocationVariable(name, 1, here, true, false)},
        {"constant", arena.make<ConstantVariable>(name, 42), new ConstantVariable(42)},
    };
    for (const Pair& p : pairs) {
      const std::string input =
          std::string(p.kind) + " named " + name.substr(0, 20) + " (" + std::to_string(name.size()) + " characters)";
      // Compared with the requested name and not with the other variable's, since a constant made
      // with new has an empty one.
      EXPECT_EQ(p.carved->getName(), name) << input;
      EXPECT_EQ(printed(*p.carved, 9), printed(*p.made, 9)) << input;
      // Index 9 was registered by the printing just above, so this check must follow it.
      EXPECT_EQ(p.carved->reads, std::set<int>{9}) << input;
      EXPECT_TRUE(p.carved->writes.empty()) << input;
      EXPECT_EQ(p.carved->isConstant(), p.made->isConstant()) << input;
      EXPECT_EQ(p.carved->getInitialValue(), p.made->getInitialValue()) << input;
    }
  }
}

// A carved variable is counted like any expression: it stays usable after
// the arena is gone and after many more variables filled further blocks, and
// the last release frees it (the sanitizer build reports a block freed too
// early or never).
TEST(VariableArenaTest, CarvedVariablesOutliveTheArenaAndTheirNeighbours) {
  std::vector<ObjectRef<Variable>> kept;
  {
    VariableArena arena;
    for (int k = 0; k < 20000; ++k) {
      ObjectRef<Variable> v(arena.make<StaticVariable>("s" + std::to_string(k), 0, 1000000, ""));
      ASSERT_TRUE(v->setValue(nullptr, k));
      // Keeps 0, 997, 1994 and so on up to 19940, 21 variables in all; the others lose their last
      // reference at the end of their round.
      if (k % 997 == 0) {
        kept.push_back(v);
      }
    }
  }
  for (std::size_t i = 0; i < kept.size(); ++i) {
    // The i-th kept variable was made with k = i * 997, which gives back both its name and its
    // value.
    const int k = static_cast<int>(i) * 997;
    EXPECT_EQ(kept[i]->getName(), "s" + std::to_string(k));
    EXPECT_EQ(kept[i]->getValue(nullptr), k) << kept[i]->name();
  }
  // Drops the last references after the arena has been destroyed.
  kept.clear();
}
