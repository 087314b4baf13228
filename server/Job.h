#pragma once
// The server's job of one query: its formulas, traces and verdict, the
// paced progress messages it sends while a check runs, and the verdict
// rules that turn a checker's answer into the job's status and result text.

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "base/sysinfo.h"
#include "pipeline/AbstractJob.h"
#include "runtime/Expression.h"
#include "smc/ProbaCompareChecker.h"
#include "smc/ProbaSimulator.h"
#include "smc/SampleStatistics.h"
#include "verifier/Trace.h"
#include "zynt/model/Expression.h"

namespace server {
struct ServerOptions;

/** What a property setup answers: whether the checker found its state, and the trace-store indices of the report. */
struct CheckResult {
  bool found = false;
  /** The trace-store index of the reported state, or -1. */
  int32_t first = -1;
  /** The trace-store index closing the loop of a lasso-shaped report, or -1. */
  int32_t second = -1;
  /**
   * A statistical checker gave up: a step found the model unfit for
   * simulation, or a run took steps without letting time pass. The answer
   * is no verdict: the job ends with status 6 and the driver's feedback
   * text holds the report.
   */
  bool failed = false;
  /**
   * The search found a state only in its over-approximation and could not
   * confirm it: `found` is then true without a trace, and the verdict is a
   * "maybe" whatever the search otherwise knows.
   */
  bool unconfirmed = false;
};

/**
 * One verification request of the query command. Holds the parsed query
 * formula, the compiled formulas (one (source, compiled) pair each, in the
 * order the checkers of the kind expect), the diagnostic traces, and the
 * pacing of the progress messages it writes to the client.
 *
 * Progress pacing: progress() only counts, except every checkThreshold
 * calls, when it reads the clock; when a second or more has passed since
 * the last message it writes one and sets the threshold so that the next
 * measurement comes about a second later, otherwise it doubles the
 * threshold. The threshold is never below 1, so a burst of calls inside
 * the first second reads the clock a logarithmic number of times.
 */
class Job : public AbstractJob {
 public:
  /** Wall-clock milliseconds; the job reads its clock through one of these. */
  using Clock = uint64_t (*)();

  /**
   * A job for the query `formula` of property kind `kind` at source line
   * `line`, record `index` of its request; progress messages go to `out`,
   * which must outlive the job.
   */
  Job(int32_t line, int32_t index, int32_t kind, ZYNT::expression_t formula, std::ostream& out);

  /** Counts one unit of work; now and then writes a progress message (see the class comment). */
  void progress() override;

  /** Raises ProtocolError carrying `text` literally: the check ends and the client gets an error reply. */
  [[noreturn]] void error(const char* text) override;

  int32_t formulaCount() const override { return static_cast<int32_t>(formulas.size()); }
  Expression* getFormula(int32_t i) const override;

  /** Appends one (source, compiled) pair to the formula list. */
  void addFormula(ZYNT::expression_t source, ExpressionRef compiled);
  /** Empties the formula list. */
  void clearFormulas() { formulas.clear(); }
  /** The source of pair `i`; a null expression past the end. */
  ZYNT::expression_t getFormulaSource(int32_t i) const;
  /** The compiled expression of the last pair; the constant true when the list is empty. */
  Expression* lastFormula() const override { return getFormula(formulaCount() - 1); }
  /** The source of the last pair; a null expression when the list is empty. */
  ZYNT::expression_t lastFormulaSource() const { return getFormulaSource(formulaCount() - 1); }

  /** The sample of a statistical query's runs, titled "values"; empty until a checker builds it. */
  SampleStatistics* valueStatistics() override { return &values; }
  const SampleStatistics& getValueStatistics() const noexcept { return values; }

  /** The recorded expressions of a simulation query and their curves; empty for other kinds. */
  SimulationRecord* simulationRecord() override { return &simulation; }
  const SimulationRecord& getSimulationRecord() const noexcept { return simulation; }
  /** The outcome per time point of a timed comparison; no points until the comparison checker fills it. */
  ComparisonSeries* comparisonSeries() override { return &comparison; }
  const ComparisonSeries& getComparisonSeries() const noexcept { return comparison; }

  /**
   * From the bound variable, operand 0 of the query formula: the constant 0
   * gives "run length in steps", 1 "run duration in time", anything else
   * its text; empty when the formula has no operand.
   */
  std::string runBoundLabel() const override;

  /** The text of the source of pair `i`; empty past the end. */
  std::string formulaText(int32_t i) const override;

  /** The whole query formula (a scenario query replaces it by its observer property). */
  const ZYNT::expression_t& getFormulaExpression() const noexcept { return formula; }
  void setFormulaExpression(ZYNT::expression_t replacement) { formula = std::move(replacement); }

