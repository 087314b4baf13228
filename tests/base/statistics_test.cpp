/*
 * Checks how statistics entries live and die with the provider that registered them. A small
 * provider adds two entries to a collector, and the tests then look them up by name or read each
 * value back through the entry's provider pointer. Entries have to vanish when their provider is
 * destroyed or moves to another collector, because that pointer would otherwise dangle. The
 * provider in turn holds a reference on its collector.
 */
#include "base/statistics.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {
// A passed-waiting list as the statistics see it: two counters.
class CountingList : public AbstractStatisticsProvider {
 public:
  CountingList(std::string group, int32_t size, int32_t load) : group(std::move(group)), size(size), load(load) {}

  // What a stage does when it receives verifier::STATISTICS.
  void attach(StatisticsCollector* c) {
    // Comes first, and also for null: nothing is added then, and the former collector must end up
    // without this provider's entries.
    setCollector(c);
    if (c != nullptr) {
      c->add(StatisticsEntry(1, this, group, "Size", "states"));
      c->add(StatisticsEntry(2, this, group, "Load", "states"));
    }
  }

  // The id is the one given to the entry in attach: 1 reads the size, and everything else falls
  // through to the load.
  int32_t getValue(int32_t id) override { return id == 1 ? size : load; }

  std::string group;
  int32_t size;
  int32_t load;
};

std::vector<std::string> describe(const DefaultStatisticsCollector& collector) {
  std::vector<std::string> out;
  for (const StatisticsEntry& e : collector.getEntries()) {
    // The value is fetched now, not at registration, so an entry left behind by a destroyed
    // provider would be read through a dead pointer here.
    out.push_back(e.group + "/" + e.name + "=" + std::to_string(e.provider->getValue(e.id)));
  }
  return out;
}
}  // namespace

TEST(StatisticsTest, FindReturnsTheFirstRegisteredEntryOrNull) {
  ObjectRef<DefaultStatisticsCollector> collector(new DefaultStatisticsCollector);
  // Both lists register the same two names, so the look-up of "Load" has two candidates and the
  // group tells which one was returned.
  CountingList first("A", 10, 11);
  CountingList second("B", 20, 21);
  first.attach(collector);
  second.attach(collector);
  EXPECT_EQ(collector->find("Nothing"), nullptr);
  EXPECT_EQ(collector->find("Loa"), nullptr) << "look-ups compare whole names";
  const StatisticsEntry* load = collector->find("Load");
  ASSERT_NE(load, nullptr);
  EXPECT_EQ(load->group, "A");
  EXPECT_EQ(load->unit, "states");
  // attach passes no flags and no word, so these three checks pin what the entry holds when they
  // are left out.
  EXPECT_FALSE(load->firstFlag);
  EXPECT_TRUE(load->secondFlag);
  EXPECT_EQ(load->word, 1);
}

TEST(StatisticsTest, RegisteringTwiceDoesNotDuplicateEntries) {
  ObjectRef<DefaultStatisticsCollector> collector(new DefaultStatisticsCollector);
  CountingList list("A", 1, 2);
  list.attach(collector);
  list.attach(collector);
  EXPECT_EQ(describe(*collector), (std::vector<std::string>{"A/Size=1", "A/Load=2"}));
}

TEST(StatisticsTest, DestroyedProviderWithdrawsExactlyItsEntries) {
  ObjectRef<DefaultStatisticsCollector> collector(new DefaultStatisticsCollector);
  CountingList first("A", 1, 2);
  auto middle = std::make_unique<CountingList>("B", 3, 4);
  CountingList last("C", 5, 6);
  first.attach(collector);
  middle->attach(collector);
  last.attach(collector);
  // Removing the middle provider leaves neighbours on both sides, so withdrawing too much, too
  // little or out of order changes the list.
  middle.reset();
  EXPECT_EQ(describe(*collector), (std::vector<std::string>{"A/Size=1", "A/Load=2", "C/Size=5", "C/Load=6"}));
}

TEST(StatisticsTest, ReportReadsNoEntryOfAWithdrawnProvider) {
  // A progress report asks for "Load" at every report; after the list that
  // registered it is gone, the answer is "no entry", never a stale read.
  ObjectRef<DefaultStatisticsCollector> collector(new DefaultStatisticsCollector);
  auto list = std::make_unique<CountingList>("Passed/Waiting set", 7, 8);
  list->attach(collector);
  int32_t value = -1;
  ASSERT_TRUE(collector->valueOf("Load", value));
  EXPECT_EQ(value, 8);
  list.reset();
  // Reset to a value the provider never gives, so that the check below shows a failed valueOf
  // leaves its output argument untouched.
  value = -1;
  EXPECT_FALSE(collector->valueOf("Load", value));
  EXPECT_EQ(value, -1);
  EXPECT_EQ(collector->find("Load"), nullptr);
}

TEST(StatisticsTest, ProviderKeepsItsCollectorAliveAndMovesToAnother) {
  CountingList list("A", 1, 2);
  {
    ObjectRef<DefaultStatisticsCollector> collector(new DefaultStatisticsCollector);
    list.attach(collector);
    // One reference is the local handle, the other is the provider's.
    EXPECT_EQ(collector->referenceCount(), 2);
  }
  // The job dropped its handle; the provider still holds the collector.
  ASSERT_NE(list.getCollector(), nullptr);
  StatisticsCollector* old = list.getCollector();
  // Created while the old collector still exists, so the two cannot share an address and the
  // comparison below is meaningful.
  ObjectRef<DefaultStatisticsCollector> next(new DefaultStatisticsCollector);
  list.attach(next);  // releases and so deletes the old collector
  EXPECT_NE(list.getCollector(), old);
  EXPECT_EQ(describe(*next), (std::vector<std::string>{"A/Size=1", "A/Load=2"}));
  list.attach(nullptr);
  EXPECT_TRUE(next->getEntries().empty());
}
