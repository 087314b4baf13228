// Expected extremes and comparisons of two probabilities over pipes, on
// broadcast-only models whose runs are certain (so the replies do not depend
// on the server's random seed): the value line and the plots, the three
// outcomes of a comparison, its timed series plot, and the refusals.
#include "ServerClient.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ModelDocuments.h"

namespace server::testing {
namespace {
// The statistical options with the given histogram bucket width (the
// server's defaults otherwise), and the timed comparison switched.
std::string statisticalOptions(const std::string& u0u1, const std::string& width) {
  return "setOptions\nstatistical 0.01 0.01 0.05 0.05 0.05 " + u0u1 + " " + width + " 0 4000\n.\n";
}
const std::string UNTIMED = "setOptions\nsmcparametric 0\n.\n";

// Every time unit P takes its loop: n counts the loops, y is never reset;
// C is never entered.
const std::string LOOPING =
    "<nta><declaration>broadcast chan tick; int n;</declaration><template><name>P</name>"
    "<declaration>clock x, y;</declaration>"
    "<location id=\"a\"><name>A</name><label kind=\"invariant\">x &lt;= 1</label></location>"
    "<location id=\"c\"><name>C</name></location><init ref=\"a\"/>"
    "<transition><source ref=\"a\"/><target ref=\"a\"/><label kind=\"guard\">x &gt;= 1</label>"
    "<label kind=\"synchronisation\">tick!</label><label kind=\"assignment\">x = 0, n++</label></transition>"
    "</template><system>system P;</system></nta>";

const std::string NO_TRACE = "-1 0 \n";

/** The reply up to the plots: verdict, feedback and value line. */
std::string headOf(const std::string& reply, std::size_t size) { return reply.substr(0, std::min(size, reply.size())); }

TEST(ExpectationQueries, ExtremesOfCertainRunsWriteTheValueLineThenThePlots) {
  struct Case {
    const char* name;
    std::string query;
    std::string head;
    std::string histogram;  // the frequency histogram's series over the extremes
    std::string xLabel;
  };
  // By time 10 the loop ran ten times; the state reached at time 11 ends
  // the run and does not count. By step 3 the state after the second step
  // is the last that counts.
  const std::vector<Case> cases = {
      {"max of a counter", "E[<= 10; 100](max: n)", "ok\nT\nM (100 runs) E(max) = 10\n\\\nR 10\\\n",
       "D 'count' b 0x0000FF 1 10 100 \\\n", "max: n"},
      {"min of a counter", "E[<= 10; 100](min: n)", "ok\nT\nM (100 runs) E(min) = 0\n\\\nR 0\\\n",
       "D 'count' b 0x0000FF 1 0 100 \\\n", "min: n"},
      {"max of a clock", "E[<= 10; 20](max: P.y)", "ok\nT\nM (20 runs) E(max) = 10\n\\\nR 10\\\n",
       "D 'count' b 0x0000FF 1 10 20 \\\n", "max: P..y"},
      {"max over three steps", "E[# <= 3; 5](max: n)", "ok\nT\nM (5 runs) E(max) = 2\n\\\nR 2\\\n",
       "D 'count' b 0x0000FF 1 2 5 \\\n", "max: n"},
  };
  for (const Case& c : cases) {
    const std::string reply = repliesTo(LOOPING, query(c.query));
    EXPECT_EQ(headOf(reply, c.head.size()), c.head) << c.name << visible(reply);
    EXPECT_EQ(reply.compare(c.head.size(), 2, "P "), 0) << c.name << visible(reply);
    EXPECT_NE(reply.find("P 'Frequency Histogram' '" + c.xLabel + "' 'count'\\\n"), std::string::npos)
        << c.name << visible(reply);
    EXPECT_NE(reply.find(c.histogram), std::string::npos) << c.name << visible(reply);
    EXPECT_EQ(reply.find("Probability comparison"), std::string::npos) << c.name;
    EXPECT_EQ(reply.substr(reply.size() - 4 - NO_TRACE.size()), "\\\n.\n" + NO_TRACE) << c.name << visible(reply);
  }
}

TEST(ExpectationQueries, MaximaOfAClockIncludeItsGrowthUpToTheBound) {
  // A leaves for B at a time in [11, 12]; time passes in B without end.
  const std::string waiting =
      "<nta><declaration>broadcast chan c;</declaration><template><name>P</name>"
      "<declaration>clock x;</declaration>"
      "<location id=\"a\"><name>A</name><label kind=\"invariant\">x &lt;= 12</label></location>"
      "<location id=\"b\"><name>B</name></location><init ref=\"a\"/>"
      "<transition><source ref=\"a\"/><target ref=\"b\"/><label kind=\"guard\">x &gt;= 11</label></transition>"
      "</template><system>system P;</system></nta>";
  struct Case {
    const char* name;
    std::string query;
    std::string head;
    std::string density;  // every run gives the same maximum: one bucket of width 1
  };
  const std::vector<Case> cases = {
      {"bound inside the first delay", "E[<= 10; 20](max: P.x)", "ok\nT\nM (20 runs) E(max) = 10\n\\\nR 10\\\n",
       "D 'density' b 0x0000FF 1 10 1 \\\n"},
      {"bound after the step", "E[<= 20; 20](max: P.x)", "ok\nT\nM (20 runs) E(max) = 20\n\\\nR 20\\\n",
       "D 'density' b 0x0000FF 1 20 1 \\\n"},
  };
  for (const Case& c : cases) {
    const std::string reply = repliesTo(waiting, query(c.query));
    EXPECT_EQ(headOf(reply, c.head.size()), c.head) << c.name << visible(reply);
    EXPECT_NE(reply.find(c.density), std::string::npos) << c.name << visible(reply);
    // The cumulative estimate and its bounds are drawn alike, as lines.
    for (const char* series : {"D 'upper limit' l 0x0000DD 2 ", "D 'cumulative probability' l 0x000000 2 ",
                               "D 'lower limit' l 0xDD0000 2 "}) {
      EXPECT_NE(reply.find(series), std::string::npos) << c.name << ": " << series << visible(reply);
    }
  }
}

TEST(ExpectationQueries, RefusedRunCountsAndTimeLocksAnswerWithoutAValue) {
  const std::string alone = repliesTo(LOOPING, query("E[<= 10; 3](max: n)"));
  EXPECT_EQ(alone.compare(0, 36, "ok\nT\nM (3 runs) E(max) = 10\n\\\nR 10\\\n"), 0) << visible(alone);
  EXPECT_EQ(repliesTo(LOOPING, query("E[<= 10; 0](max: n)") + query("E[<= 10; 3](max: n)")),
            "error\n$Invalid_run_value.\n" + alone);

  // Nothing can leave A, whose invariant ends time at 5: the report, no
  // mean, no plots.
  const std::string locked =
      "<nta><declaration>broadcast chan c; int n;</declaration><template><name>P</name>"
      "<declaration>clock x;</declaration>"
      "<location id=\"a\"><name>A</name><label kind=\"invariant\">x &lt;= 5</label></location><init ref=\"a\"/>"
      "</template><system>system P;</system></nta>";
  const std::string report = "ok\nE\nM State\n( P..A )\nn=0 \nis time-locked..\n\\\n.\n" + NO_TRACE;
  EXPECT_EQ(repliesTo(locked, query("E[<= 10; 5](max: n)") + query("Pr[<= 10](<> P.A) >= Pr[<= 10](<> n == 1)")),
            report + report);
}

TEST(ExpectationQueries, ComparisonsDecideByTheirDefaultTests) {
  struct Case {
    const char* name;
    std::string query;
    std::string expected;
  };
  // A discordant pair moves the odds test by one; 30 of them decide it.
  // Pairs that always agree make the agreement test find the two equal
  // after 291 pairs: "T" without a ratio.
  const std::vector<Case> cases = {
      {"A certain, B impossible", "Pr[<= 10](<> n == 2) >= Pr[<= 10](<> P.C)",
       "ok\nT\nM (60 runs) Pr(....)/Pr(....) >= 1..1 with confidence 0..95..\n\\\n.\n" + NO_TRACE},
      {"A impossible, B certain", "Pr[<= 10](<> P.C) >= Pr[<= 10](<> n == 2)",
       "ok\nF\nM (60 runs) Pr(....)/Pr(....) <= 0..9 with confidence 0..95..\n\\\n.\n" + NO_TRACE},
      {"both certain", "Pr[<= 10](<> n == 2) >= Pr[# <= 5](<> n == 3)", "ok\nT\nM (582 runs) \\\n.\n" + NO_TRACE},
      {"A certain, box B broken", "Pr[<= 10](<> n == 2) >= Pr[<= 10]([] n < 2)",
       "ok\nT\nM (60 runs) Pr(....)/Pr(....) >= 1..1 with confidence 0..95..\n\\\n.\n" + NO_TRACE},
      {"B reached after its bound", "Pr[<= 10](<> n == 2) >= Pr[<= 10](<> n == 11)",
       "ok\nT\nM (60 runs) Pr(....)/Pr(....) >= 1..1 with confidence 0..95..\n\\\n.\n" + NO_TRACE},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(repliesTo(LOOPING, UNTIMED + query(c.query)), "ok\n.\n" + c.expected) << c.name;
  }
}

TEST(ExpectationQueries, ComparisonRefusesBadRatiosAndGoesOn) {
  EXPECT_EQ(repliesTo(LOOPING, statisticalOptions("1 1", "0") + query("Pr[<= 10](<> n == 2) >= Pr[<= 10](<> P.C)") +
                                   statisticalOptions("0.9 1.1", "0") + UNTIMED +
                                   query("Pr[<= 10](<> n == 2) >= Pr[<= 10](<> P.C)")),
            "ok\n.\nerror\nu0 and u1 must respect u0 < u1.\nok\n.\nok\n.\n"
            "ok\nT\nM (60 runs) Pr(....)/Pr(....) >= 1..1 with confidence 0..95..\n\\\n.\n" +
                NO_TRACE);
}

TEST(ExpectationQueries, TimedComparisonPlotsItsSeries) {
  const std::string comments =
      "C value 0..0 means less-than is true..\\\n"
      "C value 0..5 means probabilities are indistuinguishable..\\\n"
      "C value 1..0 means greater-than is true..\\\n";
  struct Case {
    const char* name;
    std::string width;
    std::string query;
    std::string expected;
  };
  // n reaches 2 at time 2: points at t = 1 .. 11 (x = 0 .. 10) find the
  // sides alike at t = 1 (both false) and A ahead from t = 2 on.
  const std::vector<Case> cases = {
      {"A ahead from time 2", "1", "Pr[<= 10](<> n == 2) >= Pr[<= 10](<> P.C)",
       "ok\nT\nM (582 runs) Pr(....)/Pr(....) >= 1..1 with confidence 0..95..\n\\\n"
       "P 'Probability comparison' 'time' 'probability'\\\n"
       "D 'comparison' b 0xA0A0A0 11 0 0..5 1 1 2 1 3 1 4 1 5 1 6 1 7 1 8 1 9 1 10 1 \\\n" +
           comments + ".\n" + NO_TRACE},
      {"B ahead everywhere, coarse grid", "4", "Pr[<= 10](<> P.C) >= Pr[<= 10](<> n == 1)",
       "ok\nF\nM (60 runs) Pr(....)/Pr(....) <= 0..9 with confidence 0..95..\n\\\n"
       "P 'Probability comparison' 'time' 'probability'\\\n"
       "D 'comparison' b 0xA0A0A0 3 0 0 4 0 8 0 \\\n" +
           comments + ".\n" + NO_TRACE},
      {"steps, equal at the last point", "2", "Pr[# <= 4](<> n == 1) >= Pr[# <= 4](<> n == 3)",
       "ok\nT\nM (582 runs) \\\n"
       "P 'Probability comparison' 'steps' 'probability'\\\n"
       "D 'comparison' b 0xA0A0A0 3 0 1 2 0..5 4 0..5 \\\n" +
           comments + ".\n" + NO_TRACE},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(repliesTo(LOOPING, statisticalOptions("0.9 1.1", c.width) + query(c.query)), "ok\n.\n" + c.expected)
        << c.name;
  }
}
}  // namespace
}  // namespace server::testing
