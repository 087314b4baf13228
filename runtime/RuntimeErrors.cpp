/*
 * Defines the one fixed message of the empty-initial-state error.
 */
#include "runtime/RuntimeErrors.h"

InitialStateUndefinedException::InitialStateUndefinedException()
    : std::runtime_error("The initial state is undefined") {}
