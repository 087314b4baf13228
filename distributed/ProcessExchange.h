#pragma once
// The search's exchange (verifier/SearchExchange.h) between the processes of
// an MPI run: a level's mail travels in one all-to-all exchange of sizes and
// one of words (more than one only when an entry outgrows MPI's int counts),
// straight from each outgoing entry into the incoming one, with no copy of
// ours; its count and stop and failure signals go in one reduction.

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
 * Failure: when any process passes `failed` to endLevel, or cannot make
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
   * receives in one all-to-all exchange (a round): each pair of processes
   * moves up to roundWords / processes (at least 1) words per round, and a
   * level takes as many rounds as its largest entry needs. The same bound
   * pieces the words of share(). Tests pass a small bound to see the rounds.
   */
  explicit ProcessExchange(ProcessGroup& group, int64_t roundWords = MAX_ROUND_WORDS);
  ProcessExchange(const ProcessExchange&) = delete;
  ProcessExchange& operator=(const ProcessExchange&) = delete;

  int32_t processes() const override { return group.size(); }
  int32_t process() const override { return group.rank(); }

  LevelEnd endLevel(std::vector<std::vector<uint32_t>>& outgoing, std::vector<std::vector<uint32_t>>& incoming,
                    int64_t states, bool stop, bool failed) override;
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
  /** The most words one round moves between two processes. */
  int64_t pairWords;
  Traffic sent;
};
}  // namespace distributed
