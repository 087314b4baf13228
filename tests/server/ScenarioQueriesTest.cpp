// Scenario queries through the modelCheck command over pipes: verdicts on
// small models whose answers are worked out by hand, the trace of a
// violated chart, and every later command seeing the model as uploaded,
// also after a translation that failed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ModelDocuments.h"

namespace server::testing {
namespace {

/**
 * A live sequence chart of a document, written out of its elements; the
 * document lists the messages before the conditions, whatever their places.
 */
class ScenarioChart {
 public:
  /** `mode` is "initial" or "invariant". */
  ScenarioChart(const std::string& name, const std::vector<std::string>& lines, const std::string& mode = "initial")
      : text("<lsc><name>" + name + "</name><type>Universal</type><mode>" + mode + "</mode>") {
    for (const std::string& line : lines) {
      text += "<instance id=\"" + line + "\"><name>" + line + "</name></instance>";
    }
  }
  /** Everything above `y` is the prechart. */
  ScenarioChart& prechart(int y) {
    text += "<prechart><lsclocation>" + std::to_string(y) + "</lsclocation></prechart>";
    return *this;
  }
  ScenarioChart& message(const std::string& from, const std::string& to, const std::string& channel, int y) {
    messages += "<message><source ref=\"" + from + "\"/><target ref=\"" + to + "\"/><lsclocation>" + std::to_string(y) +
                "</lsclocation><label kind=\"message\">" + channel + "</label></message>";
    return *this;
  }
  /** A condition across `lines`. */
  ScenarioChart& condition(const std::vector<std::string>& lines, const std::string& label, int y, bool hot) {
    conditions += "<condition>";
    for (const std::string& line : lines) {
      conditions += "<anchor instanceid=\"" + line + "\"/>";
    }
    conditions += "<lsclocation>" + std::to_string(y) + "</lsclocation><temperature>" + (hot ? "hot" : "cold") +
                  "</temperature><label kind=\"condition\">" + escapedText(label) + "</label></condition>";
    return *this;
  }
  std::string xml() const { return text + messages + conditions + "</lsc>"; }

