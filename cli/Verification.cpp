#include "cli/Verification.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <exception>
#include <fstream>
#include <new>
#include <optional>
#include <regex>
#include <sstream>

#include "base/Exceptions.h"
#include "base/sysinfo.h"
#include "cli/CommandLine.h"
#include "cli/ModelDocument.h"
#include "cli/ModelLocation.h"
#include "dbm/encoding.h"
#include "runtime/Edge.h"
#include "runtime/Process.h"
#include "runtime/RuntimeErrors.h"
#include "runtime/StateText.h"
#include "runtime/SymbolicState.h"
#include "runtime/System.h"
#include "runtime/Variable.h"
#include "server/CommandLoop.h"
#include "server/Job.h"
#include "server/ModelChecker.h"
#include "server/ModelUpload.h"
#include "server/PropertyBuilder.h"
#include "server/Session.h"
#include "verifier/ExtrapolationFilter.h"
#include "smc/ProbaSimulator.h"
#include "smc/SampleStatistics.h"
#include "smc/RandomSource.h"

namespace cli {
namespace {
ModelProblem problemOf(const DocumentLocator& locator, const ZYNT::ErrorRecord& record, bool error) {
  return ModelProblem{error, locator.describe(record.startPosition.path, static_cast<int>(record.startPosition.line)),
                      readableMessage(record.message)};
}

/**
 * Resets the peak resident size of the process (VmHWM) to its resident size
 * now, so that the next reading is that of one query. False where the
 * kernel offers no such reset (no /proc, or a kernel without the "5" of
 * clear_refs).
 */
bool resetPeakMemory() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.close();
  return static_cast<bool>(clear);
}

/** The peak resident size of the process (VmHWM), in bytes; 0 when it cannot be read. */
uint64_t peakResidentBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) {
      return std::stoull(line.substr(6)) * 1024;
    }
  }
  return 0;
}

/** The query's formula as one line: the query parser reads one query per line. */
std::string oneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') {
      c = ' ';
    }
  }
  return text;
}

/** The error of parsing `query` in words: a syntax error says what was written and what was expected. */
std::string queryErrorText(const ZYNT::ErrorRecord& record, const std::string& query) {
  // The record places the error by document positions; the query is one text from its line 1.
  const int64_t begin = record.startPosition.offset + int64_t(record.startOffset) - record.startPosition.position;
  const int64_t end = record.endPosition.offset + int64_t(record.endOffset) - record.endPosition.position;
  return syntaxErrorWords(record.message, query, begin, end).value_or(readableMessage(record.message));
}

/** Empties the model's error and warning lists when a query is done with, however it ends. */
struct DiagnosticsReset {
  ZYNT::TimedAutomataSystem& model;
  ~DiagnosticsReset() {
    model.errorList().clear();
    model.warningList().clear();
  }
};

/**
 * The constraints of the state's zone that its minimal graph keeps (a trace
 * state holds one zone), in the model's clock names; the auxiliary clock of
 * fastest traces is left out, as the protocol's trace leaves it out.
 */
std::string zoneText(const SymbolicState& state, const System& system) {
  if (state.zone.isEmpty()) {
    return "false";
  }
  dbm::dbmref_t zone = state.zone.firstNode()->zone;
  const uint32_t dim = zone.dim();
  const bool hasHidden = tauClockIndex >= 0 && static_cast<uint32_t>(tauClockIndex) < dim;
  const uint32_t hidden = hasHidden ? static_cast<uint32_t>(tauClockIndex) : dim;
  if (hasHidden) {
    zone.unconstrainClock(hidden);
  }
  const dbm::RawBound* m = zone.matrix();
  std::vector<uint32_t> bits(dbm::bitWords(dim * dim));
  dbm::analyzeMinimalGraph(m, dim, bits.data());
  auto name = [&system](uint32_t clock) {
    return system.variables()[static_cast<std::size_t>(system.clocks()[clock])]->getName();
  };
  std::string text;
  for (uint32_t i = 0; i < dim; ++i) {
    for (uint32_t j = 0; j < dim; ++j) {
      if (i == j || i == hidden || j == hidden || !dbm::testBit(bits.data(), i * dim + j)) {
        continue;
      }
      const dbm::RawBound bound = m[i * dim + j];
      const int32_t c = dbm::rawValue(bound);
      const bool weak = dbm::isNonStrict(bound);
      std::string constraint;
      if (i > 0) {
        constraint = name(i) + (j > 0 ? "-" + name(j) : std::string()) + (weak ? "<=" : "<") + std::to_string(c);
      } else if (c != 0 || !weak) {
        // A lower bound; x >= 0 holds for every clock and is left out.
        constraint = name(j) + (weak ? ">=" : ">") + std::to_string(-c);
      }
      if (!constraint.empty()) {
        text += (text.empty() ? "" : ", ") + constraint;
      }
    }
  }
  return text.empty() ? "true" : text;
}

