// MITL queries over pipes, on broadcast-only models whose runs are certain
// (so the replies do not depend on the server's random seed): the run counts
// and the interval text, formulas decided before any step, next operators
// that have every step rewritten, the refusal of too many runs, and the
// model-sanity reports that answer "E".
#include "ServerClient.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server::testing {
namespace {
std::string mitlUpload(const std::string& document) { return "newXMLSystem3\n" + document + "\n.\n"; }

std::string mitlQuery(const std::string& text) { return "modelCheck\n" + text + "\n.\n"; }

/** The replies to `input` after the upload of `model`. */
std::string mitlReplies(const std::string& model, const std::string& input) {
  const Conversation base = converse(ZORVEL_SERVER_PATH, mitlUpload(model));
  const Conversation run = converse(ZORVEL_SERVER_PATH, mitlUpload(model) + input);
  EXPECT_EQ(run.exitCode, 0) << visible(run.output);
  EXPECT_EQ(run.output.compare(0, base.output.size(), base.output), 0) << visible(run.output);
  return run.output.substr(base.output.size());
}

/** A P whose loop on A waits for x >= 1 under `guard`, counting in n; C is never entered. */
std::string loopingModel(const std::string& guard) {
  return "<nta><declaration>broadcast chan tick; int n;</declaration><template><name>P</name>"
         "<declaration>clock x;</declaration>"
         "<location id=\"a\"><name>A</name><label kind=\"invariant\">x &lt;= 1</label></location>"
         "<location id=\"c\"><name>C</name></location><init ref=\"a\"/>"
         "<transition><source ref=\"a\"/><target ref=\"a\"/><label kind=\"guard\">" +
         guard +
         "</label><label kind=\"synchronisation\">tick!</label><label kind=\"assignment\">x = 0, n++</label>"
         "</transition></template><system>system P;</system></nta>";
}
// Loops every time unit for ever.
const std::string FOREVER = loopingModel("x &gt;= 1");
// Loops three times; the fourth step reports a time lock.
const std::string THREE_TIMES = loopingModel("x &gt;= 1 &amp;&amp; n &lt; 3");

// Nothing can leave A, whose invariant ends time at 5: any step reports.
const std::string STUCK =
    "<nta><declaration>broadcast chan c;</declaration><template><name>P</name><declaration>clock x;</declaration>"
    "<location id=\"a\"><name>A</name><label kind=\"invariant\">x &lt;= 5</label></location>"
    "<location id=\"c\"><name>C</name></location><init ref=\"a\"/></template><system>system P;</system></nta>";

const std::string MITL_NO_TRACE = "-1 0 \n";

/** The reply to an MITL query that completed `runs` runs and found the interval `interval`. */
std::string completed(const std::string& runs, const std::string& interval, const std::string& confidence) {
  return "ok\nT\nM (" + runs + " runs) Pr(MITL ) in " + interval + "\nwith confidence " + confidence + "..\n\\\n.\n" +
         MITL_NO_TRACE;
}
const std::string HOLDS = completed("738", "[0..95,1]", "0..95");
const std::string FAILS = completed("738", "[0,0..05]", "0..95");

// The reply of a query ended by a time lock of P in A.
const std::string TIME_LOCKED_IN_A = "ok\nE\nM State\n( P..A )\nn=3 \nis time-locked..\n\\\n.\n" + MITL_NO_TRACE;

TEST(MitlQueries, CompletedQueriesWriteTheIntervalOverTheirRuns) {
  struct Case {
    const char* name;
    std::string query;
    std::string expected;
  };
  const std::vector<Case> cases = {
      // n == 3 comes at time 3, with n < 3 holding until then.
      {"until met in time", "MITL (n < 3 U[0;10] n == 3)", HOLDS},
      // n == 10 comes at time 10, after the interval ended.
      {"until met too late", "MITL (P.A U[0;5] n == 10)", FAILS},
      {"release kept", "MITL (P.C R[0;4] n < 8)", HOLDS},
      {"release broken", "MITL (P.C R[0;4] n < 2)", FAILS},
      // Time alone lets n >= 0 count from time 2.
      {"until with a lower bound", "MITL (P.A U[2;5] n >= 0)", HOLDS},
      {"nested", "MITL ((n < 2 U[0;5] n == 2) /\\ (P.C R[0;3] P.A))", HOLDS},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mitlReplies(FOREVER, mitlQuery(c.query)), c.expected) << c.name;
  }
  // alpha = epsilon = 0.01.
  EXPECT_EQ(mitlReplies(FOREVER, "setOptions\nstatistical 0.01 0.01 0.01 0.05 0.01 0.9 1.1 0 0 4000\n.\n" +
                                     mitlQuery("MITL (n < 3 U[0;10] n == 3)")),
            "ok\n.\n" + completed("26492", "[0..99,1]", "0..99"));
}

