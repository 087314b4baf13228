// The modelCheck command: one query checked on the current model, with
// progress messages while it runs, then the verdict, the result text and
// the diagnostic trace.

#include "server/Commands.h"
#include "server/Framing.h"
#include "server/Job.h"
#include "server/ModelChecker.h"
#include "server/PropertyBuilder.h"
#include "server/ProtocolError.h"
#include "server/Session.h"

#include "base/Exceptions.h"
#include "io/TextStream.h"
#include "runtime/Edge.h"
#include "runtime/SymbolicState.h"
#include "verifier/TraceRegeneration.h"

#include <algorithm>
#include <memory>
#include <string>

namespace server {
namespace {
/** Empties the model's error and warning lists when the command ends, however it ends. */
class DiagnosticsReset {
 public:
  explicit DiagnosticsReset(ZYNT::TimedAutomataSystem& model) : model(model) {}
  ~DiagnosticsReset() {
    model.errorList().clear();
    model.warningList().clear();
  }
  DiagnosticsReset(const DiagnosticsReset&) = delete;
  DiagnosticsReset& operator=(const DiagnosticsReset&) = delete;

 private:
  ZYNT::TimedAutomataSystem& model;
};

/**
 * A scenario query is checked on the current model, which its translation
 * changes for good (observer, instrumented processes): once the command
 * ends, however it ends, a fresh reading of the document replaces it and
 * the driver over it is dropped.
 */
class ScenarioModelRestore {
 public:
  explicit ScenarioModelRestore(Session& session) : session(session) {}
  ~ScenarioModelRestore() {
    if (pristine != nullptr) {
      session.replaceModel(std::move(pristine));
    }
  }
  ScenarioModelRestore(const ScenarioModelRestore&) = delete;
  ScenarioModelRestore& operator=(const ScenarioModelRestore&) = delete;

  void keep(std::unique_ptr<ZYNT::TimedAutomataSystem> model) { pristine = std::move(model); }

