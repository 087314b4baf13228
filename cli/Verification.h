#pragma once
// The verifier's run of one model: the document read, checked and compiled
// by the server's own driver in this process, then each query checked in
// turn. Everything a report shows of a query is collected in a
// QueryOutcome; the writers (text, JSON, trace files, plots) only lay it
// out.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/InstanceNames.h"
#include "cli/ProgressLine.h"
#include "cli/QueryInput.h"
#include "server/QueryResult.h"
#include "server/ServerOptions.h"

namespace server {
class Session;
}

namespace cli {
class ModelDocument;

/** One error or warning of the model, placed in words. */
struct ModelProblem {
  bool error = true;
  /** Where it is: the template and label, or the declarations and line. */
  std::string where;
  /** The message, message keys made readable ("$Boolean_expected" -> "Boolean expected"). */
  std::string message;
};

/** One edge of a step of a trace. */
struct TraceEdge {
  std::string process;
  std::string source;
  std::string target;
  std::string guard;
  std::string sync;
  std::string update;
};

/** One state of a trace and the transition into it (none for the first). */
struct TraceStep {
  std::vector<TraceEdge> transition;
  /** "P(1).req", one per process. */
  std::vector<std::string> locations;
  /** "id=1", one per variable. */
  std::vector<std::string> variables;
  /** The zone as constraints ("x(1)-x(2)<=10, ..."); "true" without constraints. */
  std::string zone;
};

/** A diagnostic trace laid out in the model's names. */
struct TraceLayout {
  std::vector<TraceStep> steps;
  /** Steps at the end that form a loop back to step steps.size() - 1 - loopLength (0: no loop). */
  int32_t loopLength = 0;
  /**
   * How a path of a liveness query (E[], A<>, -->) without a loop goes on
   * from its last state: time passes there without end. None for other
   * traces, and for one that ends in a deadlock.
   */
  enum class Endless {
    None,
    /** `formula` never holds again (A<> q, p --> q: the q). */
    FormulaNeverHolds,
    /** `formula` holds all along (E[] p: the p). */
    FormulaHoldsThroughout,
  };
  Endless endless = Endless::None;
  /** The formula the end speaks of, as the query writes it. */
  std::string formula;
};

/** One expression of a sup or inf result and the bound found for it. */
struct BoundResult {
  /** The expression, as queries write it. */
  std::string expression;
  /** The bound; 0 when it is unbounded or never met. */
  int64_t bound = 0;
  /** The bound is not reached itself: "x < 5", "x > 2" (only a clock's can be). */
  bool strict = false;
  /** A clock that grows without bound: "x < inf". */
  bool unbounded = false;
  /** No state met the condition, so the expression has no bound. */
  bool neverMet = false;
};

/** The two ends of a confidence interval. */
struct Interval {
  double lower = 0;
  double upper = 0;
};

/** An expected value: the mean over the runs of the extreme of an expression. */
struct ExpectedValue {
  /** "max" or "min". */
  std::string extreme;
  double value = 0;
  /** Its confidence interval; none with fewer than two runs. */
  std::optional<Interval> interval;
};

/** The figures of a statistical result. */
struct StatisticalFigures {
  /** Runs made; -1 when the check does not say. */
  int64_t runs = -1;
  /** The confidence of the interval or the test outcome; none when neither holds one. */
  std::optional<double> confidence;
  /** A probability estimate's interval. */
  std::optional<Interval> probability;
  std::optional<ExpectedValue> expected;
  /**
   * A test's outcome: "accepted", "rejected", or "inconclusive" when the two
   * sides cannot be told apart; empty without a test.
   */
  std::string hypothesis;
};

/** How a query ended. */
enum class Verdict { Satisfied, NotSatisfied, MaybeSatisfied, MaybeNotSatisfied, Error, OutOfMemory };

/** The words of a verdict: "satisfied", ..., "error", "out of memory". */
const char* verdictWords(Verdict verdict);

/** Everything the verifier knows of one checked query. */
struct QueryOutcome {
  QueryText query;
  Verdict verdict = Verdict::Error;
  /** The error message of an Error or OutOfMemory verdict. */
  std::string error;
  /** The result text: feedback, values and plot data, as the server words it. */
  server::QueryResult result;
  /**
   * The result as the verifier shows it: `result` with process instances
   * named as queries name them, an expected value with its confidence
   * interval, and an MITL result naming its formula.
   */
  server::QueryResult shown;
  /** A sup or inf result, one per expression in order; empty for other kinds. */
  std::vector<BoundResult> bounds;
  bool supInf = false;
  /** The figures of a statistical query's result; none for a symbolic query or an error. */
  std::optional<StatisticalFigures> statistics;
  /** The files written for each plot of `shown.plots`, in order (filled by whoever writes them). */
  std::vector<std::vector<std::string>> plotFiles;
  /** States explored and stored; -1 where the check has no such count. */
  int64_t explored = -1;
  int64_t stored = -1;
  double seconds = 0;
  /** Peak resident memory while the query ran, in bytes. */
  uint64_t peakBytes = 0;
  /** The trace, when one was asked for and the query has one. */
  std::unique_ptr<TraceLayout> trace;
  /** The trace exists but cannot be rebuilt. */
  bool traceUnavailable = false;
  /** The seed a statistical query's runs were drawn from, where the report shows it. */
  std::optional<uint32_t> seed;
};

/**
 * One model and the driver over it. Not re-entrant (the model library's
 * parser and the driver's settings are process-wide): one at a time.
 */
class Verification {
 public:
  explicit Verification(const server::ServerOptions& options);
  ~Verification();
  Verification(const Verification&) = delete;
  Verification& operator=(const Verification&) = delete;

