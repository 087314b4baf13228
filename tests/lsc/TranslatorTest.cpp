// The scenario translator on small models read from documents: the model
// preparation (names, instance lines, process families, private templates)
// and the observer's locations and edges built from the chart's cuts,
// checked on the built records printed as model text.

#include "lsc/Translator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/lsc/ChartDocuments.h"
#include "tests/support/CompiledModel.h"

namespace {

using namespace chartdoc;

// The observer's locations and edges for the chart's cuts, up to its back
// edge: without Err and the completion's edges that follow.
std::string cutPart(const std::string& observer) {
  std::string text = observer;
  // Removes the one location line and nothing else; a text without `Err` passes through unchanged.
  if (const auto err = text.find("Err committed\n"); err != std::string::npos) {
    text.erase(err, std::string("Err committed\n").size());
  }
  // The pattern stops at "l" because the back edge leads to `lmin`, or to `lpmin` when the chart
  // has a prechart. Everything after that line is dropped, which relies on the back edge being
  // added after the edges between cuts. Without a back edge the text stays whole and the
  // comparison fails visibly.
  const auto back = text.find("lmax -> l");
  if (back != std::string::npos) {
    text.erase(text.find('\n', back) + 1);
  }
  return text;
}

// The number is appended in decimal without padding, and a minus sign is kept.
TEST(TranslatorFrame, FormatStringWithInt) {
  EXPECT_EQ(lsc::formatStringWithInt("id", 3), "id3");
  EXPECT_EQ(lsc::formatStringWithInt("_o", 0), "_o0");
  EXPECT_EQ(lsc::formatStringWithInt("id", -12), "id-12");
}

// ---- Observer locations and edges.

struct ObserverCase {
  const char* name;
  std::string xml;
  // The complete text left by `cutPart`, so the order of locations and edges counts as well as
  // their content.
  std::string expected;
};

// A prechart bound of 100 takes in the message at 60 but not the one at 140, which gives `lpmin`
// and `lmin`. A bound of 10 lies above the message at 60 and leaves the plain `lmin` form. An edge
// for a condition has no synchronisation, so its source is committed and the condition is
// evaluated without delay.
TEST(ObserverFromCuts, LocationsAndEdgesAsModelText) {
  // On the system line A, B, C, D the processes get the numbers 1 to 4, so message `a` is
  // recognised by 1 and 2, and message `c` by 3 and 4.
  const std::string fourLines =
      loopTemplate("A", "a!") + loopTemplate("B", "a?") + loopTemplate("C", "c!") + loopTemplate("D", "c?");
  // The order follows a walk in depth that adds an edge once its target has been explored. With
  // two independent messages, `a` leads from `lmin` to `id1`, and `c` from there to the full cut,
  // number 2, printed as `lmax`. Back in `lmin`, `c` opens `id3`, whose `a` edge finds the full
  // cut already there. Hence `id1 -> lmax` comes before `lmin -> id1`, and no `id2` appears.
  const ObserverCase cases[] = {
      {"one message: lmin to lmax, the back edge, lmax committed",
       document("chan req;", kTwoProcesses,
                chartXml("Chart", {"Sender", "Receiver"}, -1, {{"Sender", "Receiver", "req", 60}}),
                "system Sender, Receiver;"),
       "lmin init\n"
       "lmax committed\n"
       "lmin -> lmax [src == 1 && dst == 2] [req?] [src = 0, dst = 0] SKIP\n"
       "lmax -> lmin [1] [] [1] SKIP\n"},
      {"two messages on disjoint lines: four cuts, both interleavings, lmax reused",
       document("chan a, c;", fourLines,
                chartXml("Chart", {"A", "B", "C", "D"}, -1, {{"A", "B", "a", 60}, {"C", "D", "c", 80}}),
                "system A, B, C, D;"),
       "lmin init\n"
       "id1\n"
       "lmax committed\n"
       "id3\n"
       "id1 -> lmax [src == 3 && dst == 4] [c?] [src = 0, dst = 0] SKIP\n"
       "lmin -> id1 [src == 1 && dst == 2] [a?] [src = 0, dst = 0] SKIP\n"
       "id3 -> lmax [src == 1 && dst == 2] [a?] [src = 0, dst = 0] SKIP\n"
       "lmin -> id3 [src == 3 && dst == 4] [c?] [src = 0, dst = 0] SKIP\n"
       "lmax -> lmin [1] [] [1] SKIP\n"},
      {"a prechart: the initial location is lpmin, the cut that completes it lmin",
       document("chan req, ack;", kTwoProcesses + loopTemplate("Other", "ack!"),
                chartXml("Chart", {"Sender", "Receiver"}, 100,
                         {{"Sender", "Receiver", "req", 60}, {"Receiver", "Sender", "ack", 140}}),
                "system Sender, Receiver;"),
       "lpmin init\n"
       "lmin\n"
       "lmax committed\n"
       "lmin -> lmax [src == 2 && dst == 1] [ack?] [src = 0, dst = 0] SKIP\n"
       "lpmin -> lmin [src == 1 && dst == 2] [req?] [src = 0, dst = 0] SKIP\n"
       "lmax -> lpmin [1] [] [1] SKIP\n"},
      {"a prechart that holds no element is no prechart",
       document("chan req;", kTwoProcesses,
                chartXml("Chart", {"Sender", "Receiver"}, 10, {{"Sender", "Receiver", "req", 60}}),
                "system Sender, Receiver;"),
       "lmin init\n"
       "lmax committed\n"
       "lmin -> lmax [src == 1 && dst == 2] [req?] [src = 0, dst = 0] SKIP\n"
       "lmax -> lmin [1] [] [1] SKIP\n"},
      {"a condition region first enabled in a new cut commits its source",
       document("chan req; int v;", kTwoProcesses,
                chartXml("Chart", {"Sender", "Receiver"}, -1, {{"Sender", "Receiver", "req", 60}},
                         {{{"Receiver"}, "v &gt; 0", 100}, {{"Sender"}, "v == 2", 40}}),
                "system Sender, Receiver;"),
       // Regions: 0 the message, 1 the condition at 100, 2 the one at 40.
       // The message waits on the Sender line below the condition at 40,
       // the condition at 100 on the Receiver line below the message.
       "lmin init committed\n"
       "id1\n"
       "id2 committed\n"
       "lmax committed\n"
       "id2 -> lmax [v > 0] [] [1] SKIP\n"
       "id1 -> id2 [src == 1 && dst == 2] [req?] [src = 0, dst = 0] SKIP\n"
       "lmin -> id1 [v == 2] [] [1] SKIP\n"
       "lmax -> lmin [1] [] [1] SKIP\n"},
      {"a message and a condition both at the head of their lines: the condition goes first",
       document("chan req; int v;", kTwoProcesses + loopTemplate("Other", "req?"),
                chartXml("Chart", {"Sender", "Receiver", "Other"}, -1, {{"Sender", "Receiver", "req", 60}},
                         {{{"Other"}, "v &gt; 0", 100}}),
                "system Sender, Receiver, Other;"),
       "lmin init committed\n"
       "id1\n"
       "lmax committed\n"
       "id1 -> lmax [src == 1 && dst == 2] [req?] [src = 0, dst = 0] SKIP\n"
       "lmin -> id1 [v > 0] [] [1] SKIP\n"
       "lmax -> lmin [1] [] [1] SKIP\n"},
  };
  for (const ObserverCase& c : cases) {
    SCOPED_TRACE(c.name);
    TranslationFixture f(c.xml);
    // Only the observer is built here, with no changes to the senders. Its edges therefore listen
    // on the chart's own channels, not on copies, and have no next-commit flag in their updates.
    f.translator.buildObserver();
    EXPECT_EQ(cutPart(f.observerText()), c.expected);
    EXPECT_EQ(f.errors(), "");
    EXPECT_TRUE(f.compiled.model().hasObserver());
  }
}

// Two messages on separate lines can occur in either order, so every subset of the two regions is
// a cut: none, the first, both, the second.
TEST(ObserverFromCuts, CutTableHoldsEveryCutWithItsLocation) {
  TranslationFixture f(document(
      "chan a, c;",
      loopTemplate("A", "a!") + loopTemplate("B", "a?") + loopTemplate("C", "c!") + loopTemplate("D", "c?"),
      chartXml("Chart", {"A", "B", "C", "D"}, -1, {{"A", "B", "a", 60}, {"C", "D", "c", 80}}), "system A, B, C, D;"));
  f.translator.buildObserver();
  std::string cuts;
  // An entry prints as key, region numbers and location number. "2:{01}@2" is the cut with key 2
  // that holds regions 0 and 1 and belongs to location 2.
  for (const auto& [key, entry] : f.translator.cuts()) {
    cuts += std::to_string(key) + ":{";
    for (const ZYNT::LscRegion& r : entry.cut.regions) {
      cuts += std::to_string(r.regionNumber);
    }
    cuts += "}@" + std::to_string(entry.locationNumber) + " ";
  }
  // The full cut is listed once although two paths reach it, and keys and location numbers agree.
  EXPECT_EQ(cuts, "0:{}@0 1:{0}@1 2:{01}@2 3:{1}@3 ");
}

TEST(ObserverFromCuts, ChartsWithoutAnObserverAreRefusedNamingTheChart) {
  struct Refusal {
    const char* name;
    std::string xml;
    std::string message;
  };
  // The first chart has no elements at all. In the second the bound of 100 covers the only
  // message, at 60, so nothing is left for the main chart.
  const Refusal cases[] = {
      {"no message, condition or update",
       document("chan req;", kTwoProcesses, chartXml("Handshake", {"Sender", "Receiver"}, -1, {}),
                "system Sender, Receiver;"),
       "$Scenario_chart_is_empty: Handshake"},
      {"every element in the prechart",
       document("chan req;", kTwoProcesses,
                chartXml("Handshake", {"Sender", "Receiver"}, 100, {{"Sender", "Receiver", "req", 60}}),
                "system Sender, Receiver;"),
       "$Scenario_chart_has_no_main_chart: Handshake"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    TranslationFixture f(c.xml);
    try {
      f.translator.buildObserver();
      // Reached only when the build returns normally, which would otherwise let the case pass
      // unnoticed.
      ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    // The refusal is reported twice, as the exception and as an entry in the model's error list.
    // Both carry the chart's name; the newline comes from `errors()`.
    EXPECT_EQ(f.errors(), c.message + "\n");
  }
}

TEST(ObserverFromCuts, IncompleteCutWithoutEnabledRegionIsRefused) {
  TranslationFixture f(document("chan req;", kTwoProcesses,
                                chartXml("Handshake", {"Sender", "Receiver"}, -1, {{"Sender", "Receiver", "req", 60}}),
                                "system Sender, Receiver;"));
  // A condition anchored on no line is never pending on any line, so the
  // cut after the message can never grow.
  ZYNT::LscConditionRecord& stray = f.compiled.model().appendLscCondition(*f.chart, {}, 80, false, false);
  // The record is added straight to the compiled model, so no document text supplies its label and
  // it is set by hand. A constant 1 keeps the label from playing a part: the missing anchors are
  // what blocks the cut.
  stray.labelExpr = ZYNT::expression_t::makeInteger(1);
  // The macro checks the exception type only. The inner handler compares the message and throws
  // again, since an exception swallowed there would make the outer check fail.
  EXPECT_THROW(
      {
        try {
          f.translator.buildObserver();
        } catch (const std::runtime_error& e) {
          EXPECT_EQ(std::string(e.what()), "$Scenario_chart_orders_contradict: Handshake");
          throw;
        }
      },
      std::runtime_error);
}

// ---- Model preparation.

TEST(ModelPreparation, NamesInUseGetTheSuffix) {
  // `src` and `src_o` are both taken, so the suffix is added until the name is free: `src`,
  // `src_o`, `src_o_o`. The other three names clash once and get it once.
  TranslationFixture f(document("chan req; int src, src_o, dst, obsTA; int obsTATemplate;", kTwoProcesses,
                                chartXml("Chart", {"Sender", "Receiver"}, -1, {{"Sender", "Receiver", "req", 60}}),
                                "system Sender, Receiver;"));
  f.translator.buildObserver();
  EXPECT_EQ(f.translator.sourceName(), "src_o_o");
  EXPECT_EQ(f.translator.destinationName(), "dst_o");
  EXPECT_EQ(f.translator.templateName(), "obsTATemplate_o");
  EXPECT_EQ(f.compiled.model().observerName, "obsTA_o");
  // Stops the test on null, as the next check dereferences the observer.
  ASSERT_NE(f.translator.observer(), nullptr);
  EXPECT_EQ(f.translator.observer()->templateRecord->symbol.name(), "obsTATemplate_o");
  // The new names must also reach the guard and the reset on the observer's edge, or it would test
  // the document's own `src` and `dst`.
  EXPECT_NE(f.observerText().find("[src_o_o == 1 && dst_o == 2] [req?] [src_o_o = 0, dst_o = 0]"), std::string::npos)
      << f.observerText();
  EXPECT_EQ(f.errors(), "");

  // The identification variables are plain ints without initialiser.
  const ZYNT::VariableRecord& source =
      *std::find_if(f.compiled.model().globals().variables.begin(), f.compiled.model().globals().variables.end(),
                    [](const ZYNT::VariableRecord& v) { return v.symbol.name() == "src_o_o"; });
  EXPECT_TRUE(source.initialiser.isNull());
  const ZYNT::type_t type = source.symbol.declaredType();
  ASSERT_TRUE(type.hasKind(ZYNT::TYPE_RANGE));
  // The node itself has to be the range. Its children 1 and 2 then hold the lower and upper bound,
  // read below as -32767 and 32767.
  EXPECT_EQ(type.nodeKind(), ZYNT::TYPE_RANGE);
  EXPECT_EQ(type[1].boundExpression().intValue(), -32767);
  EXPECT_EQ(type[2].boundExpression().intValue(), 32767);
}

// Idle exists as a template but is not on the system line. A chart line has to name a running
// process, so the build fails and names the line.
TEST(ModelPreparation, ChartLineNamingNoProcessFails) {
  TranslationFixture f(document("chan req;", kTwoProcesses + loopTemplate("Idle", "req?"),
                                chartXml("Chart", {"Sender", "Idle"}, -1, {{"Sender", "Idle", "req", 60}}),
                                "system Sender, Receiver;"));
  try {
    f.translator.buildObserver();
    ADD_FAILURE() << "no failure";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "$No_such_TA_process: Idle");
  }
}

// P has a free parameter over 0 and 1, so the single entry on the system line stands for two
// processes. The chart is written out by hand because its instance ids differ from the line names,
// while `chartXml` uses one text for both.
TEST(ModelPreparation, ProcessFamiliesBecomeExplicitProcesses) {
  const std::string xml = "<nta><declaration>chan req[2];</declaration>" +
                          loopTemplate("P", "req[id]!", "const int[0,1] id") + loopTemplate("Q", "req[1]?") +
                          "<lsc><name>Chart</name><type>Universal</type><mode>Initial</mode>"
                          "<instance id=\"p\"><name>P(1)</name></instance><instance id=\"q\"><name>Q</name></instance>"
                          "<message><source ref=\"p\"/><target ref=\"q\"/><lsclocation>60</lsclocation>"
                          "<label kind=\"message\">req[1]</label></message></lsc>"
                          "<system>system Q &lt; P;</system></nta>";
  TranslationFixture f(xml);
  f.translator.buildObserver();
  EXPECT_EQ(f.errors(), "");
  // The line written as `P(1)` takes the name of the explicit process `P1`, so that it can be
  // found in the process list.
  EXPECT_EQ(f.lineNames(), "P1 Q ");
  // The members take the family's place after Q in order of their parameter. The last one keeps
  // the template P and the earlier one gets a private copy.
  EXPECT_EQ(f.processNames(), "Q:Q P0:P0Template P1:P ");
  // Q is 1, P0 is 2 and P1 is 3: numbering happens after the family has been expanded.
  EXPECT_EQ(f.translator.processNumberTable().at("P1"), 3);
  // The members keep the level the family had on the system line.
  EXPECT_EQ(f.compiled.model().processPriority("P0"), 1);
  EXPECT_EQ(f.compiled.model().processPriority("P1"), 1);
}

// Later steps write a process's own number into its template, so no two processes may share one.
// With three users of T, two copies are enough because the last user can keep the original. R1 is
// the only user of R and needs no copy.
TEST(ModelPreparation, ThreeProcessesSharingATemplateGetPrivateCopiesButTheLast) {
  TranslationFixture f(document("chan req;", loopTemplate("T", "req!") + loopTemplate("R", "req?"),
                                chartXml("Chart", {"P1", "R1"}, -1, {{"P1", "R1", "req", 60}}),
                                "P1 = T(); P2 = T(); P3 = T(); R1 = R(); system P1, P2, P3, R1;"));
  f.translator.buildObserver();
  EXPECT_EQ(f.errors(), "");
  EXPECT_EQ(f.processNames(), "P1:P1Template P2:P2Template P3:T R1:R ");
  // Building the observer leaves the edges of these templates alone, so copy and original still
  // print the same text at this point.
  const std::string original = templateText(f.templateNamed("T"));
  EXPECT_EQ(templateText(f.templateNamed("P1Template")), original);
  EXPECT_EQ(templateText(f.templateNamed("P2Template")), original);
  // Numbers follow the system line across templates, so R1 is 4 although it is the first process
  // of R.
  EXPECT_EQ(f.translator.processNumberTable().at("P3"), 3);
  EXPECT_EQ(f.translator.processNumberTable().at("R1"), 4);
}

TEST(ModelPreparation, GetMappingGivesOneValuePerParameterInParameterOrder) {
  TranslationFixture f(
      document("chan req;", loopTemplate("T", "req!", "const int a, const int b") + loopTemplate("R", "req?"),
               chartXml("Chart", {"P", "R"}, -1, {{"P", "R", "req", 60}}), "P = T(1, 2); system P, R;"));
  ZYNT::TemplateRecord& t = f.templateNamed("T");
  std::string values;
  // The bindings are passed as b, a while the template declares a, b. The result follows the
  // declaration, -3 then 7, and ignores the 1 and 2 that process P was given.
  for (const ZYNT::expression_t& v : f.translator.getMapping(t, {{"b", "7"}, {"a", "-3"}})) {
    values += v.text() + " ";
  }
  EXPECT_EQ(values, "-3 7 ");

  // Each set has one defect. "1z" starts with a valid number, so it is refused only if the
  // conversion checks that the whole text was used.
  const std::vector<std::pair<std::string, std::string>> refused[] = {
      {{"a", "1"}},               // b is not bound
      {{"a", "x"}, {"b", "2"}},   // not a number
      {{"a", "1z"}, {"b", "2"}},  // trailing text
  };
  for (const auto& bindings : refused) {
    try {
      f.translator.getMapping(t, bindings);
      ADD_FAILURE() << "accepted " << bindings.front().second;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "Error in Translator::getMapping().");
    }
  }
}

}  // namespace

