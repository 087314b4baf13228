// The zone index of one discrete part against a plain list of its live
// nodes: after any sequence of appends, removals, taken-back appends,
// compactions, trims and reversals, the live positions hold the list's nodes
// in its order, each with its own bound bytes, exactness or summary, and
// nextLive and find agree with the positions, and the walk for a new zone
// stops where comparing the bytes one by one would. For dimensions with
// bound bytes (in less than one vector of 16, in two and in three, which
// overlap) and one beyond, where summaries are kept instead.

#include "storage/detail/ZonePartIndex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace storage::detail {
namespace {

struct Entry {
  std::size_t node;  // index into the test's node array
  std::vector<int8_t> bounds;
  bool exact;
  dbm::ZoneSummary summary;
};

class ZonePartIndexTest : public testing::TestWithParam<uint32_t> {};

void expectSame(const ZonePartIndex& index, const std::vector<Entry>& model, const std::vector<ChainedHashNode>& nodes,
                const std::string& step) {
  std::vector<std::size_t> live;
  for (std::size_t p = 0; p < index.size(); ++p) {
    if (index.node(p) != nullptr) {
      live.push_back(p);
    }
  }
  ASSERT_EQ(model.size(), live.size()) << step;
  for (std::size_t k = 0; k < live.size(); ++k) {
    const std::size_t p = live[k];
    const Entry& e = model[k];
    ASSERT_EQ(&nodes[e.node], index.node(p)) << step << ", entry " << k;
    ASSERT_EQ(p, index.find(&nodes[e.node])) << step << ", entry " << k;
    ASSERT_EQ(k + 1 < live.size() ? live[k + 1] : ZonePartIndex::NO_POSITION, index.nextLive(p)) << step;
    if (index.width() != 0) {
      ASSERT_TRUE(std::equal(e.bounds.begin(), e.bounds.end(), index.bounds(p))) << step << ", entry " << k;
      ASSERT_EQ(e.exact, index.exact(p)) << step << ", entry " << k;
    } else {
      ASSERT_EQ(e.summary.words[0], index.summary(p).words[0]) << step << ", entry " << k;
      ASSERT_EQ(e.summary.words[1], index.summary(p).words[1]) << step << ", entry " << k;
    }
  }
}

TEST_P(ZonePartIndexTest, LivePositionsFollowTheListOfNodes) {
  const uint32_t dim = GetParam();
  ZonePartIndex index(dim);
  ASSERT_EQ(dim < 8 ? dim * (dim - 1) : 0, index.width());
  std::vector<ChainedHashNode> nodes(4000);
  std::vector<Entry> model;
  std::mt19937 rng(dim);
  std::size_t made = 0;
  for (int step = 0; step < 4000; ++step) {
    const std::string name = "step " + std::to_string(step);
    const unsigned op = rng() % 100;
    if (op < 55 || model.empty()) {
      Entry e{made++, std::vector<int8_t>(index.width()), rng() % 2 == 0, {{rng(), rng()}}};
      // Few values, so that probes below find related and unrelated zones.
      for (int8_t& b : e.bounds) {
        b = static_cast<int8_t>(static_cast<int>(rng() % 5) - 2);
      }
      index.reserveOne();
      index.push(e.summary, e.bounds.data(), e.exact, &nodes[e.node]);
      model.push_back(e);
      if (op % 10 == 0) {
        // A failed link takes the append back.
        index.popLast();
        model.pop_back();
      }
    } else if (op < 95) {
      const std::size_t k = rng() % model.size();
      index.kill(index.find(&nodes[model[k].node]));
      model.erase(model.begin() + static_cast<std::ptrdiff_t>(k));
    } else if (op < 97) {
      index.tidy();
    } else if (op < 98) {
      index.trimDead();
    } else {
      index.reverse();
      std::reverse(model.begin(), model.end());
    }
    expectSame(index, model, nodes, name);
    if (HasFatalFailure()) {
      return;
    }
    if (index.width() != 0 && !model.empty() && step % 16 == 0) {
      // The walk for a new zone stops where the bytes leave a relation open.
      // A live zone's bytes moved one way at a few entries (inside or
      // around it), or one entry up and another down (neither: only those
      // two entries tell).
      std::vector<int8_t> probe = model[rng() % model.size()].bounds;
      if (rng() % 2 == 0) {
        const int8_t by = rng() % 2 == 0 ? 1 : -1;
        for (int k = 0; k < 3; ++k) {
          probe[rng() % probe.size()] += by;
        }
      } else {
        const std::size_t up = rng() % probe.size(), down = (up + 1 + rng() % (probe.size() - 1)) % probe.size();
        ++probe[up];
        --probe[down];
      }
      const std::size_t end = rng() % (index.size() + 1);
      std::size_t expected = ZonePartIndex::NO_POSITION;
      for (std::size_t p = end; p-- > 0;) {
        if (dbm::relationOfBoundBytes(probe.data(), index.bounds(p), index.width()) != dbm::RELATION_DIFFERENT) {
          expected = p;
          break;
        }
      }
      ASSERT_EQ(expected, index.previousOpen(probe.data(), end)) << name << ", end " << end;
    }
  }
  // Removals left dead positions behind, and appends dropped them again.
  EXPECT_LT(index.size(), made);
  // Nearly all removed: compacting gives the room back, appending goes on.
  while (model.size() > 3) {
    index.kill(index.find(&nodes[model.front().node]));
    model.erase(model.begin());
  }
  index.tidy();
  EXPECT_EQ(3u, index.size());
  expectSame(index, model, nodes, "after the last compaction");
  for (int k = 0; k < 20; ++k) {
    Entry e{made++, std::vector<int8_t>(index.width(), static_cast<int8_t>(k)), k % 3 == 0, {{uint64_t(k), 0}}};
    index.reserveOne();
    index.push(e.summary, e.bounds.data(), e.exact, &nodes[e.node]);
    model.push_back(e);
  }
  expectSame(index, model, nodes, "after appending to the compacted index");
}

INSTANTIATE_TEST_SUITE_P(BoundBytesAndSummaries, ZonePartIndexTest,
                         testing::Values(3u, 5u, 7u, 8u));

}  // namespace
}  // namespace storage::detail
