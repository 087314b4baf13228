// The concrete simulation commands: over pipes byte for byte where the reply
// is fixed, a walk of a generated model that fires what the server offers,
// and the state view, stages and text forms in-process on small compiled
// models.
#include "server/ConcreteSimulation.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "ModelDocuments.h"
#include "ServerClient.h"
#include "base/Exceptions.h"
#include "bench/support/BenchModels.h"
#include "runtime/EdgeTupleTable.h"
#include "runtime/RuntimeErrors.h"
#include "runtime/SymbolicState.h"
#include "runtime/System.h"
#include "server/ProtocolError.h"
#include "tests/support/CompiledModel.h"
#include "verifier/FilterConfiguration.h"
#include "verifier/SuccessorFilterBroadcast.h"

namespace server::testing {
namespace {
std::string location(const std::string& name, const std::string& invariant = "", bool committed = false) {
  std::string text = "<location id=\"" + name + "\"><name>" + name + "</name>";
  if (!invariant.empty()) {
    text += "<label kind=\"invariant\">" + escapedText(invariant) + "</label>";
  }
  if (committed) {
    text += "<committed/>";
  }
  return text + "</location>";
}

std::string edge(const std::string& source, const std::string& target, const std::string& guard = "",
                 const std::string& assignment = "") {
  std::string text = "<transition><source ref=\"" + source + "\"/><target ref=\"" + target + "\"/>";
  if (!guard.empty()) {
    text += "<label kind=\"guard\">" + escapedText(guard) + "</label>";
  }
  if (!assignment.empty()) {
    text += "<label kind=\"assignment\">" + escapedText(assignment) + "</label>";
  }
  return text + "</transition>";
}

/** One template P with the given locations (the first is initial) and edges; `system P;`. */
std::string oneProcess(const std::string& declaration, const std::vector<std::string>& locations,
                       const std::string& edges, const std::string& system = "system P;") {
  std::string text = "<nta><declaration>" + escapedText(declaration) + "</declaration><template><name>P</name>";
  for (const std::string& l : locations) {
    text += l;
  }
  const std::size_t idStart = locations.front().find('"') + 1;
  text += "<init ref=\"" + locations.front().substr(idStart, locations.front().find('"', idStart) - idStart) + "\"/>";
  return text + edges + "</template><system>" + system + "</system></nta>";
}

/** The replies to `requests` sent after uploading `document` (the upload's own reply cut off). */
std::string replies(const std::string& document, const std::string& requests) {
  const Conversation base = converse(ZORVEL_SERVER_PATH, upload(document));
  const Conversation run = converse(ZORVEL_SERVER_PATH, upload(document) + requests);
  EXPECT_EQ(run.exitCode, 0) << visible(run.output);
  if (run.output.compare(0, base.output.size(), base.output) != 0) {
    ADD_FAILURE() << "the upload was answered differently: " << visible(run.output);
    return run.output;
  }
  return run.output.substr(base.output.size());
}

std::string successorRequest(const std::string& state, const std::string& transition) {
  return "concreteGetSuccessor\n" + state + "\n" + transition + "\n.\n";
}

const std::string VERSION = "version\n";

/** The version reply, as the server writes it. */
std::string versionReply() {
  static const std::string reply = [] {
    const Conversation greeting = converse(ZORVEL_SERVER_PATH, "");
    const Conversation run = converse(ZORVEL_SERVER_PATH, VERSION);
    return run.output.substr(greeting.output.size());
  }();
  return reply;
}

// P: A (x <= 5) -> B under x >= 4 setting v; A -> C under x >= 4, where C's
// invariant x <= 1 refuses every successor. Edges 0 and 1.
const std::string GUARDED =
    oneProcess("clock x; int[0,3] v;", {location("A", "x <= 5"), location("B"), location("C", "x <= 1")},
               edge("A", "B", "x >= 4", "v = 1") + edge("A", "C", "x >= 4"));

// Read forms of GUARDED's states: one process, N = 2 clocks + v.
std::string guardedState(int location, const std::string& x, const std::string& v = "0") {
  return "0 1 " + std::to_string(location) + " 3 " + v + " 0 " + x;
}

TEST(ConcreteSimulation, InitialStateIsWrittenWithItsLatestDelay) {
  EXPECT_EQ(replies(GUARDED, "concreteGetInitial\n"), "ok\n1 0 3 0 0 0 0 0.000000 1 5.000000 0 \n.\n");
}

TEST(ConcreteSimulation, WrittenStates) {
  struct Case {
    const char* name;
    std::string document;
    std::string state;     // read form of the state sent with the empty transition
    std::string expected;  // the reply up to the second "ok"
  };
  const std::string twoClocks = "clock x, y;";
  const std::vector<Case> cases = {
      {"NonStrictInvariant", oneProcess("clock x;", {location("A", "x <= 5")}, ""), "0 1 0 2 0 3",
       "ok\n1 0 2 0 0 3.000000 1 2.000000 0 ok\n"},
      {"StrictInvariant", oneProcess("clock x;", {location("A", "x < 5")}, ""), "0 1 0 2 0 3",
       "ok\n1 0 2 0 0 3.000000 1 2.000000 1 ok\n"},
      {"NoInvariant", oneProcess("clock x;", {location("A")}, ""), "0 1 0 2 0 3",
       "ok\n1 0 2 0 0 3.000000 1 inf 1 ok\n"},
      {"CommittedLocation", oneProcess("clock x;", {location("A", "", true), location("B")}, edge("A", "B")),
       "0 1 0 2 0 3", "ok\n1 0 2 0 0 3.000000 1 0.000000 0 ok\n"},
      {"StoppedClock", oneProcess(twoClocks, {location("A", "y' == 0 && x <= 5")}, ""), "0 1 0 3 0 3 1.5",
       "ok\n1 0 3 0 0 3.000000 1 1.500000 0 2.000000 0 ok\n"},
      // A reading a hair above a non-strict bound holds by the concrete
      // tolerance; the state is written with no time left.
      {"ReadingWithinTolerance", oneProcess("clock x;", {location("A", "x <= 5")}, ""), "0 1 0 2 0 5.000000000000005",
       "ok\n1 0 2 0 0 5.000000 1 0.000000 0 ok\n"},
      {"MetaVariablesWrittenButNotHashNames",
       oneProcess("clock x; int[0,9] v = 4; meta int[0,9] m = 2;", {location("A")}, ""), "0 1 0 4 4 7 0 1",
       "ok\n1 0 4 4 0 7 0 0 0 1.000000 1 inf 1 ok\n"},
  };
  for (const Case& c : cases) {
    const std::string reply = replies(c.document, successorRequest(c.state, "0"));
    EXPECT_EQ(reply.substr(0, c.expected.size()), c.expected) << c.name << "\n" << visible(reply);
  }
}

TEST(ConcreteSimulation, TransitionEntriesCarryGuardAndFiringWindows) {
  // At x = 3: both edges need one more time unit and A's invariant ends
  // them at 5; the successor in C is refused by C's invariant.
  EXPECT_EQ(replies(GUARDED, successorRequest(guardedState(0, "3"), "0")),
            "ok\n1 0 3 0 0 0 0 3.000000 1 2.000000 0 ok\n"
            "0 1.000000 0 2.000000 0 1.000000 0 2.000000 0 0 1 0 0 "
            "0 1.000000 0 2.000000 0 0.000000 1 -1.000000 0 0 1 0 1 \n.\n");
}

TEST(ConcreteSimulation, FiringMovesTheProcessAndRunsTheUpdates) {
  EXPECT_EQ(replies(GUARDED, successorRequest(guardedState(0, "4.5"), "1 0 0")),
            "ok\n1 1 3 1 0 0 0 4.500000 1 inf 1 ok\n\n.\n");
}

TEST(ConcreteSimulation, ModelCheckAnswersAndReadsNothingFurther) {
  EXPECT_EQ(replies(GUARDED, "concreteModelCheck\n" + VERSION), "ok\n.\n" + versionReply());
}

TEST(ConcreteSimulation, RefusedRequestsLeaveTheServerAnswering) {
  struct Case {
    const char* name;
    std::string document;
    std::string request;
    std::string error;  // the error reply's text field
  };
  const std::string twoProcesses =
      oneProcess("clock x;", {location("A"), location("B")}, edge("A", "B"), "P1 = P(); P2 = P(); system P1, P2;");
  const std::vector<Case> cases = {
      {"ProcessNumber", GUARDED, successorRequest(guardedState(0, "4"), "1 5 0"), "Invalid process number.\n"},
      {"EdgeIndex", GUARDED, successorRequest(guardedState(0, "4"), "1 0 2"), "Invalid location number...\n"},
      {"GuardDoesNotHold", GUARDED, successorRequest(guardedState(0, "3"), "1 0 0"),
       "$State_does_not_satisfy_guards_of_transition.\n"},
      {"EdgeOfAnotherLocation", GUARDED, successorRequest(guardedState(1, "4.5"), "1 0 0"),
       "$State_does_not_satisfy_guards_of_transition.\n"},
      {"MoreEdgesThanProcesses", GUARDED, successorRequest(guardedState(0, "4"), "2 0 0 0 1"),
       "$State_inconsistent_with_current_system.\n"},
      {"ProcessNamedTwice", twoProcesses, successorRequest("0 2 0 0 2 0 1", "2 0 0 0 0"),
       "$State_inconsistent_with_current_system.\n"},
      {"LocationIndexEqualToCount", GUARDED, successorRequest(guardedState(3, "4"), "0"),
       "$State_inconsistent_with_current_system.\n"},
      {"ProcessCount", GUARDED, successorRequest("0 2 0 0 3 0 0 4", "0"), "$State_inconsistent_with_current_system.\n"},
      {"ValueCount", GUARDED, successorRequest("0 1 0 4 0 0 4 0", "0"), "$State_inconsistent_with_current_system.\n"},
      {"VariableOutsideItsRange", GUARDED, successorRequest(guardedState(0, "4", "9"), "0"),
       "$State_inconsistent_with_current_system.\n"},
      {"VariableOutsideTheIntRange", GUARDED, successorRequest(guardedState(0, "4", "1e300"), "0"),
       "$State_inconsistent_with_current_system.\n"},
      {"NegativeClock", GUARDED, successorRequest(guardedState(0, "-1"), "0"),
       "$State_inconsistent_with_current_system.\n"},
      {"ReferenceClockNotZero", GUARDED, successorRequest("0 1 0 3 0 1 4", "0"),
       "$State_inconsistent_with_current_system.\n"},
      {"ReadingBeyondTheDoubles", GUARDED, successorRequest(guardedState(0, "1e999"), "0"), "Bad integer value.\n"},
      {"NotANumber", GUARDED, successorRequest(guardedState(0, "abc"), "0"), "Bad integer value.\n"},
      {"EdgeCountNotANumber", GUARDED, successorRequest(guardedState(0, "4"), "one"), "Bad integer value.\n"},
      {"OutsideTheInvariant", GUARDED, successorRequest(guardedState(0, "6"), "0"), "$State_violates_invariant.\n"},
      {"SuccessorOutsideItsInvariant", GUARDED, successorRequest(guardedState(0, "4.5"), "1 0 1"),
       "$State_violates_invariant.\n"},
      // The state ends early: the next line is read as a number.
      {"TruncatedState", GUARDED, "concreteGetSuccessor\n0 1 0 3 0 0\n", "Bad integer value.\n"},
  };
  for (const Case& c : cases) {
    const std::string reply = replies(c.document, c.request + VERSION);
    const std::string expected = "error\n" + c.error;
    EXPECT_EQ(reply.substr(0, expected.size()), expected) << c.name << "\n" << visible(reply);
    EXPECT_TRUE(reply.ends_with(versionReply())) << c.name << "\n" << visible(reply);
  }
}

// Snd: l0 (x <= 5) -b!-> l1; Rcv: r0 -b?[x <= 2]-> r1, and with
// `secondReceiver` also r0 -b?[x >= 1]-> r2. Edge lists: Snd 0; Rcv 0 (and 1).
std::string guardedBroadcast(bool secondReceiver) {
  Automaton receiver("Rcv");
  receiver.location("r0").location("r1").edge("r0", "r1", "x <= 2", "b?");
  if (secondReceiver) {
    receiver.location("r2").edge("r0", "r2", "x >= 1", "b?");
  }
  return document("broadcast chan b; clock x;",
                  {Automaton("Snd").location("l0", "x <= 5").location("l1").edge("l0", "l1", "", "b!"), receiver},
                  "system Snd, Rcv;");
}

TEST(ConcreteSimulation, BroadcastReceiversWithClockGuardsSplitTheSend) {
  // The send is one transition where the receiver's guard holds (with it)
  // and another where it fails (without it), as the symbolic simulator
  // lists them: the sender alone comes first.
  struct Case {
    const char* name;
    bool secondReceiver;
    std::string x;
    std::string written;  // the state as written back
    std::string entries;
  };
  const std::vector<Case> cases = {
      {"AtZero", false, "0", "2 0 0 2 0 0 0.000000 1 5.000000 0 ",
       "0 2.000000 1 5.000000 0 2.000000 1 5.000000 0 0 1 0 0 "
       "0 0.000000 0 2.000000 0 0.000000 0 2.000000 0 0 2 0 0 1 0 "},
      {"PastTheReceiversGuard", false, "3", "2 0 0 2 0 0 3.000000 1 2.000000 0 ",
       "0 0.000000 0 2.000000 0 0.000000 0 2.000000 0 0 1 0 0 "},
      // Rcv receives on one edge or the other wherever one of them holds:
      // the sender never sends alone.
      {"TwoReceivingEdges", true, "1.5", "2 0 0 2 0 0 1.500000 1 3.500000 0 ",
       "0 0.000000 0 0.500000 0 0.000000 0 0.500000 0 0 2 0 0 1 0 "
       "0 0.000000 0 3.500000 0 0.000000 0 3.500000 0 0 2 0 0 1 1 "},
  };
  for (const Case& c : cases) {
    const std::string reply = replies(guardedBroadcast(c.secondReceiver), successorRequest("0 2 0 0 2 0 " + c.x, "0"));
    EXPECT_EQ(reply, "ok\n" + c.written + "ok\n" + c.entries + "\n.\n") << c.name;
  }
}

TEST(ConcreteSimulation, CostClockOfFastestTracesIsNotShown) {
  // P: A (x <= 3) -[x >= 1] v = 2-> B; A -[x >= 2]-> D (x <= 5).
  const std::string model = document("clock x; int v;",
                                     {Automaton("P")
                                          .location("A", "x <= 3")
                                          .location("B")
                                          .location("D", "x <= 5")
                                          .edge("A", "B", "x >= 1", "", "v = 2")
                                          .edge("A", "D", "x >= 2")},
                                     "system P;");
  const std::string initial = "ok\n1 0 3 0 0 0 0 0.000000 1 3.000000 0 \n.\n";
  const std::string fired = "ok\n1 1 3 2 0 0 0 1.500000 1 inf 1 ok\n\n.\n";
  // After a query of each trace kind (3, the fastest, adds the clock), the
  // initial state and a step from a state the client holds.
  for (const char* trace : {"0", "1", "2", "3"}) {
    const std::string requests = options(std::string("trace ") + trace + "\n") + query("E<> P.B") +
                                 "concreteGetInitial\n" + successorRequest("0 1 0 3 0 0 1.5", "1 0 0");
    const std::string reply = replies(model, requests);
    EXPECT_TRUE(reply.ends_with(initial + fired)) << "trace " << trace << "\n" << visible(reply);
  }
}

TEST(ConcreteSimulation, TransitionsNotOfTheNetworkAreRefused) {
  // Binary: P sends on a; Q receives on c (edge 0) or a (edge 1).
  const std::string binary = document(
      "chan a, c; clock x;",
      {Automaton("P").location("p0").location("p1").edge("p0", "p1", "", "a!"), Automaton("Q")
                                                                                    .location("q0")
                                                                                    .location("q1")
                                                                                    .location("q2")
                                                                                    .edge("q0", "q1", "", "c?")
                                                                                    .edge("q0", "q2", "", "a?")},
      "system P, Q;");
  // P is committed: only its step may be taken.
  const std::string committed = document("clock x;",
                                         {Automaton("P").committed("p0").location("p1").edge("p0", "p1"),
                                          Automaton("Q").location("q0").location("q1").edge("q0", "q1")},
                                         "system P, Q;");
  // The synchronisation on c blocks the one on a where Q can take it (x >= 2).
  const std::string priorities = document("chan a, c; chan priority a < c; clock x;",
                                          {Automaton("P")
                                               .location("p0")
                                               .location("p1")
                                               .location("p2")
                                               .edge("p0", "p1", "", "a!")
                                               .edge("p0", "p2", "", "c!"),
                                           Automaton("Q")
                                               .location("q0")
                                               .location("q1")
                                               .location("q2")
                                               .edge("q0", "q1", "", "a?")
                                               .edge("q0", "q2", "x >= 2", "c?")},
                                          "system P, Q;");
  // A broadcast whose receiver has a discrete guard only.
  const std::string broadcast =
      document("broadcast chan b; int[0,1] v; clock x;",
               {Automaton("Snd").location("l0").location("l1").edge("l0", "l1", "", "b!"),
                Automaton("Rcv").location("r0").location("r1").edge("r0", "r1", "v == 0", "b?")},
               "system Snd, Rcv;");
  struct Case {
    const char* name;
    std::string document;
    std::string state;
    std::string transition;
    bool taken;
  };
  const std::string refused = "error\n$Transition_is_not_enabled.\n";
  const std::vector<Case> cases = {
      {"LoneSend", binary, "0 2 0 0 2 0 1", "1 0 0", false},
      {"LoneReceive", binary, "0 2 0 0 2 0 1", "1 1 1", false},
      {"SendAndReceiveOnOtherChannels", binary, "0 2 0 0 2 0 1", "2 0 0 1 0", false},
      {"Synchronisation", binary, "0 2 0 0 2 0 1", "2 0 0 1 1", true},
      {"SynchronisationReceiverFirst", binary, "0 2 0 0 2 0 1", "2 1 1 0 0", true},
      {"StepBesideACommittedProcess", committed, "0 2 0 0 2 0 1", "1 1 0", false},
      {"StepOfTheCommittedProcess", committed, "0 2 0 0 2 0 1", "1 0 0", true},
      {"LowerPriorityBlocked", priorities, "0 2 0 0 2 0 3", "2 0 0 1 0", false},
      {"LowerPriorityWhereTheHigherCannot", priorities, "0 2 0 0 2 0 1", "2 0 0 1 0", true},
      {"HigherPriority", priorities, "0 2 0 0 2 0 3", "2 0 1 1 1", true},
      {"BroadcastWithoutAReceiverThatCan", broadcast, "0 2 0 0 3 0 0 1", "1 0 0", false},
      {"BroadcastWithItsReceiver", broadcast, "0 2 0 0 3 0 0 1", "2 0 0 1 0", true},
      {"BroadcastNobodyCanReceive", broadcast, "0 2 0 0 3 1 0 1", "1 0 0", true},
      {"GuardedBroadcastSenderAloneWhereTheReceiverCan", guardedBroadcast(false), "0 2 0 0 2 0 1", "1 0 0", false},
      {"GuardedBroadcastSenderAloneWhereItCannot", guardedBroadcast(false), "0 2 0 0 2 0 3", "1 0 0", true},
      {"GuardedBroadcastWithItsReceiver", guardedBroadcast(false), "0 2 0 0 2 0 1", "2 0 0 1 0", true},
  };
  for (const Case& c : cases) {
    const std::string reply = replies(c.document, successorRequest(c.state, c.transition) + VERSION);
    if (c.taken) {
      EXPECT_TRUE(reply.starts_with("ok\n")) << c.name << "\n" << visible(reply);
    } else {
      EXPECT_EQ(reply, refused + versionReply()) << c.name;
    }
  }
}

TEST(ConcreteSimulation, InputEndingInsideTheTransitionIsRefused) {
  const Conversation run =
      converse(ZORVEL_SERVER_PATH, upload(GUARDED) + "concreteGetSuccessor\n" + guardedState(0, "3") + "\n0\n");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(run.output.ends_with("error\nProtocol violation when receiving state.\n")) << visible(run.output);
}

TEST(ConcreteSimulation, CommandsNeedAModel) {
  for (const char* command : {"concreteGetInitial\n", "concreteGetSuccessor\n"}) {
    const Conversation run = converse(ZORVEL_SERVER_PATH, std::string(command) + VERSION);
    EXPECT_TRUE(run.output.ends_with("error\nNo system received.\n" + versionReply())) << visible(run.output);
  }
}

// ---- A walk through a generated model.

/** A number of the written forms; "inf" and "-inf" are the infinities. */
double number(const std::string& token) {
  if (token == "inf") {
    return std::numeric_limits<double>::infinity();
  }
  if (token == "-inf") {
    return -std::numeric_limits<double>::infinity();
  }
  return std::stod(token);
}

struct Entry {
  double earliest;
  bool earliestStrict;
  double latest;
  bool latestStrict;
  std::string transition;  // the read form: n, then pid and edge index per edge
};

/**
 * A delay inside the window, from a few steps that keep the readings exact
 * in six decimals; false when none of them fits.
 */
bool delayInside(const Entry& e, double& delay) {
  for (double step : {0.0, 1.0 / 64, 0.5, 1.0}) {
    const double d = e.earliest + step;
    const bool afterStart = d > e.earliest || (d == e.earliest && !e.earliestStrict);
    const bool beforeEnd = d < e.latest || (d == e.latest && !e.latestStrict);
    if (d >= 0 && afterStart && beforeEnd) {
      delay = d;
      return true;
    }
  }
  return false;
}

/**
 * Fires an offered transition of every reached state, after a delay inside
 * its firing window, and checks that the server never refuses the step.
 */
void walk(const std::string& document, int steps) {
  ServerClient client(ZORVEL_SERVER_PATH);
  // Each request is followed by an unknown command of its own, whose error
  // reply marks where the request's reply ends.
  int exchanges = 0;
  auto exchange = [&](const std::string& request, std::string& reply) {
    const std::string marker = "mark" + std::to_string(++exchanges);
    const std::string markerReply = "error\n" + marker + ": Unknown command.\n";
    const std::size_t start = client.output().size();
    client.send(request + marker + "\n");
    if (!client.waitForOutputEnding(markerReply, std::chrono::seconds(30))) {
      return false;
    }
    reply = client.output().substr(start, client.output().size() - start - markerReply.size());
    return true;
  };
  std::string reply;
  ASSERT_TRUE(exchange(upload(document), reply));
  // The clocks of the model, the reference clock included, from the upload's clock line.
  const std::size_t clockLine = reply.find("\nt(0)");
  ASSERT_NE(clockLine, std::string::npos) << visible(reply);
  std::istringstream clockNames(reply.substr(clockLine + 1, reply.find('\n', clockLine + 1) - clockLine - 1));
  int clocks = 0;
  for (std::string name; clockNames >> name;) {
    ++clocks;
  }

  ASSERT_TRUE(exchange("concreteGetInitial\n", reply));
  ASSERT_TRUE(reply.starts_with("ok\n")) << visible(reply);
  std::string stateText = reply.substr(3, reply.size() - 3 - 3);  // drop "ok\n" and "\n.\n"
  std::string entriesText;
  bool first = true;

  for (int step = 0; step <= steps; ++step) {
    std::istringstream state(stateText);
    int processes = 0;
    state >> processes;
    std::string locations;
    for (int p = 0; p < processes; ++p) {
      std::string l;
      state >> l;
      locations += l + " ";
    }
    int count = 0;
    state >> count;
    std::string variables;
    for (int k = 0; k < count - clocks; ++k) {
      std::string value, zero;
      state >> value >> zero;
      variables += value + " ";
    }
    std::vector<double> readings;
    std::vector<bool> running;
    for (int k = 0; k < clocks; ++k) {
      std::string value, flag;
      state >> value >> flag;
      readings.push_back(number(value));
      running.push_back(flag == "1");
    }
    ASSERT_TRUE(state) << "step " << step << ": " << visible(stateText);

    if (!first) {
      // Pick an entry that a delay of exact readings can fire, starting at a
      // different entry each step.
      std::istringstream in(entriesText);
      std::vector<Entry> entries;
      for (std::string controllable; in >> controllable;) {
        Entry e;
        std::string t[9];
        for (std::string& token : t) {
          in >> token;
        }
        e.earliest = number(t[4]);
        e.earliestStrict = t[5] == "1";
        e.latest = number(t[6]);
        e.latestStrict = t[7] == "1";
        int edges = 0;
        in >> edges;
        e.transition = std::to_string(edges);
        for (int k = 0; k < 2 * edges; ++k) {
          std::string index;
          in >> index;
          e.transition += " " + index;
        }
        ASSERT_TRUE(in) << "step " << step << ": " << visible(entriesText);
        entries.push_back(e);
      }
      ASSERT_FALSE(entries.empty()) << "step " << step << ": nothing offered in " << visible(stateText);
      const Entry* chosen = nullptr;
      double delay = 0;
      for (std::size_t k = 0; k < entries.size() && chosen == nullptr; ++k) {
        const Entry& e = entries[(k + static_cast<std::size_t>(step)) % entries.size()];
        if (delayInside(e, delay)) {
          chosen = &e;
        }
      }
      ASSERT_NE(chosen, nullptr) << "step " << step << ": no entry can fire: " << visible(entriesText);
      std::ostringstream request;
      request.precision(17);
      request << "concreteGetSuccessor\n0 " << processes << ' ' << locations << count << ' ' << variables;
      for (int k = 0; k < clocks; ++k) {
        request << (k > 0 && running[static_cast<std::size_t>(k)] ? readings[static_cast<std::size_t>(k)] + delay
                                                                  : readings[static_cast<std::size_t>(k)])
                << ' ';
      }
      request << '\n' << chosen->transition << "\n.\n";
      if (step == steps) {
        break;
      }
      ASSERT_TRUE(exchange(request.str(), reply)) << "step " << step;
    } else {
      // The initial state, fired with no transition, offers its transitions.
      std::ostringstream request;
      request.precision(17);
      request << "concreteGetSuccessor\n0 " << processes << ' ' << locations << count << ' ' << variables;
      for (double r : readings) {
        request << r << ' ';
      }
      request << "\n0\n.\n";
      ASSERT_TRUE(exchange(request.str(), reply));
      first = false;
    }
    const std::size_t second = reply.find("ok\n", 3);
    ASSERT_TRUE(reply.starts_with("ok\n") && second != std::string::npos && reply.ends_with("\n.\n"))
        << "step " << step << ": " << visible(reply);
    stateText = reply.substr(3, second - 3);
    entriesText = reply.substr(second + 3, reply.size() - second - 3 - 3);
  }
  client.closeInput();
  EXPECT_EQ(client.waitForExit(std::chrono::seconds(30)), 0);
}

TEST(ConcreteSimulationWalk, FischerFiresWhatIsOffered) {
  walk(benchmodels::document(benchmodels::Model::Fischer, 3), 100);
}

TEST(ConcreteSimulationWalk, CsmaCdWithItsCommittedLocationFiresWhatIsOffered) {
  walk(benchmodels::document(benchmodels::Model::CsmaCd, 2), 100);
}

TEST(ConcreteSimulationWalk, GuardedBroadcastFiresEveryPieceOffered) {
  // Each send resets x; the receivers' guards cut it into pieces at 1 and 2.
  walk(document("broadcast chan b; clock x;",
                {Automaton("Snd").location("l0", "x <= 3").edge("l0", "l0", "", "b!", "x = 0"),
                 Automaton("Rcv")
                     .location("r0")
                     .location("r1")
                     .edge("r0", "r1", "x <= 2", "b?")
                     .edge("r1", "r0", "x >= 1", "b?"),
                 Automaton("Other").location("o0").edge("o0", "o0", "x > 1 && x < 2", "b?")},
                "system Snd, Rcv, Other;"),
       60);
}
}  // namespace
}  // namespace server::testing

