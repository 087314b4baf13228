#include "cli/Verification.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <exception>
#include <fstream>
#include <new>
#include <sstream>

#include "base/sysinfo.h"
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
#include "smc/RandomSource.h"

namespace cli {
namespace {
ModelProblem problemOf(const DocumentLocator& locator, const ZYNT::ErrorRecord& record, bool error) {
  return ModelProblem{error, locator.describe(record.startPosition.path, static_cast<int>(record.startPosition.line)),
                      readableMessage(record.message)};
}

/** Resets the peak resident size of the process, so that the next reading is that of one query. */
void resetPeakMemory() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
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

/** A label as the trace shows it: empty where the model wrote none (the compiler's "1"). */
std::string labelText(const std::string& text) { return text == "1" || text == "true" ? std::string() : text; }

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
  const DocumentLocator locator(text);
  bool accepted = false;
  try {
    server::uploadModel(*session, text, [&](server::UploadOutcome outcome, ZYNT::TimedAutomataSystem& model) {
      for (const ZYNT::ErrorRecord& record : model.errorList()) {
        problems.push_back(problemOf(locator, record, true));
      }
      for (const ZYNT::ErrorRecord& record : model.warningList()) {
        problems.push_back(problemOf(locator, record, false));
      }
      if (outcome == server::UploadOutcome::InitialStateUndefined) {
        problems.push_back(ModelProblem{true, "initial state", "The initial state is undefined"});
      }
      model.warningList().clear();
      accepted = outcome == server::UploadOutcome::Accepted;
    });
  } catch (const SystemException& e) {
    throw InputError(std::string("the options cannot be used with this model: ") + readableMessage(e.what()));
  }
  return accepted;
}

std::string Verification::queryError(const std::string& query) {
  ZYNT::TimedAutomataSystem& model = *session->model;
  DiagnosticsReset reset{model};
  ObjectRef<server::PropertyBuilder> builder = new server::PropertyBuilder(model);
  builder->parseQueries(oneLine(query).c_str());
  if (!model.errorList().empty()) {
    return readableMessage(model.errorList().front().message);
  }
  if (builder->queries().size() != 1) {
    return "one query expected";
  }
  return {};
}

QueryOutcome Verification::check(const QueryText& query, bool withTrace, ProgressTarget progress) {
  QueryOutcome outcome;
  outcome.query = query;
  resetPeakMemory();
  const auto start = std::chrono::steady_clock::now();
  // A scenario query changes the model it is checked on: a fresh reading of
  // the document replaces it afterwards, as the server does.
  std::unique_ptr<ZYNT::TimedAutomataSystem> pristine;
  try {
    session->ensureModelChecker();
    server::ModelChecker& checker = *session->checker;
    ZYNT::TimedAutomataSystem& model = *session->model;
    DiagnosticsReset reset{model};
    ObjectRef<server::PropertyBuilder> builder = new server::PropertyBuilder(model);
    builder->parseQueries(oneLine(query.text).c_str());
    if (!model.errorList().empty()) {
      throw InputError(readableMessage(model.errorList().front().message));
    }
    if (builder->queries().size() != 1) {
      throw InputError("one query expected");
    }
    const server::QueryRecord& record = builder->queries().front();
    if (record.kind == server::PROPERTY_SCENARIO) {
      pristine = session->readPristineModel();
    }
    ObjectRef<VerifyJob> job = new VerifyJob(record.line, record.index, record.kind, record.formula, progress);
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
      }
    }
  } catch (const std::bad_alloc&) {
    outcome.verdict = Verdict::OutOfMemory;
    outcome.error.clear();
  } catch (const InputError& e) {
    outcome.verdict = Verdict::Error;
    outcome.error = e.what();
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
  if (pristine != nullptr) {
    session->replaceModel(std::move(pristine));
  }
  outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  outcome.peakBytes = peakResidentBytes();
  return outcome;
}
}  // namespace cli
