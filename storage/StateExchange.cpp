#include "storage/StateExchange.h"

#include <cstring>

#include "dbm/fed.h"
#include "runtime/SymbolicState.h"

namespace storage {

uint32_t ownerOf(const CSS::Key& key, uint32_t workers) {
  const uint64_t mixed = (static_cast<uint64_t>(key.locationHash) << 32 | key.variableHash) * 0x9e3779b97f4a7c15ULL;
  return static_cast<uint32_t>(((mixed >> 32) * workers) >> 32);
}

namespace {
// Location pointers travel as two words each.
constexpr std::size_t WORDS_PER_POINTER = sizeof(void*) / sizeof(uint32_t);
static_assert(sizeof(void*) % sizeof(uint32_t) == 0, "pointers are whole words");
static_assert(sizeof(dbm::RawBound) == sizeof(uint32_t), "raw bounds travel as words");

uint32_t* grow(std::vector<uint32_t>& out, std::size_t words) {
  const std::size_t at = out.size();
  out.resize(at + words);
  return out.data() + at;
}
}  // namespace

void encodeState(const SymbolicState& state, std::vector<uint32_t>& out) {
  const dbm::fed_t& zone = state.zone;
  const auto processes = static_cast<std::size_t>(state.processCount);
  const auto variables = static_cast<std::size_t>(state.variables.length);
  const auto metas = static_cast<std::size_t>(state.metaVariables.length);
  const std::size_t dim = zone.getDimension();
  const auto zones = static_cast<std::size_t>(zone.size());
  uint32_t* at = grow(out, 3 + processes * WORDS_PER_POINTER + variables + metas + zones * dim * dim);
  *at++ = static_cast<uint32_t>(state.traceIndex);
  *at++ = static_cast<uint32_t>(state.keepInPassed);
  *at++ = static_cast<uint32_t>(zones);
  std::memcpy(at, state.locations, processes * sizeof(void*));
  at += processes * WORDS_PER_POINTER;
  std::memcpy(at, state.variables.values, variables * sizeof(uint32_t));
  at += variables;
  std::memcpy(at, state.metaVariables.values, metas * sizeof(uint32_t));
  at += metas;
  for (const dbm::FedNode* node = zone.firstNode(); node != nullptr; node = node->next) {
    std::memcpy(at, node->zone.matrix(), dim * dim * sizeof(uint32_t));
    at += dim * dim;
  }
}

const uint32_t* decodeState(const uint32_t* at, SymbolicState& state) {
  const auto processes = static_cast<std::size_t>(state.processCount);
  const auto variables = static_cast<std::size_t>(state.variables.length);
  const auto metas = static_cast<std::size_t>(state.metaVariables.length);
  state.traceIndex = static_cast<int32_t>(*at++);
  state.keepInPassed = static_cast<int32_t>(*at++);
  const uint32_t zones = *at++;
  std::memcpy(state.locations, at, processes * sizeof(void*));
  at += processes * WORDS_PER_POINTER;
  std::memcpy(state.variables.values, at, variables * sizeof(uint32_t));
  at += variables;
  std::memcpy(state.metaVariables.values, at, metas * sizeof(uint32_t));
  at += metas;
  const uint32_t dim = state.zone.getDimension();
  const std::size_t words = static_cast<std::size_t>(dim) * dim;
  state.zone.removeAll();
  for (uint32_t z = 0; z < zones; ++z) {
    const auto* matrix = reinterpret_cast<const dbm::RawBound*>(at);
    if (z == 0) {
      state.zone.assignRaw(matrix);
    } else {
      dbm::fed_t next(dim);
      next.assignRaw(matrix);
      state.zone.moveZonesToBack(next);
    }
    at += words;
  }
  return at;
}

void Inbox::append(std::vector<uint32_t>& in, int32_t states) {
  // Copied, never swapped: the sender's buffer keeps its own (batch-sized)
  // room, and a large inbox buffer does not wander into every outbox.
  const std::lock_guard<std::mutex> lock(mutex);
  words.insert(words.end(), in.begin(), in.end());
  in.clear();
  waiting.store(waiting.load(std::memory_order_relaxed) + states, std::memory_order_release);
}

int32_t Inbox::take(std::vector<uint32_t>& out) {
  const std::lock_guard<std::mutex> lock(mutex);
  const int32_t states = waiting.load(std::memory_order_relaxed);
  words.swap(out);
  waiting.store(0, std::memory_order_release);
  return states;
}

void Inbox::clear() {
  const std::lock_guard<std::mutex> lock(mutex);
  words.clear();
  waiting.store(0, std::memory_order_release);
}

}  // namespace storage
