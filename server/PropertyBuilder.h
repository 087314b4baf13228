#pragma once
// The query builder: turns the text of one verification request into query
// records over the current parsed model. It holds PropertyKind (what a query
// checks), QueryRecord (one parsed query), containsDeadlock (whether a
// formula uses the deadlock predicate) and PropertyBuilder, the builder of
// the model library that the query grammar drives.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/Object.h"
#include "zynt/checker/TypeChecker.h"
#include "zynt/model/Expression.h"
#include "zynt/model/System.h"
#include "zynt/reader/StatementBuilder.h"

namespace server {

/**
 * What a query checks, from the node kind of its formula. The numbers are
 * part of the driver's dispatch and of the job's record; the builder
 * produces only these values (14 to 38 and 41 never).
 */
enum PropertyKind : int32_t {
  PROPERTY_ALWAYS_GLOBALLY = 0,                // A[] f
  PROPERTY_EXISTS_EVENTUALLY = 1,              // E<> f
  PROPERTY_EXISTS_GLOBALLY = 2,                // E[] f
  PROPERTY_ALWAYS_EVENTUALLY = 3,              // A<> f
  PROPERTY_LEADS_TO = 4,                       // f --> g
  PROPERTY_ROBUST_ALWAYS_GLOBALLY = 5,         // A[]* f
  PROPERTY_ROBUST_EXISTS_EVENTUALLY = 6,       // E<>* f
  PROPERTY_PROBABILITY_BOX_THRESHOLD = 7,      // Pr[..]([] f) >= p
  PROPERTY_PROBABILITY_DIAMOND_THRESHOLD = 8,  // Pr[..](<> f) >= p
  PROPERTY_PROBABILITY_BOX_ESTIMATE = 9,       // Pr[..]([] f)
  PROPERTY_PROBABILITY_DIAMOND_ESTIMATE = 10,  // Pr[..](<> f)
  PROPERTY_PROBABILITY_COMPARISON = 11,        // Pr[..](..) >= Pr[..](..)
  PROPERTY_EXPECTED_VALUE = 12,                // E[..; N](max: e)
  PROPERTY_SIMULATION = 13,                    // simulate N [..] {e, ...}
  PROPERTY_SUPREMUM = 39,                      // sup{f}: e, ...
  PROPERTY_INFIMUM = 40,                       // inf{f}: e, ...
  PROPERTY_SCENARIO = 42,                      // scenario: chart
  PROPERTY_MITL = 43,                          // probability of an MITL formula
};

/**
 * True for the kinds that the statistical engine answers by simulating
 * runs of the stochastic semantics (7 to 13 and the MITL kind 43).
 */
bool isSimulatedKind(PropertyKind kind);

/**
 * Why `system` refuses every query of a simulated kind: the refusal each
 * such query is given ("Priorities are not yet supported", "All channels
 * must be broadcast"), or null when they can be checked on it.
 */
const char* simulationRefusal(ZYNT::TimedAutomataSystem& system);

/** One parsed query, copied into the job of its request. */
struct QueryRecord {
  /** Line of the source position at which the query's span starts. */
  int32_t line = 0;
  /** Position of the record in the builder's list, counting from 0. */
  int32_t index = 0;
  PropertyKind kind = PROPERTY_ALWAYS_GLOBALLY;
  /** The whole query formula. */
  ZYNT::expression_t formula;
};

/**
 * True when the expression or any operand at any depth is the deadlock
 * predicate (DEADLOCK_PREDICATE). False for the null handle. Walks without
 * recursion, so formulas of any depth are safe.
 */
bool containsDeadlock(const ZYNT::expression_t& expression);

/**
 * The builder that the query grammar drives over the current parsed model.
 * Expressions, types, scopes and statements are built by the inherited
 * callbacks; each completed query is type-checked as a property, checked
 * against what the engines can answer for this model, classified into a
 * PropertyKind and appended to queries().
 *
 * Errors never leave the builder as exceptions: type errors of a formula
 * are recorded by the type checker; refusals (a formula the engines cannot
 * check on this model) are raised as ZYNT::TypeException with a message
 * key, which the parser records as an error of the model at the query's
 * span. Either way they end up in the model's error list, and a record is
 * only valid while that list stays empty after parsing: a refusal may come
 * after its record was appended. The refusals, by key:
 * - "$Cannot_handle_this_formula_for_models_with_priorities_or_guarded_broadcast_receivers":
 *   A[]*, E<>* and scenario queries on a model that declares priorities or
 *   has a broadcast receiver under a clock guard;
 * - "$Cannot_handle_deadlock_predicate_for_models_with_priorities_or_guarded_broadcast_receivers":
 *   any other query using the deadlock predicate on such a model;
 * - "$Cannot_handle_this_deadlock_predicate": the deadlock predicate outside
 *   an E<> or A[] query;
 * - "$Invalid_property_type": a formula of no kind (a bare expression,
 *   A[f U g], A[f W g], ...); its record stays in the list with kind 0;
 * - "Priorities are not yet supported", then "All channels must be
 *   broadcast": simulated kinds on a model with priorities, respectively
 *   with a channel (global, or local to a process) that is not broadcast;
 * - "CSP synchronization is not implemented with priorities.": any query on
 *   a model with CSP synchronisations and priorities.
 *
 * Counted (base::Object): created with count 0; the creator takes the first
 * reference through an ObjectRef. The model must outlive the builder, must
 * have been read and checked without errors before the builder is made,
 * and is written to only through its error and warning lists and its
 * position table.
 */
class PropertyBuilder : public base::Object, public ZYNT::StatementBuilder {
 public:
  explicit PropertyBuilder(ZYNT::TimedAutomataSystem& system);
  ~PropertyBuilder() override;

