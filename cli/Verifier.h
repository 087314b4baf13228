#pragma once
// The verifier's subsystem: zorvel-verify checks a model's queries from a
// shell with the server's own driver, in process. Its map:
//
//   Verifier.h       runVerifier: the command line -> the model loaded ->
//                    the queries read and parsed -> each checked -> the
//                    reports -> the exit status; RunGroup, one process's
//                    part in a run of several (implemented in distributed/)
//   CommandLine.h    flags with readable values and the server's defaults
//   ModelDocument.h  the model document parsed once; its XML fault
//   QueryInput.h     query files, -q, the document's queries section;
//                    query syntax errors in words
//   Verification.h   the model and driver of one run; one QueryOutcome per
//                    query (verdict, result text, counts, trace)
//   ModelLocation.h  element paths of model problems in words
//   ProgressLine.h   the job that counts states and draws the progress line
//   TextReport.h     terminal text and trace files; JsonReport.h --json
//   Plot.h           plot data -> SVG and CSV

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/ProgressLine.h"

namespace cli {
struct QueryOutcome;

/** Exit statuses of zorvel-verify. */
enum ExitStatus : int {
  EXIT_ALL_SATISFIED = 0,
  /** Some query is not satisfied, or satisfied only maybe. */
  EXIT_NOT_SATISFIED = 1,
  /** A model, query, file or option error. */
  EXIT_INPUT_ERROR = 2,
  /** Memory ran out during some query. */
  EXIT_OUT_OF_MEMORY = 3,
};

/**
 * The part a run takes in a run that several processes make together (one
 * started by an MPI launcher; distributed/ implements it). Every process
 * runs runVerifier on the same arguments; the group decides where the input
 * files come from, which process writes, and which process checks a query.
 * A plain run has no group and reads, writes and checks everything itself.
 */
class RunGroup {
 public:
  virtual ~RunGroup() = default;
  /**
   * The text of the input file `path` (the model document, the query file):
   * the writing process reads it with `read` and passes the text, or the
   * InputError `read` threw, to the others, which throw that error too.
   */
  virtual std::string inputText(const std::string& path, const std::function<std::string(const std::string&)>& read) = 0;
  /** Whether this process writes reports, trace and plot files and their directories. */
  virtual bool writes() const = 0;
  /**
   * Called by every process before query `index`, of kind `kind` (as
   * Verification::queryKind answers), is checked; answers whether this
   * process checks it (the writing process always does).
   */
  virtual bool checks(std::size_t index, int32_t kind) = 0;
  /**
   * Called by every process that checked query `index`, as soon as the
   * check is over and before anything of it is written: the processes
   * agree there on how the query ended, and `outcome` may be replaced by
   * how another process ended it (where that ended this one's search).
   */
  virtual void queryChecked(std::size_t index, QueryOutcome& outcome) = 0;
  /** The line a text report adds below query `index` once it is checked; empty for none. */
  virtual std::string queryNote(std::size_t index) = 0;
};

/**
 * Runs the verifier on `arguments` (without the program name): results on
 * `out`, errors on `err`, the progress line on `progress`. Every input
 * (flags, model, queries) is read and checked before the first query runs.
 * Answers the exit status: 3 when memory ran out in some query, else 2 on
 * any error (an error verdict included), else 1 when some query is not
 * (or only maybe) satisfied, else 0.
 *
 * Before the model is read it sets the process-wide thread count
 * (verifier::setSearchThreadLimit) from --threads, else ZORVEL_THREADS, else the
 * available cores, and leaves it so; a refused value of the variable is
 * an error of the command line (status 2).
 *
 * When every query was checked, `reportsWritten` (if given) is called with
 * the status about to be answered, once every report and file is written
 * but while the run still holds the model and the last query's states. A
 * program that ends there leaves their release to the system: on a search
 * of a million states, releasing them one by one takes a tenth of a second
 * or more after the answer is out.
 */
int runVerifier(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
                ProgressTarget progress, const std::function<void(int)>& reportsWritten = {});

/**
 * The same as one process of `group`: the files are read through the group,
 * only a process that writes() makes the directories and writes trace and
 * plot files, and a query that this process does not check() is skipped
 * (nothing is reported of it here). A
 * writing process adds the group's note below each query's text report;
 * with --json, where standard output holds one object per query, the note
 * goes to `err` as "zorvel-verify: query N: NOTE".
 */
int runVerifier(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
                ProgressTarget progress, const std::function<void(int)>& reportsWritten, RunGroup& group);
}  // namespace cli
