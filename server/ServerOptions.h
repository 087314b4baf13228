#pragma once
// The options record of verification that the client sets with setOptions.

#include <cstdint>

namespace server {
// The values of ServerOptions::extrapolation.
inline constexpr int32_t AUTOMATIC_EXTRAPOLATION = 0;
inline constexpr int32_t NO_EXTRAPOLATION = 1;
inline constexpr int32_t DIFFERENCE_EXTRAPOLATION = 2;
inline constexpr int32_t LOCAL_EXTRAPOLATION = 3;
inline constexpr int32_t LU_EXTRAPOLATION = 4;

/**
 * The options of verification as the client set them. The session holds
 * one record; setOptions changes it, and every verification driver takes
 * its own copy when it is created, so a change reaches the next driver
 * only, and setOptions drops the current driver when it changes a field.
 *
 * The member initialisers are the values in force before the client sends
 * any, the statistical defaults among them; nothing else writes defaults,
 * so the session's new record is the start-up state.
 */
struct ServerOptions {
  /** State-space representation: 0 DBM, 1 compact, 2 under-, 3 over-approximation. */
  int32_t representation = 1;
  /**
   * Search order: 0 breadth first, 1 depth first, 2 random depth first,
   * 3 and 4 by an optimality criterion, 5 closest to the target.
   */
  int32_t searchOrder = 0;
  /** Trace: 0 none, 1 some trace, 2 a trace optimal by traceCriterion. */
  int32_t traceKind = 0;
  /** Criterion of an optimal trace: 0 none, 1 fastest, 2 slowest, 3 shortest. */
  int32_t traceCriterion = 0;
  /** State-space reduction: 0 none, 1 conservative, 2 aggressive, 3 extreme. */
  int32_t reduction = 1;
  /** Exponent of the hash table size (5 to 32). */
  int32_t hashSize = 27;
  /** Reuse of the explored state space between queries. */
  bool reuse = false;
  /** Progress messages around queries; switched on by getSystemInfo. */
  bool progressReports = false;
  /** Parametric comparison of two probabilities. */
  bool smcParametric = true;
  /** Coverage statistics of statistical checks. */
  bool smcCoverage = false;
  /** Simulation log of statistical checks. */
  bool smcLog = false;
  /** The updates of one transition all read the state before the transition. */
  bool modest = false;
  /** Zone extrapolation: one of the *_EXTRAPOLATION values above. */
  int32_t extrapolation = 0;

  // Statistical parameters (setOptions "statistical").
  /** Indifference region below the probability bound of a hypothesis test. */
  double deltaMinus = 0.01;
  /** Indifference region above the probability bound. */
  double deltaPlus = 0.01;
  /** Time step of the statistical checkers. */
  double timeStep = 0.01;
  /** First error bound; also the level of the confidence-interval plots. */
  double alpha = 0.05;
  /** Second error bound of the hypothesis tests. */
  double beta = 0.05;
  /** Half-width of the probability-estimation interval. */
  double epsilon = 0.05;
  /** Lower ratio bound of the probability comparison. */
  double u0 = 0.9;
  /** Upper ratio bound of the probability comparison. */
  double u1 = 1.1;
  /** Histogram bucket width; 0 leaves the choice to the statistics. */
  double bucketWidth = 0;
  /** Histogram bucket count; 0 leaves the choice to the statistics. */
  int32_t bucketCount = 0;
  /** Resolution of simulation queries (256 to 20000). */
  int32_t resolution = 4000;
  /** Name of the simulation log file; null for none. */
  const char* smcLogFileName = nullptr;
};
}  // namespace server
