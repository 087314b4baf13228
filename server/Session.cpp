#include "server/Session.h"

#include <stdexcept>

#include "server/ProtocolError.h"
#include "zynt/load/ModelEntryPoints.h"

namespace server {
void Session::dropModel() noexcept {
  // The driver refers to the model and, through the process-wide settings
  // of its compilation, describes it to the engines: it goes first, and
  // resets those settings as it dies.
  dropModelChecker();
  model.reset();
  documentText.clear();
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
