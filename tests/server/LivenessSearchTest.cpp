// E[], A<> and --> under the automatic extrapolation: searched under the
// lower/upper abstraction first, a witness found there answered only when
// it replays on exact zones, and the max-bound search (the explicit
// `extrapolation 3`) asked otherwise. Every verdict must be the max-bound
// search's, and every trace must replay (the server refuses one that does
// not with an error reply).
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

// P stays in A at most 5 time units (invariant y <= 5) and leaves for B
// while x <= 5; both clocks start together, so the edge is enabled until the
// invariant ends the wait: every run reaches B. No guard bounds x or y from
// below, so the lower/upper abstraction forgets their upper bounds and the
// difference x - y: its zone at A holds x > 5 within the invariant, where the
// edge is disabled and time stops, a time-lock no run reaches.
const std::string ADDED_TIMELOCK = document(
    "clock x, y;", {Automaton("P").location("A", "y <= 5").location("B").edge("A", "B", "x <= 5")}, "system P;");

// The edge of ADDED_TIMELOCK may be taken three times (a counter j) before
// B; after that P waits in A for at most 5 time units and stops time for
// good: a real time-lock in A, behind the abstraction's false ones.
const std::string ADDED_AND_REAL_TIMELOCK =
    document("clock x, y; int[0,3] j;",
             {Automaton("P")
                  .location("A", "y <= 5")
                  .location("B")
                  .edge("A", "A", "x <= 5 && j < 3", "", "x = 0, y = 0, j = j + 1")
                  .edge("A", "B", "x <= 5 && j < 2")},
             "system P;");

// A counter that steps every 1 to 3 time units and wraps at 4, beside a
// clock z that nothing resets: every run loops through A for ever, and the
// loop is the same after each wrap while z grows without bound.
const std::string REAL_LOOP = document("clock x, z; int[0,4] n;",
                                       {Automaton("P")
                                            .location("A", "x <= 3")
                                            .location("B")
                                            .edge("A", "A", "x >= 1 && n < 4", "", "x = 0, n = n + 1")
                                            .edge("A", "A", "x >= 1 && n == 4", "", "x = 0, n = 0")
                                            .edge("A", "B", "z > 100")},
                                       "system P;");

// A start that must be left within 5 time units, after at least 2, for C,
// where time passes for ever: a real unbounded delay ends every run.
const std::string REAL_UNBOUNDED =
    document("clock x;", {Automaton("P").location("A", "x <= 5").location("C").location("D").edge("A", "C", "x >= 2")},
             "system P;");

/**
 * The replies after the upload's to `queries` under the option lines
 * `setting`, from a server whose environment is changed by `environment`
 * (empty: the machine's default thread count).
 */
std::string repliesOn(const std::string& model, const std::string& setting, const std::string& queries,
                      const std::vector<std::string>& environment) {
  return repliesTo(model, queries, setting.empty() ? std::string() : options(setting), environment);
}

struct Case {
  const char* name;
  const std::string* model;
  const char* query;
  char verdict;
};

