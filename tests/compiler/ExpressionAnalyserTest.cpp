#include "compiler/ExpressionAnalyser.h"

#include <climits>

#include "tests/compiler/CompilerFixture.h"

namespace compilertest {
namespace {

using ZYNT::IntInterval;

const char* const DECLARATIONS = R"(
  const int Z = 0;
  const int K[3] = {4, -2, 9};
  int[-3,7] r;
  int[2,9] p;
  int[0,9] q;
  int[10,20] a;
  int[-2,3] d;
  int[-10,10] m;
  int[3,4] n;
  int[0,4] f;
  int[-1,1] s;
  int[0,3] c;
  int[0,2000000000] big = 0;
  int[0,100] x;
  int[0,10] t;
  int u;
  bool b;
  int y;
  int[0,1] i;
  int[2,20] w;
  int[7,9] o;
  int arr[5];
  struct { int f1; int f2; } rec, rec2;
  int gv;
  int hv;
  int[0,5] g() { return 1; }
  int plus(int v) { return gv + v; }
  int bare() { return hv; }
  int viaRef(int &v) { return v + hv; }
  int loop() { int s = 0; for (l : int[0,4]) { s = s + arr[l]; } return s; }
)";

class ExpressionAnalyserTest : public CompilerFixture {
 protected:
  void SetUp() override { compileGlobals(DECLARATIONS); }

  ExpressionAnalyser& analyser() { return compiler->analyser(); }
  IntInterval range(const std::string& source) { return analyser().getRange(expression(source)); }

  // The first cell of a global.
  int cell(const std::string& name) { return global(name)->getOffset(); }

