#pragma once
// One process's side of a breadth-first search that several processes make
// together (see SearchExchange.h): the mail of a level for the owners of
// other processes, the rounds that carry it, and the end of a level across
// processes.
//
// Owners: each of the K processes runs T workers, and the discrete states
// are split among K x T owners; this process's workers own owners
// process x T .. process x T + T - 1 (ownerPlace). A worker's router mails a
// successor of another process's owner here (post) instead of into a local
// inbox: the batch, with its owner and its count of states, is appended to
// the blocks for that process (MailPool: mapped apart from the heap and
// kept for the whole search).
//
// Rounds: mail leaves in rounds (SearchExchange::exchangeRound), so that a
// process never holds much more than a round's mail, whatever the size of a
// level. A process takes part in a round when the mail it gathered passes
// roundMailWords() (the worker whose post passed it makes the round), or,
// once its level is done here, in every round until the level ends: a
// level ends at the first round in which every process is done. Every
// process thus makes the same rounds: a busy one when its mail is due, a
// done one at once. The mail received in a round goes to the local owners'
// inboxes for the level at once (deliverTo), to be stored while the level
// goes on; it was found in the level, so it belongs to the next one.
//
// Levels: a level is done in this process when every local worker has
// expanded it and mailed what it found (ParallelSearch::expandedLevel). The
// worker that closes it then closes it across processes (close): rounds
// until every process is done, passing this process's count of the level
// once, and its stop and failure signals. The level's count is the sum over
// the processes, so the search ends when no process had a state in a level,
// and it stops on every process when any process stopped or failed in any
// round (a worker's round included: post then answers that the search has
// ended).
//
// Exactly one close per level per process: when the local workers end
// without closing a level (a found state or a failure stopped them), the
// thread that runs the search makes the last close itself, after the
// workers have ended (ended() says whether one is still owed).
//
// Mail format (words, opaque to the exchange): per batch the owner number
// (0 .. K x T - 1), the number of states, the number of words that follow,
// then that many words of states encoded by storage::encodeStateMinimal
// (the zones as minimal graphs: the words cross the network). A batch is
// never split between blocks.
//
// Threads: post is called by any worker at any time in a level; close by
// one thread at a time, when every post of the level is done (the local
// level has closed) and before any post of the next. One round at a time
// (the round mutex): the exchange's calls come from one thread at a time.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "verifier/SearchExchange.h"

namespace verifier {
class ProcessLevels {
 public:
  /**
   * Takes a batch mailed here for local owner `thread` (0 .. threads - 1),
   * found in `level` (levels closed across processes before it): `words`
   * holds `states` encoded states and may be taken (swapped) by the callee.
   */
  using Deliver = std::function<void(uint32_t thread, uint64_t level, std::vector<uint32_t>& words, int32_t states)>;

  /** This process's side, with `threads` (>= 1) workers on every process. */
  ProcessLevels(SearchExchange& exchange, uint32_t threads);
  ProcessLevels(const ProcessLevels&) = delete;
  ProcessLevels& operator=(const ProcessLevels&) = delete;

  SearchExchange& exchange;
  const uint32_t process;
  const uint32_t processes;
  const uint32_t threads;
  /** The mail that makes a round due (see the header comment). */
  const int64_t roundWords;
  /** The first owner of this process, and the owners of all processes. */
  uint32_t firstOwner() const { return process * threads; }
  uint32_t owners() const { return processes * threads; }

  /** Where mail received from other processes goes; set before the first post or close. */
  void deliverTo(Deliver deliver) { delivered = std::move(deliver); }

  /**
   * Mails `states` encoded states in `words` to `owner`, an owner of another
   * process; `words` comes back empty (with its room). When this process's
   * mail is due and no round is under way, the caller makes one (its mail
   * received is delivered); when much more is due, it waits for the round
   * under way and then makes its own. True when the search has ended on
   * every process (a stop or a failure in a round); raises std::bad_alloc
   * (the batch not mailed) when no block can be had.
   */
  bool post(uint32_t owner, std::vector<uint32_t>& words, int32_t states);

  /**
   * Closes the current level across processes (collective): rounds until
   * every process is done with the level. `states` is this process's count
   * of the level, `stop` and `failed` its signals. Answers the level's end:
   * its count over all processes, and who stopped or failed. When the search
   * goes on (no process stopped or failed, and the level had states) the
   * mail received is delivered; else it is dropped and ended() holds from
   * now on, and a later close answers the same at once.
   */
  SearchExchange::LevelEnd close(int64_t states, bool stop, bool failed);
  /** Whether a round ended the search on every process (no close is owed any more). */
  bool ended() const { return over.load(std::memory_order_acquire); }
  /** What the last close answered (or the round that ended the search). */
  const SearchExchange::LevelEnd& last() const { return lastEnd; }
  /** The rounds this process took part in so far (read when no round is under way). */
  int64_t rounds() const { return roundsMade; }

 private:
  /** One round (the round mutex held); `done`: this process is done with the level. */
  SearchExchange::LevelEnd round(bool done, int64_t states, bool stop, bool failed);
  /** Calls use(thread, first word, end, states) for each batch of `block`; Bug when they are malformed. */
  template <class Use>
  void forEachBatch(const MailBlock& block, Use use) const;
  [[noreturn]] static void malformed();

  MailPool pool;
  Deliver delivered;
  std::mutex mutex;
  Mail outgoing;                // guarded by mutex; per process
  int64_t outgoingWords = 0;    // guarded by mutex
  std::mutex roundMutex;        // held through a round
  Mail sending;                 // guarded by roundMutex
  Mail incoming;                // guarded by roundMutex
  std::vector<uint32_t> batch;  // guarded by roundMutex
  uint64_t level = 0;           // guarded by roundMutex: levels ended across processes
  int64_t levelStates = 0;      // guarded by roundMutex: the count of the level so far
  int64_t roundsMade = 0;       // guarded by roundMutex
  SearchExchange::LevelEnd lastEnd;
  std::atomic<bool> over{false};
};

template <class Use>
void ProcessLevels::forEachBatch(const MailBlock& block, Use use) const {
  const uint32_t* at = block.words;
  const uint32_t* const end = at + block.size;
  while (at != end) {
    if (end - at < 3) {
      malformed();
    }
    const uint32_t owner = at[0];
    const auto count = static_cast<int32_t>(at[1]);
    const uint32_t size = at[2];
    at += 3;
    const OwnerPlace place = ownerPlace(owner, threads);
    if (place.process != process || count <= 0 || static_cast<std::size_t>(end - at) < size) {
      malformed();
    }
    use(place.thread, at, at + size, count);
    at += size;
  }
}
}  // namespace verifier
