/*
 * Checks the typed keys through which settings reach pipeline stages. Concepts and static
 * assertions first pin down which field and value types a key accepts at compile time. The tests
 * then compare the vocabulary with a golden file and show that a key is recognised by its address.
 * The last groups drive take(), which a stage calls inside set() to fill a matching field, and
 * give(), which converts a value to the key's type before it travels to set() as a void pointer.
 */
#include "pipeline/keys.h"

#include "RecordingStages.h"
#include "base/statistics.h"
#include "pipeline/AbstractJob.h"
#include "pipeline/JobProgressFilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

using pipeline_test::Log;
using pipeline_test::RecordingFilter;

namespace {
// Whether take() accepts a key of type K with a field of type Out, and
// give() a key of type K with a value of type V: the typed keys exist so
// that a mismatch does not compile.
template <class K, class Out>
concept Takes = requires(K key, Out& out) {
  // The requires expression is checked but not evaluated, so the null pointers merely supply
  // argument types.
  pipeline::take(static_cast<const char*>(nullptr), nullptr, key, out);
};

template <class K, class V>
concept Gives = requires(pipeline::Connectable& stage, K key, V value) {
  pipeline::give(stage, key, value);
};

// Strips the const or reference that decltype may report for a constant, so that the aliases name
// plain key types.
template <class T>
using KeyOf = std::remove_cvref_t<T>;

using SystemKey = KeyOf<decltype(verifier::SYSTEM)>;
using StatisticsKey = KeyOf<decltype(verifier::STATISTICS)>;
using JobKey = KeyOf<decltype(verifier::JOB)>;
using CostKey = KeyOf<decltype(verifier::PRUNING)>;
using MinCostKey = KeyOf<decltype(verifier::MINCOST)>;
using AlphaKey = KeyOf<decltype(verifier::ALPHA)>;
using ResolutionKey = KeyOf<decltype(verifier::SMCRESOLUTION)>;
using StopKey = KeyOf<decltype(verifier::STOP)>;

// A job whose AbstractJob part is not at the start of the object, so a
// pointer to the whole job and a pointer to its AbstractJob part differ.
struct Ballast {
  virtual ~Ballast() = default;
  int64_t weight = 0;
};
// Ballast is the first base and has data of its own, which pushes the AbstractJob part away from
// the start of the object.
class OffsetJob : public Ballast, public AbstractJob {
 public:
  void progress() override { ++calls; }
  int calls = 0;
};

int32_t zeroCost(const SymbolicState&) { return 0; }
// A cost function of the wrong argument type.
using ExpressionCostFunction = int32_t (*)(const Expression&);
}  // namespace

// Matching field types compile...
static_assert(Takes<SystemKey, System*>);
// A stage may keep an object as a plain pointer, a pointer to const or a counted reference.
static_assert(Takes<SystemKey, const System*>);
static_assert(Takes<SystemKey, ObjectRef<System>>);
static_assert(Takes<MinCostKey, int32_t>);
static_assert(Takes<AlphaKey, double>);
static_assert(Takes<AlphaKey, double*>);  // a datum the stage writes through
static_assert(Takes<StopKey, bool>);
static_assert(Takes<CostKey, StateCostFunction*>);
static_assert(Gives<JobKey, OffsetJob*>);
// A value key for functions accepts a plain function whose signature matches.
static_assert(Gives<CostKey, decltype(&zeroCost)>);
// ...and every mismatch is refused.
static_assert(!Takes<SystemKey, Expression*>);
// Values travel as void*, yet a void* field is refused because it would lose the type check.
static_assert(!Takes<SystemKey, void*>);
static_assert(!Takes<StatisticsKey, DefaultStatisticsCollector*>, "no silent downcast");
// Both int32_t and float would convert implicitly from double, so the key has to demand the exact
// type.
static_assert(!Takes<AlphaKey, int32_t>);
static_assert(!Takes<AlphaKey, float>);
static_assert(!Takes<MinCostKey, double>);
static_assert(!Takes<ResolutionKey, uint32_t>);
static_assert(!Takes<StopKey, int32_t>);
static_assert(!Takes<StopKey, bool*>);
static_assert(!Takes<CostKey, ExpressionCostFunction>);
static_assert(!Gives<SystemKey, int*>);
static_assert(!Gives<MinCostKey, double*>);
static_assert(!Gives<StopKey, bool*>);
static_assert(!Gives<CostKey, ExpressionCostFunction>);

TEST(SettingKeyTest, VocabularyIsExactlyTheKnownKeyTexts) {
  std::ifstream golden(ZORVEL_TEST_DATA "/setting_keys.txt");
  ASSERT_TRUE(golden) << "missing " ZORVEL_TEST_DATA "/setting_keys.txt";
  std::vector<std::string> expected;
  for (std::string line; std::getline(golden, line);) {
    // Blank lines and lines starting with '#' in the golden file are not keys.
    if (!line.empty() && line[0] != '#') {
      expected.push_back(line);
    }
  }
  std::vector<std::string> actual(pipeline::settingKeys().begin(), pipeline::settingKeys().end());
  // Sorting makes the order of the two lists irrelevant but keeps duplicates, so a key listed
  // twice on one side still fails.
  std::sort(expected.begin(), expected.end());
  std::sort(actual.begin(), actual.end());
  EXPECT_EQ(actual, expected);
}