  CellSet reads(const std::string& source) {
    CellSet result;
    analyser().collectReads(expression(source), result);
    return result;
  }
  CellSet writes(const std::string& source) {
    CellSet result;
    analyser().collectWrites(expression(source), result);
    return result;
  }
  // The cells collectPossibleIndex lists for the operand, in its order.
  std::vector<uint32_t> possibleIndices(const std::string& source) {
    LocationSet locations;
    analyser().collectPossibleIndex(expression(source), locations);
    std::vector<uint32_t> indices;
    for (const PossibleLocation& l : locations) {
      indices.push_back(l.index);
    }
    return indices;
  }
};

TEST_F(ExpressionAnalyserTest, RangesOfExpressions) {
  struct Case {
    const char* source;
    int32_t lower;
    int32_t upper;
  };
  const Case cases[] = {
      {"5", 5, 5},           {"-r", -7, 3},       {"!Z", 1, 1},        {"!p", 0, 0},       {"!q", 0, 1},
      {"p ? 1 : 2", 1, 1},   {"Z ? 1 : 2", 2, 2}, {"q ? 1 : 2", 1, 2}, {"a / d", -20, 20}, {"m % n", -4, 4},
      {"x = 300", 300, 100}, {"++t", 1, 10},      {"t++", 0, 10},      {"r + p", -1, 16},  {"r - p", -12, 5},
      {"r * r", -21, 49},    {"p < q", 0, 1},     {"p <= 9", 1, 1},    {"p > 9", 0, 0},    {"p == 10", 0, 0},
      {"p != 1", 1, 1},      {"b && p", 0, 1},    {"p || b", 1, 1},    {"K[q]", -2, 9},    {"g()", 0, 5},
      {"u", -32767, 32767},  {"b", 0, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(range(c.source), IntInterval(c.lower, c.upper)) << c.source;
  }
}

// Cases where the bare arithmetic rules would leave out reachable values or
// wrap around.
TEST_F(ExpressionAnalyserTest, RangesCoverEveryReachableValue) {
  struct Case {
    const char* source;
    int32_t lower;
    int32_t upper;
  };
  const Case cases[] = {
      // 4 & 4 is 4: the mask must cover 4.
      {"f & f", 0, 7},
      {"f | f", 0, 7},
      {"f ^ p", 0, 15},
      // -1 << 3 is -8.
      {"s << c", -8, 8},
      {"s >> c", -1, 1},
      // A count outside [0, 31] can give anything.
      {"p << r", INT32_MIN, INT32_MAX},
      // A product that would wrap is clamped to the int range.
      {"big * big", 0, INT32_MAX},
      {"-big - big", INT32_MIN, 0},
      // Dividing by nothing but zero fails at run time: no bound.
      {"a / Z", INT32_MIN, INT32_MAX},
      {"7 % Z", INT32_MIN, INT32_MAX},
      // An initialised variable still ranges over its whole type.
      {"big", 0, 2000000000},
      // Quantifiers are truth values; a sum spans count times its body.
      {"forall (k : int[0,2]) q > k", 0, 1},
      {"exists (k : int[0,2]) q > k", 0, 1},
      {"sum (k : int[0,2]) q", 0, 27},
      {"sum (k : int[0,2]) big", 0, INT32_MAX},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(range(c.source), IntInterval(c.lower, c.upper)) << c.source;
  }
}

TEST_F(ExpressionAnalyserTest, RangeOfTypesWithoutValuesIsRefused) {
  const ZYNT::expression_t e = expression("r");
  EXPECT_THROW(analyser().rangeOfBinary(e, ZYNT::RATIO, e), UndefinedRangeException);
}

TEST_F(ExpressionAnalyserTest, PossibleIndexOfArrayElements) {
  const uint32_t base = static_cast<uint32_t>(cell("arr"));
  EXPECT_EQ(possibleIndices("arr[w]"), (std::vector<uint32_t>{base + 2, base + 3, base + 4}));

  EXPECT_TRUE(possibleIndices("arr[o]").empty());

  EXPECT_EQ(analyser().singleLocation(expression("arr[2]")).index, base + 2);
  EXPECT_EQ(analyser().singleLocation(expression("arr[i]")).symbol, nullptr);
  EXPECT_EQ(analyser().singleLocation(expression("rec.f2")).index, static_cast<uint32_t>(cell("rec") + 1));
  EXPECT_EQ(analyser().singleLocation(expression("p + 1")).symbol, nullptr);
}

TEST_F(ExpressionAnalyserTest, WritesAreOnlyCertainOnes) {
  EXPECT_EQ(writes("x = y + 1"), (CellSet{cell("x")}));
  EXPECT_EQ(writes("b ? (x = 1) : (x = 2)"), (CellSet{cell("x")}));
  EXPECT_EQ(writes("b ? (x = 1) : (y = 2)"), CellSet{});
  EXPECT_EQ(writes("arr[i] = 0"), CellSet{});
  EXPECT_EQ(writes("arr[1] = 0"), (CellSet{cell("arr") + 1}));
  EXPECT_EQ(writes("b && (x = 1)"), CellSet{});
  EXPECT_EQ(writes("(x = 1) && b"), (CellSet{cell("x")}));
  EXPECT_EQ(writes("rec = rec2"), (CellSet{cell("rec"), cell("rec") + 1}));
  EXPECT_EQ(writes("t++"), (CellSet{cell("t")}));
  EXPECT_EQ(writes("plus(1)"), CellSet{});
}

TEST_F(ExpressionAnalyserTest, ReadsLeaveOutTheTopLevel) {
  EXPECT_EQ(reads("x + y"), (CellSet{cell("x"), cell("y")}));
  EXPECT_EQ(reads("x"), CellSet{});
  EXPECT_EQ(reads("x = y + 1"), (CellSet{cell("y")}));
  EXPECT_EQ(reads("arr[i] = y"), (CellSet{cell("i"), cell("y")}));
  EXPECT_EQ(reads("rec == rec2"), (CellSet{cell("rec"), cell("rec") + 1, cell("rec2"), cell("rec2") + 1}));
  EXPECT_EQ(reads("b ? x : y"), (CellSet{cell("b")}));
}

TEST_F(ExpressionAnalyserTest, OperandsDesignatedThroughSeveralBranchesAreReadWhole) {
  // Each case: the expression and the cells it reads, named by variable and
  // offset from its first cell.
  struct Case {
    const char* source;
    std::vector<std::pair<const char*, int>> cells;
  };
  const Case cases[] = {
      {"x + (b ? x : y)", {{"b", 0}, {"x", 0}, {"y", 0}}},
      {"(b ? x : (i == 0 ? y : x)) * 2", {{"b", 0}, {"i", 0}, {"x", 0}, {"y", 0}}},
      {"(b ? arr : arr)[w] + 1", {{"b", 0}, {"w", 0}, {"arr", 2}, {"arr", 3}, {"arr", 4}}},
      {"(b ? rec : rec2).f2 + (b ? rec : rec).f1", {{"b", 0}, {"rec", 0}, {"rec", 1}, {"rec2", 1}}},
      {"arr[i] + arr[w]", {{"i", 0}, {"w", 0}, {"arr", 0}, {"arr", 1}, {"arr", 2}, {"arr", 3}, {"arr", 4}}},
      {"rec == (b ? rec2 : rec)", {{"b", 0}, {"rec", 0}, {"rec", 1}, {"rec2", 0}, {"rec2", 1}}},
  };
  for (const Case& c : cases) {
    CellSet expected;
    for (const auto& [name, offset] : c.cells) {
      expected.insert(cell(name) + offset);
    }
    EXPECT_EQ(reads(c.source), expected) << c.source;
  }

  // The same array through both branches: each element once.
  const uint32_t base = static_cast<uint32_t>(cell("arr"));
  EXPECT_EQ(possibleIndices("(b ? arr : arr)[w]"), (std::vector<uint32_t>{base + 2, base + 3, base + 4}));
}

TEST_F(ExpressionAnalyserTest, CallsReadArgumentsAndWhatTheBodyReads) {
  const CellSet plus = reads("plus(y)");
  EXPECT_TRUE(plus.count(cell("y")));
  EXPECT_TRUE(plus.count(cell("gv")));
  // A variable the body only returns bare is not read by this rule.
  EXPECT_FALSE(reads("bare()").count(cell("hv")));
  // A reference parameter inside the body denotes nothing known there;
  // the argument itself is read at the call.
  EXPECT_EQ(reads("viaRef(y)"), (CellSet{cell("y"), cell("hv")}));
  // The iteration variable of a loop has a constant type but is no
  // constant: it indexes by its declared range.
  const CellSet loop = reads("loop()");
  for (int k = 0; k < 5; ++k) {
    EXPECT_TRUE(loop.count(cell("arr") + k)) << k;
  }
}

}  // namespace
}  // namespace compilertest
