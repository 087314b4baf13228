// The symbolic simulator: getInitialState and getTransitions over pipes,
// byte for byte; the read form of a symbolic state and its refusals in
// process; and a long walk through a generated Fischer model in which every
// step sends back a successor of the previous reply.
#include "ModelDocuments.h"
#include "ServerClient.h"
#include "bench/support/BenchModels.h"
#include "server/Commands.h"
#include "server/ProtocolError.h"
#include "server/Session.h"
#include "server/SymbolicSimulation.h"
#include "tests/support/CompiledModel.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace server::testing {
namespace {
const std::string VERSION_REPLY = "ok\nZORVEL version 0..1..0, December 2026 -- server...\n";

std::string options(const std::string& lines) { return "setOptions\n" + lines + ".\n"; }

std::string errorReply(const std::string& text) { return "error\n" + text + ".\n"; }

// Two processes without clocks; P can move from A to B, Q stays in Q0.
const std::string TWO_PROCESSES =
    "<nta><declaration>int[0,3] v = 2;</declaration>"
    "<template><name>P</name><location id=\"a\"><name>A</name></location>"
    "<location id=\"b\"><name>B</name></location><init ref=\"a\"/>"
    "<transition><source ref=\"a\"/><target ref=\"b\"/></transition></template>"
    "<template><name>Q</name><location id=\"q\"><name>Q0</name></location><init ref=\"q\"/></template>"
    "<system>system P, Q;</system></nta>";

// One clock x and v in [0,5]. A (x <= 5) goes to B after x >= 2 setting v
// to 1, and to C (x <= 3) after x >= 4, which C's invariant refuses. B and
// C have no edges. Locations A, B, C are 0, 1, 2; clocks 0 and 1.
const std::string CLOCK_MODEL =
    "<nta><declaration>int[0,5] v; clock x;</declaration><template><name>P</name>"
    "<location id=\"a\"><name>A</name><label kind=\"invariant\">x &lt;= 5</label></location>"
    "<location id=\"b\"><name>B</name></location>"
    "<location id=\"c\"><name>C</name><label kind=\"invariant\">x &lt;= 3</label></location>"
    "<init ref=\"a\"/>"
    "<transition><source ref=\"a\"/><target ref=\"b\"/><label kind=\"guard\">x &gt;= 2</label>"
    "<label kind=\"assignment\">v = 1</label></transition>"
    "<transition><source ref=\"a\"/><target ref=\"c\"/><label kind=\"guard\">x &gt;= 4</label></transition>"
    "</template><system>system P;</system></nta>";

// The strict invariant x < 5 in the only location.
const std::string STRICT_INVARIANT =
    "<nta><declaration>clock x;</declaration><template><name>P</name>"
    "<location id=\"a\"><name>A</name><label kind=\"invariant\">x &lt; 5</label></location>"
    "<init ref=\"a\"/></template><system>system P;</system></nta>";

// A committed initial location with an edge out of it.
const std::string COMMITTED_START =
    "<nta><declaration>clock x;</declaration><template><name>P</name>"
    "<location id=\"a\"><name>A</name><committed/></location><location id=\"b\"><name>B</name></location>"
    "<init ref=\"a\"/><transition><source ref=\"a\"/><target ref=\"b\"/></transition></template>"
    "<system>system P;</system></nta>";

struct ReplyCase {
  const char* name;
  std::string setup;  // commands before the upload
  std::string document;
  std::string commands;
  std::string expected;
};

void checkReplies(const std::vector<ReplyCase>& cases) {
  for (const ReplyCase& c : cases) {
    EXPECT_EQ(repliesTo(c.document, c.commands, c.setup), c.expected) << c.name;
  }
}

TEST(GetInitialState, WritesTheInitialStateInEitherZoneFormat) {
  checkReplies({
      // Only the reference clock: format 0 writes its diagonal entry.
      {"NoClocksFullFormat", options("zoneFormat 0\n"), TWO_PROCESSES, "getInitialState\n",
       "ok\n0 0 \n.\n0 0 0\n.\n.\n2 \n.\n"},
      {"NoClocksMinimalFormat", "", TWO_PROCESSES, "getInitialState\n", "ok\n0 0 \n.\n.\n2 \n.\n"},
      // x < 5 is row 1, column 0, bound 2 * 5 + 1.
      {"StrictUpperBound", "", STRICT_INVARIANT, "getInitialState\n", "ok\n0 \n.\n0 1 0\n.\n1 0 11\n.\n.\n\n.\n"},
      {"StrictUpperBoundFullFormat", options("zoneFormat 0\n"), STRICT_INVARIANT, "getInitialState\n",
       "ok\n0 \n.\n0 0 0\n.\n0 1 0\n.\n1 0 11\n.\n1 1 0\n.\n.\n\n.\n"},
      // Time may not pass in a committed location: x stays 0.
      {"CommittedLocationDoesNotDelay", "", COMMITTED_START, "getInitialState\n",
       "ok\n0 \n.\n0 1 0\n.\n1 0 0\n.\n.\n\n.\n"},
      // The state does not change between two requests.
      {"Repeated", "", TWO_PROCESSES, "getInitialState\ngetInitialState\n",
       "ok\n0 0 \n.\n.\n2 \n.\nok\n0 0 \n.\n.\n2 \n.\n"},
  });
}

// The state A with 0 <= x <= 5 and v = 5 in the read form, and the reply:
// A -> B enabled from x >= 2 (written "0 1 -4"), A -> C refused by C's
// invariant from x >= 4, and nothing deadlocked.
const std::string STATE_IN_A = "0 \n.\n1\n0 10\n.\n.\n5 \n.\n";
const std::string TRANSITIONS_OF_A =
    "ok\n"
    "0\n0 \n.\n0 1 -4\n.\n1 0 10\n.\n.\n5 \n.\n1 0 1\n\n.\n1 \n.\n0 1 -4\n.\n.\n1 \n.\n"
    "2\n0 \n.\n0 1 -8\n.\n1 0 10\n.\n.\n5 \n.\n1 0 2\n\n.\n"
    "\n.\n";

TEST(GetTransitions, ListsEnabledRefusedAndDeadlockedParts) {
  checkReplies({
      {"EnabledAndRefusedByInvariant", "", CLOCK_MODEL, "getTransitions\n" + STATE_IN_A, TRANSITIONS_OF_A},
      // B has no edges: the whole zone x >= 2 is deadlocked.
      {"DeadlockedOnly", "", CLOCK_MODEL, "getTransitions\n1 \n.\n0\n1 -4\n.\n.\n1 \n.\n",
       "ok\n1\n1 \n.\n0 1 -4\n.\n.\n1 \n.\n\n.\n"},
      {"DeadlockedFullFormat", options("zoneFormat 0\n"), CLOCK_MODEL, "getTransitions\n1 \n.\n0\n1 -4\n.\n.\n1 \n.\n",
       "ok\n1\n1 \n.\n0 0 0\n.\n0 1 -4\n.\n1 1 0\n.\n.\n1 \n.\n\n.\n"},
      // Without constraints the zone is every x >= 0, past A's invariant
      // too (the state is the client's): A -> B from x >= 2, A -> C refused,
      // and from x > 5 on (written "0 1 -9") nothing can be taken.
      {"NoConstraintsSent", "", CLOCK_MODEL, "getTransitions\n0 \n.\n.\n0 \n.\n",
       "ok\n0\n0 \n.\n0 1 -4\n.\n.\n0 \n.\n1 0 1\n\n.\n1 \n.\n0 1 -4\n.\n.\n1 \n.\n"
       "2\n0 \n.\n0 1 -8\n.\n.\n0 \n.\n1 0 2\n\n.\n"
       "1\n0 \n.\n0 1 -9\n.\n.\n0 \n.\n"
       "\n.\n"},
      // An empty zone has no transitions and nothing deadlocked.
      {"EmptyZone", "", CLOCK_MODEL, "getTransitions\n0 \n.\n0\n0 -2\n.\n.\n0 \n.\n", "ok\n\n.\n"},
  });
}

TEST(GetTransitions, HiddenClockAndDepthCounterAreNeitherWrittenNorExpected) {
  // Shortest traces add the meta variable "#depth", fastest traces the
  // clock "#tau": the client sees the same states as without them.
  for (const std::string& setup : {options("trace 2\n"), options("trace 3\n")}) {
    checkReplies({
        {"Initial", setup, CLOCK_MODEL, "getInitialState\n", "ok\n0 \n.\n0 1 0\n.\n1 0 10\n.\n.\n0 \n.\n"},
        {"InitialFullFormat", setup + options("zoneFormat 0\n"), CLOCK_MODEL, "getInitialState\n",
         "ok\n0 \n.\n0 0 0\n.\n0 1 0\n.\n1 0 10\n.\n1 1 0\n.\n.\n0 \n.\n"},
        {"Transitions", setup, CLOCK_MODEL, "getTransitions\n" + STATE_IN_A, TRANSITIONS_OF_A},
    });
  }
}

struct RefusalCase {
  const char* name;
  std::string request;  // what follows the command line
  std::string message;
};

TEST(GetTransitions, RefusesMalformedStatesAndServesTheNextCommand) {
  const std::string INCONSISTENT = "$State_inconsistent_with_current_system";
  const std::string BAD_INTEGER = "Bad integer value";
  const std::vector<RefusalCase> cases = {
      {"LocationIndexEqualToCount", "3 \n.\n.\n0 \n.\n", INCONSISTENT},
      {"NegativeLocationIndex", "-1 \n.\n.\n0 \n.\n", INCONSISTENT},
      {"RowClockEqualToCount", "0 \n.\n2\n0 10\n.\n.\n0 \n.\n", INCONSISTENT},
      {"ColumnClockEqualToCount", "0 \n.\n1\n2 10\n.\n.\n0 \n.\n", INCONSISTENT},
      {"NegativeClock", "0 \n.\n-1\n0 10\n.\n.\n0 \n.\n", INCONSISTENT},
      // Bounds the zone arithmetic cannot add without overflow.
      {"UpperBoundBeyondZoneArithmetic", "0 \n.\n1\n0 2147483600\n.\n.\n0 \n.\n", INCONSISTENT},
      {"LowerBoundBeyondZoneArithmetic", "0 \n.\n0\n1 -2147483600\n.\n.\n0 \n.\n", INCONSISTENT},
      {"VariableAboveItsRange", "0 \n.\n.\n6 \n.\n", INCONSISTENT},
      {"VariableBelowItsRange", "0 \n.\n.\n-1 \n.\n", INCONSISTENT},
      {"LocationNotANumber", "A \n.\n.\n0 \n.\n", BAD_INTEGER},
      {"ConstraintLineWithoutInteger", "0 \n.\nx\n0 10\n.\n.\n0 \n.\n", BAD_INTEGER},
      {"EmptyConstraintLine", "0 \n.\n\n0 10\n.\n.\n0 \n.\n", BAD_INTEGER},
      {"BoundNotANumber", "0 \n.\n1\n0 ten\n.\n.\n0 \n.\n", BAD_INTEGER},
      {"VariableNotANumber", "0 \n.\n.\nfive \n.\n", BAD_INTEGER},
      {"NumberBeyond32Bits", "0 \n.\n.\n4294967296 \n.\n", BAD_INTEGER},
      // The written form of a constraint is not the read form: the line
      // "1 0 10" gives the row only, and the column must follow it.
      {"WrittenFormSentBack", "0 \n.\n1 0 10\n.\n.\n5 \n.\n", BAD_INTEGER},
      // The request ends early and the next command line stands where a
      // number belongs.
      {"CutBeforeLocations", "", BAD_INTEGER},
      {"CutBeforeVariables", "0 \n.\n.\n", BAD_INTEGER},
  };
  for (const RefusalCase& c : cases) {
    const std::string replies = repliesTo(CLOCK_MODEL, "getTransitions\n" + c.request + "version\n");
    const std::string error = errorReply(c.message);
    EXPECT_EQ(replies.substr(0, error.size()), error) << c.name << "\n" << visible(replies);
    ASSERT_GE(replies.size(), VERSION_REPLY.size()) << c.name;
    EXPECT_EQ(replies.substr(replies.size() - VERSION_REPLY.size()), VERSION_REPLY) << c.name << "\n"
                                                                                    << visible(replies);
  }
}

TEST(GetTransitions, InputEndingInsideTheStateIsRefused) {
  const std::string VIOLATION = "Protocol violation when receiving state";
  const std::vector<RefusalCase> cases = {
      {"EndsAfterLocations", "0 \n", VIOLATION},
      {"EndsBeforeConstraintLine", "0 \n.\n", VIOLATION},
      {"EndsAfterConstraint", "0 \n.\n1\n0 10\n", VIOLATION},
      {"EndsAfterVariables", "0 \n.\n.\n5 ", VIOLATION},
      {"EndsBeforeVariables", "0 \n.\n.\n", "Bad integer value"},
      {"EndsInsideConstraint", "0 \n.\n1\n0", "Bad integer value"},
  };
  for (const RefusalCase& c : cases) {
    EXPECT_EQ(repliesTo(CLOCK_MODEL, "getTransitions\n" + c.request), errorReply(c.message)) << c.name;
  }
}

// ---- The read form in process.

class ReadSymbolicState : public ::testing::Test {
 protected:
  modeltest::CompiledModel model{modeltest::XmlDocument{CLOCK_MODEL}, modeltest::CompileOptions{.depthVariable = true}};

