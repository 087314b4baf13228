/*
 * Checks how the messages, conditions and updates of a scenario chart are grouped into regions,
 * and how regions and cuts answer questions about themselves. A fixture appends elements to a
 * current chart, the region computation turns that chart into a list, and a compact text of the
 * list is compared with the expected one. Charts stay in one model for the whole test, so
 * switching to a new chart only redirects the helpers. Cuts are mostly tested on hand-made regions
 * that carry nothing but a number.
 */
#include "ModelFixtures.h"

#include "zynt/model/System.h"

#include <gtest/gtest.h>

#include <functional>

using namespace ZYNT;
using namespace ZYNT::test;

namespace {

// Builds scenario charts with three instance lines (0, 1, 2) and elements
// labelled by identifiers.
class Scenario : public ::testing::Test {
 public:
  TimedAutomataSystem s;
  TemplateRecord* chart = nullptr;
  std::vector<SymbolRef> lines;
  // Shared by all charts of a test. A label used twice is declared twice, and each element refers
  // to the symbol just declared for it.
  FrameRef labels = FrameRef::createRoot();
  int charts = 0;

  void SetUp() override { newChart(); }

  // Makes a fresh chart current. The line symbols of the previous chart are dropped first, so that
  // indexes 0 to 2 always mean A, B and D of the current one.
  void newChart() {
    chart = &s.appendTemplate("C" + std::to_string(charts++), FrameRef::createRoot(), false, "", "");
    lines.clear();
    for (const char* name : {"A", "B", "D"}) {
      InstanceLineRecord& l = s.appendInstanceLine(*chart);
      lines.push_back(chart->localDeclarations.frame.declare(name, type_t::makeBasic(TYPE_INSTANCE_LINE), &l));
    }
  }

  expression_t labelled(const std::string& name) { return id(labels.declare(name, boolType(), nullptr)); }

  // The line numbers index the fixture's list unchecked, so they must be 0 to 2.
  LscMessageRecord& message(int from, int to, int location, const std::string& label, bool prechart = false) {
    LscMessageRecord& m = s.appendLscMessage(*chart, lines[from], lines[to], location, prechart);
    m.labelExpr = labelled(label);
    return m;
  }
  LscConditionRecord& condition(const std::vector<int>& on, int location, const std::string& label, bool hot = false,
                                bool prechart = false) {
    std::vector<SymbolRef> anchors;
    for (int i : on) {
      anchors.push_back(lines[i]);
    }
    // The model takes the prechart flag before the hot flag, the reverse of this helper's own
    // parameters; both are bool, so a swap would compile unnoticed.
    LscConditionRecord& c = s.appendLscCondition(*chart, anchors, location, prechart, hot);
    c.labelExpr = labelled(label);
    return c;
  }
  LscUpdateRecord& update(int on, int location, const std::string& label, bool prechart = false) {
    LscUpdateRecord& u = s.appendLscUpdate(*chart, lines[on], location, prechart);
    u.labelExpr = labelled(label);
    return u;
  }

