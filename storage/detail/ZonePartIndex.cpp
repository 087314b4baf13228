/*
 * Keeps one entry per position in parallel arrays: the node's address with either its zone's bound
 * bytes and an exactness bit or its summary, and beside them an open-addressing table from node
 * address to position. Room is made first by reserveOne, which may throw, so that push can append
 * without allocating. Removal only marks an entry dead, which keeps positions steady during a
 * walk; reserveOne, tidy and trimDead squeeze dead entries out later. Squeezing rebuilds the
 * address table, and slots gone stale in the meantime do no harm because find checks the node at
 * the position.
 */
#include "storage/detail/ZonePartIndex.h"

#include <algorithm>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace storage::detail {

ZonePartIndex::ZonePartIndex(uint32_t dim) : width_(boundWidth(dim)) {}

void ZonePartIndex::setExact(std::size_t position, bool value) noexcept {
  const uint64_t bit = uint64_t{1} << (position % 64);
  uint64_t& word = exact_[position / 64];
  word = value ? word | bit : word & ~bit;
}

void ZonePartIndex::enterPosition(std::size_t position) noexcept {
  const std::size_t count = slots_.size();
  std::size_t slot = slotOf(node(position), count);
  // The probe ends because reserveOne keeps some slots empty. Stale slots count as taken and are
  // stepped over, never reused.
  while (slots_[slot] != EMPTY_SLOT) {
    slot = slot + 1 == count ? 0 : slot + 1;
  }
  slots_[slot] = static_cast<uint32_t>(position);
  ++usedSlots_;
}

void ZonePartIndex::rebuildPositions() noexcept {
  std::fill(slots_.begin(), slots_.end(), EMPTY_SLOT);
  usedSlots_ = 0;
  for (std::size_t p = 0; p < nodes_.size(); ++p) {
    if (!dead(p)) {
      enterPosition(p);
    }
  }
}

void ZonePartIndex::reserveOne() {
  // The first call finds no slots, so 8 > 0 holds and slotCountFor(1) gives 9. With 7 of those 9
  // used, 64 > 63 forces the next rebuild, to 20 slots if all 7 nodes are live.
  if ((usedSlots_ + 1) * 8 > slots_.size() * 7) {
    // Before the table would be more than seven eighths full (stale slots
    // included), it is made again from the live positions, grown where they
    // need it, to about two thirds full.
    const std::size_t count = slotCountFor(live() + 1);
    // If the count is no larger, rebuilding in place is enough, since that discards the stale
    // slots.
    if (count > slots_.size()) {
      std::vector<uint32_t> larger(count, EMPTY_SLOT);
      slots_.swap(larger);
    }
    rebuildPositions();
  }
  const std::size_t size = nodes_.size();
  if (size < capacity_) {
    return;
  }
  // Dropping at least one dead position makes the room, and compact leaves a spare position even
  // when it shrinks the arrays, so the coming push still fits.
  if (dead_ != 0 && 8 * dead_ >= size) {
    compact();
    return;
  }
  // Small steps (an eighth, at least 8): every large part has an index, so
  // slack adds up.
  const std::size_t capacity = capacity_ + std::max<std::size_t>(8, capacity_ / 8);
  // Only capacities change until every allocation has succeeded.
  if (width_ != 0) {
    // Sized by capacity rather than by size, so setExact can write the bit of a new position
    // without growing the array.
    exact_.resize((capacity + 63) / 64, 0);
    bounds_.reserve(capacity * width_);
  } else {
    summaries_.reserve(capacity);
  }
  nodes_.reserve(capacity);
  capacity_ = capacity;
}

void ZonePartIndex::push(const dbm::ZoneSummary& summary, const int8_t* zoneBounds, bool zoneExact,
                         ChainedHashNode* node) noexcept {
  const std::size_t position = nodes_.size();
  nodes_.push_back(reinterpret_cast<uintptr_t>(node));
  if (width_ != 0) {
    bounds_.insert(bounds_.end(), zoneBounds, zoneBounds + width_);
    setExact(position, zoneExact);
  } else {
    summaries_.push_back(summary);
  }
  enterPosition(position);
}

