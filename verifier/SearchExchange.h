#pragma once
// What a breadth-first search that several processes make together needs
// from the processes besides the search itself: who owns a discrete state,
// the mail of one level's successors between processes, the level's count
// of states, the stop and failure signals, and words that one process
// shares with all (to walk a trace back across processes, and to add up
// results). The MPI processes of a run implement it
// (distributed/ProcessExchange.h); the search below is written once over
// it, and a search of one process has no exchange at all.
//
// Owners: the search splits the discrete states among processes x threads
// owners by a hash of the discrete state, numbered 0 .. processes x threads
// - 1 as for a search on that many threads. The owners of process p are
// p x threads .. p x threads + threads - 1, so one owner number says the
// process and then the thread inside it (ownerPlace). Only the owning
// thread of the owning process stores zones of a discrete state.
//
// Collectives: every call below but processes() and process() is a
// collective. Every process makes the same calls in the same order, and
// never two at a time (one thread of the process makes each call; which
// thread may change from call to call, but the search orders them). The
// search's worker threads otherwise never touch the exchange.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace verifier {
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

/**
 * A block of mail words: `size` words in use of the `capacity` at `words`.
 * Blocks come from a MailPool and go back to it.
 */
struct MailBlock {
  uint32_t* words = nullptr;
  std::size_t size = 0;
  std::size_t capacity = 0;
};
/** Per process, the blocks of mail for it or from it, in order. */
using Mail = std::vector<std::vector<MailBlock>>;

/**
 * Where the mail of one search across processes lives: blocks of
 * blockWords words (or one larger block for what does not fit in one),
 * mapped from the system apart from the heap, and kept for the whole search
 * once made. A level's mail used to grow vectors in the workers' heaps,
 * where the room of every level stayed resident among the stored states;
 * blocks given back here are taken again by the next round and the next
 * level, so the mail of a search takes the room of its largest round. The
 * pool unmaps every block it made when it ends (also those not given back).
 * Any thread may take and give; a block is one thread's at a time.
 */
class MailPool {
 public:
  /** The words of a block by default: 256 KiB. */
  static constexpr std::size_t BLOCK_WORDS = std::size_t{1} << 16;

  /** A pool of blocks of `blockWords` (>= 1) words. */
  explicit MailPool(std::size_t blockWords = BLOCK_WORDS) : blockWords(std::max<std::size_t>(1, blockWords)) {}
  MailPool(const MailPool&) = delete;
  MailPool& operator=(const MailPool&) = delete;
  ~MailPool();

  /**
   * A block with room for at least `words` words (blockWords at least),
   * none of them in use. Raises std::bad_alloc when the system has no room
   * for it, or when it would take the pool beyond its limit.
   */
  MailBlock take(std::size_t words);
  /** Gives a block back (`block` is left empty); an empty block is ignored. */
  void give(MailBlock& block);
  /** Gives back every block of `blocks`, which is left empty (with its room). */
  void give(std::vector<MailBlock>& blocks);

  /** The words of every block made and not unmapped yet. */
  std::size_t wordsMade() const;
  /** From now on take() fails rather than have blocks of more than `words` words in use at once (tests). */
  void limit(std::size_t words);

  const std::size_t blockWords;

 private:
  mutable std::mutex mutex;
  std::vector<uint32_t*> spare;  // guarded by mutex: blocks of blockWords not in use
  std::vector<MailBlock> made;   // guarded by mutex: every block made, in use or not
  std::size_t madeWords = 0;     // guarded by mutex
  std::size_t usedWords = 0;     // guarded by mutex: of blocks taken and not given back
  std::size_t mostWords = static_cast<std::size_t>(-1);
};

class SearchExchange {
 public:
  virtual ~SearchExchange() = default;
  /** The processes that search together (>= 1). */
  virtual int32_t processes() const = 0;
  /** This process's number, 0 .. processes() - 1. */
  virtual int32_t process() const = 0;