TEST(SettingKeyTest, EveryKeyHasItsOwnAddress) {
  // A set of const char* orders by address and not by text, so equal sizes mean that no two table
  // entries share an address.
  std::set<const char*> addresses(pipeline::settingKeys().begin(), pipeline::settingKeys().end());
  EXPECT_EQ(addresses.size(), pipeline::settingKeys().size());
  // The named constants are the table's entries.
  for (const char* key :
       {static_cast<const char*>(verifier::SYSTEM), static_cast<const char*>(verifier::STOP),
        static_cast<const char*>(verifier::SMCDELAYVARIABLE), static_cast<const char*>(base::EXACT_RELATION)}) {
    EXPECT_EQ(addresses.count(key), 1u) << key;
  }
}

TEST(SettingKeyTest, KeysAreComparedByIdentityNotText) {
  int32_t datum = 5;
  for (const char* key : pipeline::settingKeys()) {
    const std::string copy = key;  // same text, other address
    Log log;
    RecordingFilter filter("f", &log);
    filter.set(copy.c_str(), &datum);
    // minCost == -1 and stopped == false are the filter's starting values; a key matched by its
    // text would change them or write to the log.
    EXPECT_TRUE(log.empty() && filter.minCost == -1 && !filter.stopped) << "a copy of " << copy << " was taken";
  }
  System* system = nullptr;
  // A literal that spells the key is still not the key: the call returns false and the field stays
  // null.
  EXPECT_FALSE(pipeline::take("verifier:SYSTEM", &datum, verifier::SYSTEM, system));
  EXPECT_EQ(system, nullptr);
  // The datum merely serves as an address here; the resulting System pointer is not dereferenced.
  EXPECT_TRUE(pipeline::take(verifier::SYSTEM, &datum, verifier::SYSTEM, system));
}

TEST(SettingKeyTest, UnknownKeyChangesNothing) {
  // The recording filter reads SYSTEM, MINCOST and STOP; every other key of
  // the vocabulary must pass without effect, whatever its value.
  int32_t datum = 17;
  Log log;
  RecordingFilter filter("f", &log);
  for (const char* key : pipeline::settingKeys()) {
    if (key != verifier::SYSTEM && key != verifier::MINCOST && key != verifier::STOP) {
      filter.set(key, &datum);
      // Null is tried as well as a datum, since for some keys null is a meaningful value.
      filter.set(key, nullptr);
    }
  }
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(filter.minCost, -1);
  EXPECT_FALSE(filter.stopped);
}

TEST(TakeTest, ObjectKeyTakesThePointerAndAnotherKeyLeavesIt) {
  int a = 0;
  int b = 0;
  // The sentinel differs from both null and &a, so a write by a key that does not match would be
  // noticed.
  System* const sentinel = reinterpret_cast<System*>(&b);
  System* system = sentinel;
  EXPECT_FALSE(pipeline::take(verifier::EXPRESSION, &a, verifier::SYSTEM, system));
  EXPECT_FALSE(pipeline::take(verifier::REACHEDSTATE, &a, verifier::SYSTEM, system));
  EXPECT_EQ(system, sentinel);
  EXPECT_TRUE(pipeline::take(verifier::SYSTEM, &a, verifier::SYSTEM, system));
  EXPECT_EQ(static_cast<void*>(system), &a);
  // For an object key null overwrites the field, unlike a numeric datum, where null is ignored.
  EXPECT_TRUE(pipeline::take(verifier::SYSTEM, nullptr, verifier::SYSTEM, system));
  EXPECT_EQ(system, nullptr) << "null is a value of an object key (no trace store, for instance)";
}

TEST(TakeTest, DatumIsCopiedDuringTheCallAndNullIsIgnored) {
  int32_t minCost = -1;
  double alpha = 0.0;
  bool exact = true;
  {
    int32_t temporary = 42;
    double temporaryAlpha = 0.25;
    EXPECT_TRUE(pipeline::take(verifier::MINCOST, &temporary, verifier::MINCOST, minCost));
    EXPECT_TRUE(pipeline::take(verifier::ALPHA, &temporaryAlpha, verifier::ALPHA, alpha));
    // If take() had kept the pointer instead of copying, minCost would now follow the change from
    // 42 to 7.
    temporary = 7;
    temporaryAlpha = 0.5;
  }
  EXPECT_EQ(minCost, 42);
  EXPECT_EQ(alpha, 0.25);
  // The result tells whether the key matched, not whether the field changed: a null datum gives
  // true and exact keeps its value.
  EXPECT_TRUE(pipeline::take(base::EXACT_RELATION, nullptr, base::EXACT_RELATION, exact));
  EXPECT_TRUE(exact) << "a null datum must leave the field alone";
  bool no = false;
  EXPECT_TRUE(pipeline::take(base::EXACT_RELATION, &no, base::EXACT_RELATION, exact));
  EXPECT_FALSE(exact);
  EXPECT_FALSE(pipeline::take(verifier::SILENT, &no, verifier::EXTRAPOLATE_LU, exact));
}

