#pragma once
// The search's exchange (verifier/SearchExchange.h) between the processes of
// an MPI run: a round's mail travels in one all-to-all exchange of block
// counts, one of block sizes and one of words (more than one only when an
// entry outgrows MPI's int counts), straight from each outgoing block into
// the incoming block of the same size, with no copy of ours; its count, its
// stop, failure and done signals go in one reduction.

#include <cstdint>
#include <vector>

#include "distributed/ProcessGroup.h"
#include "verifier/SearchExchange.h"

namespace distributed {
/**
 * The exchange between the processes of an MPI run, over its ProcessGroup
 * (which must outlive it and stay unfinalized while the exchange is used).
 * Every process of the group makes one; the calls are collective as the
 * interface says, from one thread at a time (the group starts MPI for that).
 *
 * Failure: when any process passes `failed` to a round, or cannot make
 * room for the mail it is to receive (that counts as passing `failed`), no
 * mail is delivered to any process: every `incoming` entry is empty. The
 * search ends on a failure, and a process short of memory is not made to
 * take more.
 */
class ProcessExchange final : public verifier::SearchExchange {
 public:
  /** The most words one process sends or receives in one all-to-all exchange: MPI counts words in int. */
  static constexpr int64_t MAX_ROUND_WORDS = 0x7fffffff;

  /**
   * `roundWords` (1 .. MAX_ROUND_WORDS) bounds what one process sends or
   * receives in one all-to-all exchange: each pair of processes moves up to
   * roundWords / processes (at least 1) words per exchange, and a round
   * takes as many exchanges as its largest entry needs. The same bound
   * pieces the words of share(). `roundMail` (>= 1) is what
   * roundMailWords() answers: the mail a process gathers before a round.
   * Tests pass small bounds to see the pieces and the rounds.
   */
  explicit ProcessExchange(ProcessGroup& group, int64_t roundWords = MAX_ROUND_WORDS,
                           int64_t roundMail = defaultRoundMail());
  ProcessExchange(const ProcessExchange&) = delete;
  ProcessExchange& operator=(const ProcessExchange&) = delete;

  /**
   * The mail of a round by default: DEFAULT_ROUND_MAIL_WORDS, or the value
   * of the environment variable ZORVEL_ROUND_MAIL_WORDS (a count of words,
   * at least 1) when it holds one at the first call: tests of whole runs
   * make a small model take many rounds with it.
   */
  static int64_t defaultRoundMail();

  int32_t processes() const override { return group.size(); }
  int32_t process() const override { return group.rank(); }

  LevelEnd exchangeRound(verifier::Mail& outgoing, verifier::Mail& incoming, verifier::MailPool& pool, int64_t states,
                         bool stop, bool failed, bool done) override;
  int64_t roundMailWords() const override { return roundMail; }
  void share(std::vector<uint32_t>& words, int32_t from) override;
  void sum(std::vector<int64_t>& values) override;

  /** What this process sent to others so far: words of mail and shared words, and levels ended. */
  struct Traffic {
    int64_t mailWords = 0;
    int64_t sharedWords = 0;
    int64_t levels = 0;
    friend bool operator==(const Traffic&, const Traffic&) = default;
  };
  Traffic traffic() const noexcept { return sent; }

 private:
  ProcessGroup& group;
  /** The most words one all-to-all exchange moves between two processes. */
  int64_t pairWords;
  int64_t roundMail;
  Traffic sent;
};
}  // namespace distributed
