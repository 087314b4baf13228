#pragma once
// The running job of one query, as the checkers see it: the query's kind
// and numbers, the compiled formulas, the verdict status, the statistics
// register of the progress reports, and the receivers of progress calls and
// abort requests.

#include <cstdint>
#include <string>

#include "base/Exceptions.h"
#include "base/Object.h"
#include "base/statistics.h"

class Expression;         // runtime model: a compiled formula
class SampleStatistics;   // statistical model checking: the sample of a query's runs
struct ComparisonSeries;  // statistical model checking: the outcome of a comparison per time point

struct SimulationRecord;  // statistical model checking: the recorded curves of a simulation query

/** The verdict status of a job; the query reply writes 2 to 6 as "T", "F", "M", "N", "E". */
enum JobStatus : int32_t {
  JOB_NOT_RUN = 0,
  JOB_RUNNING = 1,
  JOB_SATISFIED = 2,
  JOB_NOT_SATISFIED = 3,
  JOB_MAYBE_SATISFIED = 4,
  JOB_MAYBE_NOT_SATISFIED = 5,
  JOB_ERROR = 6,
};

/**
 * One verification request as the checkers see it (verifier::JOB). The
 * server creates the job from the parsed query, the driver compiles the
 * query's formulas into it and runs the check; the checkers read the
 * formulas and numbers, write their results back and call progress() once
 * per unit of work. Stages hold the job without counting it: it outlives
 * every run.
 *
 * The formula list (source and compiled expression per entry) lives in the
 * server's job, which knows the parsed model; checkers read the compiled
 * side through formulaCount() and getFormula().
 */
class AbstractJob : public base::Object {
 public:
  /** Property kinds of invariance (A[] f) and reachability (E<> f). */
  static constexpr int32_t ALWAYS_GLOBALLY = 0;
  static constexpr int32_t EXISTS_EVENTUALLY = 1;
  /** Property kind of a supremum value query. */
  static constexpr int32_t SUPREMUM_QUERY = 39;
  /** Property kind of an infimum value query. */
  static constexpr int32_t INFIMUM_QUERY = 40;

  /**
   * A job for the query at source line `line`, record `index` of its
   * request, of property kind `kind`: every number 0, status 0, and a new
   * empty statistics collector.
   */
  explicit AbstractJob(int32_t line = 0, int32_t index = 0, int32_t kind = 0)
      : line(line), index(index), kind(kind), statistics(new DefaultStatisticsCollector()) {}

  /** Stores the verdict status (a JobStatus value). */
  virtual void setStatus(int32_t newStatus) { status = newStatus; }

  /**
   * Called once for every unit of work of a running checker. The job
   * counts the calls and now and then sends a progress report to the
   * client; most calls cost one comparison. Never fails.
   */
  virtual void progress() = 0;

  /**
   * Called by a statistical checker after each run: `done` runs so far out
   * of `planned` (0 when the number of runs is not known in advance, as in
   * a sequential test). Only front ends that show the runs listen; the
   * default does nothing.
   */
  virtual void runsProgress(int64_t done, int64_t planned) {
    (void)done;
    (void)planned;
  }

  /**
   * Aborts the check with `text` as the reply to the client. The text is
   * taken literally ("%" has no meaning). Never returns. The server's job
   * raises its protocol error; a job of no server (tests, tools) raises
   * SystemException with the text.
   */
  [[noreturn]] virtual void error(const char* text) { throw SystemException(std::string(text)); }

  /** The property kind number of the job's query (a PropertyKind value). */
  virtual int32_t propertyKind() const { return kind; }

  /** The number of compiled formulas of the query; 0 for a job without formulas. */
  virtual int32_t formulaCount() const { return 0; }

  /**
   * The compiled formula `i`, in the order the checkers of the kind expect:
   * 0 is the query's condition; for supremum and infimum queries 1 ..
   * formulaCount() - 1 are the value expressions. The job holds its
   * formulas for the whole run (a stage that keeps one counts it itself).
   * Past the end a reader takes a missing formula as true: the server's
   * job answers the constant true there, a job without formulas null.
   */
  virtual Expression* getFormula(int32_t i) const {
    (void)i;
    return nullptr;
  }

  /** The last compiled formula (the bound expression of a run bound of kind 2); getFormula's rule past the end. */
  virtual Expression* lastFormula() const { return getFormula(formulaCount() - 1); }

  /**
   * Where a statistical checker leaves the sample of its runs (the values at
   * which the runs reached the predicate); null for a job that keeps none.
   */
  virtual SampleStatistics* valueStatistics() { return nullptr; }

  /**
   * Where a simulation query's checker finds the expressions to record and
   * leaves their curves (filled with the expressions by the property
   * compilation); null for a job that keeps none.
   */
  virtual SimulationRecord* simulationRecord() { return nullptr; }

  /**
   * Where the comparison of two probabilities leaves its outcome per time
   * point; null for a job that keeps none.
   */
  virtual ComparisonSeries* comparisonSeries() { return nullptr; }

  /**
   * The name of the value that bounds the runs of a statistical query, which
   * labels its sample: "run length in steps" for runs bounded by steps, "run
   * duration in time" for runs bounded by time, else the bound expression's
   * text. Empty for a job that has no query text.
   */
  virtual std::string runBoundLabel() const { return {}; }

  /** The model text of formula `i` as the query wrote it; empty past the end or for a job without query text. */
  virtual std::string formulaText(int32_t i) const {
    (void)i;
    return {};
  }

  int32_t getStatus() const noexcept { return status; }
  int32_t getKind() const noexcept { return kind; }
  int32_t getLine() const noexcept { return line; }
  int32_t getIndex() const noexcept { return index; }

  /** The job's register of counters, which stages fill through verifier::STATISTICS. */
  DefaultStatisticsCollector* getStatistics() const noexcept { return statistics.get(); }

  // The numbers of the query and of a statistical result. Written by the
  // property compilation and by the statistical checkers.

  /** The probability threshold (kinds 7, 8), -1 for the estimates (9, 10), or the statistical result. */
  double value = 0;
  /** The value expression of an expected-value query has clock type. */
  bool clockValue = false;
  /** How runs are bounded: 0 by steps, 1 by time, 2 by the value of an expression; second side of a comparison. */
  int32_t firstBoundKind = 0;
  int32_t secondBoundKind = 0;
  /** The run bound; that of the second side of a comparison. */
  int32_t firstBound = 0;
  int32_t secondBound = 0;
  /** The number of runs of an expected-value query. */
  int32_t runCount = 0;
  /** Non-zero when an expected-value query asks for the maximum. */
  int32_t maximum = 0;
  /** The comparison codes of the two sides of a comparison. */
  int32_t firstComparison = 0;
  int32_t secondComparison = 0;
  /** The number of runs of a simulation query. */
  int32_t simulationRunCount = 0;

 protected:
  int32_t line;
  int32_t index;
  int32_t kind;
  int32_t status = JOB_NOT_RUN;

 private:
  ObjectRef<DefaultStatisticsCollector> statistics;
};
