#pragma once
// The number of worker threads of a search: how the server and the
// command-line verifier choose it at start-up (a flag, else the environment
// variable ZORVEL_THREADS, else the cores the process may run on), and the
// process-wide setting it goes to (verifier::setSearchThreadLimit: the
// workers every reachability checker is made for; the driver hands the
// count a query may use to its checker as verifier::THREADS).
//
// Nothing here reads or writes the protocol: the client never sees the
// thread count, and no reply depends on how it was chosen.

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace server {
/** The largest thread count accepted; anything larger is taken for a mistake. */
inline constexpr int32_t MAX_WORKER_THREADS = 1024;

/** The environment variable that gives the thread count when no flag does. */
inline constexpr const char* THREADS_VARIABLE = "ZORVEL_THREADS";


/** A thread count that was refused; the message names where it came from and its value. */
class ThreadCountError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/**
 * `text` as a thread count: one or more decimal digits (no sign, no blank)
 * whose value is from 1 to MAX_WORKER_THREADS; nullopt for anything else,
 * however long.
 */
std::optional<int32_t> parseThreadCount(std::string_view text);

/**
 * The message that refuses `value` as the thread count given by `source`
 * (a flag or the environment variable), on one line: control characters
 * of the value are written as escapes.
 */
std::string threadCountRefusal(std::string_view source, std::string_view value);

/**
 * The number of CPUs in the calling thread's affinity mask (at start-up,
 * the process's), at most MAX_WORKER_THREADS; 1 when the mask cannot be
 * read. Not the machine's core count: a process confined to some cores
 * (taskset, a container's cpuset) gets only those.
 */
int32_t availableCores();

/**
 * The thread count: `flag` when the command line gave one (already
 * checked), else the value of the environment variable (`environmentValue`,
 * null when it is unset; the empty value counts as given), else
 * availableCores(). The variable is not read when the flag is given.
 * Throws ThreadCountError (threadCountRefusal) for a variable's value that
 * parseThreadCount refuses.
 */
int32_t chooseThreadCount(std::optional<int32_t> flag, const char* environmentValue);

/**
 * The server's thread count from its command line (`arguments`, without
 * the program name) and the environment variable's value, as
 * chooseThreadCount chooses it. The command line gives it with
 * `--threads N` or `--threads=N` (the last one counts, each is checked);
 * every other argument is ignored, as the server always has. Throws
 * ThreadCountError for a value that parseThreadCount refuses and for
 * `--threads` without a value.
 */
int32_t serverThreadCount(std::span<const std::string> arguments, const char* environmentValue);
}  // namespace server
