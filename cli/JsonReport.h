#pragma once
// The verifier's --json output: one JSON object per query and line.

#include <string>

#include "cli/Verification.h"

namespace cli {
/**
 * The object of one query: "query", "comment" (when there is one),
 * "verdict" (the words), "error" (for an error), "feedback", "values",
 * "explored", "stored" (null without a count), "seconds", "peak_bytes",
 * "plots" (the number of plots of the result) and "trace" when one was laid
 * out (its steps with "transition", "locations", "variables" and "zone",
 * and "loop_length"). Written on one line.
 */
std::string queryJson(const QueryOutcome& outcome);

/** The object of a model problem: "file", "where", "kind" ("error" or "warning"), "message". */
std::string problemJson(const std::string& modelPath, const ModelProblem& problem);
}  // namespace cli
