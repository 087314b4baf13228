#pragma once
// Generated benchmark models: the classic timed-automata case studies
// (Fischer's protocol and its broken variant, the Tripakis-Yovine form of
// Fischer's protocol, CSMA/CD in two forms and the FDDI token ring) written as model
// documents for any number of processes N, with the queries that go with
// them. Benchmarks that explore state spaces use these documents so that
// their figures compare across versions; the tests check that every
// document compiles to the expected shape.
//
// A document is the upload format (XML, current syntax). Every document
// declares `const int N` with the process count, so query texts may use it.
// Processes of parameterised templates are named after the template and
// their number 1..N ("P(1)", "Station(3)"); channel arrays are indexed from
// 0, so process i synchronises on element i - 1.

#include <string>
#include <vector>

namespace benchmodels {

enum class Model {
  // Fischer's mutual exclusion protocol, textbook form: `wait -> cs` needs
  // x > K; mutual exclusion holds. Template P, locations A, req, wait, cs.
  Fischer,
  // The same with x >= K on `wait -> cs`: mutual exclusion fails for N >= 2.
  FischerBroken,
  // The Tripakis-Yovine form: template P, locations idle, trying, waiting,
  // critical; mutual exclusion fails for N >= 2.
  FischerTripakisYovine,
  // CSMA/CD with propagation delay 26 and frame length 808: a Bus process
  // (committed location Loop) and stations Station(1..N).
  CsmaCd,
  // CSMA/CD in its broadcast form (frame length LAMBDA = 808, propagation
  // delay SIGMA = 26): a Bus process that announces collisions on the
  // broadcast channel cd, and stations Station(1..N) with locations Wait,
  // Transm and Retry. Deadlock-free; every station clock is tested from
  // above against 26 or 52 and from below against 808, so its lower and
  // upper bounds differ.
  CsmaCdBroadcast,
  // The FDDI token ring (TTRT = 50 N, SA = 20, TD = 0): stations
  // Station(1..N) with three clocks each and a Ring process.
  Fddi,
};

/**
 * Model text as XML character data: `&`, `<` and `>` escaped (label texts
 * hold comparisons and `&&`).
 */
std::string escaped(const std::string& text);

/** The model's name as benchmarks print it ("fischer", "csmacd", ...). */
const char* modelName(Model model);

/**
 * The model document of `model` for `n` processes (stations); n >= 1 is the
 * caller's duty (std::invalid_argument otherwise).
 */
std::string document(Model model, int n);

/** A query on a generated model and the verdict the model is known to give. */
struct Query {
  // The path quantifier: "A[]" or "E<>".
  std::string quantifier;
  // The state formula under it ("not (P(1).cs and P(2).cs)").
  std::string formula;
  // Whether the query holds on the model (for n >= 2 where the model's
  // description says so).
  bool holds = false;

  /** The whole query text, "A[] not deadlock". */
  std::string text() const { return quantifier + " " + formula; }
};

/**
 * The queries known for `model`, in a fixed order; formulas may use the
 * declared constant N. Their verdicts assume n >= 2. FDDI has none.
 */
std::vector<Query> queries(Model model);

/**
 * Fischer's protocol written over a scalar set of process identities, so
 * that the processes are interchangeable and symmetry reduction applies:
 * `typedef scalar[N] pid_t`, a shared `pid_t id` with a `bool set` saying
 * whether it holds an identity (a scalar is never compared with a number),
 * template P over `const pid_t pid` with the locations A, req, wait, cs and
 * K = 10. With `broken`, `wait -> cs` needs x >= K instead of x > K and
 * mutual exclusion fails for n >= 2. Queries name the processes only
 * through quantifiers over pid_t. n >= 1 (std::invalid_argument otherwise).
 */
std::string scalarsetFischer(int n, bool broken = false);

/** The queries known for scalarsetFischer(n, broken), n >= 2, with their verdicts. */
std::vector<Query> scalarsetFischerQueries(bool broken);

/** Every model, in the order of the enumeration. */
std::vector<Model> allModels();

}  // namespace benchmodels