  /**
   * Empties the record list, then reads `text`, a list of queries one per
   * line, with this builder. The positions of the text (and of every error
   * recorded in it) come after the model's last position. Answers 0 when
   * the parser accepted the text and -1 when it did not. Problems of the
   * text are errors of the model, never exceptions: syntax errors, type
   * errors, refusals, an unknown scenario, and constructs no query may
   * hold (declarations) alike. Not re-entrant (the parser is process-wide).
   */
  int parseQueries(const char* text);
  /** The same for a query file open for reading (not closed). */
  int parseQueries(std::FILE* stream);
  /** The builder interface's entry: parseQueries(text), the result dropped. */
  void parse(const char* text) override;

  /**
   * Called by the grammar once per completed query, with its formula on top
   * of the expression stack, which it pops. See the class comment.
   */
  void property() override;

  /**
   * Called by the grammar with the name a scenario query names, before the
   * scenario node is built. Passes when the name is a declared scenario
   * chart; otherwise raises ZYNT::TypeException "$No_such_scenario: <name>"
   * for an unknown name, "$Not_a_LSC_template: <name>" for any other
   * declared name (recorded as errors of the model by the parser).
   */
  void scenario(const char* name) override;

  /** True: this is the query builder. */
  bool isPropertyBuilder() override;

  /** A query declares nothing: both raise ZYNT::NotSupportedException. */
  ZYNT::VariableRecord* addVariable(const ZYNT::type_t& type, const std::string& name,
                                    const ZYNT::expression_t& initialiser) override;
  bool addFunction(const ZYNT::type_t& type, const std::string& name) override;

  /** Type-checks a formula as a property (errors go to the model); appends nothing. */
  void typeCheck(const ZYNT::expression_t& formula);
  /** Empties the record list, releasing the formulas. */
  void clear();

  /** The records of the last parse, in the order of the text. */
  const std::vector<QueryRecord>& queries() const { return records; }
  std::vector<QueryRecord>::const_iterator begin() const { return records.begin(); }
  std::vector<QueryRecord>::const_iterator end() const { return records.end(); }

 private:
  // Runs one parse entry over the records emptied and the positions moved
  // past the model; failures that would leave the parser become errors of
  // the model at the current span.
  template <typename Parse>
  int runParse(Parse&& parse);

  // The kind of a formula by the node kind of its root, with the
  // "$Invalid_property_type" refusal for any other.
  static PropertyKind kindOf(const ZYNT::expression_t& formula);
  // The refusals of a query that the statistical engine would simulate.
  void refuseUnsimulatable() const;

  ZYNT::TypeChecker checker;
  std::vector<QueryRecord> records;
};

}  // namespace server