 private:
  std::string text;
  std::string messages;
  std::string conditions;
};

/** `document` with the charts placed before its system line. */
std::string withCharts(const std::string& document, const std::vector<ScenarioChart>& charts) {
  std::string xml;
  for (const ScenarioChart& chart : charts) {
    xml += chart.xml();
  }
  const std::size_t at = document.rfind("<system>");
  return document.substr(0, at) + xml + document.substr(at);
}

const std::vector<std::string> kPair = {"Sender", "Receiver"};

// Sender sends req and waits for ack, Receiver answers each req with ack;
// the invariants make both move on within two time units, so every run
// exchanges req, ack, req, ack ... for ever. `receiveUpdate` is the
// Receiver's update when it takes req; `others` run beside them.
std::string handshakeModel(const std::string& declarations, const std::string& receiveUpdate = "",
                           const std::vector<Automaton>& others = {}) {
  std::vector<Automaton> automata = {
      Automaton("Sender", "", "clock x;")
          .location("A", "x <= 2")
          .location("B")
          .edge("A", "B", "", "req!", "x = 0")
          .edge("B", "A", "", "ack?"),
      Automaton("Receiver", "", "clock y;")
          .location("R")
          .location("S", "y <= 2")
          .edge("R", "S", "", "req?", receiveUpdate.empty() ? "y = 0" : "y = 0, " + receiveUpdate)
          .edge("S", "R", "", "ack!")};
  for (const Automaton& other : others) {
    automata.push_back(other);
  }
  return document("chan req, ack;" + declarations, automata,
                  others.empty() ? "system Sender, Receiver;" : "system Sender, Receiver, Starter, Sink;");
}

// Charts over the handshake: the messages in the model's order, against
// it, and the model's order twice over.
std::vector<ScenarioChart> orderCharts() {
  return {ScenarioChart("InOrder", kPair)
              .message("Sender", "Receiver", "req", 60)
              .message("Receiver", "Sender", "ack", 100),
          ScenarioChart("OutOfOrder", kPair)
              .message("Receiver", "Sender", "ack", 60)
              .message("Sender", "Receiver", "req", 100),
          ScenarioChart("Twice", kPair)
              .message("Sender", "Receiver", "req", 60)
              .message("Receiver", "Sender", "ack", 80)
              .message("Sender", "Receiver", "req", 100)
              .message("Receiver", "Sender", "ack", 120)};
}

// Charts whose prechart is req; the main chart is ack after a condition
// on v or b, or req then ack after a cold condition inside the prechart.
std::vector<ScenarioChart> conditionCharts() {
  return {
      ScenarioChart("Hot", kPair)
          .prechart(80)
          .message("Sender", "Receiver", "req", 60)
          .condition(kPair, "v == 1", 90, true)
          .message("Receiver", "Sender", "ack", 120),
      ScenarioChart("PlainHot", kPair)
          .prechart(80)
          .message("Sender", "Receiver", "req", 60)
          .condition(kPair, "b", 90, true)
          .message("Receiver", "Sender", "ack", 120),
      ScenarioChart("PlainHotFirst", kPair).condition(kPair, "b", 40, true).message("Sender", "Receiver", "req", 60),
      ScenarioChart("ColdInPrechart", kPair)
          .prechart(80)
          .message("Sender", "Receiver", "req", 60)
          .condition(kPair, "v == 1", 70, false)
          .message("Sender", "Receiver", "req", 100)
          .message("Receiver", "Sender", "ack", 120)};
}

// P sends on start and req in the order of `pattern`, round and round,
// one message at most a time unit after the other; Q takes them all.
std::string cyclingModel(const std::vector<std::string>& pattern) {
  Automaton p("P", "", "clock x;");
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    p.location("L" + std::to_string(i), "x <= 1");
  }
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    p.edge("L" + std::to_string(i), "L" + std::to_string((i + 1) % pattern.size()), "", pattern[i] + "!", "x = 0");
  }
  Automaton q("Q");
  q.location("Q0").edge("Q0", "Q0", "", "start?").edge("Q0", "Q0", "", "req?");
  // The same prechart and main chart, checked from the start only, and
  // wherever the prechart begins.
  return withCharts(document("chan start, req;", {p, q}, "system P, Q;"),
                    {ScenarioChart("FromTheStart", {"P", "Q"}, "initial")
                         .prechart(80)
                         .message("P", "Q", "start", 60)
                         .message("P", "Q", "req", 120),
                     ScenarioChart("Anywhere", {"P", "Q"}, "invariant")
                         .prechart(80)
                         .message("P", "Q", "start", 60)
                         .message("P", "Q", "req", 120)});
}

// Starter may send start (to Sink) only when go holds; the chart wants
// req from Receiver to Sender, which never happens, after start.
std::string startedModel(bool go) {
  const std::vector<Automaton> others = {
      Automaton("Starter").location("I").location("D").edge("I", "D", "go", "start!"),
      Automaton("Sink").location("K").edge("K", "K", "", "start?")};
  return withCharts(handshakeModel(std::string("chan start; bool go = ") + (go ? "true;" : "false;"), "", others),
                    {ScenarioChart("AfterStart", {"Starter", "Sink", "Sender", "Receiver"})
                         .prechart(80)
                         .message("Starter", "Sink", "start", 60)
                         .message("Receiver", "Sender", "req", 120)});
}

// Sender picks the element of c it sends on (with only 1 allowed when
// `onlyOne`), Receiver takes either and answers with ack; the chart wants
// c[1], then ack.
std::string selectingModel(bool onlyOne) {
  std::string model = document("chan c[2], ack;",
                               {Automaton("Sender", "", "clock x;")
                                    .location("A", "x <= 2")
                                    .location("B")
                                    .edge("A", "B", onlyOne ? "i == 1" : "", "c[i]!", "x = 0")
                                    .edge("B", "A", "", "ack?"),
                                Automaton("Receiver", "", "clock y;")
                                    .location("R")
                                    .location("S", "y <= 2")
                                    .edge("R", "S", "", "c[0]?", "y = 0")
                                    .edge("R", "S", "", "c[1]?", "y = 0")
                                    .edge("S", "R", "", "ack!")},
                               "system Sender, Receiver;");
  // The select label comes first among the labels of the send.
  const std::string ends = "<source ref=\"Sender.A\"/><target ref=\"Sender.B\"/>";
  model.insert(model.find(ends) + ends.size(), "<label kind=\"select\">i : int[0,1]</label>");
  return withCharts(model, {ScenarioChart("Chosen", kPair)
                                .message("Sender", "Receiver", "c[1]", 60)
                                .message("Receiver", "Sender", "ack", 100)});
}

