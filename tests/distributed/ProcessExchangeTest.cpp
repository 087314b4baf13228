// Runs under the MPI launcher on several processes (see CMakeLists.txt):
// every process runs every case, in the same order, so a case makes its
// collectives on every process and checks with EXPECT only (a process that
// left a case early would leave the others waiting).
#include "distributed/ProcessExchange.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "tests/distributed/MpiGroup.h"

namespace {
using distributed::ProcessExchange;
using Mail = std::vector<std::vector<uint32_t>>;

distributed::ProcessGroup& group() { return testsupport::mpiGroup(); }

/** Word `i` of what process `from` mails to process `to` in level `level`: each word tells where it belongs. */
uint32_t mailWord(int32_t from, int32_t to, int32_t level, int64_t i) {
  return static_cast<uint32_t>(from) * 0x9E3779B1u ^ static_cast<uint32_t>(to) * 0x85EBCA77u ^
         static_cast<uint32_t>(level) * 0xC2B2AE3Du ^ static_cast<uint32_t>(i) * 2654435761u;
}

struct MailCase {
  const char* name;
  /** The words process `from` mails to `to` in `level` (of 2) among `processes`. */
  int64_t (*size)(int32_t from, int32_t to, int32_t level, int32_t processes);
  /** The exchange's bound on one process's words in one round. */
  int64_t roundWords;
};

// Each process's mail reaches the process it is for, whole and in order,
// and nothing else arrives: with empty entries, with entries far larger than
// a round (which then take many rounds), with every process sending the
// same or different amounts, over two levels in a row (the exchange keeps
// its buffers from one to the next).
TEST(ProcessExchange, DeliversEachProcesssMailToItsProcessInOrder) {
  const MailCase cases[] = {
      {"nothing mailed", [](int32_t, int32_t, int32_t, int32_t) -> int64_t { return 0; },
       ProcessExchange::MAX_ROUND_WORDS},
      {"a few words, some entries empty",
       [](int32_t f, int32_t t, int32_t l, int32_t) -> int64_t { return (f * 7 + t * 3 + l) % 5; },
       ProcessExchange::MAX_ROUND_WORDS},
      {"a few words in rounds of one or two per pair",
       [](int32_t f, int32_t t, int32_t l, int32_t) -> int64_t { return (f * 7 + t * 3 + l) % 5 + 3 * f; }, 7},
      {"one process mails over a million words to the last, in one round",
       [](int32_t f, int32_t t, int32_t l, int32_t n) -> int64_t {
         return f == 0 && t == n - 1 ? 1'300'000 + l : f == 0 ? 0 : 2;
       },
       ProcessExchange::MAX_ROUND_WORDS},
      {"every process mails over a million words to each, in many rounds",
       [](int32_t f, int32_t t, int32_t l, int32_t) -> int64_t { return 1'000'000 + 1000 * f + t + l; }, 300'000},
  };
  for (const MailCase& c : cases) {
    ProcessExchange exchange(group(), c.roundWords);
    const int32_t n = exchange.processes();
    const int32_t self = exchange.process();
    Mail outgoing(n);
    Mail incoming;
    int64_t sentWords = 0;
    for (int32_t level = 0; level < 2; ++level) {
      for (int32_t to = 0; to < n; ++to) {
        // The own entry holds words too: the exchange must ignore them.
        for (int64_t i = 0; i < c.size(self, to, level, n); ++i) {
          outgoing[to].push_back(mailWord(self, to, level, i));
        }
        sentWords += to != self ? c.size(self, to, level, n) : 0;
      }
      exchange.endLevel(outgoing, incoming, 0, false, false);
      EXPECT_EQ(incoming.size(), static_cast<std::size_t>(n)) << c.name;
      incoming.resize(n);
      for (int32_t from = 0; from < n; ++from) {
        const int64_t expected = from == self ? 0 : c.size(from, self, level, n);
        EXPECT_EQ(static_cast<int64_t>(incoming[from].size()), expected)
            << c.name << ", level " << level << ", from process " << from << " to " << self;
        int64_t wrong = 0;
        int64_t firstWrong = -1;
        for (int64_t i = 0; i < static_cast<int64_t>(incoming[from].size()); ++i) {
          if (incoming[from][i] != mailWord(from, self, level, i)) {
            firstWrong = wrong++ == 0 ? i : firstWrong;
          }
        }
        EXPECT_EQ(wrong, 0) << c.name << ", level " << level << ", from process " << from << " to " << self
                            << ": first wrong word " << firstWrong;
        EXPECT_TRUE(outgoing[from].empty()) << c.name << ", entry for process " << from << " left full";
      }
    }
    EXPECT_EQ(exchange.traffic(), (ProcessExchange::Traffic{sentWords, 0, 2})) << c.name;
  }
}

struct LevelCase {
  const char* name;
  bool (*stops)(int32_t process, int32_t processes);
  bool (*fails)(int32_t process, int32_t processes);
  int32_t stopped;  // the expected lowest stopped process; -2 stands for the last
  int32_t failed;
};

// The level's count is the sum over every process, beyond 32 bits and with
// negative parts; the stop and failure signals name the lowest process that
// gave them, the same on every process; after a failure no mail arrives.
TEST(ProcessExchange, CombinesCountsAndNamesTheLowestStoppedAndFailedProcess) {
  ProcessExchange exchange(group());
  const int32_t n = exchange.processes();
  const int32_t self = exchange.process();
  Mail outgoing(n);
  Mail incoming;
  const auto none = [](int32_t, int32_t) { return false; };
  const LevelCase cases[] = {
      {"none stops or fails", none, none, -1, -1},
      {"the last stops", [](int32_t p, int32_t k) { return p == k - 1; }, none, -2, -1},
      {"all but 0 stop", [](int32_t p, int32_t) { return p > 0; }, none, 1, -1},
      {"every process stops", [](int32_t, int32_t) { return true; }, none, 0, -1},
      {"the last fails", none, [](int32_t p, int32_t k) { return p == k - 1; }, -1, -2},
      {"0 stops, the last fails", [](int32_t p, int32_t) { return p == 0; },
       [](int32_t p, int32_t k) { return p == k - 1; }, 0, -2},
      {"all fail", none, [](int32_t, int32_t) { return true; }, -1, 0},
  };
  for (const LevelCase& c : cases) {
    for (int32_t to = 0; to < n; ++to) {
      outgoing[to].assign(3, 7);
    }
    const int64_t states = (int64_t{3} << 33) + self - (self == 0 ? 40 : 0);
    const verifier::SearchExchange::LevelEnd end =
        exchange.endLevel(outgoing, incoming, states, c.stops(self, n), c.fails(self, n));
    EXPECT_EQ(end.states, (int64_t{3} << 33) * n + int64_t{n} * (n - 1) / 2 - 40) << c.name;
    EXPECT_EQ(end.stopped, c.stopped == -2 ? n - 1 : c.stopped) << c.name << ", on process " << self;
    EXPECT_EQ(end.failed, c.failed == -2 ? n - 1 : c.failed) << c.name << ", on process " << self;
    for (int32_t from = 0; from < n; ++from) {
      EXPECT_EQ(incoming[from].size(), end.failed >= 0 || from == self ? 0u : 3u)
          << c.name << ", from process " << from << " to " << self;
    }
  }
}

struct RoundCase {
  const char* name;
  bool (*done)(int32_t process, int32_t processes);
  bool (*withoutRoom)(int32_t process, int32_t processes);
  bool ends;
  bool fails;
};

// A round ends the level only when every process passed `done`; the mail
// of each process arrives in blocks of the sizes it was sent in (one block
// larger than the pool's), whatever the signals; a process that cannot
// take blocks for what it receives fails the round on every process, and
// no mail arrives anywhere. The next round delivers again.
TEST(ProcessExchange, RoundsEndTheLevelWhenEveryProcessIsDoneAndFailWithoutRoom) {
  ProcessExchange exchange(group());
  const int32_t n = exchange.processes();
  const int32_t self = exchange.process();
  const auto all = [](int32_t, int32_t) { return true; };
  const auto none = [](int32_t, int32_t) { return false; };
  const RoundCase cases[] = {
      {"every process done", all, none, true, false},
      {"the last not done", [](int32_t p, int32_t k) { return p != k - 1; }, none, false, false},
      {"none done", none, none, false, false},
      {"the last without room", all, [](int32_t p, int32_t k) { return p == k - 1; }, true, true},
      {"every process done again", all, none, true, false},
  };
  const std::size_t sizes[] = {20, 5};
  for (int32_t round = 0; round < static_cast<int32_t>(std::size(cases)); ++round) {
    const RoundCase& c = cases[round];
    verifier::MailPool pool(16);
    verifier::Mail outgoing(n);
    verifier::Mail incoming;
    for (int32_t to = 0; to < n; ++to) {
      int64_t at = 0;
      for (const std::size_t size : sizes) {
        verifier::MailBlock block = pool.take(size);
        block.size = size;
        for (std::size_t i = 0; i < size; ++i) {
          block.words[i] = mailWord(self, to, round, at++);
        }
        outgoing[to].push_back(block);
      }
    }
    if (c.withoutRoom(self, n)) {
      pool.limit(0);
    }
    const verifier::SearchExchange::LevelEnd end =
        exchange.exchangeRound(outgoing, incoming, pool, self + 1, false, false, c.done(self, n));
    EXPECT_EQ(end.done, c.ends) << c.name;
    EXPECT_EQ(end.failed, c.fails ? n - 1 : -1) << c.name;
    EXPECT_EQ(end.states, int64_t{n} * (n + 1) / 2) << c.name;
    ASSERT_EQ(incoming.size(), static_cast<std::size_t>(n)) << c.name;
    for (int32_t from = 0; from < n; ++from) {
      EXPECT_TRUE(outgoing[from].empty()) << c.name << ", entry for process " << from << " left full";
      const bool arrives = !c.fails && from != self;
      ASSERT_EQ(incoming[from].size(), arrives ? std::size(sizes) : 0u) << c.name << ", from process " << from;
      int64_t at = 0;
      int64_t wrong = 0;
      for (std::size_t b = 0; b < incoming[from].size(); ++b) {
        EXPECT_EQ(incoming[from][b].size, sizes[b]) << c.name << ", from process " << from << ", block " << b;
        for (std::size_t i = 0; i < incoming[from][b].size; ++i) {
          wrong += incoming[from][b].words[i] != mailWord(from, self, round, at++);
        }
      }
      EXPECT_EQ(wrong, 0) << c.name << ", from process " << from << " to " << self;
      pool.give(incoming[from]);
    }
  }
}

// What one process shares replaces every other's words, whatever they held
// (more, fewer, none), also when it is empty or takes several pieces.
TEST(ProcessExchange, SharesOneProcesssWordsWithAll) {
  ProcessExchange exchange(group(), 1000);
  const int32_t n = exchange.processes();
  const int32_t self = exchange.process();
  for (const int64_t size : {int64_t{0}, int64_t{1}, int64_t{999}, int64_t{250'001}}) {
    for (int32_t from = 0; from < n; ++from) {
      std::vector<uint32_t> words(static_cast<std::size_t>(self == from ? size : 5 + self), 0xdeadu);
      if (self == from) {
        for (int64_t i = 0; i < size; ++i) {
          words[i] = mailWord(from, 0, 0, i);
        }
      }
      exchange.share(words, from);
      EXPECT_EQ(static_cast<int64_t>(words.size()), size) << "from process " << from << " to " << self;
      int64_t wrong = 0;
      for (int64_t i = 0; i < static_cast<int64_t>(words.size()); ++i) {
        wrong += words[i] != mailWord(from, 0, 0, i);
      }
      EXPECT_EQ(wrong, 0) << size << " words from process " << from << " to " << self;
    }
  }
}

// Each entry becomes its sum over the processes, beyond 32 bits and
// negative ones too; an empty vector stays empty.
TEST(ProcessExchange, SumsEachEntryOverEveryProcess) {
  ProcessExchange exchange(group());
  const int64_t n = exchange.processes();
  const int64_t self = exchange.process();
  std::vector<int64_t> values = {self + 1, 0, (int64_t{5} << 40) * (self + 1), self == 0 ? -9 : 1};
  exchange.sum(values);
  EXPECT_EQ(values, (std::vector<int64_t>{n * (n + 1) / 2, 0, (int64_t{5} << 40) * (n * (n + 1) / 2), n - 10}));
  std::vector<int64_t> empty;
  exchange.sum(empty);
  EXPECT_TRUE(empty.empty());
}
}  // namespace
