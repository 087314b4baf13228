#include "verifier/DistributedLevels.h"

#include <algorithm>

#include "base/Exceptions.h"
#include "base/sysinfo.h"

namespace verifier {
ProcessLevels::ProcessLevels(SearchExchange& exchange, uint32_t threads)
    : exchange(exchange),
      process(static_cast<uint32_t>(exchange.process())),
      processes(static_cast<uint32_t>(exchange.processes())),
      threads(threads),
      roundWords(std::max<int64_t>(1, exchange.roundMailWords())),
      pool(exchange.mailBlockWords()),
      outgoing(static_cast<std::size_t>(exchange.processes())),
      sending(static_cast<std::size_t>(exchange.processes())),
      incoming(static_cast<std::size_t>(exchange.processes())) {
  // The workers about to start share as many heaps as there are of them:
  // each heap reserves address space, which the limits that processes of
  // one machine run under count.
  base::shareHeaps(static_cast<int>(threads));
}

bool ProcessLevels::post(uint32_t owner, std::vector<uint32_t>& words, int32_t states) {
  const std::size_t size = words.size() + 3;
  bool due = false;
  bool pressing = false;
  {
    const std::lock_guard<std::mutex> lock(mutex);
    std::vector<MailBlock>& blocks = outgoing[ownerPlace(owner, threads).process];
    if (blocks.empty() || blocks.back().capacity - blocks.back().size < size) {
      blocks.reserve(blocks.size() + 1);
      blocks.push_back(pool.take(size));
    }
    MailBlock& block = blocks.back();
    uint32_t* at = block.words + block.size;
    at[0] = owner;
    at[1] = static_cast<uint32_t>(states);
    at[2] = static_cast<uint32_t>(words.size());
    std::copy(words.begin(), words.end(), at + 3);
    block.size += size;
    outgoingWords += static_cast<int64_t>(size);
    due = outgoingWords >= roundWords;
    pressing = outgoingWords >= 2 * roundWords;
  }
  words.clear();
  if (!due || ended()) {
    return ended();
  }
  std::unique_lock<std::mutex> held(roundMutex, std::try_to_lock);
  if (!held.owns_lock()) {
    if (!pressing) {
      return ended();  // the round under way takes this mail, or a later one does
    }
    // Mail piles up while a round waits for the other processes: this
    // worker waits for that round, then sends the pile in one of its own.
    held.lock();
    const std::lock_guard<std::mutex> lock(mutex);
    if (outgoingWords < roundWords) {
      return ended();
    }
  }
  if (!ended()) {
    round(false, 0, false, false);
  }
  return ended();
}

SearchExchange::LevelEnd ProcessLevels::close(int64_t states, bool stop, bool failed) {
  const std::lock_guard<std::mutex> held(roundMutex);
  for (bool first = true; !ended(); first = false) {
    if (round(true, first ? states : 0, stop, failed).done) {
      break;
    }
  }
  return lastEnd;
}

SearchExchange::LevelEnd ProcessLevels::round(bool done, int64_t states, bool stop, bool failed) {
  {
    const std::lock_guard<std::mutex> lock(mutex);
    for (std::size_t p = 0; p < outgoing.size(); ++p) {
      sending[p].swap(outgoing[p]);
    }
    outgoingWords = 0;
  }
  ++roundsMade;
  const SearchExchange::LevelEnd end = exchange.exchangeRound(sending, incoming, pool, states, stop, failed, done);
  // The exchange gave the blocks sent back; what arrived is the level's
  // mail for the local owners. The round's count of the level is
  // settled before any delivery, which may fail for want of memory.
  levelStates += end.states;
  const bool searchEnded = end.stopped >= 0 || end.failed >= 0 || (end.done && levelStates == 0);
  if (end.done || searchEnded) {
    lastEnd = {levelStates, end.stopped, end.failed, end.done};
    levelStates = 0;
    ++level;
  }
  if (searchEnded) {
    over.store(true, std::memory_order_release);
    for (std::vector<MailBlock>& blocks : incoming) {
      pool.give(blocks);
    }
    return end;
  }
  const uint64_t found = end.done ? level - 1 : level;
  try {
    for (std::vector<MailBlock>& blocks : incoming) {
      for (const MailBlock& block : blocks) {
        forEachBatch(block, [&](uint32_t thread, const uint32_t* from, const uint32_t* to, int32_t count) {
          batch.assign(from, to);
          delivered(thread, found, batch, count);
        });
      }
      pool.give(blocks);
    }
  } catch (...) {
    for (std::vector<MailBlock>& blocks : incoming) {
      pool.give(blocks);
    }
    throw;
  }
  return end;
}

void ProcessLevels::malformed() { throw Bug("Malformed mail from another process"); }
}  // namespace verifier
