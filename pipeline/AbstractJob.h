#pragma once
// The running job of one query, as the stages see it: the receiver of
// progress calls, and what a checker reads of the property it checks (its
// kind and its compiled formulas).

#include <cstdint>

#include "base/Object.h"

class Expression;

/**
 * The running job of one query, as the stages see it. The verification
 * driver creates the job before building the pipeline and destroys it after
 * the pipeline is finished; stages hold it without counting it.
 */
class AbstractJob : public base::Object {
 public:
  /** Property kind of a supremum value query. */
  static constexpr int32_t SUPREMUM_QUERY = 39;
  /** Property kind of an infimum value query. */
  static constexpr int32_t INFIMUM_QUERY = 40;

  /**
   * Called once for every item that passes a progress stage. The job
   * counts the calls and now and then sends a progress report to the
   * client. Never fails.
   */
  virtual void progress() = 0;

  /** The property kind number of the job's query; 0 for a job that checks no property. */
  virtual int32_t propertyKind() const { return 0; }

  /** Number of formula entries of the job; 0 for a job without formulas. */
  virtual int32_t formulaCount() const { return 0; }

  /**
   * Formula i: 0 is the query's condition; for supremum and infimum queries
   * 1 .. formulaCount() - 1 are the value expressions. The job holds its
   * formulas for the whole run; a stage that keeps one counts it itself.
   * Null for an index past the end (a reader takes a missing condition as
   * true).
   */
  virtual Expression* getFormula(int32_t index) const {
    (void)index;
    return nullptr;
  }
};
