#pragma once
// The verifier's --json output: one JSON object per line on standard
// output, one per query checked and one per error or warning (the README's
// table lists every field). An object with a "kind" is an error or a
// warning; every other is a query's result.

#include <string>

#include "cli/Verification.h"

namespace cli {
/**
 * The object of one query: "query", "comment" (when there is one),
 * "verdict" (the words), "error" (for an error), "feedback", "values",
 * "bounds" (a sup or inf result's expressions and bounds, else null),
 * "statistics" (runs, confidence, probability interval, expected value,
 * test outcome of a statistical result, else null), "explored", "stored"
 * (null without a count), "seconds", "peak_bytes", "plots" (each plot's
 * title and the files written for it) and "trace" when one was laid out
 * (its steps with "transition", "locations", "variables" and "zone", and
 * "loop_length"). Written on one line, without its line end.
 */
std::string queryJson(const QueryOutcome& outcome);

/** The object of a model problem: "kind" ("error" or "warning"), "source" ("model"), "file", "where", "message". */
std::string problemJson(const std::string& modelPath, const ModelProblem& problem);

/** Where an error is; an empty field is written as null ("query" is left out). */
struct ErrorPlace {
  std::string file;
  /** "-q", "queries.q:4", "MODEL.xml: query 2". */
  std::string where;
  /** The text of the query the error is in. */
  std::string query;
};

/**
 * The object of an error that is no model problem: "kind" ("error"),
 * "source" ("flags", "input" for files and directories, "query",
 * "memory"), "file", "where", "query" (for a query) and "message".
 */
std::string errorJson(const std::string& source, const std::string& message, const ErrorPlace& place = {});
}  // namespace cli
