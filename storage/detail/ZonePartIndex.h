#pragma once
// The zone index of one discrete part of the coloured state set: the nodes
// of the part in the order of their hash chain, each with what the index
// keeps of its zone, so that relating a new zone with hundreds or
// thousands of stored ones reads only the nodes, and seldom the stored
// zones, of the few that may relate with it.
//
// What is kept of a zone: while a zone of the dimension has at most
// MAX_BOUND_BYTES entries (up to six clocks), its bound bytes with whether
// they are exact (dbm/summary.h). Bound bytes tell the relation of two
// zones when both are exact, and rule inclusions out otherwise; they lie
// side by side, so walking them reads memory in order. They grow with the
// square of the clock count; the cap bounds what the index adds to every
// stored state, and beyond it the index keeps the zone's summary (16
// bytes), which only rules inclusions out.
//
// Positions: a node keeps its position until the index is compacted; a
// removed node leaves a dead position behind (no array is shifted), so a
// walk over the positions can remove the node it stands on and go on.
// Dead positions are dropped by tidy and trimDead, and when room for a new
// node is made, once an eighth of the positions are dead.
//
// Finding a node: a table of positions, open addressing on the node's
// address (4 bytes a slot, at most seven eighths full), answers where a
// node stands without walking the positions, so that removing the nodes of
// a part one by one costs a constant each, whatever their order. A slot
// whose position went dead or was taken back stays until the table is
// rebuilt (when the positions are compacted or the table grows); a lookup
// compares the node at the position and goes on past it.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dbm/summary.h"
#include "runtime/ChainedHashTable.h"

namespace storage::detail {

class ZonePartIndex {
 public:
  static constexpr uint32_t MAX_BOUND_BYTES = 48;
  static constexpr std::size_t NO_POSITION = ~std::size_t{0};

  /** An empty index for zones of the dimension. */
  explicit ZonePartIndex(uint32_t dim);

  /** Bound bytes kept per zone of the dimension; 0 when summaries are kept instead. */
  static uint32_t boundWidth(uint32_t dim) {
    return dbm::boundByteCount(dim) <= MAX_BOUND_BYTES ? dbm::boundByteCount(dim) : 0;
  }
  uint32_t width() const { return width_; }
  /** Positions, dead ones included; positions are 0 .. size() - 1. */
  std::size_t size() const { return nodes_.size(); }
  /** Live positions (nodes in the index). */
  std::size_t live() const { return nodes_.size() - dead_; }
  /** The node at a position; null when the position is dead. */
  ChainedHashNode* node(std::size_t position) const {
    const uintptr_t entry = nodes_[position];
    return (entry & SKIP) != 0 ? nullptr : reinterpret_cast<ChainedHashNode*>(entry);
  }
  /** The summary at a position; width() must be 0. */
  const dbm::ZoneSummary& summary(std::size_t position) const { return summaries_[position]; }
  /** The bound bytes at a position (width() of them); width() must not be 0. */
  const int8_t* bounds(std::size_t position) const { return bounds_.data() + position * width_; }
  bool exact(std::size_t position) const { return (exact_[position / 64] >> (position % 64)) & 1; }

  /**
   * Makes room for one more node: drops the dead positions when an eighth
   * or more are dead, else grows (the table of positions is made again, and
   * grown where needed, before it would be more than seven eighths full). A failed allocation leaves the index
   * as it was. Positions change when dead ones are dropped.
   */
  void reserveOne();
  /**
   * Appends a live node with its zone's bound bytes and their exactness
   * (width() is not 0) or its summary (width() is 0); reserveOne must have
   * made room.
   */
  void push(const dbm::ZoneSummary& summary, const int8_t* zoneBounds, bool zoneExact, ChainedHashNode* node) noexcept;
  /** Takes back the last push. */
  void popLast() noexcept;
  /** Marks a live position dead; its bound bytes or summary stay as they were. Positions do not change. */
  void kill(std::size_t position) noexcept;
  /**
   * After removals outside a walk: drops the dead positions at the end, and
   * every dead position once an eighth or more are dead (positions change).
   * Gives no room back, so it allocates nothing.
   */
  void trimDead() noexcept;
  /**
   * The first live position after the given one, or NO_POSITION. The dead
   * positions it passes learn where it ended (a skip kept in their entry),
   * so that runs of dead positions are crossed in a step or two.
   */
  std::size_t nextLive(std::size_t position) const noexcept;
  /** The live position holding the node, or NO_POSITION: a lookup in the table of positions. */
  std::size_t find(const ChainedHashNode* node) const noexcept;
  /**
   * The last position below end, dead ones included, whose bound bytes
   * leave a relation with the bound bytes a (width() of them, width() not
   * 0) open (dbm::relationOfBoundBytes not RELATION_DIFFERENT), or
   * NO_POSITION: the walk of a part for a new zone, with a's bytes held in
   * registers.
   */
  std::size_t previousOpen(const int8_t* a, std::size_t end) const noexcept;
  /** Drops the dead positions when an eighth or more are dead (positions change). */
  void tidy() noexcept;
  /** Reverses the order of the positions (the table reversed its chains). */
  void reverse() noexcept;

 private:
  /** compactPositions, then gives back most of the room of an index that lost most of its positions. */
  void compact() noexcept;
  /** Moves the live positions down over the dead ones, keeping their order. */
  void compactPositions() noexcept;
  /** The first slot to probe for the node, in a table of count slots (below 2^32). */
  static std::size_t slotOf(const ChainedHashNode* node, std::size_t count) noexcept {
    const uint64_t mixed = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(node)) * 0x9e3779b97f4a7c15u;
    return static_cast<std::size_t>(((mixed >> 32) * count) >> 32);
  }
  /** The slots of a table of positions made for this many live positions: two thirds full. */
  static std::size_t slotCountFor(std::size_t positions) { return positions + positions / 2 + 8; }
  /** Enters the live position into the table of positions, which has a free slot. */
  void enterPosition(std::size_t position) noexcept;
  /** Empties the table of positions and enters every live position again. */
  void rebuildPositions() noexcept;
  /** Gives back most of the room of an index that lost most of its positions; nothing when that fails. */
  void shrink() noexcept;
  void setExact(std::size_t position, bool value) noexcept;

  uint32_t width_;
  std::size_t capacity_ = 0;  // positions every array has room for
  // Per position the node's address; for a dead one 0, or SKIP with the
  // position that nextLive found after it, shifted left by one (the
  // positions between them are dead).
  mutable std::vector<uintptr_t> nodes_;
  static constexpr uintptr_t SKIP = 1;
  bool dead(std::size_t position) const { return nodes_[position] == 0 || (nodes_[position] & SKIP) != 0; }
  std::vector<int8_t> bounds_;               // width_ bytes per position
  std::vector<dbm::ZoneSummary> summaries_;  // when width_ is 0
  std::vector<uint64_t> exact_;              // one bit per position
  std::size_t dead_ = 0;
  std::vector<uint32_t> slots_;  // positions by node address; EMPTY_SLOT where none
  std::size_t usedSlots_ = 0;    // slots not EMPTY_SLOT, stale ones included
  static constexpr uint32_t EMPTY_SLOT = ~uint32_t{0};
};

}  // namespace storage::detail
