#include "storage/StateExchange.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#include "base/hash.h"
#include "dbm/encoding.h"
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

Ownership::Ownership(const System& system, uint32_t workers, WholeKey)
    : locationBase(system.locations().begin()), workers(workers) {}

Ownership Ownership::wholeKey(const System& system, uint32_t workers) { return {system, workers, WholeKey{}}; }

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
// Bit 30 of the zone-count word: each zone travels as its minimal graph.
constexpr uint32_t MINIMAL = 0x40000000U;
// A packed bound is a 16-bit two's complement value; this one stands for
// infinity, so a finite bound packs when it lies in [-32768, 32766].
constexpr int32_t PACKED_INFINITY = 0x7fff;

uint32_t* grow(std::vector<uint32_t>& out, std::size_t words) {
  const std::size_t at = out.size();
  out.resize(at + words);
  return out.data() + at;
}

// Room for the packed bounds of a state: on the stack for realistic
// dimensions (up to 2048 halves), on the heap beyond.
class Halves {
 public:
  explicit Halves(std::size_t count) {
    if (count > LOCAL) {
      large.resize(count);
      at = large.data();
    }
  }
  Halves(const Halves&) = delete;
  Halves& operator=(const Halves&) = delete;
  uint16_t* data() { return at; }

 private:
  static constexpr std::size_t LOCAL = 2048;
  uint16_t local[LOCAL];
  std::vector<uint16_t> large;
  uint16_t* at = local;
};

// Writes the n bounds of m as halves: a 16-bit two's complement value each,
// PACKED_INFINITY for infinity. False, as soon as a piece of the matrix
// shows it, when a finite bound lies outside [-32768, 32766] (the halves are
// then meaningless). Written for the vectorizer: no branches within a
// piece, and the test accumulates in 16 bits like the halves (see
// CMakeLists.txt).
bool packHalves(const dbm::RawBound* m, std::size_t n, uint16_t* halves) {
  constexpr std::size_t PIECE = 64;
  for (std::size_t from = 0; from < n; from += PIECE) {
    const std::size_t to = std::min(n, from + PIECE);
    uint16_t misfits = 0;
    for (std::size_t k = from; k < to; ++k) {
      const dbm::RawBound b = m[k];
      const bool infinite = b == dbm::RAW_INFINITY;
      misfits |= static_cast<uint16_t>((static_cast<uint32_t>(b) + 32768U > 65534U) & !infinite);
      halves[k] = static_cast<uint16_t>(infinite ? PACKED_INFINITY : b);
    }
    if (misfits != 0) {
      return false;
    }
  }
  return true;
}

void unpackHalves(const uint16_t* halves, std::size_t n, dbm::RawBound* m) {
  for (std::size_t k = 0; k < n; ++k) {
    const auto value = static_cast<int16_t>(halves[k]);
    m[k] = value == PACKED_INFINITY ? dbm::RAW_INFINITY : value;
  }
}

// Writes the state's words before its zones, with room for `zoneWords` more.
void encodeDiscrete(const SymbolicState& state, uint32_t zoneWord, std::vector<uint32_t>& out, std::size_t zoneWords) {
  const auto processes = static_cast<std::size_t>(state.processCount);
  const auto variables = static_cast<std::size_t>(state.variables.length);
  const auto metas = static_cast<std::size_t>(state.metaVariables.length);
  uint32_t* at = grow(out, 3 + processes + variables + metas + zoneWords);
  *at++ = static_cast<uint32_t>(state.traceIndex);
  *at++ = static_cast<uint32_t>(state.keepInPassed);
  *at++ = zoneWord;
  for (std::size_t p = 0; p < processes; ++p) {
    *at++ = static_cast<uint32_t>(state.locations[p]->index);
  }
  std::memcpy(at, state.variables.values, variables * sizeof(uint32_t));
  at += variables;
  std::memcpy(at, state.metaVariables.values, metas * sizeof(uint32_t));
}

// The room of an encoded zone, at the end of the vector that `out` points to.
uint32_t* growFor(uint32_t words, void* out) { return grow(*static_cast<std::vector<uint32_t>*>(out), words); }
void keepRoom(uint32_t*, uint32_t, void*) {}
}  // namespace

void encodeStateMinimal(const SymbolicState& state, std::vector<uint32_t>& out) {
  const dbm::fed_t& zone = state.zone;
  const uint32_t dim = zone.getDimension();
  encodeDiscrete(state, static_cast<uint32_t>(zone.size()) | MINIMAL, out, 0);
  for (const dbm::FedNode* node = zone.firstNode(); node != nullptr; node = node->next) {
    dbm::encodeDBM(node->zone.matrix(), dim, true, true, &out, growFor, keepRoom, 0);
  }
}

