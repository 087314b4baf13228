#pragma once
// The job of one query as the verifier runs it: it counts the states the
// checker explores and, while standard error is a terminal, redraws one
// progress line about ten times a second (the query, shortened to fit,
// then elapsed time, states explored and stored, states per second,
// memory). The line is erased when the query ends, or when an interrupt
// ends the process; nothing of it is written anywhere but to the terminal.

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>

#include "server/Job.h"

namespace cli {
/** Where the progress line goes: a terminal stream, or nowhere. */
struct ProgressTarget {
  /** The terminal's stream; null for no progress line. */
  std::ostream* terminal = nullptr;
  /** Width of the terminal in columns; the line is cut to it. */
  int columns = 80;
};

/**
 * The progress target of this process: standard error when it is a
 * terminal (isatty), else none.
 */
ProgressTarget standardErrorTarget();

/**
 * A server job whose progress calls count explored states and draw the
 * verifier's progress line instead of the protocol's progress messages.
 * One call is an increment and a comparison; every 1024 calls the clock is
 * read, and the line is redrawn when 100 ms have passed since the last
 * drawing.
 */
class VerifyJob : public server::Job {
 public:
  VerifyJob(int32_t line, int32_t index, int32_t kind, ZYNT::expression_t formula, ProgressTarget target);
  ~VerifyJob() override;

  void progress() override {
    if (++calls >= nextClockRead) {
      tick();
    }
  }

  /** Records the runs of a statistical check for the progress line. */
  void runsProgress(int64_t done, int64_t planned) override {
    runsDone = done;
    runsPlanned = planned;
  }

  /** States explored so far: one per progress call. */
  int64_t explored() const noexcept { return calls; }
  /** States stored by the passed/waiting list (its "Size" statistic); -1 when there is none. */
  int64_t stored() const;

  /** Erases the progress line if one is shown. */
  void clearLine();

  /** Names the query the line belongs to: its text (on one line) comes before the figures. */
  void setQueryText(const std::string& text);

  /** The figures of the progress line after `seconds` (also for tests). */
  std::string lineText(double seconds) const;

  /**
   * The line as drawn on a terminal of `columns` columns: the query, then
   * the figures, in at most columns - 1 characters (the last column is left
   * free, so that no terminal wraps). The query is shortened with "..."
   * to leave the figures whole; where even they do not fit, the query is
   * left out and the figures are cut.
   */
  std::string fittedLine(double seconds, int columns) const;

 private:
  void tick();

  ProgressTarget target;
  std::string queryText;
  std::chrono::steady_clock::time_point start;
  std::chrono::steady_clock::time_point lastDrawn;
  int64_t calls = 0;
  int64_t nextClockRead = 1024;
  int64_t runsDone = -1;
  int64_t runsPlanned = 0;
  bool shown = false;
  /** Nowhere to write protocol progress: the base class gets a stream without a buffer. */
  static std::ostream noProtocol;
};

/**
 * From now on an interrupt (SIGINT, Ctrl-C) ends the process at once with
 * status 130: the progress line on standard error is erased when
 * standard error is a terminal, and one line, "zorvel-verify: interrupted",
 * is written there. The reports written so far stay; the query that runs
 * is not reported.
 */
void endOnInterrupt();

/** The resident memory of this process now, in bytes (0 when it cannot be read). */
uint64_t residentBytes();
/** "12.3 MB", "1.20 GB". */
std::string memoryText(uint64_t bytes);
/** "0.42 s", "1 min 02 s". */
std::string durationText(double seconds);
/** 1234567 -> "1,234,567". */
std::string countText(int64_t count);
}  // namespace cli
