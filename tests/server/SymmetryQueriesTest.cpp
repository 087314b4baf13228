// Symmetry reduction on Fischer's protocol written over a scalar set of
// process identities: the same verdicts over pipes whether the server runs
// with ZORVEL_DISABLE_SYMMETRY or without, a diagnostic trace still given
// (the reduction stands aside then), and fewer stored states with the
// reduction, counted in-process since the reply does not show them.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "ModelDocuments.h"
#include "base/Object.h"
#include "bench/support/BenchModels.h"
#include "server/Commands.h"
#include "server/Job.h"
#include "server/ModelChecker.h"
#include "server/PropertyBuilder.h"
#include "server/Session.h"

namespace server::testing {
namespace {

const std::string DISABLE = "ZORVEL_DISABLE_SYMMETRY";

// The server's environment: the variable removed, set, and set to the empty
// value (which counts as set).
const std::vector<std::vector<std::string>> SETTINGS = {{DISABLE}, {DISABLE + "=1"}, {DISABLE + "="}};

TEST(SymmetryQueries, SameVerdictsWithAndWithoutTheReduction) {
  for (bool broken : {false, true}) {
    for (int n : {2, 3, 4}) {
      std::vector<Ask> asks;
      for (const benchmodels::Query& q : benchmodels::scalarsetFischerQueries(broken)) {
        asks.push_back({q.text(), q.holds ? holds() : fails()});
      }
      for (const std::vector<std::string>& environment : SETTINGS) {
        expectReplies((broken ? "broken N=" : "N=") + std::to_string(n) + " " + environment.front(),
                      benchmodels::scalarsetFischer(n, broken), asks, "", environment);
      }
    }
  }
}

TEST(SymmetryQueries, TraceOfAScalarSetModelIsGiven) {
  // Two processes in cs at once: a counterexample to mutual exclusion. The
  // trace replays the search's steps on the unreduced model.
  const std::string reply = repliesAfterUpload(
      benchmodels::scalarsetFischer(3, true),
      query("E<> exists (i : pid_t) exists (j : pid_t) i != j && P(i).cs && P(j).cs"), options("trace 1\n"), {DISABLE});
  EXPECT_EQ(reply.rfind("ok\nT\n.\n", 0), 0u) << visible(reply);
  EXPECT_EQ(reply.find("error"), std::string::npos) << visible(reply);
  EXPECT_EQ(reply.substr(reply.size() - 3), "\n.\n") << visible(reply);
}

struct Exploration {
  char verdict = '?';
  int32_t stored = -1;
};

/**
 * Uploads `document` into a session and checks `text` with the query
 * command's steps, with the process-wide symmetry switch as given (and set
 * back afterwards): the verdict letter and the number of states the
 * passed/waiting list holds at the end.
 */
Exploration explore(const std::string& document, const std::string& text, bool disable) {
  struct Restore {
    bool saved = disableSymmetry;
    ~Restore() { disableSymmetry = saved; }
  } restore;
  disableSymmetry = disable;

  Session session;
  std::istringstream upload(document + "\n.\n");
  std::ostringstream uploadReply;
  handleNewXMLSystem3(session, upload, uploadReply);
  EXPECT_EQ(uploadReply.str().rfind("ok\n", 0), 0u) << uploadReply.str();
  session.ensureModelChecker();
  ObjectRef<PropertyBuilder> builder = new PropertyBuilder(*session.model);
  builder->parseQueries(text.c_str());
  Exploration result;
  if (builder->queries().size() != 1) {
    ADD_FAILURE() << "the query does not parse: " << text;
    return result;
  }
  const QueryRecord& record = builder->queries().front();
  std::ostringstream progress;
  ObjectRef<Job> job = new Job(record.line, record.index, record.kind, record.formula, progress);
  session.checker->run(*job);
  const char* letter = verdictLetter(job->getStatus());
  result.verdict = letter != nullptr ? letter[0] : '?';
  job->getStatistics()->valueOf("Size", result.stored);
  return result;
}

TEST(SymmetryQueries, TheReductionStoresFewerStates) {
  // Mutual exclusion holds, so the search explores every reachable state.
  const std::string mutex = benchmodels::scalarsetFischerQueries(false).front().text();
  for (int n : {3, 4}) {
    const std::string model = benchmodels::scalarsetFischer(n, false);
    const Exploration plain = explore(model, mutex, true);
    const Exploration reduced = explore(model, mutex, false);
    EXPECT_EQ(plain.verdict, 'T') << "N=" << n;
    EXPECT_EQ(reduced.verdict, 'T') << "N=" << n;
    EXPECT_GT(reduced.stored, 0) << "N=" << n;
    EXPECT_LT(reduced.stored, plain.stored) << "N=" << n;
  }
}

}  // namespace
}  // namespace server::testing
