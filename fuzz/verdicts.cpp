// Verdicts must not depend on how the state space is searched. The input's
// bytes are decoded into a small network of timed automata that is always
// well formed (one to three processes with a few locations each, one or two
// clocks per process, bounded integers, guards, invariants and updates with
// small constants, maybe a binary or broadcast channel, urgent and
// committed locations) and into state properties over it. The same queries
// are then asked under a table of option settings (search order,
// representation, reduction, extrapolation, trace kind, reuse of the state
// space, hash table size): the reference setting in a session of its own,
// then one to three settings (rows of a table or decoded from the input)
// in one session whose options change between the rounds, and the last of
// them again in a new session. Every input is also asked under the
// reference with max-bound extrapolation chosen explicitly and under the
// reference with some trace, each in a session of its own, so that the
// automatic choice for the deadlock queries (the lower/upper abstraction,
// its deadlocks confirmed by their traces) and for the liveness queries
// E[], A<> and --> over both properties (the lower/upper abstraction, its
// lassos, deadlocks and unbounded delays confirmed by a replay of their
// traces) is compared with the max-bound search on every input. Sup and inf queries over a clock and the integers
// are asked under those three settings only (fresh sessions each), and their
// bounds must be the same under all three: the automatic choice searches
// the clocks other than the formula's under the lower/upper abstraction, the
// explicit max-bound setting keeps every clock at its maximal constant. A
// supremum of a clock has the clock bounded in its condition, so that no
// setting falls back to the search without a bound for the clock (which
// need not end on a loop that never resets it). The searches after the
// reference sessions run on one to four worker threads (decoded last): the
// reference setting once more, sup and inf included, then the option
// rounds; several workers must give the one-thread verdicts and bounds.
//
// A fault, printed with the model, the queries and the two replies before
// the target aborts:
//   - an exact search answers "maybe", or any search answers a definite
//     verdict other than the reference setting's;
//   - a query is answered with an error reply or with the verdict "E";
//   - a sup or inf query is not answered "T" with the same bounds under the
//     three reference settings;
//   - E<> p and A[] !(p) (and E[] p and A<> !(p)) are not answered with
//     opposite verdicts;
//   - a trace that shows E<> p satisfied or A[] !(p) violated ends in a
//     state whose locations and integer values make p false whatever the
//     clocks are; one that shows E[] q satisfied or A<> !(q) violated has
//     such a state for q anywhere.
// Approximate searches may answer "maybe": the representations 2
// (under-approximation by bit-state hashing) and 3 (over-approximation by
// convex hulls), and lower/upper extrapolation chosen explicitly for a
// query other than reachability or invariance without deadlock. Their
// definite answers must still agree.
#include "fuzz/FuzzTarget.h"
#include "fuzz/ReplyText.h"
#include "server/CommandLoop.h"
#include "server/Session.h"
#include "verifier/ParallelReachability.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {
using fuzz::readLine;
/** Reads small choices from the input; an exhausted input reads as zeros. */
class Choices {
 public:
  Choices(const uint8_t* data, std::size_t size) : data(data), size(size) {}
  /** A value from 0 to n - 1. */
  int below(int n) { return at < size ? data[at++] % n : 0; }
  bool flag() { return below(2) == 1; }

 private:
  const uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
};

constexpr int MAX_PROCESSES = 3;
constexpr int MAX_LOCATIONS = 4;
constexpr int MAX_INTS = 2;
constexpr const char* COMPARISONS[] = {"<", "<=", "==", ">=", ">"};
constexpr const char* ESCAPED_COMPARISONS[] = {"&lt;", "&lt;=", "==", "&gt;=", "&gt;"};

/** One atomic state property: a location, an integer or a clock compared with a constant. */
struct Atom {
  enum Kind { Location, Integer, Clock } kind;
  int subject;   // process, integer or clock number
  int location;  // for Location
  int comparison;
  int constant;