/** The model reader's warning at an edge on an urgent channel with a clock guard. */
const char* const URGENT_GUARD_WARNING = "$Clock_guards_are_not_allowed_on_urgent_edges";

/** `text` with its first letter made small, to go on a sentence. */
std::string continuing(std::string text) {
  if (!text.empty()) {
    text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  }
  return text;
}

/** A label as the trace shows it: empty where the model wrote none (the compiler's "1"). */
std::string labelText(const std::string& text) { return text == "1" || text == "true" ? std::string() : text; }

/** A number as the result texts write theirs: general notation, six significant digits. */
std::string numberText(double x) {
  std::ostringstream text;
  text << x;
  return text.str();
}

/**
 * The bounds of a sup or inf result, read from its feedback: the line
 * "sup{condition}:" then one line per expression, "e <= 4", "e < 5",
 * "e < inf", "e >= 0", "e > 2" or "e ???" (never met). The bound is the
 * line's last word, so an expression holding a comparison reads right.
 */
std::vector<BoundResult> boundsOf(const std::string& feedback, const InstanceNames& names) {
  static const std::regex bounded(R"((.*) (<=|<|>=|>) (-?[0-9]+))");
  static const std::regex unbounded(R"((.*) < inf)");
  static const std::regex neverMet(R"((.*) \?\?\?)");
  std::vector<BoundResult> bounds;
  std::istringstream lines(feedback);
  std::string line;
  std::getline(lines, line);  // the condition
  while (std::getline(lines, line)) {
    std::smatch match;
    BoundResult bound;
    if (std::regex_match(line, match, unbounded)) {
      bound.unbounded = true;
    } else if (std::regex_match(line, match, neverMet)) {
      bound.neverMet = true;
    } else if (std::regex_match(line, match, bounded)) {
      bound.strict = match[2] == "<" || match[2] == ">";
      bound.bound = std::stoll(match[3]);
    } else {
      continue;
    }
    bound.expression = names.rewrite(match[1]);
    bounds.push_back(std::move(bound));
  }
  return bounds;
}

/** N of the feedback's opening "(N runs) "; -1 without one. */
int64_t runsOf(const std::string& feedback) {
  static const std::regex runs(R"(\(([0-9]+) runs\) )");
  std::smatch match;
  if (!std::regex_search(feedback, match, runs, std::regex_constants::match_continuous)) {
    return -1;
  }
  return std::stoll(match[1]);
}

/**
 * The figures of a statistical result, which the feedback states in words:
 * the same numbers, from the job and the options the check used.
 */
