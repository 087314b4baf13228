/*
 * Exercises the pipeline stages with recording filters and sinks that write their calls to a log,
 * so that the order of calls can be compared as well as the results. Stages are wired with
 * connect, given settings through set, prepared, fed through put and then finished; an item
 * travels down the chain while the bool answer travels back. Further tests cover key identity,
 * ownership, compounds, fan-out, observers, adapters, job progress and buffers. A log is declared
 * before the stages that use it, because their destructors still write to it.
 */
#include "pipeline/Buffer.h"
#include "pipeline/CompoundFilter.h"
#include "pipeline/ConnectableCollection.h"
#include "pipeline/FunctionToSinkAdapter.h"
#include "pipeline/JobProgressFilter.h"
#include "pipeline/ObservableFilter.h"
#include "pipeline/While.h"
#include "pipeline/keys.h"
#include "pipeline/stage.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using pipeline::Connectable;
using pipeline::Sink;

namespace {
using Log = std::vector<std::string>;

// A stage that writes every lifecycle call it receives into a shared log.
class RecordingFilter : public pipeline::AbstractFilter<int, int> {
 public:
  RecordingFilter(std::string name, Log* log) : name(std::move(name)), log(log) {}
  ~RecordingFilter() override { log->push_back(name + ":delete"); }

  void prepare() override { log->push_back(name + ":prepare"); }
  void finish() override { log->push_back(name + ":finish"); }
  void set(const char* key, void* value) override {
    // Keys match by address, not by text, so an equal string stored elsewhere falls through all
    // the branches.
    if (key == verifier::SYSTEM) {
      log->push_back(name + ":system");
    } else if (key == verifier::MINCOST) {
      minCost = *static_cast<int32_t*>(value);  // a datum is copied
    } else if (key == verifier::STOP) {
      // The value is not read, so the key alone sets the flag and a null value is fine.
      stopped = true;
    }
  }
  bool put(int* item) override {
    log->push_back(name + ":put " + std::to_string(*item));
    // Changes the caller's item in place before forwarding, so the log shows how many filters came
    // earlier: an item put as 1 reaches the third stage as 3.
    ++*item;
    return output->put(item);
  }

  std::string name;
  Log* log;
  int32_t minCost = -1;
  bool stopped = false;
};

// A final sink answering a fixed verdict and recording what it saw.
class RecordingSink : public Sink<int> {
 public:
  RecordingSink(std::string name, Log* log, bool answer = true) : name(std::move(name)), log(log), answer(answer) {}
  ~RecordingSink() override { log->push_back(name + ":delete"); }

  void prepare() override { log->push_back(name + ":prepare"); }
  void finish() override { log->push_back(name + ":finish"); }
  void set(const char* key, void*) override {
    if (key == verifier::SYSTEM) {
      log->push_back(name + ":system");
    }
  }
  bool put(int* item) override {
    log->push_back(name + ":put " + std::to_string(*item));
    return answer;
  }

  std::string name;
  Log* log;
  bool answer;
};
}  // namespace

TEST(StageLifecycleTest, PipelineRunsInBuilderOrderAndForwardsTheFinalAnswer) {
  for (bool answer : {true, false}) {
    SCOPED_TRACE(answer);
    Log log;
    pipeline::ConnectableCollection stages;
    auto* first = new RecordingFilter("f1", &log);
    auto* second = new RecordingFilter("f2", &log);
    auto* sink = new RecordingSink("sink", &log, answer);
    // Added from the end of the chain to its start, because broadcasts visit the newest member
    // first; f1 is thus prepared before f2, and f2 before the sink.
    stages.add(sink);
    stages.add(second);
    stages.add(first);
    first->connect(second);
    second->connect(sink);
    int system = 0;
    stages.broadcastSet(verifier::SYSTEM, &system);
    stages.broadcastPrepare();
    int item = 1;
    EXPECT_EQ(first->put(&item), answer);
    stages.broadcastFinish();
    // Deletes the stages now, so that their delete entries are in the log before it is compared.
    stages.clear();
    EXPECT_EQ(log, (Log{"f1:system", "f2:system", "sink:system", "f1:prepare", "f2:prepare", "sink:prepare", "f1:put 1",
                        "f2:put 2", "sink:put 3", "f1:finish", "f2:finish", "sink:finish", "f1:delete", "f2:delete",
                        "sink:delete"}));
    EXPECT_TRUE(stages.empty());
  }
}