struct VerdictCase {
  const char* name;
  std::string document;
  std::vector<Ask> asks;
};

TEST(ScenarioQueries, Verdicts) {
  const std::vector<VerdictCase> cases = {
      {"the model's order holds, the other order fails, a chart repeating a message holds",
       withCharts(handshakeModel(""), orderCharts()),
       {{"sat: InOrder", holds()}, {"sat: OutOfOrder", fails()}, {"sat: Twice", holds()}}},
      // The observer's names move aside: obsTA_o, src_o and the channel
      // suffix _o0; the Receiver's own src does not disturb it.
      {"names the model uses already",
       withCharts(handshakeModel("int obsTA; int src; chan req_o;", "src = 7"), orderCharts()),
       {{"sat: InOrder", holds()}, {"sat: OutOfOrder", fails()}, {"sat: Twice", holds()}}},
      // A prechart that never completes forces nothing.
      {"a prechart that never happens", startedModel(false), {{"sat: AfterStart", holds()}}},
      {"a prechart that may happen", startedModel(true), {{"sat: AfterStart", fails()}}},
      // v == 1 and b: the conditions hold, and the main charts follow.
      {"conditions that hold",
       withCharts(handshakeModel("int v = 1; bool b = true;"), conditionCharts()),
       {{"sat: Hot", holds()},
        {"sat: PlainHot", holds()},
        {"sat: PlainHotFirst", holds()},
        // After req the main chart wants req, the model sends ack.
        {"sat: ColdInPrechart", fails()}}},
      // A failed hot condition is a violation; a failed cold one in the
      // prechart returns the observer to its start, and nothing is forced.
      {"conditions that fail",
       withCharts(handshakeModel("int v = 0; bool b = false;"), conditionCharts()),
       {{"sat: Hot", fails()},
        {"sat: PlainHot", fails()},
        {"sat: PlainHotFirst", fails()},
        {"sat: ColdInPrechart", holds()}}},
      // start is followed by req: both charts hold.
      {"invariant and initial charts, start then req",
       cyclingModel({"start", "req"}),
       {{"sat: FromTheStart", holds()}, {"sat: Anywhere", holds()}}},
      // req, start, start, req: from the start the prechart does not
      // happen; anywhere, the second start comes where req is due.
      {"invariant and initial charts, a start where req is due",
       cyclingModel({"req", "start", "start", "req"}),
       {{"sat: FromTheStart", holds()}, {"sat: Anywhere", fails()}}},
      {"the main chart broken from the start",
       cyclingModel({"start", "start", "req"}),
       {{"sat: FromTheStart", fails()}, {"sat: Anywhere", fails()}}},
      // The observer sees the element the sender chose: only c[1] keeps
      // the chart; c[0] passes by, and the ack after it comes too early.
      {"a send on the element a select binding chose, always c[1]", selectingModel(true), {{"sat: Chosen", holds()}}},
      {"a send on the element a select binding chose, c[0] or c[1]", selectingModel(false), {{"sat: Chosen", fails()}}},
  };
  for (const VerdictCase& c : cases) {
    expectReplies(c.name, c.document, c.asks);
  }
}

/** The location line of every state of the trace in `replies` (the reply of one modelCheck). */
std::vector<std::string> traceLocations(const std::string& replies) {
  std::vector<std::string> lines;
  // After the verdict and the empty result comes the header line, then the
  // states; each one after the first follows its transition's "\n\n.\n".
  std::size_t at = replies.find("\n.\n");
  if (at == std::string::npos) {
    return lines;
  }
  at = replies.find('\n', at + 3);
  while (at != std::string::npos && at + 1 < replies.size()) {
    const std::size_t end = replies.find('\n', at + 1);
    if (end == std::string::npos || replies.compare(end, 3, "\n.\n") != 0 || end == at + 1) {
      break;
    }
    lines.push_back(replies.substr(at + 1, end - at - 1));
    at = replies.find("\n\n.\n", end);
    if (at != std::string::npos) {
      at += 3;
    }
  }
  return lines;
}