  /**
   * Reads, checks and compiles the model document `text`. Answers false
   * when the model has errors (they are in `problems`, with the warnings)
   * and can check nothing: a model that no symbolic query can be checked
   * on (real-valued code, a clock guard on an urgent channel) and that
   * refuses the statistical ones (plain channels, priorities) is such a
   * model, its refusal one error at the construct that causes it. Throws
   * InputError for options the model cannot be prepared with,
   * std::bad_alloc when memory runs out.
   */
  bool load(const std::string& text, std::vector<ModelProblem>& problems);

  /** The same for a document already parsed: its tree places the problems. */
  bool load(const ModelDocument& document, std::vector<ModelProblem>& problems);

  /** Parses `query` alone; the readable error message, or empty when it parses as one query. */
  std::string queryError(const std::string& query);

  /** The kind of `query` (server::PropertyKind's number), or -1 when it does not parse as one query. */
  int32_t queryKind(const std::string& query);

  /**
   * Checks one query; `withTrace` lays its diagnostic trace out. The peak
   * memory reported is the query's own (see the source for the bound on
   * what an earlier query may add to it). Failures
   * of the check become an Error verdict, exhausted memory an OutOfMemory
   * verdict; the next query can run after either. A symbolic query the
   * model cannot be checked with names the construct that keeps it from
   * symbolic checking; a refused extrapolation names the flag that chose
   * it.
   */
  QueryOutcome check(const QueryText& query, bool withTrace, ProgressTarget progress);

  /** Process instances named as queries name them; rewrites nothing before a model is loaded. */
  const InstanceNames& instanceNames() const noexcept { return names; }

 private:
  /** Why no symbolic query can be checked on the model. */
  struct SymbolicRefusal {
    /** The reason in words; empty when symbolic queries can be checked. */
    std::string message;
    /** The place of the construct that causes it; empty when it has none. */
    std::string where;
    /** The construct's document position, or -1. */
    int32_t position = -1;
    /** The construct is a clock guard on an urgent channel. */
    bool urgentGuard = false;
  };
  SymbolicRefusal symbolicRefusal();
  /** The words for the document position `position` of the model ("template P, update of the edge A -> B"). */
  std::string placeOf(int32_t position);

  std::unique_ptr<server::Session> session;
  /** The last position placeOf described, with its words. */
  std::optional<std::pair<int32_t, std::string>> placed;
  InstanceNames names;

  /** Memory held beyond settledBytes above which the last query's states are released before the next query. */
  static constexpr uint64_t RELEASE_ABOVE_BYTES = uint64_t{8} << 20;

  /** The resident size before the first query, the model loaded. */
  uint64_t settledBytes = 0;
  bool firstQuery = true;
};

/** "$Boolean_expected: x" -> "Boolean expected: x": the key's underscores become blanks, the "$" goes. */
std::string readableMessage(const std::string& message);
}  // namespace cli
