#pragma once
// What a search that several processes make together needs from the
// processes besides the search itself: who owns a discrete state, how many
// states a breadth-first level stored in all, and whether any process stops.
// The threads of one process and the processes of an MPI run are to answer
// it alike, so that the search is written once over this interface.
//
// Owners: the search splits the discrete states among processes x threads
// owners by a hash of the discrete state (storage::Ownership numbers them
// 0 .. processes x threads - 1, as for a search on that many threads). The
// owners of process p are p x threads .. p x threads + threads - 1, so one
// owner number says the process and then the thread inside it (ownerPlace).
// Only the owning thread of the owning process stores zones of a discrete
// state.
//
// Threads: each process has one thread that talks for it (the one that made
// the ProcessGroup); it alone calls the collectives below, once per call
// on every process, in the same order. The worker threads never call them.
//
// Mailing batches of successors to another process's owners is not here
// yet: this interface holds only what is built and tested. It includes
// nothing of the project, so that the search below this subsystem can take
// it over; the MPI side is ProcessExchange.h.

#include <cstdint>

namespace distributed {
/** Where an owner of discrete states sits: the process, then the thread inside it. */
struct OwnerPlace {
  uint32_t process = 0;
  uint32_t thread = 0;
  friend bool operator==(const OwnerPlace&, const OwnerPlace&) = default;
};

/** The place of owner `owner` (0 .. processes x threads - 1) with `threads` (>= 1) owners per process. */
constexpr OwnerPlace ownerPlace(uint32_t owner, uint32_t threads) { return {owner / threads, owner % threads}; }
static_assert(ownerPlace(3, 4) == OwnerPlace{0, 3} && ownerPlace(4, 4) == OwnerPlace{1, 0});
static_assert(ownerPlace(11, 4) == OwnerPlace{2, 3} && ownerPlace(5, 1) == OwnerPlace{5, 0});

class SearchExchange {
 public:
  virtual ~SearchExchange() = default;
  /** The processes that search together (>= 1). */
  virtual int32_t processes() const = 0;
  /** This process's number, 0 .. processes() - 1. */
  virtual int32_t process() const = 0;
  /**
   * Collective, at the end of a breadth-first level: the sum of the `count`
   * every process passes (the states its owners stored in the level), the
   * same to all.
   */
  virtual int64_t levelCount(int64_t count) = 0;
  /**
   * Collective: true on every process when any passes true (it found the
   * state searched for, or must end the search), else false on every one.
   */
  virtual bool stopAny(bool stop) = 0;
};
}  // namespace distributed