// With no trace asked for the reply is the max-bound search's byte for
// byte; with a trace the verdict is, and a witness comes with a trace that
// replays (the reply would be an error otherwise).
TEST(LivenessSearch, AnswersAsTheMaxBoundSearchWithTracesThatReplay) {
  const std::string fischer = benchmodels::document(benchmodels::Model::Fischer, 3);
  const std::string csmacd = benchmodels::document(benchmodels::Model::CsmaCdBroadcast, 3);
  const std::vector<Case> cases = {
      {"added time-lock", &ADDED_TIMELOCK, "A<> P.B", 'T'},
      {"added time-lock", &ADDED_TIMELOCK, "E[] P.A", 'F'},
      {"added time-lock", &ADDED_TIMELOCK, "P.A --> P.B", 'T'},
      {"added and real time-lock", &ADDED_AND_REAL_TIMELOCK, "A<> P.B", 'F'},
      {"added and real time-lock", &ADDED_AND_REAL_TIMELOCK, "E[] P.A", 'T'},
      {"added and real time-lock", &ADDED_AND_REAL_TIMELOCK, "j == 1 --> P.B", 'F'},
      {"real loop", &REAL_LOOP, "E[] P.A", 'T'},
      {"real loop", &REAL_LOOP, "A<> P.B", 'F'},
      {"real loop", &REAL_LOOP, "n == 2 --> n == 0 || P.B", 'T'},
      {"real loop", &REAL_LOOP, "n == 2 --> P.B", 'F'},
      {"real unbounded delay", &REAL_UNBOUNDED, "E[] not P.D", 'T'},
      {"real unbounded delay", &REAL_UNBOUNDED, "A<> P.C", 'T'},
      {"real unbounded delay", &REAL_UNBOUNDED, "P.A --> P.D", 'F'},
      {"fischer 3", &fischer, "P(1).req --> P(1).wait", 'T'},
      {"fischer 3", &fischer, "P(1).req --> P(1).cs", 'F'},
      {"fischer 3", &fischer, "E[] not P(1).cs", 'T'},
      {"csmacd-bcast 3", &csmacd, "Bus.Collision --> Bus.Idle", 'T'},
      {"csmacd-bcast 3", &csmacd, "Station(1).Transm --> Station(1).Wait", 'F'},
  };
  const std::vector<std::vector<std::string>> threadCounts = {{}, {"ZORVEL_THREADS=1"}};
  for (const Case& c : cases) {
    for (const char* trace : {"trace 0\n", "trace 1\n"}) {
      SCOPED_TRACE(std::string(c.name) + ": " + c.query + ", " + trace);
      const std::string reference =
          repliesOn(*c.model, std::string(trace) + "extrapolation 3\n", query(c.query), threadCounts[1]);
      for (const std::vector<std::string>& environment : threadCounts) {
        SCOPED_TRACE(environment.empty() ? "default threads" : environment.front());
        const std::string reply = repliesOn(*c.model, trace, query(c.query), environment);
        ASSERT_EQ(reference.substr(0, 5), std::string("ok\n") + c.verdict + "\n") << visible(reference);
        EXPECT_EQ(reply.substr(0, 5), reference.substr(0, 5)) << visible(reply);
        if (trace[6] == '0') {
          EXPECT_EQ(reply, reference) << visible(reply);
        }
      }
    }
  }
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

/** The extrapolation stage the driver's table makes now, or null. */
std::unique_ptr<pipeline::Connectable> extrapolationOf(ModelChecker& checker) {
  return std::unique_ptr<pipeline::Connectable>(checker.getFilterConfiguration().create(stages::EXTRAPOLATION_FILTER));
}

// Which search gave the answer shows in the stage table the driver is left
// with: the lower/upper stage that keeps zones within the invariants when
// the coarse search answered, the max-bound (local) stage when the query
// was checked again or not searched coarse at all. The time-lock the abstraction adds must not stand as a
// witness; the broadcast form of CSMA/CD widens past the stations'
// invariants (x < 52 at Retry has no lower bound to keep it) and must still
// be answered by the coarse search.
TEST(LivenessSearch, CoarseAnswerStandsUnlessItsWitnessFailsToReplay) {
  struct {
    const char* name;
    std::string model;
    const char* query;
    char verdict;
    bool coarse;
  } cases[] = {
      {"csmacd-bcast", benchmodels::document(benchmodels::Model::CsmaCdBroadcast, 3), "Bus.Collision --> Bus.Idle", 'T',
       true},
      {"fischer", benchmodels::document(benchmodels::Model::Fischer, 3), "P(1).req --> P(1).wait", 'T', true},
      {"fischer", benchmodels::document(benchmodels::Model::Fischer, 3), "P(1).req --> P(1).cs", 'F', true},
      {"real loop", REAL_LOOP, "E[] P.A", 'T', true},
      // A property of two zones for one discrete part keeps the max-bound search.
      {"real loop", REAL_LOOP, "E[] x < 1 || x >= 1", 'T', false},
      {"real unbounded delay", REAL_UNBOUNDED, "A<> P.C", 'T', true},
      {"added time-lock", ADDED_TIMELOCK, "A<> P.B", 'T', false},
      {"added time-lock", ADDED_TIMELOCK, "P.A --> P.B", 'T', false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + c.query);
    Session session;
    std::istringstream upload(c.model + "\n.\n");
    std::ostringstream uploaded;
    handleNewXMLSystem3(session, upload, uploaded);
    ASSERT_NE(session.checker, nullptr) << uploaded.str();
    EXPECT_EQ(verdictOf(session, c.query), c.verdict);
    const std::unique_ptr<pipeline::Connectable> stage = extrapolationOf(*session.checker);
    ASSERT_NE(stage, nullptr);
    const auto* lowerUpper = dynamic_cast<const LULocalExtrapolationFilter*>(stage.get());
    if (c.coarse) {
      ASSERT_NE(lowerUpper, nullptr);
      EXPECT_TRUE(lowerUpper->keepsWithinInvariants());
    } else {
      const pipeline::Connectable& made = *stage;
      EXPECT_EQ(typeid(made), typeid(LocalExtrapolationFilter));
    }
  }
}

}  // namespace
}  // namespace server::testing
