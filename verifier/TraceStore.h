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

#include <cstdint>
#include <memory>
#include <vector>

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
  TraceRef getTrace(int32_t index) const override;
  TraceRef createTrace(int32_t from, int32_t to) const override;

  /** The number of records. */
  int32_t size() const { return count; }

 private:
  static constexpr int32_t blockBits = 12;
  static constexpr int32_t blockSize = 1 << blockBits;  // records per block

  const TraceRecord& record(int32_t index) const { return blocks[index >> blockBits][index & (blockSize - 1)]; }

  std::vector<std::unique_ptr<TraceRecord[]>> blocks;
  int32_t count = 0;
};
