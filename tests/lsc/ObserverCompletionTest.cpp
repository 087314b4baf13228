// The observer's completion on small charts, checked on the observer
// template printed as model text: the self-loops for foreign messages, the
// exits of failing cold conditions, the prechart aborts, the invariant
// restart, and the error location with the negated hot conditions.

#include <gtest/gtest.h>

#include <string>

#include "tests/lsc/ChartDocuments.h"

namespace {

using namespace chartdoc;

// The observer's edges only, without the locations.
std::string completionEdges(TranslationFixture& f) {
  const std::string text = f.observerText();
  std::string edges;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    const std::string line = text.substr(start, end - start);
    if (line.find(" -> ") != std::string::npos) {
      edges += line + "\n";
    }
    start = end + 1;
  }
  return edges;
}

struct CompletionCase {
  const char* name;
  std::string xml;
  std::string expected;
};

TEST(ObserverCompletion, EdgesAsModelText) {
  const std::string threeLines = kTwoProcesses + loopTemplate("Other", "req!");
  const CompletionCase cases[] = {
      {"one message: a self-loop absorbs req between other processes, Err has no way out",
       document("chan req;", threeLines,
                chartXml("Chart", {"Sender", "Receiver"}, -1, {{"Sender", "Receiver", "req", 60}}),
                "system Sender, Receiver, Other;"),
       "lmin -> lmax [src == 1 && dst == 2] [req?] [src = 0, dst = 0] SKIP\n"
       "lmax -> lmin [1] [] [1] SKIP\n"
       "lmin -> lmin [!(src == 1 && dst == 2)] [req?] [src = 0, dst = 0] SKIP\n"},
      {"two messages in order on the same lines: each out of order, also one seen already, leads to Err",
       document("chan req, ack;", kTwoProcesses + loopTemplate("Acker", "ack!"),
                chartXml("Chart", {"Sender", "Receiver"}, -1,
                         {{"Sender", "Receiver", "req", 60}, {"Receiver", "Sender", "ack", 100}}),
                "system Sender, Receiver;"),
       "id1 -> lmax [src == 2 && dst == 1] [ack?] [src = 0, dst = 0] SKIP\n"
       "lmin -> id1 [src == 1 && dst == 2] [req?] [src = 0, dst = 0] SKIP\n"
       "lmax -> lmin [1] [] [1] SKIP\n"
       "lmin -> lmin [!(src == 1 && dst == 2)] [req?] [src = 0, dst = 0] SKIP\n"
       "id1 -> id1 [!(src == 1 && dst == 2)] [req?] [src = 0, dst = 0] SKIP\n"
       "lmin -> Err [src == 2 && dst == 1] [ack?] [1] SKIP\n"
       "id1 -> Err [src == 1 && dst == 2] [req?] [1] SKIP\n"},
      {"a repeated message: no Err edge for the event that is enabled, one for each event that is not",
       document("chan req, ack;", kTwoProcesses,
                chartXml("Chart", {"Sender", "Receiver"}, -1,
                         {{"Sender", "Receiver", "req", 60},
                          {"Receiver", "Sender", "ack", 80},
                          {"Sender", "Receiver", "req", 100}}),
                "system Sender, Receiver;"),
       "id2 -> lmax [src == 1 && dst == 2] [req?] [src = 0, dst = 0] SKIP\n"
       "id1 -> id2 [src == 2 && dst == 1] [ack?] [src = 0, dst = 0] SKIP\n"
       "lmin -> id1 [src == 1 && dst == 2] [req?] [src = 0, dst = 0] SKIP\n"
       "lmax -> lmin [1] [] [1] SKIP\n"
       "lmin -> lmin [!(src == 1 && dst == 2)] [req?] [src = 0, dst = 0] SKIP\n"
       "id1 -> id1 [!(src == 1 && dst == 2)] [req?] [src = 0, dst = 0] SKIP\n"
       "id2 -> id2 [!(src == 1 && dst == 2)] [req?] [src = 0, dst = 0] SKIP\n"
       "lmin -> Err [src == 2 && dst == 1] [ack?] [1] SKIP\n"
       "id1 -> Err [src == 1 && dst == 2] [req?] [1] SKIP\n"
       "id2 -> Err [src == 2 && dst == 1] [ack?] [1] SKIP\n"},
  };
  for (const CompletionCase& c : cases) {
    SCOPED_TRACE(c.name);
    TranslationFixture f(c.xml);
    f.translator.buildObserver();
    EXPECT_EQ(completionEdges(f), c.expected);
    EXPECT_EQ(f.errors(), "");
  }
}

// A chart whose only region is one condition, hot or cold, on line Sender.
std::string conditionChart(const std::string& label, bool hot) {
  return document("chan req; int x, y; bool b; bool ok() { return b; }", kTwoProcesses,
                  chartXml("Chart", {"Sender", "Receiver"}, -1, {}, {{{"Sender"}, label, 60, hot}}),
                  "system Sender, Receiver;");
}

