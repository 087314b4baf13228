// Simulation queries over pipes, byte for byte: the trajectory plot of a
// deterministic broadcast-only model (a tick every time unit), with its
// colours per series and per run, its x axis per run bound, no run at all,
// and a model that cannot be simulated.
#include "ServerClient.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ModelDocuments.h"

namespace server::testing {
namespace {
// A tick every time unit: x is reset, n counts the ticks, y is never reset.
const std::string TICKING_MODEL =
    "<nta><declaration>broadcast chan tick; int n;</declaration><template><name>P</name>"
    "<declaration>clock x, y;</declaration>"
    "<location id=\"a\"><name>A</name><label kind=\"invariant\">x &lt;= 1</label></location><init ref=\"a\"/>"
    "<transition><source ref=\"a\"/><target ref=\"a\"/><label kind=\"guard\">x &gt;= 1</label>"
    "<label kind=\"synchronisation\">tick!</label><label kind=\"assignment\">x = 0, n++</label></transition>"
    "</template><system>system P;</system></nta>";

const std::string NO_TRACE = "-1 0 \n";

TEST(SimulateQueries, TrajectoryPlotsOfATickingModel) {
  struct Case {
    const char* name;
    std::string query;
    std::string plot;  // the text field, dot-escaped
  };
  // A curve ends at its bound: the tick at time 2 is the last state.
  const std::vector<Case> cases = {
      {"two series of two runs: red and cyan, the second run darker", "simulate 2 [<=2] {P.x, n}",
       "P 'Simulations (2)' 'time' 'value'\\\n"
       "D 'P..x' l 0xff0000 5 0 0 1 1 1 0 2 1 2 0 \\\n"
       "D '' l 0xcc0000 5 0 0 1 1 1 0 2 1 2 0 \\\n"
       "D 'n' l 0x00ffff 5 0 0 1 0 1 1 2 1 2 2 \\\n"
       "D '' l 0x00cccc 5 0 0 1 0 1 1 2 1 2 2 \\\n"},
      {"three series of three runs", "simulate 3 [<=2] {P.x, n, P.y}",
       "P 'Simulations (3)' 'time' 'value'\\\n"
       "D 'P..x' l 0xff0000 5 0 0 1 1 1 0 2 1 2 0 \\\n"
       "D '' l 0xdd0000 5 0 0 1 1 1 0 2 1 2 0 \\\n"
       "D '' l 0xbb0000 5 0 0 1 1 1 0 2 1 2 0 \\\n"
       "D 'n' l 0x00ff00 5 0 0 1 0 1 1 2 1 2 2 \\\n"
       "D '' l 0x00dd00 5 0 0 1 0 1 1 2 1 2 2 \\\n"
       "D '' l 0x00bb00 5 0 0 1 0 1 1 2 1 2 2 \\\n"
       "D 'P..y' l 0x0000ff 2 0 0 2 2 \\\n"
       "D '' l 0x0000dd 2 0 0 2 2 \\\n"
       "D '' l 0x0000bb 2 0 0 2 2 \\\n"},
      {"a clock never reset keeps two points", "simulate 1 [<=100] {P.y}",
       "P 'Simulations (1)' 'time' 'value'\\\nD 'P..y' l 0xff0000 2 0 0 100 100 \\\n"},
      {"runs bounded by steps use the step number", "simulate 1 [#<=3] {n}",
       "P 'Simulations (1)' 'steps' 'value'\\\nD 'n' l 0xff0000 2 0 0 3 3 \\\n"},
      {"runs bounded by a clock use its value and name", "simulate 1 [P.y<=2] {n}",
       "P 'Simulations (1)' 'P..y' 'value'\\\nD 'n' l 0xff0000 5 0 0 1 0 1 1 2 1 2 2 \\\n"},
      {"no run", "simulate 0 [<=2] {n}", "P 'Simulations (0)' 'time' 'value'\\\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(repliesTo(TICKING_MODEL, query(c.query)), "ok\nT\n" + c.plot + ".\n" + NO_TRACE) << c.name;
  }
}

TEST(SimulateQueries, ProbabilityQueryAfterASimulationIsUnaffected) {
  // The simulation takes its time clock out of the model again.
  const std::string reply = repliesTo(TICKING_MODEL, query("simulate 1 [<=1] {n}") + query("Pr[<= 10](<> n == 20)"));
  EXPECT_EQ(reply,
            "ok\nT\nP 'Simulations (1)' 'time' 'value'\\\nD 'n' l 0xff0000 3 0 0 1 0 1 1 \\\n.\n" + NO_TRACE +
                "ok\nT\nM (738 runs) Pr(<> ......) in [0,0..05]\nwith confidence 0..95..\n\\\nR [0,0..05]\\\n.\n" +
                NO_TRACE);
}

TEST(SimulateQueries, TimeLockedModelAnswersErrorWithTheReportAndTheRunSoFar) {
  // Nothing can leave A, whose invariant ends time at 5.
  const std::string locked =
      "<nta><declaration>broadcast chan c;</declaration><template><name>P</name><declaration>clock x;</declaration>"
      "<location id=\"a\"><name>A</name><label kind=\"invariant\">x &lt;= 5</label></location><init ref=\"a\"/>"
      "</template><system>system P;</system></nta>";
  EXPECT_EQ(repliesTo(locked, query("simulate 2000000000 [<=10] {P.x}")),
            "ok\nE\nM State\n( P..A )\n\nis time-locked..\n\\\n"
            "P 'Simulations (1)' 'time' 'value'\\\nD 'P..x' l 0xff0000 1 0 0 \\\n.\n" +
                NO_TRACE);
}
}  // namespace
}  // namespace server::testing
