#include "storage/StateExchange.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#include "base/hash.h"
#include "dbm/fed.h"
#include "runtime/Location.h"
#include "runtime/Process.h"
#include "runtime/SymbolicState.h"
#include "runtime/System.h"

namespace storage {

namespace {
uint32_t mixedOwner(uint64_t bits, uint32_t workers) {
  const uint64_t mixed = bits * 0x9e3779b97f4a7c15ULL;
  return static_cast<uint32_t>(((mixed >> 32) * workers) >> 32);
}
}  // namespace

Ownership::Ownership(const System& system, uint32_t workers, uint64_t spread)
    : locationBase(system.locations().begin()), workers(workers) {
  // Processes of templates with several instances first (see the header).
  const auto& processes = system.processes();
  std::map<std::string, uint32_t> instances;
  for (const auto& process : processes) {
    ++instances[process->templateName];
  }
  std::vector<uint32_t> order(processes.size());
  std::iota(order.begin(), order.end(), 0U);
  std::stable_partition(order.begin(), order.end(),
                        [&](uint32_t p) { return instances[processes[p]->templateName] > 1; });
  const uint64_t wanted = spread * workers;
  uint64_t vectors = 1;
  for (std::size_t taken = 1; taken <= order.size(); ++taken) {
    vectors *= std::max<std::size_t>(processes[order[taken - 1]]->locations.size(), 1);
    if (vectors >= wanted) {
      deciding.assign(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(taken));
      return;
    }
  }
}

uint32_t Ownership::ownerByLocations(const SymbolicState& state) const {
  uint32_t indices[64];
  uint32_t hash = 0;
  const auto n = static_cast<uint32_t>(deciding.size());
  for (uint32_t from = 0; from < n; from += 64) {
    const uint32_t k = std::min<uint32_t>(n - from, 64);
    for (uint32_t i = 0; i < k; ++i) {
      indices[i] = static_cast<uint32_t>(state.locations[deciding[from + i]] - locationBase);
    }
    hash = base::hashWords(indices, k, hash);
  }
  return mixedOwner(static_cast<uint64_t>(hash) << 32 | n, workers);
}

uint32_t ownerOf(const CSS::Key& key, uint32_t workers) {
  return mixedOwner(static_cast<uint64_t>(key.locationHash) << 32 | key.variableHash, workers);
}

namespace {
static_assert(sizeof(dbm::RawBound) == sizeof(uint32_t), "raw bounds travel as words");

// Bit 31 of the zone-count word: the bounds travel two to a word.
constexpr uint32_t PACKED = 0x80000000U;
// A packed bound is a 16-bit two's complement value; this one stands for
// infinity, so a finite bound packs when it lies in [-32768, 32766].
constexpr int32_t PACKED_INFINITY = 0x7fff;

uint32_t* grow(std::vector<uint32_t>& out, std::size_t words) {
  const std::size_t at = out.size();
  out.resize(at + words);
  return out.data() + at;
}

bool packs(dbm::RawBound b) { return b == dbm::RAW_INFINITY || (b >= -32768 && b < PACKED_INFINITY); }

uint32_t packed(dbm::RawBound b) { return static_cast<uint16_t>(b == dbm::RAW_INFINITY ? PACKED_INFINITY : b); }

dbm::RawBound unpacked(uint32_t half) {
  const auto value = static_cast<int16_t>(static_cast<uint16_t>(half));
  return value == PACKED_INFINITY ? dbm::RAW_INFINITY : value;
}

// Whether every bound of every zone of the federation packs.
bool allPack(const dbm::fed_t& zone, std::size_t bounds) {
  for (const dbm::FedNode* node = zone.firstNode(); node != nullptr; node = node->next) {
    const dbm::RawBound* m = node->zone.matrix();
    for (std::size_t k = 0; k < bounds; ++k) {
      if (!packs(m[k])) {
        return false;
      }
    }
  }
  return true;
}
}  // namespace

void encodeState(const SymbolicState& state, std::vector<uint32_t>& out) {
  const dbm::fed_t& zone = state.zone;
  const auto processes = static_cast<std::size_t>(state.processCount);
  const auto variables = static_cast<std::size_t>(state.variables.length);
  const auto metas = static_cast<std::size_t>(state.metaVariables.length);
  const std::size_t dim = zone.getDimension();
  const std::size_t bounds = dim * dim;
  const auto zones = static_cast<std::size_t>(zone.size());
  // Most models keep every bound within 16 bits; their zones travel in half
  // the words, which halves the cache lines that cross between cores.
  const bool pack = allPack(zone, bounds);
  const std::size_t zoneWords = pack ? (bounds + 1) / 2 : bounds;
  uint32_t* at = grow(out, 3 + processes + variables + metas + zones * zoneWords);
  *at++ = static_cast<uint32_t>(state.traceIndex);
  *at++ = static_cast<uint32_t>(state.keepInPassed);
  *at++ = static_cast<uint32_t>(zones) | (pack ? PACKED : 0);
  for (std::size_t p = 0; p < processes; ++p) {
    *at++ = static_cast<uint32_t>(state.locations[p]->index);
  }
  std::memcpy(at, state.variables.values, variables * sizeof(uint32_t));
  at += variables;
  std::memcpy(at, state.metaVariables.values, metas * sizeof(uint32_t));
  at += metas;
  for (const dbm::FedNode* node = zone.firstNode(); node != nullptr; node = node->next) {
    const dbm::RawBound* m = node->zone.matrix();
    if (!pack) {
      std::memcpy(at, m, bounds * sizeof(uint32_t));
      at += bounds;
      continue;
    }
    std::size_t k = 0;
    for (; k + 1 < bounds; k += 2) {
      *at++ = packed(m[k]) | packed(m[k + 1]) << 16;
    }
    if (k < bounds) {
      *at++ = packed(m[k]);
    }
  }
}

const uint32_t* decodeState(const uint32_t* at, SymbolicState& state) {
  const auto processes = static_cast<std::size_t>(state.processCount);
  const auto variables = static_cast<std::size_t>(state.variables.length);
  const auto metas = static_cast<std::size_t>(state.metaVariables.length);
  state.traceIndex = static_cast<int32_t>(*at++);
  state.keepInPassed = static_cast<int32_t>(*at++);
  const uint32_t zones = *at & ~PACKED;
  const bool pack = (*at++ & PACKED) != 0;
  Location* const locations = state.system->locations().begin();
  for (std::size_t p = 0; p < processes; ++p) {
    state.locations[p] = locations + *at++;
  }
  std::memcpy(state.variables.values, at, variables * sizeof(uint32_t));
  at += variables;
  std::memcpy(state.metaVariables.values, at, metas * sizeof(uint32_t));
  at += metas;
  const uint32_t dim = state.zone.getDimension();
  const std::size_t bounds = static_cast<std::size_t>(dim) * dim;
  // Packed zones are unpacked here first; realistic dimensions fit on the stack.
  constexpr std::size_t LOCAL_BOUNDS = 32 * 32;
  dbm::RawBound local[LOCAL_BOUNDS];
  std::vector<dbm::RawBound> large;
  dbm::RawBound* unpackedMatrix = local;
  if (pack && bounds > LOCAL_BOUNDS) {
    large.resize(bounds);
    unpackedMatrix = large.data();
  }
  state.zone.removeAll();
  for (uint32_t z = 0; z < zones; ++z) {
    const dbm::RawBound* matrix = reinterpret_cast<const dbm::RawBound*>(at);
    if (pack) {
      std::size_t k = 0;
      for (; k + 1 < bounds; k += 2, ++at) {
        unpackedMatrix[k] = unpacked(*at);
        unpackedMatrix[k + 1] = unpacked(*at >> 16);
      }
      if (k < bounds) {
        unpackedMatrix[k] = unpacked(*at++);
      }
      matrix = unpackedMatrix;
    } else {
      at += bounds;
    }
    if (z == 0) {
      state.zone.assignRaw(matrix);
    } else {
      dbm::fed_t next(dim);
      next.assignRaw(matrix);
      state.zone.moveZonesToBack(next);
    }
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