TEST(StageLifecycleTest, ConnectingTwiceKeepsOnlyTheSecondSuccessor) {
  Log log;
  RecordingFilter filter("f", &log);
  RecordingSink a("a", &log);
  RecordingSink b("b", &log);
  filter.connect(&a);
  filter.connect(&b);
  // f logs 5 and raises it to 6; only b logs it after that, so the second connect replaced a
  // rather than adding to it.
  int item = 5;
  EXPECT_TRUE(filter.put(&item));
  EXPECT_EQ(log, (Log{"f:put 5", "b:put 6"}));
}

TEST(StageLifecycleTest, DeletingAFilterLeavesItsSuccessorAlive) {
  Log log;
  RecordingSink sink("sink", &log);
  {
    auto* filter = new RecordingFilter("f", &log);
    filter->connect(&sink);
    // A filter does not own what it is connected to: the log gains f:delete but no sink:delete,
    // and the sink still answers afterwards.
    delete filter;
  }
  EXPECT_EQ(log, (Log{"f:delete"}));
  int item = 0;
  EXPECT_TRUE(sink.put(&item));
}

TEST(SettingKeyTest, KeysAreComparedByIdentityNotText) {
  Log log;
  RecordingFilter filter("f", &log);
  std::string copy = verifier::SYSTEM;  // same text, other address
  ASSERT_EQ(copy, "verifier:SYSTEM");
  filter.set(copy.c_str(), nullptr);
  filter.set("verifier:SYSTEM", nullptr);
  EXPECT_TRUE(log.empty()) << "a pointer to an equal text was taken for verifier:SYSTEM";
  filter.set(verifier::SYSTEM, nullptr);
  EXPECT_EQ(log, (Log{"f:system"}));
}

TEST(SettingKeyTest, UnknownKeyChangesNothing) {
  Log log;
  RecordingFilter filter("f", &log);
  // Keys this filter does not handle must leave its fields at their initial values, -1 and false,
  // and log nothing, even though the value is a valid int32_t.
  int32_t value = 17;
  filter.set(verifier::ALPHA, &value);
  filter.set(base::EXACT_RELATION, &value);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(filter.minCost, -1);
  EXPECT_FALSE(filter.stopped);
}

TEST(SettingKeyTest, DatumIsCopiedAndFlagsIgnoreTheirValue) {
  Log log;
  RecordingFilter filter("f", &log);
  {
    int32_t temporary = 42;
    filter.set(verifier::MINCOST, &temporary);
    // Overwriting the source after the call, and then ending its scope, shows that the filter kept
    // 42 itself and not a pointer to temporary.
    temporary = 7;
  }
  EXPECT_EQ(filter.minCost, 42);
  filter.set(verifier::STOP, nullptr);
  EXPECT_TRUE(filter.stopped);
}

TEST(SettingKeyTest, EveryKeyIsDistinctAndNamedByItsText) {
  const std::vector<std::pair<const char*, std::string>> keys = {
      {verifier::SYSTEM, "SYSTEM"},
      {verifier::EXPRESSION, "EXPRESSION"},
      {verifier::JOB, "JOB"},
      {verifier::STATISTICS, "STATISTICS"},
      {verifier::SILENT, "SILENT"},
      {verifier::STOP, "STOP"},
      {verifier::EXPRESSION_INFO, "EXPRESSION_INFO"},
      {verifier::TRACESTORE, "TRACESTORE"},
      {verifier::REACHEDSTATE, "REACHEDSTATE"},
      {verifier::CHECKTRACE, "CHECKTRACE"},
      {verifier::MINCOST, "MINCOST"},
      {verifier::PRUNING, "PRUNING"},
      {verifier::PASSEDSIZE, "PASSEDSIZE"},
      {verifier::RANDOMISE, "RANDOMISE"},
      {verifier::PRIORITYFUNCTION, "PRIORITYFUNCTION"},
      {verifier::EXTRAPOLATE_LU, "EXTRAPOLATE_LU"},
      {verifier::SCALARSET_INFO, "SCALARSET_INFO"},
      {verifier::SPACEOPT, "SPACEOPT"},
      {verifier::COLOR_STATE_SET, "COLOR_STATE_SET"},
      {verifier::STATE_ORDER, "STATE_ORDER"},
      {verifier::QUELM_DRIFT, "QUELM_DRIFT"},
      {verifier::TARGET_ORDER, "TARGET_ORDER"},
      {verifier::SUP_FEEDBACK, "SUP_FEEDBACK"},
      {verifier::RECORD_SOURCE, "RECORD_SOURCE"},
      {verifier::ACTIVEPROC, "ACTIVEPROC"},
      {verifier::REUSE, "REUSE"},
      {verifier::REDUCE, "REDUCE"},
      {verifier::REUSE_KEYS, "REUSE_KEYS"},
      {verifier::INFCOST, "INFCOST"},
      {verifier::SUPCOST, "SUPCOST"},
      {verifier::PROBABILITY, "PROBABILITY"},
      {verifier::DELTAMINUS, "DELTAMINUS"},
      {verifier::DELTAPLUS, "DELTAPLUS"},
      {verifier::ALPHA, "ALPHA"},
      {verifier::BETA, "BETA"},
      {verifier::EPSILON, "EPSILON"},
      {verifier::RATIO_U0, "RATIO_U0"},
      {verifier::RATIO_U1, "RATIO_U1"},
      {verifier::CMPPARAM, "CMPPARAM"},
      {verifier::HISTOBARS, "HISTOBARS"},
      {verifier::HISTOWIDTH, "HISTOWIDTH"},
      {verifier::NBRUNS, "NBRUNS"},
      {verifier::SMCRESOLUTION, "SMCRESOLUTION"},
      {verifier::DELTATIME, "DELTATIME"},
      {verifier::SMCCOVER, "SMCCOVER"},
      {verifier::SMCLOG, "SMCLOG"},
      {verifier::SMCLOGFILENAME, "SMCLOGFILENAME"},
      {verifier::FEEDBACK, "FEEDBACK"},
      {verifier::SMCSTOPCONDITION, "SMCSTOPCONDITION"},
      {verifier::SMCDELAYVARIABLE, "SMCDELAYVARIABLE"},
  };
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // Converting to std::string compares the text, while the EXPECT_NE checks on const char*
    // compare addresses, which is what set relies on.
    EXPECT_EQ(std::string(keys[i].first), "verifier:" + keys[i].second);
    EXPECT_NE(keys[i].first, base::EXACT_RELATION);
    // Starting at i + 1 compares each pair once and no key with itself.
    for (std::size_t j = i + 1; j < keys.size(); ++j) {
      EXPECT_NE(keys[i].first, keys[j].first) << keys[i].second << " and " << keys[j].second;
    }
  }
  EXPECT_EQ(std::string(base::EXACT_RELATION), "base:EXACT_RELATION");
}