  std::string text() const {
    switch (kind) {
      case Location:
        return "P" + std::to_string(subject) + ".L" + std::to_string(location);
      case Integer:
        return "v" + std::to_string(subject) + " " + COMPARISONS[comparison] + " " + std::to_string(constant);
      case Clock:
        return "x" + std::to_string(subject) + " " + COMPARISONS[comparison] + " " + std::to_string(constant);
    }
    return "";
  }
};

bool compare(int value, int comparison, int constant) {
  switch (comparison) {
    case 0:
      return value < constant;
    case 1:
      return value <= constant;
    case 2:
      return value == constant;
    case 3:
      return value >= constant;
    default:
      return value > constant;
  }
}

/** A state property: one atom, two atoms joined by && or ||, or a negated atom. */
struct Property {
  std::vector<Atom> atoms;
  enum Form { Single, And, Or, Not } form = Single;

  std::string text() const {
    switch (form) {
      case Single:
        return atoms[0].text();
      case And:
        return "(" + atoms[0].text() + ") && (" + atoms[1].text() + ")";
      case Or:
        return "(" + atoms[0].text() + ") || (" + atoms[1].text() + ")";
      case Not:
        return "!(" + atoms[0].text() + ")";
    }
    return "";
  }

  /**
   * The property's value on a state with these locations and integer
   * values; empty when it depends on the clocks.
   */
  std::optional<bool> discreteValue(const std::vector<int>& locations, const std::vector<int>& ints) const {
    auto value = [&](const Atom& a) -> std::optional<bool> {
      switch (a.kind) {
        case Atom::Location:
          return locations[a.subject] == a.location;
        case Atom::Integer:
          return compare(ints[a.subject], a.comparison, a.constant);
        case Atom::Clock:
          return std::nullopt;
      }
      return std::nullopt;
    };
    const std::optional<bool> first = value(atoms[0]);
    switch (form) {
      case Single:
        return first;
      case Not:
        return first ? std::optional<bool>(!*first) : std::nullopt;
      case And: {
        const std::optional<bool> second = value(atoms[1]);
        if ((first && !*first) || (second && !*second))
          return false;
        if (first && second)
          return true;
        return std::nullopt;
      }
      case Or: {
        const std::optional<bool> second = value(atoms[1]);
        if ((first && *first) || (second && *second))
          return true;
        if (first && second)
          return false;
        return std::nullopt;
      }
    }
    return std::nullopt;
  }
};

/** The decoded network: its document and what queries may name. */
struct Network {
  int processes = 1;
  int locations[MAX_PROCESSES] = {};
  int ints = 0;
  int intMax = 1;
  int clocks = 0;
  int firstClock[MAX_PROCESSES] = {};
  int clockCount[MAX_PROCESSES] = {};
  /**
   * A broadcast receiver has a clock guard: the deadlock predicate is then
   * refused (the successor computation cannot tell a deadlock apart).
   */
  bool guardedBroadcastReceiver = false;
  std::string document;
};

std::string clockName(int clock) { return "x" + std::to_string(clock); }

/** A guard atom over the process's clocks and the integers, XML-escaped; `onClock` tells which. */
std::string guardAtom(Choices& in, const Network& net, int process, bool& onClock) {
  onClock = !(net.ints > 0 && in.flag());
  if (!onClock) {
    const int v = in.below(net.ints);
    return "v" + std::to_string(v) + " " + ESCAPED_COMPARISONS[in.below(5)] + " " +
           std::to_string(in.below(net.intMax + 1));
  }
  const int clock = net.firstClock[process] + in.below(net.clockCount[process]);
  return clockName(clock) + " " + ESCAPED_COMPARISONS[in.below(5)] + " " + std::to_string(in.below(7));
}

