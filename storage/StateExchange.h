#pragma once
// How the workers of a parallel search hand states to one another.
//
// Every discrete state (locations and variables) has one owner among the
// workers, chosen by a hash (Ownership): of the locations of a few deciding
// processes where they are many enough to spread the states, else (or when the
// search asks for it) of the whole key (ownerOf). Only the owner stores zones
// of that discrete state, so each worker's passed/waiting list and colour state
// set stay single-threaded and zone inclusion works within one list exactly as
// on one thread. A successor that belongs to another worker is copied into
// words (encodeState) and appended to that worker's inbox; the owner rebuilds
// it from its own pools (decodeState). No zone, federation or pooled state ever
// crosses threads while a search runs.
//
// Threads: an Inbox is shared by all workers. Any worker appends a batch
// under the inbox's mutex; its owner takes every batch at once under the
// same mutex, and gives the read batches back (recycle) for senders to fill
// again. `pending` is written under the mutex and read without it, so that
// an idle owner can look for mail without locking. A batch's words belong
// to one thread at a time: the sender's until appended, the owner's from
// take until recycled, then the next sender's; nothing else is shared.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "storage/CSS.h"

class Location;
class SymbolicState;
class System;

namespace storage {

/**
 * The worker (0 .. workers - 1) that owns the key's discrete state. Mixed
 * from the key's two hashes differently than the set's own table, so that
 * one worker's states still spread over all buckets of its table.
 */
uint32_t ownerOf(const CSS::Key& key, uint32_t workers);

/**
 * Who owns which discrete state in a search on `workers` workers.
 *
 * A hash of the whole key sends almost every successor to another worker:
 * on eight workers seven in eight states are mailed, and the owner meets a
 * state whose zone and vectors are in the sender's cache, not its own. So
 * where the model allows, only the locations of a few deciding processes
 * decide: a transition that moves none of them keeps its successor with the
 * worker that explored the state. They are the fewest processes, taken in
 * order, whose location counts multiply to at least SPREAD * workers; the
 * order puts the processes of templates with several instances first (in
 * process order), then the others. A process of its own is often a shared
 * resource (a bus, a coordinator) that moves with nearly every transition,
 * so its locations would send nearly every successor away. When all
 * processes together have fewer location vectors than that, the whole key
 * decides.
 *
 * The owner is a function of the discrete state alone, so each discrete
 * state still has exactly one owner. How evenly the states spread depends
 * on the model; the search hands waiting states to workers with little to
 * do, to even out the expansions (verifier/ParallelReachability.h). Storing
 * cannot be handed on: a search whose stores cost more than the mail
 * (see ParallelSearch) has the whole key decide instead (wholeKey), which
 * spreads the stores evenly.
 *
 * Read-only after construction; any thread may ask.
 */
class Ownership {
 public:
  /** Location vectors of the deciding processes per worker, at least. */
  static constexpr uint64_t SPREAD = 128;

  /** Spread: the location vectors per worker that the deciding processes must reach (tests use small ones). */
  Ownership(const System& system, uint32_t workers, uint64_t spread = SPREAD);
  /** The whole key of every state decides, whatever the model. */
  static Ownership wholeKey(const System& system, uint32_t workers);

  /** The owner of the state (of the system given at construction); key is its whole key, made when needed. */
  template <class MakeKey>
  uint32_t ownerOf(const SymbolicState& state, MakeKey key) const {
    return !deciding.empty() ? ownerByLocations(state) : storage::ownerOf(key(), workers);
  }
  /** The indices of the processes whose locations decide, in the order taken; none when the whole key does. */
  const std::vector<uint32_t>& decidingProcesses() const { return deciding; }

 private:
  struct WholeKey {};
  Ownership(const System& system, uint32_t workers, WholeKey);
  uint32_t ownerByLocations(const SymbolicState& state) const;

  const Location* locationBase;
  uint32_t workers;
  std::vector<uint32_t> deciding;  // the deciding processes' indices; empty when the whole key decides
};

/**
 * Appends the state to `out`: its search words, its locations (as location
 * indices), variables and meta variables, and every zone of its federation
 * as raw bounds, two to a word when every bound of the state fits in 16 bits.
 */
void encodeState(const SymbolicState& state, std::vector<uint32_t>& out);

/**
 * As encodeState, but every zone travels as its minimal constraint graph
 * (dbm/encoding.h): far fewer words for zones of many clocks, for the cost
 * of the analysis here and of a closure where it is read. For mail that
 * leaves the process, where the words cost more than the time.
 */
void encodeStateMinimal(const SymbolicState& state, std::vector<uint32_t>& out);

/**
 * Reads one state written by encodeState or encodeStateMinimal at `at` into `state`, a state of
 * the same system (locations, variables, meta variables, search words and
 * the whole federation are overwritten), and answers the position after it.
 * May raise std::bad_alloc for the zones, with `state` then partly written.
 */
const uint32_t* decodeState(const uint32_t* at, SymbolicState& state);

/**
 * The mail of one worker: batches of encoded states that other workers
 * found for it. A batch moves in whole, never copied, and its room is used
 * again: the owner gives read batches back, and a sender leaves with one of
 * them in place of the batch it appended. Mail therefore takes about the
 * room of the states in flight, in blocks of one batch, however much piles
 * up (one growing buffer would be copied at every doubling and hold twice
 * its states at its peak). Inboxes sit in arrays, one per worker; each
 * takes whole cache lines, so that mail for one worker does not disturb
 * another's look at its own.
 */
class alignas(64) Inbox {
 public:
  using Batches = std::vector<std::vector<uint32_t>>;

  /**
   * Moves `words`, holding `states` whole encoded states, in as one batch;
   * `words` comes back empty, with the room of a read batch when there is
   * one.
   */
  void append(std::vector<uint32_t>& words, int32_t states);
  /**
   * Takes every batch waiting: swaps them with `out` (which must hold no
   * batches) and answers how many states they hold; 0 when none.
   */
  int32_t take(Batches& out);
  /** Gives back the batches of a delivery once read; `batches` is left without batches, with its room. */
  void recycle(Batches& batches);
  /** Number of states waiting; a hint read without the lock. */
  int32_t pending() const { return waiting.load(std::memory_order_acquire); }
  /** Drops whatever is waiting, and the room kept (the search ended without reading it). */
  void clear();

  /**
   * Read batches kept for senders: about one for each other worker on a
   * common machine. Beyond that they are released, so that the room of a
   * burst of mail is not held for the rest of the search.
   */
  static constexpr std::size_t SPARE_KEPT = 8;

 private:
  std::mutex mutex;
  Batches batches;                  // guarded by mutex
  Batches spare;                    // guarded by mutex: empty, with room
  std::atomic<int32_t> waiting{0};  // written under mutex
};

}  // namespace storage