namespace {

// The function `ok` reads the local variable `n`, the guard calls it with both select bindings,
// and the assignment writes `n`. A copy therefore has to carry over a function, a variable and two
// bindings.
TEST(ModelPreparation, PrivateCopiesHaveTheirOwnFunctionsAndEverySelectBinding) {
  const std::string shared =
      "<template><name>T</name><declaration>int n; bool ok(int x) { return x &gt; n; }</declaration>"
      "<location id=\"t0\"><name>A</name></location><location id=\"t1\"><name>B</name><committed/></location>"
      "<init ref=\"t0\"/>"
      "<transition><source ref=\"t0\"/><target ref=\"t1\"/>"
      "<label kind=\"select\">i : int[0,1], j : int[0,2]</label>"
      "<label kind=\"guard\">ok(i + j)</label><label kind=\"synchronisation\">req!</label>"
      "<label kind=\"assignment\">n = j</label></transition></template>";
  TranslationFixture f(document("chan req;", shared + loopTemplate("R", "req?"),
                                chartXml("Chart", {"P1", "R"}, -1, {{"P1", "R", "req", 60}}),
                                "P1 = T(); P2 = T(); system P1, P2, R;"));
  f.translator.buildObserver();
  EXPECT_EQ(f.errors(), "");
  // P2 is the last user of T and keeps it, so P1 is the one with the copy.
  ZYNT::TemplateRecord& original = f.templateNamed("T");
  ZYNT::TemplateRecord& copy = f.templateNamed("P1Template");
  // Text shows names only: a copy whose guard still called the original's function would print the
  // same. Select bindings are not printed at all. The checks on symbols below cover both.
  EXPECT_EQ(templateText(copy), templateText(original));
  EXPECT_EQ(templateText(copy),
            "A init\n"
            "B committed\n"
            "A -> B [ok(i + j)] [req!] [n = j] SKIP\n");

  // The guard calls the copy's own function; the select bindings are the
  // copy's; the variable is shared with the original.
  const ZYNT::EdgeRecord& edge = copy.edgeRecords.front();
  // Asserted rather than expected, because the lines below read the bindings at positions 0 and 1.
  ASSERT_EQ(edge.selectFrame.symbolCount(), 2);
  EXPECT_EQ(edge.selectFrame.symbolAt(1).name(), "j");
  ZYNT::SymbolSet read;
  edge.guardExpr.collectReadSymbols(read);
  ZYNT::SymbolRef copiedFunction;
  ASSERT_EQ(copy.localDeclarations.functions.size(), 1u);
  copiedFunction = copy.localDeclarations.functions.front().symbol;
  EXPECT_EQ(read.count(copiedFunction), 1u);
  // Both functions are called `ok`, so only the symbol tells them apart. The guard must refer to
  // the copy's and no longer to the original's.
  EXPECT_EQ(read.count(original.localDeclarations.functions.front().symbol), 0u);
  // Each binding is looked up on its own, so losing the second one during copying would show.
  EXPECT_EQ(read.count(edge.selectFrame.symbolAt(0)), 1u);
  EXPECT_EQ(read.count(edge.selectFrame.symbolAt(1)), 1u);
  ZYNT::SymbolSet written;
  edge.updateExpr.collectWrittenSymbols(written);
  // The assignment `n = j` in the copy writes the very symbol declared in the original, the only
  // variable there.
  EXPECT_EQ(written.count(original.localDeclarations.variables.front().symbol), 1u);
}

}  // namespace