std::string update(Choices& in, const Network& net, int process) {
  if (net.ints > 0 && in.flag()) {
    const std::string v = "v" + std::to_string(in.below(net.ints));
    if (in.flag())
      return v + " = " + std::to_string(in.below(net.intMax + 1));
    return v + " = (" + v + " + 1) % " + std::to_string(net.intMax + 1);
  }
  return clockName(net.firstClock[process] + in.below(net.clockCount[process])) + " = 0";
}

Network decodeNetwork(Choices& in) {
  Network net;
  net.processes = 1 + in.below(MAX_PROCESSES);
  net.ints = in.below(MAX_INTS + 1);
  net.intMax = 1 + in.below(3);
  const int channel = in.below(3);  // 0 none, 1 binary, 2 broadcast
  for (int p = 0; p < net.processes; ++p) {
    net.locations[p] = 2 + in.below(MAX_LOCATIONS - 1);
    net.firstClock[p] = net.clocks;
    net.clockCount[p] = 1 + in.below(2);
    net.clocks += net.clockCount[p];
  }

  std::string doc = "<nta><declaration>";
  for (int v = 0; v < net.ints; ++v)
    doc += "int[0," + std::to_string(net.intMax) + "] v" + std::to_string(v) + ";";
  doc += "clock ";
  for (int c = 0; c < net.clocks; ++c)
    doc += (c > 0 ? ", " : "") + clockName(c);
  doc += ";";
  if (channel == 1)
    doc += "chan c;";
  else if (channel == 2)
    doc += "broadcast chan c;";
  doc += "</declaration>";

  for (int p = 0; p < net.processes; ++p) {
    const std::string id = "p" + std::to_string(p) + "l";
    doc += "<template><name>P" + std::to_string(p) + "</name>";
    for (int l = 0; l < net.locations[p]; ++l) {
      doc += "<location id=\"" + id + std::to_string(l) + "\"><name>L" + std::to_string(l) + "</name>";
      if (in.below(3) == 0) {
        const int clock = net.firstClock[p] + in.below(net.clockCount[p]);
        doc +=
            "<label kind=\"invariant\">" + clockName(clock) + " &lt;= " + std::to_string(1 + in.below(6)) + "</label>";
      }
      const int kind = in.below(6);  // mostly plain locations
      if (kind == 4)
        doc += "<urgent/>";
      else if (kind == 5)
        doc += "<committed/>";
      doc += "</location>";
    }
    doc += "<init ref=\"" + id + "0\"/>";
    const int edges = 1 + in.below(6);
    for (int e = 0; e < edges; ++e) {
      const int source = in.below(net.locations[p]);
      const int target = in.below(net.locations[p]);
      doc += "<transition><source ref=\"" + id + std::to_string(source) + "\"/><target ref=\"" + id +
             std::to_string(target) + "\"/>";
      const int guards = in.below(3);
      bool clockGuard = false;
      if (guards > 0) {
        doc += "<label kind=\"guard\">";
        for (int g = 0; g < guards; ++g) {
          bool onClock = false;
          doc += (g > 0 ? " &amp;&amp; " : "") + guardAtom(in, net, p, onClock);
          clockGuard = clockGuard || onClock;
        }
        doc += "</label>";
      }
      if (channel != 0) {
        const int sync = in.below(3);
        if (sync == 1) {
          doc += "<label kind=\"synchronisation\">c!</label>";
        } else if (sync == 2) {
          doc += "<label kind=\"synchronisation\">c?</label>";
          net.guardedBroadcastReceiver = net.guardedBroadcastReceiver || (channel == 2 && clockGuard);
        }
      }
      const int updates = in.below(3);
      if (updates > 0) {
        doc += "<label kind=\"assignment\">";
        for (int u = 0; u < updates; ++u)
          doc += (u > 0 ? ", " : "") + update(in, net, p);
        doc += "</label>";
      }
      doc += "</transition>";
    }
    doc += "</template>";
  }
  doc += "<system>system ";
  for (int p = 0; p < net.processes; ++p)
    doc += (p > 0 ? ", P" : "P") + std::to_string(p);
  doc += ";</system></nta>";
  net.document = doc;
  return net;
}

