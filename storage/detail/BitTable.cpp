/*
 * Maps a zone of a symbolic state to one bit of a table made on first use. The discrete part is
 * hashed once by discreteHash, and indexOf then extends that value with each zone's matrix. The
 * exponent fixes both table size and index, so indices computed before it changes no longer apply.
 */
#include "storage/detail/BitTable.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "base/hash.h"
#include "runtime/Location.h"
#include "runtime/SymbolicState.h"
#include "runtime/System.h"

namespace storage::detail {

void BitTable::FreeWords::operator()(uint32_t* p) const { std::free(p); }

void BitTable::setExponent(int32_t value) {
  // The raw value is compared, so asking for 40 when n is already 32 still drops the table.
  if (value == n) {
    return;
  }
  words.reset();
  n = value < MIN_EXPONENT ? MIN_EXPONENT : value > MAX_EXPONENT ? MAX_EXPONENT : value;
}

void BitTable::allocate() {
  if (words != nullptr) {
    return;
  }
  // calloc: the pages of a large table are zeroed lazily by the system.
  auto* block = static_cast<uint32_t*>(std::calloc(static_cast<std::size_t>(wordCount()), sizeof(uint32_t)));
  if (block == nullptr) {
    throw std::bad_alloc();
  }
  words.reset(block);
}

void BitTable::clear() {
  if (words != nullptr) {
    std::memset(words.get(), 0, static_cast<std::size_t>(wordCount()) * sizeof(uint32_t));
  }
}

uint32_t BitTable::discreteHash(const SymbolicState& state) {
  const std::size_t count = static_cast<std::size_t>(state.processCount);
  locationScratch.resize(count);
  const Location* base = state.system->locations().begin();
  for (std::size_t p = 0; p < count; ++p) {
    // Indices, unlike addresses, do not vary with where the locations were allocated.
    locationScratch[p] = static_cast<uint32_t>(state.locations[p] - base);
  }
  return base::hashWords(state.variables.values, static_cast<std::size_t>(state.variableCount()),
                         base::hashWords(locationScratch.data(), count, 0));
}

uint32_t BitTable::indexOf(uint32_t discrete, const dbm::dbmref_t& zone) const {
  // Here the index is the top bits of the handle word alone; the discrete hash plays no part.
  if (zone.isEmpty()) {
    return indexOf(static_cast<uint32_t>(zone.word()), n);
  }
  const std::size_t dim = zone.dim();
  return indexOf(base::hashWords(zone.matrix(), dim * dim, discrete), n);
}

}  // namespace storage::detail
