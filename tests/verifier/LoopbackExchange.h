#pragma once
// A SearchExchange between "processes" that are threads of one test: each
// thread runs its own checker over the same model with its own exchange,
// and the exchanges meet in every collective through a barrier of their
// hub. So the search across processes is tested without MPI, and under
// ThreadSanitizer. A round copies each block mailed to a process into a
// block of that process's pool, as the MPI exchange does.
//
// The hub also checks the collectives' contract: every process must make
// the same call (the same collective, the same `from`, sums of the same
// size) at each meeting, and no process may make two calls at once. A
// breach is counted (breaches()), and a meeting that some process never
// comes to ends the test program after a while instead of hanging it.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

#include "verifier/SearchExchange.h"

namespace loopback {
class Hub {
 public:
  explicit Hub(int32_t processes) : processes(processes), slots(static_cast<std::size_t>(processes)) {}

  /** Contract breaches seen so far (see the header comment). */
  int32_t breaches() const { return breachCount.load(); }
  /** The levels ended so far: rounds in which every process was done. */
  int64_t levelEnds() const { return levelEndCount.load(); }
  /** The rounds so far, those that ended a level included. */
  int64_t rounds() const { return roundCount.load(); }
  /** The most blocks that one process mailed to another in one round. */
  int64_t mostBlocks() const { return mostBlockCount.load(); }

  const int32_t processes;

 private:
  friend class Exchange;
  // What a process brings to a meeting: the call, then its arguments.
  struct Slot {
    int64_t call = 0;
    const verifier::Mail* outgoing = nullptr;
    int64_t states = 0;
    bool stop = false;
    bool failed = false;
    bool done = false;
    std::vector<int64_t> values;
  };

  // Waits until every process has arrived; the last to arrive checks the calls.
  void meet(bool check) {
    std::unique_lock<std::mutex> lock(mutex);
    const uint64_t generation = generations;
    if (++arrived == processes) {
      if (check) {
        for (const Slot& slot : slots) {
          if (slot.call != slots[0].call) {
            ++breachCount;
          }
        }
      }
      arrived = 0;
      ++generations;
      all.notify_all();
      return;
    }
    if (!all.wait_for(lock, std::chrono::minutes(2), [&] { return generations != generation; })) {
      std::fprintf(stderr, "loopback exchange: a process never came to a meeting\n");
      std::abort();
    }
  }

  std::mutex mutex;
  std::condition_variable all;
  int32_t arrived = 0;       // guarded by mutex
  uint64_t generations = 0;  // guarded by mutex
  // Written by their process before a meeting, read by all between it and
  // the next: the meetings order the accesses.
  std::vector<Slot> slots;
  std::vector<uint32_t> shared;
  std::atomic<int32_t> breachCount{0};
  std::atomic<int64_t> levelEndCount{0};
  std::atomic<int64_t> roundCount{0};
  std::atomic<int64_t> mostBlockCount{0};
};

class Exchange final : public verifier::SearchExchange {
 public:
  Exchange(Hub& hub, int32_t self) : hub(hub), self(self) {}

  /**
   * From now on the `n`-th round (counted from 1) of this process fails
   * here, as an exchange that finds no room for the mail it receives: it
   * passes `failed` for the process whatever the search passed.
   */
  void failAtRound(int64_t n) { failingRound = n; }
  /** What roundMailWords() and mailBlockWords() answer (the defaults unless set, before the search). */
  void setRoundMail(int64_t words) { roundMail = words; }
  void setMailBlockWords(std::size_t words) { blockWords = words; }
  /**
   * From the `n`-th round on (counted from 1), the pool of this process's
   * search may hold no more than `words` words of blocks: its workers' mail
   * and the mail it receives then find no room, as when memory runs out.
   */
  void limitPoolFromRound(int64_t n, std::size_t words) {
    limitFrom = n;
    limitWords = words;
  }

  int32_t processes() const override { return hub.processes; }
  int32_t process() const override { return self; }
  int64_t roundMailWords() const override { return roundMail; }
  std::size_t mailBlockWords() const override { return blockWords; }

