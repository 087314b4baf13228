// Scenario queries on a model whose processes form a family over a scalar
// set, over pipes: the charts name single members, and the verdicts worked
// out by hand come back with symmetry reduction on, with it off, and for
// the same model written with integer ids.
//
// Why the reduction may stay on: the translation makes every member of a
// family an explicit process, so the scalar set no longer holds processes,
// only its data (here busy[] and the members' ids). Exchanging two elements
// then rewrites that data and leaves every process's location and clocks,
// and the observer's plain ints holding process numbers, where they are.
// The members read their identity only through their id, so the exchanged
// state behaves as the original with the two ids renamed, and the observer
// still follows the same processes. Lockstep runs make the members' data
// differ in every order, so the reduction does exchange elements here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ModelDocuments.h"

namespace server::testing {
namespace {

struct SymmetryChartMessage {
  std::string from;
  std::string to;
  std::string channel;
};

/**
 * A chart over `lines`: its messages top to bottom, the first
 * `prechartLength` of them the prechart.
 */
std::string symmetryChart(const std::string& name, const std::vector<std::string>& lines,
                          const std::vector<SymmetryChartMessage>& messages, std::size_t prechartLength = 0,
                          const std::string& mode = "initial") {
  std::string xml = "<lsc><name>" + name + "</name><type>Universal</type><mode>" + mode + "</mode>";
  for (const std::string& line : lines) {
    xml += "<instance id=\"" + line + "\"><name>" + line + "</name></instance>";
  }
  if (prechartLength > 0) {
    xml += "<prechart><lsclocation>" + std::to_string(40 * prechartLength + 40) + "</lsclocation></prechart>";
  }
  int y = 60;
  for (const SymmetryChartMessage& m : messages) {
    xml += "<message><source ref=\"" + m.from + "\"/><target ref=\"" + m.to + "\"/><lsclocation>" + std::to_string(y) +
           "</lsclocation><label kind=\"message\">" + m.channel + "</label></message>";
    y += 40;
  }
  return xml + "</lsc>";
}

// Three members P(i) each send req (marking busy[i]), then a message on
// c[j] to another member's K(j) (j chosen by a select over the ids), then
// rel (only while busy[i] is marked), each step exactly one time unit
// after the last: every member steps at 1, 2, 3 ... in any order among
// them. Q takes req and rel. `ids` is the id type's definition.
std::string lockstepMembers(const std::string& ids) {
  // Qualified: a test file compiled beside this one has its own document().
  std::string model =
      testing::document("typedef " + ids + " id_t; int[0,1] busy[id_t]; chan req, rel, c[id_t];",
                        {Automaton("P", "id_t i", "clock x;")
                             .location("A", "x <= 1")
                             .location("B", "x <= 1")
                             .location("C", "x <= 1")
                             .edge("A", "B", "x >= 1", "req!", "busy[i] = 1, x = 0")
                             .edge("B", "C", "x >= 1 && j != i", "c[j]!", "x = 0")
                             .edge("C", "A", "x >= 1 && busy[i] == 1", "rel!", "busy[i] = 0, x = 0"),
                         Automaton("K", "id_t k").location("R").edge("R", "R", "", "c[k]?"),
                         Automaton("Q").location("R").edge("R", "R", "", "req?").edge("R", "R", "", "rel?")},
                        "system P, K, Q;");
  // The select label comes first among the labels of the send on c.
  const std::string ends = "<source ref=\"P.B\"/><target ref=\"P.C\"/>";
  model.insert(model.find(ends) + ends.size(), "<label kind=\"select\">j : id_t</label>");

  const std::vector<std::string> one = {"P(0)", "Q"};
  const std::vector<std::string> two = {"P(0)", "P(1)", "Q"};
  const std::string charts =
      symmetryChart("Round", one, {{"P(0)", "Q", "req"}, {"P(0)", "Q", "rel"}}) +
      symmetryChart("Order", two, {{"P(0)", "Q", "req"}, {"P(1)", "Q", "req"}}) +
      symmetryChart("Cross", two, {{"P(0)", "Q", "req"}, {"P(1)", "Q", "rel"}}, 1) +
      symmetryChart("CrossAnywhere", two, {{"P(0)", "Q", "req"}, {"P(1)", "Q", "rel"}}, 1, "invariant") +
      symmetryChart("Late", two, {{"P(0)", "Q", "rel"}, {"P(1)", "Q", "req"}}, 1);
  const std::size_t at = model.rfind("<system>");
  return model.substr(0, at) + charts + model.substr(at);
}

TEST(ScenarioSymmetry, MembersOfAScalarSetFamilyKeepTheirVerdicts) {
  const std::vector<Ask> asks = {
      // P(0) sends rel two time units after its req; the others' req and
      // rel are not the chart's events.
      {"sat: Round", holds()},
      // At time 1 P(1) may send req before P(0): out of the chart's order.
      {"sat: Order", fails()},
      // After P(0)'s req, P(1)'s rel comes two time units later, before
      // P(0)'s next req; from the start and wherever P(0) sends req.
      {"sat: Cross", holds()},
      {"sat: CrossAnywhere", holds()},
      // After P(0)'s rel at time 3, P(1)'s req follows at time 4.
      {"sat: Late", holds()},
  };
  const std::string disable = "ZORVEL_DISABLE_SYMMETRY";
  struct Setting {
    const char* name;
    std::string ids;
    std::vector<std::string> environment;
  } settings[] = {
      {"scalar set, reduction on", "scalar[3]", {disable}},
      {"scalar set, reduction off", "scalar[3]", {disable + "=1"}},
      {"integer ids", "int[0,2]", {disable}},
  };
  for (const Setting& s : settings) {
    expectReplies(s.name, lockstepMembers(s.ids), asks, "", s.environment);
  }
}

}  // namespace
}  // namespace server::testing
