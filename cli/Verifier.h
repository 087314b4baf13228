#pragma once
// The verifier's subsystem: zorvel-verify checks a model's queries from a
// shell with the server's own driver, in process. Its map:
//
//   Verifier.h       runVerifier: the command line -> the model loaded ->
//                    the queries read and parsed -> each checked -> the
//                    reports -> the exit status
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

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/ProgressLine.h"

namespace cli {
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
}  // namespace cli