TEST(ConnectableCollectionTest, EmptyCollectionBroadcastsAndDeletesNothing) {
  pipeline::ConnectableCollection empty;
  empty.add(nullptr);
  empty.broadcastSet(verifier::SYSTEM, nullptr);
  empty.broadcastPrepare();
  empty.broadcastFinish();
  empty.clear();
  EXPECT_TRUE(empty.empty());
}

TEST(ConnectableCollectionTest, BroadcastsAndDeletesNewestMemberFirst) {
  // Outlives members, whose destructor deletes the sinks and so adds the last three entries.
  Log log;
  {
    pipeline::ConnectableCollection members;
    members.add(new RecordingSink("s1", &log));
    members.add(new RecordingSink("s2", &log));
    members.add(new RecordingSink("s3", &log));
    members.broadcastPrepare();
    members.broadcastSet(verifier::SYSTEM, nullptr);
    members.broadcastFinish();
  }
  EXPECT_EQ(log, (Log{"s3:prepare", "s2:prepare", "s1:prepare", "s3:system", "s2:system", "s1:system", "s3:finish",
                      "s2:finish", "s1:finish", "s3:delete", "s2:delete", "s1:delete"}));
}

namespace {
// A compound of two inner filters; its own put feeds the inner chain,
// whose end calls back into the compound's output.
class TwoStepCompound : public pipeline::CompoundFilter<int, int> {
 public:
  // Hands the three stages to members, which deletes them with the compound, then wires inner1 to
  // inner2 to exit. Since members are visited newest first, in2 comes before in1 in the lifecycle
  // log, although items flow from in1 to in2.
  explicit TwoStepCompound(Log* log) {
    auto* inner1 = new RecordingFilter("in1", log);
    members.add(inner1);
    auto* inner2 = new RecordingFilter("in2", log);
    members.add(inner2);
    // output is read on each put, not at construction, so a sink connected later is still used.
    // Capturing this ties the lambda to this object, which must therefore not be copied or moved.
    auto* exit = pipeline::makeFunctionSink<int>([this](int* item) { return output->put(item); });
    members.add(exit);
    inner1->connect(inner2);
    inner2->connect(exit);
    entry = inner1;
  }

  bool put(int* item) override { return entry->put(item); }

 private:
  Sink<int>* entry;
};
}  // namespace