TEST(MitlQueries, FormulasDecidedOnTheInitialStateTakeNoStep) {
  EXPECT_EQ(mitlReplies(STUCK, mitlQuery("MITL (P.A)") + mitlQuery("MITL (P.C \\/ P.x == 0)") +
                                   mitlQuery("MITL (P.C)") + mitlQuery("MITL (P.C U[0;5] P.A)")),
            HOLDS + HOLDS + FAILS + HOLDS);
}

TEST(MitlQueries, NextOperatorsHaveEveryStepRewritten) {
  // No atom of the until changes: alone it is aged only every 101st step,
  // so the fourth step's time lock comes first. With next operators beside
  // it, the second step finds it expired.
  EXPECT_EQ(mitlReplies(THREE_TIMES, mitlQuery("MITL (P.A U[0;2] P.C)") +
                                         mitlQuery("MITL ((X (X (X P.A))) /\\ (P.A U[0;2] P.C))") +
                                         mitlQuery("MITL (X P.A)") + mitlQuery("MITL (X (X P.C))")),
            TIME_LOCKED_IN_A + FAILS + HOLDS + FAILS);
}

TEST(MitlQueries, TooManyRunsAreRefusedAndTheServerGoesOn) {
  EXPECT_EQ(mitlReplies(FOREVER, "setOptions\nstatistical 0.01 0.01 0.05 0.05 0.00001 0.9 1.1 0 0 4000\n.\n" +
                                     mitlQuery("MITL (n < 3 U[0;10] n == 3)") +
                                     "setOptions\nstatistical 0.01 0.01 0.05 0.05 0.05 0.9 1.1 0 0 4000\n.\n" +
                                     mitlQuery("MITL (n < 3 U[0;10] n == 3)")),
            "ok\n.\nerror\nOverflow in the number of runs: 1..84444e+10.\nok\n.\n" + HOLDS);
}

// The type checker leaves MITL atoms unexamined: an atom that is no state
// predicate (a clock, a channel) is refused as a type error of the query,
// and the server goes on with the next one.
TEST(MitlQueries, AtomsThatAreNoStatePredicateAreTypeErrors) {
  const std::string typeError = "error\n$Type_error.\n";
  EXPECT_EQ(mitlReplies(FOREVER, mitlQuery("MITL (P.x)") + mitlQuery("MITL (tick U[0;1] P.A)") +
                                     mitlQuery("MITL (P.A U[0;2] (X P.x))") + mitlQuery("MITL (n < 3 U[0;10] n == 3)")),
            typeError + typeError + typeError + HOLDS);
}

TEST(MitlQueries, ModelSanityReportsAnswerErrorWithoutAProbability) {
  const std::string zeno =
      "<nta><declaration>broadcast chan c;</declaration><template><name>P</name><declaration>clock x;</declaration>"
      "<location id=\"a\"><name>A</name><label kind=\"invariant\">x &lt;= 0</label></location><init ref=\"a\"/>"
      "<transition><source ref=\"a\"/><target ref=\"a\"/></transition></template><system>system P;</system></nta>";
  EXPECT_EQ(mitlReplies(zeno, mitlQuery("MITL (P.A U[0;5] P.x > 1)")),
            "ok\nE\nM Run exceeds 1000000steps: probably Zeno behavior..\n\\\n.\n" + MITL_NO_TRACE);
  EXPECT_EQ(mitlReplies(STUCK, mitlQuery("MITL (P.A U[0;5] P.C)") + mitlQuery("MITL (P.A)")),
            "ok\nE\nM State\n( P..A )\n\nis time-locked..\n\\\n.\n" + MITL_NO_TRACE + HOLDS);
}
}  // namespace
}  // namespace server::testing