StatisticalFigures statisticsOf(const server::Job& job, const std::string& feedback, bool holds,
                                const server::ServerOptions& options) {
  StatisticalFigures figures;
  figures.runs = runsOf(feedback);
  const int32_t kind = job.getKind();
  const auto clamped = [](double p) { return std::clamp(p, 0.0, 1.0); };
  switch (kind) {
    case server::PROPERTY_PROBABILITY_BOX_THRESHOLD:
    case server::PROPERTY_PROBABILITY_DIAMOND_THRESHOLD:
      figures.hypothesis = holds ? "accepted" : "rejected";
      figures.confidence = holds ? 1 - options.beta : 1 - options.alpha;
      break;
    case server::PROPERTY_PROBABILITY_BOX_ESTIMATE:
    case server::PROPERTY_PROBABILITY_DIAMOND_ESTIMATE:
    case server::PROPERTY_MITL:
      if (holds || kind == server::PROPERTY_MITL) {
        figures.probability = Interval{clamped(job.value - options.epsilon), clamped(job.value + options.epsilon)};
        figures.confidence = 1 - options.alpha;
      }
      break;
    case server::PROPERTY_PROBABILITY_COMPARISON:
      // A value of one half: the two probabilities cannot be told apart.
      if (job.value == 0.5) {
        figures.hypothesis = "inconclusive";
      } else {
        figures.hypothesis = holds ? "accepted" : "rejected";
        figures.confidence = 1 - options.alpha;
      }
      break;
    case server::PROPERTY_EXPECTED_VALUE:
      if (holds) {
        ExpectedValue expected{job.maximum != 0 ? "max" : "min", job.value, std::nullopt};
        const SampleStatistics& sample = job.getValueStatistics();
        Interval interval;
        if (sample.hasBuckets() && sample.meanInterval(options.alpha, interval.lower, interval.upper)) {
          expected.interval = interval;
          figures.confidence = 1 - options.alpha;
        }
        figures.expected = expected;
      }
      break;
    case server::PROPERTY_SIMULATION: {
      const std::vector<Trajectory>& curves = job.getSimulationRecord().curves;
      figures.runs = curves.empty() ? 0 : static_cast<int64_t>(curves.front().runs.size());
      break;
    }
    default:
      break;
  }
  return figures;
}

/**
 * The result as the verifier shows it: process instances named as queries
 * name them, an expected value followed by its interval as a probability
 * estimate is, and an MITL estimate naming its formula (the query's text)
 * where the server's words leave it out.
 */
server::QueryResult shownResult(const server::QueryResult& result, const std::optional<StatisticalFigures>& figures,
                                const std::string& query, const InstanceNames& names) {
  server::QueryResult shown;
  shown.feedback = names.rewrite(result.feedback);
  for (const std::string& value : result.values) {
    shown.values.push_back(names.rewrite(value));
  }
  shown.plots = names.rewrite(result.plots);
  if (figures && figures->expected && figures->expected->interval) {
    const std::size_t at = shown.feedback.find(figures->expected->extreme == "max" ? "E(max) = " : "E(min) = ");
    const std::size_t end = at == std::string::npos ? at : shown.feedback.find('\n', at);
    if (end != std::string::npos) {
      const Interval& interval = *figures->expected->interval;
      shown.feedback.insert(end, " in [" + numberText(interval.lower) + "," + numberText(interval.upper) +
                                     "]\nwith confidence " + numberText(*figures->confidence) + ".");
    }
  }
  const std::string unnamed = "Pr(MITL )";
  if (const std::size_t at = shown.feedback.find(unnamed); at != std::string::npos) {
    std::string formula = oneLine(query);
    formula.erase(0, formula.find_first_not_of(' '));
    formula.erase(formula.find_last_not_of(' ') + 1);
    shown.feedback.replace(at, unnamed.size(), "Pr(" + formula + ")");
  }
  return shown;
}

/**
 * The text of `part`, an operand of the query's formula `whole`, in the
 * query text `text` the formula was parsed from; empty where its place is
 * not known. Source positions count from the start of the parser's input
 * over all queries read so far, so `part`'s place is taken relative to the
 * start of `whole`, which is the first character of the query that is no
 * blank.
 */
std::string sourceText(const ZYNT::expression_t& part, const ZYNT::expression_t& whole, const std::string& text) {
  const ZYNT::SourceSpan span = part.sourceSpan();
  const ZYNT::SourceSpan outer = whole.sourceSpan();
  const std::size_t base = text.find_first_not_of(' ');
  if (span.isUnset() || outer.isUnset() || base == std::string::npos || span.start < outer.start ||
      span.end < span.start) {
    return {};
  }
  const std::size_t start = base + static_cast<std::size_t>(span.start - outer.start);
  const std::size_t length = static_cast<std::size_t>(span.end - span.start);
  if (start + length > text.size()) {
    return {};
  }
  return text.substr(start, length);
}

/**
 * Marks a liveness trace without a loop whose last state lets time pass
 * for ever. The checker answers with such a path when time can pass
 * without end inside the property from that state, or when the state is a
 * deadlock inside it; a deadlock cannot delay past some bound, so a last
 * state that lets time pass and has a zone unbounded upwards is the first
 * case.
 */