 private:
  Session& session;
  std::unique_ptr<ZYNT::TimedAutomataSystem> pristine;
};

/** A number in the default format of an output stream. */
std::string numberText(double x) {
  io::TextStream text;
  text << x;
  return text.str();
}

/** "M <text>\", written only for a non-empty feedback text. */
void writeFeedback(std::ostream& out, const std::string& feedback) {
  if (!feedback.empty()) {
    out << "M ";
    writeDotEscaped(out, feedback);
    out << "\\\n";
  }
}

/** The interval line of an estimate, "R [lo,hi]", a backslash and a line end: the value -/+ epsilon within [0, 1]. */
std::string intervalLine(const Job& job, const ServerOptions& options) {
  return "R [" + numberText(std::clamp(job.value - options.epsilon, 0.0, 1.0)) + "," +
         numberText(std::clamp(job.value + options.epsilon, 0.0, 1.0)) + "]\\\n";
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

/**
 * The result section of a check whose runs left a sample: the feedback
 * line, the interval line of an estimate, then one text field holding the
 * plots of the sample.
 */
void writeSampleResult(std::ostream& out, const Job& job, const std::string& feedback, const ServerOptions& options) {
  const SampleStatistics& sample = job.getValueStatistics();
  const bool estimate = isEstimate(job.getKind());
  writeFeedback(out, feedback);
  if (estimate) {
    writeDotEscaped(out, intervalLine(job, options));
  }
  if (job.getKind() == PROPERTY_EXPECTED_VALUE) {
    writeDotEscaped(out, "R " + numberText(job.value) + "\\\n");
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
  writeDotTerminated(out, plots.str());
}

/**
 * The result section of a simulation: the feedback line, then one text
 * field holding the trajectory plot, whose x axis names the run bound.
 */
void writeSimulationResult(std::ostream& out, const Job& job, const std::string& feedback) {
  writeFeedback(out, feedback);
  const RunBound bound = job.firstBoundKind == 0   ? RunBound::Steps
                         : job.firstBoundKind == 1 ? RunBound::Time
                                                   : RunBound::Clock;
  const ZYNT::expression_t boundSource = job.lastFormulaSource();
  io::TextStream plot;
  plotSimulations(plot, job.getSimulationRecord().curves, bound,
                  bound == RunBound::Clock && !boundSource.isNull() ? boundSource.text() : std::string());
  writeDotTerminated(out, plot.str());
}

/** The result section of the symbolic kinds and of the statistical ones whose runs left no sample. */
void writeResult(std::ostream& out, const Job& job, const std::string& feedback, const ServerOptions& options) {
  if (job.getKind() == PROPERTY_SIMULATION) {
    writeSimulationResult(out, job, feedback);
    return;
  }
  if (job.getValueStatistics().hasBuckets()) {
    writeSampleResult(out, job, feedback, options);
    return;
  }
  writeFeedback(out, feedback);
  std::string block;
  if (job.value >= 0 && isEstimate(job.getKind())) {
    block = intervalLine(job, options);
  }
  io::TextStream comparison;
  printProbabilityComparison(comparison, job.getComparisonSeries());
  block += comparison.str();
  writeDotTerminated(out, block);
}

/** The diagnostic trace: "-1 0 " without one, else the rebuilt path state by state. */
void writeTrace(std::ostream& out, ModelChecker& checker, const Job& job) {
  if (job.firstTrace == nullptr) {
    out << "-1 0 \n";
    return;
  }
  const TraceRef joined = concatTraces(job.firstTrace, job.secondTrace);
  const int32_t secondLength = job.secondTrace != nullptr ? job.secondTrace->length() : 0;
  const int32_t kind = job.getKind();
  const bool withFormula = kind == PROPERTY_ALWAYS_GLOBALLY || kind == PROPERTY_EXISTS_EVENTUALLY ||
                           kind == PROPERTY_EXISTS_GLOBALLY || kind == PROPERTY_ALWAYS_EVENTUALLY ||
                           kind == PROPERTY_ROBUST_ALWAYS_GLOBALLY || kind == PROPERTY_ROBUST_EXISTS_EVENTUALLY;
  SymbolicStateHandle initial(checker.getSystem()->initialState());
  const PathRef last =
      generateTrace(checker.getFilterConfiguration(), *initial, *joined, withFormula ? job.getFormula(0) : nullptr);
  out << joined->length() << ' ' << secondLength << '\n';
  if (last == nullptr) {
    throw ProtocolError("$Cannot_generate_trace");
  }
  const Path* node = Path::linkBackwards(last.get());
  node->state->writeZone(out, true);
  for (node = node->next; node != nullptr; node = node->next) {
    int32_t edges = 0;
    while (node->transition[edges] != nullptr) {
      ++edges;
    }
    out << edges << ' ';
    for (int32_t i = 0; i < edges; ++i) {
      node->transition[i]->printEdgeIds(out);
    }
    out << "\n.\n";
    node->state->writeZone(out, true);
  }
  out << "\n.\n";
}
}  // namespace

void handleModelCheck(Session& session, std::istream& in, std::ostream& out) {
  // Without a model the command is refused before its query is read, as
  // every command that needs a model is refused. With one, the query is
  // read whole before the driver is built: a failure of that build
  // (exhausted memory while the model compiles) leaves no line of the query
  // to be read as a command.
  if (session.model == nullptr) {
    throw ProtocolError("No system received");
  }
  std::string query;
  if (!readDotTerminatedText(in, query)) {
    throw ProtocolError("Protocol violation when receiving property");
  }
  session.ensureModelChecker();
  ModelChecker& checker = *session.checker;
  ZYNT::TimedAutomataSystem& model = *session.model;
  // Declared before everything that refers to the model, so that it runs
  // last.
  ScenarioModelRestore restore(session);
  DiagnosticsReset reset(model);

  ObjectRef<PropertyBuilder> builder = new PropertyBuilder(model);
  builder->parseQueries(query.c_str());
  if (!model.errorList().empty()) {
    throw InputError(model.errorList().front().message.c_str());
  }
  if (builder->queries().size() != 1) {
    throw ProtocolError("$Can_only_handle_one_property_at_a_time");
  }
  const QueryRecord& record = builder->queries().front();
  if (record.kind == PROPERTY_SCENARIO) {
    restore.keep(session.readPristineModel());
  }
  ObjectRef<Job> job = new Job(record.line, record.index, record.kind, record.formula, out);

  runReportingProgress(checker, *job, session.options.progressReports);

  const char* letter = verdictLetter(job->getStatus());
  if (letter == nullptr) {
    throw Bug("Internal error");
  }
  out << "ok\n" << letter << '\n';
  writeResult(out, *job, checker.getFeedback(), checker.getOptions());
  writeTrace(out, checker, *job);
}
}  // namespace server
