// The checks of what the zone library promises: the faults a federation
// record can show, and, in debug builds, that a broken promise ends the
// process with the operation's name.

#include "dbm/detail/check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbm/detail/fedlist.h"
#include "dbm/fed.h"
#include "dbm/rawclocks.h"
#include "dbm/rawdbm.h"

namespace dbm {
namespace {

// x1 <= 1 and x2 - x1 <= 1 without closure: (2,0) should be x2 <= 2.
std::vector<RawBound> unclosedMatrix() {
  std::vector<RawBound> m(9);
  setUnconstrainedRaw(m.data(), 3);
  m[1 * 3 + 0] = rawNonStrict(1);
  m[2 * 3 + 1] = rawNonStrict(1);
  return m;
}

dbmref_t unconstrainedZone(uint32_t dim) {
  dbmref_t z(dim);
  z.assignUnconstrained();
  return z;
}

// A record on the stack over the given zones, in order; frees its nodes.
struct HandBuiltRecord : FederationRecord {
  HandBuiltRecord(uint32_t dim, const std::vector<dbmref_t>& zones) : FederationRecord{0, nullptr, 1, dim} {
    for (auto it = zones.rbegin(); it != zones.rend(); ++it) {
      FedNode* node = allocFedNode(nullptr);
      node->zone = *it;
      pushFront(this, node);
    }
  }
  ~HandBuiltRecord() { freeFedNodes(zones); }
};

TEST(FederationFault, NamesTheFirstBrokenRule) {
  const dbmref_t good = unconstrainedZone(3);
  const auto raw = unclosedMatrix();
  dbmref_t unclosed(3);
  RawBound* w = unclosed.writableMatrix(3);
  std::copy(raw.begin(), raw.end(), w);
  struct Case {
    const char* name;
    std::vector<dbmref_t> zones;
    int32_t sizeChange;
    FedRules rules;
    const char* fault;  // null: well-formed
  } cases[] = {
      {"two good zones", {good, good}, 0, FedRules::all, nullptr},
      {"size too large", {good, good}, +1, FedRules::all, "list shorter than the record's size"},
      {"size too small", {good, good}, -1, FedRules::all, "list longer than the record's size"},
      {"empty zone", {good, dbmref_t(3)}, 0, FedRules::all, "empty zone in the list"},
      {"empty zone allowed", {good, dbmref_t(3)}, 0, FedRules::mayHoldEmpty, nullptr},
      {"zone of dimension 2", {unconstrainedZone(2)}, 0, FedRules::all, "zone of another dimension than the record"},
      {"unclosed zone", {unclosed}, 0, FedRules::all, "zone not closed"},
      {"unclosed zone allowed", {unclosed}, 0, FedRules::unclosed, nullptr},
  };
  for (const Case& c : cases) {
    HandBuiltRecord rec(3, c.zones);
    rec.size += c.sizeChange;
    const char* fault = federationFault(&rec, c.rules);
    EXPECT_EQ(std::string(c.fault != nullptr ? c.fault : "none"), std::string(fault != nullptr ? fault : "none"))
        << c.name;
    rec.size -= c.sizeChange;
  }
  HandBuiltRecord unheld(3, {});
  unheld.refCount = 0;
  EXPECT_STREQ("record count below 1", federationFault(&unheld, FedRules::all));
}

#ifndef NDEBUG

TEST(ZoneCheckDeathTest, RawOperationOnAnUnclosedMatrixEndsTheProcess) {
  auto m = unclosedMatrix();
  EXPECT_DEATH(exchangeClocksRaw(m.data(), 3, 1, 2),
               "zone library check failed: a non-empty result is not closed after .*exchangeClocksRaw");
}

TEST(ZoneCheckDeathTest, EmptyResultWithoutTheMarkEndsTheProcess) {
  auto m = unclosedMatrix();
  EXPECT_DEATH(checkedRaw(m.data(), 3, false), "an empty result lacks the empty mark");
}

TEST(ZoneCheckDeathTest, FederationOperationLeavingABrokenRecordEndsTheProcess) {
  // A node pushed with an empty zone breaks the caller's part of pushNode's
  // contract; the check after the operation names it.
  EXPECT_DEATH(
      {
        fed_t f(3);
        FedNode* node = allocFedNode(nullptr);
        node->zone = dbmref_t(3);
        f.pushNode(node);
      },
      "empty zone in the list after .*pushNode");
}

#endif

}  // namespace
}  // namespace dbm
