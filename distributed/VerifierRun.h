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
//                     the model and wait for each query; the processes
//                     agree before each exchange of a search and at the end
//                     of each query checked together, so that one that
//                     fails ends the query on all instead of hanging them
//
// Queries of the kinds whose search may run across processes (E<>, A[]
// with or without deadlock, sup, inf) are checked by every process, with
// the exchange set as the search's; the search itself finds out whether it
// can go across (its order, representation and trace allow it) or runs on
// process 0 alone, and process 0's report says so below the query when it
// did. Every other query is answered by process 0 alone, with a line that
// says so below it.

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/ProgressLine.h"
#include "distributed/ProcessGroup.h"

namespace distributed {
/** The line below each query of a run of several processes whose kind is not checked across processes. */
inline constexpr const char* ANSWERED_ALONE =
    "answered by process 0 alone: only E<>, A[], sup and inf queries are checked across processes";
/** The line below a query of such a kind whose search could not go across processes (its order or options). */
inline constexpr const char* SEARCHED_ALONE =
    "answered by process 0 alone: only a breadth-first search over exact zones, with --trace none or some and "
    "without --reuse, runs across processes";

/**
 * The environment variable that, when set, has every process write after
 * each query checked together what it sent to the others, on `err`:
 * "zorvel-verify: process N: query Q: B bytes of mail in L levels, S bytes
 * shared" (for measuring the traffic of a search).
 */
inline constexpr const char* TRAFFIC_VARIABLE = "ZORVEL_EXCHANGE_TRAFFIC";

/**
 * The environment variable that, when set, has one process fail on purpose
 * (for tests of what the others then do): "RANK:PLACE:QUERY:KIND", where
 * process RANK fails as the model's text arrives (PLACE model; QUERY is
 * not used), as query number QUERY (from 1) begins (query), or as that
 * query's search first calls on the other processes (search); KIND memory
 * has memory run out there, error throws an error. Read once, as the run
 * starts; a malformed value is ignored.
 */
inline constexpr const char* FAULT_VARIABLE = "ZORVEL_FAIL_PROCESS";

/**
 * Runs zorvel-verify as one process of `group`, which the launcher started.
 * Process 0 runs cli::runVerifier on `arguments` with `out`, `err` and
 * `progress`, and sends the others the arguments, the model document's text
 * and the query file's (so that they need not see its files), and a notice
 * before each query and at the end. The others take the arguments from
 * process 0, not from `arguments`, load the model and read the queries as
 * process 0 does, writing nothing; they check each query of a kind checked
 * together with process 0 (their results are process 0's, which alone
 * reports them) and wait for process 0 through each other query. So a model
 * or query error is reported once, by process 0, and a query whose search
 * ran out of memory on any process answers "memory exhausted". The
 * processes agree before each collective call of a search across them and
 * at the end of each query checked together: a process whose query ended
 * early (memory ran out or an error, in its search or before it began, or
 * its run stopped) ends the query on every process with its failure, as
 * out of memory or as its error, instead of leaving the others waiting in
 * the search; a query that process 0 finished before it learned of the
 * failure keeps its answer. Only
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
