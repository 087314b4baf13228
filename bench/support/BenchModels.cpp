/*
 * Builds timed-automata models as XML documents for a chosen number of processes, and gives the
 * queries to check on them with the verdict expected. Each builder fills one TemplateWriter per
 * template, and nta joins the global declarations, the templates and the system line into one
 * text. Callers pick a builder and its queries through the Model value; the scalar-set variant of
 * Fischer's protocol has its own pair of functions. Nothing is kept between calls, so the same
 * arguments give the same text.
 */
#include "bench/support/BenchModels.h"

#include <stdexcept>
#include <utility>

namespace benchmodels {

// Works in one pass over the input, so the ampersand of an entity just written is not escaped
// again: "a<b && c" becomes "a&lt;b &amp;&amp; c". Quotes pass unchanged, so the result fits
// element text but not attribute values.
std::string escaped(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

namespace {

// Empty text yields no element at all, so a location without an invariant or an edge without a
// guard carries no empty label.
std::string label(const char* kind, const std::string& text) {
  return text.empty() ? std::string() : "<label kind=\"" + std::string(kind) + "\">" + escaped(text) + "</label>";
}

// One template of a document. Locations are written first, then the initial
// location, then the edges, as the document format requires; location ids
// are the template's name and the location's name, unique in the document.
class TemplateWriter {
 public:
  // The template name, like the location names later, goes into the markup unescaped and must hold
  // no markup characters. Parameter and declaration are escaped, so they may contain comparisons
  // and &&.
  TemplateWriter(std::string name, const std::string& parameter, const std::string& declaration)
      : name_(std::move(name)) {
    head_ = "<template><name>" + name_ + "</name>";
    if (!parameter.empty()) {
      head_ += "<parameter>" + escaped(parameter) + "</parameter>";
    }
    head_ += "<declaration>" + escaped(declaration) + "</declaration>";
  }

  enum Kind { kNormal, kCommitted };

  void location(const std::string& name, const std::string& invariant = "", Kind kind = kNormal) {
    locations_ += "<location id=\"" + id(name) + "\"><name>" + name + "</name>" + label("invariant", invariant) +
                  (kind == kCommitted ? "<committed/>" : "") + "</location>";
  }

  // A later call replaces the earlier one. The name is not checked against the locations added, so
  // a misspelt one shows only when the document is read.
  void init(const std::string& name) { init_ = "<init ref=\"" + id(name) + "\"/>"; }

  void edge(const std::string& source, const std::string& target, const std::string& guard, const std::string& sync,
            const std::string& assign) {
    edges_ += "<transition><source ref=\"" + id(source) + "\"/><target ref=\"" + id(target) + "\"/>" +
              label("guard", guard) + label("synchronisation", sync) + label("assignment", assign) + "</transition>\n";
  }

  // Locations and edges are gathered in separate strings, so their calls may be mixed freely;
  // within each section the order of the calls is kept.
  std::string text() const { return head_ + "\n" + locations_ + "\n" + init_ + "\n" + edges_ + "</template>\n"; }

 private:
  std::string id(const std::string& location) const { return name_ + "." + location; }

  std::string name_;
  std::string head_;
  std::string locations_;
  std::string init_;
  std::string edges_;
};

std::string nta(const std::string& declaration, const std::vector<TemplateWriter>& templates,
                const std::string& system) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta>\n<declaration>" + escaped(declaration) + "</declaration>\n";
  for (const TemplateWriter& t : templates) {
    out += t.text();
  }
  out += "<system>" + escaped(system) + "</system>\n</nta>\n";
  return out;
}

// Must come first in the global declarations, because the text after it uses N in ranges and array
// sizes. Process ids start at 1, which leaves 0 free to mean "no process" in the Fischer models.
std::string constN(int n) { return "const int N = " + std::to_string(n) + ";\ntypedef int[1,N] pid_t;\n"; }

std::string fischer(int n, bool broken) {
  TemplateWriter p("P", "const pid_t i", "clock x;");
  p.location("A");
  p.location("req", "x <= K");
  p.location("wait");
  p.location("cs");
  p.init("A");
  p.edge("A", "req", "id == 0", "", "x = 0");
  p.edge("req", "wait", "x <= K", "", "x = 0, id = i");
  p.edge("wait", "req", "id == 0", "", "x = 0");
  // The strict bound makes a process wait until every rival that saw id == 0 has written its own
  // id, since req lasts at most K. With >= and K = 10: both enter req at 0 and P(1) writes id at
  // once; at 10 P(1) enters cs, then P(2), still in req, writes id = 2 at that same instant and
  // enters cs at 20, while P(1) may still be there.
  p.edge("wait", "cs", broken ? "x >= K && id == i" : "x > K && id == i", "", "");
  p.edge("cs", "A", "", "", "id = 0");
  // The sweep-line benchmark searches this document for the literal text "system P;" and adds a
  // progress measure over id after it, so both the system line and the variable name must stay as
  // they are.
  return nta(constN(n) + "const int K = 10;\nint[0,N] id = 0;\n", {p}, "system P;");
}

std::string fischerTripakisYovine(int n) {
  TemplateWriter p("P", "const pid_t i", "clock x;");
  p.location("idle");
  p.location("trying", "x <= K");
  p.location("waiting");
  p.location("critical");
  p.init("idle");
  p.edge("idle", "trying", "last == 0", "", "x = 0");
  p.edge("trying", "waiting", "", "", "x = 0, last = i");
  // The retry asks only that last names another process, not that it is 0. So while P(1) is in
  // critical, a waiting P(2) can go back to trying, write last = 2 and enter critical after more
  // than k; the query for this model expects that state to be reachable.
  p.edge("waiting", "trying", "last != i && x > k", "", "x = 0");
  p.edge("waiting", "critical", "x > k && last == i", "", "");
  p.edge("critical", "idle", "", "", "last = 0");
  return nta(constN(n) + "const int k = 10;\nconst int K = 10;\nint[0,N] last = 0;\n", {p}, "system P;");
}

std::string csmaCd(int n) {
  // The range of j has one value more than there are stations: N+1 means that all of them have
  // been told of the collision.
  TemplateWriter bus("Bus", "", "int[1,N+1] j = 1;\nclock y;");
  bus.location("Idle");
  bus.location("Active");
  bus.location("Collision", "y < 26");
  // No time passes in a committed location, so y < 26, tested on the way in, still holds when the
  // round of cd signals ends.
  bus.location("Loop", "", TemplateWriter::kCommitted);
  bus.init("Idle");
  bus.edge("Idle", "Active", "", "begin?", "y = 0");
  bus.edge("Active", "Collision", "y < 26", "begin?", "y = 0");
  bus.edge("Active", "Active", "y >= 26", "busy!", "");
  bus.edge("Active", "Idle", "", "end?", "y = 0");
  bus.edge("Collision", "Loop", "y < 26", "", "j = 1");
  // Writes one edge per station, which makes the bus signal them in fixed order. For n = 2, j == 1
  // sends cd[0], j == 2 sends cd[1], and j == 3 lets the bus return to Idle.
  for (int i = 1; i <= n; ++i) {
    bus.edge("Loop", "Loop", "j == " + std::to_string(i), "cd[" + std::to_string(i - 1) + "]!", "j = j + 1");
  }
  bus.edge("Loop", "Idle", "j == N+1 && y < 26", "", "y = 0, j = 1");

  TemplateWriter station("Station", "const pid_t i", "clock x;");
  station.location("Wait");
  // The invariant together with the guard x == 808 on the end edge makes an undisturbed
  // transmission last exactly 808.
  station.location("Start", "x <= 808");
  station.location("Retry", "x < 52");
  station.init("Wait");
  station.edge("Wait", "Start", "", "begin!", "x = 0");
  station.edge("Wait", "Retry", "", "busy?", "x = 0");
  station.edge("Wait", "Wait", "", "cd[i-1]?", "x = 0");
  station.edge("Wait", "Retry", "", "cd[i-1]?", "x = 0");
  station.edge("Start", "Wait", "x == 808", "end!", "x = 0");
  station.edge("Start", "Retry", "x < 26", "cd[i-1]?", "x = 0");
  station.edge("Retry", "Start", "x < 52", "begin!", "x = 0");
  station.edge("Retry", "Retry", "x < 52", "busy?", "x = 0");
  station.edge("Retry", "Retry", "x < 52", "cd[i-1]?", "x = 0");
  return nta(constN(n) + "chan begin, busy, end;\nchan cd[N];\n", {bus, station}, "system Bus, Station;");
}

std::string csmaCdBroadcast(int n) {
  TemplateWriter bus("Bus", "", "clock y;");
  bus.location("Idle");
  bus.location("Active");
  bus.location("Collision", "y < SIGMA");
  bus.init("Idle");
  bus.edge("Idle", "Active", "", "begin?", "y = 0");
  bus.edge("Active", "Idle", "", "end?", "y = 0");
  bus.edge("Active", "Active", "y >= SIGMA", "busy!", "");
  bus.edge("Active", "Collision", "y < SIGMA", "begin?", "y = 0");
  // One broadcast replaces the counting loop of csmaCd: all stations that can receive cd take part
  // in the same step, and the send does not wait for receivers. The bus therefore needs neither j
  // nor a committed location.
  bus.edge("Collision", "Idle", "y < SIGMA", "cd!", "y = 0");

  TemplateWriter station("Station", "const id_t id", "clock x;");
  station.location("Wait");
  station.location("Transm", "x <= LAMBDA");
  station.location("Retry", "x < 2 * SIGMA");
  station.init("Wait");
  station.edge("Wait", "Transm", "", "begin!", "x = 0");
  station.edge("Wait", "Retry", "", "cd?", "x = 0");
  station.edge("Wait", "Retry", "", "busy?", "x = 0");
  station.edge("Transm", "Wait", "x == LAMBDA", "end!", "x = 0");
  station.edge("Transm", "Retry", "", "cd?", "x = 0");
  station.edge("Retry", "Transm", "x < 2 * SIGMA", "begin!", "x = 0");
  station.edge("Retry", "Retry", "", "cd?", "x = 0");
  station.edge("Retry", "Retry", "", "busy?", "x = 0");
  return nta("const int N = " + std::to_string(n) +
                 ";\nconst int LAMBDA = 808;\nconst int SIGMA = 26;\ntypedef int[1,N] id_t;\n"
                 "chan begin, end, busy;\nbroadcast chan cd;\n",
             {bus, station}, "system Bus, Station;");
}

// A station alternates between two like halves, q0 to q3 and q4 to q7, one per visit of the token.
// Each arrival resets the clock that limits the next visit, xB in the first half and xA in the
// second, while the other clock still measures from the previous arrival. One clock could not do
// both.
std::string fddi(int n) {
  TemplateWriter station("Station", "const pid_t i", "clock trt, xA, xB;");
  station.location("q0");
  station.location("q1", "trt <= SA");
  station.location("q2", "trt <= SA");
  station.location("q3", "xA <= TTRT + SA");
  station.location("q4");
  station.location("q5", "trt <= SA");
  station.location("q6", "trt <= SA");
  station.location("q7", "xB <= TTRT + SA");
  station.init("q0");
  // The guard reads trt before the reset, so it compares the time since the last arrival with
  // TTRT. A late token allows only the SA units of q1; an early one leads through q2 to q3, where
  // the station may keep it longer. For n = 2, TTRT is 100, and q3 must be left by xA = 120.
  station.edge("q0", "q1", "trt >= TTRT", "TT[i-1]?", "trt = 0, xB = 0");
  station.edge("q0", "q2", "trt < TTRT", "TT[i-1]?", "trt = 0, xB = 0");
  station.edge("q1", "q4", "trt == SA", "RT[i-1]!", "");
  station.edge("q2", "q3", "trt == SA", "", "");
  station.edge("q3", "q4", "", "RT[i-1]!", "");
  station.edge("q4", "q5", "trt >= TTRT", "TT[i-1]?", "trt = 0, xA = 0");
  station.edge("q4", "q6", "trt < TTRT", "TT[i-1]?", "trt = 0, xA = 0");
  station.edge("q5", "q0", "trt == SA", "RT[i-1]!", "");
  station.edge("q6", "q7", "trt == SA", "", "");
  station.edge("q7", "q0", "", "RT[i-1]!", "");

  TemplateWriter ring("Ring", "", "clock t;");
  for (int i = 1; i <= n; ++i) {
    ring.location("q_" + std::to_string(i), "t <= TD");
    ring.location("r_" + std::to_string(i));
  }
  ring.init("q_1");
  for (int i = 1; i <= n; ++i) {
    const std::string index = std::to_string(i - 1);
    ring.edge("q_" + std::to_string(i), "r_" + std::to_string(i), "t == TD", "TT[" + index + "]!", "");
    // The remainder closes the ring: for n = 3, r_1 leads to q_2 and r_3 back to q_1. Resetting t
    // is needed for the guard t == TD at the next station.
    ring.edge("r_" + std::to_string(i), "q_" + std::to_string(i % n + 1), "", "RT[" + index + "]?", "t = 0");
  }
  return nta(constN(n) + "const int TTRT = 50 * N;\nconst int SA = 20;\nconst int TD = 0;\nchan TT[N], RT[N];\n",
             {station, ring}, "system Station, Ring;");
}

}  // namespace

const char* modelName(Model model) {
  switch (model) {
    case Model::Fischer:
      return "fischer";
    case Model::FischerBroken:
      return "fischer-broken";
    case Model::FischerTripakisYovine:
      return "fischer-ty";
    case Model::CsmaCd:
      return "csmacd";
    case Model::CsmaCdBroadcast:
      return "csmacd-bcast";
    case Model::Fddi:
      return "fddi";
  }
  return "?";
}

// Below 1 the range int[1,N] would be empty, so such n is refused here, before any builder runs.
// Some queries name process 2 and so need n of at least 2, which is not checked.
std::string document(Model model, int n) {
  if (n < 1) {
    throw std::invalid_argument("a benchmark model needs at least one process, not " + std::to_string(n));
  }
  switch (model) {
    case Model::Fischer:
      return fischer(n, false);
    case Model::FischerBroken:
      return fischer(n, true);
    case Model::FischerTripakisYovine:
      return fischerTripakisYovine(n);
    case Model::CsmaCd:
      return csmaCd(n);
    case Model::CsmaCdBroadcast:
      return csmaCdBroadcast(n);
    case Model::Fddi:
      return fddi(n);
  }
  throw std::invalid_argument("unknown benchmark model");
}

// The last field of each query is the verdict expected. The list for Fddi is empty, so a caller
// must not count on a first query.
std::vector<Query> queries(Model model) {
  switch (model) {
    case Model::Fischer:
      return {{"A[]", "not (P(1).cs and P(2).cs)", true}, {"E<>", "P(1).cs", true}, {"A[]", "not deadlock", true}};
    case Model::FischerBroken:
      return {{"E<>", "P(1).cs and P(2).cs", true}};
    case Model::FischerTripakisYovine:
      return {{"E<>", "P(1).critical and P(2).critical", true}};
    case Model::CsmaCd:
      // The model can deadlock, so a full exploration checks an invariant.
      return {{"A[]", "Bus.j <= N + 1", true}};
    case Model::CsmaCdBroadcast:
      return {{"A[]", "not deadlock", true}, {"E<>", "Station(1).Transm && Station(2).Transm", true}};
    case Model::Fddi:
      return {};
  }
  return {};
}

// Scalar ids have no literal values, so no id can stand for "no process" as 0 does in fischer. The
// flag set takes that part: leaving cs clears only the flag, and the old id left behind does no
// harm because entering cs tests both.
std::string scalarsetFischer(int n, bool broken) {
  if (n < 1) {
    throw std::invalid_argument("a benchmark model needs at least one process, not " + std::to_string(n));
  }
  TemplateWriter p("P", "const pid_t pid", "clock x;");
  p.location("A");
  p.location("req", "x <= K");
  p.location("wait");
  p.location("cs");
  p.init("A");
  p.edge("A", "req", "!set", "", "x = 0");
  p.edge("req", "wait", "x <= K", "", "x = 0, id = pid, set = true");
  p.edge("wait", "req", "!set", "", "x = 0");
  p.edge("wait", "cs", broken ? "x >= K && set && id == pid" : "x > K && set && id == pid", "", "");
  p.edge("cs", "A", "", "", "set = false");
  return nta("const int N = " + std::to_string(n) +
                 ";\ntypedef scalar[N] pid_t;\nconst int K = 10;\npid_t id;\nbool set = false;\n",
             {p}, "system P;");
}

// Scalar processes cannot be named by number, so the queries quantify over pid_t. Only mutual
// exclusion depends on broken; the third query needs two different processes, so its verdict holds
// from n = 2 on.
std::vector<Query> scalarsetFischerQueries(bool broken) {
  return {{"A[]", "forall (i : pid_t) forall (j : pid_t) P(i).cs && P(j).cs imply i == j", !broken},
          {"E<>", "exists (i : pid_t) P(i).cs", true},
          {"E<>", "exists (i : pid_t) exists (j : pid_t) i != j && P(i).cs && P(j).wait", true},
          {"E<>", "forall (i : pid_t) P(i).wait", true},
          {"A[]", "not deadlock", true}};
}

// A new Model value must be added here by hand, as well as to the switches of modelName, document
// and queries.
std::vector<Model> allModels() {
  return {Model::Fischer, Model::FischerBroken,   Model::FischerTripakisYovine,
          Model::CsmaCd,  Model::CsmaCdBroadcast, Model::Fddi};
}

}  // namespace benchmodels
