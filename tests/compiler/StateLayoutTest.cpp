// The state layout: which variables each declaration registers, in which
// order, with which names, ranges and initial values, and the errors of
// bounds and initial values.

#include <string>
#include <vector>

#include "tests/compiler/CompilerFixture.h"
#include "zynt/model/Declarations.h"

namespace compilertest {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// The result refers into the model, which must outlive it. An unknown name throws, so a misspelt
// test case fails instead of comparing the wrong record.
const ZYNT::VariableRecord& recordOf(ZYNT::TimedAutomataSystem& model, const std::string& name) {
  for (const ZYNT::VariableRecord& v : model.globals().variables) {
    if (v.symbol.name() == name) {
      return v;
    }
  }
  throw std::logic_error("no variable " + name);
}

using StateLayout = CompilerFixture;

// A var line reads index, kind, lower bound, upper bound, initial value, state slot, name. The
// elements of a bool array share a slot, so a, b and t need slots 0, 1 and 2, three in all.
// Constants take an index but no slot, and the meta variable's slot starts again at 0. The initial
// value 5 of the bool t becomes 1.
TEST_F(StateLayout, GlobalsFollowDeclarationOrderAfterTheReferenceClock) {
  compileGlobals(
      "clock x; int[1,3] a = 2; bool b[3] = {1, 0, 1}; const bool cb[2] = {true, false};\n"
      "meta int[0,9] m = 4; const int N = 7; bool t = 5; clock y;");
  EXPECT_THAT(variableLines(), ElementsAre("0:clock:0:t(0)", "1:clock:1:x", "2:var:1:3:2:0:a", "3:var:0:1:1:1:b[0]",
                                           "4:var:0:1:0:1:b[1]", "5:var:0:1:1:1:b[2]", "6:const:1", "7:const:0",
                                           "8:meta:0:9:4:0:m", "9:const:7", "10:var:0:1:1:2:t", "11:clock:2:y"));
  EXPECT_EQ(global("b")->size, 3);
  // A symbol's offset is the index of its first variable, here the constant that holds cb[0].
  EXPECT_EQ(global("cb")->getOffset(), 6);
  EXPECT_EQ(system().stateSlots(), 3);
}

// Only the innermost bool array shares a slot: bb[0][0] and bb[0][1] lie in slot 10, but bb[1][0]
// starts slot 11. Each integer has a slot of its own, so g takes 6 to 9.
TEST_F(StateLayout, RecordsAndArraysAreFlattenedWithTheirNames) {
  compileGlobals(
      "typedef struct { int[0,3] a; bool b[2]; } Rec;\n"
      "Rec r = {2, {true, false}}; Rec rs[2]; int[0,9] g[2][2] = {{1, 2}, {3, 4}}; bool bb[2][2];");
  EXPECT_THAT(variableLines(),
              ElementsAre("0:clock:0:t(0)", "1:var:0:3:2:0:r.a", "2:var:0:1:1:1:r.b[0]", "3:var:0:1:0:1:r.b[1]",
                          "4:var:0:3:0:2:rs[0].a", "5:var:0:1:0:3:rs[0].b[0]", "6:var:0:1:0:3:rs[0].b[1]",
                          "7:var:0:3:0:4:rs[1].a", "8:var:0:1:0:5:rs[1].b[0]", "9:var:0:1:0:5:rs[1].b[1]",
                          "10:var:0:9:1:6:g[0][0]", "11:var:0:9:2:7:g[0][1]", "12:var:0:9:3:8:g[1][0]",
                          "13:var:0:9:4:9:g[1][1]", "14:var:0:1:0:10:bb[0][0]", "15:var:0:1:0:10:bb[0][1]",
                          "16:var:0:1:0:11:bb[1][0]", "17:var:0:1:0:11:bb[1][1]"));
  Symbol* r = global("r");
  EXPECT_EQ(r->size, 3);
  // Inside a record the offset counts from the record's start, so b comes at 1, after the single
  // cell of a.
  EXPECT_EQ(r->findById(1)->offset, 1);
  Symbol* rs = global("rs");
  // Two elements of three cells each. The element is the array symbol's first child and has the
  // size 3 on its own.
  EXPECT_EQ(rs->size, 6);
  EXPECT_EQ(rs->lower, 0);
  EXPECT_EQ(rs->upper, 1);
  EXPECT_EQ(rs->firstChild()->size, 3);
}

TEST_F(StateLayout, LongNamesAreKeptWhole) {
  const std::string name(300, 'v');
  compileGlobals("bool " + name + "[2]; int " + name + "w[2];");
  EXPECT_NE(variable(name + "[0]"), nullptr);
  EXPECT_NE(variable(name + "[1]"), nullptr);
  // 300 letters, the "w" and the three characters of "[1]" make 304, so nothing was cut.
  EXPECT_EQ(variable(name + "w[1]")->getName().size(), 304u);
}

// The array would have 10,000,000,000 elements, more than a 32-bit index can count. The symbols
// are only declared here, and the size computation itself must refuse before anything is
// allocated.
TEST_F(StateLayout, ALayoutBeyondTheVariableIndicesCannotBeHeld) {
  load("int[0,1] huge[100000][100000];");
  declareGlobals();
  EXPECT_THROW(compiler->computeSymbolSize(global("huge")), std::bad_alloc);
}

// Ids start at 1 and run on across declarations: 1 to 3 for c, 4 and 5 for u, 6 for bc. Each is
// stored in a constant, so a channel expression can be evaluated like other values.
TEST_F(StateLayout, ChannelsTakeConsecutiveIdsHeldByConstants) {
  compileGlobals("chan c[3]; urgent chan u[2]; broadcast chan bc;");
  EXPECT_THAT(variableLines(), ElementsAre("0:clock:0:t(0)", "1:const:1", "2:const:2", "3:const:3", "4:const:4",
                                           "5:const:5", "6:const:6"));
  const ChannelTable& channels = ChannelTable::global();
  ASSERT_EQ(channels.size(), 6u);
  EXPECT_EQ(channels.channel(1).name, "c[0]");
  EXPECT_FALSE(channels.channel(1).urgent);
  EXPECT_TRUE(channels.channel(5).urgent);
  EXPECT_EQ(channels.channel(5).name, "u[1]");
  EXPECT_TRUE(channels.channel(6).broadcast);
}

TEST_F(StateLayout, ACostTakesNoVariable) {
  load("int a;");
  // Both variables are added after load and before layOutGlobals, which then lays them out behind
  // a.
  model.declareVariable(model.globals(), ZYNT::type_t::makeBasic(ZYNT::TYPE_COST), "cost", ZYNT::expression_t());
  model.declareVariable(model.globals(), ZYNT::type_t::makeBasic(ZYNT::TYPE_BOOL), "after", ZYNT::expression_t());
  layOutGlobals();
  // The cost is given the next free index, 2, but has size 0, so the variable after it gets the
  // same index.
  EXPECT_EQ(global("cost")->getOffset(), 2);
  EXPECT_EQ(global("cost")->size, 0);
  EXPECT_EQ(global("after")->getOffset(), 2);
  EXPECT_EQ(variableLines().back(), "2:var:0:1:0:1:after");
}

// The default is the lower bound when 0 lies outside the range: 2 for int[2,9] and -5 for
// int[-5,-1].
TEST_F(StateLayout, DefaultInitialValuesLieInTheRange) {
  compileGlobals("typedef scalar[3] S; S s; int[2,9] a; int[-5,-1] n; meta bool mb[2];");
  EXPECT_THAT(variableLines(), ElementsAre("0:clock:0:t(0)", "1:var:0:2:0:0:s", "2:var:2:9:2:1:a", "3:var:-5:-1:-5:2:n",
                                           "4:meta:0:1:0:0:mb[0]", "5:meta:0:1:0:0:mb[1]"));
}

// The layout steps are run by hand on a new compiler for each case, so that the message and the
// source span of the failure can be caught. A wrong bound is reported at the declared type, even
// when an initial value is given as well; a wrong value is reported at the initialiser.
TEST_F(StateLayout, InitialValuesAndBoundsAreCheckedAtTheirSpans) {
  struct Case {
    const char* declarations;
    const char* message;
    bool atType;  // else at the initialiser
  } cases[] = {
      {"int[1,3] a = 0;", "$Initial_value_out_of_range", false},
      {"int[1,3] a = 4;", "$Initial_value_out_of_range", false},
      {"int[0,3] a[2] = {1, 7};", "$Initial_value_out_of_range", false},
      {"int[3,1] a;", "$Upper_bound_must_be_larger_than_lower_bound", true},
      {"meta int[3,1] a = 2;", "$Upper_bound_must_be_larger_than_lower_bound", true},
  };
  for (const Case& c : cases) {
    ZYNT::TimedAutomataSystem local;
    ObjectRef<Compiler> fresh = new Compiler(local);
    const std::string source = std::string(c.declarations) + "\n" + TRIVIAL_PROCESS;
    ASSERT_TRUE(ZYNT::loadTextModelBuffer(source.c_str(), local, true)) << c.declarations;
    fresh->beginCompilation();
    fresh->getRoot()->declareFrame(local.globals().frame);
    ZYNT::SourceSpan span;
    const std::string failure = failureOf(
        [&] {
          // The order within a symbol matters: its size is computed first, then its initial values
          // are prepared, and only then are its variables allocated. The test does not fix which
          // of the steps throws.
          for (Symbol* s = fresh->getRoot()->firstChild(); s != nullptr; s = s->nextSibling()) {
            fresh->computeSymbolSize(s);
            fresh->prepareInitialValues(s);
            fresh->allocateVariable(nullptr, "", s);
          }
        },
        &span);
    EXPECT_EQ(failure, c.message) << c.declarations;
    const ZYNT::VariableRecord& a = recordOf(local, "a");
    if (c.atType) {
      EXPECT_EQ(span, a.symbol.declaredType().sourceSpan()) << c.declarations;
    } else {
      // The span is that of the whole initialiser, also for {1, 7}, where only the second element
      // is out of range.
      EXPECT_EQ(span, a.initialiser.sourceSpan()) << c.declarations;
    }
  }
}

// Constants, channels and functions leave the flag unset. Ordinary, clock and meta variables set
// it, also inside an array or a record.
TEST_F(StateLayout, TheGlobalStateFlagMarksGlobalsThatLiveInTheState) {
  struct Case {
    const char* declarations;
    bool globalState;
  } cases[] = {
      {"", false},
      {"const int N = 3; chan c; int f() { return N; }", false},
      {"const bool cb[2] = {true, false};", false},
      {"bool b;", true},
      {"clock x;", true},
      {"meta int m;", true},
      {"bool b[2];", true},
      {"typedef struct { int a; } Rec; Rec r;", true},
  };
  for (const Case& c : cases) {
    ZYNT::TimedAutomataSystem local;
    ObjectRef<Compiler> fresh = new Compiler(local);
    const std::string source = std::string(c.declarations) + "\n" + TRIVIAL_PROCESS;
    ASSERT_TRUE(ZYNT::loadTextModelBuffer(source.c_str(), local, true)) << c.declarations;
    fresh->beginCompilation();
    fresh->getRoot()->declareFrame(local.globals().frame);
    bool globalState = false;
    for (Symbol* s = fresh->getRoot()->firstChild(); s != nullptr; s = s->nextSibling()) {
      fresh->computeSymbolSize(s);
      fresh->prepareInitialValues(s);
      // Unlike ||, the operator |= still calls allocateVariable once the flag is set, so each
      // symbol is laid out.
      globalState |= fresh->allocateVariable(nullptr, "", s);
    }
    EXPECT_EQ(globalState, c.globalState) << c.declarations;
    // One case declares a channel, and the table is global, so it is emptied before the next
    // compiler starts.
    ChannelTable::global().clear();
  }
}

// The variables carry the name of the process Q, not of its template P. The argument 2 is held by
// the constant at index 3, and w starts at 2 + 1 = 3 in slot 1, after v.
TEST_F(StateLayout, ProcessDeclarationsAreNamedAfterTheProcessAndKeepTheirClocks) {
  compileGlobals("int v;",
                 "process P(const int[0,2] id) { clock z; int[0,5] w = id + 1; state A; init A; }\n"
                 "Q = P(2);\nsystem Q;");
  layOutProcess("Q");
  EXPECT_THAT(variableLines(), ElementsAre("0:clock:0:t(0)", "1:var:-32767:32767:0:0:v", "2:const:0", "3:const:2",
                                           "4:clock:1:Q.z", "5:var:0:5:3:1:Q.w"));
  ASSERT_EQ(process->ownClocks.size(), 1u);
  EXPECT_EQ(process->ownClocks[0]->getName(), "Q.z");
  // Inside a process nothing counts as global state.
  compiler->setScope(global("Q"));
  // layOut returns the global-state flag. w does live in the state, but with Q as the scope the
  // result is still false.
  EXPECT_FALSE(layOut(symbolNamed(global("Q"), "w"), process, "Q."));
}

// For R, the constant at 4 holds the value 2 + 1 = 3, p at 5 holds the index 4, and q at 6 holds
// 2, the index of v. For S, p at 8 holds 1, the index of N, and q at 9 again holds 2.
TEST_F(StateLayout, AReferenceParameterHoldsTheIndexOfWhatItIsBoundTo) {
  compileGlobals("const int N = 2; int v;",
                 "process P(const int &p, int &q) { state A; init A; }\n"
                 "R = P(N + 1, v);\nS = P(N, v);\nsystem R, S;");
  layOutProcess("R");
  layOutProcess("S");
  // R's p is bound to a value: a fresh constant holds it and p points
  // there. S's p is bound to N itself.
  EXPECT_THAT(variableLines(),
              ElementsAre("0:clock:0:t(0)", "1:const:2", "2:var:-32767:32767:0:0:v", "3:const:0", "4:const:3",
                          "5:const:4", "6:const:2", "7:const:1", "8:const:1", "9:const:2"));
}

TEST_F(StateLayout, ClockAndChannelParametersOfFunctionsMustBeReferences) {
  struct Case {
    const char* declarations;
    const char* message;
  } cases[] = {
      {"void f(clock c) { c = 0; }", "$Clock_type_not_allowed,_please_use_a_reference"},
      {"void f(chan c) { }", "$Channel_type_not_allowed,_please_use_a_reference"},
  };
  for (const Case& c : cases) {
    ZYNT::TimedAutomataSystem local;
    ObjectRef<Compiler> fresh = new Compiler(local);
    const std::string source = std::string(c.declarations) + "\n" + TRIVIAL_PROCESS;
    ASSERT_TRUE(ZYNT::loadTextModelBuffer(source.c_str(), local, true)) << c.declarations;
    fresh->beginCompilation();
    fresh->getRoot()->declareFrame(local.globals().frame);
    Symbol* f = fresh->getRoot()->firstChild()->nextSibling();
    ZYNT::SourceSpan span;
    EXPECT_EQ(failureOf(
                  [&] {
                    fresh->computeSymbolSize(f);
                    fresh->prepareInitialValues(f);
                    fresh->allocateVariable(nullptr, "", f);
                  },
                  &span),
              c.message);
    // The parameter is the first symbol in the frame of the function's body, and the error must
    // point at its declared type rather than at the function.
    const ZYNT::SymbolRef parameter = static_cast<ZYNT::FunctionRecord*>(f->userData)->body->frame.symbolAt(0);
    EXPECT_EQ(span, parameter.declaredType().sourceSpan()) << c.declarations;
  }
}

// The function takes indices 1 to 9, which is its size: the entry constant, the return slot, then
// parameters and locals in order, with records and arrays flattened. A reference parameter holds
// an index, so r ranges from 0 to 2147483647 whatever type it refers to.
TEST_F(StateLayout, FunctionsTakeAnEntryAReturnSlotAndStaticSlots) {
  compileGlobals(
      "typedef struct { int[0,3] a; bool b; } Rec;\n"
      "int[0,9] f(int[1,4] x, bool q, int &r, Rec s) { int[0,5] l[2]; return x; }");
  EXPECT_THAT(variableLines(),
              ElementsAre("0:clock:0:t(0)", "1:const:0", "2:static:-2147483648:2147483647:return", "3:static:1:4:f.x",
                          "4:static:0:1:f.q", "5:static:0:2147483647:f.r", "6:static:0:3:f.s.a", "7:static:0:1:f.s.b",
                          "8:static:0:5:f.l[0]", "9:static:0:5:f.l[1]"));
  Symbol* f = global("f");
  EXPECT_EQ(f->returnSlot, 2);
  EXPECT_EQ(f->size, 9);
  // The offset counts from the function's first index: 1 + 5 = 6 is where f.s.a lies. The return
  // slot above is an index into all variables instead.
  EXPECT_EQ(symbolNamed(f, "s")->offset, 5);
  EXPECT_TRUE(symbolNamed(f, "x")->bound);
  // Parameters are marked as bound; locals such as l are not.
  EXPECT_FALSE(symbolNamed(f, "l")->bound);
}

}  // namespace
}  // namespace compilertest
