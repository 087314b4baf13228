// Queries over models that assign one clock from another, through modelCheck
// over pipes, under every zone extrapolation that keeps the answers exact.
// The copied clock's value reaches the copy, so the constants the query
// compares the copy with must keep the copied clock exact in the locations
// before the copy. Every verdict and bound below is worked out by hand from
// the model next to it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ModelDocuments.h"

namespace server::testing {
namespace {

/**
 * The reply of a sup query: its verdict letter, its head ("sup{P..B}") and
 * its one bound line.
 */
std::string copyBound(char letter, const std::string& head, const std::string& line) {
  return std::string("ok\n") + letter + "\nM " + head + ":\n" + line + "\n\\\n.\n-1 0 \n";
}

// y runs up to 6 in I; z makes A and B instantaneous, so x gets y's value,
// within [1, 6], on the way into B, and keeps it there. `bInvariant` adds to
// B's invariant (a model constant of x larger than the query's).
std::string copiedModel(const std::string& bInvariant) {
  return document("clock x, y, z;",
                  {Automaton("P")
                       .location("I", "y <= 6")
                       .location("A", "z <= 0")
                       .location("B", bInvariant + "z <= 0")
                       .location("C", "x <= 100")
                       .edge("I", "A", "", "", "z = 0, x = 0")
                       .edge("A", "B", "y >= 1", "", "x = y")
                       .edge("B", "C", "", "", "x = 0")},
                  "system P;");
}

// The copy goes through w: w = y into B, x = w into C. Nothing but the
// query compares x, w or y after I, so y has no constant of the model in A.
const std::string COPY_CHAIN = document("clock x, y, w, z;",
                                        {Automaton("P")
                                             .location("I", "y <= 6")
                                             .location("A", "z <= 0")
                                             .location("B", "z <= 0")
                                             .location("C", "z <= 0")
                                             .edge("I", "A", "", "", "z = 0")
                                             .edge("A", "B", "", "", "w = y")
                                             .edge("B", "C", "", "", "x = w")},
                                        "system P;");

// The model compares the copy: only x > 5 leads from B to C, so x and y
// lie within (5, 6] there.
const std::string GUARDED_COPY = document("clock x, y, z;",
                                          {Automaton("P")
                                               .location("I", "y <= 6")
                                               .location("A", "z <= 0")
                                               .location("B", "z <= 0")
                                               .location("C", "z <= 0")
                                               .edge("I", "A", "", "", "z = 0")
                                               .edge("A", "B", "", "", "x = y")
                                               .edge("B", "C", "x > 5")},
                                          "system P;");

// No constant of the model names y: y is tied to z, which stays within 10,
// and x takes y's value into B, so x stays within 10 there.
const std::string TIED_COPY = document(
    "clock x, y, z;",
    {Automaton("P").location("I", "z <= 10").location("B", "z <= 10").edge("I", "B", "", "", "x = y")}, "system P;");

// TIED_COPY through w: w = y into A, x = w into B. Only the query compares x.
const std::string TIED_CHAIN = document("clock x, y, w, z;",
                                        {Automaton("P")
                                             .location("I", "z <= 10")
                                             .location("A", "z <= 10")
                                             .location("B", "z <= 10")
                                             .edge("I", "A", "", "", "w = y")
                                             .edge("A", "B", "", "", "x = w")},
                                        "system P;");

// TIED_COPY where the model, not the query, compares the copy: x > 10 never
// holds in B, x == 10 does when y reaches 10 in I.
const std::string TIED_GUARDED = document("clock x, y, z;",
                                          {Automaton("P")
                                               .location("I", "z <= 10")
                                               .location("B", "z <= 10")
                                               .location("C")
                                               .location("D")
                                               .edge("I", "B", "", "", "x = y")
                                               .edge("B", "C", "x > 10")
                                               .edge("B", "D", "x == 10")},
                                          "system P;");

struct ClockCopyCase {
  const char* name;
  std::string document;
  std::vector<Ask> asks;
};

// The cases under one extrapolation; `sup` is the verdict letter of a sup
// query that holds.
std::vector<ClockCopyCase> copyCases(char sup) {
  return {
      {"copied",
       copiedModel(""),
       {{"E<> P.B && x > 6", fails()},
        {"E<> P.B && x == 6", holds()},
        {"E<> P.B && x < 1", fails()},
        {"A[] P.B imply x <= 6", holds()},
        {"A[] P.B imply x < 6", fails()},
        {"sup{P.B}: x", copyBound(sup, "sup{P..B}", "x <= 6")}}},
      {"copiedBelowInvariant",
       copiedModel("x <= 50 && "),
       {{"E<> P.B && x > 6", fails()},
        {"A[] P.B imply x <= 6", holds()},
        {"sup{P.B}: x", copyBound(sup, "sup{P..B}", "x <= 6")}}},
      {"chain",
       COPY_CHAIN,
       {{"E<> P.C && x > 6", fails()},
        {"E<> P.C && x == 6", holds()},
        {"A[] P.C imply x <= 6", holds()},
        {"sup{P.C}: x", copyBound(sup, "sup{P..C}", "x <= 6")},
        {"E<> P.B && w > 6", fails()}}},
      {"guarded",
       GUARDED_COPY,
       {{"E<> P.C", holds()},
        {"E<> P.C && x > 6", fails()},
        {"E<> P.C && x <= 5", fails()},
        {"A[] P.C imply y <= 6", holds()},
        {"sup{P.C}: x", copyBound(sup, "sup{P..C}", "x <= 6")}}},
      {"tied",
       TIED_COPY,
       {{"E<> P.B && x > 10", fails()},
        {"E<> P.B && x == 10", holds()},
        {"A[] P.B imply x <= 10", holds()},
        {"sup{P.B}: x", copyBound(sup, "sup{P..B}", "x <= 10")}}},
      {"tiedChain",
       TIED_CHAIN,
       {{"E<> P.B && x > 10", fails()},
        {"E<> P.B && x == 10", holds()},
        {"E<> P.A && w > 10", fails()},
        {"sup{P.B}: x", copyBound(sup, "sup{P..B}", "x <= 10")}}},
      {"tiedGuarded", TIED_GUARDED, {{"E<> P.C", fails()}, {"E<> P.D", holds()}, {"A[] not P.C", holds()}}},
  };
}

// One process: t (never reset) reaches [10, 12] in S0, where x, equal to
// t, is copied into `into` on the way from S1 to S2 by `copy`. So `into`
// lies within [10, 12] in S2 and its guard `into <= 5` never holds: Bad is
// unreachable and sup{P.S2} of `into` is 12. Nothing but the copy and the
// query compares x; `enter` is the update into S1.
std::string copiedElsewhere(const std::string& declarations, const std::string& copy, const std::string& into,
                            const std::string& enter = "") {
  return document("clock x, t;\n" + declarations,
                  {Automaton("P")
                       .location("S0", "t <= 12")
                       .location("S1", "t <= 12")
                       .location("S2", "t <= 12")
                       .location("Bad")
                       .edge("S0", "S1", "t >= 10", "", enter)
                       .edge("S1", "S2", "", "", copy)
                       .edge("S2", "Bad", into + " <= 5")},
                  "system P;");
}

// The same with an edge that chooses the array element by a select.
const std::string SELECTED_COPY =
    "<nta><declaration>clock x, t, c[2];\nvoid copy(int k) { c[k] = x; }</declaration>"
    "<template><name>P</name>"
    "<location id=\"S0\"><name>S0</name><label kind=\"invariant\">t &lt;= 12</label></location>"
    "<location id=\"S1\"><name>S1</name><label kind=\"invariant\">t &lt;= 12</label></location>"
    "<location id=\"S2\"><name>S2</name><label kind=\"invariant\">t &lt;= 12</label></location>"
    "<location id=\"Bad\"><name>Bad</name></location><init ref=\"S0\"/>"
    "<transition><source ref=\"S0\"/><target ref=\"S1\"/>"
    "<label kind=\"guard\">t &gt;= 10</label></transition>"
    "<transition><source ref=\"S1\"/><target ref=\"S2\"/>"
    "<label kind=\"select\">k : int[0,1]</label>"
    "<label kind=\"assignment\">copy(k)</label></transition>"
    "<transition><source ref=\"S2\"/><target ref=\"Bad\"/>"
    "<label kind=\"guard\">c[1] &lt;= 5</label></transition>"
    "</template><system>system P;</system></nta>";

// P copies x into y as in copiedElsewhere (`copy`, which also sets copied);
// only Q compares y, once the copy is made: y is within [10, 12] then, so
// Q's guard never holds.
std::string copiedForAnother(const std::string& declarations, const std::string& copy) {
  return document("clock x, t;\nint copied;\n" + declarations,
                  {Automaton("P")
                       .location("S0", "t <= 12")
                       .location("S1", "t <= 12")
                       .location("S2", "t <= 12")
                       .edge("S0", "S1", "t >= 10")
                       .edge("S1", "S2", "", "", copy + ", copied = 1"),
                   Automaton("Q").location("Q0").location("Bad").edge("Q0", "Bad", "copied == 1 && y <= 5")},
                  "system P, Q;");
}

// P copies x into y, Q copies y into z after it, and only the query
// compares z: z within [10, 12] in Q1 (P's invariant holds time within 12).
const std::string COPIED_ON_BY_ANOTHER =
    document("clock x, y, z, t;\nint copied;",
             {Automaton("P")
                  .location("S0", "t <= 12")
                  .location("S1", "t <= 12")
                  .location("S2", "t <= 12")
                  .edge("S0", "S1", "t >= 10")
                  .edge("S1", "S2", "", "", "y = x, copied = 1"),
              Automaton("Q").location("Q0").location("Q1").edge("Q0", "Q1", "copied == 1", "", "z = y")},
             "system P, Q;");

// TIED_CHAIN where only another process compares the copy: time stays
// within 10 (P's invariants, and P never leaves B), so x > 10 never holds.
const std::string TIED_FOR_ANOTHER = document("clock x, y, w, z;",
                                              {Automaton("P")
                                                   .location("I", "z <= 10")
                                                   .location("A", "z <= 10")
                                                   .location("B", "z <= 10")
                                                   .edge("I", "A", "", "", "w = y")
                                                   .edge("A", "B", "", "", "x = w"),
                                               Automaton("Q").location("C").location("D").edge("C", "D", "x > 10")},
                                              "system P, Q;");

// Copies that no single edge's update makes directly: in a function body
// (nested or through reference parameters), into an array element chosen by
// a variable or by a select, or compared by another process only.
std::vector<ClockCopyCase> hiddenCopyCases(char sup) {
  auto single = [&](const char* name, const std::string& document, const std::string& into) {
    return ClockCopyCase{name,
                         document,
                         {{"E<> P.Bad", fails()},
                          {"A[] not P.Bad", holds()},
                          {"E<> P.S2 && " + into + " < 10", fails()},
                          {"sup{P.S2}: " + into, copyBound(sup, "sup{P..S2}", into + " <= 12")}}};
  };
  auto another = [&](const char* name, const std::string& document) {
    return ClockCopyCase{name,
                         document,
                         {{"E<> Q.Bad", fails()},
                          {"A[] not Q.Bad", holds()},
                          {"sup{P.S2}: y", copyBound(sup, "sup{P..S2}", "y <= 12")}}};
  };
  return {
      single("function", copiedElsewhere("clock y;\nvoid copy() { y = x; }", "copy()", "y"), "y"),
      single("nestedFunction",
             copiedElsewhere("clock y;\nvoid inner() { y = x; }\nvoid copy() { inner(); }", "copy()", "y"), "y"),
      single("referenceParameters",
             copiedElsewhere("clock y;\nvoid copy(clock &to, clock &from) { to = from; }", "copy(y, x)", "y"), "y"),
      single("arrayElement", copiedElsewhere("clock c[2];\nint i;", "c[i] = x", "c[1]", "i = 1"), "c[1]"),
      single("selectedElement", SELECTED_COPY, "c[1]"),
      another("anotherProcess", copiedForAnother("clock y;", "y = x")),
      another("functionThenAnotherProcess", copiedForAnother("clock y, w;\nvoid copy() { w = x; }", "copy(), y = w")),
      {"copiedOnByAnother",
       COPIED_ON_BY_ANOTHER,
       {{"E<> Q.Q1 && z < 10", fails()},
        {"A[] Q.Q1 imply z >= 10", holds()},
        {"sup{Q.Q1}: z", copyBound(sup, "sup{Q..Q1}", "z <= 12")}}},
      {"tiedForAnother", TIED_FOR_ANOTHER, {{"E<> Q.D", fails()}, {"A[] not Q.D", holds()}}},
  };
}

// A whole array of clocks assigned from another: b (never reset) equals t,
// so a copy of b reaches a in [10, 12]; only the query and Q compare a. Q
// reaches D only if a[1] exceeds 10 while P stays in B, which time (z <= 10
// there) never allows. `copy` makes the copy, `declarations` what it needs.
std::string wholeArrayForAnother(const std::string& declarations, const std::string& copy) {
  return document("clock a[2], b[2], z;\n" + declarations,
                  {Automaton("P").location("I", "z <= 10").location("B", "z <= 10").edge("I", "B", "", "", copy),
                   Automaton("Q").location("C").location("D").edge("C", "D", "a[1] > 10")},
                  "system P, Q;");
}

// Arrays of clocks assigned as a whole, as a row of a two-dimensional array,
// in a function, through reference parameters or into a row chosen by a
// variable: each element of the target takes the value of the element in
// the same place of the source. The update into S1 resets the compared
// target element, so a copy that did not happen would leave it below 3 in S2.
std::vector<ClockCopyCase> wholeArrayCases(char sup) {
  auto single = [&](const char* name, const std::string& declarations, const std::string& copy, const std::string& into,
                    const std::string& enter) {
    return ClockCopyCase{name,
                         copiedElsewhere(declarations, copy, into, enter),
                         {{"E<> P.Bad", fails()},
                          {"A[] not P.Bad", holds()},
                          {"E<> P.S2 && " + into + " < 10", fails()},
                          {"sup{P.S2}: " + into, copyBound(sup, "sup{P..S2}", into + " <= 12")}}};
  };
  auto another = [&](const char* name, const std::string& declarations, const std::string& copy) {
    return ClockCopyCase{name,
                         wholeArrayForAnother(declarations, copy),
                         {{"E<> Q.D", fails()},
                          {"A[] not Q.D", holds()},
                          {"E<> P.B && a[0] > 10", fails()},
                          {"E<> P.B && a[0] == 10", holds()},
                          {"sup{P.B}: a[1]", copyBound(sup, "sup{P..B}", "a[1] <= 10")}}};
  };
  return {
      single("wholeArray", "clock a[2], b[2];", "a = b", "a[1]", "a[1] = 0"),
      single("firstElement", "clock a[2], b[2];", "a = b", "a[0]", "a[0] = 0"),
      single("row", "clock m[2][2];", "m[0] = m[1]", "m[0][1]", "m[0][1] = 0"),
      single("arrayOfRows", "clock m[2][2], n[2][2];", "m = n", "m[1][0]", "m[1][0] = 0"),
      single("function", "clock a[2], b[2];\nvoid copy() { a = b; }", "copy()", "a[1]", "a[1] = 0"),
      single("referenceParameters", "clock a[2], b[2];\nvoid copy(clock &to[2], clock &from[2]) { to = from; }",
             "copy(a, b)", "a[1]", "a[1] = 0"),
      single("rowChosenByVariable", "clock m[2][2];\nint i;", "m[i] = m[0]", "m[1][1]", "m[1][1] = 0, i = 1"),
      another("anotherProcess", "", "a = b"),
      another("functionForAnother", "void copy() { a = b; }", "copy()"),
      another("referencesForAnother", "void copy(clock &to[2], clock &from[2]) { to = from; }", "copy(a, b)"),
  };
}

TEST(ClockCopyQueries, TheCopyKeepsTheCopiedClocksValue) {
  // Automatic, local max-bound and lower/upper extrapolation. The driver
  // answers a sup query asked under lower/upper extrapolation "maybe" on any
  // model; the bound it gives here is still the exact one.
  const struct {
    const char* setup;
    char sup;
  } extrapolations[] = {{"", 'T'}, {"extrapolation 0\n", 'T'}, {"extrapolation 3\n", 'T'}, {"extrapolation 4\n", 'M'}};
  for (const auto& e : extrapolations) {
    for (const ClockCopyCase& c : copyCases(e.sup)) {
      expectReplies(std::string(c.name) + " with setup \"" + visible(e.setup) + "\"", c.document, c.asks,
                    *e.setup == '\0' ? "" : options(e.setup));
    }
  }
}

TEST(ClockCopyQueries, DifferenceExtrapolationKeepsTheCopiedClocksValue) {
  // The global extrapolation gives each clock one maximal constant; a clock
  // copied into another needs the constants the copy is compared with, or it
  // is widened (and, where nothing of its own bounds it, freed) before the
  // copy. In the tied models nothing but the copy bounds y.
  for (const ClockCopyCase& c : copyCases('T')) {
    expectReplies(std::string(c.name) + " with setup \"extrapolation 2\"", c.document, c.asks,
                  options("extrapolation 2\n"));
  }
}

/**
 * Checks the cases `casesFor(sup)` under every extrapolation: automatic
 * (the default), none (1), which keeps every clock exact, difference (2),
 * local (3) and lower/upper (4), which answers its sup queries "maybe"
 * with the exact bound (`sup` is the verdict letter of a sup query).
 */
void expectUnderEveryExtrapolation(std::vector<ClockCopyCase> (*casesFor)(char sup)) {
  const struct {
    const char* setup;
    char sup;
  } extrapolations[] = {{"", 'T'},
                        {"extrapolation 1\n", 'T'},
                        {"extrapolation 2\n", 'T'},
                        {"extrapolation 3\n", 'T'},
                        {"extrapolation 4\n", 'M'}};
  for (const auto& e : extrapolations) {
    for (const ClockCopyCase& c : casesFor(e.sup)) {
      expectReplies(std::string(c.name) + " with setup \"" + visible(e.setup) + "\"", c.document, c.asks,
                    *e.setup == '\0' ? "" : options(e.setup));
    }
  }
}

TEST(ClockCopyQueries, CopiesNoEdgeMakesDirectlyKeepTheCopiedClocksValue) {
  expectUnderEveryExtrapolation(hiddenCopyCases);
}

TEST(ClockCopyQueries, WholeArraysOfClocksCopyElementByElement) {
  expectUnderEveryExtrapolation(wholeArrayCases);
}

}  // namespace
}  // namespace server::testing
