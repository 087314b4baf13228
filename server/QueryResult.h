#pragma once
// What the answer to one checked query says, computed once for every writer
// of it: the result text of a finished job (feedback, values, plot data) and
// its diagnostic trace rebuilt as exact symbolic states. The query command
// frames them into its reply; other front ends lay the same words out their
// own way.

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "verifier/TraceRegeneration.h"

namespace server {
class Job;
class ModelChecker;
struct ServerOptions;

/**
 * The result of a finished job, in the order the reply sends its parts.
 * Every part is plain text (not dot-escaped).
 */
struct QueryResult {
  /** The driver's feedback text (sup/inf bounds, hypothesis test outcome, ...); empty for none. */
  std::string feedback;
  /**
   * The values of the result: the probability interval of an estimate
   * "[lo,hi]" (value -/+ epsilon within [0, 1]) and the expected value of an
   * expectation query, in that order; each without the "R " of the reply.
   */
  std::vector<std::string> values;
  /**
   * The plot data: lines "P ...", "D ...", "C ..." each ending in a
   * backslash and a line end (the format is described in
   * smc/SampleStatistics.h); empty without plots.
   */
  std::string plots;
};

/**
 * The result of `job` after the driver ran it: `feedback` is the driver's
 * feedback text, `options` the options the driver used (the statistical
 * parameters bound the intervals and confidence bands). The plot of a
 * simulation is made out of the plot text its record holds, which is then
 * gone (SimulationRecord::takePlotText).
 */
QueryResult queryResult(Job& job, const std::string& feedback, const ServerOptions& options);

/**
 * The result as the reply's text field holds it (before dot-escaping):
 * "M <feedback>\" and a line end when there is feedback, "R <value>\" and a
 * line end per value, then the plot data.
 */
std::string replyText(const QueryResult& result);

/** Writes replyText(result) as the reply's text field (dot-escaped, then ".\n"). */
void writeReplyText(std::ostream& out, const QueryResult& result);

/** The diagnostic trace of a job, rebuilt state by state. */
struct DiagnosticTrace {
  /** Transitions of the whole trace (both parts); -1 when the job has none. */
  int32_t length = -1;
  /** Transitions of the loop closing a lasso-shaped trace; 0 otherwise. */
  int32_t loopLength = 0;
  /**
   * The last node of the rebuilt path (Path::linkBackwards walks it from the
   * start); null without a trace or when the trace cannot be replayed.
   */
  PathRef last;
};

/**
 * Rebuilds the job's trace (first part, then the loop) through the driver's
 * stage table from the initial state, with the query's formula required in
 * the last state for the kinds whose trace ends in a state that satisfies or
 * violates it. Needs the compilation the job was checked with.
 */
DiagnosticTrace diagnosticTrace(ModelChecker& checker, const Job& job);
}  // namespace server
