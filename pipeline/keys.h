#pragma once
// The vocabulary of stage settings (pipeline::Connectable::set), each key
// typed with the value it carries, and the two helpers through which stages
// give and take settings.
//
// A key is a global constant holding the address of its name and is compared
// by identity: `key == verifier::SYSTEM`, never by text. Another pointer to
// the same text is not a key. Connectable::set stays untyped
// (`const char*` key, `void*` value); the type a key fixes is written once,
// in its declaration below, as the argument of pipeline::Key:
//
//   Key<System>       object: the value is a System*; a stage may keep it
//                     (and takes its own counted reference of a counted one)
//   Key<int32_t>      datum (also bool, double): the value points to the
//                     caller's datum, which may live only during the call;
//                     a stage copies it into a T field (only where the key
//                     says the datum outlives the run, as for a datum the
//                     stage writes through, does it keep a T* instead)
//   Key<Flag>         flag: receiving the key switches something on; the
//                     value is ignored and may be null
//   Key<ValueFlag>    flag by value: on when the value is not null
//   Key<StateCostFunction>  function: the value is a plain function pointer
//
// The idiom. A stage reads its keys with take(), which compares the key,
// casts the value once and stores it in a field whose type must match the
// key's type (a mismatch does not compile):
//
//   void set(const char* key, void* value) override {
//     pipeline::take(key, value, verifier::SYSTEM, system);      // System* or ObjectRef<System>
//     pipeline::take(key, value, verifier::MINCOST, minCost);    // int32_t: copied
//     pipeline::take(key, value, verifier::STOP, stopRequested); // bool: raised
//   }
//
// take() answers whether the key matched, so `if (take(...)) {...}` reacts to
// a setting. A builder gives settings with give(), which converts a derived
// pointer to the key's type before it becomes a void* (so the receiver's cast
// back is exact):
//
//   pipeline::give(*checker, verifier::JOB, job);   // any AbstractJob subclass
//   pipeline::give(*checker, verifier::STOP);
//
// A compound stage passes the untyped (key, value) on to its inner stages
// unchanged (ConnectableCollection::broadcastSet).

#include <cstdint>
#include <span>
#include <string>
#include <type_traits>

#include "base/Object.h"
#include "pipeline/stage.h"

// Value types of the keys. Most belong to later subsystems and are only
// named here: the runtime model's classes and the records of the compiler,
// the exploration and the driver live in the global namespace, the
// explored-state storage in namespace storage.
class AbstractJob;           // pipeline/AbstractJob.h
class StatisticsCollector;   // base/statistics.h
class System;                // runtime model: the compiled system
class Expression;            // runtime model: a compiled expression
class ExtrapolationInfo;     // runtime model: clock bounds of a property
class SymbolicState;         // runtime model: a discrete state and its zone
class ScalarsetInfoBuilder;  // compiler: scalar-set layout of the system
class TraceStore;            // exploration: the store of a diagnostic trace
struct SupInfRecord;         // exploration: one bound of a supremum or infimum query
namespace storage {
class CSS;  // the coloured state set shared by the lists of one pipeline
}  // namespace storage

/** The cost or priority of a symbolic state (cost functions of the driver). */
using StateCostFunction = int32_t(const SymbolicState&);

namespace pipeline {
/** Value type of a flag key: presence alone switches something on. */
struct Flag;
/** Value type of a flag key that is on when its value is not null. */
struct ValueFlag;

/**
 * A setting key carrying values of type T (see the table above). It
 * converts to the `const char*` that Connectable::set receives, so keys
 * are passed and compared as before; only take() and give() look at T.
 */
template <class T>
class Key {
 public:
  explicit constexpr Key(const char* text) noexcept : text(text) {}

  constexpr operator const char*() const noexcept { return text; }

