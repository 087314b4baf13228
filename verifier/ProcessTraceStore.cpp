/*
 * Keeps one process's share of a trace as step and parent index pairs, in blocks that workers
 * allocate on demand and publish without a lock. An atomic counter gives each store call its own
 * slot, and the returned index encodes both slot and process, so record can find the entry again
 * by division. Records are not freed one by one; the blocks live until the destructor.
 */
#include "verifier/ProcessTraceStore.h"

#include <limits>
#include <new>

#include "base/Exceptions.h"

namespace verifier {
namespace {
// Local records whose index n x K + p still fits in an index word.
int64_t recordsOf(uint32_t processes) { return std::numeric_limits<int32_t>::max() / processes; }
}  // namespace

ProcessTraceStore::ProcessTraceStore(uint32_t process, uint32_t processes)
    : process(process),
      processes(processes),
      blockCount(static_cast<std::size_t>(recordsOf(processes) / blockSize + 1)),
      blocks(new std::atomic<TraceRecord*>[blockCount]) {
  // The new array of atomics is set to null here because store takes null to mean that the block
  // is not allocated yet.
  for (std::size_t b = 0; b < blockCount; ++b) {
    blocks[b].store(nullptr, std::memory_order_relaxed);
  }
}

ProcessTraceStore::~ProcessTraceStore() {
  // Blocks never reached are still null, which delete[] accepts; no worker may still be storing or
  // reading.
  for (std::size_t b = 0; b < blockCount; ++b) {
    delete[] blocks[b].load(std::memory_order_relaxed);
  }
}

int32_t ProcessTraceStore::store(TraceStep step, int32_t parent) {
  const int64_t local = count.fetch_add(1, std::memory_order_acq_rel);
  if (local >= recordsOf(processes)) {
    throw std::bad_alloc();  // no index word left for it
  }
  std::atomic<TraceRecord*>& slot = blocks[static_cast<std::size_t>(local >> blockBits)];
  TraceRecord* block = slot.load(std::memory_order_acquire);
  if (block == nullptr) {
    // A failed allocation leaves a hole that no state refers to.
    auto* made = new TraceRecord[blockSize];
    if (slot.compare_exchange_strong(block, made, std::memory_order_acq_rel)) {
      block = made;
    } else {
      delete[] made;  // another worker published its block first: `block` holds it
    }
  }
  block[local & (blockSize - 1)] = TraceRecord{step, parent};
  // With 3 processes, local record 5 of process 1 gets index 5 * 3 + 1 = 16, and 16 / 3 gives back
  // 5.
  return static_cast<int32_t>(local * processes + process);
}

void ProcessTraceStore::drop(int32_t) {}

void ProcessTraceStore::dropLast() {}

TraceRef ProcessTraceStore::getTrace(int32_t) const { throw Bug("A trace across processes is read record by record"); }

TraceRef ProcessTraceStore::createTrace(int32_t, int32_t) const {
  throw Bug("A trace across processes is read record by record");
}

TraceRecord ProcessTraceStore::record(int32_t index) const {
  const int64_t local = index / static_cast<int64_t>(processes);
  // The sign needs its own test: division truncates towards zero, so with 3 processes index -1
  // would yield local 0.
  if (index < 0 || holder(index) != process || local >= count.load(std::memory_order_relaxed)) {
    throw Bug("A trace record that this process does not hold");
  }
  return blocks[static_cast<std::size_t>(local >> blockBits)].load(std::memory_order_acquire)[local & (blockSize - 1)];
}
}  // namespace verifier
