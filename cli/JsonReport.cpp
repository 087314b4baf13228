#include "cli/JsonReport.h"

#include <nlohmann/json.hpp>

#include "cli/Plot.h"

namespace cli {
namespace {
nlohmann::json count(int64_t value) { return value >= 0 ? nlohmann::json(value) : nlohmann::json(nullptr); }
}  // namespace

std::string queryJson(const QueryOutcome& outcome) {
  nlohmann::json object;
  object["query"] = outcome.query.text;
  if (!outcome.query.comment.empty()) {
    object["comment"] = outcome.query.comment;
  }
  object["verdict"] = verdictWords(outcome.verdict);
  if (!outcome.error.empty()) {
    object["error"] = outcome.error;
  }
  object["feedback"] = outcome.result.feedback;
  object["values"] = outcome.result.values;
  object["explored"] = count(outcome.explored);
  object["stored"] = count(outcome.stored);
  object["seconds"] = outcome.seconds;
  object["peak_bytes"] = outcome.peakBytes;
  object["plots"] = parsePlots(outcome.result.plots).size();
  if (outcome.seed) {
    object["seed"] = *outcome.seed;
  }
  if (outcome.trace != nullptr) {
    nlohmann::json steps = nlohmann::json::array();
    for (const TraceStep& step : outcome.trace->steps) {
      nlohmann::json transition = nlohmann::json::array();
      for (const TraceEdge& edge : step.transition) {
        transition.push_back({{"process", edge.process},
                              {"source", edge.source},
                              {"target", edge.target},
                              {"guard", edge.guard},
                              {"sync", edge.sync},
                              {"update", edge.update}});
      }
      steps.push_back({{"transition", transition},
                       {"locations", step.locations},
                       {"variables", step.variables},
                       {"zone", step.zone}});
    }
    object["trace"] = {{"steps", steps}, {"loop_length", outcome.trace->loopLength}};
  } else if (outcome.traceUnavailable) {
    object["trace"] = nullptr;
  }
  // Invalid UTF-8 in a query text is replaced rather than refused.
  return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string problemJson(const std::string& modelPath, const ModelProblem& problem) {
  nlohmann::json object = {{"file", modelPath},
                           {"where", problem.where},
                           {"kind", problem.error ? "error" : "warning"},
                           {"message", problem.message}};
  return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
}  // namespace cli
