#include <memory>
#include <ostream>
#include <string>

#include "base/Exceptions.h"
#include "base/sysinfo.h"
#include "runtime/RuntimeErrors.h"
#include "runtime/StateText.h"
#include "runtime/SymbolicState.h"
#include "runtime/System.h"
#include "server/Commands.h"
#include "server/Framing.h"
#include "server/ModelChecker.h"
#include "server/ProtocolError.h"
#include "server/Session.h"
#include "zynt/load/ModelEntryPoints.h"
#include "zynt/model/System.h"

namespace server {
namespace {
/** The reply of a model that cannot be used: its errors and warnings, then "." and "0". */
void answerModelErrors(std::ostream& out, ZYNT::TimedAutomataSystem& model) {
  out << "ok\n";
  writeDiagnostics(out, "error", model.errorList().begin(), model.errorList().end());
  writeDiagnostics(out, "warning", model.warningList().begin(), model.warningList().end());
  out << ".\n0\n";
}

/** What the client shows of a compiled model: variables, clocks and processes. */
void answerCompiledModel(std::ostream& out, ZYNT::TimedAutomataSystem& model, const System& system, int version) {
  out << "ok\n";
  writeDiagnostics(out, "warning", model.warningList().begin(), model.warningList().end());
  out << ".\n1\n";

  const auto& variables = system.variables();
  for (int index : system.stateVariables()) {
    out << variables[index]->getName() << ' ';
  }
  for (int index : system.metaVariables()) {
    const std::string name = variables[index]->getName();
    if (name.empty() || name[0] != '#') {
      out << name << ' ';
    }
  }
  out << "\n.\n";

  const auto& clocks = system.clocks();
  for (std::size_t clock = 0; clock < clocks.size(); ++clock) {
    if (static_cast<int>(clock) != tauClockIndex) {
      out << variables[clocks[clock]]->getName() << ' ';
    }
  }
  out << "\n.\n";

  for (const auto& process : system.processes()) {
    out << process->name << '\n' << process->templateName << '\n';
    for (const auto& [name, text] : process->parameterBindings) {
      out << name << '\n';
      writeDotTerminated(out, text);
    }
    out << ".\n";
    if (version == 3) {
      out << ".\n";
    }
  }
  out << ".\n";
}

/**
 * Whether the compiled model has an initial state. The state is computed
 * only to learn that and goes back to the pool. An evaluation that fails
 * on the way is a problem of the model: it is recorded at its span and the
 * answer is false, as for a compile error.
 */
enum class InitialState { Defined, Undefined, Failed };

InitialState probeInitialState(ZYNT::TimedAutomataSystem& model, System& system) {
  try {
    System::releaseState(system.initialState());
    return InitialState::Defined;
  } catch (const InitialStateUndefinedException&) {
    return InitialState::Undefined;
  } catch (const CannotEvaluateExpression& e) {
    model.recordError(e.position().start, e.position().end, e.what());
    return InitialState::Failed;
  } catch (const CompileError& e) {
    model.recordError(e.position().start, e.position().end, e.what());
    return InitialState::Failed;
  }
}

/**
 * The model that was current when an upload began, with its document
 * text, taken out of the session; destroyed with this object unless
 * restore gives it back.
 */
class PreviousModel {
 public:
  explicit PreviousModel(Session& session) noexcept
      : session(session),
        model(std::move(session.model)),
        documentText(std::move(session.documentText)),
        documentNewSyntax(session.documentNewSyntax) {
    session.documentText.clear();
  }
  /** The kept model, unless restored, goes; its memory back to the system, as for a model dropped. */
  ~PreviousModel() {
    if (model != nullptr) {
      model.reset();
      Session::releaseModelMemory();
    }
  }
  PreviousModel(const PreviousModel&) = delete;
  PreviousModel& operator=(const PreviousModel&) = delete;

