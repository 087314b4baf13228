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

}  // namespace
}  // namespace server::testing