TEST(ObserverCompletion, NegatedConditionsGiveOneExitPerDisjunct) {
  struct ConditionCase {
    const char* label;
    bool hot;
    std::string exits;
  };
  const ConditionCase cases[] = {
      // A conjunction: one exit per negated comparison.
      {"x &gt; 3 &amp;&amp; y == 0", true, "lmin -> Err [x <= 3] [] [1] SKIP\nlmin -> Err [y != 0] [] [1] SKIP\n"},
      // A disjunction: the one conjunction of the negated comparisons.
      {"x &gt; 3 || y == 0", false, "lmin -> lmin [x <= 3 && y != 0] [] [1] SKIP\n"},
      // A plain variable, a negation and a call are negated whole.
      {"b", true, "lmin -> Err [!b] [] [1] SKIP\n"},
      {"!b", true, "lmin -> Err [!!b] [] [1] SKIP\n"},
      {"ok()", false, "lmin -> lmin [!ok()] [] [1] SKIP\n"},
      // Nested: the disjunctive normal form of the negation.
      {"(x &lt; 1 &amp;&amp; y &lt; 2) || b", true,
       "lmin -> Err [x >= 1 && !b] [] [1] SKIP\nlmin -> Err [y >= 2 && !b] [] [1] SKIP\n"},
      {"x &lt; 1 &amp;&amp; (y &lt; 2 || b)", true,
       "lmin -> Err [x >= 1] [] [1] SKIP\nlmin -> Err [y >= 2 && !b] [] [1] SKIP\n"},
  };
  for (const ConditionCase& c : cases) {
    SCOPED_TRACE(c.label);
    TranslationFixture f(conditionChart(c.label, c.hot));
    f.translator.buildObserver();
    EXPECT_EQ(f.errors(), "");
    const std::string edges = completionEdges(f);
    // Skip the cut edge and the back edge.
    std::string exits;
    size_t start = 0;
    while (start < edges.size()) {
      const size_t end = edges.find('\n', start);
      const std::string line = edges.substr(start, end - start + 1);
      if (line.rfind("lmin -> lmax", 0) != 0 && line.rfind("lmax -> lmin", 0) != 0) {
        exits += line;
      }
      start = end + 1;
    }
    EXPECT_EQ(exits, c.exits);
  }
}

TEST(ObserverCompletion, PrechartAbortsAndInvariantRestart) {
  const std::string xmlOf = document(
      "chan req, ack;", kTwoProcesses + loopTemplate("Acker", "ack!"),
      chartXml(
          "Chart", {"Sender", "Receiver"}, 90,
          {{"Sender", "Receiver", "req", 40}, {"Receiver", "Sender", "ack", 60}, {"Sender", "Receiver", "req", 120}},
          {}, "invariant"),
      "system Sender, Receiver;");
  TranslationFixture f(xmlOf);
  f.translator.buildObserver();
  EXPECT_EQ(f.errors(), "");
  const std::string edges = completionEdges(f);
  // Inside the prechart, after req, an out-of-order req goes back to lpmin,
  // by one edge although the chart has that message twice.
  const std::string abort = "id1 -> lpmin [src == 1 && dst == 2] [req?] [src = 0, dst = 0] SKIP\n";
  const size_t first = edges.find(abort);
  EXPECT_NE(first, std::string::npos) << edges;
  EXPECT_EQ(edges.find(abort, first + 1), std::string::npos) << edges;
  // The invariant chart may start again at any chart message: lpmin keeps
  // unguarded loops and loses the guarded foreign-message loops.
  EXPECT_NE(edges.find("lpmin -> lpmin [1] [req?] [1] SKIP\n"), std::string::npos) << edges;
  EXPECT_NE(edges.find("lpmin -> lpmin [1] [ack?] [1] SKIP\n"), std::string::npos) << edges;
  EXPECT_EQ(edges.find("lpmin -> lpmin [!("), std::string::npos) << edges;
  // No error edge leaves a cut that stays in the prechart.
  EXPECT_EQ(edges.find("lpmin -> Err"), std::string::npos) << edges;
  EXPECT_EQ(edges.find("id1 -> Err"), std::string::npos) << edges;
  EXPECT_NE(edges.find("lmin -> Err"), std::string::npos) << edges;
}

// A send indexed by a plain int (full integer range) lists only the
// elements the channel array has, one entry per channel text.
TEST(ObserverCompletion, WideChannelIndexListsTheArrayElementsOnly) {
  TranslationFixture f(document("chan req[2]; int i;",
                                loopTemplate("Sender", "req[i]!") + loopTemplate("Receiver", "req[1]?"),
                                chartXml("Chart", {"Sender", "Receiver"}, -1, {{"Sender", "Receiver", "req[1]", 60}}),
                                "system Sender, Receiver;"));
  std::string syncs;
  for (const ZYNT::expression_t& sync : f.translator.collectSyncs()) {
    syncs += sync.text() + " ";
  }
  EXPECT_EQ(syncs, "req[0]! req[1]! ");
}

}  // namespace
