// The whole translation on small models: the split send edges, the source
// and destination updates, the observer's channel copies and flags, name
// clashes, and a model that still compiles afterwards.

#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "compiler/Compiler.h"
#include "tests/lsc/ChartDocuments.h"

namespace {

using namespace chartdoc;

// Looks the name up among the model's global variables and prints the type as a declarator, adding
// " = value" just when an initialiser exists. `mayFire` thus comes out as "bool mayFire = 1" and a
// channel copy as "chan req_o". A missing variable yields "(none)", so the comparison fails with
// readable text.
std::string globalDeclaration(ZYNT::TimedAutomataSystem& model, const std::string& name) {
  for (const ZYNT::VariableRecord& v : model.globals().variables) {
    if (v.symbol.name() == name) {
      return v.symbol.declaredType().declaratorText(name) +
             (v.initialiser.isNull() ? "" : " = " + v.initialiser.text());
    }
  }
  return "(none)";
}

// The first edge carries a guard, a send and an assignment and enters a location with an
// invariant, so a split has to place each of them. The second edge has no labels and must come
// through unsplit.
const std::string kGuardedSender =
    "<template><name>Sender</name><declaration>clock t;</declaration>"
    "<location id=\"s0\"><name>A</name></location>"
    "<location id=\"s1\"><name>B</name><label kind=\"invariant\">t &lt;= 5</label></location><init ref=\"s0\"/>"
    "<transition><source ref=\"s0\"/><target ref=\"s1\"/><label kind=\"guard\">x &gt; 0</label>"
    "<label kind=\"synchronisation\">req!</label><label kind=\"assignment\">x = 0</label></transition>"
    "<transition><source ref=\"s1\"/><target ref=\"s0\"/></transition></template>";

// Processes are numbered from 1 in system line order. Idle takes 1 and has no part in the chart,
// so Sender is 2 and Receiver 3, which shows that the numbers do not come from the chart's own
// lines.
TEST(Instrumentation, SplitSendEdgeAndReceiverUpdate) {
  TranslationFixture f(document("int x; chan req, ack;",
                                loopTemplate("Idle", "ack?") + kGuardedSender + loopTemplate("Receiver", "req?"),
                                chartXml("Chart", {"Sender", "Receiver"}, -1, {{"Sender", "Receiver", "req", 60}}),
                                "system Idle, Sender, Receiver;"));
  f.translator.translate();
  EXPECT_EQ(f.errors(), "");
  // The split send now stands after the untouched `B -> A`. The first half keeps the guard, the
  // send and the assignment, then clears `mayFire` and stores the sender's number. The second half
  // sends on the copy and sets `mayFire` again. Since every first half tests `mayFire`, no other
  // split send can start in between and overwrite `src` before the observer has read it.
  EXPECT_EQ(templateText(f.templateNamed("Sender")),
            "A init\n"
            "B\n"
            "o_id0 committed\n"
            "B -> A [1] [] [1] SKIP\n"
            "A -> o_id0 [x > 0 && mayFire] [req!] [x = 0, mayFire = 0, src = 2] SKIP\n"
            "o_id0 -> B [1] [req_o!] [mayFire = 1] SKIP\n");
  // The new location has the destination's invariant.
  const auto& senderLocations = f.templateNamed("Sender").locationRecords;
  EXPECT_EQ(senderLocations.back().invariantExpr.text(), std::next(senderLocations.begin())->invariantExpr.text());
  // Equality alone would also hold if both invariants were empty, so the text itself is checked
  // too.
  EXPECT_NE(senderLocations.back().invariantExpr.text().find("t <= 5"), std::string::npos);
  // A receiving edge is not split. It gains just the assignment of its process number, in place of
  // the constant 1 that an empty update prints as.
  EXPECT_EQ(templateText(f.templateNamed("Receiver")),
            "A init\n"
            "A -> A [1] [req?] [dst = 3] SKIP\n");
  // `mayFire` has to start at 1, or no split send could ever take its first half. `nxtCmt` starts
  // at 0 because the observer begins in `lmin`, which is not committed here.
  EXPECT_EQ(globalDeclaration(f.compiled.model(), "mayFire"), "bool mayFire = 1");
  EXPECT_EQ(globalDeclaration(f.compiled.model(), "nxtCmt"), "bool nxtCmt = 0");
  EXPECT_EQ(globalDeclaration(f.compiled.model(), "req_o"), "chan req_o");
  // The observer listens on the copy; its edges into the committed lmax
  // set the next-commit flag, the edge out of it clears it.
  EXPECT_EQ(f.observerText(),
            "lmin init\n"
            "lmax committed\n"
            "Err committed\n"
            "lmin -> lmax [src == 2 && dst == 3] [req_o?] [src = 0, dst = 0, nxtCmt = 1] SKIP\n"
            "lmax -> lmin [1] [] [nxtCmt = 0] SKIP\n"
            "lmin -> lmin [!(src == 2 && dst == 3)] [req_o?] [src = 0, dst = 0] SKIP\n");
  // The observer process comes last and the model compiles.
  EXPECT_EQ(f.processNames(), "Idle:Idle Sender:Sender Receiver:Receiver obsTA:obsTATemplate ");
  EXPECT_TRUE(f.compiled.model().hasObserver());
  // A second compiler runs over the changed model, so the added variables, channel copies and
  // edges must hold up as ordinary model text would.
  Compiler again(f.compiled.model());
  EXPECT_NO_THROW(again.compile());
}

// Each case sets the declaration of the chart's channel against the copy made from it. The send
// label and the message label name the same element, so the chart's event can take place.
TEST(Instrumentation, NamesInUseAndChannelCopies) {
  struct CopyCase {
    const char* name;
    std::string declarations;
    std::string channelName;
    std::string sendLabel;
    std::string messageLabel;
    std::string copy;
    std::string copyDeclaration;
  };
  const CopyCase cases[] = {
      {"a channel named req_o moves the suffix to _o0", "chan req, req_o; int obsTA, src;", "req", "req!", "req",
       "req_o0", "chan req_o0"},
      {"an urgent broadcast channel gets a plain copy", "urgent broadcast chan req;", "req", "req!", "req", "req_o",
       "chan req_o"},
      {"an array copy keeps every dimension", "chan req[2][3];", "req", "req[1][2]!", "req[1][2]", "req_o",
       "chan req_o[2][3]"},
  };
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The receiver is built from the message label, so it listens on the very element the chart
    // names, such as `req[1][2]?`.
    const std::string receive = c.messageLabel + "?";
    TranslationFixture f(
        document(c.declarations, loopTemplate("Sender", c.sendLabel) + loopTemplate("Receiver", receive),
                 chartXml("Chart", {"Sender", "Receiver"}, -1, {{"Sender", "Receiver", c.messageLabel, 60}}),
                 "system Sender, Receiver;"));
    f.translator.translate();
    EXPECT_EQ(f.errors(), "");
    // Cutting the channel name off the copy leaves the suffix: "req_o0" without its first three
    // characters is "_o0". This needs `copy` to begin with `channelName`.
    EXPECT_EQ(f.translator.suffix(), c.copy.substr(c.channelName.size()));
    EXPECT_EQ(globalDeclaration(f.compiled.model(), c.copy), c.copyDeclaration);
    Compiler again(f.compiled.model());
    EXPECT_NO_THROW(again.compile());
  }
  // The declarations of the first case again, now for the other generated names. Only the channel
  // suffix moves on to "_o0"; `obsTA` and `src` still get a plain "_o", as `obsTA_o` and `src_o`
  // are free.
  TranslationFixture clash(document("chan req, req_o; int obsTA, src;", kTwoProcesses,
                                    chartXml("Chart", {"Sender", "Receiver"}, -1, {{"Sender", "Receiver", "req", 60}}),
                                    "system Sender, Receiver;"));
  clash.translator.translate();
  EXPECT_EQ(clash.compiled.model().observerName, "obsTA_o");
  EXPECT_EQ(clash.translator.sourceName(), "src_o");
  EXPECT_NE(clash.observerText().find("[req_o0?]"), std::string::npos) << clash.observerText();
}

