// The verification driver in-process: preparation and reuse of the
// compilation, the auxiliary clock and variables, the refused option
// combinations, the extrapolation choice, the stage table it configures,
// the settings it gives stages and the cost functions.
#include "base/Exceptions.h"
#include "pipeline/AbstractJob.h"
#include "pipeline/JobProgressFilter.h"
#include "pipeline/keys.h"
#include "runtime/ChannelTable.h"
#include "runtime/EdgeTupleTable.h"
#include "runtime/StateText.h"
#include "runtime/SymbolicState.h"
#include "server/ModelChecker.h"
#include "server/PropertyBuilder.h"
#include "server/ThreadCount.h"
#include "storage/PassedList.h"
#include "storage/PassedWaitingList.h"
#include "storage/Successor.h"
#include "verifier/ExtrapolationFilter.h"
#include "verifier/PriorityFilter.h"
#include "verifier/SortingFilter.h"
#include "verifier/SpecialLivenessTransitionFilter.h"
#include "verifier/SuccessorFilter.h"
#include "verifier/SuccessorFilterBroadcast.h"
#include "verifier/SymmetryFilter.h"
#include "verifier/Trace.h"
#include "verifier/TransitionFilter.h"
#include "zynt/load/ModelEntryPoints.h"
#include "verifier/ParallelReachability.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace server {
namespace {
/** A parsed and checked model in the text syntax. */
class Document {
 public:
  // A text that fails to parse is a non-fatal failure that prints the text, and the test runs on
  // with whatever was loaded. Drivers are handed the address of the model member and not a copy,
  // so a Document is declared ahead of the driver that compiles it.
  explicit Document(const std::string& text) {
    EXPECT_TRUE(ZYNT::loadTextModelBuffer(text.c_str(), model, true)) << text;
  }
  ZYNT::TimedAutomataSystem model;
};

// x gets clock index 1, since index 0 is the reference clock. B is entered with 1 < x <= 4 and v
// equal to 1, so v == 1 is reachable and v == 2 is not; the tests below count on both. The meta
// variable m serves the reuse case that reads it.
const char* const PLAIN =
    "clock x; int v; meta int m;"
    "process P() { state A { x <= 4 }, B; init A; trans A -> B { guard x > 1; assign v = 1; }; } system P;";
// The guard bounds x - y, so the difference constraint comes from the model itself and is known as
// soon as a driver is constructed, before a query brings its own constants.
const char* const WITH_DIFFERENCE =
    "clock x, y;"
    "process P() { state A, B; init A; trans A -> B { guard x - y > 2; }; } system P;";
// Each channel has one sending edge in P and a matching receiver in Q, so both synchronisations
// are enabled in the initial state and the priority order has something to decide. The channel
// table then holds exactly two entries.
const char* const WITH_PRIORITIES =
    "clock x; chan a, b; chan priority a < b;"
    "process P() { state A, B; init A; trans A -> B { sync a!; }, A -> B { sync b!; }; }"
    "process Q() { state C; init C; trans C -> C { sync a?; }, C -> C { sync b?; }; } system P, Q;";

/** A job of a given property kind with compiled formulas. */
class TestJob : public AbstractJob {
 public:
  // The job starts without formulas. Tests push them after setCurrentJob() and before
  // prepareSystem(), because the preparation looks at the current job's kind and formulas when it
  // decides whether to keep the compilation.
  explicit TestJob(int32_t kind) : kind(kind) {}
  void progress() override {}
  int32_t propertyKind() const override { return kind; }
  int32_t formulaCount() const override { return static_cast<int32_t>(formulas.size()); }
  // An index at or past the count yields null instead of reading beyond the vector, so a job
  // without formulas can be asked for formula 0.
  Expression* getFormula(int32_t index) const override {
    return index < formulaCount() ? formulas[index].get() : nullptr;
  }