void markEndlessDelay(TraceLayout& layout, const Path& last, int32_t kind, const ZYNT::expression_t& formula,
                      const std::string& text) {
  const bool leadsTo = kind == server::PROPERTY_LEADS_TO;
  if (layout.loopLength != 0 || formula.isNull() ||
      !(leadsTo || kind == server::PROPERTY_ALWAYS_EVENTUALLY || kind == server::PROPERTY_EXISTS_GLOBALLY) ||
      formula.operandCount() < (leadsTo ? 2 : 1)) {
    return;
  }
  SymbolicState* state = last.state;
  if (!state->timeMayPass(nullptr) || !state->zone.hasUnboundedZone()) {
    return;
  }
  layout.endless = kind == server::PROPERTY_EXISTS_GLOBALLY ? TraceLayout::Endless::FormulaHoldsThroughout
                                                            : TraceLayout::Endless::FormulaNeverHolds;
  layout.formula = sourceText(formula.operand(leadsTo ? 1 : 0), formula, text);
}

TraceStep stepOf(const Path& node, const System& system) {
  TraceStep step;
  for (int32_t i = 0; node.transition != nullptr && node.transition[i] != nullptr; ++i) {
    const Edge& edge = *node.transition[i];
    const std::string process = edge.process != nullptr ? edge.process->name : std::string();
    step.transition.push_back(TraceEdge{
        process, edge.source != nullptr ? edge.source->name : "?", edge.target != nullptr ? edge.target->name : "?",
        labelText(edge.guardText.str()), edge.syncText.str() == "tau" ? std::string() : edge.syncText.str(),
        labelText(edge.updateText.str())});
  }
  const SymbolicState& state = *node.state;
  for (std::size_t p = 0; p < system.processes().size(); ++p) {
    const Location* location = state.getLocation(static_cast<int>(p));
    step.locations.push_back(system.processes()[p]->name + "." + (location != nullptr ? location->name : "?"));
  }
  // The variables the protocol's trace shows: the state variables and the
  // meta variables but the driver's own ("#depth", "#dist").
  auto* writable = const_cast<SymbolicState*>(&state);  // getValue reads through the writable interface
  std::vector<int> shown = system.stateVariables();
  for (int index : system.metaVariables()) {
    if (system.variables()[static_cast<std::size_t>(index)]->getName().rfind('#', 0) != 0) {
      shown.push_back(index);
    }
  }
  for (int index : shown) {
    const Variable& variable = *system.variables()[static_cast<std::size_t>(index)];
    step.variables.push_back(variable.getName() + "=" + std::to_string(variable.getValue(writable)));
  }
  step.zone = zoneText(state, system);
  return step;
}
}  // namespace

const char* verdictWords(Verdict verdict) {
  switch (verdict) {
    case Verdict::Satisfied:
      return "satisfied";
    case Verdict::NotSatisfied:
      return "not satisfied";
    case Verdict::MaybeSatisfied:
      return "maybe satisfied";
    case Verdict::MaybeNotSatisfied:
      return "maybe not satisfied";
    case Verdict::Error:
      return "error";
    case Verdict::OutOfMemory:
      return "out of memory";
  }
  return "error";
}

std::string readableMessage(const std::string& message) {
  // Every message key ("$" and words joined by underscores) becomes its words.
  std::string text;
  std::size_t pos = 0;
  while (pos < message.size()) {
    const bool keyStart = message[pos] == '$' && (pos == 0 || message[pos - 1] == ' ') && pos + 1 < message.size() &&
                          std::isalpha(static_cast<unsigned char>(message[pos + 1])) != 0;
    if (!keyStart) {
      text += message[pos++];
      continue;
    }
    ++pos;
    while (pos < message.size() && message[pos] != ' ' && message[pos] != ':') {
      text += message[pos] == '_' ? ' ' : message[pos];
      ++pos;
    }
  }
  return text;
}

Verification::Verification(const server::ServerOptions& options)
    : session(std::make_unique<server::Session>(std::getenv("ZORVEL_OLD_SYNTAX") != nullptr)) {
  session->options = options;
  // The driver puts its progress stage into the pipelines only when progress
  // is reported; the verifier's job counts explored states through it.
  session->options.progressReports = true;
}

Verification::~Verification() = default;