// A committed sender could otherwise compete with the observer while that is in its own committed
// location. The extra `!nxtCmt` holds the sender back until the observer has left it; a sender in
// an ordinary location gets `mayFire` alone.
TEST(Instrumentation, CommittedSenderWaitsForTheObserver) {
  const std::string committedSender =
      "<template><name>Sender</name><location id=\"s0\"><name>A</name><committed/></location><init ref=\"s0\"/>"
      "<transition><source ref=\"s0\"/><target ref=\"s0\"/><label kind=\"synchronisation\">req!</label>"
      "</transition></template>";
  TranslationFixture f(document("chan req;", committedSender + loopTemplate("Receiver", "req?"),
                                chartXml("Chart", {"Sender", "Receiver"}, -1, {{"Sender", "Receiver", "req", 60}}),
                                "system Sender, Receiver;"));
  f.translator.translate();
  EXPECT_EQ(f.errors(), "");
  EXPECT_EQ(templateText(f.templateNamed("Sender")),
            "A init committed\n"
            "o_id0 committed\n"
            "A -> o_id0 [mayFire && !nxtCmt] [req!] [mayFire = 0, src = 1] SKIP\n"
            "o_id0 -> A [1] [req_o!] [mayFire = 1] SKIP\n");
}

// The second half of a split send has no select bindings: the index the
// first half chose travels in a global (named after the binding, apart
// from a global of that name), cleared again by the second half.
TEST(Instrumentation, SelectBindingReachesTheSecondHalf) {
  // Only `i` indexes the channel, so only `i` needs a global. `j` is used in the guard and the
  // assignment, which both stay on the first half where the bindings exist.
  const std::string selectingSender =
      "<template><name>Sender</name><location id=\"s0\"><name>A</name></location><init ref=\"s0\"/>"
      "<transition><source ref=\"s0\"/><target ref=\"s0\"/><label kind=\"select\">i : int[0,1], j : int[0,2]"
      "</label><label kind=\"guard\">j == 2</label><label kind=\"synchronisation\">req[i]!</label>"
      "<label kind=\"assignment\">x = j</label></transition></template>";
  TranslationFixture f(document("chan req[2]; int x, o_i;", selectingSender + loopTemplate("Receiver", "req[1]?"),
                                chartXml("Chart", {"Sender", "Receiver"}, -1, {{"Sender", "Receiver", "req[1]", 60}}),
                                "system Sender, Receiver;"));
  f.translator.translate();
  EXPECT_EQ(f.errors(), "");
  // With i = 1 the first half sends on `req[1]` and stores 1 in `o_i_o`, so the second half sends
  // on `req_o[1]`. The name is `o_i_o` because the document already declares `o_i`.
  EXPECT_EQ(templateText(f.templateNamed("Sender")),
            "A init\n"
            "o_id0 committed\n"
            "A -> o_id0 [j == 2 && mayFire] [req[i]!] [x = j, mayFire = 0, o_i_o = i, src = 1] SKIP\n"
            "o_id0 -> A [1] [req_o[o_i_o]!] [mayFire = 1, o_i_o = 0] SKIP\n");
  EXPECT_EQ(globalDeclaration(f.compiled.model(), "o_i_o"), "int o_i_o");
  Compiler again(f.compiled.model());
  EXPECT_NO_THROW(again.compile());
}

