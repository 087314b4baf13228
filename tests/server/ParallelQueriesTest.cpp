// Queries through the server with several worker threads (ZORVEL_THREADS):
// every reply a one-thread server gives, verdicts and sup/inf values
// included, comes back the same from 2 and 8 workers; with traces, the same
// verdicts, each with its trace (the server replays every trace before it
// sends it).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ModelDocuments.h"
#include "base/Sanitizer.h"
#include "bench/support/BenchModels.h"

namespace server::testing {
namespace {

using benchmodels::Model;

struct ModelCase {
  Model model;
  int n;
  std::vector<std::string> extra;  // sup/inf and further queries
};

std::vector<ModelCase> modelCases() {
  // Drift queries stay on one worker: they are asked between the others,
  // which run on several. Liveness and leads-to queries decide on the
  // workers when no witness exists, and on one thread when one may.
  const std::vector<std::string> fischer = {"sup{P(1).req}: P(1).x",     "inf{P(1).cs}: P(1).x",   "sup: id",
                                            "E<> P(1).cs and P(2).wait", "P(1).req --> P(1).wait", "A<> P(1).cs",
                                            "E[] not P(1).cs",           "E<>* P(1).cs",           "A[] not deadlock",
                                            "P(1).req --> P(1).cs"};
  return {
      {Model::Fischer, 4, fischer},
      {Model::FischerBroken, 3, fischer},
      {Model::CsmaCd, 4, {"sup: Bus.j", "inf{Bus.j == 2}: Station(1).x", "E<> deadlock"}},
      {Model::CsmaCdBroadcast, 4, {"sup{Station(1).Transm}: Station(1).x", "E<> deadlock"}},
      {Model::FischerTripakisYovine, 3, {"A[] not deadlock", "sup{P(1).critical}: P(1).x"}},
  };
}

/** The line after every line "ok": the verdict letters of the replies, in order. */
std::string verdictLetters(const std::string& replies) {
  std::string letters;
  for (std::size_t at = replies.find("ok\n"); at != std::string::npos; at = replies.find("ok\n", at + 1)) {
    if ((at == 0 || replies[at - 1] == '\n') && at + 3 < replies.size()) {
      letters += replies[at + 3];
    }
  }
  return letters;
}

/** A server's thread setting, named for failure messages. */
struct ThreadRun {
  const char* name;
  std::vector<std::string> environment;
};

// The runs compared with a one-thread server (the reference: its replies
// are the ones every thread count must give). These models are small
// enough for one thread to answer before the workers would start, so two
// runs start the workers at once (ZORVEL_ONE_THREAD_START=0); the last runs
// as users start the server, with neither variable set: every core.
const ThreadRun MANY_THREADS[] = {
    {"2 threads", {"ZORVEL_THREADS=2", "ZORVEL_ONE_THREAD_START=0"}},
    {"8 threads", {"ZORVEL_THREADS=8", "ZORVEL_ONE_THREAD_START=0"}},
    {"the default thread count", {"ZORVEL_THREADS", "ZORVEL_ONE_THREAD_START"}},
};

const std::vector<std::string> ONE_THREAD = {"ZORVEL_THREADS=1"};

TEST(ParallelQueries, RepliesMatchOneThread) {
  // The sanitizer build checks the same paths on fewer setups.
  const std::vector<std::string> setups =
      base::ADDRESS_SANITIZER ? std::vector<std::string>{"order 1\nrepresentation 0\n", "order 0\ntrace 1\n"}
                              : std::vector<std::string>{"order 0\n", "order 1\nrepresentation 0\n", "order 2\n",
                                                         "order 0\ntrace 1\n", "order 1\ntrace 1\n"};
  for (const ModelCase& model : modelCases()) {
    const std::string document = benchmodels::document(model.model, model.n);
    std::string queries;
    for (const benchmodels::Query& known : benchmodels::queries(model.model)) {
      queries += query(known.text());
    }
    for (const std::string& extra : model.extra) {
      queries += query(extra);
    }
    for (const std::string& setup : setups) {
      const std::string name =
          std::string(benchmodels::modelName(model.model)) + " N = " + std::to_string(model.n) + ", " + visible(setup);
      const bool traced = setup.find("trace 1") != std::string::npos;
      const std::string one = repliesAfterUpload(document, queries, options(setup), ONE_THREAD);
      ASSERT_EQ(one.find("conversation failed"), std::string::npos) << name << ": " << one;
      for (const ThreadRun& run : MANY_THREADS) {
        const std::string many = repliesAfterUpload(document, queries, options(setup), run.environment);
        if (traced) {
          EXPECT_EQ(verdictLetters(many), verdictLetters(one)) << name << ", " << run.name << ": " << many;
          EXPECT_EQ(many.find("Cannot"), std::string::npos) << name << ", " << run.name << ": " << many;
        } else {
          EXPECT_EQ(visible(many), visible(one)) << name << ", " << run.name;
        }
      }
    }
  }
}

TEST(ParallelQueries, ProgressMeasureModelsAnswerAsOnOneThread) {
  // A model with a progress measure keeps its states in a sweep-line list,
  // which only the one-thread search uses: on several threads every query
  // must still be answered as on one, and the server must stay up for the
  // next query.
  std::string document = benchmodels::document(Model::Fischer, 4);
  const std::string systemLine = "system P;";
  const std::size_t at = document.find(systemLine);
  ASSERT_NE(at, std::string::npos);
  document.insert(at + systemLine.size(), "\nprogress { id; }");
  const std::vector<std::string> asked = {"E<> P(1).cs",
                                          "A[] not deadlock",
                                          "P(1).req --> P(1).wait",
                                          "sup{P(1).wait}: P(1).x",
                                          "sup: id",
                                          "A[] not (P(1).cs and P(2).cs)"};
  std::string queries;
  for (const std::string& text : asked) {
    queries += query(text);
  }
  for (const std::string& setup : {std::string("order 0\n"), std::string("order 1\n")}) {
    const std::string one = repliesAfterUpload(document, queries, options(setup), ONE_THREAD);
    ASSERT_EQ(one.find("conversation failed"), std::string::npos) << visible(setup) << one;
    ASSERT_EQ(verdictLetters(one), "TTTTTT") << visible(setup) << visible(one);
    for (const ThreadRun& run : MANY_THREADS) {
      const std::string many = repliesAfterUpload(document, queries, options(setup), run.environment);
      EXPECT_EQ(visible(many), visible(one)) << visible(setup) << run.name;
    }
  }
}

}  // namespace
}  // namespace server::testing