  /** What every process learns at the end of a round. */
  struct LevelEnd {
    /** The sum of every process's `states`. */
    int64_t states = 0;
    /** The lowest process that passed `stop`, or -1 when none did. */
    int32_t stopped = -1;
    /** The lowest process that passed `failed`, or -1 when none did. */
    int32_t failed = -1;
    /** Whether every process passed `done`: the level has ended. */
    bool done = true;
  };
  /**
   * Collective, any number of times in a breadth-first level (a round).
   * `outgoing` holds one entry per process: the blocks of words this
   * process mails to that process's owners (its own entry is ignored), from
   * `pool`; the words are the search's, opaque here. On return `incoming`
   * holds one entry per process: the blocks that process mailed to this one
   * in this round, with the same sizes in the same order, taken from `pool`
   * (this process's own entry empty; the caller gives them back), and
   * `outgoing`'s blocks are back in `pool`. `states` (this process's count),
   * `stop` (it found what the search looks for, or must end), `failed` (it
   * cannot go on, memory ran out above all) and `done` (it has expanded the
   * level and mailed all it found) are combined over all processes.
   *
   * Failure: when any process passes `failed`, or cannot take the blocks of
   * what it is to receive from `pool` (that counts as passing `failed`), no
   * mail is delivered to any process: every `incoming` entry is empty.
   */
  virtual LevelEnd exchangeRound(Mail& outgoing, Mail& incoming, MailPool& pool, int64_t states, bool stop, bool failed,
                                 bool done) = 0;
  /**
   * The words of mail a process gathers before it takes part in a round
   * within a level: about 4 MiB by default. Rounds bound the mail held at
   * once to a few rounds' worth, whatever the size of a level.
   */
  virtual int64_t roundMailWords() const { return DEFAULT_ROUND_MAIL_WORDS; }
  static constexpr int64_t DEFAULT_ROUND_MAIL_WORDS = int64_t{1} << 20;
  /** The words of a block of mail (MailPool); tests take small blocks to see mail span many. */
  virtual std::size_t mailBlockWords() const { return MailPool::BLOCK_WORDS; }

  /**
   * One round in which every process is done, over words in vectors: each
   * `outgoing` entry (one per process, its own ignored) goes to its process
   * and comes back empty; `incoming` gets one entry per process, what that
   * process mailed here (empty after a failure, and the own entry always).
   */
  LevelEnd endLevel(std::vector<std::vector<uint32_t>>& outgoing, std::vector<std::vector<uint32_t>>& incoming,
                    int64_t states, bool stop, bool failed);
  /** Collective: process `from`'s `words` replace every other process's. */
  virtual void share(std::vector<uint32_t>& words, int32_t from) = 0;
  /** Collective: each entry of `values` becomes the sum of that entry over every process (equal sizes on all). */
  virtual void sum(std::vector<int64_t>& values) = 0;
};

/**
 * The exchange that reachability checkers search over from now on, or null
 * (one process, the default: nothing of this header is used then). The
 * program sets it on the thread that runs the queries, between queries.
 */
SearchExchange* searchExchange();
void setSearchExchange(SearchExchange* exchange);
/**
 * For the calling thread only: the exchange that searchExchange() answers
 * on it instead of the process's (null: the process's again). Lets one
 * program run several searching "processes" as threads (tests).
 */
void setThreadSearchExchange(SearchExchange* exchange);

/** Where the last search of a query that could have gone across processes ran. */
enum class SearchPlace {
  /** On this process alone: no exchange, or nothing searched yet. */
  THIS_PROCESS,
  /** Across every process of the exchange. */
  ACROSS_PROCESSES,
  /** On process 0 alone (the search could not go across processes); the others skipped it. */
  PROCESS_ZERO_ALONE,
};
/** Set by a reachability checker at the start of each search made while an exchange is set; read by the program between queries. */
SearchPlace lastSearchPlace();
void setLastSearchPlace(SearchPlace place);
}  // namespace verifier
