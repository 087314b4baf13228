// The channel table: ids from 1, urgent count, clearing, listing.

#include "runtime/ChannelTable.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

TEST(ChannelTableTest, IdsFlagsAndUrgentCount) {
  ChannelTable table;
  // Ids count up from 1 in order of adding; the flags passed are urgent first, then broadcast.
  EXPECT_EQ(table.add(false, false, "a"), 1);
  EXPECT_EQ(table.add(true, true, "ub"), 2);
  EXPECT_EQ(table.add(true, false, "u"), 3);
  EXPECT_EQ(table.size(), 3u);
  EXPECT_EQ(table.urgentCount(), 2);
  const ChannelEntry& ub = table.channel(2);
  EXPECT_EQ(ub.id, 2);
  EXPECT_TRUE(ub.urgent);
  EXPECT_TRUE(ub.broadcast);
  EXPECT_EQ(ub.name, "ub");
  EXPECT_FALSE(table.channel(3).broadcast);

  table.clear();
  EXPECT_EQ(table.size(), 0u);
  EXPECT_EQ(table.urgentCount(), 0);
  // Clearing restarts the numbering, so the next channel is 1 again.
  EXPECT_EQ(table.add(false, true, "b"), 1);
}

TEST(ChannelTableTest, Listing) {
  ChannelTable table;
  table.add(false, false, "a");
  table.add(true, true, "ub");
  std::ostringstream out;
  table.print(out);
  // The two flags are printed in different forms, one as true or false and the other as 0 or 1,
  // and the listing ends with a line break.
  EXPECT_EQ(out.str(), "Number of channels: 2\n  a (false, 0)\n  ub (true, 1)\n");
}

}  // namespace
