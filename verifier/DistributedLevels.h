#pragma once
// One process's side of a breadth-first search that several processes make
// together (see SearchExchange.h): the mail of a level for the owners of
// other processes, and the end of a level across processes.
//
// Owners: each of the K processes runs T workers, and the discrete states
// are split among K x T owners; this process's workers own owners
// process x T .. process x T + T - 1 (ownerPlace). A worker's router mails a
// successor of another process's owner here (post) instead of into a local
// inbox: the batch, with its owner and its count of states, is appended to
// the words for that process.
//
// Levels: a level closes in this process when every local worker has
// expanded it and mailed what it found (ParallelSearch::expandedLevel). The
// worker that closes it then closes it across processes (close): every
// process passes its mail, its count of the level and its stop and failure
// signals to SearchExchange::endLevel, and the mail that the others sent
// here goes into the local owners' inboxes for the level before any local
// worker may begin the next one. The level's count is the sum over the
// processes, so the search ends when no process had a state in a level,
// and it stops on every process when any process stopped or failed.
//
// Exactly one close per level per process: when the local workers end
// without closing a level (a found state or a failure stopped them), the
// thread that runs the search makes the last close itself, after the
// workers have ended (ended() says whether one is still owed).
//
// Mail format (words, opaque to the exchange): per batch the owner number
// (0 .. K x T - 1), the number of states, the number of words that follow,
// then that many words of states encoded by storage::encodeStateMinimal
// (the zones as minimal graphs: the words cross the network).
//
// Threads: post is called by any worker at any time in a level, under the
// mutex; close by one thread at a time, when every post of the level is
// done (the local level has closed) and before any post of the next.

#include <cstdint>
#include <mutex>
#include <vector>

#include "verifier/SearchExchange.h"

namespace verifier {
class ProcessLevels {
 public:
  /** This process's side, with `threads` (>= 1) workers on every process. */
  ProcessLevels(SearchExchange& exchange, uint32_t threads);
  ProcessLevels(const ProcessLevels&) = delete;
  ProcessLevels& operator=(const ProcessLevels&) = delete;

  SearchExchange& exchange;
  const uint32_t process;
  const uint32_t processes;
  const uint32_t threads;
  /** The first owner of this process, and the owners of all processes. */
  uint32_t firstOwner() const { return process * threads; }
  uint32_t owners() const { return processes * threads; }

  /**
   * Mails `states` encoded states in `words` to `owner`, an owner of another
   * process; `words` comes back empty (with its room).
   */
  void post(uint32_t owner, std::vector<uint32_t>& words, int32_t states);

  /**
   * Closes the current level across processes (collective): `states` is this
   * process's count of the level, `stop` and `failed` its signals. When the
   * search goes on (no process stopped or failed, and the level had states),
   * each batch mailed here is given to deliver(thread, words, states), thread
   * being the local owner (0 .. threads - 1); else the mail is dropped and
   * ended() holds from now on.
   */
  template <class Deliver>
  SearchExchange::LevelEnd close(int64_t states, bool stop, bool failed, Deliver deliver) {
    std::vector<std::vector<uint32_t>> sent;
    {
      const std::lock_guard<std::mutex> lock(mutex);
      sent.swap(outgoing);
      outgoing.resize(processes);
    }
    sent.resize(processes);
    const SearchExchange::LevelEnd end = exchange.endLevel(sent, incoming, states, stop, failed);
    lastEnd = end;
    // A level's mail can take much of a process's memory: each copy goes as
    // soon as it has been read (the sent words now, each process's incoming
    // words once they are in the inboxes).
    std::vector<std::vector<uint32_t>>().swap(sent);
    if (end.stopped >= 0 || end.failed >= 0 || end.states == 0) {
      over = true;
      std::vector<std::vector<uint32_t>>().swap(incoming);
      return end;
    }
    std::vector<uint32_t> batch;
    for (std::vector<uint32_t>& words : incoming) {
      forEachBatch(words, [&](uint32_t thread, const uint32_t* from, const uint32_t* to, int32_t count) {
        batch.assign(from, to);
        deliver(thread, batch, count);
      });
      std::vector<uint32_t>().swap(words);
    }
    return end;
  }
  /** Whether a close ended the search on every process (no close is owed any more). */
  bool ended() const { return over; }
  /** What the last close answered. */
  const SearchExchange::LevelEnd& last() const { return lastEnd; }

 private:
  /** Calls use(thread, first word, end, states) for each batch of `words`; Bug when they are malformed. */
  template <class Use>
  void forEachBatch(const std::vector<uint32_t>& words, Use use) const;
  [[noreturn]] static void malformed();

  std::mutex mutex;
  std::vector<std::vector<uint32_t>> outgoing;  // guarded by mutex; per process
  std::vector<std::vector<uint32_t>> incoming;  // the closing thread's
  SearchExchange::LevelEnd lastEnd;
  bool over = false;
};

template <class Use>
void ProcessLevels::forEachBatch(const std::vector<uint32_t>& words, Use use) const {
  const uint32_t* at = words.data();
  const uint32_t* const end = at + words.size();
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
