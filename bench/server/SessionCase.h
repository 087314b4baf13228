#pragma once
// One modelCheck as a client drives it, in-process, for the server's
// benchmarks: a Session takes the commands a client sends first through the
// real handlers on string streams (getSystemInfo, which turns progress
// messages on, setOptions when asked, newXMLSystem3), and one query is then
// checked with the steps of the modelCheck handler: a query builder over the
// model, a Job writing its progress messages to a string stream, the
// progress message before and after, and the driver's run. The handler's
// reply (verdict letter, result, trace) is not written; its figures are
// returned instead.

#include <cstdint>
#include <string>

#include "server/Session.h"

namespace benchserver {

/** What one check reports; plain data, so that it can cross a pipe. */
struct CheckFigures {
  char verdict = '?';       // the reply's verdict letter; '?' when the status has none
  int32_t stored = -1;      // states in the passed/waiting list at the end (its "Size" statistic)
  int64_t explored = 0;     // the job's progress calls: states taken from the waiting list and expanded
  double checkSeconds = 0;  // wall time of the check alone, the driver's set-up included
  char result[120] = {};    // the start of the reply's result text (a sup/inf query's bounds), NUL-terminated
};

/**
 * Sends getSystemInfo, then setOptions with the lines `options` (each ended
 * by a newline, without the closing "."; nothing is sent when empty), then
 * newXMLSystem3 with `document`. Raises std::runtime_error with the reply
 * when setOptions or the upload answers anything but "ok" or the upload
 * leaves no driver. Returns the upload's wall time in seconds, compilation
 * included.
 */
double openSession(server::Session& session, const std::string& document, const std::string& options);

/**
 * Checks `query` on the session's uploaded model with the modelCheck
 * handler's steps and returns the figures. The session must hold a model
 * (openSession succeeded). Raises std::runtime_error when the query does not
 * parse as exactly one query.
 */
CheckFigures checkQuery(server::Session& session, const std::string& query);

/** Empty when the check's verdict is `expected`; otherwise a text saying what it answered instead. */
std::string unexpectedVerdict(const CheckFigures& figures, char expected);

}  // namespace benchserver