Atom decodeAtom(Choices& in, const Network& net) {
  Atom a{};
  const int kind = in.below(3);
  if (kind == 1 && net.ints > 0) {
    a.kind = Atom::Integer;
    a.subject = in.below(net.ints);
    a.comparison = in.below(5);
    a.constant = in.below(net.intMax + 1);
  } else if (kind == 2) {
    a.kind = Atom::Clock;
    a.subject = in.below(net.clocks);
    a.comparison = in.below(5);
    a.constant = in.below(8);
  } else {
    a.kind = Atom::Location;
    a.subject = in.below(net.processes);
    a.location = in.below(net.locations[a.subject]);
  }
  return a;
}

Property decodeProperty(Choices& in, const Network& net) {
  Property p;
  p.form = static_cast<Property::Form>(in.below(4));
  p.atoms.push_back(decodeAtom(in, net));
  if (p.form == Property::And || p.form == Property::Or)
    p.atoms.push_back(decodeAtom(in, net));
  return p;
}

/**
 * A query and what its diagnostic trace shows when the verdict is
 * `traceVerdict`: a state where `traced` holds at its end (E<> p
 * satisfied, A[] !(p) violated), or in every state (E[] q satisfied,
 * A<> !(q) violated).
 */
struct Query {
  std::string text;
  const Property* traced = nullptr;
  char traceVerdict = 'T';
  bool everyState = false;
  /**
   * A reachability or invariance query without the deadlock predicate:
   * the only kind that lower/upper extrapolation answers exactly when the
   * option asks for it (for the others it over-approximates and says maybe).
   */
  bool lowerUpperExact = false;
};

/** Pairs of queries whose verdicts must be opposite, as indices into the query list. */
struct Opposites {
  std::size_t first;
  std::size_t second;
};

/** One row of the option table: the values sent with setOptions. */
struct Setting {
  int order;           // protocol value: 0 breadth, 1 depth, 2 random depth, 6 closest
  int representation;  // 0 DBM, 1 compact, 2 under-, 3 over-approximation
  int reduction;       // 0 to 3
  int extrapolation;   // 0 automatic, 2 difference, 3 local, 4 lower/upper
  int trace;           // 0 none, 1 some, 2 shortest, 3 fastest
  bool reuse;
  int hashSize;

  std::string command() const {
    return "setOptions\norder " + std::to_string(order) + "\nrepresentation " + std::to_string(representation) +
           "\nreduction " + std::to_string(reduction) + "\nextrapolation " + std::to_string(extrapolation) +
           "\ntrace " + std::to_string(trace) + "\nreuse " + (reuse ? "1" : "0") + "\nhashsize " +
           std::to_string(hashSize) + "\n.\n";
  }
  /** Whether the search for `q` is exact, so that it must answer a definite verdict. */
  bool exactFor(bool lowerUpperExact) const { return representation <= 1 && (extrapolation != 4 || lowerUpperExact); }
};

/** The reference setting: breadth first, compact, conservative reduction, no trace, no reuse. */
constexpr Setting REFERENCE{0, 1, 1, 0, 0, false, 16};
/**
 * The reference with per-location max-bound extrapolation chosen explicitly:
 * the search that answered the deadlock queries before the automatic choice
 * searched them under the lower/upper abstraction first. Every input is
 * asked under it and under the automatic choice with some trace (whose
 * deadlocks are confirmed by replaying the trace).
 */
constexpr Setting MAX_BOUND_REFERENCE{0, 1, 1, 3, 0, false, 16};
constexpr Setting AUTOMATIC_WITH_TRACE{0, 1, 1, 0, 1, false, 16};

