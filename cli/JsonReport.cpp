/*
 * Turns the outcome of a query, a problem of the model or another error into one line of JSON. The
 * three public functions build an nlohmann object, the query's with the help of small functions
 * for its nested values, and pass it to line(), which makes the text. Figures that are absent
 * become null so that their key is still there, while a few fields are left out instead. No state
 * is kept between calls, and writing the string out is left to the caller.
 */
#include "cli/JsonReport.h"

#include <nlohmann/json.hpp>

#include "cli/Plot.h"

namespace cli {
namespace {
// A negative value stands for no count and becomes null; 0 is a count and stays 0.
nlohmann::json count(int64_t value) { return value >= 0 ? nlohmann::json(value) : nlohmann::json(nullptr); }

nlohmann::json intervalJson(const std::optional<Interval>& interval) {
  if (!interval) {
    return nullptr;
  }
  return {{"lower", interval->lower}, {"upper", interval->upper}};
}

nlohmann::json boundsJson(const QueryOutcome& outcome) {
  // Null marks an outcome that is no sup or inf result; an empty array would look like such a
  // result without bounds.
  if (!outcome.supInf) {
    return nullptr;
  }
  nlohmann::json bounds = nlohmann::json::array();
  for (const BoundResult& bound : outcome.bounds) {
    // In both cases there is no figure to show, so "bound" is null and the two flags tell which
    // case it is: an unbounded expression gives "bound": null with "unbounded": true.
    const bool none = bound.unbounded || bound.neverMet;
    bounds.push_back({{"expression", bound.expression},
                      {"bound", none ? nlohmann::json(nullptr) : nlohmann::json(bound.bound)},
                      {"strict", bound.strict},
                      {"unbounded", bound.unbounded},
                      {"never_met", bound.neverMet}});
  }
  return bounds;
}

nlohmann::json statisticsJson(const std::optional<StatisticalFigures>& figures) {
  if (!figures) {
    return nullptr;
  }
  // Stays null unless there is an expected value. One without an interval still gives an object,
  // with null for "lower" and "upper".
  nlohmann::json expected = nullptr;
  if (figures->expected) {
    const std::optional<Interval>& interval = figures->expected->interval;
    expected = {{"extreme", figures->expected->extreme},
                {"value", figures->expected->value},
                {"lower", interval ? nlohmann::json(interval->lower) : nlohmann::json(nullptr)},
                {"upper", interval ? nlohmann::json(interval->upper) : nlohmann::json(nullptr)}};
  }
  return {{"runs", count(figures->runs)},
          {"confidence", figures->confidence ? nlohmann::json(*figures->confidence) : nlohmann::json(nullptr)},
          {"probability", intervalJson(figures->probability)},
          {"expected", expected},
          {"hypothesis", figures->hypothesis.empty() ? nlohmann::json(nullptr) : nlohmann::json(figures->hypothesis)}};
}

nlohmann::json plotsJson(const QueryOutcome& outcome) {
  // An array from the start, so that an outcome without plots gives [] rather than null.
  nlohmann::json plots = nlohmann::json::array();
  const std::vector<std::string> titles = plotTitles(outcome.shown.plots);
  for (std::size_t k = 0; k < titles.size(); ++k) {
    const std::vector<std::string> none;
    // Titles and files are paired by position, so plotFiles must keep the order of the plots in
    // the data. A plot beyond its end gets an empty list: with two titles and one entry, the
    // second plot has "files": [].
    plots.push_back({{"title", titles[k]}, {"files", k < outcome.plotFiles.size() ? outcome.plotFiles[k] : none}});
  }
  return plots;
}

// The indent of -1 puts the object on one line, and a line break inside a string is escaped, so an
// object cannot spread over two lines.
std::string line(const nlohmann::json& object) {
  // Invalid UTF-8 (in a query text, a file name) is replaced rather than refused.
  return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
}  // namespace

std::string queryJson(const QueryOutcome& outcome) {
  // nlohmann::json keeps its keys sorted, so the order of the assignments below does not show in
  // the output.
  nlohmann::json object;
  object["query"] = outcome.query.text;
  if (!outcome.query.comment.empty()) {
    object["comment"] = outcome.query.comment;
  }
  object["verdict"] = verdictWords(outcome.verdict);
  if (!outcome.error.empty()) {
    object["error"] = outcome.error;
  }
  object["feedback"] = outcome.shown.feedback;
  object["values"] = outcome.shown.values;
  object["bounds"] = boundsJson(outcome);
  object["statistics"] = statisticsJson(outcome.statistics);
  object["explored"] = count(outcome.explored);
  object["stored"] = count(outcome.stored);
  object["seconds"] = outcome.seconds;
  object["peak_bytes"] = outcome.peakBytes;
  object["plots"] = plotsJson(outcome);
  if (outcome.seed) {
    object["seed"] = *outcome.seed;
  }
  // A trace at hand gives its steps, one marked as unavailable gives null, and with neither the
  // key is left out.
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
  return line(object);
}

std::string problemJson(const std::string& modelPath, const ModelProblem& problem) {
  nlohmann::json object = {{"file", modelPath},
                           {"where", problem.where},
                           {"kind", problem.error ? "error" : "warning"},
                           {"source", "model"},
                           {"message", problem.message}};
  return line(object);
}

std::string errorJson(const std::string& source, const std::string& message, const ErrorPlace& place) {
  // With source "flags", message "m" and the default place, the line is
  // {"file":null,"kind":"error","message":"m","source":"flags","where":null}.
  nlohmann::json object = {{"kind", "error"}, {"source", source}, {"message", message}};
  object["file"] = place.file.empty() ? nlohmann::json(nullptr) : nlohmann::json(place.file);
  object["where"] = place.where.empty() ? nlohmann::json(nullptr) : nlohmann::json(place.where);
  if (!place.query.empty()) {
    object["query"] = place.query;
  }
  return line(object);
}
}  // namespace cli