void ZonePartIndex::popLast() noexcept {
  // Its slot in the table of positions goes stale.
  if (dead(nodes_.size() - 1)) {
    --dead_;
  }
  nodes_.pop_back();
  if (width_ != 0) {
    bounds_.resize(bounds_.size() - width_);
  } else {
    summaries_.pop_back();
  }
}

void ZonePartIndex::kill(std::size_t position) noexcept {
  // The position must be live, or dead_ would count it twice. Its slot goes stale, as no node
  // address equals 0.
  nodes_[position] = 0;
  ++dead_;
}

void ZonePartIndex::trimDead() noexcept {
  while (!nodes_.empty() && dead(nodes_.size() - 1)) {
    popLast();
  }
  if (dead_ != 0 && 8 * dead_ >= nodes_.size()) {
    compactPositions();
  }
}

std::size_t ZonePartIndex::nextLive(std::size_t position) const noexcept {
  const std::size_t size = nodes_.size();
  const auto after = [this](std::size_t p) {
    return (nodes_[p] & SKIP) != 0 ? static_cast<std::size_t>(nodes_[p] >> 1) : p + 1;
  };
  // With positions 3 to 5 dead and 6 live, a call for 2 ends at 6 and stores (6 << 1) | 1 = 13 in
  // the three entries. The next walk jumps from 3 straight to 6. Though const, the method writes
  // nodes_.
  std::size_t end = position + 1;
  while (end < size && dead(end)) {
    end = after(end);
  }
  // Every dead position passed now skips to the end at once.
  for (std::size_t p = position + 1; p < end && p < size;) {
    // The old skip must be read before the entry is overwritten.
    const std::size_t next = after(p);
    nodes_[p] = (static_cast<uintptr_t>(end) << 1) | SKIP;
    p = next;
  }
  return end < size ? end : NO_POSITION;
}

std::size_t ZonePartIndex::find(const ChainedHashNode* node) const noexcept {
  // A null node would match a dead entry of 0, and an empty table has no slot to probe.
  if (node == nullptr || slots_.empty()) {
    return NO_POSITION;
  }
  const std::size_t count = slots_.size();
  for (std::size_t slot = slotOf(node, count); slots_[slot] != EMPTY_SLOT; slot = slot + 1 == count ? 0 : slot + 1) {
    const std::size_t position = slots_[slot];
    if (position < nodes_.size() && nodes_[position] == reinterpret_cast<uintptr_t>(node)) {
      return position;
    }
  }
  return NO_POSITION;
}

