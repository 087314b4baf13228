#pragma once
// Giving the session a new model document: reading it, compiling it and
// computing its initial state, with the rules of what stays current when
// any of that fails. The upload commands and the command-line verifier
// both go through uploadModel and differ only in how they tell the
// outcome.

#include <functional>
#include <string>

#include "server/Session.h"
#include "zynt/model/System.h"

namespace server {
/** What became of a model document given to the session. */
enum class UploadOutcome {
  // The model is current, with a driver built over it.
  Accepted,
  // The document did not read without errors: the model current before
  // stays current (its driver was dropped).
  Rejected,
  // The model read but did not compile, or its initial state failed to
  // evaluate (errors recorded at their spans): no model is current.
  Refused,
  // The model compiled but has no initial state: no model is current.
  InitialStateUndefined,
};

/**
 * Called once with the outcome and the model read from the document,
 * whose error and warning lists say why (for Accepted, the session's
 * current model, with its warnings). It runs before a refused model goes;
 * a failure it raises counts as a failure of the upload.
 */
using UploadAnswer = std::function<void(UploadOutcome, ZYNT::TimedAutomataSystem&)>;

/**
 * Reads `document` (in the session's syntax), makes it the current model
 * and builds its driver, then tells `answer` the outcome. Nothing is
 * thrown for problems of the model. SystemException (options the model
 * cannot be prepared with) passes through with the new model current, so
 * that other options can check it. Any other failure (memory exhausted)
 * passes through after the model current before has been made current
 * again, as after a rejected document.
 */
void uploadModel(Session& session, std::string document, const UploadAnswer& answer);
}  // namespace server