bool Verification::load(const std::string& text, std::vector<ModelProblem>& problems) {
  return load(ModelDocument(text), problems);
}

bool Verification::load(const ModelDocument& document, std::vector<ModelProblem>& problems) {
  const std::string& text = document.text();
  const DocumentLocator locator(document);
  bool accepted = false;
  // The model reader's warning at the clock guard on an urgent channel that
  // the driver names when it refuses symbolic queries: its place in
  // `problems`, when it is there.
  std::optional<std::size_t> urgentGuardWarning;
  try {
    server::uploadModel(*session, text, [&](server::UploadOutcome outcome, ZYNT::TimedAutomataSystem& model) {
      for (const ZYNT::ErrorRecord& record : model.errorList()) {
        problems.push_back(problemOf(locator, record, true));
      }
      for (const ZYNT::ErrorRecord& record : model.warningList()) {
        if (model.clockGuardOnUrgentEdge && !urgentGuardWarning &&
            record.startOffset == model.clockGuardOnUrgentEdgeSync.start && record.message == URGENT_GUARD_WARNING) {
          urgentGuardWarning = problems.size();
        }
        problems.push_back(problemOf(locator, record, false));
      }
      if (outcome == server::UploadOutcome::InitialStateUndefined) {
        problems.push_back(ModelProblem{true, "initial state", "The initial state is undefined"});
      }
      model.warningList().clear();
      accepted = outcome == server::UploadOutcome::Accepted;
    });
    if (accepted && session->checker != nullptr) {
      std::vector<std::string> processNames;
      for (const auto& process : session->checker->getSystem()->processes()) {
        processNames.push_back(process->name);
      }
      names = InstanceNames(processNames);
    }
  } catch (const SystemException& e) {
    throw InputError(std::string("the options cannot be used with this model: ") + readableMessage(e.what()));
  }
  if (!accepted) {
    return false;
  }
  // A model that refuses symbolic queries and statistical queries alike can
  // check nothing: one error at the construct that keeps it from symbolic
  // checking, instead of the same failure for every query.
  const char* statistical = server::simulationRefusal(*session->model);
  if (statistical == nullptr) {
    return true;
  }
  const SymbolicRefusal refusal = symbolicRefusal();
  if (refusal.message.empty()) {
    return true;
  }
  if (refusal.urgentGuard && urgentGuardWarning) {
    // The error takes the place of the warning at the same edge.
    problems.erase(problems.begin() + static_cast<std::ptrdiff_t>(*urgentGuardWarning));
  }
  problems.push_back(ModelProblem{true, refusal.where.empty() ? "document" : refusal.where,
                                  "no query can be checked on this model: symbolic queries refuse it because " +
                                      refusal.message + ", statistical queries because " + continuing(statistical)});
  return false;
}

Verification::SymbolicRefusal Verification::symbolicRefusal() {
  SymbolicRefusal refusal;
  if (session->checker == nullptr || session->model == nullptr) {
    return refusal;
  }
  const ObjectRef<System> system = session->checker->getSystem();
  if (system == nullptr) {
    return refusal;
  }
  // The same tests, in the same order, as the driver's refusal of a symbolic query.
  if (!system->symbolicCheckable) {
    refusal.message = system->realValuedText.empty() ? std::string("the model computes with real values")
                                                     : "'" + system->realValuedText + "' computes with real values";
    refusal.position = system->realValuedSpan.isUnset() ? -1 : system->realValuedSpan.start;
  } else if (system->urgentClockGuards) {
    refusal.message = "an edge on an urgent channel has a clock guard";
    refusal.urgentGuard = true;
    const ZYNT::SourceSpan sync = session->model->clockGuardOnUrgentEdgeSync;
    refusal.position = sync.isUnset() ? -1 : sync.start;
  } else {
    return refusal;
  }
  if (refusal.position >= 0) {
    refusal.where = placeOf(refusal.position);
  }
  return refusal;
}

std::string Verification::placeOf(int32_t position) {
  if (placed && placed->first == position) {
    return placed->second;
  }
  ZYNT::PositionEntry entry;
  try {
    entry = session->model->findPosition(position);
  } catch (const std::logic_error&) {
    return {};  // a model read without positions
  }
  // The document's tree is not kept: every query after a refusal would
  // count its memory.
  const ModelDocument document(session->documentText);
  placed.emplace(position, DocumentLocator(document).describe(entry.path, entry.line));
  return placed->second;
}