  // "0:m0c-u1 " per region: the serial of each part, "-" when absent.
  static std::string shape(const std::vector<LscRegion>& regions) {
    std::string result;
    // Absent parts are dereferenced too: a region must point to a record for each part, with a
    // negative serial standing for absence.
    auto part = [](char c, int serial) { return std::string(1, c) + (serial < 0 ? "-" : std::to_string(serial)); };
    for (const LscRegion& r : regions) {
      result += std::to_string(r.regionNumber) + ":" + part('m', r.message->serial) + part('c', r.condition->serial) +
                part('u', r.update->serial) + " ";
    }
    return result;
  }
};

TEST_F(Scenario, OneMessageFormsOneRegion) {
  message(0, 1, 5, "a");
  std::vector<LscRegion> r = s.computeLscRegions(*chart);
  EXPECT_EQ(shape(r), "0:m0c-u- ");
  EXPECT_EQ(r[0].text(), "s(m:a)");
  EXPECT_EQ(r[0].location(), 5);
  newChart();
  EXPECT_EQ(shape(s.computeLscRegions(*chart)), "") << "a chart without elements";
}

TEST_F(Scenario, RegionsGroupElementsAtOneLocation) {
  struct Case {
    const char* what;
    // Receives the fixture as a parameter because the table's lambdas capture nothing.
    std::function<void(Scenario&)> build;
    const char* shape;
  } cases[] = {
      {"a condition on both lines joins the message's region",
       [](Scenario& t) {
         t.message(0, 1, 5, "a");
         t.condition({0, 1}, 5, "c");
       },
       "0:m0c0u- "},
      {"one condition shared by two messages at one location",
       [](Scenario& t) {
         t.message(0, 1, 5, "a");
         t.message(1, 0, 5, "b");
         t.condition({0}, 5, "c");
       },
       "0:m0c0u- 1:m1c0u- "},
      {"a condition without message takes an update on its second line",
       [](Scenario& t) {
         t.condition({2, 1}, 7, "c");
         t.update(1, 7, "u");
       },
       "0:m-c0u0 "},
      {"an update that nothing matches comes last, alone",
       [](Scenario& t) {
         t.update(2, 9, "u");
         t.message(0, 1, 5, "a");
         t.condition({2}, 3, "c");
       },
       "0:m0c-u- 1:m-c0u- 2:m-c-u0 "},
      {"elements on other lines or locations stay apart; the receiving line wins",
       [](Scenario& t) {
         t.message(0, 1, 5, "a");
         t.condition({2}, 5, "c");
         t.condition({0}, 6, "d");
         // Both updates sit at the message's location, on its sending and receiving lines. The
         // message takes u1, though u0 was added first, and u0 is left as a region of its own.
         t.update(0, 5, "u0");
         t.update(1, 5, "u1");
       },
       "0:m0c-u1 1:m-c0u- 2:m-c1u- 3:m-c-u0 "},
  };
  for (const Case& c : cases) {
    // Serials count from 0 in each chart, so every case needs a new one for its expected text to
    // hold.
    newChart();
    c.build(*this);
    EXPECT_EQ(shape(s.computeLscRegions(*chart)), c.shape) << c.what;
  }
}

TEST_F(Scenario, RegionsOfAnInstanceLineByLocation) {
  message(0, 1, 8, "a");
  condition({2}, 2, "c");
  update(1, 4, "u");
  message(2, 0, 6, "b");
  std::vector<LscRegion> all = s.computeLscRegions(*chart);
  // Lists locations, not region numbers.
  auto numbers = [](const std::vector<LscRegion>& regions) {
    std::string result;
    for (const LscRegion& r : regions) {
      result += std::to_string(r.location()) + " ";
    }
    return result;
  };
  auto it = chart->instanceLineRecords.begin();
  const InstanceLineRecord& a = *it++;
  const InstanceLineRecord& b = *it++;
  const InstanceLineRecord& d = *it;
  // Line A sends the message at 8 and receives the one at 6. The full list has them in the order
  // added, so "6 8 " also checks the sorting by location.
  EXPECT_EQ(numbers(s.regionsOfInstance(a, all)), "6 8 ");
  EXPECT_EQ(numbers(s.regionsOfInstance(b, all)), "4 8 ");
  EXPECT_EQ(numbers(s.regionsOfInstance(d, all)), "2 6 ");
}

TEST_F(Scenario, RegionTextsAndPrechart) {
  LscRegion empty;
  EXPECT_EQ(empty.text(), "s)");
  EXPECT_EQ(empty.location(), -1);
  EXPECT_FALSE(empty.isInPrechart());

  LscRegion r;
  r.update = &update(0, 3, "x", true);
  EXPECT_EQ(r.text(), "s(u:x)");
  EXPECT_TRUE(r.isInPrechart());
  r.message = &message(0, 1, 3, "a");
  r.condition = &condition({0}, 3, "b", true);
  EXPECT_EQ(r.text(), "s(m:a c: HOT b u:x)");
  // The update is still marked as prechart, but the message and condition added since are not, so
  // the region no longer counts as prechart.
  EXPECT_FALSE(r.isInPrechart());

  LscRegion attached;
  attached.attachCondition(chart->conditionRecords, 0);
  // The chart has a single update, so 7 matches none and the region stays without one.
  attached.attachUpdate(chart->updateRecords, 7);
  EXPECT_TRUE(attached.hasCondition());
  EXPECT_FALSE(attached.hasUpdate());

  LscConditionRecord* found = nullptr;
  EXPECT_TRUE(chart->findConditionOnLine(chart->instanceLineRecords.front(), 3, found));
  EXPECT_EQ(found, r.condition);
  LscUpdateRecord* u = nullptr;
  EXPECT_FALSE(chart->findUpdateOnLine(chart->instanceLineRecords.back(), 3, u));
}

TEST_F(Scenario, Cuts) {
  auto cut = [](std::vector<int> numbers) {
    LscCut c;
    for (int n : numbers) {
      LscRegion r;
      r.regionNumber = n;
      c.regions.push_back(r);
    }
    return c;
  };
  EXPECT_TRUE(cut({}).equals(cut({})));
  EXPECT_TRUE(cut({1, 2}).equals(cut({2, 1})));
  // Same size, and every number on the left occurs on the right: only comparing how often each
  // occurs tells these cuts apart.
  EXPECT_FALSE(cut({1, 1}).equals(cut({1, 2})));
  EXPECT_FALSE(cut({1}).equals(cut({1, 2})));
  LscCut c = cut({3, 4, 3});
  // Removes one of the two 3s, leaving one 3 and the 4; erasing the absent 9 is harmless.
  c.erase(3);
  EXPECT_TRUE(c.equals(cut({4, 3})));
  c.erase(9);
  EXPECT_TRUE(c.contains(4));
  EXPECT_FALSE(c.contains(9));
  // A cut without regions counts as being in the prechart, while one holding regions without a
  // prechart element does not.
  EXPECT_TRUE(LscCut().isInPrechart());
  EXPECT_FALSE(c.isInPrechart());

  LscRegion pre;
  pre.message = &message(0, 1, 1, "p", true);
  LscCut inPrechart;
  inPrechart.regions.push_back(pre);
  EXPECT_TRUE(inPrechart.isInPrechart());
  EXPECT_TRUE(inPrechart.staysInPrechart(pre));
  EXPECT_FALSE(inPrechart.staysInPrechart(LscRegion()));
}

}  // namespace