TEST(TakeTest, FlagsByPresenceAndByValue) {
  int any = 0;
  struct Case {
    const char* key;
    void* value;
    bool stopped;
    bool randomised;
  };
  // STOP sets its flag by mere presence, even with null, whereas RANDOMISE sets its flag to
  // whether the value is non-null. CHECKTRACE matches neither key and leaves both flags false.
  const Case cases[] = {
      {verifier::STOP, nullptr, true, false},       {verifier::STOP, &any, true, false},
      {verifier::RANDOMISE, nullptr, false, false}, {verifier::RANDOMISE, &any, false, true},
      {verifier::CHECKTRACE, &any, false, false},
  };
  for (const Case& c : cases) {
    bool stopped = false;
    bool randomised = false;
    pipeline::take(c.key, c.value, verifier::STOP, stopped);
    pipeline::take(c.key, c.value, verifier::RANDOMISE, randomised);
    EXPECT_EQ(stopped, c.stopped) << c.key << (c.value != nullptr ? " with a value" : " with null");
    EXPECT_EQ(randomised, c.randomised) << c.key << (c.value != nullptr ? " with a value" : " with null");
  }
  // Starts from true, because the table above starts from false and cannot show that null clears
  // the flag.
  bool randomised = true;
  pipeline::take(verifier::RANDOMISE, nullptr, verifier::RANDOMISE, randomised);
  EXPECT_FALSE(randomised) << "a null value switches random tie-breaking off";
}

namespace {
// A stage that keeps what the typed helpers hand it.
class KeepingStage : public pipeline::Sink<int> {
 public:
  // take() ignores a key that does not match its field, and the keys have distinct addresses, so
  // one call changes at most one of the four fields.
  void set(const char* key, void* value) override {
    pipeline::take(key, value, verifier::JOB, job);
    pipeline::take(key, value, verifier::PRUNING, cost);
    pipeline::take(key, value, verifier::STATISTICS, statistics);
    pipeline::take(key, value, verifier::STOP, stopped);
  }
  bool put(int*) override { return true; }

  AbstractJob* job = nullptr;
  StateCostFunction* cost = nullptr;
  ObjectRef<StatisticsCollector> statistics;
  bool stopped = false;
};
}  // namespace

TEST(GiveTest, ObjectReachesTheStageAsThePartOfTheKeysClass) {
  OffsetJob job;
  // If the two addresses were equal, the checks below would pass even without the pointer
  // conversion.
  ASSERT_NE(static_cast<void*>(&job), static_cast<void*>(static_cast<AbstractJob*>(&job)));
  KeepingStage stage;
  // give() has to convert to AbstractJob* before the pointer becomes a void*, because take() reads
  // it back as AbstractJob*. The address of the whole job would point at the Ballast part instead.
  pipeline::give(stage, verifier::JOB, &job);
  EXPECT_EQ(stage.job, static_cast<AbstractJob*>(&job));

  JobProgressFilter<int> progress;
  KeepingStage sink;
  progress.connect(&sink);
  pipeline::give(progress, verifier::JOB, &job);
  int item = 1;
  EXPECT_TRUE(progress.put(&item));
  // One item through the filter means one virtual call of progress(), made through the converted
  // pointer.
  EXPECT_EQ(job.calls, 1);
}

TEST(GiveTest, FunctionsAndFlagsRoundTrip) {
  KeepingStage stage;
  pipeline::give(stage, verifier::PRUNING, &zeroCost);
  EXPECT_EQ(stage.cost, &zeroCost);
  // A null function is a value too: it clears the function given before.
  pipeline::give(stage, verifier::PRUNING, nullptr);
  EXPECT_EQ(stage.cost, nullptr);
  pipeline::give(stage, verifier::STOP);
  EXPECT_TRUE(stage.stopped);
}

TEST(GiveTest, CountedObjectIsHeldByTheStage) {
  auto* first = new DefaultStatisticsCollector;
  auto* second = new DefaultStatisticsCollector;
  // This extra reference keeps the second collector alive after the stage is gone, so its count
  // can still be read.
  ObjectRef<StatisticsCollector> keepSecond(second);
  {
    KeepingStage stage;
    pipeline::give(stage, verifier::STATISTICS, first);
    EXPECT_EQ(first->referenceCount(), 1);
    pipeline::give(stage, verifier::STATISTICS, second);  // releases, and so deletes, the first
    // One reference is keepSecond and the other is the stage's field; leaving the block drops the
    // count back to 1.
    EXPECT_EQ(second->referenceCount(), 2);
  }
  EXPECT_EQ(second->referenceCount(), 1);
}