TEST(CompoundFilterTest, LifecycleReachesInnerStagesWhichDieWithTheCompound) {
  Log log;
  RecordingSink sink("sink", &log, false);
  {
    TwoStepCompound compound(&log);
    compound.connect(&sink);
    compound.set(verifier::SYSTEM, nullptr);
    compound.prepare();
    int item = 10;
    // The item goes in as 10, becomes 11 in in1 and 12 in in2, and the exit hands it to sink; the
    // false answer returns along the same calls.
    EXPECT_FALSE(compound.put(&item));
    compound.finish();
  }
  // The outer sink shows up only for its put: the compound passes set, prepare and finish to its
  // members, not to its successor.
  EXPECT_EQ(log, (Log{"in2:system", "in1:system", "in2:prepare", "in1:prepare", "in1:put 10", "in2:put 11",
                      "sink:put 12", "in2:finish", "in1:finish", "in2:delete", "in1:delete"}));
}

TEST(WhileTest, StopsAtTheFirstRefusal) {
  struct Case {
    std::vector<bool> answers;
    bool expected;
    std::size_t sinksReached;
  };
  // With answers true, false, true the second sink refuses, so put returns false after two calls
  // and the third sink sees nothing; with no sinks, put returns true.
  const std::vector<Case> cases = {
      {{}, true, 0},
      {{true, true, true}, true, 3},
      {{true, false, true}, false, 2},
      {{false, true}, false, 1},
  };
  for (const Case& c : cases) {
    Log log;
    // The vector owns the sinks while fanOut gets plain pointers; growing the vector moves the
    // unique_ptrs but not the sinks, so those pointers stay valid.
    std::vector<std::unique_ptr<RecordingSink>> sinks;
    pipeline::While<int> fanOut;
    std::string input;
    for (bool answer : c.answers) {
      sinks.push_back(std::make_unique<RecordingSink>("s" + std::to_string(sinks.size()), &log, answer));
      fanOut.connect(sinks.back().get());
      input += answer ? "T" : "F";
    }
    int item = 1;
    EXPECT_EQ(fanOut.put(&item), c.expected) << "sink answers " << input;
    EXPECT_EQ(log.size(), c.sinksReached) << "sink answers " << input;
  }
}

TEST(WhileTest, DisconnectAllForgetsTheSinks) {
  Log log;
  // This sink would refuse, so a true answer from put means that it was not asked, and that an
  // emptied While accepts like one never connected.
  RecordingSink refusing("r", &log, false);
  pipeline::While<int> fanOut;
  fanOut.connect(&refusing);
  fanOut.disconnectAll();
  int item = 0;
  EXPECT_TRUE(fanOut.put(&item));
  EXPECT_TRUE(log.empty());
}

namespace {
// Plays a fixed role per case: admit is the beforePut answer, and invert flips the result handed
// to afterPut. seen and afterCalls record which hooks ran, so a skipped afterPut shows up as a
// count of 0.
class ScriptedObserver : public pipeline::ObservableFilter<int>::Observer {
 public:
  ScriptedObserver(bool admit, bool invert) : admit(admit), invert(invert) {}
  bool beforePut(int* item) override {
    seen.push_back(*item);
    return admit;
  }
  bool afterPut(bool result) override {
    ++afterCalls;
    return invert ? !result : result;
  }
  bool admit;
  bool invert;
  std::vector<int> seen;
  int afterCalls = 0;
};
}  // namespace

TEST(ObservableFilterTest, ObserverDecidesAndReinterprets) {
  struct Case {
    bool admit, invert, sinkAnswer, expected;
    std::size_t sinkCalls;
    int afterCalls;
  };
  // Refused items skip both the sink and afterPut, hence the two zeros in the first case. In the
  // last one the sink answers false and invert turns it into true.
  const std::vector<Case> cases = {
      {false, false, true, false, 0, 0},  // refused: output never sees the item
      {true, false, true, true, 1, 1},   {true, false, false, false, 1, 1},
      {true, true, true, false, 1, 1},   {true, true, false, true, 1, 1},
  };
  for (const Case& c : cases) {
    Log log;
    RecordingSink sink("sink", &log, c.sinkAnswer);
    ScriptedObserver observer(c.admit, c.invert);
    pipeline::ObservableFilter<int> filter(&observer);
    filter.connect(&sink);
    int item = 3;
    std::string input = "admit=" + std::to_string(c.admit) + " invert=" + std::to_string(c.invert) +
                        " sink=" + std::to_string(c.sinkAnswer);
    EXPECT_EQ(filter.put(&item), c.expected) << input;
    EXPECT_EQ(log.size(), c.sinkCalls) << input;
    EXPECT_EQ(observer.afterCalls, c.afterCalls) << input;
    EXPECT_EQ(observer.seen, std::vector<int>{3}) << input;
  }
}

