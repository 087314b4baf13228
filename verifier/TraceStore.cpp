#include "verifier/TraceStore.h"

#include <limits>
#include <new>
#include <string>

#include "base/Exceptions.h"

int32_t MemoryTraceStore::store(TraceStep step, int32_t parent) {
  const int32_t index = size();
  if (parent < -1 || parent >= index) {
    throw Bug("Trace record with the parent " + std::to_string(parent) + " outside a store of " +
              std::to_string(index) + " records");
  }
  if (index == std::numeric_limits<int32_t>::max()) {
    // The index word cannot name another record: as full as exhausted memory.
    throw std::bad_alloc();
  }
  const std::size_t block = static_cast<std::size_t>(index >> blockBits);
  if (block == blocks.size()) {
    blocks.push_back(std::make_unique_for_overwrite<TraceRecord[]>(blockSize));
  }
  blocks[block][index & (blockSize - 1)] = TraceRecord{step, parent};
  ++count;
  return index;
}

void MemoryTraceStore::dropLast() {
  if (count == 0) {
    throw Bug("Dropping a record of an empty trace store");
  }
  --count;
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