std::size_t ZonePartIndex::previousOpen(const int8_t* a, std::size_t end) const noexcept {
#if defined(__SSE2__)
  // For width 36 the loads start at bytes 0, 16 and 20, and the last ends at byte 35, so nothing
  // past the zone's own bytes is read.
  if (width_ >= 16 && width_ <= 48) {
    // Three loads cover every byte (overlapping where width_ < 48).
    const std::size_t second = std::min<std::size_t>(16, width_ - 16), third = width_ - 16;
    const auto load = [](const int8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    const __m128i a0 = load(a), a1 = load(a + second), a2 = load(a + third);
    for (std::size_t p = end; p-- > 0;) {
      const int8_t* b = bounds_.data() + p * width_;
      const __m128i b0 = load(b);
      __m128i above = _mm_cmpgt_epi8(a0, b0), below = _mm_cmpgt_epi8(b0, a0);
      // Most stored zones differ both ways within the first bytes.
      if (_mm_movemask_epi8(above) != 0 && _mm_movemask_epi8(below) != 0) {
        // One byte above and one below settle the matter, whatever the later bytes hold.
        continue;
      }
      const __m128i b1 = load(b + second), b2 = load(b + third);
      above = _mm_or_si128(above, _mm_or_si128(_mm_cmpgt_epi8(a1, b1), _mm_cmpgt_epi8(a2, b2)));
      below = _mm_or_si128(below, _mm_or_si128(_mm_cmpgt_epi8(b1, a1), _mm_cmpgt_epi8(b2, a2)));
      // With no byte above, or none below, equality or inclusion is still possible.
      if (_mm_movemask_epi8(above) == 0 || _mm_movemask_epi8(below) == 0) {
        return p;
      }
    }
    return NO_POSITION;
  }
#endif
  for (std::size_t p = end; p-- > 0;) {
    if (dbm::relationOfBoundBytes(a, bounds(p), width_) != dbm::RELATION_DIFFERENT) {
      return p;
    }
  }
  return NO_POSITION;
}

void ZonePartIndex::tidy() noexcept {
  if (dead_ != 0 && 8 * dead_ >= nodes_.size()) {
    compact();
  }
}

void ZonePartIndex::reverse() noexcept {
  const std::size_t size = nodes_.size();
  // A slot's place depends on the node's address alone, so only the stored position changes: of 5
  // positions, 1 becomes 3.
  for (uint32_t& slot : slots_) {
    if (slot != EMPTY_SLOT && slot < size) {
      slot = static_cast<uint32_t>(size - 1 - slot);
    }
  }
  std::reverse(nodes_.begin(), nodes_.end());
  // Skips point the other way now.
  for (uintptr_t& entry : nodes_) {
    entry = (entry & SKIP) != 0 ? 0 : entry;
  }
  if (width_ != 0) {
    // j is one past the partner of i, and the middle entry of an odd count stays put.
    for (std::size_t i = 0, j = nodes_.size(); i + 1 < j; ++i, --j) {
      std::swap_ranges(bounds_.begin() + static_cast<std::ptrdiff_t>(i * width_),
                       bounds_.begin() + static_cast<std::ptrdiff_t>((i + 1) * width_),
                       bounds_.begin() + static_cast<std::ptrdiff_t>((j - 1) * width_));
      const bool first = exact(i);
      setExact(i, exact(j - 1));
      setExact(j - 1, first);
    }
  } else {
    std::reverse(summaries_.begin(), summaries_.end());
  }
}

void ZonePartIndex::compact() noexcept {
  compactPositions();
  // With 10 positions left, arrays shrink only from a capacity of 36 or more, down to 11. The
  // margin keeps small indexes from reallocating over and over.
  if (capacity_ >= 2 * nodes_.size() + 16) {
    shrink();
  }
}

void ZonePartIndex::compactPositions() noexcept {
  std::size_t kept = 0;
  for (std::size_t p = 0; p < nodes_.size(); ++p) {
    if (dead(p)) {
      continue;
    }
    if (kept != p) {
      // kept is below p here, so the move overwrites only entries already dropped or copied.
      nodes_[kept] = nodes_[p];
      if (width_ != 0) {
        std::memmove(bounds_.data() + kept * width_, bounds_.data() + p * width_, width_);
        setExact(kept, exact(p));
      } else {
        summaries_[kept] = summaries_[p];
      }
    }
    ++kept;
  }
  nodes_.resize(kept);
  if (width_ != 0) {
    bounds_.resize(kept * width_);
  } else {
    summaries_.resize(kept);
  }
  dead_ = 0;
  rebuildPositions();
}

void ZonePartIndex::shrink() noexcept {
  const std::size_t size = nodes_.size();
  const std::size_t capacity = std::max<std::size_t>(8, size + size / 8);
  try {
    std::vector<uintptr_t> nodes;
    nodes.reserve(capacity);
    nodes.assign(nodes_.begin(), nodes_.end());
    std::vector<int8_t> bounds;
    std::vector<dbm::ZoneSummary> summaries;
    std::vector<uint64_t> exact;
    if (width_ != 0) {
      bounds.reserve(capacity * width_);
      bounds.assign(bounds_.begin(), bounds_.end());
      // The range lies within exact_ because compact calls this only when the old capacity is well
      // above the new one.
      exact.assign(exact_.begin(), exact_.begin() + static_cast<std::ptrdiff_t>((capacity + 63) / 64));
    } else {
      summaries.reserve(capacity);
      summaries.assign(summaries_.begin(), summaries_.end());
    }
    std::vector<uint32_t> slots(slotCountFor(size), EMPTY_SLOT);
    // Every allocation is behind us, so from here on nothing can fail and leave the arrays out of
    // step.
    nodes_.swap(nodes);
    bounds_.swap(bounds);
    summaries_.swap(summaries);
    exact_.swap(exact);
    slots_.swap(slots);
    capacity_ = capacity;
    rebuildPositions();
  } catch (const std::bad_alloc&) {
    // The larger arrays stay.
  }
}

}  // namespace storage::detail