void encodeState(const SymbolicState& state, std::vector<uint32_t>& out) {
  const dbm::fed_t& zone = state.zone;
  const auto processes = static_cast<std::size_t>(state.processCount);
  const auto variables = static_cast<std::size_t>(state.variables.length);
  const auto metas = static_cast<std::size_t>(state.metaVariables.length);
  const std::size_t dim = zone.getDimension();
  const std::size_t bounds = dim * dim;
  const auto zones = static_cast<std::size_t>(zone.size());
  // Most models keep every bound within 16 bits; their zones travel in half
  // the words, which halves the cache lines that cross between cores. The
  // zones are packed first (each into whole words), and copied raw when one
  // bound does not fit.
  const std::size_t zoneHalves = bounds + (bounds & 1);
  Halves room(zones * zoneHalves);
  uint16_t* const halves = room.data();
  bool pack = true;
  uint16_t* next = halves;
  for (const dbm::FedNode* node = zone.firstNode(); pack && node != nullptr; node = node->next) {
    pack = packHalves(node->zone.matrix(), bounds, next);
    if (bounds != zoneHalves) {
      next[bounds] = 0;  // the upper half of the zone's last word
    }
    next += zoneHalves;
  }
  const std::size_t zoneWords = pack ? zoneHalves / 2 : bounds;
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
  if (pack) {
    std::memcpy(at, halves, zones * zoneHalves * sizeof(uint16_t));
    return;
  }
  for (const dbm::FedNode* node = zone.firstNode(); node != nullptr; node = node->next) {
    std::memcpy(at, node->zone.matrix(), bounds * sizeof(uint32_t));
    at += bounds;
  }
}

const uint32_t* decodeState(const uint32_t* at, SymbolicState& state) {
  const auto processes = static_cast<std::size_t>(state.processCount);
  const auto variables = static_cast<std::size_t>(state.variables.length);
  const auto metas = static_cast<std::size_t>(state.metaVariables.length);
  state.traceIndex = static_cast<int32_t>(*at++);
  state.keepInPassed = static_cast<int32_t>(*at++);
  const uint32_t zones = *at & ~(PACKED | MINIMAL);
  const bool pack = (*at & PACKED) != 0;
  const bool minimal = (*at++ & MINIMAL) != 0;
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
  const std::size_t zoneHalves = bounds + (bounds & 1);
  // Packed zones are copied out of the words as halves first, then
  // unpacked into the zone.
  Halves room(pack ? zoneHalves : 0);
  uint16_t* const halves = room.data();
  state.zone.removeAll();
  for (uint32_t z = 0; z < zones; ++z) {
    // Written straight into a fresh zone's bounds, never copied again.
    dbm::dbmref_t read(dim);
    dbm::RawBound* m = read.writableMatrix(dim);
    if (minimal) {
      dbm::decodeDBM(m, at);
      at += dbm::encodedSizeWords(at);
    } else if (pack) {
      std::memcpy(halves, at, zoneHalves * sizeof(uint16_t));
      unpackHalves(halves, bounds, m);
      at += zoneHalves / 2;
    } else {
      std::memcpy(m, at, bounds * sizeof(uint32_t));
      at += bounds;
    }
    if (z == 0) {
      state.zone.assignZone(read);
    } else {
      dbm::fed_t next(dim);
      next.assignZone(read);
      state.zone.moveZonesToBack(next);
    }
  }
  return at;
}

void Inbox::append(std::vector<uint32_t>& words, int32_t states) {
  const std::lock_guard<std::mutex> lock(mutex);
  batches.push_back(std::move(words));  // leaves `words` empty
  if (!spare.empty()) {
    words = std::move(spare.back());
    spare.pop_back();
  }
  waiting.store(waiting.load(std::memory_order_relaxed) + states, std::memory_order_release);
}

int32_t Inbox::take(Batches& out) {
  const std::lock_guard<std::mutex> lock(mutex);
  const int32_t states = waiting.load(std::memory_order_relaxed);
  batches.swap(out);
  waiting.store(0, std::memory_order_release);
  return states;
}

void Inbox::recycle(Batches& read) {
  for (std::vector<uint32_t>& batch : read) {
    batch.clear();
  }
  {
    const std::lock_guard<std::mutex> lock(mutex);
    while (!read.empty() && spare.size() < SPARE_KEPT) {
      spare.push_back(std::move(read.back()));
      read.pop_back();
    }
  }
  read.clear();  // what is beyond the room kept is released, outside the lock
}

void Inbox::clear() {
  const std::lock_guard<std::mutex> lock(mutex);
  batches.clear();
  spare.clear();
  waiting.store(0, std::memory_order_release);
}

}  // namespace storage
