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

#include <cstdint>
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

class SearchExchange {
 public:
  virtual ~SearchExchange() = default;
  /** The processes that search together (>= 1). */
  virtual int32_t processes() const = 0;
  /** This process's number, 0 .. processes() - 1. */
  virtual int32_t process() const = 0;

  /** What every process learns at the end of a level. */
  struct LevelEnd {
    /** The sum of every process's `states`. */
    int64_t states = 0;
    /** The lowest process that passed `stop`, or -1 when none did. */
    int32_t stopped = -1;
    /** The lowest process that passed `failed`, or -1 when none did. */
    int32_t failed = -1;
  };
  /**
   * Collective, at the end of a breadth-first level. `outgoing` holds one
   * entry per process: the words this process mails to that process's
   * owners (its own entry is ignored); the words are the search's, opaque
   * here. On return `incoming` holds one entry per process: what that
   * process mailed to this one (this process's own entry empty), and
   * `outgoing`'s entries are empty (their room may be kept). `states`
   * (this process's count of the level), `stop` (it found what the search
   * looks for, or must end) and `failed` (it cannot go on, memory ran out
   * above all) are combined over all processes.
   */
  virtual LevelEnd endLevel(std::vector<std::vector<uint32_t>>& outgoing,
                            std::vector<std::vector<uint32_t>>& incoming, int64_t states, bool stop,
                            bool failed) = 0;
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