  SymbolicStateHandle read(const std::string& text) {
    std::istringstream in(text);
    return readSymbolicState(in, model.system());
  }

  /** The message of the ProtocolError that reading `text` raises; "" when it reads. */
  std::string refusal(const std::string& text) {
    try {
      read(text);
    } catch (const ProtocolError& e) {
      return e.what();
    }
    return "";
  }
};

TEST_F(ReadSymbolicState, ReadsLocationsZoneAndVariables) {
  std::istringstream in(STATE_IN_A + "next");
  SymbolicStateHandle state = readSymbolicState(in, model.system());
  EXPECT_EQ(model.locations(*state), "P.A");
  EXPECT_EQ(model.value(*state, "v"), 5);
  EXPECT_EQ(model.value(*state, "#depth"), 0);
  std::ostringstream written;
  writeSymbolicState(written, *state, 1);
  EXPECT_EQ(written.str(), "0 \n.\n0 1 0\n.\n1 0 10\n.\n.\n5 \n.\n");
  // Nothing beyond the state was read.
  std::string rest;
  in >> rest;
  EXPECT_EQ(rest, "next");
}

TEST_F(ReadSymbolicState, EveryCutOfAStateIsRefusedAndGivesItsStateBack) {
  read(STATE_IN_A);
  const std::size_t pooled = model.system().pooledStates();
  for (std::size_t length = 0; length < STATE_IN_A.size(); ++length) {
    const std::string cut = STATE_IN_A.substr(0, length);
    const std::string message = refusal(cut);
    EXPECT_TRUE(message == "Bad integer value" || message == "Protocol violation when receiving state")
        << visible(cut) << " gave " << message;
    EXPECT_EQ(model.system().pooledStates(), pooled) << visible(cut);
  }
}

TEST_F(ReadSymbolicState, BoundsAtTheLimitsOfTheZoneArithmetic) {
  struct BoundCase {
    const char* constraint;  // row line, then column and bound
    bool accepted;
    dbm::RawBound entry;  // the zone's entry afterwards
  };
  const BoundCase cases[] = {
      {"1\n0 2147483647", true, dbm::RAW_INFINITY},  // infinity constrains nothing
      {"1\n0 1073741823", true, MAX_CLIENT_BOUND},   {"1\n0 1073741824", false, 0},
      {"0\n1 -1073741821", true, -MAX_CLIENT_BOUND}, {"0\n1 -1073741823", false, 0},
  };
  for (const BoundCase& c : cases) {
    const std::string text = std::string("0 \n.\n") + c.constraint + "\n.\n.\n0 \n.\n";
    if (!c.accepted) {
      EXPECT_EQ(refusal(text), "$State_inconsistent_with_current_system") << c.constraint;
      continue;
    }
    SymbolicStateHandle state = read(text);
    ASSERT_EQ(state->zone.size(), 1) << c.constraint;
    const dbm::RawBound* m = state->zone.firstNode()->zone.matrix();
    const bool upper = c.constraint[0] == '1';
    EXPECT_EQ(upper ? m[2] : m[1], c.entry) << c.constraint;
  }
}

TEST_F(ReadSymbolicState, ZoneFormatOtherThanZeroOrOneIsABug) {
  SymbolicStateHandle state = read(STATE_IN_A);
  std::ostringstream out;
  EXPECT_THROW(writeSymbolicState(out, *state, 2), Bug);
}

// ---- The whole command in process: every state goes back to the pool.

TEST(GetTransitionsInProcess, GivesEveryStateBack) {
  Session session;
  std::istringstream document(upload(CLOCK_MODEL).substr(std::string("newXMLSystem3\n").size()));
  std::ostringstream uploadReply;
  handleNewXMLSystem3(session, document, uploadReply);
  ASSERT_EQ(uploadReply.str().substr(0, 5), "ok\n.\n");

  const auto pooledAfter = [&](const std::string& request) {
    std::istringstream in(request);
    std::ostringstream out;
    try {
      handleGetTransitions(session, in, out);
    } catch (const ProtocolError&) {
    }
    return session.checker->getSystem()->pooledStates();
  };
  for (const std::string& request : {STATE_IN_A, std::string("1 \n.\n0\n1 -4\n.\n.\n1 \n.\n"),
                                     std::string("0 \n.\n0\n1 -2\n.\n.\n0 \n.\n"), std::string("0 \n.\n.\n6 \n.\n")}) {
    const std::size_t first = pooledAfter(request);
    EXPECT_EQ(pooledAfter(request), first) << visible(request);
  }
}

// ---- A walk through Fischer's protocol.

/** One state of a reply: as written, and converted to the read form. */
struct ParsedState {
  std::string written;
  std::string readForm;
};

/** One entry of a getTransitions reply. */
struct Entry {
  char kind;  // '0', '1' or '2'
  ParsedState source;
  std::vector<std::string> edgeIds;  // "process id" lines of the transition
  ParsedState target;
};

/** Reads the lines of a reply; malformed text raises std::runtime_error. */
class ReplyParser {
 public:
  explicit ReplyParser(const std::string& text) {
    std::size_t at = 0;
    while (at < text.size()) {
      const std::size_t end = text.find('\n', at);
      if (end == std::string::npos) {
        throw std::runtime_error("a reply line without its line end");
      }
      lines.push_back(text.substr(at, end - at));
      at = end + 1;
    }
  }

