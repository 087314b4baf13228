/*
 * Keeps the exchange a search runs over, lends out blocks of mail words, and turns a level's mail
 * held in vectors into one round over such blocks. A lookup prefers the calling thread's exchange
 * to the process-wide one. The pool's lists and counters change only under its mutex, and its
 * destructor unmaps whatever is still listed as made. endLevel copies vectors into blocks, runs
 * the collective round, then copies the received blocks out before its own pool ends.
 */
#include "verifier/SearchExchange.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

namespace {
std::atomic<verifier::SearchExchange*> currentExchange{nullptr};
std::atomic<verifier::SearchPlace> lastPlace{verifier::SearchPlace::THIS_PROCESS};
thread_local verifier::SearchExchange* threadExchange = nullptr;

/** Maps room for `words` words apart from the heap; null when the system has none. */
uint32_t* mapWords(std::size_t words) {
  // The length is never 0, which mmap would refuse, because take asks for at least blockWords (>=
  // 1) words.
  void* room = mmap(nullptr, words * sizeof(uint32_t), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return room == MAP_FAILED ? nullptr : static_cast<uint32_t*>(room);
}
}  // namespace

namespace verifier {
SearchExchange* searchExchange() {
  return threadExchange != nullptr ? threadExchange : currentExchange.load(std::memory_order_acquire);
}
void setThreadSearchExchange(SearchExchange* exchange) { threadExchange = exchange; }
void setSearchExchange(SearchExchange* exchange) { currentExchange.store(exchange, std::memory_order_release); }
SearchPlace lastSearchPlace() { return lastPlace.load(std::memory_order_acquire); }
void setLastSearchPlace(SearchPlace place) { lastPlace.store(place, std::memory_order_release); }

MailPool::~MailPool() {
  // `made` lists spare and lent blocks alike, so this walk unmaps each one once; a block still
  // held by a caller dangles afterwards.
  for (const MailBlock& block : made) {
    munmap(block.words, block.capacity * sizeof(uint32_t));
  }
}

MailBlock MailPool::take(std::size_t words) {
  const std::lock_guard<std::mutex> lock(mutex);
  const std::size_t capacity = std::max(words, blockWords);
  // Subtracting the smaller value keeps the unsigned difference from wrapping when limit() was set
  // below what is already in use. With a limit of 100 and 80 words used, a block of 16 fits (20
  // left), but the next does not (4 left).
  if (capacity > mostWords - std::min(mostWords, usedWords)) {
    throw std::bad_alloc();
  }
  // A reused block keeps its old words; only its size starts again at 0.
  if (capacity == blockWords && !spare.empty()) {
    MailBlock block{spare.back(), 0, blockWords};
    spare.pop_back();
    usedWords += capacity;
    return block;
  }
  // Room in the lists first, so that a block once mapped is always recorded.
  made.reserve(made.size() + 1);
  spare.reserve(made.size() + 1);
  uint32_t* room = mapWords(capacity);
  if (room == nullptr) {
    throw std::bad_alloc();
  }
  made.push_back({room, 0, capacity});
  madeWords += capacity;
  usedWords += capacity;
  return {room, 0, capacity};
}

void MailPool::give(MailBlock& block) {
  if (block.words == nullptr) {
    return;
  }
  const std::lock_guard<std::mutex> lock(mutex);
  usedWords -= std::min(usedWords, block.capacity);
  if (block.capacity == blockWords) {
    spare.push_back(block.words);  // never grows: room for every block made was reserved
  } else {
    // A larger block is unmapped at once: such mail is rare, and its room would be idle.
    const auto found =
        std::find_if(made.begin(), made.end(), [&](const MailBlock& m) { return m.words == block.words; });
    if (found != made.end()) {
      munmap(found->words, found->capacity * sizeof(uint32_t));
      madeWords -= found->capacity;
      made.erase(found);
    }
  }
  // Emptying the caller's block makes a second give of it stop at the null test instead of listing
  // the same room twice.
  block = MailBlock{};
}

void MailPool::give(std::vector<MailBlock>& blocks) {
  for (MailBlock& block : blocks) {
    give(block);
  }
  blocks.clear();
}

std::size_t MailPool::wordsMade() const {
  const std::lock_guard<std::mutex> lock(mutex);
  return madeWords;
}

void MailPool::limit(std::size_t words) {
  const std::lock_guard<std::mutex> lock(mutex);
  mostWords = words;
}

SearchExchange::LevelEnd SearchExchange::endLevel(std::vector<std::vector<uint32_t>>& outgoing,
                                                  std::vector<std::vector<uint32_t>>& incoming, int64_t states,
                                                  bool stop, bool failed) {
  MailPool pool;
  Mail out(outgoing.size());
  Mail in;
  for (std::size_t p = 0; p < outgoing.size(); ++p) {
    if (p == static_cast<std::size_t>(process())) {
      continue;
    }
    try {
      // Mail of 150000 words becomes blocks of 65536, 65536 and 18928 words; an empty entry takes
      // no block.
      for (std::size_t done = 0; done < outgoing[p].size(); done += MailPool::BLOCK_WORDS) {
        // Growing the list before taking a block means push_back cannot throw while the block is
        // in neither list nor caller's hands.
        out[p].reserve(out[p].size() + 1);
        MailBlock block = pool.take(MailPool::BLOCK_WORDS);
        block.size = std::min(MailPool::BLOCK_WORDS, outgoing[p].size() - done);
        std::memcpy(block.words, outgoing[p].data() + done, block.size * sizeof(uint32_t));
        out[p].push_back(block);
      }
    } catch (const std::bad_alloc&) {
      // No room for the copy: the round still takes place, as a failure.
      failed = true;
      pool.give(out[p]);
    }
  }
  for (std::vector<uint32_t>& entry : outgoing) {
    entry.clear();
  }
  // Reached even after a failed copy, since the round is collective and the other processes take
  // part in it too.
  const LevelEnd end = exchangeRound(out, in, pool, states, stop, failed, true);
  incoming.assign(static_cast<std::size_t>(processes()), {});
  for (std::size_t p = 0; p < in.size() && p < incoming.size(); ++p) {
    for (MailBlock& block : in[p]) {
      incoming[p].insert(incoming[p].end(), block.words, block.words + block.size);
    }
    pool.give(in[p]);
  }
  return end;
}
}  // namespace verifier