 private:
  const char* text;
};

/** T is the value type of an object, datum or function key (not a flag). */
template <class T>
concept PointerValue = !std::is_same_v<T, Flag> && !std::is_same_v<T, ValueFlag>;

/**
 * Object, function, or a datum the stage writes through (a kept pointer):
 * when `key` is `wanted`, out := the value (null included) and true;
 * otherwise out is left alone and false. `out` may point to const T.
 */
template <class T, class U>
requires PointerValue<T> && std::is_same_v<std::remove_const_t<U>, T>
bool take(const char* key, void* value, Key<T> wanted, U*& out) {
  if (key != wanted) {
    return false;
  }
  if constexpr (std::is_function_v<T>) {
    out = reinterpret_cast<T*>(value);
  } else {
    out = static_cast<T*>(value);
  }
  return true;
}

/**
 * A counted object: when `key` is `wanted`, the handle takes its own
 * reference of the value (and releases the one it held) and true;
 * otherwise false. T must be complete where this is called.
 */
template <class T, class U>
requires PointerValue<T> && std::is_same_v<std::remove_const_t<U>, T>
bool take(const char* key, void* value, Key<T> wanted, ObjectRef<U>& out) {
  if (key != wanted) {
    return false;
  }
  out = static_cast<T*>(value);
  return true;
}

/**
 * A datum (bool, int32_t, double): when `key` is `wanted`, the pointed
 * value is copied into `out` (a null value leaves it alone) and true;
 * otherwise false. The caller's datum need not outlive the call.
 */
template <class T>
requires std::is_arithmetic_v<T>
bool take(const char* key, void* value, Key<T> wanted, T& out) {
  if (key != wanted) {
    return false;
  }
  if (value != nullptr) {
    out = *static_cast<const T*>(value);
  }
  return true;
}

/** A flag: when `key` is `wanted`, raised := true whatever the value. */
inline bool take(const char* key, void* value, Key<Flag> wanted, bool& raised) {
  (void)value;
  if (key != wanted) {
    return false;
  }
  raised = true;
  return true;
}

/** A flag by value: when `key` is `wanted`, on := (value is not null). */
inline bool take(const char* key, void* value, Key<ValueFlag> wanted, bool& on) {
  if (key != wanted) {
    return false;
  }
  on = value != nullptr;
  return true;
}

/**
 * stage.set(key, value) with the value converted to the key's type first
 * (a derived object becomes a pointer to the key's class). For a datum the
 * value is the address of the caller's variable.
 */
template <class T>
requires PointerValue<T>
void give(Connectable& stage, Key<T> key, std::type_identity_t<T>* value) {
  if constexpr (std::is_function_v<T>) {
    stage.set(key, reinterpret_cast<void*>(value));
  } else {
    stage.set(key, static_cast<void*>(value));
  }
}

/** stage.set(key, null) for a flag. */
inline void give(Connectable& stage, Key<Flag> key) { stage.set(key, nullptr); }

/**
 * Every key of the vocabulary below, in declaration order, for diagnostics
 * and for tests of the vocabulary itself. No stage looks keys up here.
 */
std::span<const char* const> settingKeys();
}  // namespace pipeline