  std::string next() {
    if (at == lines.size()) {
      throw std::runtime_error("the reply ends early");
    }
    return lines[at++];
  }
  void expect(const std::string& wanted) {
    const std::string line = next();
    if (line != wanted) {
      throw std::runtime_error("expected \"" + wanted + "\", found \"" + line + "\"");
    }
  }
  bool done() const { return at == lines.size(); }

  ParsedState state() {
    ParsedState s;
    const std::string locations = next();
    expect(".");
    s.written = locations + "\n.\n";
    s.readForm = locations + "\n.\n";
    for (std::string line = next(); line != "."; line = next()) {
      std::istringstream fields(line);
      std::string i, j, bound;
      if (!(fields >> i >> j >> bound)) {
        throw std::runtime_error("a constraint line \"" + line + "\"");
      }
      expect(".");
      s.written += line + "\n.\n";
      s.readForm += i + "\n" + j + " " + bound + "\n.\n";
    }
    const std::string variables = next();
    expect(".");
    s.written += ".\n" + variables + "\n.\n";
    s.readForm += ".\n" + variables + "\n.\n";
    return s;
  }

  /** The entries of a whole getTransitions reply. */
  std::vector<Entry> transitions() {
    expect("ok");
    std::vector<Entry> entries;
    for (std::string tag = next(); !tag.empty(); tag = next()) {
      Entry e{tag[0], state(), {}, {}};
      if (tag == "0" || tag == "2") {
        std::istringstream head(next());
        int count = 0;
        std::string first, second;
        head >> count >> first >> second;
        e.edgeIds.push_back(first + " " + second);
        for (std::string line = next(); !line.empty(); line = next()) {
          e.edgeIds.push_back(line);
        }
        expect(".");
        if (tag == "0") {
          e.target = state();
        }
      } else if (tag != "1") {
        throw std::runtime_error("an entry tagged \"" + tag + "\"");
      }
      entries.push_back(e);
    }
    expect(".");
    return entries;
  }

