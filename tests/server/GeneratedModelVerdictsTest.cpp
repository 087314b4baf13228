// Verdicts of the generated benchmark models (Fischer's protocol, its
// broken variant and CSMA/CD) through the protocol: every search order and
// reduction the server offers, under both exact representations, must give
// the verdict each query is known to have. One server per model: the
// options change between queries, so every combination searches afresh.
#include "ServerClient.h"
#include "bench/support/BenchModels.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace server::testing {
namespace {
using benchmodels::Model;

/** The part of every verdict reply after its letter when no trace is asked for. */
const std::string NO_TRACE = "\n.\n-1 0 \n";
const std::string OPTIONS_ACCEPTED = "ok\n.\n";

/** A query and its verdict letter on every exact search. */
struct Expectation {
  std::string text;
  char verdict;
};

/**
 * The queries checked on `model`: the known queries of the generated
 * models and, on CSMA/CD, its reachable deadlock.
 */
std::vector<Expectation> expectations(Model model) {
  std::vector<Expectation> out;
  for (const benchmodels::Query& q : benchmodels::queries(model)) {
    out.push_back({q.text(), q.holds ? 'T' : 'F'});
  }
  if (model == Model::CsmaCd) {
    out.push_back({"E<> deadlock", 'T'});
  }
  return out;
}

/** The values offered for option `name` in the server's option description. */
std::vector<std::string> offeredChoices(const std::string& description, const std::string& name) {
  std::vector<std::string> out;
  const std::size_t start = description.find("<option name='" + name + "'");
  if (start == std::string::npos) {
    return out;
  }
  const std::size_t end = description.find("</option>", start);
  const std::string marker = "<choice name='";
  for (std::size_t at = description.find(marker, start); at < end; at = description.find(marker, at)) {
    at += marker.size();
    out.push_back(description.substr(at, description.find('\'', at) - at));
  }
  return out;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

/** One option setting under which every query must give its verdict. */
struct Combination {
  std::string order;
  std::string reduction;
  std::string representation;

  std::string describe() const {
    return "order " + order + ", reduction " + reduction + ", representation " + representation;
  }
  /**
   * The setOptions command that selects this combination; reuse is off so
   * that every query runs its own search in the chosen order.
   */
  std::string command() const {
    return "setOptions\norder " + order + "\nreduction " + reduction + "\nrepresentation " + representation +
           "\nreuse 0\n.\n";
  }
};

/**
 * Every search order and reduction the server offers (as its golden
 * option description lists them), each under the two exact
 * representations; the approximations answer "maybe" by design.
 */
std::vector<Combination> combinations() {
  const std::string description = readFile(std::string(ZORVEL_TEST_DATA) + "/getOptionsInfo.reply");
  std::vector<Combination> out;
  for (const std::string& order : offeredChoices(description, "order")) {
    for (const std::string& reduction : offeredChoices(description, "reduction")) {
      for (const char* representation : {"0", "1"}) {
        out.push_back({order, reduction, representation});
      }
    }
  }
  return out;
}

struct ModelCase {
  Model model;
  int n;
};

/**
 * Whether `query` is left out under `setting` on `c` for its run time
 * alone. Deadlock freedom of Fischer needs a full search with the
 * extrapolation a deadlock query gets and a deadlock test per state: at 6
 * processes one such search takes about a second in an optimised build and
 * several under the sanitizers, so it runs up to 5 processes. With the
 * aggressive reductions (2, 3), which store only states at loop entries,
 * every order but breadth first takes far longer (seconds per search from 5
 * processes on), so those run up to 4 processes.
 */
bool leftOutForTime(const ModelCase& c, const Combination& setting, const Expectation& query) {
  if (c.model != Model::Fischer || query.text != "A[] not deadlock") {
    return false;
  }
  const bool slowCombination = setting.order != "0" && std::stoi(setting.reduction) >= 2;
  return c.n >= 6 || (c.n >= 5 && slowCombination);
}

/** One option setting and the queries asked under it. */
struct Step {
  Combination setting;
  std::vector<Expectation> queries;
};

std::vector<Step> plan(const ModelCase& c) {
  std::vector<Step> out;
  for (const Combination& setting : combinations()) {
    Step step{setting, {}};
    for (const Expectation& q : expectations(c.model)) {
      if (!leftOutForTime(c, setting, q)) {
        step.queries.push_back(q);
      }
    }
    out.push_back(step);
  }
  return out;
}

std::string caseName(const ::testing::TestParamInfo<ModelCase>& info) {
  std::string name = benchmodels::modelName(info.param.model);
  for (char& c : name) {
    if (c == '-') {
      c = '_';
    }
  }
  return name + "_" + std::to_string(info.param.n);
}

class GeneratedModelVerdicts : public ::testing::TestWithParam<ModelCase> {};

TEST_P(GeneratedModelVerdicts, AgreeForEveryOrderReductionAndExactRepresentation) {
  const ModelCase& c = GetParam();
  const std::string model = std::string(benchmodels::modelName(c.model)) + " N=" + std::to_string(c.n);
  const std::string upload = "newXMLSystem3\n" + benchmodels::document(c.model, c.n) + "\n.\n";
  const std::vector<Step> steps = plan(c);
  ASSERT_FALSE(steps.empty()) << "no search orders in " << ZORVEL_TEST_DATA << "/getOptionsInfo.reply";

  std::string input = upload;
  for (const Step& step : steps) {
    input += step.setting.command();
    for (const Expectation& q : step.queries) {
      input += "modelCheck\n" + q.text + "\n.\n";
    }
  }
  // The upload's own reply, so that the replies after it can be read.
  const Conversation base = converse(ZORVEL_SERVER_PATH, upload);
  const Conversation run = converse(ZORVEL_SERVER_PATH, input, std::chrono::minutes(10));
  ASSERT_EQ(run.exitCode, 0) << model << "\n" << run.errors;
  ASSERT_EQ(run.output.compare(0, base.output.size(), base.output), 0) << model << "\n" << visible(run.output);

  std::string_view rest = std::string_view(run.output).substr(base.output.size());
  std::vector<std::string> disagreements;
  for (const Step& step : steps) {
    const std::string setting = step.setting.describe();
    ASSERT_TRUE(rest.starts_with(OPTIONS_ACCEPTED))
        << model << ", " << setting << ": setOptions answered " << visible(rest.substr(0, 200));
    rest.remove_prefix(OPTIONS_ACCEPTED.size());
    for (const Expectation& q : step.queries) {
      // "ok", the verdict letter, then the empty result and trace sections.
      const bool isVerdict =
          rest.size() >= 4 + NO_TRACE.size() && rest.starts_with("ok\n") && rest.substr(4, NO_TRACE.size()) == NO_TRACE;
      ASSERT_TRUE(isVerdict) << model << ", " << setting << ", " << q.text << ": the reply is "
                             << visible(rest.substr(0, 200));
      if (rest[3] != q.verdict) {
        disagreements.push_back(setting + ", " + q.text + ": expected " + q.verdict + ", got " + rest[3]);
      }
      rest.remove_prefix(4 + NO_TRACE.size());
    }
  }
  EXPECT_TRUE(rest.empty()) << model << ": unexpected replies " << visible(rest.substr(0, 200));
  std::string report;
  for (const std::string& d : disagreements) {
    report += "\n  " + d;
  }
  EXPECT_TRUE(disagreements.empty()) << model << ":" << report;
}

std::vector<ModelCase> modelCases() {
  std::vector<ModelCase> out;
  for (Model model : {Model::Fischer, Model::FischerBroken}) {
    for (int n = 2; n <= 6; ++n) {
      out.push_back({model, n});
    }
  }
  for (int n = 2; n <= 4; ++n) {
    out.push_back({Model::CsmaCd, n});
  }
  for (int n = 2; n <= 4; ++n) {
    out.push_back({Model::CsmaCdBroadcast, n});
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(Models, GeneratedModelVerdicts, ::testing::ValuesIn(modelCases()), caseName);

}  // namespace
}  // namespace server::testing
