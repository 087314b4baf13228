#pragma once
// The command line of zorvel-verify: the model, where its queries come
// from, the options of verification with readable values, and what is
// written besides the verdicts (traces, plots, JSON).

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "server/ServerOptions.h"

namespace cli {
/** A command line that cannot be used; the message names the flag or the value. */
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/** What the command line asks for. */
struct CommandLine {
  /** The model document. */
  std::string modelPath;
  /** The query file; empty to take the queries from `-q` or from the document. */
  std::string queryPath;
  /** The queries given with `-q`, in order. */
  std::vector<std::string> queries;
  /** The options of verification; the server's defaults unless a flag changes them. */
  server::ServerOptions options;
  /**
   * Directory for one file per diagnostic trace; empty for none. Given
   * without --trace it asks for some trace (as `--trace some`).
   */
  std::string traceDir;
  /** Directory for the SVG and CSV files of plots; empty for none. */
  std::string plotDir;
  /**
   * The worker threads of a search given with --threads (1 to
   * server::MAX_WORKER_THREADS); nullopt leaves the choice to the
   * environment variable ZORVEL_THREADS and the available cores
   * (server::chooseThreadCount).
   */
  std::optional<int32_t> threads;
  /**
   * The seed of the statistical queries' runs given with --seed (0 to
   * 2^32 - 1); nullopt: one is chosen at random and shown in the report.
   */
  std::optional<uint32_t> seed;
  /** One JSON object per query instead of the text. */
  bool json = false;
  /** Print the usage text and check nothing. */
  bool help = false;
  /** Print the version and check nothing. */
  bool version = false;
};

/**
 * Reads the arguments after the program name. Throws UsageError for an
 * unknown flag, a flag without its value, a value out of range, a missing
 * model, too many operands, or --trace-dir with `--trace none`; nothing is
 * read from the file system here.
 */
CommandLine parseCommandLine(const std::vector<std::string>& arguments);

/** The usage text: the synopsis, then every flag with its values and its default. */
std::string usageText();

/**
 * The choice flag `flag` with the word of its value in `options`, as a
 * user types it ("--extrapolation lower-upper"); empty for a flag that is
 * not a choice flag.
 */
std::string choiceFlagText(const std::string& flag, const server::ServerOptions& options);

/** The line of --version: "zorvel-verify 0.1.0, December 2026" and a line end. */
std::string versionText();
}  // namespace cli
