#pragma once
// The verifier's words on a terminal: model problems as
// "MODEL.xml: where: error: message", one block per query (verdict, result,
// counts, time, memory) and diagnostic traces laid out step by step; and the
// line-oriented trace file format of --trace-dir.

#include <ostream>
#include <string>

#include "cli/Verification.h"

namespace cli {
/** "MODEL.xml: template P, guard of the edge A -> req: error: message". */
void writeProblem(std::ostream& out, const std::string& modelPath, const ModelProblem& problem);

/** The block of one query: comment, query, verdict, result text, counts, and the trace when there is one. */
void writeQueryText(std::ostream& out, const QueryOutcome& outcome);

/** A trace laid out for a terminal, each line indented by `indent`. */
void writeTraceText(std::ostream& out, const TraceLayout& trace, const std::string& indent);

/**
 * A trace in the file format of --trace-dir (documented in the README): one
 * record per line, a keyword and its fields separated by tabs. "query" and
 * the query text; per step the transition into it ("edge", process, source,
 * target, guard, sync, update; none before step 0), then "state" and its
 * number, one "location" line per process, one "variable" line per
 * variable ("name=value") and one "zone" line; a lasso's loop ends the file
 * with "loop" and the number of the state it returns to, a liveness path on
 * which time passes for ever from its last state with "endless", "never"
 * or "holds", and the formula that never holds or holds all along.
 */
void writeTraceFile(std::ostream& out, const std::string& query, const TraceLayout& trace);

/** The result's values in words: "[0.1,0.2]" -> "probability in [0.1,0.2]", an expected value as it is. */
std::string valueWords(const std::string& value);
}  // namespace cli
