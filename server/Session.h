#pragma once

#include "base/Object.h"

/*
 * What the server keeps between requests: the current verification driver
 * (built from the current model and the options in force when it was built)
 * and the syntax switch of the model reader.
 *
 * Model upload is not part of this server yet, so there is never a current
 * model: every command that needs one answers "No system received".
 */
namespace server {
/**
 * The current verification driver; empty while none is built. Emptied
 * when an option changes, before each upload, at quit, at end of input
 * and at exit.
 */
extern ObjectRef<base::Object> currentChecker;

/**
 * True when the environment variable ZORVEL_OLD_SYNTAX exists (any value,
 * also empty) at start-up: model texts are then read in the old syntax.
 */
extern const bool oldSyntax;

/** Releases the server's reference to the current driver and empties the slot. */
void dropModelChecker();

/** Exit handler: the same as dropModelChecker. */
void releaseCurrentChecker();

/**
 * Makes sure a current driver exists for the commands that verify or
 * simulate. Raises ProtocolError "No system received" while there is no
 * current model.
 */
void ensureModelChecker();
}  // namespace server
