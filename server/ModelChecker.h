#pragma once
// The verification driver's type, as far as the session needs it today.
//
// The driver compiles the current model and checks queries on it; its
// members come with model upload. Until then no driver is ever built: the
// constructor is protected, the session's driver slot stays empty, and
// every command that needs a driver answers "No system received". The
// class exists so that the slot is typed and holders need no downcast.

#include "base/Object.h"

namespace server {
/**
 * The verification driver of the current model. Counted: the session
 * holds it through an ObjectRef<ModelChecker> and releases it whenever
 * the model or an option the driver copied changes.
 */
class ModelChecker : public base::Object {
 protected:
  ModelChecker() = default;
};
}  // namespace server
