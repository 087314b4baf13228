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
#include <vector>

#include "cli/ProgressLine.h"
#include "cli/QueryInput.h"
#include "server/QueryResult.h"
#include "server/ServerOptions.h"

namespace server {
class Session;
}

namespace cli {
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
   * and can check nothing. Throws InputError for options the model cannot
   * be prepared with, std::bad_alloc when memory runs out.
   */
  bool load(const std::string& text, std::vector<ModelProblem>& problems);

  /** Parses `query` alone; the readable error message, or empty when it parses as one query. */
  std::string queryError(const std::string& query);

  /**
   * Checks one query; `withTrace` lays its diagnostic trace out. Failures
   * of the check become an Error verdict, exhausted memory an OutOfMemory
   * verdict; the next query can run after either.
   */
  QueryOutcome check(const QueryText& query, bool withTrace, ProgressTarget progress);

 private:
  std::unique_ptr<server::Session> session;
};

/** "$Boolean_expected: x" -> "Boolean expected: x": the key's underscores become blanks, the "$" goes. */
std::string readableMessage(const std::string& message);
}  // namespace cli
