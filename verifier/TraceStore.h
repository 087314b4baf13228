#pragma once
// The trace store: what the search keeps to rebuild a diagnostic trace. For
// every successor that the search keeps, the trace-store stage
// (verifier/TraceStoreFilter.h) records the transition that produced it and
// the record of its source state, and writes the new record's index into
// the state's `traceIndex`. Whole paths are never stored; a trace to a
// state is read off the chain of records that ends at its index.
//
// Indices count records from 0 in storing order. Records are appended and
// removed only at the end, so an index stays valid until its record is
// dropped, and a record's parent always has a smaller index. A root record
// (parent -1) stands for an initial state; its step is never part of a
// trace, and the driver stores it with a null step.
//
// Traces handed out copy the steps they need: they stay valid after
// further stores and drops and after the store itself is gone.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "base/Object.h"
#include "verifier/Trace.h"

class TraceStore : public base::Object {
 public:
  /**
   * Appends the record {step, parent} and answers its index. `parent` is -1
   * (a root) or the index of a stored record; anything else raises Bug, so
   * no chain can lead outside the store.
   */
  virtual int32_t store(TraceStep step, int32_t parent) = 0;
  /**
   * Removes the newest record: the undo of a store whose successor was not
   * kept. Bug on an empty store.
   */
  virtual void dropLast() = 0;
  /**
   * The undo of the store that answered `index`: the record goes when it is
   * still the newest. Where several threads store at once (see
   * MemoryTraceStore::setConcurrent) another thread may have stored since;
   * the record then stays, reachable from no state, and costs its two words.
   * On one thread this is dropLast for the newest record; any other index
   * raises Bug.
   */
  virtual void drop(int32_t index) = 0;
  /**
   * The steps from the root of the record's chain (exclusive) to the record
   * (inclusive), first step first, rewound: the trace from an initial state
   * to the state of the record. Index -1 gives a NullTrace, a root record
   * an empty trace. Any other index outside the store raises Bug.
   */
  virtual TraceRef getTrace(int32_t index) const = 0;
  /**
   * The steps that lead from the state of record `from` to the state of
   * record `to` (the records after `from` up to and including `to`),
   * rewound. A NullTrace when `to` is -1, when `from` equals `to`, or when
   * either index lies outside [-1, number of records). Otherwise `from`
   * must be an ancestor of `to`: if it is not, Bug "Invalid arguments in
   * call to MemoryTraceStore::createTrace" is raised and nothing changes.
   */
  virtual TraceRef createTrace(int32_t from, int32_t to) const = 0;
};

/** One record of a MemoryTraceStore: two words and nothing else. */
struct TraceRecord {
  TraceStep step;  // the transition into the record's state (null in a root)
  int32_t parent;  // the record of the source state, -1 for a root
};

static_assert(sizeof(TraceRecord) <= 2 * sizeof(void*), "a trace record is two words");

/**
 * The trace store in memory: its records in fixed blocks of 4096, so an
 * append never moves a stored record and allocates once per block. Blocks
 * emptied by dropLast stay allocated until the store dies: the search
 * alternates stores and drops all the time, and freeing a block on a drop
 * would cost an allocation and a free per refused successor at a block
 * boundary. The driver makes one per trace-producing configuration and
 * hands it to every stage under verifier:TRACESTORE.
 *
 * Threads: by default one thread uses the store. Between
 * setConcurrent(true) and setConcurrent(false) the workers of a parallel
 * search may call store and drop at the same time (the driver's thread
 * switches the mode while no worker runs); an index is then taken by an
 * atomic increment, blocks are published through atomic pointers, and a
 * drop removes a record only when it is still the newest. The reads
 * (getTrace, createTrace, size) belong to the time when no worker runs: the
 * end of the workers orders every record before them. A record's parent was
 * stored before the state that carries its index was handed to the storing
 * worker, so a parent index is always below the new one.
 */
class MemoryTraceStore final : public TraceStore {
 public:
  /**
   * Exhausted memory propagates as std::bad_alloc with the store unchanged;
   * a store that already holds as many records as an index can address
   * raises std::bad_alloc too.
   */
  int32_t store(TraceStep step, int32_t parent) override;
  void dropLast() override;
  void drop(int32_t index) override;
  TraceRef getTrace(int32_t index) const override;
  TraceRef createTrace(int32_t from, int32_t to) const override;

  MemoryTraceStore() = default;
  ~MemoryTraceStore() override;
  MemoryTraceStore(const MemoryTraceStore&) = delete;
  MemoryTraceStore& operator=(const MemoryTraceStore&) = delete;

  /** Whether several threads may store and drop at once (see the class comment). */
  void setConcurrent(bool on) { concurrent = on; }

  /** The number of records (holes left by a failed concurrent store included). */
  int32_t size() const { return static_cast<int32_t>(count.load(std::memory_order_relaxed)); }

 private:
  static constexpr int32_t blockBits = 12;
  static constexpr int32_t blockSize = 1 << blockBits;  // records per block
  static constexpr int32_t chunkBits = 10;              // blocks per directory chunk
  static constexpr int32_t chunkSize = 1 << chunkBits;
  static constexpr int32_t directorySize = 1 << (31 - blockBits - chunkBits);

  struct Chunk {
    std::atomic<TraceRecord*> blocks[chunkSize]{};
  };

  const TraceRecord& record(int32_t index) const {
    const Chunk& chunk = *directory[static_cast<std::size_t>(index >> (blockBits + chunkBits))].load(
        std::memory_order_acquire);
    return chunk.blocks[(index >> blockBits) & (chunkSize - 1)].load(std::memory_order_acquire)[index & (blockSize - 1)];
  }
  /** The block that holds the index, made when missing; std::bad_alloc leaves the store as it was. */
  TraceRecord* blockOf(int32_t index);

  // Two levels, so that the table of blocks never moves while workers
  // append: a fixed directory of chunks of block pointers, both made on
  // first use and published by compare-and-swap.
  std::array<std::atomic<Chunk*>, directorySize> directory{};
  std::atomic<int64_t> count{0};
  bool concurrent = false;
};
