#include "distributed/ProcessExchange.h"

#include <mpi.h>

#include <algorithm>
#include <cstddef>
#include <limits>
#include <new>
#include <stdexcept>

namespace distributed {
namespace {
/** What a level's end reduces: [0] summed, [1] and [2] the lowest, [3] the highest. */
constexpr int LEVEL_VALUES = 4;
/** Stands for "no process" in the minimums: above every process number. */
constexpr int64_t NONE = std::numeric_limits<int64_t>::max();

void combineLevelEnds(void* in, void* inout, int* length, MPI_Datatype*) {
  const auto* from = static_cast<const int64_t*>(in);
  auto* into = static_cast<int64_t*>(inout);
  for (int i = 0; i < *length; ++i, from += LEVEL_VALUES, into += LEVEL_VALUES) {
    into[0] += from[0];
    into[1] = std::min(into[1], from[1]);
    into[2] = std::min(into[2], from[2]);
    into[3] = std::max(into[3], from[3]);
  }
}

/** The datatype of one level's values (one element, so MPI never splits them) and the reduction over it. */
struct LevelReduction {
  MPI_Datatype type;
  MPI_Op op;
};

/** Made on first use, after MPI started; MPI releases both when it ends. */
const LevelReduction& levelReduction() {
  static const LevelReduction reduction = [] {
    LevelReduction made{};
    MPI_Type_contiguous(LEVEL_VALUES, MPI_INT64_T, &made.type);
    MPI_Type_commit(&made.type);
    MPI_Op_create(&combineLevelEnds, /*commute=*/1, &made.op);
    return made;
  }();
  return reduction;
}

/** The part of an entry of `size` words that round `round` moves when each moves up to `pairWords`. */
int roundCount(int64_t size, int64_t round, int64_t pairWords) {
  return static_cast<int>(std::clamp<int64_t>(size - round * pairWords, 0, pairWords));
}
}  // namespace

ProcessExchange::ProcessExchange(ProcessGroup& group, int64_t roundWords) : group(group) {
  if (roundWords < 1 || roundWords > MAX_ROUND_WORDS) {
    throw std::invalid_argument("the words of one round must be 1 .. 2^31 - 1");
  }
  pairWords = std::max<int64_t>(1, roundWords / group.size());
}

verifier::SearchExchange::LevelEnd ProcessExchange::endLevel(std::vector<std::vector<uint32_t>>& outgoing,
                                                             std::vector<std::vector<uint32_t>>& incoming,
                                                             int64_t states, bool stop, bool failed) {
  const int32_t count = processes();
  const int32_t self = process();
  if (outgoing.size() != static_cast<std::size_t>(count)) {
    throw std::invalid_argument("the mail of a level needs one entry per process");
  }
  std::vector<int64_t> sendSizes(count, 0);
  std::vector<int64_t> receiveSizes(count, 0);
  int64_t largest = 0;
  for (int32_t p = 0; p < count; ++p) {
    if (p != self) {
      sendSizes[p] = static_cast<int64_t>(outgoing[p].size());
      largest = std::max(largest, sendSizes[p]);
      sent.mailWords += sendSizes[p];
    }
  }
  ++sent.levels;
  MPI_Alltoall(sendSizes.data(), 1, MPI_INT64_T, receiveSizes.data(), 1, MPI_INT64_T, MPI_COMM_WORLD);

  // Room for what arrives, made before anything is sent: a process that
  // cannot make it fails the level instead of leaving the others waiting.
  // A process that failed already takes no more.
  try {
    incoming.resize(count);
    for (int32_t p = 0; p < count; ++p) {
      incoming[p].clear();
      if (!failed) {
        incoming[p].resize(static_cast<std::size_t>(receiveSizes[p]));
      }
    }
  } catch (const std::bad_alloc&) {
    failed = true;
  }

  int64_t values[LEVEL_VALUES] = {states, stop ? self : NONE, failed ? self : NONE, largest};
  int64_t combined[LEVEL_VALUES] = {};
  MPI_Allreduce(values, combined, 1, levelReduction().type, levelReduction().op, MPI_COMM_WORLD);
  const LevelEnd end{combined[0], combined[1] == NONE ? -1 : static_cast<int32_t>(combined[1]),
                     combined[2] == NONE ? -1 : static_cast<int32_t>(combined[2])};

  if (end.failed < 0) {
    // The words go from each outgoing entry straight into the incoming one,
    // with no copy of ours: each entry's part of a round is one block of a
    // datatype at its own address (relative to MPI_BOTTOM).
    const int64_t allRounds = (combined[3] + pairWords - 1) / pairWords;
    std::vector<int> sendCounts(count), receiveCounts(count), offsets(count, 0);
    std::vector<MPI_Datatype> sendTypes(count, MPI_UINT32_T), receiveTypes(count, MPI_UINT32_T);
    const auto block = [](uint32_t* words, int size, MPI_Datatype& type) {
      MPI_Aint address = 0;
      MPI_Get_address(words, &address);
      MPI_Type_create_hindexed(1, &size, &address, MPI_UINT32_T, &type);
      MPI_Type_commit(&type);
    };
    for (int64_t round = 0; round < allRounds; ++round) {
      for (int32_t p = 0; p < count; ++p) {
        const int sending = roundCount(sendSizes[p], round, pairWords);
        const int receiving = roundCount(receiveSizes[p], round, pairWords);
        sendCounts[p] = sending > 0 ? 1 : 0;
        receiveCounts[p] = receiving > 0 ? 1 : 0;
        if (sending > 0) {
          block(outgoing[p].data() + round * pairWords, sending, sendTypes[p]);
        }
        if (receiving > 0) {
          block(incoming[p].data() + round * pairWords, receiving, receiveTypes[p]);
        }
      }
      MPI_Alltoallw(MPI_BOTTOM, sendCounts.data(), offsets.data(), sendTypes.data(), MPI_BOTTOM, receiveCounts.data(),
                    offsets.data(), receiveTypes.data(), MPI_COMM_WORLD);
      for (int32_t p = 0; p < count; ++p) {
        if (sendCounts[p] > 0) {
          MPI_Type_free(&sendTypes[p]);
          sendTypes[p] = MPI_UINT32_T;
        }
        if (receiveCounts[p] > 0) {
          MPI_Type_free(&receiveTypes[p]);
          receiveTypes[p] = MPI_UINT32_T;
        }
      }
    }
  } else {
    for (std::vector<uint32_t>& entry : incoming) {
      entry.clear();
    }
  }
  for (std::vector<uint32_t>& entry : outgoing) {
    entry.clear();
  }
  return end;
}

void ProcessExchange::share(std::vector<uint32_t>& words, int32_t from) {
  uint64_t size = words.size();
  MPI_Bcast(&size, 1, MPI_UINT64_T, from, MPI_COMM_WORLD);
  if (process() == from) {
    sent.sharedWords += static_cast<int64_t>(size);
  } else {
    words.resize(static_cast<std::size_t>(size));
  }
  const auto piece = static_cast<uint64_t>(pairWords);
  for (uint64_t done = 0; done < size; done += piece) {
    MPI_Bcast(words.data() + done, static_cast<int>(std::min(piece, size - done)), MPI_UINT32_T, from, MPI_COMM_WORLD);
  }
}

void ProcessExchange::sum(std::vector<int64_t>& values) {
  const std::size_t piece = static_cast<std::size_t>(MAX_ROUND_WORDS);
  for (std::size_t done = 0; done < values.size(); done += piece) {
    MPI_Allreduce(MPI_IN_PLACE, values.data() + done, static_cast<int>(std::min(piece, values.size() - done)),
                  MPI_INT64_T, MPI_SUM, MPI_COMM_WORLD);
  }
}
}  // namespace distributed