/** Rows of the option table, each away from the reference in several dimensions at once. */
constexpr Setting FIXED_SETTINGS[] = {
    {1, 0, 0, 2, 1, true, 16},   // depth first over DBMs, no reduction, difference extrapolation, some trace
    {2, 1, 3, 3, 2, false, 20},  // random depth first, extreme reduction, local extrapolation, shortest trace
    {6, 0, 2, 4, 3, true, 12},   // closest to the target, aggressive reduction, lower/upper, fastest trace
    {0, 3, 1, 0, 1, false, 16},  // over-approximation with a trace to confirm what it finds
    {1, 2, 1, 0, 0, true, 20},   // under-approximation by bit-state hashing, depth first
};

constexpr int ORDERS[] = {0, 1, 2, 6};
constexpr int EXTRAPOLATIONS[] = {0, 2, 3, 4};
constexpr int HASH_SIZES[] = {12, 16, 20};

Setting decodeSetting(Choices& in) {
  Setting s{};
  s.order = ORDERS[in.below(4)];
  s.representation = in.below(4);
  s.reduction = in.below(4);
  s.extrapolation = EXTRAPOLATIONS[in.below(4)];
  s.trace = in.below(4);
  s.reuse = in.flag();
  s.hashSize = HASH_SIZES[in.below(3)];
  return s;
}

/** A reply to one query, with the setting it was asked under. */
struct Answer {
  std::string setting;
  std::string reply;
  char verdict() const { return reply.starts_with("ok\n") && reply.size() > 3 ? reply[3] : '?'; }
};

struct Run {
  const Network& net;
  const std::vector<Query>& queries;
  const std::vector<Opposites>& opposites;
};

[[noreturn]] void fail(const Run& run, const std::string& what, const Answer& a, const Answer* b = nullptr) {
  std::fprintf(stderr, "%s\nmodel:\n%s\nqueries:\n", what.c_str(), run.net.document.c_str());
  for (const Query& q : run.queries)
    std::fprintf(stderr, "  %s\n", q.text.c_str());
  std::fprintf(stderr, "under %s the reply is:\n%s\n", a.setting.c_str(), a.reply.c_str());
  if (b != nullptr)
    std::fprintf(stderr, "under %s the reply is:\n%s\n", b->setting.c_str(), b->reply.c_str());
  std::abort();
}

/** Runs the commands of `text` on the session and answers everything they wrote. */
std::string serve(server::Session& session, const std::string& text) {
  std::istringstream in(text);
  std::ostringstream out;
  std::string line;
  for (;;) {
    const server::CommandOutcome outcome = server::serveOneCommand(session, in, out, line);
    if (outcome == server::CommandOutcome::Quit)
      return out.str();
    if (outcome == server::CommandOutcome::InternalError) {
      std::fprintf(stderr, "internal error answering:\n%s\nreply:\n%s\n", text.c_str(), out.str().c_str());
      std::abort();
    }
  }
}

void expectOptionsAccepted(server::Session& session, const Setting& s) {
  const std::string reply = serve(session, s.command());
  if (reply != "ok\n.\n") {
    std::fprintf(stderr, "setOptions refused:\n%s\nreply:\n%s\n", s.command().c_str(), reply.c_str());
    std::abort();
  }
}

void upload(server::Session& session, const Network& net) {
  const std::string reply = serve(session, "newXMLSystem3\n" + net.document + "\n.\n");
  if (!reply.starts_with("ok\n.\n1\n")) {
    std::fprintf(stderr, "the generated model is refused:\n%s\nreply:\n%s\n", net.document.c_str(), reply.c_str());
    std::abort();
  }
}

// ---- Reading a verdict reply's trace.

std::vector<int> numbers(std::string_view line) {
  std::vector<int> out;
  std::istringstream in{std::string(line)};
  int n;
  while (in >> n)
    out.push_back(n);
  return out;
}

