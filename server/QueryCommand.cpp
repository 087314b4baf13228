// The modelCheck command: one query checked on the current model, with
// progress messages while it runs, then the verdict, the result text and
// the diagnostic trace.

#include "server/Commands.h"
#include "server/Framing.h"
#include "server/Job.h"
#include "server/ModelChecker.h"
#include "server/PropertyBuilder.h"
#include "server/ProtocolError.h"
#include "server/QueryResult.h"
#include "server/Session.h"

#include "base/Exceptions.h"
#include "runtime/Edge.h"
#include "runtime/SymbolicState.h"
#include "verifier/TraceRegeneration.h"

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

/** The diagnostic trace: "-1 0 " without one, else the rebuilt path state by state. */
void writeTrace(std::ostream& out, ModelChecker& checker, const Job& job) {
  const DiagnosticTrace trace = diagnosticTrace(checker, job);
  if (trace.length < 0) {
    out << "-1 0 \n";
    return;
  }
  out << trace.length << ' ' << trace.loopLength << '\n';
  if (trace.last == nullptr) {
    throw ProtocolError("$Cannot_generate_trace");
  }
  const Path* node = Path::linkBackwards(trace.last.get());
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
  const QueryResult result = queryResult(*job, checker.getFeedback(), checker.getOptions());
  job->simulationRecord()->releaseLines();
  writeReplyText(out, result);
  writeTrace(out, checker, *job);
}
}  // namespace server