// ---- In-process: the text forms, the state view and the stages.

namespace {
using modeltest::CompiledModel;
using server::GuardCollector;

TEST(ConcreteDelayBound, WrittenForms) {
  struct Case {
    double value;
    bool strict;
    const char* expected;
  };
  const Case cases[] = {
      {2, false, "2.000000 0 "},
      {2, true, "2.000000 1 "},
      {0.1234567, false, "0.123457 0 "},
      {-1, false, "-1.000000 0 "},
      {std::numeric_limits<double>::max(), false, "inf 1 "},
      {std::numeric_limits<double>::infinity(), true, "inf 1 "},
      {std::numeric_limits<double>::min(), false, "-inf 1 "},
      {-std::numeric_limits<double>::infinity(), true, "-inf 1 "},
      {1e300, false, nullptr},  // six decimals after 301 digits, all of them written
  };
  for (const Case& c : cases) {
    std::ostringstream out;
    server::writeDelayBound(out, c.value, c.strict);
    if (c.expected != nullptr) {
      EXPECT_EQ(out.str(), c.expected) << c.value;
    } else {
      EXPECT_EQ(out.str().size(), 301u + 7u + 3u) << out.str();
    }
  }
}

TEST(ConcreteGuardCollector, CollectsTheWindowOfTheConstraints) {
  CompiledModel model("clock x, y; process P() { state A; init A; } system P;");
  ConcreteState state(&model.system());
  state.clockValues()[1] = 3;  // x
  state.clockValues()[2] = 1;  // y
  using dbm::Constraint;
  // Raw bounds: 2c + 1 for <= c, 2c for < c.
  auto le = [](int c) { return 2 * c + 1; };
  auto lt = [](int c) { return 2 * c; };
  struct Case {
    const char* name;
    std::vector<Constraint> constraints;
    bool holds;
    double earliest;
    bool earliestStrict;
    double latest;
    bool latestStrict;
  };
  const double most = std::numeric_limits<double>::max();
  const std::vector<Case> cases = {
      {"Nothing", {}, true, 0, false, most, true},
      {"UpperNonStrict", {{1, 0, le(5)}}, true, 0, false, 2, false},
      {"UpperStrict", {{1, 0, lt(5)}}, true, 0, false, 2, true},
      {"EqualUppersStrictWins", {{1, 0, le(5)}, {2, 0, lt(3)}}, true, 0, false, 2, true},
      {"TighterUpperWins", {{1, 0, le(5)}, {2, 0, le(2)}}, true, 0, false, 1, false},
      {"LowerBound", {{0, 1, le(-4)}}, true, 1, false, most, true},
      {"StrictLowerBound", {{0, 1, lt(-4)}, {1, 0, le(9)}}, true, 1, true, 6, false},
      {"ViolatedNow", {{1, 0, le(2)}}, false, 0, false, most, true},
      {"StrictViolatedAtTheBound", {{1, 0, lt(3)}}, false, 0, false, most, true},
      {"DiagonalTestedOnly", {{1, 2, le(2)}}, true, 0, false, most, true},
      {"EmptyWindow", {{0, 1, le(-6)}, {1, 0, le(5)}}, false, 3, false, 2, false},
      {"PointWindow", {{0, 1, le(-5)}, {1, 0, le(5)}}, true, 2, false, 2, false},
      {"PointWindowStrict", {{0, 1, lt(-5)}, {1, 0, le(5)}}, false, 2, true, 2, false},
  };
  for (const Case& c : cases) {
    GuardCollector window(state);
    EXPECT_EQ(window.constrain(c.constraints.data(), static_cast<uint32_t>(c.constraints.size())), c.holds) << c.name;
    if (!c.holds && c.earliest == 0 && c.latest == most) {
      continue;  // answered before the window was complete
    }
    EXPECT_EQ(window.earliest, c.earliest) << c.name;
    EXPECT_EQ(window.earliestStrict, c.earliestStrict) << c.name;
    EXPECT_EQ(window.latest, c.latest) << c.name;
    EXPECT_EQ(window.latestStrict, c.latestStrict) << c.name;
  }
}

TEST(ConcreteGuardCollector, ReadingWithinTheToleranceHasNoTimeLeft) {
  CompiledModel model("clock x; process P() { state A; init A; } system P;");
  ConcreteState state(&model.system());
  state.clockValues()[1] = 5 + 5e-15;
  const dbm::Constraint atMostFive{1, 0, 11};
  GuardCollector window(state);
  EXPECT_TRUE(window.constrain(&atMostFive, 1));
  EXPECT_EQ(window.latest, 0.0);
  EXPECT_FALSE(window.latestStrict);
}

// x <= 1 || x >= 4 from x = 3 holds on two stretches; the view keeps one
// window, so it refuses instead of keeping the first disjunct's.
TEST(ConcreteGuardCollector, RefusesADisjunction) {
  CompiledModel model("clock x; process P() { state A; init A; } system P;");
  ConcreteState state(&model.system());
  state.clockValues()[1] = 3;
  GuardCollector window(state);
  EXPECT_THROW(model.formula("x <= 1 || x >= 4")->evaluate(&window), Bug);
}

TEST(ConcreteStateText, StateOutsideItsInvariantIsRefusedBeforeAnythingIsWritten) {
  CompiledModel model("clock x; process P() { state A { x <= 5 }; init A; } system P;");
  std::unique_ptr<ConcreteState> state = model.system().initialConcreteState();
  state->clockValues()[1] = 7;
  std::ostringstream out;
  try {
    server::writeConcreteState(out, *state);
    ADD_FAILURE() << "written: " << out.str();
  } catch (const server::ProtocolError& e) {
    EXPECT_STREQ(e.what(), "$State_violates_invariant");
  }
  EXPECT_EQ(out.str(), "");
}

TEST(ConcreteStateText, UndefinedInitialStateWritesNoReply) {
  CompiledModel model("int v = 1; process P() { state A { v == 0 }; init A; } system P;");
  std::ostringstream out;
  EXPECT_THROW(server::replyConcreteInitial(model.system(), out), InitialStateUndefinedException);
  EXPECT_EQ(out.str(), "");
}

TEST(ConcreteStateText, ReadFormRoundTrip) {
  CompiledModel model("clock x, y; int[0,9] v; meta int[-5,5] m; process P() { state A, B; init A; } system P;");
  ConcreteState state(&model.system());
  std::istringstream in("17 1 1 5 7 -3 0 2.25 0.5");
  server::readConcreteState(in, state);
  std::ostringstream out;
  server::writeConcreteState(out, state);
  EXPECT_EQ(out.str(), "1 1 5 7 0 -3 0 0 0 2.250000 1 0.500000 1 inf 1 ");
}

TEST(ConcreteTransition, AllGuardsAreCheckedBeforeAnyProcessMoves) {
  CompiledModel model(
      "clock x; int[0,3] v; process P() { state A, B; init A; trans A -> B { guard v == 0; assign v = 1; }; } "
      "process Q() { state C, D; init C; trans C -> D { guard x >= 2; }; } system P, Q;");
  ConcreteState state(&model.system());
  state.setLocation(0, &model.location("P", "A"));
  state.setLocation(1, &model.location("Q", "C"));
  state.clockValues()[1] = 1;
  Edge* tuple[] = {model.edge("P", "A", "B"), model.edge("Q", "C", "D"), nullptr};
  try {
    server::fireConcreteTransition(state, tuple);
    ADD_FAILURE() << "fired although Q's guard fails";
  } catch (const server::ProtocolError& e) {
    EXPECT_STREQ(e.what(), "$State_does_not_satisfy_guards_of_transition");
  }
  EXPECT_EQ(state.getLocation(0), &model.location("P", "A"));
  EXPECT_EQ(state.getLocation(1), &model.location("Q", "C"));
  EXPECT_EQ(state.variables.values[0], 0);

  state.clockValues()[1] = 2;
  server::fireConcreteTransition(state, tuple);
  EXPECT_EQ(state.getLocation(0), &model.location("P", "B"));
  EXPECT_EQ(state.getLocation(1), &model.location("Q", "D"));
  EXPECT_EQ(state.variables.values[0], 1);
}

/** Counts what reaches it and gives every state back. */
class CountingSink : public pipeline::Sink<Successor> {
 public:
  bool put(Successor* item) override {
    if (item != nullptr) {
      ++received;
      System::releaseState(item->state);
    }
    return true;
  }
  int received = 0;
};

TEST(ConcretePrintFilter, DroppedTransitionsGiveTheirStateBack) {
  // At x = 3 the guard x <= 2 is never reached again; x >= 1 already holds.
  CompiledModel model(
      "clock x; process P() { state A, B; init A; trans A -> B { guard x <= 2; }, A -> B { guard x >= 1; }; } "
      "system P;");
  System& system = model.system();
  ConcreteState state(&system);
  state.setLocation(0, &model.location("P", "A"));
  state.clockValues()[1] = 3;
  server::SuccessorSink end;
  CountingSink next;
  std::ostringstream out;
  server::PrintConcreteTransitionFilter printer(state, end, out);
  printer.connect(&next);

  // Two states in the pool, so that the filter's copy of the source is
  // taken from it: every state given back then shows in the count.
  SymbolicState* spare[] = {system.newState(), system.newState()};
  for (SymbolicState* s : spare) {
    System::releaseState(s);
  }
  struct Case {
    int nth;
    bool passed;
  };
  for (const Case c : {Case{0, false}, Case{1, true}}) {
    SymbolicState* symbolic = system.newState();
    state.copyToSymbolicState(*symbolic);
    Edge* tuple[] = {model.edge("P", "A", "B", c.nth), nullptr};
    Successor item(symbolic, EdgeTupleTable::global().intern(tuple));
    const std::size_t pooled = system.pooledStates();
    const int received = next.received;
    EXPECT_TRUE(printer.put(&item) == c.passed) << c.nth;
    EXPECT_EQ(next.received - received, c.passed ? 1 : 0) << c.nth;
    // The item's state is back, and so is the filter's copy of the source.
    EXPECT_EQ(system.pooledStates(), pooled + 1) << c.nth;
  }
  // Only the passed transition has an entry; its successor never reached the sink.
  EXPECT_EQ(out.str(), "0 0.000000 0 inf 1 0.000000 1 -1.000000 0 0 1 0 1 ");
}
}  // namespace