// The observer is the last process; its locations are numbered as its
// cuts are found, Err last.
TEST(ScenarioQueries, ViolationTraceEndsInErr) {
  struct TraceCase {
    const char* name;
    std::string document;
    std::string query;
    std::vector<std::string> locations;
  } cases[] = {
      // Observer lmin, id1, lmax, Err. req is sent (Sender in its
      // committed o_id0, Receiver in S) and shown to the observer, which
      // wanted ack first.
      {"a message out of order",
       withCharts(handshakeModel(""), orderCharts()),
       "sat: OutOfOrder",
       {"0 0 0 ", "2 1 0 ", "1 1 3 "}},
      // Observer lpmin, lmin, id2, lmax, Err. req completes the prechart,
      // then the hot condition fails at once.
      {"a hot condition that fails",
       withCharts(handshakeModel("int v = 0; bool b = false;"), conditionCharts()),
       "sat: Hot",
       {"0 0 0 ", "2 1 0 ", "1 1 1 ", "1 1 4 "}},
  };
  for (const TraceCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string replies = repliesAfterUpload(c.document, query(c.query), options("trace 1\n"));
    EXPECT_EQ(replies.rfind("ok\nF\n.\n", 0), 0u) << visible(replies);
    EXPECT_EQ(traceLocations(replies), c.locations) << visible(replies);
  }
}

std::string loopProcess(const std::string& name, const std::string& sync) {
  return Automaton(name).location("A").edge("A", "A", "", sync).text();
}

// Sender sends req to Receiver forever; the chart over `lines` expects req
// from its first line to its second.
std::string handshake(const std::string& first, const std::string& second) {
  return "<nta><declaration>chan req;</declaration>" + loopProcess("Sender", "req!") + loopProcess("Receiver", "req?") +
         ScenarioChart("Handshake", {first, second}).message(first, second, "req", 60).xml() +
         "<system>system Sender, Receiver;</system></nta>";
}

TEST(ScenarioQueries, ChartLineNamingNoProcessIsAnErrorReply) {
  const std::string replies = repliesAfterUpload(handshake("Sender", "Idle"), query("sat: Handshake"));
  EXPECT_EQ(replies.rfind("error\n", 0), 0u) << visible(replies);
  EXPECT_NE(replies.find("$No_such_TA_process: Idle"), std::string::npos) << visible(replies);
}

TEST(ScenarioQueries, LaterQueriesSeeTheModelAsUploaded) {
  const std::string deadlock = query("A[] not deadlock");
  for (const std::string& document :
       {handshake("Sender", "Receiver"), handshake("Sender", "Idle"), withCharts(handshakeModel(""), orderCharts())}) {
    SCOPED_TRACE(document);
    const std::string scenario =
        query(document.find("InOrder") != std::string::npos ? "sat: OutOfOrder" : "sat: Handshake");
    const std::string deadlockAlone = repliesAfterUpload(document, deadlock);
    const std::string scenarioAlone = repliesAfterUpload(document, scenario);
    EXPECT_EQ(deadlockAlone.rfind("ok\nT\n", 0), 0u) << visible(deadlockAlone);
    // The deadlock-free model stays deadlock-free, and a second scenario
    // query is answered as the first.
    const std::string replies = repliesAfterUpload(document, scenario + deadlock + scenario + deadlock);
    EXPECT_EQ(replies, scenarioAlone + deadlockAlone + scenarioAlone + deadlockAlone) << visible(replies);
    // The processes the client laid out are the uploaded ones.
    const std::string transitions = repliesAfterUpload(document, "getTransitions\n");
    EXPECT_EQ(repliesAfterUpload(document, scenario + "getTransitions\n"), scenarioAlone + transitions);
  }
}

}  // namespace
}  // namespace server::testing
