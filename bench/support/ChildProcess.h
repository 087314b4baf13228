#pragma once
// Running one benchmark case in a forked child process, so that the case's
// peak resident memory is its own and what it leaves in the allocators and
// pools does not reach the next case. The child runs the case, sends its
// plain-data result back through a pipe and leaves with _exit; the parent
// collects the result together with the child's peak resident size
// (ru_maxrss from wait4, which includes the forked process itself).
//
// Also the wall-clock helper the benchmarks time their phases with, and a
// fresh run of the benchmark program itself, for cases that must start in a
// new process (after the libraries have read their environment switches).

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace benchsupport {

using Clock = std::chrono::steady_clock;

/** Wall-clock seconds from `start` to now. */
double secondsSince(Clock::time_point start);

/** What one case run in a child left behind. */
template <class Result>
struct ChildOutcome {
  Result result{};
  long peakKilobytes = 0;  // the child's ru_maxrss
  std::string failure;     // empty when the child returned a result

  double peakMegabytes() const { return static_cast<double>(peakKilobytes) / 1024.0; }
};

namespace detail {

struct ChildStatus {
  long peakKilobytes = 0;
  std::string failure;
};

/**
 * Forks; the child calls `fill(result)`, which writes `size` bytes at
 * `result` (its own copy of the parent's memory), and sends those bytes to
 * the parent, which stores them at `result`. An exception from `fill` is
 * sent back as the failure text instead. The parent waits for the child.
 */
ChildStatus runInChild(void* result, std::size_t size, const std::function<void(void*)>& fill);

}  // namespace detail

/**
 * Runs `work()` in a fresh child process and returns what it returned, with
 * the child's peak resident memory. The result must be trivially copyable
 * (it crosses the pipe as bytes). `failure` is set, and `result` is not to
 * be used, when the pipe or the fork fails, when `work` throws (its what()
 * text, cut to 255 bytes), or when the child dies or exits before sending
 * the whole result (the signal, or "the child reported nothing").
 */
template <class Work>
ChildOutcome<std::invoke_result_t<Work&>> runInChild(Work work) {
  using Result = std::invoke_result_t<Work&>;
  static_assert(std::is_trivially_copyable_v<Result>, "the result crosses the pipe as bytes");
  ChildOutcome<Result> outcome;
  detail::ChildStatus status =
      detail::runInChild(&outcome.result, sizeof(Result), [&work](void* out) { *static_cast<Result*>(out) = work(); });
  outcome.peakKilobytes = status.peakKilobytes;
  outcome.failure = std::move(status.failure);
  return outcome;
}

/** The peak resident memory of this process so far (VmHWM), in kB; -1 when it cannot be read. */
long highWaterKilobytes();

/** What a run of this program wrote to its standard output, and whether it exited with 0. */
struct SelfRun {
  bool succeeded = false;
  std::string output;
};

/** What a run of a program left behind. */
struct ProgramRun {
  int exitStatus = -1;     // -1 when it could not be started or did not exit
  std::string output;      // its standard output
  long peakKilobytes = 0;  // its ru_maxrss, from wait4
};

/**
 * Runs the program arguments[0] with `arguments` as a new process whose
 * environment is this one's plus `variables` ("NAME=value"), reads its
 * standard output through a pipe and waits for it. After each read,
 * `onOutput` (if given) sees the whole output so far. With `quiet` its
 * standard error goes to /dev/null, else it is this process's.
 */
ProgramRun runProgram(const std::vector<std::string>& arguments, const std::vector<std::string>& variables,
                      const std::function<void(const std::string&)>& onOutput = {}, bool quiet = false);

/**
 * Runs this program again (/proc/self/exe, no arguments) as a new process
 * whose environment is this one's plus `variable` ("NAME=value"), which
 * tells the run what to do, and waits for it. `succeeded` is false when it
 * could not be started or did not exit with 0.
 */
SelfRun runSelfWith(const std::string& variable);

}  // namespace benchsupport
