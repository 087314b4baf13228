#include "server/Session.h"

#include <stdexcept>

#include "base/sysinfo.h"
#include "server/ProtocolError.h"
#include "zynt/load/ModelEntryPoints.h"
#include "zynt/model/NodeArena.h"

namespace server {
void Session::dropModel() noexcept {
  // The driver refers to the model and, through the process-wide settings
  // of its compilation, describes it to the engines: it goes first, and
  // resets those settings as it dies.
  dropModelChecker();
  model.reset();
  documentText.clear();
  releaseModelMemory();
}

std::unique_ptr<ZYNT::TimedAutomataSystem> Session::readPristineModel() const {
  auto pristine = std::make_unique<ZYNT::TimedAutomataSystem>();
  ZYNT::loadXmlModelBuffer(documentText.c_str(), *pristine, documentNewSyntax);
  if (pristine->anyErrors()) {
    throw std::runtime_error(pristine->errorList().front().message);
  }
  pristine->warningList().clear();
  return pristine;
}

void Session::replaceModel(std::unique_ptr<ZYNT::TimedAutomataSystem> pristine) noexcept {
  dropModelChecker();
  model = std::move(pristine);
  releaseModelMemory();
}

void Session::releaseModelMemory() noexcept {
  // The node chunks of a released model go to the arena cache, from which
  // only the next model's reading takes; but the next model is read before
  // the current one goes, so the cache would sit idle while it compiles.
  ZYNT::NodeArena::releaseCachedChunks();
  base::releaseFreeHeapMemory();
}

void Session::ensureModelChecker() {
  if (checker != nullptr) {
    return;
  }
  if (model == nullptr) {
    throw ProtocolError("No system received");
  }
  checker = new ModelChecker(model.get(), options);
}
}  // namespace server
