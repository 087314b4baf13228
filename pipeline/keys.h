#pragma once

/*
 * The vocabulary of stage settings (pipeline::Connectable::set). Each key is
 * a global constant pointer to its name and is compared by identity:
 * `key == verifier::SYSTEM`, never by text. Another pointer to the same
 * text is not a key.
 *
 * The value is an untyped pointer whose meaning the key fixes. Object
 * values are passed as a pointer to the named type itself (convert a
 * derived pointer to that type before passing it, so the receiver can cast
 * the void* back). Data (bool, int32_t, double) may live only during the
 * call: a stage copies them in set(). Flags take effect whatever the value.
 */
namespace verifier {
// Shared by the symbolic and statistical pipelines.
/** "verifier:SYSTEM" - object: the compiled System* (counted by a stage that keeps it). */
extern const char* const SYSTEM;
/** "verifier:EXPRESSION" - object: the property's compiled Expression* (counted). */
extern const char* const EXPRESSION;
/** "verifier:JOB" - object: the running AbstractJob* (not counted). */
extern const char* const JOB;
/** "verifier:STATISTICS" - object: the job's StatisticsCollector*. */
extern const char* const STATISTICS;
/** "verifier:SILENT" - datum: bool*. */
extern const char* const SILENT;
/** "verifier:STOP" - flag: stop at the next opportunity (value ignored, may be null). */
extern const char* const STOP;

// Symbolic exploration and state storage.
/** "verifier:EXPRESSION_INFO" - object: the property's ExtrapolationInfo* (clock bounds; copied). */
extern const char* const EXPRESSION_INFO;
/** "verifier:TRACESTORE" - object: the TraceStore*, or null for no trace. */
extern const char* const TRACESTORE;
/** "verifier:REACHEDSTATE" - object: the SymbolicState* that satisfied the property. */
extern const char* const REACHEDSTATE;
/** "verifier:CHECKTRACE" - flag. */
extern const char* const CHECKTRACE;
/** "verifier:MINCOST" - datum: int32_t*, best cost found. */
extern const char* const MINCOST;
/** "verifier:PRUNING" - function: symbolic state to 32-bit cost. */
extern const char* const PRUNING;
/** "verifier:PASSEDSIZE" - datum: int32_t*, hash table size option. */
extern const char* const PASSEDSIZE;
/** "verifier:RANDOMISE" - flag by non-null value: random tie-breaking of priority orders. */
extern const char* const RANDOMISE;
/** "verifier:PRIORITYFUNCTION" - function: symbolic state to priority. */
extern const char* const PRIORITYFUNCTION;
/** "verifier:EXTRAPOLATE_LU" - datum: bool*. */
extern const char* const EXTRAPOLATE_LU;
/** "verifier:SCALARSET_INFO" - object: the compiler's scalarset information. */
extern const char* const SCALARSET_INFO;
/** "verifier:SPACEOPT" - datum: int32_t*, space-optimisation mode. */
extern const char* const SPACEOPT;
/** "verifier:COLOR_STATE_SET" - object: a CSS* state set (counted), new for each pipeline. */
extern const char* const COLOR_STATE_SET;
/** "verifier:STATE_ORDER" - datum: int32_t*: 0 queue, 1 stack, 2 priority. */
extern const char* const STATE_ORDER;
/** "verifier:QUELM_DRIFT" - datum: bool*. */
extern const char* const QUELM_DRIFT;
/** "verifier:TARGET_ORDER" - flag (given with null). */
extern const char* const TARGET_ORDER;
/** "verifier:SUP_FEEDBACK" - object of the supremum and infimum stages, passed through unchanged. */
extern const char* const SUP_FEEDBACK;
/** "verifier:RECORD_SOURCE" - object: the state of the source stage of a simulation step. */
extern const char* const RECORD_SOURCE;
/** "verifier:ACTIVEPROC" - object: a per-process byte mask. */
extern const char* const ACTIVEPROC;
/** "verifier:REUSE" - datum: bool*, reuse option. */
extern const char* const REUSE;
/** "verifier:REDUCE" - datum: bool*, state-space reduction option. */
extern const char* const REDUCE;
/** "verifier:REUSE_KEYS" - datum: bool*, true for breadth-first order. */
extern const char* const REUSE_KEYS;
/** "verifier:INFCOST" - the value itself (a field of the driver). */
extern const char* const INFCOST;
/** "verifier:SUPCOST" - the value itself (a field of the driver). */
extern const char* const SUPCOST;

// Statistical model checking.
/** "verifier:PROBABILITY" - datum: double*. */
extern const char* const PROBABILITY;
/** "verifier:DELTAMINUS" - datum: double*. */
extern const char* const DELTAMINUS;
/** "verifier:DELTAPLUS" - datum: double*. */
extern const char* const DELTAPLUS;
/** "verifier:ALPHA" - datum: double*. */
extern const char* const ALPHA;
/** "verifier:BETA" - datum: double*. */
extern const char* const BETA;
/** "verifier:EPSILON" - datum: double*. */
extern const char* const EPSILON;
/** "verifier:RATIO_U0" - datum: double*. */
extern const char* const RATIO_U0;
/** "verifier:RATIO_U1" - datum: double*. */
extern const char* const RATIO_U1;
/** "verifier:CMPPARAM" - datum: bool*. */
extern const char* const CMPPARAM;
/** "verifier:HISTOBARS" - datum: int32_t*. */
extern const char* const HISTOBARS;
/** "verifier:HISTOWIDTH" - datum: double*. */
extern const char* const HISTOWIDTH;
/** "verifier:NBRUNS" - datum: int32_t*. */
extern const char* const NBRUNS;
/** "verifier:SMCRESOLUTION" - datum: int32_t*. */
extern const char* const SMCRESOLUTION;
/** "verifier:DELTATIME" - datum: double*. */
extern const char* const DELTATIME;
/** "verifier:SMCCOVER" - datum: bool*. */
extern const char* const SMCCOVER;
/** "verifier:SMCLOG" - datum: bool*. */
extern const char* const SMCLOG;
/** "verifier:SMCLOGFILENAME" - object: the log file name text. */
extern const char* const SMCLOGFILENAME;
/** "verifier:FEEDBACK" - object: the driver's feedback text, written by the checkers. */
extern const char* const FEEDBACK;
/** "verifier:SMCSTOPCONDITION" - object: a compiled Expression* (counted). */
extern const char* const SMCSTOPCONDITION;
/** "verifier:SMCDELAYVARIABLE" - object: a record of the formula checker for its delay stage. */
extern const char* const SMCDELAYVARIABLE;
}  // namespace verifier

namespace base {
/** "base:EXACT_RELATION" - datum: bool* (null is ignored), read by the zone storage. */
extern const char* const EXACT_RELATION;
}  // namespace base