/** The locations and variable values of a state in the trace, read from `at` and moved past it. */
bool readState(std::string_view text, std::size_t& at, std::vector<int>& locations, std::vector<int>& values) {
  std::string_view line;
  if (!readLine(text, at, line))
    return false;
  locations = numbers(line);
  if (!readLine(text, at, line) || line != ".")
    return false;
  for (;;) {  // constraints, each followed by "."
    if (!readLine(text, at, line))
      return false;
    if (line == ".")
      break;
    if (!readLine(text, at, line) || line != ".")
      return false;
  }
  if (!readLine(text, at, line))
    return false;
  values = numbers(line);
  return readLine(text, at, line) && line == ".";
}

/** The locations and integer values of one state of a trace. */
struct TraceState {
  std::vector<int> locations;
  std::vector<int> values;
};

/**
 * The states of the trace in a verdict reply, in order; empty when the
 * reply holds no trace. `readable` is false when the trace section cannot
 * be read.
 */
std::vector<TraceState> traceStates(std::string_view reply, bool& readable) {
  std::vector<TraceState> states;
  readable = true;
  // "ok", the verdict letter, then the result text.
  std::size_t at = fuzz::endOfTextField(reply, 5);
  std::string_view line;
  if (!readLine(reply, at, line)) {
    readable = false;
    return states;
  }
  if (line == "-1 0 ")
    return states;
  const std::vector<int> lengths = numbers(line);
  if (lengths.size() != 2 || lengths[0] < 0) {
    readable = false;
    return states;
  }
  TraceState state;
  readable = readState(reply, at, state.locations, state.values);
  states.push_back(state);
  for (int step = 0; readable && step < lengths[0]; ++step) {
    at = fuzz::endOfTransition(reply, at);
    readable = readState(reply, at, state.locations, state.values);
    states.push_back(state);
  }
  return states;
}

/** Checks one query's answer on its own: no error, exact settings decide, a trace ends where it should. */
void checkAnswer(const Run& run, const Setting& s, const Query& q, const Answer& a) {
  // Under-approximation refuses searches that it cannot keep exact, and
  // lower/upper extrapolation chosen explicitly is not exact for queries
  // other than reachability and invariance.
  if (s.representation == 2 && s.extrapolation == 4 && !q.lowerUpperExact &&
      a.reply ==
          "error\n$Cannot_use_under-approximation_for_system_with_expressions_over_clock_differences_and_non-zero_"
          "assignments_to_clocks.\n")
    return;
  const char v = a.verdict();
  if (v != 'T' && v != 'F' && v != 'M' && v != 'N')
    fail(run, "the query " + q.text + " is not decided", a);
  if (s.exactFor(q.lowerUpperExact) && (v == 'M' || v == 'N'))
    fail(run, "an exact search answers maybe to " + q.text, a);
  if (q.traced == nullptr || v != q.traceVerdict)
    return;
  bool readable = true;
  std::vector<TraceState> states = traceStates(a.reply, readable);
  if (!readable)
    fail(run, "the trace of " + q.text + " cannot be read", a);
  if (states.empty()) {
    if (s.trace != 0 && s.representation != 2)
      fail(run, "no trace for " + q.text, a);
    return;
  }
  for (std::size_t i = q.everyState ? 0 : states.size() - 1; i < states.size(); ++i) {
    TraceState& state = states[i];
    if (static_cast<int>(state.locations.size()) != run.net.processes ||
        static_cast<int>(state.values.size()) < run.net.ints) {
      fail(run, "a state of the trace of " + q.text + " has the wrong shape", a);
    }
    state.values.resize(static_cast<std::size_t>(run.net.ints));
    const std::optional<bool> holds = q.traced->discreteValue(state.locations, state.values);
    if (holds && !*holds)
      fail(run,
           "the trace of " + q.text + " has a state (number " + std::to_string(i) + ") where " + q.traced->text() +
               " is false",
           a);
  }
}

/** Whether two verdict letters agree: definite ones must be equal, maybe ones agree with anything. */
bool agree(char a, char b) {
  const bool definiteA = a == 'T' || a == 'F';
  const bool definiteB = b == 'T' || b == 'F';
  return !definiteA || !definiteB || a == b;
}

