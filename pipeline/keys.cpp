// Definitions of the setting keys declared, with their value types, in
// pipeline/keys.h, and the table of all of them.

#include "pipeline/keys.h"

#include <iterator>

// The "verifier:" keys, in the order of their declarations.
#define ZORVEL_VERIFIER_KEYS(X) \
  X(SYSTEM)                     \
  X(EXPRESSION)                 \
  X(JOB)                        \
  X(STATISTICS)                 \
  X(SILENT)                     \
  X(STOP)                       \
  X(EXPRESSION_INFO)            \
  X(TRACESTORE)                 \
  X(REACHEDSTATE)               \
  X(CHECKTRACE)                 \
  X(MINCOST)                    \
  X(PRUNING)                    \
  X(PASSEDSIZE)                 \
  X(THREADS)                    \
  X(RANDOMISE)                  \
  X(PRIORITYFUNCTION)           \
  X(EXTRAPOLATE_LU)             \
  X(SCALARSET_INFO)             \
  X(SPACEOPT)                   \
  X(COLOR_STATE_SET)            \
  X(STATE_ORDER)                \
  X(QUELM_DRIFT)                \
  X(TARGET_ORDER)               \
  X(SUP_FEEDBACK)               \
  X(RECORD_SOURCE)              \
  X(ACTIVEPROC)                 \
  X(REUSE)                      \
  X(REDUCE)                     \
  X(REUSE_KEYS)                 \
  X(INFCOST)                    \
  X(SUPCOST)                    \
  X(PROBABILITY)                \
  X(DELTAMINUS)                 \
  X(DELTAPLUS)                  \
  X(ALPHA)                      \
  X(BETA)                       \
  X(EPSILON)                    \
  X(RATIO_U0)                   \
  X(RATIO_U1)                   \
  X(CMPPARAM)                   \
  X(HISTOBARS)                  \
  X(HISTOWIDTH)                 \
  X(NBRUNS)                     \
  X(SMCRESOLUTION)              \
  X(DELTATIME)                  \
  X(SMCCOVER)                   \
  X(SMCLOG)                     \
  X(SMCLOGFILENAME)             \
  X(FEEDBACK)                   \
  X(SMCSTOPCONDITION)           \
  X(SMCDELAYVARIABLE)

// Each key text is a named array of its own, so no other string in the
// program (a literal with the same text included) can share its address.
// The key takes the type written in its declaration.
#define ZORVEL_SETTING_KEY(prefix, name)  \
  namespace {                             \
  const char name##Text[] = prefix #name; \
  }                                       \
  constinit decltype(name) name{name##Text};

#define ZORVEL_VERIFIER_KEY(name) ZORVEL_SETTING_KEY("verifier:", name)
#define ZORVEL_VERIFIER_KEY_TEXT(name) verifier::name##Text,

namespace verifier {
ZORVEL_VERIFIER_KEYS(ZORVEL_VERIFIER_KEY)
}  // namespace verifier

namespace base {
ZORVEL_SETTING_KEY("base:", EXACT_RELATION)
}  // namespace base

namespace pipeline {
namespace {
// The texts themselves, so the table is complete before any dynamic
// initialisation runs.
constinit const char* const allKeys[] = {ZORVEL_VERIFIER_KEYS(ZORVEL_VERIFIER_KEY_TEXT) base::EXACT_RELATIONText};
}  // namespace

std::span<const char* const> settingKeys() { return {std::begin(allKeys), std::end(allKeys)}; }
}  // namespace pipeline