  /** Drops the session's driver and model and makes the kept model current again, without a driver. */
  void restore() noexcept {
    session.dropModel();
    session.model = std::move(model);
    session.documentText = std::move(documentText);
    session.documentNewSyntax = documentNewSyntax;
  }

 private:
  Session& session;
  std::unique_ptr<ZYNT::TimedAutomataSystem> model;
  std::string documentText;
  bool documentNewSyntax;
};

/** Whether the model has a chart: a template that is no timed automaton. */
bool hasChart(ZYNT::TimedAutomataSystem& model) {
  for (const ZYNT::TemplateRecord& record : model.templateList()) {
    if (!record.isTimedAutomaton) {
      return true;
    }
  }
  return false;
}

/**
 * Compiles the session's new model and answers for it: its variables,
 * clocks and processes; or its errors, after which no model is current.
 */
void answerNewModel(Session& session, std::ostream& out, int version) {
  ZYNT::TimedAutomataSystem& current = *session.model;
  try {
    session.ensureModelChecker();
  } catch (const CompileError& e) {
    current.recordError(e.position().start, e.position().end, e.what());
  } catch (const CannotEvaluateExpression& e) {
    current.recordError(e.position().start, e.position().end, e.what());
  }
  if (current.anyErrors()) {
    answerModelErrors(out, current);
    session.dropModel();
    return;
  }

  InitialState initial;
  {
    const ObjectRef<System> system = session.checker->getSystem();
    initial = probeInitialState(current, *system);
    if (initial == InitialState::Defined) {
      answerCompiledModel(out, current, *system, version);
      return;
    }
  }
  if (initial == InitialState::Undefined) {
    // The one entry of an undefined initial state; the warnings are left out.
    out << "ok\nerror\n";
    writeDotTerminated(out, "/nta");
    out << "0 0 0 0\n";
    writeDotTerminated(out, "$The_initial_state_is_undefined");
    out << ".\n0\n";
  } else {
    answerModelErrors(out, current);
  }
  session.dropModel();
}

void receiveSystem(Session& session, std::istream& in, std::ostream& out, int version) {
  session.dropModelChecker();
  // The compiled model just released was freed in many small pieces, which
  // the chunks of the new model's nodes cannot reuse: unless its pages go
  // back to the system, the new model is read and compiled beside them.
  base::releaseFreeHeapMemory();
  std::string document;
  if (!readDotTerminatedText(in, document)) {
    throw ProtocolError("Protocol violation when receiving system");
  }

  auto model = std::make_unique<ZYNT::TimedAutomataSystem>();
  ZYNT::loadXmlModelBuffer(document.c_str(), *model, !session.oldSyntax);
  if (model->anyErrors()) {
    answerModelErrors(out, *model);
    return;
  }

  // Only a scenario query reads the document again, and it can only name a
  // chart: without one, the text goes before compiling, which needs the
  // most memory of the upload.
  if (!hasChart(*model)) {
    std::string().swap(document);
  } else {
    document.shrink_to_fit();
  }
  // The model current so far is set aside, not destroyed, until the new
  // one has been answered for: an upload that fails on the way (memory
  // exhausted while the new model compiles) leaves it current, as a
  // rejected upload does, instead of a model that every later command
  // would compile again.
  PreviousModel previous(session);
  session.model = std::move(model);
  session.documentText = std::move(document);
  session.documentNewSyntax = !session.oldSyntax;
  try {
    answerNewModel(session, out, version);
  } catch (const SystemException&) {
    // The options refuse the model (a fastest trace over clock
    // differences): it stays current, and other options can check it.
    throw;
  } catch (...) {
    previous.restore();
    throw;
  }
}
}  // namespace

void handleNewXMLSystem2(Session& session, std::istream& in, std::ostream& out) { receiveSystem(session, in, out, 2); }

void handleNewXMLSystem3(Session& session, std::istream& in, std::ostream& out) { receiveSystem(session, in, out, 3); }
}  // namespace server