namespace {
TEST(ConcreteSuccessorReply, GuardedBroadcastPiecesGiveEveryStateBack) {
  // The pieces of the send reach the sink after the end of the batch; the
  // check of the fired transition runs the stages once more on the source.
  CompiledModel model(
      "clock x; broadcast chan b;"
      "process Snd() { state L0 { x <= 5 }, L1; init L0; trans L0 -> L1 { sync b!; }; }"
      "process Rcv() { state R0, R1; init R0; trans R0 -> R1 { guard x <= 2; sync b?; }; }"
      "system Snd, Rcv;");
  System& system = model.system();
  FilterConfiguration stages;
  stages.setFactory(stages::SUCCESSOR_FILTER, createSuccessorFilterBroadcast);
  SymbolicState* spare[] = {system.newState(), system.newState(), system.newState(), system.newState()};
  for (SymbolicState* s : spare) {
    System::releaseState(s);
  }
  struct Case {
    const char* name;
    const char* request;
    const char* reply;  // the reply's beginning, or the refusal's text
    bool refused;
  };
  const Case cases[] = {
      {"Listing", "0 2 0 0 2 0 0\n0\n.\n", "ok\n2 0 0 2 0 0 0.000000 1 5.000000 0 ok\n0 2.000000 1", false},
      {"SenderAlone", "0 2 0 0 2 0 3\n1 0 0\n.\n", "ok\n2 1 0 2 0 0 3.000000 1 inf 1 ok\n\n.\n", false},
      {"SenderAloneWhereTheReceiverCan", "0 2 0 0 2 0 1\n1 0 0\n.\n", "$Transition_is_not_enabled", true},
  };
  for (const Case& c : cases) {
    const std::size_t pooled = system.pooledStates();
    std::istringstream in(c.request);
    std::ostringstream out;
    try {
      server::replyConcreteSuccessor(system, stages, in, out);
      EXPECT_FALSE(c.refused) << c.name << ": " << out.str();
      EXPECT_EQ(out.str().substr(0, std::string(c.reply).size()), c.reply) << c.name;
    } catch (const server::ProtocolError& e) {
      EXPECT_TRUE(c.refused) << c.name << ": " << e.what();
      EXPECT_STREQ(e.what(), c.reply) << c.name;
      EXPECT_EQ(out.str(), "") << c.name;
    }
    EXPECT_EQ(system.pooledStates(), pooled) << c.name;
  }
}
}  // namespace
