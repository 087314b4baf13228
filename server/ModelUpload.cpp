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
#include "server/ModelUpload.h"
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
 * Compiles the session's new model and tells `answer` the outcome; a
 * model refused on the way goes, after which no model is current.
 */
void compileNewModel(Session& session, const UploadAnswer& answer) {
  ZYNT::TimedAutomataSystem& current = *session.model;
  try {
    session.ensureModelChecker();
  } catch (const CompileError& e) {
    current.recordError(e.position().start, e.position().end, e.what());
  } catch (const CannotEvaluateExpression& e) {
    current.recordError(e.position().start, e.position().end, e.what());
  }
  UploadOutcome outcome = UploadOutcome::Refused;
  if (!current.anyErrors()) {
    const ObjectRef<System> system = session.checker->getSystem();
    const InitialState initial = probeInitialState(current, *system);
    if (initial == InitialState::Defined) {
      outcome = UploadOutcome::Accepted;
    } else if (initial == InitialState::Undefined) {
      outcome = UploadOutcome::InitialStateUndefined;
    }
  }
  answer(outcome, current);
  if (outcome != UploadOutcome::Accepted) {
    session.dropModel();
  }
}

/**
 * Makes the model read from `text` current again, without a driver, after
 * an upload failed on the way; no model is current when there was none
 * before, or when reading it fails in turn (memory still short).
 */
void restorePreviousModel(Session& session, std::string text, bool newSyntax) noexcept {
  session.dropModel();
  if (text.empty()) {
    return;
  }
  try {
    session.documentText = std::move(text);
    session.documentNewSyntax = newSyntax;
    session.model = session.readPristineModel();
  } catch (...) {
    session.dropModel();
  }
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
  uploadModel(session, std::move(document), [&](UploadOutcome outcome, ZYNT::TimedAutomataSystem& model) {
    switch (outcome) {
      case UploadOutcome::Accepted:
        answerCompiledModel(out, model, *session.checker->getSystem(), version);
        break;
      case UploadOutcome::InitialStateUndefined:
        // The one entry of an undefined initial state; the warnings are left out.
        out << "ok\nerror\n";
        writeDotTerminated(out, "/nta");
        out << "0 0 0 0\n";
        writeDotTerminated(out, "$The_initial_state_is_undefined");
        out << ".\n0\n";
        break;
      case UploadOutcome::Rejected:
      case UploadOutcome::Refused:
        answerModelErrors(out, model);
        break;
    }
  });
}
}  // namespace

void uploadModel(Session& session, std::string document, const UploadAnswer& answer) {
  session.dropModelChecker();
  auto model = std::make_unique<ZYNT::TimedAutomataSystem>();
  ZYNT::loadXmlModelBuffer(document.c_str(), *model, !session.oldSyntax);
  if (model->anyErrors()) {
    answer(UploadOutcome::Rejected, *model);
    return;
  }

  // The model current so far goes before the new one compiles, which needs
  // the most memory of the upload; its text stays until the new model has
  // been answered for. An upload that fails on the way (memory exhausted
  // while the new model compiles) reads it again, so that the model current
  // before stays current, as after a rejected upload, instead of a model
  // that every later command would compile again.
  document.shrink_to_fit();
  std::string previousText = std::move(session.documentText);
  const bool previousNewSyntax = session.documentNewSyntax;
  session.dropModel();
  session.model = std::move(model);
  session.documentText = std::move(document);
  session.documentNewSyntax = !session.oldSyntax;
  try {
    compileNewModel(session, answer);
  } catch (const SystemException&) {
    // The options refuse the model (a fastest trace over clock
    // differences): it stays current, and other options can check it.
    throw;
  } catch (...) {
    restorePreviousModel(session, std::move(previousText), previousNewSyntax);
    throw;
  }
}

void handleNewXMLSystem2(Session& session, std::istream& in, std::ostream& out) { receiveSystem(session, in, out, 2); }

void handleNewXMLSystem3(Session& session, std::istream& in, std::ostream& out) { receiveSystem(session, in, out, 3); }
}  // namespace server