/** Whether two verdicts of opposite queries are opposite: T with F and M with N. */
bool opposite(char a, char b) {
  if (a == '?' || b == '?')  // a refused approximate search
    return true;
  return (a == 'T' && b == 'F') || (a == 'F' && b == 'T') || (a == 'M' && b == 'N') || (a == 'N' && b == 'M') ||
         // an approximate search may be definite on one side only
         ((a == 'M' || a == 'N') != (b == 'M' || b == 'N'));
}

std::string describe(const Setting& s, const char* where) {
  return std::string(where) + " order " + std::to_string(s.order) + " representation " +
         std::to_string(s.representation) + " reduction " + std::to_string(s.reduction) + " extrapolation " +
         std::to_string(s.extrapolation) + " trace " + std::to_string(s.trace) + " reuse " + (s.reuse ? "1" : "0") +
         " hashsize " + std::to_string(s.hashSize);
}

/** Asks every query under `s` on the session and checks the answers on their own and against `reference`. */
void askAll(const Run& run, server::Session& session, const Setting& s, const char* where,
            std::vector<Answer>& reference) {
  std::vector<Answer> answers;
  for (const Query& q : run.queries) {
    Answer a{describe(s, where), serve(session, "modelCheck\n" + q.text + "\n.\n")};
    checkAnswer(run, s, q, a);
    answers.push_back(a);
  }
  for (const Opposites& o : run.opposites) {
    if (!opposite(answers[o.first].verdict(), answers[o.second].verdict()))
      fail(run, "opposite queries are not answered oppositely", answers[o.first], &answers[o.second]);
  }
  if (reference.empty()) {
    reference = answers;
    return;
  }
  for (std::size_t i = 0; i < answers.size(); ++i) {
    if (!agree(reference[i].verdict(), answers[i].verdict()))
      fail(run, "the verdicts of " + run.queries[i].text + " disagree", reference[i], &answers[i]);
  }
}
/** The verdict and result text of a reply: everything before its trace section. */
std::string headOf(const std::string& reply) {
  const std::size_t end = fuzz::endOfTextField(reply, 5);
  return end == fuzz::npos ? reply : reply.substr(0, end);
}

/**
 * Asks every sup/inf query under `s` on the session; each must hold ("T"),
 * and its verdict and bounds must be those of `reference` (filled on the
 * first call).
 */