TEST(ObservableFilterTest, DefaultObserverPassesEverything) {
  Log log;
  RecordingSink sink("sink", &log, false);
  pipeline::ObservableFilter<int>::Observer observer;
  pipeline::ObservableFilter<int> filter(&observer);
  filter.connect(&sink);
  int item = 1;
  EXPECT_FALSE(filter.put(&item));
  EXPECT_EQ(log, (Log{"sink:put 1"}));
}

namespace {
class Detector {
 public:
  virtual ~Detector() = default;
  virtual bool check(int* item) { return *item > 0; }
};

class StrictDetector : public Detector {
 public:
  // For values from 1 to 10 this disagrees with the base, so 5 reveals which version was called.
  bool check(int* item) override { return *item > 10; }
};
}  // namespace

TEST(FunctionToSinkAdapterTest, CallsLambdasFunctionsAndVirtualMembers) {
  int calls = 0;
  auto lambdaSink = pipeline::FunctionToSinkAdapter<std::function<bool(int*)>, int>([&calls](int* item) {
    ++calls;
    return *item % 2 == 0;
  });
  int two = 2;
  int five = 5;
  EXPECT_TRUE(lambdaSink.put(&two));
  EXPECT_FALSE(lambdaSink.put(&five));
  EXPECT_EQ(calls, 2);

  StrictDetector strict;
  // The caller owns the sink that makeMemberSink returns, hence the unique_ptr; strict is passed
  // by pointer and must outlive it.
  std::unique_ptr<Sink<int>> memberSink(pipeline::makeMemberSink<int, Detector>(&strict, &Detector::check));
  EXPECT_FALSE(memberSink->put(&five)) << "the virtual override must be called";
  int twelve = 12;
  EXPECT_TRUE(memberSink->put(&twelve));
}

namespace {
class CountingJob : public AbstractJob {
 public:
  explicit CountingJob(Log* log) : log(log) {}
  void progress() override { log->push_back("job:progress"); }
  Log* log;
};
}  // namespace

TEST(JobProgressFilterTest, ReportsEachItemBeforeForwardingIt) {
  Log log;
  CountingJob job(&log);
  RecordingSink sink("sink", &log, false);
  JobProgressFilter<int> progress;
  progress.connect(&sink);
  // A void* drops the type, so the job is converted to its AbstractJob base first; casting back is
  // only valid to the type it was made from.
  progress.set(verifier::JOB, static_cast<AbstractJob*>(&job));
  progress.prepare();
  int a = 1;
  int b = 2;
  EXPECT_FALSE(progress.put(&a));
  EXPECT_FALSE(progress.put(&b));
  EXPECT_EQ(log, (Log{"job:progress", "sink:put 1", "job:progress", "sink:put 2"}));
}

TEST(JobProgressFilterTest, OtherKeysAreNeitherKeptNorPassedOn) {
  Log log;
  CountingJob job(&log);
  RecordingSink sink("sink", &log);
  JobProgressFilter<int> progress;
  progress.connect(&sink);
  // The value is a usable job, so only the key keeps the filter from reporting; the lone sink
  // entry shows that the pointer was not kept.
  progress.set(verifier::SYSTEM, static_cast<AbstractJob*>(&job));
  int item = 4;
  EXPECT_TRUE(progress.put(&item));
  EXPECT_EQ(log, (Log{"sink:put 4"}));
}

namespace {
// A FIFO waiting list; checks that sink and source share one stage.
class Queue : public pipeline::Buffer<int, int> {
 public:
  bool put(int* item) override {
    items.push_back(*item);
    return true;
  }
  bool next(int& out) override {
    if (items.empty()) {
      return false;
    }
    out = items.front();
    items.pop_front();
    return true;
  }
  int32_t size() override { return static_cast<int32_t>(items.size()); }

  std::deque<int> items;
};
}  // namespace

TEST(BufferTest, SinkAndSourceShareOneStage) {
  // On the heap because owner deletes it at the end of the test; an explicit delete here would
  // free it twice.
  auto* queue = new Queue;
  Connectable* viaSink = static_cast<Sink<int>*>(queue);
  Connectable* viaSource = static_cast<pipeline::Source<int>*>(queue);
  // Two separate Connectable bases would have different addresses, so equality proves that the
  // sink and source sides share one.
  EXPECT_EQ(viaSink, viaSource);
  int a = 1;
  int b = 2;
  queue->put(&a);
  queue->put(&b);
  EXPECT_EQ(queue->size(), 2);
  int out = 0;
  EXPECT_TRUE(queue->next(out));
  EXPECT_EQ(out, 1);
  pipeline::ConnectableCollection owner;
  owner.add(viaSink);  // deleted through its Connectable part
}
