#pragma once
// The distributed subsystem: zorvel-verify run by the MPI launcher as
// several processes. Its map:
//
//   Launch.h          whether the launcher started this process, and its
//                     place (from the environment; MPI is not touched)
//   ProcessGroup.h    MPI started and ended; notices from process 0 to the
//                     others; the sum and "any" collectives
//   ProcessExchange.h what a search over several processes needs of them
//                     (verifier/SearchExchange.h: a level's mail, its count,
//                     the stop and failure signals, shared words and sums),
//                     between MPI processes
//   VerifierRun.h     runInGroup: process 0 reads the arguments and the
//                     input files and sends them to the others, checks
//                     every query and writes the report; the others load
//                     the model and wait for each query
//
// Today process 0 answers every query alone, and its report says so below
// each query; the others take part in no search yet.

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/ProgressLine.h"
#include "distributed/ProcessGroup.h"

namespace distributed {
/** The line below each query of a run of several processes that process 0 answered alone. */
inline constexpr const char* ANSWERED_ALONE = "answered by process 0 alone: no query is checked across processes yet";

/**
 * Runs zorvel-verify as one process of `group`, which the launcher started.
 * Process 0 runs cli::runVerifier on `arguments` with `out`, `err` and
 * `progress`, and sends the others the arguments, the model document's text
 * and the query file's (so that they need not see its files), and a notice
 * before each query and at the end. The others take the arguments from
 * process 0, not from `arguments`, load the model and read the queries as
 * process 0 does, writing nothing, and wait for process 0 through each
 * query. So a model or query error is reported once, by process 0. Only
 * where another process's run stops with an error that process 0's run
 * went on past (memory ran out there) does that process write its error
 * lines on `err`, as "zorvel-verify: process N: MESSAGE". Every process
 * answers process 0's exit status; before it does, the group is finalized.
 *
 * `ended`, when given, is called on every process with that status once the
 * group is finalized (the reports are written), as cli::runVerifier's
 * `reportsWritten` is: a program may end there.
 */
int runInGroup(ProcessGroup& group, const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
               cli::ProgressTarget progress, const std::function<void(int)>& ended = {});
}  // namespace distributed
