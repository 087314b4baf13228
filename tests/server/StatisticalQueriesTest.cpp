// Probability queries over pipes: estimates and hypothesis tests on
// broadcast-only models whose probabilities are exactly 0 or 1 (so the
// replies do not depend on the server's random seed), the refusals, a model
// that cannot be simulated, and the progress messages of a long estimate.
#include "ServerClient.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ModelDocuments.h"

namespace server::testing {
namespace {
// P leaves A for B at exactly time 1 and stays there; C is never entered.
// Its only channel is a broadcast one.
const std::string CERTAIN =
    "<nta><declaration>broadcast chan go; int n;</declaration><template><name>P</name>"
    "<declaration>clock x;</declaration>"
    "<location id=\"a\"><name>A</name><label kind=\"invariant\">x &lt;= 1</label></location>"
    "<location id=\"b\"><name>B</name><label kind=\"exponentialrate\">1</label></location>"
    "<location id=\"c\"><name>C</name></location><init ref=\"a\"/>"
    "<transition><source ref=\"a\"/><target ref=\"b\"/><label kind=\"guard\">x &gt;= 1</label>"
    "<label kind=\"synchronisation\">go!</label><label kind=\"assignment\">n = 1</label></transition>"
    "</template><system>system P;</system></nta>";

const std::string END = "-1 0 \n";

TEST(StatisticalQueries, EstimatesOfCertainEventsWithoutSample) {
  struct Case {
    const char* name;
    std::string query;
    std::string expected;
  };
  // No run reaches its predicate: no sample, so only the interval line, in
  // the text field.
  const std::vector<Case> cases = {
      {"never reached", "Pr[<= 10](<> P.C)",
       "ok\nT\nM (738 runs) Pr(<> ......) in [0,0..05]\nwith confidence 0..95..\n\\\nR [0,0..05]\\\n.\n" + END},
      {"always kept", "Pr[<= 10]([] !P.C)",
       "ok\nT\nM (738 runs) Pr([] ......) in [0..95,1]\nwith confidence 0..95..\n\\\nR [0..95,1]\\\n.\n" + END},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(repliesTo(CERTAIN, query(c.query)), c.expected) << c.name;
  }
}

// A run stops where the predicate starts to hold, so a disjunction of clock
// constraints must stop it where its first disjunct holds: x reaches 3 at
// time 3, within the bound 4, whichever order the disjuncts come in. Without
// edges nothing is random, so each reply is that of the disjunct that holds
// first alone.
TEST(StatisticalQueries, ADisjunctionOfClockConstraintsHoldsFromItsFirstDisjunct) {
  const std::string model = document("clock x;", {Automaton("P").location("A")}, "system P;");
  struct Case {
    const char* query;
    const char* alone;  // the query of the disjunct that holds first
  };
  const std::vector<Case> cases = {
      {"Pr[<= 4](<> x >= 3 || x >= 5)", "Pr[<= 4](<> x >= 3)"},
      {"Pr[<= 4](<> x >= 5 || x >= 3)", "Pr[<= 4](<> x >= 3)"},
      {"Pr[<= 4](<> x >= 5 || x >= 6)", "Pr[<= 4](<> x >= 5)"},
  };
  for (const Case& c : cases) {
    const std::string alone = repliesTo(model, query(c.alone));
    ASSERT_EQ(alone.rfind("ok\nT\n", 0), 0u) << c.alone << "\n" << visible(alone);
    EXPECT_EQ(visible(repliesTo(model, query(c.query))), visible(alone)) << c.query;
  }
}

TEST(StatisticalQueries, EstimateWithSampleWritesTheIntervalThenThePlots) {
  const std::string reply = repliesTo(CERTAIN, query("Pr[<= 10](<> P.B)"));
  const std::string head =
      "ok\nT\nM (738 runs) Pr(<> ......) in [0..95,1]\nwith confidence 0..95..\n\\\nR [0..95,1]\\\n";
  ASSERT_EQ(reply.compare(0, head.size(), head), 0) << visible(reply);
  ASSERT_GE(reply.size(), head.size() + 2 + END.size());
  EXPECT_EQ(reply.substr(reply.size() - 4 - END.size()), "\\\n.\n" + END) << visible(reply);

  // The plots, in order, each over the time at which B was reached: 1.
  const std::vector<std::string> titles = {
      "P 'Probability Density Distribution' 'run duration in time' 'probability density'\\\n",
      "P 'Probability Density Confidence Intervals' 'run duration in time' 'probability density'\\\n",
      "P 'Probability Distribution' 'run duration in time' 'probability'\\\n",
      "P 'Probability Confidence Intervals' 'run duration in time' 'probability'\\\n",
      "P 'Cumulative Probability Distribution' 'run duration in time' 'probability'\\\n",
      "P 'Cumulative Probability Confidence Intervals' 'run duration in time' 'probability'\\\n",
      "P 'Frequency Histogram' 'run duration in time' 'count'\\\n",
  };
  std::size_t at = head.size();
  EXPECT_EQ(reply.compare(at, titles[0].size(), titles[0]), 0) << visible(reply);
  for (const std::string& title : titles) {
    const std::size_t found = reply.find(title, at);
    ASSERT_NE(found, std::string::npos) << title << visible(reply);
    at = found + title.size();
  }
  std::size_t headers = 0;
  for (std::size_t i = reply.find("\nP '"); i != std::string::npos; i = reply.find("\nP '", i + 1)) {
    ++headers;
  }
  EXPECT_EQ(headers, titles.size());
  // Every run reached B at time 1, written dot-escaped.
  EXPECT_NE(reply.find("D 'count' b 0x0000FF 1 1 738 \\\n"), std::string::npos) << visible(reply);
  EXPECT_NE(reply.find("C Average: 1..\\\n"), std::string::npos) << visible(reply);
}

TEST(StatisticalQueries, HypothesisTestsAnswerWithTheirHypothesis) {
  struct Case {
    const char* name;
    std::string query;
    std::string expected;
  };
  // With alpha = beta = 0.05 and delta 0.01 around 0.5, 74 runs decide.
  const std::vector<Case> cases = {
      {"certain diamond accepted", "Pr[<= 10](<> P.B) >= 0.5",
       "ok\nT\nM (74 runs) H0: Pr(<> ......) >= 0..51\nwith confidence 0..95..\n\\\n.\n" + END},
      {"impossible diamond rejected", "Pr[<= 10](<> P.C) >= 0.5",
       "ok\nF\nM (74 runs) H1: Pr(<> ......) <= 0..49\nwith confidence 0..95..\n\\\n.\n" + END},
      {"certain box accepted", "Pr[<= 10]([] n <= 1) >= 0.5",
       "ok\nT\nM (74 runs) H0: Pr([] ......) >= 0..51\nwith confidence 0..95..\n\\\n.\n" + END},
      {"broken box rejected", "Pr[<= 10]([] P.A) >= 0.5",
       "ok\nF\nM (74 runs) H1: Pr([] ......) <= 0..49\nwith confidence 0..95..\n\\\n.\n" + END},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(repliesTo(CERTAIN, query(c.query)), c.expected) << c.name;
  }
}

TEST(StatisticalQueries, RefusalsAreErrorRepliesAndTheServerGoesOn) {
  EXPECT_EQ(repliesTo(CERTAIN, query("Pr[<= 10](<> P.B) >= 0.995") + query("Pr[<= 10](<> P.B) >= 0.005") +
                                   query("Pr[<= 10](<> P.C) >= 0.5")),
            "error\nInvalid theta+delta = 1..005.\n"
            "error\nInvalid theta-delta = -0..005.\n"
            "ok\nF\nM (74 runs) H1: Pr(<> ......) <= 0..49\nwith confidence 0..95..\n\\\n.\n" +
                END);
  // An epsilon so small that the runs cannot be counted.
  EXPECT_EQ(repliesTo(CERTAIN, "setOptions\nstatistical 0.01 0.01 0.05 0.05 0.00001 0.9 1.1 0 0 4000\n.\n" +
                                   query("Pr[<= 10](<> P.B)")),
            "ok\n.\nerror\nOverflow in the number of runs: 1..84444e+10.\n");

  const std::string binary =
      "<nta><declaration>chan c;</declaration><template><name>P</name><location id=\"a\"><name>A</name></location>"
      "<init ref=\"a\"/><transition><source ref=\"a\"/><target ref=\"a\"/>"
      "<label kind=\"synchronisation\">c!</label></transition></template><system>system P;</system></nta>";
  EXPECT_EQ(repliesTo(binary, query("Pr[<= 10](<> P.A)") + query("E<> P.A")),
            "error\nAll channels must be broadcast.\nok\nT\n.\n" + END);
}

TEST(StatisticalQueries, TimeLockedModelAnswersErrorWithTheReport) {
  // Nothing can leave A, whose invariant ends time at 5.
  const std::string locked =
      "<nta><declaration>broadcast chan c;</declaration><template><name>P</name><declaration>clock x;</declaration>"
      "<location id=\"a\"><name>A</name><label kind=\"invariant\">x &lt;= 5</label></location><init ref=\"a\"/>"
      "</template><system>system P;</system></nta>";
  const std::string report = "ok\nE\nM State\n( P..A )\n\nis time-locked..\n\\\n.\n" + END;
  EXPECT_EQ(repliesTo(locked, query("Pr[<= 10](<> P.x > 7)") + query("Pr[<= 10](<> P.x > 7) >= 0.3") +
                                  query("Pr[<= 10]([] P.x < 7)")),
            report + report + report);
}

TEST(StatisticalQueries, LongEstimateSendsProgressMessages) {
  // A step every time unit for 600 units, 18445 runs (epsilon 0.01):
  // a few seconds of simulation, reported while it runs.
  const std::string ticking =
      "<nta><declaration>broadcast chan tick;</declaration><template><name>P</name>"
      "<declaration>clock x;</declaration>"
      "<location id=\"a\"><name>A</name><label kind=\"invariant\">x &lt;= 1</label></location><init ref=\"a\"/>"
      "<transition><source ref=\"a\"/><target ref=\"a\"/><label kind=\"guard\">x &gt;= 1</label>"
      "<label kind=\"synchronisation\">tick!</label><label kind=\"assignment\">x = 0</label></transition>"
      "</template><system>system P;</system></nta>";
  const std::string reply =
      repliesTo(ticking, "setOptions\nstatistical 0.01 0.01 0.05 0.05 0.01 0.9 1.1 0 0 4000\n.\ngetSystemInfo\n" +
                             query("Pr[<= 600](<> P.x > 1)"));
  const std::size_t answer = reply.find("ok\nT\nM (18445 runs) ");
  ASSERT_NE(answer, std::string::npos) << visible(reply.substr(0, 2000));
  std::size_t messages = 0;
  for (std::size_t i = reply.find("progress\n"); i < answer; i = reply.find("progress\n", i + 1)) {
    ++messages;
  }
  // One before the run, one after it, and at least one from the runs.
  EXPECT_GE(messages, 3u) << visible(reply.substr(0, answer));
}
}  // namespace
}  // namespace server::testing