namespace verifier {
// Shared by the symbolic and statistical pipelines.
/** "verifier:SYSTEM" - object: the compiled System (counted by a stage that keeps it). */
extern const pipeline::Key<System> SYSTEM;
/** "verifier:EXPRESSION" - object: the property's compiled Expression (counted). */
extern const pipeline::Key<Expression> EXPRESSION;
/** "verifier:JOB" - object: the running AbstractJob (not counted: it outlives the run). */
extern const pipeline::Key<AbstractJob> JOB;
/** "verifier:STATISTICS" - object: the job's StatisticsCollector. */
extern const pipeline::Key<StatisticsCollector> STATISTICS;
/** "verifier:SILENT" - datum: no progress reports. */
extern const pipeline::Key<bool> SILENT;
/** "verifier:STOP" - flag: stop at the next opportunity. */
extern const pipeline::Key<pipeline::Flag> STOP;

// Symbolic exploration and state storage.
/** "verifier:EXPRESSION_INFO" - object: the property's clock bounds (stages copy them). */
extern const pipeline::Key<ExtrapolationInfo> EXPRESSION_INFO;
/** "verifier:TRACESTORE" - object: the TraceStore (counted), or null for no trace. */
extern const pipeline::Key<TraceStore> TRACESTORE;
/** "verifier:REACHEDSTATE" - object: the SymbolicState that satisfied the property. */
extern const pipeline::Key<SymbolicState> REACHEDSTATE;
/** "verifier:CHECKTRACE" - flag. */
extern const pipeline::Key<pipeline::Flag> CHECKTRACE;
/** "verifier:MINCOST" - datum: the best cost found. */
extern const pipeline::Key<int32_t> MINCOST;
/** "verifier:PRUNING" - function: the cost of a state. */
extern const pipeline::Key<StateCostFunction> PRUNING;
/** "verifier:PASSEDSIZE" - datum: the hash table size option. */
extern const pipeline::Key<int32_t> PASSEDSIZE;
/** "verifier:THREADS" - datum: the number of worker threads of the search, at least 1. */
extern const pipeline::Key<int32_t> THREADS;
/** "verifier:RANDOMISE" - flag by value: random tie-breaking of priority orders. */
extern const pipeline::Key<pipeline::ValueFlag> RANDOMISE;
/** "verifier:PRIORITYFUNCTION" - function: the priority of a state. */
extern const pipeline::Key<StateCostFunction> PRIORITYFUNCTION;
/** "verifier:EXTRAPOLATE_LU" - datum. */
extern const pipeline::Key<bool> EXTRAPOLATE_LU;
/** "verifier:SCALARSET_INFO" - object: the compiler's scalar-set information (stages copy it). */
extern const pipeline::Key<ScalarsetInfoBuilder> SCALARSET_INFO;
/** "verifier:SPACEOPT" - datum: the space-optimisation mode. */
extern const pipeline::Key<int32_t> SPACEOPT;
/** "verifier:COLOR_STATE_SET" - object: the CSS state set (counted), new for each pipeline. */
extern const pipeline::Key<storage::CSS> COLOR_STATE_SET;
/** "verifier:STATE_ORDER" - datum: 0 queue, 1 stack, 2 priority. */
extern const pipeline::Key<int32_t> STATE_ORDER;
/** "verifier:QUELM_DRIFT" - datum. */
extern const pipeline::Key<bool> QUELM_DRIFT;
/** "verifier:TARGET_ORDER" - flag (given with null). */
extern const pipeline::Key<pipeline::Flag> TARGET_ORDER;
/** "verifier:SUP_FEEDBACK" - object: the driver's array of bounds, or null; passed through unchanged. */
extern const pipeline::Key<SupInfRecord> SUP_FEEDBACK;
/** "verifier:RECORD_SOURCE" - object: the state that receives the source of each simulation step. */
extern const pipeline::Key<SymbolicState> RECORD_SOURCE;
/** "verifier:ACTIVEPROC" - object: a per-process byte mask (kept, not copied), or null for all. */
extern const pipeline::Key<uint8_t> ACTIVEPROC;
/** "verifier:REUSE" - datum: the reuse option. */
extern const pipeline::Key<bool> REUSE;
/** "verifier:REDUCE" - datum: the state-space reduction option. */
extern const pipeline::Key<bool> REDUCE;
/** "verifier:REUSE_KEYS" - datum: true for breadth-first order. */
extern const pipeline::Key<bool> REUSE_KEYS;
/** "verifier:INFCOST" - function: the driver's infimum cost function itself. */
extern const pipeline::Key<StateCostFunction> INFCOST;
/** "verifier:SUPCOST" - function: the driver's supremum cost function itself. */
extern const pipeline::Key<StateCostFunction> SUPCOST;

// Statistical model checking.
/** "verifier:PROBABILITY" - datum. */
extern const pipeline::Key<double> PROBABILITY;
/** "verifier:DELTAMINUS" - datum. */
extern const pipeline::Key<double> DELTAMINUS;
/** "verifier:DELTAPLUS" - datum. */
extern const pipeline::Key<double> DELTAPLUS;
/** "verifier:ALPHA" - datum. */
extern const pipeline::Key<double> ALPHA;
/** "verifier:BETA" - datum. */
extern const pipeline::Key<double> BETA;
/** "verifier:EPSILON" - datum. */
extern const pipeline::Key<double> EPSILON;
/** "verifier:RATIO_U0" - datum. */
extern const pipeline::Key<double> RATIO_U0;
/** "verifier:RATIO_U1" - datum. */
extern const pipeline::Key<double> RATIO_U1;
/** "verifier:CMPPARAM" - datum. */
extern const pipeline::Key<bool> CMPPARAM;
/** "verifier:HISTOBARS" - datum. */
extern const pipeline::Key<int32_t> HISTOBARS;
/** "verifier:HISTOWIDTH" - datum. */
extern const pipeline::Key<double> HISTOWIDTH;
/** "verifier:NBRUNS" - datum. */
extern const pipeline::Key<int32_t> NBRUNS;
/** "verifier:SMCRESOLUTION" - datum. */
extern const pipeline::Key<int32_t> SMCRESOLUTION;
/** "verifier:DELTATIME" - datum. */
extern const pipeline::Key<double> DELTATIME;
/** "verifier:SMCCOVER" - datum. */
extern const pipeline::Key<bool> SMCCOVER;
/** "verifier:SMCLOG" - datum. */
extern const pipeline::Key<bool> SMCLOG;
/** "verifier:SMCLOGFILENAME" - object: the name of the simulation log file. */
extern const pipeline::Key<std::string> SMCLOGFILENAME;
/** "verifier:FEEDBACK" - object: the driver's feedback text, which the checkers write. */
extern const pipeline::Key<std::string> FEEDBACK;
/** "verifier:SMCSTOPCONDITION" - object: a compiled Expression (counted). */
extern const pipeline::Key<Expression> SMCSTOPCONDITION;
/** "verifier:SMCDELAYVARIABLE" - object: a double of the formula checker that the delay stage writes. */
extern const pipeline::Key<double> SMCDELAYVARIABLE;
}  // namespace verifier

namespace base {
/** "base:EXACT_RELATION" - datum (null is ignored), read by the zone storage. */
extern const pipeline::Key<bool> EXACT_RELATION;
}  // namespace base
