#include "verifier/TraceStore.h"

#include <limits>
#include <new>
#include <string>

#include "base/Exceptions.h"

MemoryTraceStore::~MemoryTraceStore() {
  for (std::atomic<Chunk*>& entry : directory) {
    Chunk* chunk = entry.load(std::memory_order_relaxed);
    if (chunk == nullptr) {
      continue;
    }
    for (std::atomic<TraceRecord*>& block : chunk->blocks) {
      delete[] block.load(std::memory_order_relaxed);
    }
    delete chunk;
  }
}

TraceRecord* MemoryTraceStore::blockOf(int32_t index) {
  std::atomic<Chunk*>& entry = directory[static_cast<std::size_t>(index >> (blockBits + chunkBits))];
  Chunk* chunk = entry.load(std::memory_order_acquire);
  if (chunk == nullptr) {
    Chunk* made = new Chunk();
    if (entry.compare_exchange_strong(chunk, made, std::memory_order_acq_rel)) {
      chunk = made;
    } else {
      delete made;  // another worker published its chunk first: `chunk` holds it
    }
  }
  std::atomic<TraceRecord*>& slot = chunk->blocks[(index >> blockBits) & (chunkSize - 1)];
  TraceRecord* block = slot.load(std::memory_order_acquire);
  if (block == nullptr) {
    TraceRecord* made = new TraceRecord[blockSize];
    if (slot.compare_exchange_strong(block, made, std::memory_order_acq_rel)) {
      block = made;
    } else {
      delete[] made;
    }
  }
  return block;
}

int32_t MemoryTraceStore::store(TraceStep step, int32_t parent) {
  int64_t index = count.load(std::memory_order_relaxed);
  if (parent < -1 || parent >= index) {
    throw Bug("Trace record with the parent " + std::to_string(parent) + " outside a store of " +
              std::to_string(index) + " records");
  }
  if (!concurrent) {
    if (index >= std::numeric_limits<int32_t>::max()) {
      // The index word cannot name another record: as full as exhausted memory.
      throw std::bad_alloc();
    }
    TraceRecord* block = blockOf(static_cast<int32_t>(index));
    block[index & (blockSize - 1)] = TraceRecord{step, parent};
    count.store(index + 1, std::memory_order_relaxed);
    return static_cast<int32_t>(index);
  }
  // Acquire and release: a slot given back by a drop is written again only
  // after the dropping worker's last write to it.
  index = count.fetch_add(1, std::memory_order_acq_rel);
  if (index >= std::numeric_limits<int32_t>::max()) {
    throw std::bad_alloc();  // the count stays past the last index; no record is ever stored there
  }
  // A failed allocation leaves a hole at `index` that no state refers to.
  TraceRecord* block = blockOf(static_cast<int32_t>(index));
  block[index & (blockSize - 1)] = TraceRecord{step, parent};
  return static_cast<int32_t>(index);
}

void MemoryTraceStore::dropLast() {
  const int64_t n = count.load(std::memory_order_relaxed);
  if (n == 0) {
    throw Bug("Dropping a record of an empty trace store");
  }
  count.store(n - 1, std::memory_order_relaxed);
}

void MemoryTraceStore::drop(int32_t index) {
  if (concurrent) {
    int64_t expected = static_cast<int64_t>(index) + 1;
    count.compare_exchange_strong(expected, index, std::memory_order_acq_rel);
    return;
  }
  if (index != size() - 1 || index < 0) {
    throw Bug("Dropping trace record " + std::to_string(index) + ", which is not the newest of " +
              std::to_string(size()));
  }
  dropLast();
}

TraceRef MemoryTraceStore::getTrace(int32_t index) const {
  if (index == -1) {
    return TraceRef(new NullTrace());
  }
  if (index < -1 || index >= size()) {
    throw Bug("No trace record " + std::to_string(index) + " in a store of " + std::to_string(size()) + " records");
  }
  ObjectRef<MTSTrace> trace(new MTSTrace());
  for (int32_t r = index; record(r).parent != -1; r = record(r).parent) {
    trace->pushFront(record(r).step);
  }
  return trace;
}

TraceRef MemoryTraceStore::createTrace(int32_t from, int32_t to) const {
  if (to == -1 || from == to || from < -1 || from >= size() || to < -1 || to >= size()) {
    return TraceRef(new NullTrace());
  }
  ObjectRef<MTSTrace> trace(new MTSTrace());
  int32_t r = to;
  do {
    // Parents have smaller indices than their children, so once the walk
    // is below `from` it can no longer meet it.
    if (record(r).parent == -1 || r < from) {
      throw Bug("Invalid arguments in call to MemoryTraceStore::createTrace");
    }
    trace->pushFront(record(r).step);
    r = record(r).parent;
  } while (r != from);
  return trace;
}
