#include "pipeline/keys.h"

// Each key text is a named array of its own, so no other string in the
// program can share its address.
#define ZORVEL_SETTING_KEY(prefix, name)  \
  namespace {                             \
  const char name##Text[] = prefix #name; \
  }                                       \
  const char* const name = name##Text;

namespace verifier {
ZORVEL_SETTING_KEY("verifier:", SYSTEM)
ZORVEL_SETTING_KEY("verifier:", EXPRESSION)
ZORVEL_SETTING_KEY("verifier:", JOB)
ZORVEL_SETTING_KEY("verifier:", STATISTICS)
ZORVEL_SETTING_KEY("verifier:", SILENT)
ZORVEL_SETTING_KEY("verifier:", STOP)
ZORVEL_SETTING_KEY("verifier:", EXPRESSION_INFO)
ZORVEL_SETTING_KEY("verifier:", TRACESTORE)
ZORVEL_SETTING_KEY("verifier:", REACHEDSTATE)
ZORVEL_SETTING_KEY("verifier:", CHECKTRACE)
ZORVEL_SETTING_KEY("verifier:", MINCOST)
ZORVEL_SETTING_KEY("verifier:", PRUNING)
ZORVEL_SETTING_KEY("verifier:", PASSEDSIZE)
ZORVEL_SETTING_KEY("verifier:", RANDOMISE)
ZORVEL_SETTING_KEY("verifier:", PRIORITYFUNCTION)
ZORVEL_SETTING_KEY("verifier:", EXTRAPOLATE_LU)
ZORVEL_SETTING_KEY("verifier:", SCALARSET_INFO)
ZORVEL_SETTING_KEY("verifier:", SPACEOPT)
ZORVEL_SETTING_KEY("verifier:", COLOR_STATE_SET)
ZORVEL_SETTING_KEY("verifier:", STATE_ORDER)
ZORVEL_SETTING_KEY("verifier:", QUELM_DRIFT)
ZORVEL_SETTING_KEY("verifier:", TARGET_ORDER)
ZORVEL_SETTING_KEY("verifier:", SUP_FEEDBACK)
ZORVEL_SETTING_KEY("verifier:", RECORD_SOURCE)
ZORVEL_SETTING_KEY("verifier:", ACTIVEPROC)
ZORVEL_SETTING_KEY("verifier:", REUSE)
ZORVEL_SETTING_KEY("verifier:", REDUCE)
ZORVEL_SETTING_KEY("verifier:", REUSE_KEYS)
ZORVEL_SETTING_KEY("verifier:", INFCOST)
ZORVEL_SETTING_KEY("verifier:", SUPCOST)
ZORVEL_SETTING_KEY("verifier:", PROBABILITY)
ZORVEL_SETTING_KEY("verifier:", DELTAMINUS)
ZORVEL_SETTING_KEY("verifier:", DELTAPLUS)
ZORVEL_SETTING_KEY("verifier:", ALPHA)
ZORVEL_SETTING_KEY("verifier:", BETA)
ZORVEL_SETTING_KEY("verifier:", EPSILON)
ZORVEL_SETTING_KEY("verifier:", RATIO_U0)
ZORVEL_SETTING_KEY("verifier:", RATIO_U1)
ZORVEL_SETTING_KEY("verifier:", CMPPARAM)
ZORVEL_SETTING_KEY("verifier:", HISTOBARS)
ZORVEL_SETTING_KEY("verifier:", HISTOWIDTH)
ZORVEL_SETTING_KEY("verifier:", NBRUNS)
ZORVEL_SETTING_KEY("verifier:", SMCRESOLUTION)
ZORVEL_SETTING_KEY("verifier:", DELTATIME)
ZORVEL_SETTING_KEY("verifier:", SMCCOVER)
ZORVEL_SETTING_KEY("verifier:", SMCLOG)
ZORVEL_SETTING_KEY("verifier:", SMCLOGFILENAME)
ZORVEL_SETTING_KEY("verifier:", FEEDBACK)
ZORVEL_SETTING_KEY("verifier:", SMCSTOPCONDITION)
ZORVEL_SETTING_KEY("verifier:", SMCDELAYVARIABLE)
}  // namespace verifier

namespace base {
ZORVEL_SETTING_KEY("base:", EXACT_RELATION)
}  // namespace base