  int32_t kind;
  std::vector<ExpressionRef> formulas;
};

/** The driver's current compilation of `formula` over the document. */
ExpressionRef compileFormula(ModelChecker& checker, Document& document, const char* formula) {
  // Parsing uses the document while compiling uses the driver's present compiler. The result
  // therefore belongs to the compilation in use at the call, and has to be produced again once
  // prepareSystem() has replaced it. The driver must hold a compilation here, or there is no
  // compiler to call.
  ZYNT::expression_t parsed = ZYNT::checkExpressionText(formula, document.model, true);
  EXPECT_FALSE(parsed.isNull()) << formula;
  return checker.getCompiler()->compileClockConstraint(parsed, nullptr);
}

// The clock is a zone index, so constantsWithBound(1, 5) says that x of PLAIN is compared with
// constants up to 5.
ExtrapolationInfo constantsWithBound(int clock, int32_t bound) {
  ExtrapolationInfo constants;
  constants.raiseUpperBound(clock, bound);
  return constants;
}

// Compares the dynamic type exactly: typeid on a reference to a polymorphic base gives the class
// of the object, so a stage derived from Stage is not accepted as a dynamic_cast would accept it.
// A name without an entry gives false as well. The created stage is owned here and deleted on
// return.
template <class Stage>
bool createsExactly(ModelChecker& checker, const char* name) {
  std::unique_ptr<pipeline::Connectable> stage(checker.getFilterConfiguration().create(name));
  if (stage == nullptr) {
    return false;
  }
  const pipeline::Connectable& made = *stage;
  return typeid(made) == typeid(Stage);
}

// Tells a missing entry from an entry of another type, which createsExactly() cannot do because it
// answers false to both.
bool createsNothing(ModelChecker& checker, const char* name) {
  std::unique_ptr<pipeline::Connectable> stage(checker.getFilterConfiguration().create(name));
  return stage == nullptr;
}

// ---- Reuse of the compilation --------------------------------------------------------

struct ReuseCase {
  const char* name;
  // The kinds used in the table are 0 for invariance, 1 for reachability and 2 for liveness.
  int32_t firstKind;
  int32_t secondKind;
  bool reuse;                 // the option
  int32_t representation;     // the option
  ExtrapolationInfo second;   // the second query's constants (the first has a bound 5 on x)
  const char* secondFormula;  // compiled into the second job
  bool kept;                  // the second query runs on the first one's compilation
};

// Each case runs two preparations on one driver and asks whether the second kept the System and
// checker of the first. Against the first row each refusing row changes one thing, such as bound 6
// instead of 5, so a failing row points at the condition that was lost.
TEST(ModelChecker, ReuseKeepsTheCompilationOnlyWhenNothingRelevantChanged) {
  const std::vector<ReuseCase> cases = {
      {"same constants", 1, 1, true, 1, constantsWithBound(1, 5), "v == 1", true},
      {"invariance after reachability", 1, 0, true, 0, constantsWithBound(1, 5), "v == 1", true},
      {"reuse off", 1, 1, false, 1, constantsWithBound(1, 5), "v == 1", false},
      {"different constant", 1, 1, true, 1, constantsWithBound(1, 6), "v == 1", false},
      {"under-approximation", 1, 1, true, 2, constantsWithBound(1, 5), "v == 1", false},
      {"liveness after reachability", 1, 2, true, 1, constantsWithBound(1, 5), "v == 1", false},
      {"reachability after liveness", 2, 1, true, 1, constantsWithBound(1, 5), "v == 1", false},
      // Stored states have no meta variables: such a query explores afresh.
      {"formula reads a meta variable", 1, 1, true, 1, constantsWithBound(1, 5), "m == 0", false},
  };
  for (const ReuseCase& c : cases) {
    SCOPED_TRACE(c.name);
    Document document(PLAIN);
    ServerOptions options;
    options.reuse = c.reuse;
    options.representation = c.representation;
    ObjectRef<ModelChecker> checker(new ModelChecker(&document.model, options));

    TestJob first(c.firstKind);
    checker->setCurrentJob(&first);
    checker->prepareSystem(constantsWithBound(1, 5), true);
    // Holding a reference keeps the first System alive through the second preparation. Without it
    // a new System could be allocated at the same address, and the pointer comparison below would
    // report reuse that did not happen.
    const ObjectRef<System> firstSystem = checker->getSystem();
    ASSERT_NE(firstSystem, nullptr);
    const pipeline::Connectable* firstChecker = checker->getReachabilityChecker();
    ASSERT_NE(firstChecker, nullptr);
    EXPECT_EQ(checker->getCompiledKind(), c.firstKind);

    TestJob second(c.secondKind);
    // The formula has to be in the job before prepareSystem(): the last case differs from the
    // first in nothing but reading m, so the decision can come from nowhere but the job's
    // formulas.
    second.formulas.push_back(compileFormula(*checker, document, c.secondFormula));
    checker->setCurrentJob(&second);
    checker->prepareSystem(c.second, true);
    EXPECT_EQ(checker->getSystem() == firstSystem, c.kept);
    if (c.kept) {
      // The checker, and with it every state it explored, stays.
      EXPECT_EQ(checker->getReachabilityChecker(), firstChecker);
    }
    EXPECT_NE(checker->getReachabilityChecker(), nullptr);
    // The process-wide pointer must follow the driver whether the compilation was kept or
    // replaced, since code outside the driver reads the system through it.
    EXPECT_EQ(currentSystem, checker->getSystem());
  }
}

/** Holds the first state the checker reports and stops it. */
class StopAtFirst : public pipeline::Sink<Successor> {
 public:
  // The sink keeps a reference to the checker it listens to, because it sends STOP back upstream
  // from inside put(). The checker must outlive it.
  explicit StopAtFirst(pipeline::Connectable& target) : target(target) {}
  ~StopAtFirst() override {
    if (held != nullptr) {
      System::releaseState(held);
    }
  }
  // Takes over the reported state, which is released by the next put() or by the destructor; the
  // Successor itself stays with the caller. An earlier state is released first, so further reports
  // that arrive after STOP do not leak. A null item is refused and leaves the held state as it
  // was.
  bool put(Successor* item) override {
    if (item == nullptr) {
      return false;
    }
    if (held != nullptr) {
      System::releaseState(held);
    }
    held = item->state;
    pipeline::give(target, verifier::STOP);
    return true;
  }
  pipeline::Connectable& target;
  SymbolicState* held = nullptr;
};

/** Runs the driver's reachability checker for the job's formula 0; true when a state was found. */
bool searchWithTheDriversChecker(ModelChecker& checker, TestJob& job) {
  // The driver hands out its checker as a plain Connectable, which has no put() for states. The
  // cast recovers the filter interface needed to connect a sink and feed the initial state.
  auto* reachability = dynamic_cast<pipeline::Filter<Successor, Successor>*>(checker.getReachabilityChecker());
  EXPECT_NE(reachability, nullptr);
  StopAtFirst sink(*reachability);
  reachability->connect(&sink);
  // Job and formula are given before prepare(), and the initial state after it. The result is read
  // after finish(), so a state reported during either put() or finish() counts. A new sink is
  // connected for each search, as the previous one ended with its call.
  pipeline::give(*reachability, verifier::JOB, &job);
  pipeline::give(*reachability, verifier::EXPRESSION, job.getFormula(0));
  reachability->prepare();
  Successor initial(checker.getSystem()->initialState(), Successor::emptyTransition());
  reachability->put(&initial);
  reachability->finish();
  return sink.held != nullptr;
}

// The checker the driver prepares explores with the table and settings it
// was given; with reuse, a second query is answered over the kept checker.
TEST(ModelChecker, ReachabilityCheckerRunsAndIsKeptForTheNextQuery) {
  Document document(PLAIN);
  ServerOptions options;
  options.reuse = true;
  ObjectRef<ModelChecker> checker(new ModelChecker(&document.model, options));
  // All three queries share one driver. The first two stop at a hit, while v == 2 has none and is
  // answered no only when the kept checker has nothing left to explore, so an early stop must not
  // be remembered as a finished search.
  for (const char* formula : {"P.B && x > 3", "v == 1", "v == 2"}) {
    SCOPED_TRACE(formula);
    TestJob job(1);
    checker->setCurrentJob(&job);
    // This first compilation exists so that prepareSystem() can examine the formula when it
    // decides on reuse. It is replaced below, because the preparation may have discarded the
    // compiler that made it.
    job.formulas.push_back(compileFormula(*checker, document, formula));
    const pipeline::Connectable* before = checker->getReachabilityChecker();
    checker->prepareSystem(ExtrapolationInfo(), true);
    // As a check does: the formula compiled again against the compilation in use.
    job.formulas[0] = compileFormula(*checker, document, formula);
    // The first formula is exempt because the checker before it was made at construction, when no
    // job had been set. From the second query on, kind, constants and options are unchanged, so
    // the same checker object must remain.
    if (std::string(formula) != "P.B && x > 3") {
      EXPECT_EQ(checker->getReachabilityChecker(), before);
    }
    EXPECT_EQ(searchWithTheDriversChecker(*checker, job), std::string(formula) != "v == 2");
  }
}

// ---- Search order, trace criterion and the auxiliary clock and variables ----------

TEST(ModelChecker, AuxiliaryClockAndVariablesFollowOrderAndCriterion) {
  // The fields tau, depth and dist say which auxiliary declarations are expected. Criterion 1
  // under trace kind 2 adds the clock, criterion 3 the depth variable and search order 5 the
  // distance variable. The last field is the criterion the driver reports after its own
  // corrections.
  struct Case {
    const char* name;
    int32_t order, traceKind, criterion;
    bool tau, depth, dist;
    int32_t criterionAfter;
  };
  const std::vector<Case> cases = {
      {"no trace", 0, 0, 0, false, false, false, 0},
      // A criterion only counts for an optimal trace.
      {"some trace clears the criterion", 0, 1, 1, false, false, false, 0},
      {"depth first clears it too", 1, 1, 3, false, false, false, 0},
      {"fastest", 0, 2, 1, true, false, false, 1},
      {"shortest", 0, 2, 3, false, true, false, 3},
      {"closest to the target", 5, 0, 0, false, false, true, 0},
      {"optimality order keeps the criterion", 3, 1, 3, false, true, false, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Document document(PLAIN);
    ServerOptions options;
    options.searchOrder = c.order;
    options.traceKind = c.traceKind;
    options.traceCriterion = c.criterion;
    ObjectRef<ModelChecker> checker(new ModelChecker(&document.model, options));
    // Preparing again recompiles from the document: nothing accumulates.
    checker->prepareSystem(ExtrapolationInfo(), true);
    const System& system = *checker->getSystem();

    EXPECT_EQ(system.findVariable("#tau") != nullptr, c.tau);
    // The count includes the reference clock: PLAIN has clocks 0 and x, hence 2. The auxiliary
    // clock is appended after the model's own, so it takes index 2 and the count becomes 3. Adding
    // it twice on the repeated preparation would show here as 4.
    EXPECT_EQ(system.clockCount(), c.tau ? 3u : 2u);
    EXPECT_EQ(tauClockIndex, c.tau ? 2 : -1);
    EXPECT_EQ(system.findVariable("#depth") != nullptr, c.depth);
    EXPECT_EQ(depthVariable != nullptr, c.depth);
    EXPECT_EQ(system.findVariable("#dist") != nullptr, c.dist);
    EXPECT_EQ(distVariable != nullptr, c.dist);
    EXPECT_EQ(checker->getOptions().traceCriterion, c.criterionAfter);
    // The driver corrects its own options and also publishes them process-wide. Both copies are
    // checked, since stages that read the shared one would otherwise still act on a cleared
    // criterion.
    EXPECT_EQ(stageOptions.traceCriterion, c.criterionAfter);
    // The trace store depends on the trace kind alone. In the row where some trace clears the
    // criterion, the kind is 1 and the store must still be there.
    EXPECT_EQ(checker->getTraceStore() != nullptr, c.traceKind != 0);
    if (c.tau) {
      // The auxiliary clock gets an upper bound of its own at its index, although neither the
      // model nor the query compares it with a constant. It is the same value earliestTimeCost()
      // returns for an empty zone.
      EXPECT_EQ(checker->getExtrapolationInfo().upper.at(2), 0x3fffffff);
    }
  }
}

// ---- Refused combinations -------------------------------------------------------------

TEST(ModelChecker, RefusedCombinationsLeaveNoCompilation) {
  struct Case {
    const char* name;
    const char* model;
    int32_t order, traceKind, criterion;
    bool queryDifference;  // the query compares two clocks
    const char* message;   // null: accepted
  };
  const char* const noCriterion =
      "$Cannot_use_search_order_based_on_an_optimality_criterion_without_an_optimality_criterion";
  const char* const difference = "$Cannot_find_slowest_or_fastest_trace_for_models_with_difference_constraints";
  const std::vector<Case> cases = {
      {"order 3 without criterion", PLAIN, 3, 1, 0, false, noCriterion},
      {"order 4 without criterion", PLAIN, 4, 0, 0, false, noCriterion},
      {"order 4 with criterion", PLAIN, 4, 2, 3, false, nullptr},
      {"fastest, difference in the model", WITH_DIFFERENCE, 0, 2, 1, false, difference},
      {"fastest, difference in the query", PLAIN, 0, 2, 1, true, difference},
      {"shortest, difference in the model", WITH_DIFFERENCE, 0, 2, 3, false, nullptr},
      {"shortest, difference in the query", PLAIN, 0, 2, 3, true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Document document(c.model);
    ServerOptions options;
    options.searchOrder = c.order;
    options.traceKind = c.traceKind;
    options.traceCriterion = c.criterion;
    ExtrapolationInfo constants;
    if (c.queryDifference) {
      // The constraint is put straight into the query's constants, as clock 1 minus clock 0 with
      // the non-strict bound 3, so no formula has to be parsed. PLAIN contains no difference
      // constraint, and any refusal must come from this entry.
      constants.differences.insert(dbm::Constraint{1, 0, dbm::rawNonStrict(3)});
    }
    ObjectRef<ModelChecker> checker;
    // A conflict between options and model is already visible to the constructor, which throws and
    // leaves the reference null, so nothing but the process-wide pointer can be examined. A
    // difference in the query is unknown until prepareSystem() receives the constants, and those
    // rows need a driver that was constructed successfully.
    if (!c.queryDifference && c.message != nullptr) {
      // The construction prepares already.
      try {
        checker = new ModelChecker(&document.model, options);
        ADD_FAILURE() << "no exception";
      } catch (const SystemException& e) {
        EXPECT_STREQ(e.what(), c.message);
      }
      EXPECT_EQ(currentSystem, nullptr);
      continue;
    }
    checker = new ModelChecker(&document.model, options);
    if (c.message == nullptr) {
      EXPECT_NO_THROW(checker->prepareSystem(constants, true));
      EXPECT_NE(checker->getSystem(), nullptr);
      continue;
    }
    try {
      checker->prepareSystem(constants, true);
      ADD_FAILURE() << "no exception";
    } catch (const SystemException& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    // The construction had produced a valid compilation with the extra clock, and the refused
    // preparation must drop it. Otherwise the next query would run on a system prepared for other
    // constants, or index a clock that is gone.
    EXPECT_EQ(checker->getSystem(), nullptr);
    EXPECT_EQ(checker->getCompiler(), nullptr);
    EXPECT_EQ(currentSystem, nullptr);
    EXPECT_EQ(tauClockIndex, -1);
    // The next query first obtains a compilation to compile its formulas
    // against.
    checker->ensureCompilation();
    ASSERT_NE(checker->getSystem(), nullptr);
    EXPECT_NE(checker->getCompiler(), nullptr);
    EXPECT_EQ(currentSystem, checker->getSystem());
    const ObjectRef<System> kept = checker->getSystem();
    // A second call must find the compilation and leave it alone. The reference in kept prevents a
    // rebuilt System from reusing the address and passing for the old one.
    checker->ensureCompilation();
    EXPECT_EQ(checker->getSystem(), kept);
  }
}

// ---- Extrapolation ----------------------------------------------------------------------

TEST(ModelChecker, ExtrapolationFollowsTheOptionAndTheModel) {
  enum Expected { NONE, DIFFERENCE, LOCAL, LU };
  struct Case {
    const char* name;
    const char* model;
    int32_t extrapolation;
    bool luAllowed;
    // Zero stands for no optimal trace in this table, and the options below translate it. The one
    // row with 1 adds the fastest-trace clock, which turns a request for local extrapolation into
    // the lower/upper stage.
    int32_t criterion;  // with trace kind 2
    Expected expected;
  };
  const std::vector<Case> cases = {
      {"automatic", PLAIN, 0, true, 0, LU},
      {"automatic, lower/upper not allowed", PLAIN, 0, false, 0, LOCAL},
      {"automatic with priorities", WITH_PRIORITIES, 0, true, 0, LOCAL},
      {"automatic with difference constraints", WITH_DIFFERENCE, 0, true, 0, DIFFERENCE},
      {"none", PLAIN, 1, true, 0, NONE},
      {"difference", PLAIN, 2, true, 0, DIFFERENCE},
      {"local", PLAIN, 3, true, 0, LOCAL},
      {"local with the fastest-trace clock", PLAIN, 3, true, 1, LU},
      {"lower/upper", PLAIN, 4, false, 0, LU},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Document document(c.model);
    ServerOptions options;
    options.extrapolation = c.extrapolation;
    options.traceKind = 2;
    options.traceCriterion = c.criterion == 0 ? 3 : c.criterion;
    // With the kind back at 0 the criterion 3 set above has no effect, so these rows get no
    // auxiliary clock and the stage is chosen by the extrapolation option, the model and luAllowed
    // alone.
    if (c.criterion == 0) {
      options.traceKind = 0;
    }
    ObjectRef<ModelChecker> checker(new ModelChecker(&document.model, options));
    // The permission for lower/upper extrapolation is an argument of the preparation and not an
    // option, so the stage is examined after this call. It limits the automatic choice only: the
    // last row passes false with option 4 and still expects the lower/upper stage.
    checker->prepareSystem(ExtrapolationInfo(), c.luAllowed);
    const char* name = stages::EXTRAPOLATION_FILTER;
    switch (c.expected) {
      case NONE:
        EXPECT_TRUE(createsNothing(*checker, name));
        break;
      case DIFFERENCE:
        EXPECT_TRUE(createsExactly<ExtrapolationFilter>(*checker, name));
        break;
      case LOCAL:
        EXPECT_TRUE(createsExactly<LocalExtrapolationFilter>(*checker, name));
        break;
      case LU:
        EXPECT_TRUE(createsExactly<LULocalExtrapolationFilter>(*checker, name));
        break;
    }
  }
}

TEST(ModelChecker, ResetForgetsTheCompilationButKeepsTheTable) {
  Document document(PLAIN);
  ServerOptions options;
  options.traceKind = 2;
  options.traceCriterion = 1;
  ObjectRef<ModelChecker> checker(new ModelChecker(&document.model, options));
  ASSERT_EQ(tauClockIndex, 2);
  checker->reset();
  EXPECT_EQ(tauClockIndex, -1);
  EXPECT_EQ(checker->getSystem(), nullptr);
  EXPECT_EQ(currentSystem, nullptr);
  EXPECT_NE(checker->getTraceStore(), nullptr);
  // Without the clock, local extrapolation is the plain one.
  checker->configure(3);
  EXPECT_TRUE(createsExactly<LocalExtrapolationFilter>(*checker, stages::EXTRAPOLATION_FILTER));
  try {
    // Automatic has to be resolved to a concrete choice before configure() is called; 0 is a valid
    // option but not a valid argument here, and it raises a Bug instead of picking a default.
    checker->configure(0);
    ADD_FAILURE() << "no exception";
  } catch (const Bug& e) {
    EXPECT_STREQ(e.what(), "Unreachable");
  }
}

// A driver made while another is still held takes over the process-wide
// settings; releasing the older one afterwards leaves them alone.
TEST(ModelChecker, ReleasingAnOlderDriverKeepsTheNewOnesSettings) {
  Document first(PLAIN);
  Document second(WITH_PRIORITIES);
  ServerOptions options;
  options.traceKind = 2;
  options.traceCriterion = 1;
  ObjectRef<ModelChecker> checker(new ModelChecker(&first.model, ServerOptions()));
  // The right side is constructed before the assignment releases the old driver, so the old
  // destructor runs when the shared settings already belong to the new one. Clearing them
  // unconditionally there would leave the new driver with a null currentSystem and clock index -1.
  checker = new ModelChecker(&second.model, options);
  EXPECT_EQ(currentSystem, checker->getSystem());
  EXPECT_EQ(tauClockIndex, 2);
  EXPECT_EQ(stageOptions.traceCriterion, 1);
  // PLAIN declares no channels and the second model declares two, so the size shows whose channels
  // the global table holds.
  EXPECT_EQ(ChannelTable::global().size(), 2u);
  // This time the released driver is the one the settings belong to, so everything must be
  // cleared: system, clock index and channels.
  checker = nullptr;
  EXPECT_EQ(currentSystem, nullptr);
  EXPECT_EQ(tauClockIndex, -1);
  EXPECT_EQ(ChannelTable::global().size(), 0u);
}

// ---- The configured stage table ------------------------------------------------------

TEST(ModelChecker, SearchOrderDecidesTheSortingStage) {
  struct Case {
    int32_t order;
    const std::type_info* sorting;  // null: no entry
  };
  const std::vector<Case> cases = {
      {0, nullptr}, {1, nullptr}, {2, &typeid(RandomSortingFilter)}, {3, nullptr}, {4, &typeid(CostSortingFilter)},
      {5, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE("order " + std::to_string(c.order));
    Document document(PLAIN);
    ServerOptions options;
    options.searchOrder = c.order;
    // An optimal trace with criterion 3 is set for every row, because orders 3 and 4 are refused
    // without a criterion and the construction would throw before a table could be examined.
    options.traceKind = 2;
    options.traceCriterion = 3;
    ObjectRef<ModelChecker> checker(new ModelChecker(&document.model, options));
    std::unique_ptr<pipeline::Connectable> sorting(checker->getFilterConfiguration().create(stages::SORTING_FILTER));
    if (c.sorting == nullptr) {
      EXPECT_EQ(sorting, nullptr);
    } else {
      ASSERT_NE(sorting, nullptr);
      const pipeline::Connectable& made = *sorting;
      EXPECT_EQ(typeid(made), *c.sorting);
    }
    // Whatever the order: a progress stage and both lists.
    EXPECT_TRUE(createsExactly<JobProgressFilter<SymbolicState>>(*checker, stages::PROGRESS_FILTER));
    std::unique_ptr<pipeline::Connectable> list(checker->getFilterConfiguration().create(stages::PASSED_WAITING_LIST));
    // For the two lists the interface is checked with dynamic_cast and not the exact class, so any
    // implementation of the list is accepted.
    EXPECT_NE(dynamic_cast<storage::PassedWaitingList*>(list.get()), nullptr);
    std::unique_ptr<pipeline::Connectable> passed(checker->getFilterConfiguration().create(stages::PASSED_LIST));
    EXPECT_NE(dynamic_cast<storage::PassedList*>(passed.get()), nullptr);
  }
}

TEST(ModelChecker, SymmetryStageOnlyForScalarSetsWithoutTrace) {
  const char* const withScalarset =
      "typedef scalar[3] id_t; int[0,3] owner;"
      "process P(const id_t i) { state A, B; init A; trans A -> B { guard owner == 0; assign owner = 1; }; }"
      "system P;";
  struct Case {
    const char* model;
    int32_t traceKind;
    bool disabled;
    bool symmetry;
  };
  const std::vector<Case> cases = {{withScalarset, 0, false, true},
                                   {withScalarset, 1, false, false},
                                   {withScalarset, 0, true, false},
                                   {PLAIN, 0, false, false}};
  for (const Case& c : cases) {
    // Comparing the pointers is enough to tell the models apart, as the rows store the very
    // pointers PLAIN and withScalarset.
    SCOPED_TRACE(std::string(c.model == PLAIN ? "plain" : "scalar set") + ", trace " + std::to_string(c.traceKind) +
                 (c.disabled ? ", disabled" : ""));
    Document document(c.model);
    ServerOptions options;
    options.traceKind = c.traceKind;
    // The flag is process-wide and is read while the driver is constructed. It is put back
    // straight afterwards so that later rows and tests are unaffected, and the stage created below
    // must reflect the value seen at construction.
    disableSymmetry = c.disabled;
    ObjectRef<ModelChecker> checker(new ModelChecker(&document.model, options));
    disableSymmetry = false;
    if (c.symmetry) {
      EXPECT_TRUE(createsExactly<SymmetryFilter>(*checker, stages::SYMMETRY_FILTER));
    } else {
      EXPECT_TRUE(createsNothing(*checker, stages::SYMMETRY_FILTER));
    }
  }
}

TEST(ModelChecker, GuardedBroadcastReceiversTakeTheBroadcastSuccessorStage) {
  Document guarded(
      "clock x; broadcast chan b;"
      "process P() { state A; init A; trans A -> A { sync b!; }; }"
      "process Q() { state C; init C; trans C -> C { guard x > 1; sync b?; }; } system P, Q;");
  ObjectRef<ModelChecker> checker(new ModelChecker(&guarded.model, ServerOptions()));
  // The receiver's guard is on a clock, so whether Q takes part in the broadcast varies inside a
  // zone. PLAIN has no broadcast at all and must fall back to the ordinary stage.
  EXPECT_TRUE(createsExactly<SuccessorFilterBroadcast>(*checker, stages::SUCCESSOR_FILTER));
  Document plain(PLAIN);
  checker = new ModelChecker(&plain.model, ServerOptions());
  EXPECT_TRUE(createsExactly<SuccessorFilter>(*checker, stages::SUCCESSOR_FILTER));
}

TEST(ModelChecker, PrioritiesAndLivenessChangeTheSuccessorStages) {
  Document document(WITH_PRIORITIES);
  ObjectRef<ModelChecker> checker(new ModelChecker(&document.model, ServerOptions()));
  // The priority stage makes the copies of a model with priorities.
  EXPECT_TRUE(createsExactly<PriorityFilter>(*checker, stages::COPY_FILTER));
  // No job has been set yet, so the liveness slot holds the plain successor stage in spite of the
  // priorities. The blocking variant appears once a liveness job is current and the system has
  // been prepared again.
  EXPECT_TRUE(createsExactly<SuccessorFilter>(*checker, stages::SUCCESSOR_FILTER_LIVENESS));

  TestJob liveness(2);
  checker->setCurrentJob(&liveness);
  checker->prepareSystem(ExtrapolationInfo(), false);
  EXPECT_TRUE(createsExactly<BlockingSuccessorFilter>(*checker, stages::SUCCESSOR_FILTER_LIVENESS));
  EXPECT_TRUE(createsExactly<SpecialLivenessTransitionFilter>(*checker, stages::TRANSITION_FILTER_LIVENESS));
  // The ordinary transition slot is separate from the liveness one and must stay plain even under
  // a liveness job.
  EXPECT_TRUE(createsExactly<TransitionFilter>(*checker, stages::TRANSITION_FILTER));

  // Without priorities the liveness stages are the plain ones.
  Document plain(PLAIN);
  checker = new ModelChecker(&plain.model, ServerOptions());
  checker->setCurrentJob(&liveness);
  checker->prepareSystem(ExtrapolationInfo(), false);
  EXPECT_TRUE(createsExactly<SuccessorFilter>(*checker, stages::SUCCESSOR_FILTER_LIVENESS));
  EXPECT_TRUE(createsExactly<TransitionFilter>(*checker, stages::TRANSITION_FILTER_LIVENESS));
  std::unique_ptr<pipeline::Connectable> plainCopy(checker->getFilterConfiguration().create(stages::COPY_FILTER));
  // The copy stage of a model without priorities has to prepare without having been given any
  // settings.
  EXPECT_NO_THROW(plainCopy->prepare());
}

// The liveness transition stage under the liveness kinds only, its variant
// chosen by the model's priorities and guarded broadcast receivers.
TEST(ModelChecker, LivenessTransitionStageFollowsTheKindAndTheModel) {
  struct Case {
    const char* name;
    const char* model;
    int32_t kind;
    bool special;  // the liveness transition stage, else the plain transition stage
    // This field and the next are compared only where special is true. The row for reachability on
    // the model with both features therefore leaves them false, although that model has priorities
    // and a guarded receiver.
    bool priorities;
    bool guardedBroadcast;
  };
  const char* const guarded =
      "clock x; broadcast chan b;"
      "process P() { state A; init A; trans A -> A { sync b!; }; }"
      "process Q() { state C; init C; trans C -> C { guard x > 1; sync b?; }; } system P, Q;";
  const char* const both =
      "clock x; broadcast chan b; chan h; chan priority h < b;"
      "process P() { state A; init A; trans A -> A { sync b!; }, A -> A { sync h!; }; }"
      "process Q() { state C; init C; trans C -> C { guard x > 1; sync b?; }, C -> C { sync h?; }; } system P, Q;";
  const Case cases[] = {
      {"priorities, E[]", WITH_PRIORITIES, PROPERTY_EXISTS_GLOBALLY, true, true, false},
      {"priorities, A<>", WITH_PRIORITIES, PROPERTY_ALWAYS_EVENTUALLY, true, true, false},
      {"guarded broadcast, -->", guarded, PROPERTY_LEADS_TO, true, false, true},
      {"both, E[]", both, PROPERTY_EXISTS_GLOBALLY, true, true, true},
      {"both, reachability", both, PROPERTY_EXISTS_EVENTUALLY, false, false, false},
      {"plain, A<>", PLAIN, PROPERTY_ALWAYS_EVENTUALLY, false, false, false},
  };
  for (const Case& c : cases) {
    Document document(c.model);
    ObjectRef<ModelChecker> checker(new ModelChecker(&document.model, ServerOptions()));
    TestJob job(c.kind);
    checker->setCurrentJob(&job);
    checker->prepareSystem(ExtrapolationInfo(), false);
    std::unique_ptr<pipeline::Connectable> stage(
        checker->getFilterConfiguration().create(stages::TRANSITION_FILTER_LIVENESS));
    ASSERT_NE(stage, nullptr) << c.name;
    auto* special = dynamic_cast<SpecialLivenessTransitionFilter*>(stage.get());
    if (!c.special) {
      const pipeline::Connectable& made = *stage;
      EXPECT_EQ(typeid(made), typeid(TransitionFilter)) << c.name;
      continue;
    }
    ASSERT_NE(special, nullptr) << c.name;
    EXPECT_EQ(special->hasPriorities(), c.priorities) << c.name;
    EXPECT_EQ(special->hasGuardedBroadcast(), c.guardedBroadcast) << c.name;
    // The stage runs with the driver's settings and table: the initial
    // state's transitions, each with that state, then the closing item.
    struct Items : pipeline::Sink<Successor> {
      // Items are copied because the stage may reuse the one it passes. The copied state pointers
      // are only compared, and nothing here releases them.
      bool put(Successor* item) override {
        seen.push_back(*item);
        return true;
      }
      std::vector<Successor> seen;
    } sink;
    special->connect(&sink);
    checker->setStageProperties(*special);
    special->prepare();
    // The handle owns the initial state for the rest of the iteration, so the pointers recorded by
    // the sink still refer to a live state when they are compared.
    SymbolicStateHandle initial(checker->getSystem()->initialState());
    EXPECT_TRUE(special->put(initial.get())) << c.name;
    // Two is the least possible for a working stage: one enabled transition of the initial state
    // plus the closing item, which carries the state but no transition.
    ASSERT_GE(sink.seen.size(), 2u) << c.name;
    for (const Successor& item : sink.seen) {
      EXPECT_EQ(item.state, initial.get()) << c.name;
    }
    EXPECT_FALSE(sink.seen.back().hasTransition()) << c.name;
  }
}

// ---- Shared settings --------------------------------------------------------------

/** Records the keys it is given, in order, with what the driver's values say. */
class RecordingStage : public pipeline::Connectable {
 public:
  // Each take() is offered every key and stores the value when the key is its own, so one call
  // fills at most one field. The keys are recorded as pointers, and the test compares pointers and
  // not text: expected lists must name the same constants the driver uses.
  void set(const char* key, void* value) override {
    keys.emplace_back(key);
    pipeline::take(key, value, verifier::SILENT, silent);
    pipeline::take(key, value, verifier::EXTRAPOLATE_LU, lowerUpper);
    pipeline::take(key, value, verifier::PASSEDSIZE, passedSize);
    pipeline::take(key, value, verifier::THREADS, threads);
    pipeline::take(key, value, verifier::PRIORITYFUNCTION, priority);
    pipeline::take(key, value, verifier::SYSTEM, system);
  }
  void prepare() override {}
  void finish() override {}

  std::vector<const char*> keys;
  // These defaults remain when the driver does not send a key. A breadth-first search sends no
  // priority function, and the test then expects the null left here.
  bool silent = false;
  bool lowerUpper = false;
  int32_t passedSize = 0;
  int32_t threads = 0;
  StateCostFunction* priority = nullptr;
  System* system = nullptr;
};

TEST(ModelChecker, SharedSettingsFollowTheOptions) {
  // The comparison below is of whole vectors, so the order counts as well as the set of keys. A
  // setting added to the driver has to be entered here at the same position.
  const std::vector<const char*> common = {
      verifier::REDUCE,     verifier::COLOR_STATE_SET, verifier::REUSE,          verifier::SYSTEM,
      verifier::TRACESTORE, verifier::EXPRESSION_INFO, verifier::SILENT,         verifier::REUSE_KEYS,
      verifier::PRUNING,    verifier::INFCOST,         verifier::SUPCOST,        verifier::PASSEDSIZE,
      verifier::THREADS,    verifier::SPACEOPT,        verifier::SCALARSET_INFO, verifier::EXTRAPOLATE_LU};
  struct Case {
    const char* name;
    int32_t order, extrapolation, criterion;
    bool progress;
    std::vector<const char*> extra;  // keys after the common ones
    StateCostFunction* priority;
    bool lowerUpper;
    // The default lets rows for PLAIN omit the model; the rows about guarded broadcast and
    // priorities name theirs as the last element.
    const char* model = PLAIN;
  };
  // Its broadcast is split by the receiver's guard and that guard's
  // negation, and under priorities a transition is taken only where the
  // higher ones are disabled: the lower/upper abstraction stays off, also
  // for the fastest trace, which runs the lower/upper stage for #tau, and
  // also when it is asked for.
  const char* const guardedBroadcast =
      "clock x; broadcast chan b;"
      "process P() { state A; init A; trans A -> A { sync b!; }; }"
      "process Q() { state C; init C; trans C -> C { guard x <= 2; sync b?; }; } system P, Q;";
  const std::vector<Case> cases = {
      {"breadth first", 0, 0, 0, false, {}, nullptr, true},
      {"progress reports", 1, 3, 0, true, {}, nullptr, false},
      {"optimality order", 3, 4, 1, false, {verifier::PRIORITYFUNCTION}, earliestTimeCost, true},
      {"closest to the target",
       5,
       0,
       0,
       false,
       {verifier::TARGET_ORDER, verifier::PRIORITYFUNCTION},
       distanceCost,
       true},
      {"fastest trace, guarded broadcast", 0, 0, 1, false, {}, nullptr, false, guardedBroadcast},
      {"optimality order, guarded broadcast",
       3,
       0,
       1,
       false,
       {verifier::PRIORITYFUNCTION},
       earliestTimeCost,
       false,
       guardedBroadcast},
      {"lower/upper asked for, guarded broadcast", 0, 4, 1, false, {}, nullptr, false, guardedBroadcast},
      {"lower/upper asked for, no trace, guarded broadcast", 0, 4, 0, false, {}, nullptr, false, guardedBroadcast},
      {"fastest trace, priorities", 0, 0, 1, false, {}, nullptr, false, WITH_PRIORITIES},
      {"lower/upper asked for, priorities", 0, 4, 0, false, {}, nullptr, false, WITH_PRIORITIES},
      {"lower/upper asked for, plain", 0, 4, 0, false, {}, nullptr, true},
  };
  // The process's thread count where the options allow several workers
  // (order 0 to 2, no optimal trace), else one.
  const int32_t savedThreads = verifier::searchThreadLimit();
  // Five differs from the single worker expected elsewhere, so the rows that honour the limit can
  // be told from those that fall back to 1. The limit is process-wide, which is why the old value
  // is saved and restored around the loop.
  verifier::setSearchThreadLimit(5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Document document(c.model);
    ServerOptions options;
    options.searchOrder = c.order;
    options.extrapolation = c.extrapolation;
    options.progressReports = c.progress;
    options.hashSize = 21;
    if (c.criterion != 0) {
      options.traceKind = 2;
      options.traceCriterion = c.criterion;
    }
    ObjectRef<ModelChecker> checker(new ModelChecker(&document.model, options));
    RecordingStage stage;
    checker->setStageProperties(stage);
    std::vector<const char*> expected = common;
    expected.insert(expected.end(), c.extra.begin(), c.extra.end());
    EXPECT_EQ(stage.keys, expected);
    EXPECT_EQ(stage.silent, !c.progress);
    EXPECT_EQ(stage.lowerUpper, c.lowerUpper);
    EXPECT_EQ(stage.passedSize, 21);
    // Worked through: the progress row has order 1 and no criterion and gets 5 threads, the row
    // closest to the target has order 5 and gets 1, and the fastest trace has order 0 but an
    // optimal trace and gets 1.
    EXPECT_EQ(stage.threads, c.order <= 2 && c.criterion == 0 ? 5 : 1);
    EXPECT_EQ(stage.priority, c.priority);
    EXPECT_EQ(stage.system, checker->getSystem().get());
  }
  verifier::setSearchThreadLimit(savedThreads);
}

// ---- Trace regeneration -------------------------------------------------------------

// The one step A -> B of PLAIN (guard x > 1) replays from the initial state
// to B with x > 1; a formula the last state does not satisfy gives no path.
TEST(ModelChecker, GenerateTraceReplaysThroughTheDriversTable) {
  Document document(PLAIN);
  ObjectRef<ModelChecker> checker(new ModelChecker(&document.model, ServerOptions()));
  System& system = *checker->getSystem();
  // PLAIN has one process, so the step is its single edge followed by a terminating null. It is
  // interned because a trace stores entries of the global tuple table and not arrays of edges.
  Edge* step[] = {system.processes()[0]->edges[0].get(), nullptr};
  ObjectRef<MTSTrace> trace(new MTSTrace());
  trace->pushFront(EdgeTupleTable::global().intern(step));
  // The same start state is replayed three times, so generateTrace() must leave it unchanged and
  // unreleased; the test owns it and releases it at the end.
  SymbolicState* start = system.initialState();

  // A null formula puts no condition on the last state. The returned node is the end of the path,
  // and prev leads backwards to the start.
  PathRef path = checker->generateTrace(*start, TraceRef(trace.get()), nullptr);
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(path->state->getLocation(0)->name, "B");
  // The guard x > 1 must survive the replay: asking whether x - 0 <= 1 is possible in B has to
  // fail. A replay that ignored the guard would let x = 0 through.
  EXPECT_FALSE(path->state->zone.canSatisfy(1, 0, dbm::rawNonStrict(1)));
  ASSERT_NE(path->prev, nullptr);
  EXPECT_EQ(path->prev->prev, nullptr);

  // The step assigns v = 1, so the same trace is rejected for v == 2 and accepted for v == 1. The
  // formula is checked on the state reached and not on the start, where v is still 0.
  EXPECT_EQ(checker->generateTrace(*start, TraceRef(trace.get()), compileFormula(*checker, document, "v == 2")),
            nullptr);
  EXPECT_NE(checker->generateTrace(*start, TraceRef(trace.get()), compileFormula(*checker, document, "v == 1")),
            nullptr);
  System::releaseState(start);
}

// ---- Cost functions -----------------------------------------------------------------

TEST(ModelChecker, EarliestTimeIsTheSmallestLowerBoundOfTheTraceClock) {
  Document document(PLAIN);
  ServerOptions options;
  options.traceKind = 2;
  options.traceCriterion = 1;
  ObjectRef<ModelChecker> checker(new ModelChecker(&document.model, options));
  System& system = *checker->getSystem();
  const auto tau = static_cast<uint32_t>(tauClockIndex);
  SymbolicState* state = system.initialState();
  EXPECT_EQ(earliestTimeCost(*state), 0);

  // Two zones: tau > 5, and tau >= 3 with x below 2 (x reset on the way).
  state->delay();
  // Both clocks start at 0 and advance together, so x equals the trace clock after the delay.
  // Without freeing x, tau >= 3 together with x < 2 would be empty and the second zone could not
  // be built.
  state->zone.unconstrainClock(1);
  dbm::fed_t late(state->zone);
  // Lower bounds are written as upper bounds on 0 - tau: 0 - tau < -5 means tau > 5, and <= -3
  // below means tau >= 3. The cost is the bare bound, so the strict one counts as 5 and not as 6.
  late.addConstraint(0, tau, dbm::rawStrict(-5));
  dbm::fed_t early(state->zone);
  early.addConstraint(0, tau, dbm::rawNonStrict(-3));
  early.addConstraint(1, 0, dbm::rawStrict(2));
  state->zone = late;
  EXPECT_EQ(earliestTimeCost(*state), 5);
  state->zone.moveZonesFrom(early);
  // Neither zone contains the other, since the first allows x >= 2 and the second allows tau from
  // 3 to 5. Both must be present, or the result 3 would not show that the minimum over several
  // zones is taken.
  ASSERT_EQ(state->zone.size(), 2);
  EXPECT_EQ(earliestTimeCost(*state), 3);
  state->zone.removeAll();
  // An empty zone set has no lower bound to report, so the cost is this large value and not 0,
  // which would make the state look like the earliest one.
  EXPECT_EQ(earliestTimeCost(*state), 0x3fffffff);
  System::releaseState(state);
}

TEST(ModelChecker, DepthAndDistanceCostsReadTheirVariables) {
  Document document(PLAIN);
  ServerOptions options;
  // Order 5 adds the distance variable and criterion 3 under trace kind 2 adds the depth variable,
  // so one driver provides both. Each cost function depends on its variable being declared by such
  // options.
  options.searchOrder = 5;
  options.traceKind = 2;
  options.traceCriterion = 3;
  ObjectRef<ModelChecker> checker(new ModelChecker(&document.model, options));
  SymbolicState* state = checker->getSystem()->initialState();
  ASSERT_NE(depthVariable, nullptr);
  ASSERT_NE(distVariable, nullptr);
  depthVariable->setValue(state, 7);
  // The two values differ, so a cost function that read the other variable would fail, and the
  // negative one shows that the sign is preserved.
  distVariable->setValue(state, -4);
  EXPECT_EQ(depthCost(*state), 7);
  EXPECT_EQ(distanceCost(*state), -4);
  System::releaseState(state);
}
}  // namespace
}  // namespace server
