#include "distributed/ProcessExchange.h"

#include <mpi.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <new>
#include <stdexcept>

namespace distributed {
namespace {
/**
 * What a round reduces: [0] summed, [1] and [2] the lowest, [3] and [4] the
 * highest ([4] is 1 where a process is not done).
 */
constexpr int LEVEL_VALUES = 5;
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
    into[4] = std::max(into[4], from[4]);
  }
}

/** The datatype of one round's values (one element, so MPI never splits them) and the reduction over it. */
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

/**
 * Makes `type` the words [from, to) of the stream that `blocks` hold one
 * after the other, each piece at its own address (relative to MPI_BOTTOM);
 * false, with no type made, when the range is empty.
 */
bool streamPart(const std::vector<verifier::MailBlock>& blocks, int64_t from, int64_t to, MPI_Datatype& type) {
  std::vector<int> lengths;
  std::vector<MPI_Aint> addresses;
  int64_t at = 0;
  for (const verifier::MailBlock& block : blocks) {
    const auto size = static_cast<int64_t>(block.size);
    const int64_t first = std::max(from, at);
    const int64_t last = std::min(to, at + size);
    if (first < last) {
      MPI_Aint address = 0;
      MPI_Get_address(block.words + (first - at), &address);
      lengths.push_back(static_cast<int>(last - first));
      addresses.push_back(address);
    }
    at += size;
    if (at >= to) {
      break;
    }
  }
  if (lengths.empty()) {
    return false;
  }
  MPI_Type_create_hindexed(static_cast<int>(lengths.size()), lengths.data(), addresses.data(), MPI_UINT32_T, &type);
  MPI_Type_commit(&type);
  return true;
}

int64_t wordsOf(const std::vector<verifier::MailBlock>& blocks) {
  int64_t words = 0;
  for (const verifier::MailBlock& block : blocks) {
    words += static_cast<int64_t>(block.size);
  }
  return words;
}
}  // namespace

int64_t ProcessExchange::defaultRoundMail() {
  static const int64_t words = [] {
    const char* text = std::getenv("ZORVEL_ROUND_MAIL_WORDS");
    if (text != nullptr) {
      char* end = nullptr;
      const long long value = std::strtoll(text, &end, 10);
      if (end != text && *end == '\0' && value >= 1) {
        return static_cast<int64_t>(value);
      }
    }
    return DEFAULT_ROUND_MAIL_WORDS;
  }();
  return words;
}

ProcessExchange::ProcessExchange(ProcessGroup& group, int64_t roundWords, int64_t roundMail)
    : group(group), roundMail(roundMail) {
  if (roundWords < 1 || roundWords > MAX_ROUND_WORDS) {
    throw std::invalid_argument("the words of one round must be 1 .. 2^31 - 1");
  }
  if (roundMail < 1) {
    throw std::invalid_argument("the mail of a round must be at least one word");
  }
  pairWords = std::max<int64_t>(1, roundWords / group.size());
}

verifier::SearchExchange::LevelEnd ProcessExchange::exchangeRound(verifier::Mail& outgoing, verifier::Mail& incoming,
                                                                  verifier::MailPool& pool, int64_t states, bool stop,
                                                                  bool failed, bool done) {
  const int32_t count = processes();
  const int32_t self = process();
  if (outgoing.size() != static_cast<std::size_t>(count)) {
    throw std::invalid_argument("the mail of a round needs one entry per process");
  }
  // The blocks of each entry, then their sizes: the receiver takes blocks
  // of the same sizes, so that its blocks hold whole pieces of the search's
  // mail as the sender's did.
  std::vector<int> sendBlocks(count, 0), receiveBlocks(count, 0);
  std::vector<int> sendAt(count, 0), receiveAt(count, 0);
  std::vector<uint64_t> sendSizes;
  int64_t largest = 0;
  for (int32_t p = 0; p < count; ++p) {
    sendAt[p] = static_cast<int>(sendSizes.size());
    if (p != self) {
      sendBlocks[p] = static_cast<int>(outgoing[p].size());
      for (const verifier::MailBlock& block : outgoing[p]) {
        sendSizes.push_back(block.size);
      }
      const int64_t words = wordsOf(outgoing[p]);
      largest = std::max(largest, words);
      sent.mailWords += words;
    }
  }
  MPI_Alltoall(sendBlocks.data(), 1, MPI_INT, receiveBlocks.data(), 1, MPI_INT, MPI_COMM_WORLD);
  int receiving = 0;
  for (int32_t p = 0; p < count; ++p) {
    receiveAt[p] = receiving;
    receiving += receiveBlocks[p];
  }
  std::vector<uint64_t> receiveSizes(static_cast<std::size_t>(receiving));
  MPI_Alltoallv(sendSizes.data(), sendBlocks.data(), sendAt.data(), MPI_UINT64_T, receiveSizes.data(),
                receiveBlocks.data(), receiveAt.data(), MPI_UINT64_T, MPI_COMM_WORLD);

  // Room for what arrives, made before anything is sent: a process that
  // cannot make it fails the round instead of leaving the others waiting.
  // A process that failed already takes no more.
  incoming.resize(count);
  for (std::vector<verifier::MailBlock>& entry : incoming) {
    pool.give(entry);
  }
  if (!failed) {
    try {
      for (int32_t p = 0; p < count; ++p) {
        incoming[p].reserve(static_cast<std::size_t>(receiveBlocks[p]));
        for (int b = 0; b < receiveBlocks[p]; ++b) {
          verifier::MailBlock block = pool.take(receiveSizes[static_cast<std::size_t>(receiveAt[p] + b)]);
          block.size = receiveSizes[static_cast<std::size_t>(receiveAt[p] + b)];
          incoming[p].push_back(block);
        }
      }
    } catch (const std::bad_alloc&) {
      failed = true;
      for (std::vector<verifier::MailBlock>& entry : incoming) {
        pool.give(entry);
      }
    }
  }

  int64_t values[LEVEL_VALUES] = {states, stop ? self : NONE, failed ? self : NONE, largest, done ? 0 : 1};
  int64_t combined[LEVEL_VALUES] = {};
  MPI_Allreduce(values, combined, 1, levelReduction().type, levelReduction().op, MPI_COMM_WORLD);
  const LevelEnd end{combined[0], combined[1] == NONE ? -1 : static_cast<int32_t>(combined[1]),
                     combined[2] == NONE ? -1 : static_cast<int32_t>(combined[2]), combined[4] == 0};

  if (end.failed < 0) {
    // The words go from each outgoing block straight into the incoming one
    // of the same size: each entry's part of an exchange is one datatype
    // over its blocks' addresses.
    const int64_t exchanges = (combined[3] + pairWords - 1) / pairWords;
    std::vector<int> sendCounts(count), receiveCounts(count), offsets(count, 0);
    std::vector<MPI_Datatype> sendTypes(count, MPI_UINT32_T), receiveTypes(count, MPI_UINT32_T);
    for (int64_t piece = 0; piece < exchanges; ++piece) {
      const int64_t from = piece * pairWords;
      for (int32_t p = 0; p < count; ++p) {
        sendCounts[p] = p != self && streamPart(outgoing[p], from, from + pairWords, sendTypes[p]) ? 1 : 0;
        receiveCounts[p] = streamPart(incoming[p], from, from + pairWords, receiveTypes[p]) ? 1 : 0;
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
    for (std::vector<verifier::MailBlock>& entry : incoming) {
      pool.give(entry);
    }
  }
  for (std::vector<verifier::MailBlock>& entry : outgoing) {
    pool.give(entry);
  }
  if (end.done) {
    ++sent.levels;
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