TEST(Instrumentation, ThreeProcessesSharingATemplateAreInstrumentedApart) {
  TranslationFixture f(document("chan req;", loopTemplate("T", "req!") + loopTemplate("R", "req?"),
                                chartXml("Chart", {"P1", "R1"}, -1, {{"P1", "R1", "req", 60}}),
                                "P1 = T(); P2 = T(); P3 = T(); R1 = R(); system P1, P2, P3, R1;"));
  f.translator.translate();
  EXPECT_EQ(f.errors(), "");
  // All three senders start from one template, yet each must store its own number, which a shared
  // edge could not do. The closing bracket in the pattern makes the assignment the last one of the
  // update and keeps a longer number from matching.
  EXPECT_NE(templateText(f.templateNamed("P1Template")).find("src = 1]"), std::string::npos);
  EXPECT_NE(templateText(f.templateNamed("P2Template")).find("src = 2]"), std::string::npos);
  EXPECT_NE(templateText(f.templateNamed("T")).find("src = 3]"), std::string::npos);
  // Sends of P2 and P3 on the chart channel are absorbed by the observer.
  EXPECT_NE(f.observerText().find("lmin -> lmin [!(src == 1 && dst == 4)] [req_o?]"), std::string::npos)
      << f.observerText();
}

}  // namespace