std::string Verification::queryError(const std::string& query) {
  ZYNT::TimedAutomataSystem& model = *session->model;
  DiagnosticsReset reset{model};
  ObjectRef<server::PropertyBuilder> builder = new server::PropertyBuilder(model);
  builder->parseQueries(oneLine(query).c_str());
  if (!model.errorList().empty()) {
    return names.rewrite(queryErrorText(model.errorList().front(), query));
  }
  if (builder->queries().size() != 1) {
    return "one query expected";
  }
  return {};
}

int32_t Verification::queryKind(const std::string& query) {
  ZYNT::TimedAutomataSystem& model = *session->model;
  DiagnosticsReset reset{model};
  ObjectRef<server::PropertyBuilder> builder = new server::PropertyBuilder(model);
  builder->parseQueries(oneLine(query).c_str());
  if (!model.errorList().empty() || builder->queries().size() != 1) {
    return -1;
  }
  return builder->queries().front().kind;
}

QueryOutcome Verification::check(const QueryText& query, bool withTrace, ProgressTarget progress) {
  QueryOutcome outcome;
  outcome.query = query;
  // The driver keeps the last query's states until the next query prepares
  // its own, so they would count in this query's peak. When they hold much
  // memory and are not reused, they are released here, and the freed heap
  // given back to the system, before the peak is reset. Below that the
  // release costs more than it tells (the driver and the stages of its
  // worker threads are built again, the pages faulted in again: about half
  // again the time of a query of a few thousand states), so a query's peak
  // may count up to RELEASE_ABOVE_BYTES of the last one's.
  const uint64_t resident = residentBytes();
  if (firstQuery) {
    settledBytes = resident;
    firstQuery = false;
  } else if (!session->options.reuse && resident > settledBytes + RELEASE_ABOVE_BYTES) {
    session->dropModelChecker();
    base::releaseFreeHeapMemory();
  }
  const bool peakReset = resetPeakMemory();
  const uint64_t peakBefore = peakResidentBytes();
  const auto start = std::chrono::steady_clock::now();
  // A scenario query changes the model it is checked on: a fresh reading of
  // the document replaces it afterwards, as the server does.
  std::unique_ptr<ZYNT::TimedAutomataSystem> pristine;
  bool symbolicQuery = false;
  try {
    session->ensureModelChecker();
    server::ModelChecker& checker = *session->checker;
    ZYNT::TimedAutomataSystem& model = *session->model;
    DiagnosticsReset reset{model};
    ObjectRef<server::PropertyBuilder> builder = new server::PropertyBuilder(model);
    builder->parseQueries(oneLine(query.text).c_str());
    if (!model.errorList().empty()) {
      throw InputError(queryErrorText(model.errorList().front(), query.text));
    }
    if (builder->queries().size() != 1) {
      throw InputError("one query expected");
    }
    const server::QueryRecord& record = builder->queries().front();
    symbolicQuery = !server::isStatisticalKind(record.kind);
    if (record.kind == server::PROPERTY_SCENARIO) {
      pristine = session->readPristineModel();
    }
    ObjectRef<VerifyJob> job = new VerifyJob(record.line, record.index, record.kind, record.formula, progress);
    job->setQueryText(query.text);
    if (server::isStatisticalKind(record.kind)) {
      // The checker takes the process-wide seed when it is made.
      outcome.seed = currentRandomSeed();
    }
    checker.run(*job);
    job->clearLine();
    outcome.explored = server::isStatisticalKind(job->getKind()) ? -1 : job->explored();
    outcome.stored = job->stored();
    switch (job->getStatus()) {
      case JOB_SATISFIED:
        outcome.verdict = Verdict::Satisfied;
        break;
      case JOB_NOT_SATISFIED:
        outcome.verdict = Verdict::NotSatisfied;
        break;
      case JOB_MAYBE_SATISFIED:
        outcome.verdict = Verdict::MaybeSatisfied;
        break;
      case JOB_MAYBE_NOT_SATISFIED:
        outcome.verdict = Verdict::MaybeNotSatisfied;
        break;
      default:
        outcome.verdict = Verdict::Error;
        outcome.error = !model.errorList().empty() ? readableMessage(model.errorList().front().message)
                                                   : readableMessage(checker.getFeedback());
        break;
    }
    outcome.result = server::queryResult(*job, checker.getFeedback(), checker.getOptions());
    job->simulationRecord()->releaseLines();
    const bool holds = outcome.verdict == Verdict::Satisfied || outcome.verdict == Verdict::MaybeSatisfied;
    if (outcome.verdict != Verdict::Error && server::isStatisticalKind(job->getKind())) {
      outcome.statistics = statisticsOf(*job, outcome.result.feedback, holds, checker.getOptions());
    }
    if (outcome.verdict != Verdict::Error &&
        (job->getKind() == server::PROPERTY_SUPREMUM || job->getKind() == server::PROPERTY_INFIMUM)) {
      outcome.supInf = true;
      outcome.bounds = boundsOf(outcome.result.feedback, names);
    }
    outcome.shown = shownResult(outcome.result, outcome.statistics, query.text, names);
    if (withTrace) {
      const server::DiagnosticTrace trace = server::diagnosticTrace(checker, *job);
      if (trace.length >= 0 && trace.last == nullptr) {
        outcome.traceUnavailable = true;
      } else if (trace.last != nullptr) {
        outcome.trace = std::make_unique<TraceLayout>();
        outcome.trace->loopLength = trace.loopLength;
        const System& system = *checker.getSystem();
        for (const Path* node = Path::linkBackwards(trace.last.get()); node != nullptr; node = node->next) {
          outcome.trace->steps.push_back(stepOf(*node, system));
        }
        markEndlessDelay(*outcome.trace, *trace.last, record.kind, record.formula, oneLine(query.text));
      }
    }
  } catch (const std::bad_alloc&) {
    outcome.verdict = Verdict::OutOfMemory;
    outcome.error.clear();
  } catch (const InputError& e) {
    outcome.verdict = Verdict::Error;
    outcome.error = e.what();
  } catch (const DiagonalConstraintsRefused& e) {
    // Only the local extrapolations refuse difference constraints, and the
    // driver chooses one on its own only where the model and the query have
    // none: name the flag that asked for it.
    outcome.verdict = Verdict::Error;
    const int32_t chosen = session->options.extrapolation;
    outcome.error = chosen == server::LOCAL_EXTRAPOLATION || chosen == server::LU_EXTRAPOLATION
                        ? choiceFlagText("--extrapolation", session->options) +
                              " cannot be used with constraints on clock differences, which this model or query has "
                              "(use automatic, none or difference)"
                        : readableMessage(e.what());
  } catch (const SystemException& e) {
    // The driver refuses every symbolic query on a model it cannot check
    // symbolically: say which construct of the model is the cause.
    outcome.verdict = Verdict::Error;
    const SymbolicRefusal refusal = symbolicQuery ? symbolicRefusal() : SymbolicRefusal{};
    outcome.error = refusal.message.empty() ? readableMessage(e.what())
                                            : "symbolic queries cannot be checked on this model: " + refusal.message +
                                                  (refusal.where.empty() ? std::string() : " (" + refusal.where + ")") +
                                                  "; only statistical queries can be checked on such a model";
  } catch (...) {
    // Every other failure is answered with the words the server answers it with.
    const std::exception_ptr failure = std::current_exception();
    const server::FailureRow& row = server::classifyFailure(failure);
    outcome.verdict = Verdict::Error;
    if (row.replyText != nullptr) {
      outcome.error = row.replyText;
    } else {
      try {
        std::rethrow_exception(failure);
      } catch (const std::exception& e) {
        outcome.error = readableMessage(e.what());
      } catch (...) {
        outcome.error = "Internal error";
      }
    }
  }
  outcome.error = names.rewrite(outcome.error);
  if (pristine != nullptr) {
    session->replaceModel(std::move(pristine));
  }
  outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Where the peak cannot be reset, a peak that this query did not raise is
  // an earlier query's: the resident size now, with this query's states
  // still held, is then the closest figure of what it needed.
  const uint64_t peakAfter = peakResidentBytes();
  outcome.peakBytes = peakReset || peakAfter > peakBefore ? peakAfter : residentBytes();
  return outcome;
}
}  // namespace cli
