#pragma once
// The trace records of one process in a search across processes (see
// DistributedLevels.h). A successor is recorded by the process that found
// it, while its source state may have been recorded by another process: so
// a record's index names its process too. The index of the n-th record of
// process p among K processes is n x K + p, and a record's parent is such
// an index (or -1 for a root). A trace is read back by walking from the
// found state's record to a root, asking at each step the process that
// holds the record (ReachabilityFilter::endAcross).
//
// Threads: the workers of the process store and drop at the same time, as
// in a MemoryTraceStore made concurrent; an index is taken by an atomic
// increment and blocks are published through atomic pointers. Reads
// (record) belong to the time when no worker runs.

#include <atomic>
#include <cstdint>
#include <memory>

#include "verifier/TraceStore.h"

namespace verifier {
class ProcessTraceStore final : public TraceStore {
 public:
  /** The store of `process` among `processes`. */
  ProcessTraceStore(uint32_t process, uint32_t processes);
  ~ProcessTraceStore() override;
  ProcessTraceStore(const ProcessTraceStore&) = delete;
  ProcessTraceStore& operator=(const ProcessTraceStore&) = delete;

  /**
   * Appends {step, parent}, parent being an index of any process's store or
   * -1, and answers the record's index. std::bad_alloc when memory or the
   * indices run out.
   */
  int32_t store(TraceStep step, int32_t parent) override;
  /** A record that was not kept stays, reachable from no state (as a concurrent MemoryTraceStore may). */
  void drop(int32_t index) override;
  void dropLast() override;
  /** Bug: a trace across processes is read by walking the records (record). */
  TraceRef getTrace(int32_t index) const override;
  TraceRef createTrace(int32_t from, int32_t to) const override;

  /** The process that holds the record of `index` (>= 0). */
  uint32_t holder(int32_t index) const { return static_cast<uint32_t>(index) % processes; }
  /** The record of `index`, which this process holds (Bug otherwise). */
  TraceRecord record(int32_t index) const;

 private:
  static constexpr int32_t blockBits = 14;
  static constexpr int32_t blockSize = 1 << blockBits;

  const uint32_t process;
  const uint32_t processes;
  const std::size_t blockCount;  // blocks that the indices of this process can fill
  std::unique_ptr<std::atomic<TraceRecord*>[]> blocks;
  std::atomic<int64_t> count{0};
};
}  // namespace verifier
