#pragma once
// What the server's commands share between requests: the options in force,
// the current parsed model and the verification driver built from it. The
// command loop owns one Session and hands it to every handler.

#include "base/Object.h"
#include "server/ModelChecker.h"
#include "server/ServerOptions.h"
#include "zynt/model/System.h"

#include <cstdint>
#include <memory>
#include <string>

namespace server {
/**
 * The state of one conversation with the client. A new session has the
 * options' initial values (ServerOptions, zone format 1), no model and no
 * driver; destroying it releases the driver, then the model.
 *
 * The driver is built from the model and a copy of the options, so it is
 * dropped before either changes: setOptions drops it when it changes an
 * option (dropModelChecker), an upload drops the model and the driver
 * together (dropModel).
 */
class Session {
 public:
  /** `oldSyntax`: model texts are read in the old syntax. */
  explicit Session(bool oldSyntax = false) noexcept : oldSyntax(oldSyntax) {}

  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  /** The options of verification as the client set them; each new driver copies them. */
  ServerOptions options;

  /**
   * How symbolic states are written to the client: 0 every finite bound of
   * the zone, 1 only the constraints of its minimal graph. Kept apart from
   * the options: drivers do not copy it, the state writers read it.
   */
  int32_t zoneFormat = 1;

  /**
   * True when the process started with the environment variable
   * ZORVEL_OLD_SYNTAX set: uploads read model texts in the old syntax.
   */
  const bool oldSyntax;

  /**
   * The last model that was received without errors; null while there is
   * none (before the first upload, and after an upload whose model did not
   * compile or has no initial state). Declared before `checker`, so that a dying session destroys the
   * driver, which refers to the model, first.
   */
  std::unique_ptr<ZYNT::TimedAutomataSystem> model;

  /**
   * The document text `model` was read from and whether it was read in the
   * new syntax; empty while there is no model. A scenario query changes
   * the model it is checked on, so the model is read again from this text
   * afterwards; an upload that fails on the way reads the model it was to
   * replace again from it.
   */
  std::string documentText;
  bool documentNewSyntax = true;

  /** The driver built from `model` and `options`; empty while none is built. */
  ObjectRef<ModelChecker> checker;

  /** Releases the session's reference to the driver and empties the slot. */
  void dropModelChecker() noexcept { checker = nullptr; }

  /**
   * Forgets the current model: drops the driver, which refers to the
   * model, and then destroys the model. Its memory goes back to the
   * system rather than to caches kept for the next model.
   */
  void dropModel() noexcept;

  /**
   * A fresh reading of documentText, with empty error and warning lists.
   * Throws std::runtime_error when the text no longer reads without errors
   * (nothing is changed then), as for an empty text.
   */
  std::unique_ptr<ZYNT::TimedAutomataSystem> readPristineModel() const;

  /**
   * Makes `pristine` the current model: drops the driver, then destroys
   * the model it replaces, as dropModel does. The next command that needs
   * a driver builds one over the new model.
   */
  void replaceModel(std::unique_ptr<ZYNT::TimedAutomataSystem> pristine) noexcept;

  /**
   * Makes sure a driver exists for the commands that verify or simulate:
   * nothing when one exists; ProtocolError "No system received" without a
   * model; otherwise a new driver over the model and a copy of the options,
   * which compiles the model. A failure of that construction (CompileError,
   * CannotEvaluateExpression, SystemException for options the model cannot
   * be prepared with) passes through and leaves the slot empty.
   */
  void ensureModelChecker();

  /** Gives the memory of a model just released back to the system. */
  static void releaseModelMemory() noexcept;
};
}  // namespace server
