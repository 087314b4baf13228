#pragma once
// The processes of one run started by the MPI launcher, and what they say
// to one another: notices that process 0 sends to all others, and the
// collectives every process takes part in (a sum, an "any"). MPI is started
// when a ProcessGroup is made and ended when it is finalized; only a process
// the launcher started (distributed/Launch.h) makes one.
//
// Threads: MPI is started for calls from any thread, one at a time
// (MPI_THREAD_SERIALIZED). The notices come from the thread that made the
// group; a search across processes makes its collectives (ProcessExchange.h,
// and the agreements of VerifierRun.cpp, which use highest() and share()
// here) from whichever worker thread closes a level, never two at a time
// and never while another thread calls.

#include <cstdint>
#include <string>
#include <vector>

namespace distributed {
/** What process 0 tells the others: a kind and a number, both the caller's, and any bytes. */
struct Notice {
  int64_t kind = 0;
  int64_t value = 0;
  std::string bytes;
};

class ProcessGroup {
 public:
  /**
   * Starts MPI in this process. Throws std::runtime_error when MPI cannot
   * give the thread level above; MPI's own start failures end the process
   * with MPI's message, as its default error handler does.
   */
  ProcessGroup();
  /** Ends MPI unless finalize() did. */
  ~ProcessGroup();
  ProcessGroup(const ProcessGroup&) = delete;
  ProcessGroup& operator=(const ProcessGroup&) = delete;

  /** This process's number, 0 .. size() - 1. */
  int32_t rank() const noexcept { return ownRank; }
  /** The processes of the run. */
  int32_t size() const noexcept { return processes; }

  /**
   * Process 0 only: sends `notice` to every other process, each of which
   * takes it with await(). Notices arrive in the order they are sent.
   */
  void announce(const Notice& notice);
  /**
   * Every process but 0: the next notice of process 0. While it waits the
   * process tests for the notice and sleeps in between (up to a few
   * milliseconds), so that a process waiting through a long query leaves
   * the cores to the processes that work. When there is no room for the
   * notice's bytes, the process still takes them in (and drops them), so
   * that process 0 and the notices after it are not held up, then throws
   * std::bad_alloc.
   */
  Notice await();

  /** Collective: the sum of every process's `value`, answered to all. */
  int64_t sum(int64_t value);
  /** Collective: whether any process passed true, answered to all. */
  bool any(bool value);
  /** Collective: each entry of `values` becomes the highest of that entry over every process (equal sizes on all). */
  void highest(std::vector<int64_t>& values);
  /** Collective: process `from`'s `bytes` replace every other process's; std::bad_alloc as await(). */
  void share(std::string& bytes, int32_t from);

  /** Collective: ends MPI; no call on the group may follow. Does nothing the second time. */
  void finalize();

 private:
  int32_t ownRank = 0;
  int32_t processes = 1;
  bool finalized = false;
};
}  // namespace distributed