  /** Reads the memory and process figures that the next progress message shows. */
  void readFigures();
  /** Writes one progress message from the figures last read, and flushes. */
  void printProgress();

  /** Replaces the clock of the pacing (tests); the default reads the wall clock. */
  void setClock(Clock replacement) noexcept { clock = replacement; }

  /** Progress calls over the life of the job. */
  int64_t getTotalCalls() const noexcept { return totalCalls; }
  /** The number of calls after which the clock is read again. */
  int32_t getCheckThreshold() const noexcept { return checkThreshold; }

  /** The diagnostic trace up to the reported state; null until a check stores one. */
  TraceRef firstTrace;
  /** The trace between the two reported states (the loop of a lasso); null until a check stores one. */
  TraceRef secondTrace;

 private:
  ZYNT::expression_t formula;
  std::vector<std::pair<ZYNT::expression_t, ExpressionRef>> formulas;
  mutable ExpressionRef constantTrue;  // made on the first read past the end
  SampleStatistics values{"values"};
  SimulationRecord simulation;
  ComparisonSeries comparison;

  std::ostream& out;
  Clock clock;
  bool loadLookedUp = false;
  int32_t callsSinceCheck = 0;
  int32_t checkThreshold = 0;
  int64_t totalCalls = 0;
  base::MemoryFigures memoryFigures;
  base::ProcessFigures processFigures;
  uint64_t lastReportTime = 0;
};

/**
 * The query command's job behind a job the driver was given: the driver
 * runs only those, which carry the parsed formula. Bug for any other.
 */
Job& serverJob(AbstractJob& job);

/** The property kinds whose checker simulates runs instead of searching zones: 7 to 13 and the MITL kind 43. */
bool isStatisticalKind(int32_t kind);

/** The kinds whose checker searches for a counterexample, so its answer is inverted: 0, 3, 4, 5 and 42. */
bool isUniversalKind(int32_t kind);

/** How exact the symbolic search of one check is. */
struct SearchApproximation {
  /** The zones were widened beyond what keeps reachability exact. */
  bool approximate = false;
  /** A found state may not be truly reachable. */
  bool uncertain = false;
};

/**
 * The approximation of a check of `kind`, from the driver's state after
 * the preparation: `extrapolation` and `representation` are the option
 * values. A statistical kind simulates without zones: neither flag is set.
 * The stopped-clock flag of the compiled model is the caller's to add.
 */
SearchApproximation searchApproximation(int32_t kind, bool hasDifferenceConstraints, bool hasNonZeroClockUpdates,
                                        int32_t extrapolation, bool luAllowed, int32_t representation,
                                        bool hasTraceStore);

/**
 * The verdict code of a check: 0 found, 1 found but uncertain, 2 nothing
 * found under under-approximation (representation 2, symbolic kinds only),
 * 3 nothing found; inverted (3 - v) for the universal kinds.
 */
int32_t verdictCode(int32_t kind, bool found, bool uncertain, int32_t representation);

/** The job status of a verdict code: 0 satisfied, 1 maybe satisfied, 2 maybe not satisfied, 3 not satisfied. */
int32_t statusOfVerdict(int32_t verdict);

/** The reply letter of a job status 2 to 6 ("T", "F", "M", "N", "E"); null for any other status. */
const char* verdictLetter(int32_t status);

/**
 * The result text of a statistical kind (7 to 12, 43) for verdict code
 * `verdict`, from the job's value and maximum flag and the options'
 * statistical parameters; empty where the kind writes none. Numbers in the
 * default format of an output stream. A comparison (kind 11) whose value
 * is 0.5 found the probabilities indistinguishable: it holds, but no ratio
 * was established, so it writes nothing.
 */
std::string statisticalResultText(int32_t kind, int32_t verdict, double value, int32_t maximum,
                                  const ServerOptions& options);

/**
 * The result text of a check that ended with an error verdict because an
 * expression could not be evaluated or compiled while the query was
 * checked (an index out of range, a division by zero): the failure's
 * message and a line end, so that the client shows why.
 */
std::string failureResultText(const std::string& message);

/** One bound of a supremum or infimum query, as the result text reads it. */
struct BoundLine {
  std::string text;    ///< the expression as model text
  bool clock = false;  ///< the expression has clock type: the bounds are encoded
  int32_t sup = 0;     ///< the supremum found (encoded for a clock)
  int32_t inf = 0;     ///< the infimum found (encoded for a clock)
  bool valid = false;  ///< some state satisfying the condition was seen
};

/**
 * The result text of a supremum (`supremum` true) or infimum query over
 * the condition `condition`: "sup{condition}:\n" then one line per bound.
 * A bound that no state satisfying the condition set reads " ???", for
 * an integer as for a clock.
 */
std::string supInfResultText(bool supremum, const std::string& condition, const std::vector<BoundLine>& bounds);
}  // namespace server