  LevelEnd exchangeRound(verifier::Mail& outgoing, verifier::Mail& incoming, verifier::MailPool& pool, int64_t states,
                         bool stop, bool failed, bool done) override {
    const Call call(*this, 1);
    failed = failed || ++roundsMade == failingRound;
    if (limitFrom > 0 && roundsMade >= limitFrom) {
      pool.limit(limitWords);
    }
    outgoing.resize(static_cast<std::size_t>(hub.processes));
    for (const std::vector<verifier::MailBlock>& blocks : outgoing) {
      int64_t most = hub.mostBlockCount.load();
      while (static_cast<int64_t>(blocks.size()) > most &&
             !hub.mostBlockCount.compare_exchange_weak(most, static_cast<int64_t>(blocks.size()))) {
      }
    }
    incoming.assign(static_cast<std::size_t>(hub.processes), {});
    Hub::Slot& mine = hub.slots[static_cast<std::size_t>(self)];
    mine.outgoing = &outgoing;
    mine.states = states;
    mine.stop = stop;
    mine.failed = failed;
    mine.done = done;
    hub.meet(true);
    // Every process's mail is in place: each copies what is for it, unless
    // it has no room (then the second meeting tells every process).
    bool noRoom = false;
    if (!failed) {
      try {
        for (int32_t p = 0; p < hub.processes; ++p) {
          if (p == self) {
            continue;
          }
          for (const verifier::MailBlock& sent : (*hub.slots[static_cast<std::size_t>(p)].outgoing)[self]) {
            verifier::MailBlock block = pool.take(sent.size);
            block.size = sent.size;
            std::copy(sent.words, sent.words + sent.size, block.words);
            incoming[static_cast<std::size_t>(p)].push_back(block);
          }
        }
      } catch (const std::bad_alloc&) {
        noRoom = true;
      }
    }
    hub.meet(false);
    mine.failed = failed || noRoom;
    hub.meet(false);
    LevelEnd end;
    end.done = true;
    for (int32_t p = 0; p < hub.processes; ++p) {
      const Hub::Slot& slot = hub.slots[static_cast<std::size_t>(p)];
      end.states += slot.states;
      end.done = end.done && slot.done;
      if (slot.stop && end.stopped < 0) {
        end.stopped = p;
      }
      if (slot.failed && end.failed < 0) {
        end.failed = p;
      }
    }
    if (self == 0) {
      ++hub.roundCount;
      if (end.done) {
        ++hub.levelEndCount;
      }
    }
    hub.meet(false);
    if (end.failed >= 0) {
      for (std::vector<verifier::MailBlock>& blocks : incoming) {
        pool.give(blocks);
      }
    }
    for (std::vector<verifier::MailBlock>& blocks : outgoing) {
      pool.give(blocks);
    }
    return end;
  }

  void share(std::vector<uint32_t>& words, int32_t from) override {
    const Call call(*this, 2 + 4 * static_cast<int64_t>(from));
    if (self == from) {
      hub.shared = words;
    }
    hub.meet(true);
    if (self != from) {
      words = hub.shared;
    }
    hub.meet(false);
  }

  void sum(std::vector<int64_t>& values) override {
    const Call call(*this, 3 + 4 * static_cast<int64_t>(values.size()));
    hub.slots[static_cast<std::size_t>(self)].values = values;
    hub.meet(true);
    std::vector<int64_t> total(values.size(), 0);
    for (const Hub::Slot& slot : hub.slots) {
      for (std::size_t i = 0; i < total.size() && i < slot.values.size(); ++i) {
        total[i] += slot.values[i];
      }
    }
    hub.meet(false);
    values = std::move(total);
  }

 private:
  // One call of this process: records which call it is, and counts a
  // breach when another call of the process is under way.
  class Call {
   public:
    Call(Exchange& exchange, int64_t call) : exchange(exchange) {
      if (exchange.calling.exchange(true)) {
        ++exchange.hub.breachCount;
      }
      exchange.hub.slots[static_cast<std::size_t>(exchange.self)].call = call;
    }
    ~Call() { exchange.calling.store(false); }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

   private:
    Exchange& exchange;
  };

  Hub& hub;
  const int32_t self;
  std::atomic<bool> calling{false};
  // Of the calls of this process, one at a time.
  int64_t roundsMade = 0;
  int64_t failingRound = -1;
  int64_t roundMail = DEFAULT_ROUND_MAIL_WORDS;
  std::size_t blockWords = verifier::MailPool::BLOCK_WORDS;
  int64_t limitFrom = 0;
  std::size_t limitWords = 0;
};
}  // namespace loopback
