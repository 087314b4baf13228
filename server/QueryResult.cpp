#include "server/QueryResult.h"

#include "io/TextStream.h"
#include "runtime/SymbolicState.h"
#include "server/Framing.h"
#include "server/Job.h"
#include "server/ModelChecker.h"
#include "server/PropertyBuilder.h"
#include "server/ServerOptions.h"

#include <algorithm>

namespace server {
namespace {
/** A number in the default format of an output stream. */
std::string numberText(double x) {
  io::TextStream text;
  text << x;
  return text.str();
}

/** The interval of an estimate, "[lo,hi]": the value -/+ epsilon within [0, 1]. */
std::string interval(const Job& job, const ServerOptions& options) {
  return "[" + numberText(std::clamp(job.value - options.epsilon, 0.0, 1.0)) + "," +
         numberText(std::clamp(job.value + options.epsilon, 0.0, 1.0)) + "]";
}

bool isEstimate(int32_t kind) {
  return kind == PROPERTY_PROBABILITY_BOX_ESTIMATE || kind == PROPERTY_PROBABILITY_DIAMOND_ESTIMATE;
}

/**
 * The comparison plot of a timed comparison, nothing when its series has no
 * point: value 0 where B is the more likely, 0.5 where the two cannot be
 * told apart, 1 where A is.
 */
void printProbabilityComparison(std::ostream& out, const ComparisonSeries& series) {
  if (series.pointCount < 1) {
    return;
  }
  out << "P 'Probability comparison' '" << series.label << "' 'probability'\\\n";
  out << "D 'comparison' b 0xA0A0A0 " << series.pointCount;
  for (int32_t i = 0; i < series.pointCount; ++i) {
    out << ' ' << series.origin + i * series.step << ' ' << series.values[static_cast<std::size_t>(i)];
  }
  out << " \\\n";
  out << "C value 0.0 means less-than is true.\\\n"
      << "C value 0.5 means probabilities are indistuinguishable.\\\n"
      << "C value 1.0 means greater-than is true.\\\n";
}

/** The values and plots of a check whose runs left a sample. */
void sampleResult(QueryResult& result, const Job& job, const ServerOptions& options) {
  const SampleStatistics& sample = job.getValueStatistics();
  const bool estimate = isEstimate(job.getKind());
  if (estimate) {
    result.values.push_back(interval(job, options));
  }
  if (job.getKind() == PROPERTY_EXPECTED_VALUE) {
    result.values.push_back(numberText(job.value));
  }
  io::TextStream plots;
  sample.printDensityDistribution(plots);
  if (estimate) {
    sample.printDensityConfidence(plots, options.alpha, options.epsilon);
  }
  sample.printProbabilityDistribution(plots);
  if (estimate) {
    sample.printProbabilityConfidence(plots, options.alpha, options.epsilon);
  }
  sample.printCumulativeDistribution(plots);
  sample.printCumulativeConfidence(plots, options.alpha, options.epsilon);
  sample.printFrequencyHistogram(plots);
  printProbabilityComparison(plots, job.getComparisonSeries());
  result.plots = plots.str();
}

/** The trajectory plot of a simulation, whose x axis names the run bound. */
void simulationResult(QueryResult& result, Job& job) {
  const RunBound bound = job.firstBoundKind == 0   ? RunBound::Steps
                         : job.firstBoundKind == 1 ? RunBound::Time
                                                   : RunBound::Clock;
  const ZYNT::expression_t boundSource = job.lastFormulaSource();
  result.plots = job.simulationRecord()->takePlotText(
      bound, bound == RunBound::Clock && !boundSource.isNull() ? boundSource.text() : std::string());
}
}  // namespace

QueryResult queryResult(Job& job, const std::string& feedback, const ServerOptions& options) {
  QueryResult result;
  result.feedback = feedback;
  if (job.getKind() == PROPERTY_SIMULATION) {
    simulationResult(result, job);
    return result;
  }
  if (job.getValueStatistics().hasBuckets()) {
    sampleResult(result, job, options);
    return result;
  }
  // The symbolic kinds and the statistical ones whose runs left no sample.
  if (job.value >= 0 && isEstimate(job.getKind())) {
    result.values.push_back(interval(job, options));
  }
  io::TextStream comparison;
  printProbabilityComparison(comparison, job.getComparisonSeries());
  result.plots = comparison.str();
  return result;
}

std::string replyText(const QueryResult& result) {
  std::string text;
  if (!result.feedback.empty()) {
    text += "M " + result.feedback + "\\\n";
  }
  for (const std::string& value : result.values) {
    text += "R " + value + "\\\n";
  }
  text += result.plots;
  return text;
}

void writeReplyText(std::ostream& out, const QueryResult& result) {
  // Part by part: a dot is escaped alone, so the parts escape as their
  // joined text does, and a simulation's plot is not copied once more.
  if (!result.feedback.empty()) {
    writeDotEscaped(out, "M " + result.feedback + "\\\n");
  }
  for (const std::string& value : result.values) {
    writeDotEscaped(out, "R " + value + "\\\n");
  }
  writeDotTerminated(out, result.plots);
}

DiagnosticTrace diagnosticTrace(ModelChecker& checker, const Job& job) {
  DiagnosticTrace trace;
  if (job.firstTrace == nullptr) {
    return trace;
  }
  const TraceRef joined = concatTraces(job.firstTrace, job.secondTrace);
  trace.loopLength = job.secondTrace != nullptr ? job.secondTrace->length() : 0;
  trace.length = joined->length();
  const int32_t kind = job.getKind();
  const bool withFormula = kind == PROPERTY_ALWAYS_GLOBALLY || kind == PROPERTY_EXISTS_EVENTUALLY ||
                           kind == PROPERTY_EXISTS_GLOBALLY || kind == PROPERTY_ALWAYS_EVENTUALLY ||
                           kind == PROPERTY_ROBUST_ALWAYS_GLOBALLY || kind == PROPERTY_ROBUST_EXISTS_EVENTUALLY;
  SymbolicStateHandle initial(checker.getSystem()->initialState());
  trace.last =
      generateTrace(checker.getFilterConfiguration(), *initial, *joined, withFormula ? job.getFormula(0) : nullptr);
  return trace;
}
}  // namespace server