 private:
  std::vector<std::string> lines;
  std::size_t at = 0;
};

TEST(GetTransitions, WalkThroughFischersProtocol) {
  // The edges of P without clock guards, by their identifier in the
  // document: A -> req (1), wait -> req (3), cs -> A (5).
  const std::set<std::string> UNGUARDED = {"1", "3", "5"};
  ServerClient client(ZORVEL_SERVER_PATH);
  std::size_t seen = 0;
  int requests = 0;
  // Each request is followed by a line the server answers with an error
  // naming it, so the end of every reply is known.
  const auto exchange = [&](const std::string& request) {
    const std::string marker = "end" + std::to_string(++requests);
    const std::string ending = errorReply(marker + ": Unknown command");
    client.send(request + marker + "\n");
    if (!client.waitForOutputEnding(ending, std::chrono::seconds(30))) {
      throw std::runtime_error("no reply to " + visible(request));
    }
    const std::string reply = client.output().substr(seen, client.output().size() - seen - ending.size());
    seen = client.output().size();
    return reply;
  };
  exchange(upload(benchmodels::document(benchmodels::Model::Fischer, 3)));

  std::mt19937 random(20240611);
  std::string replyText = exchange("getInitialState\n");
  ParsedState current;
  try {
    ReplyParser initial(replyText);
    initial.expect("ok");
    current = initial.state();
  } catch (const std::runtime_error& e) {
    FAIL() << "initial state: " << e.what() << "\n" << visible(replyText);
  }
  int unguardedChecked = 0;
  for (int step = 0; step < 300; ++step) {
    replyText = exchange("getTransitions\n" + current.readForm);
    std::vector<Entry> successors;
    try {
      for (const Entry& e : ReplyParser(replyText).transitions()) {
        if (e.kind == '0') {
          const std::string id = e.edgeIds.front().substr(e.edgeIds.front().find(' ') + 1);
          if (e.edgeIds.size() == 1 && UNGUARDED.count(id) != 0) {
            EXPECT_EQ(e.source.written, current.written) << "step " << step;
            ++unguardedChecked;
          }
          successors.push_back(e);
        }
      }
    } catch (const std::runtime_error& e) {
      FAIL() << "step " << step << ": " << e.what() << "\n" << visible(replyText);
    }
    ASSERT_FALSE(successors.empty()) << "step " << step << "\n" << visible(replyText);
    current = successors[random() % successors.size()].target;
  }
  EXPECT_GT(unguardedChecked, 0);
}
}  // namespace
}  // namespace server::testing