void askValues(const Run& run, server::Session& session, const Setting& s, const std::vector<std::string>& queries,
               std::vector<Answer>& reference) {
  std::vector<Answer> answers;
  for (const std::string& q : queries) {
    Answer a{describe(s, "fresh session,"), serve(session, "modelCheck\n" + q + "\n.\n")};
    if (a.verdict() != 'T')
      fail(run, "the query " + q + " is not answered T", a);
    answers.push_back(a);
  }
  if (reference.empty()) {
    reference = answers;
    return;
  }
  for (std::size_t i = 0; i < answers.size(); ++i) {
    if (headOf(reference[i].reply) != headOf(answers[i].reply))
      fail(run, "the bounds of " + queries[i] + " differ", reference[i], &answers[i]);
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  Choices in(data, size);
  const Network net = decodeNetwork(in);
  const Property p = decodeProperty(in, net);
  const Property q = decodeProperty(in, net);
  std::vector<Query> queries = {
      {"E<> " + p.text(), &p, 'T', false, true},
      {"A[] !(" + p.text() + ")", &p, 'F', false, true},
      // With reuse on, these two search on in the state space the two before left.
      {"E<> " + q.text(), &q, 'T', false, true},
      {"A[] !(" + q.text() + ")", &q, 'F', false, true},
      {"E[] " + q.text(), &q, 'T', true},
      {"A<> !(" + q.text() + ")", &q, 'F', true},
      {p.text() + " --> " + q.text()},
      {"E[] " + p.text(), &p, 'T', true},
      {"A<> !(" + p.text() + ")", &p, 'F', true},
      {q.text() + " --> " + p.text()},
  };
  std::vector<Opposites> opposites = {{0, 1}, {2, 3}, {4, 5}, {7, 8}};
  if (!net.guardedBroadcastReceiver) {
    queries.push_back({"E<> deadlock"});
    queries.push_back({"A[] !deadlock"});
    opposites.push_back({10, 11});
  }
  // One to three settings, each a row of the table or decoded freely.
  std::vector<Setting> settings;
  const int count = 1 + in.below(3);
  for (int i = 0; i < count; ++i) {
    if (in.flag())
      settings.push_back(FIXED_SETTINGS[in.below(std::size(FIXED_SETTINGS))]);
    else
      settings.push_back(decodeSetting(in));
  }

  // Sup and inf queries (decoded after everything else, so that the
  // inputs of the corpus keep the rest of their meaning): a clock's
  // supremum under a condition that bounds it, a clock's infimum, and the
  // integers' bounds beside a clock's or alone.
  const std::string clock = clockName(in.below(net.clocks));
  const std::string cap = std::to_string(in.below(8));
  std::vector<std::string> valueQueries = {
      "sup{(" + p.text() + ") && " + clock + " <= " + cap + "}: " + clock,
      "inf{" + q.text() + "}: " + clock,
  };
  if (net.ints > 0) {
    const std::string integer = "v" + std::to_string(in.below(net.ints));
    valueQueries.push_back("inf{(" + q.text() + ") && " + clock + " <= " + cap + "}: " + clock + ", " + integer);
    valueQueries.push_back("sup{" + p.text() + "}: " + integer);
  }

  // The worker threads of the later rounds (decoded last, likewise).
  const int threads = 1 + in.below(4);

  const Run run{net, queries, opposites};
  // The random depth-first order draws from lrand48: seeded alike for every input.
  srand48(1);
  std::vector<Answer> reference;
  std::vector<Answer> valueReference;
  {
    server::Session session;
    upload(session, net);
    expectOptionsAccepted(session, REFERENCE);
    askAll(run, session, REFERENCE, "fresh session,", reference);
    askValues(run, session, REFERENCE, valueQueries, valueReference);
  }
  // The max-bound search and the automatic choice with a trace, each in a
  // session of its own.
  for (const Setting& s : {MAX_BOUND_REFERENCE, AUTOMATIC_WITH_TRACE}) {
    server::Session session;
    upload(session, net);
    expectOptionsAccepted(session, s);
    askAll(run, session, s, "fresh session,", reference);
    askValues(run, session, s, valueQueries, valueReference);
  }
  // From here on the searches may run on several workers: the drivers made
  // below make their checkers for `threads`.
  struct ThreadLimit {
    explicit ThreadLimit(int threads) { verifier::setSearchThreadLimit(threads); }
    ~ThreadLimit() { verifier::setSearchThreadLimit(1); }
  } limit(threads);
  const std::string workers = " " + std::to_string(threads) + " worker threads,";
  {
    server::Session session;
    upload(session, net);
    expectOptionsAccepted(session, REFERENCE);
    askAll(run, session, REFERENCE, ("fresh session," + workers).c_str(), reference);
    askValues(run, session, REFERENCE, valueQueries, valueReference);
  }
  // One session through every setting: its options change between rounds.
  {
    server::Session session;
    upload(session, net);
    for (const Setting& s : settings) {
      expectOptionsAccepted(session, s);
      askAll(run, session, s, ("shared session," + workers).c_str(), reference);
    }
  }
  // A new session for the last setting: its driver is built for it alone.
  {
    server::Session session;
    upload(session, net);
    expectOptionsAccepted(session, settings.back());
    askAll(run, session, settings.back(), ("fresh session," + workers).c_str(), reference);
  }
  return 0;
}
