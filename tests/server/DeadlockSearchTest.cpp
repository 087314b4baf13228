// The deadlock queries under the automatic extrapolation: searched under the
// lower/upper abstraction first, a deadlock found there answered only when
// its trace replays to a real deadlock, and the max-bound search (the
// explicit `extrapolation 3`) asked otherwise. Every reply must be the
// max-bound search's verdict, and every trace must replay.
#include "ServerClient.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "ModelDocuments.h"
#include "bench/support/BenchModels.h"
#include "server/Commands.h"
#include "server/ModelChecker.h"
#include "server/Session.h"
#include "verifier/ExtrapolationFilter.h"
#include "verifier/FilterConfiguration.h"

namespace server::testing {
namespace {

// One process P at A with the invariant y <= 5 and a loop allowed while
// x <= 5 that resets both clocks: every run keeps x == y <= 5, so the loop
// is always enabled and nothing deadlocks. No guard bounds x or y from
// below, so the lower/upper abstraction forgets their upper bounds and the
// difference x - y: its zone at A holds x > 5 within the invariant, where
// the loop is disabled for good, a deadlock no run reaches.
const std::string ADDED_DEADLOCK =
    "<nta><declaration>clock x, y;</declaration><template><name>P</name>"
    "<location id=\"a\"><name>A</name><label kind=\"invariant\">y &lt;= 5</label></location>"
    "<init ref=\"a\"/>"
    "<transition><source ref=\"a\"/><target ref=\"a\"/><label kind=\"guard\">x &lt;= 5</label>"
    "<label kind=\"assignment\">x = 0, y = 0</label></transition>"
    "</template><system>system P;</system></nta>";

// A counter that steps every 3 to 5 time units (invariant x <= 5) and stops
// at 12: the run of twelve steps ends in a time-lock, the only deadlock. A
// second process Q would loop after 100 time units (bounded by 400), so its
// clock's lower and upper bounds differ; it never gets to, as the counter
// runs out and stops time within 60.
const std::string LONG_DEADLOCK =
    "<nta><declaration>clock x, z; int[0,12] i;</declaration>"
    "<template><name>P</name>"
    "<location id=\"a\"><name>A</name><label kind=\"invariant\">x &lt;= 5</label></location>"
    "<init ref=\"a\"/>"
    "<transition><source ref=\"a\"/><target ref=\"a\"/><label kind=\"guard\">x &gt;= 3 &amp;&amp; i &lt; 12</label>"
    "<label kind=\"assignment\">i = i + 1, x = 0</label></transition></template>"
    "<template><name>Q</name>"
    "<location id=\"s\"><name>S</name><label kind=\"invariant\">z &lt;= 400</label></location>"
    "<init ref=\"s\"/>"
    "<transition><source ref=\"s\"/><target ref=\"s\"/><label kind=\"guard\">z &gt;= 100</label>"
    "<label kind=\"assignment\">z = 0</label></transition>"
    "</template><system>system P, Q;</system></nta>";

// The loop of ADDED_DEADLOCK, now allowed three times, beside a counter R
// that steps every 20 to 50 time units up to 8: the abstraction's false
// deadlocks (x > 5 at A) come with every count, the real ones only once
// P's loop has run out, its invariant stops time and R has no step left
// before that.
const std::string BOTH =
    "<nta><declaration>clock x, y, c; int[0,3] j; int[0,8] i;</declaration>"
    "<template><name>P</name>"
    "<location id=\"a\"><name>A</name><label kind=\"invariant\">y &lt;= 5</label></location>"
    "<init ref=\"a\"/>"
    "<transition><source ref=\"a\"/><target ref=\"a\"/><label kind=\"guard\">x &lt;= 5 &amp;&amp; j &lt; 3</label>"
    "<label kind=\"assignment\">x = 0, y = 0, j = j + 1</label></transition></template>"
    "<template><name>R</name>"
    "<location id=\"b\"><name>B</name><label kind=\"invariant\">c &lt;= 50</label></location>"
    "<init ref=\"b\"/>"
    "<transition><source ref=\"b\"/><target ref=\"b\"/><label kind=\"guard\">c &gt;= 20 &amp;&amp; i &lt; 8</label>"
    "<label kind=\"assignment\">i = i + 1, c = 0</label></transition></template>"
    "<system>system P, R;</system></nta>";

/** The replies after the upload's to `queries` under the option lines `setting`. */
std::string repliesOn(const std::string& model, const std::string& setting, const std::string& queries) {
  return repliesTo(model, queries, setting.empty() ? std::string() : options(setting));
}

struct Case {
  const char* name;
  const std::string* model;
  const char* query;
  char verdict;
};

TEST(DeadlockSearch, AnswersAsTheMaxBoundSearchWithTracesThatReplay) {
  const std::vector<Case> cases = {
      {"added deadlock", &ADDED_DEADLOCK, "A[] not deadlock", 'T'},
      {"added deadlock", &ADDED_DEADLOCK, "E<> deadlock", 'F'},
      {"long path", &LONG_DEADLOCK, "A[] not deadlock", 'F'},
      {"long path", &LONG_DEADLOCK, "E<> deadlock", 'T'},
      {"added and real", &BOTH, "A[] not deadlock", 'F'},
      {"added and real", &BOTH, "E<> deadlock", 'T'},
  };
  for (const Case& c : cases) {
    for (const char* trace : {"trace 0\n", "trace 1\n"}) {
      SCOPED_TRACE(std::string(c.name) + ": " + c.query + ", " + trace);
      const std::string reference = repliesOn(*c.model, std::string(trace) + "extrapolation 3\n", query(c.query));
      const std::string reply = repliesOn(*c.model, trace, query(c.query));
      ASSERT_EQ(reference.substr(0, 5), std::string("ok\n") + c.verdict + "\n") << visible(reference);
      // A trace that does not replay is refused with an error reply; these
      // traces are also the max-bound search's.
      EXPECT_EQ(reply, reference) << visible(reply);
    }
  }
}

// The counter's deadlock needs all twelve steps: the trace shows them.
TEST(DeadlockSearch, RealDeadlockComesWithItsWholePath) {
  const std::string reply = repliesOn(LONG_DEADLOCK, "trace 1\n", query("A[] not deadlock"));
  ASSERT_EQ(reply.substr(0, 5), "ok\nF\n") << visible(reply);
  EXPECT_NE(reply.find("\n12 0\n"), std::string::npos) << visible(reply);
}

/** The check of `text` in `session`, its verdict letter. */
char verdictOf(Session& session, const std::string& text) {
  std::istringstream in(text + "\n.\n");
  std::ostringstream out;
  handleModelCheck(session, in, out);
  const std::string reply = out.str();
  const std::size_t at = reply.find("ok\n");
  return at == std::string::npos ? '?' : reply[at + 3];
}

template <class Stage>
bool extrapolatesWith(ModelChecker& checker) {
  std::unique_ptr<pipeline::Connectable> stage(checker.getFilterConfiguration().create(stages::EXTRAPOLATION_FILTER));
  if (stage == nullptr) {
    return false;
  }
  const pipeline::Connectable& made = *stage;
  return typeid(made) == typeid(Stage);
}

// Which search gave the answer shows in the stage table the driver is left
// with: the lower/upper stage when the coarse search answered, the
// max-bound (local) stage when the query was checked again. The broadcast
// form of CSMA/CD is deadlock-free and its stored zones widen past the
// stations' invariants (x < 52 at Retry has no lower bound to keep it): the
// coarse search must not count those valuations as deadlocks.
TEST(DeadlockSearch, CoarseAnswerStandsUnlessADeadlockIsFound) {
  struct {
    const char* name;
    std::string model;
    const char* query;
    char verdict;
    bool coarse;
  } cases[] = {
      {"csmacd-bcast", benchmodels::document(benchmodels::Model::CsmaCdBroadcast, 3), "A[] not deadlock", 'T', true},
      {"csmacd-bcast", benchmodels::document(benchmodels::Model::CsmaCdBroadcast, 3), "E<> deadlock", 'F', true},
      {"added deadlock", ADDED_DEADLOCK, "A[] not deadlock", 'T', false},
      {"long path", LONG_DEADLOCK, "E<> deadlock", 'T', false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + c.query);
    Session session;
    std::istringstream upload(c.model + "\n.\n");
    std::ostringstream uploaded;
    handleNewXMLSystem3(session, upload, uploaded);
    ASSERT_NE(session.checker, nullptr) << uploaded.str();
    EXPECT_EQ(verdictOf(session, c.query), c.verdict);
    if (c.coarse) {
      EXPECT_TRUE(extrapolatesWith<LULocalExtrapolationFilter>(*session.checker));
    } else {
      EXPECT_TRUE(extrapolatesWith<LocalExtrapolationFilter>(*session.checker));
    }
  }
}

}  // namespace
}  // namespace server::testing
