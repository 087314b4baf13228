// The list factories of the stage table: which storage they choose from the
// driver's process-wide settings, and the state order the waiting states
// come out in.
#include "base/Exceptions.h"
#include "server/ModelChecker.h"
#include "server/PassedListFactories.h"
#include "storage/BitStatePassedList.h"
#include "storage/CHPassedWaitingList.h"
#include "storage/CHSweepLinePassedWaitingList.h"
#include "storage/CSSBitStateHashingPassedWaitingList.h"
#include "storage/CSSPassedList.h"
#include "storage/CSSPassedWaitingList.h"
#include "storage/CSSSweepLinePassedWaitingList.h"
#include "zynt/load/ModelEntryPoints.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace server {
namespace {
/** Sets the process-wide settings the factories read, and restores them. */
class FactorySettings {
 public:
  // The saved copies are member initialisers, so they are taken before the body overwrites the
  // first setting. Only one instance may be alive at a time in a loop body, or the inner one would
  // save the outer one's values rather than the originals.
  FactorySettings(int32_t representation, int32_t order, bool progressMeasures, bool sweepLineDisabled)
      : savedOptions(stageOptions), savedSystem(currentSystem), savedDisabled(disableSweepline) {
    stageOptions.representation = representation;
    stageOptions.searchOrder = order;
    // A fresh system starts each case without progress measures, whatever an earlier case pushed;
    // savedSystem keeps a reference to the previous one until the destructor puts it back.
    currentSystem = new System();
    if (progressMeasures) {
      currentSystem->progressMeasures.push_back(ProgressMeasure{});
    }
    disableSweepline = sweepLineDisabled;
  }
  // Runs on every way out of the scope, including a thrown Bug, so no case leaks its settings into
  // the next.
  ~FactorySettings() {
    stageOptions = savedOptions;
    currentSystem = savedSystem;
    disableSweepline = savedDisabled;
  }

 private:
  ServerOptions savedOptions;
  ObjectRef<System> savedSystem;
  bool savedDisabled;
};

// Returns the dynamic type of the list a factory makes: typeid looks through a reference to a
// polymorphic object, whereas on the pointer it would name the pointer type. The result outlives
// the list because type_info objects last until the program ends. The list is declared after the
// table and so is destroyed before it. Both factories get the same stage name here, so the
// expected kinds rest on the factory and the settings alone.
const std::type_info& madeBy(pipeline::Connectable* (*factory)(FilterConfiguration&, const char*)) {
  FilterConfiguration table;
  std::unique_ptr<pipeline::Connectable> list(factory(table, stages::PASSED_WAITING_LIST));
  const pipeline::Connectable& made = *list;
  return typeid(made);
}

TEST(PassedListFactories, WaitingListKindFollowsRepresentationAndSweepLine) {
  struct Case {
    int32_t representation;
    bool progressMeasures;
    bool sweepLineDisabled;
    // Held by reference because type_info cannot be copied.
    const std::type_info& expected;
  };
  const std::vector<Case> cases = {
      {0, false, false, typeid(storage::CSSPassedWaitingList)},
      {1, false, false, typeid(storage::CSSPassedWaitingList)},
      {0, true, false, typeid(storage::CSSSweepLinePassedWaitingList)},
      {1, true, false, typeid(storage::CSSSweepLinePassedWaitingList)},
      // The environment switch wins over the model's progress measures.
      {1, true, true, typeid(storage::CSSPassedWaitingList)},
      // Bit-state hashing has no sweep-line kind.
      {2, false, false, typeid(storage::CSSBitStateHashingPassedWaitingList)},
      {2, true, false, typeid(storage::CSSBitStateHashingPassedWaitingList)},
      {3, false, false, typeid(storage::CHPassedWaitingList)},
      {3, true, false, typeid(storage::CHSweepLinePassedWaitingList)},
      {3, true, true, typeid(storage::CHPassedWaitingList)},
  };
  for (const Case& c : cases) {
    // The order must not influence the kind, so each of the 10 rows is tried with all six accepted
    // orders, 60 lists in total.
    for (int32_t order : {0, 1, 2, 3, 4, 5}) {
      SCOPED_TRACE("representation " + std::to_string(c.representation) + ", order " + std::to_string(order) +
                   (c.progressMeasures ? ", progress measures" : "") + (c.sweepLineDisabled ? ", disabled" : ""));
      // Must be in place before madeBy runs, since the factory takes no settings as arguments.
      FactorySettings settings(c.representation, order, c.progressMeasures, c.sweepLineDisabled);
      EXPECT_EQ(madeBy(createPassedWaitingList), c.expected);
    }
  }
}

TEST(PassedListFactories, PassedListKindFollowsRepresentation) {
  struct Case {
    int32_t representation;
    const std::type_info& expected;
  };
  for (const Case& c : std::vector<Case>{{0, typeid(storage::CSSPassedList)},
                                         {1, typeid(storage::CSSPassedList)},
                                         {2, typeid(storage::BitStatePassedList)},
                                         {3, typeid(storage::CHPassedList)}}) {
    SCOPED_TRACE("representation " + std::to_string(c.representation));
    // Progress measures are present and the sweep line is enabled, the combination that changes
    // the waiting list's kind for representations 0, 1 and 3; here the plain kinds are still
    // expected.
    FactorySettings settings(c.representation, 0, true, false);
    EXPECT_EQ(madeBy(createPassedList), c.expected);
  }
}

TEST(PassedListFactories, UnknownRepresentationOrOrderIsABug) {
  struct Case {
    int32_t representation, order;
    // Picks the factory: true for createPassedWaitingList, false for createPassedList.
    bool waiting;
    const char* message;
  };
  for (const Case& c : std::vector<Case>{{4, 0, true, "Representation not supported"},
                                         {-1, 0, false, "Representation not supported"},
                                         {0, 6, true, "Order not supported"},
                                         // The order is checked before anything is made.
                                         {7, -1, true, "Order not supported"}}) {
    SCOPED_TRACE(c.message);
    FactorySettings settings(c.representation, c.order, false, false);
    FilterConfiguration table;
    try {
      // The delete matters only if the factory wrongly returns: it frees the list, then the next
      // line records the failure. With {4, 0} the order is valid, so the representation is what
      // gets rejected.
      delete (c.waiting ? createPassedWaitingList : createPassedList)(table, stages::PASSED_LIST);
      ADD_FAILURE() << "no exception";
    } catch (const Bug& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

/** Releases every stored state it is given. */
class ReleasingSink : public pipeline::Sink<Successor> {
 public:
  bool put(Successor* item) override {
    if (item != nullptr) {
      System::releaseState(item->state);
    }
    return true;
  }
};

// Three states put with v = 1, 2, 3 come out of the list made for each
// search order in the order's sequence: a queue for breadth first, a stack
// for the depth-first orders.
TEST(PassedListFactories, WaitingStatesComeOutInTheOrdersSequence) {
  // Declared outside the loop because each case's checker is given its address.
  ZYNT::TimedAutomataSystem document;
  ASSERT_TRUE(ZYNT::loadTextModelBuffer("int v; process P() { state A; init A; } system P;", document, true));
  struct Case {
    int32_t order;
    std::vector<int32_t> expected;
  };
  for (const Case& c : std::vector<Case>{{0, {1, 2, 3}}, {1, {3, 2, 1}}, {2, {3, 2, 1}}, {4, {3, 2, 1}}}) {
    SCOPED_TRACE("order " + std::to_string(c.order));
    ServerOptions options;
    options.searchOrder = c.order;
    options.traceKind = 2;
    options.traceCriterion = 3;  // order 4 needs a criterion
    ObjectRef<ModelChecker> checker(new ModelChecker(&document, options));
    System& system = *checker->getSystem();
    Variable* v = system.findVariable("v");
    ASSERT_NE(v, nullptr);

    // The cast gives null if the table makes another kind of stage, which the assertion below
    // catches before the list is used.
    std::unique_ptr<storage::PassedWaitingList> list(dynamic_cast<storage::PassedWaitingList*>(
        checker->getFilterConfiguration().create(stages::PASSED_WAITING_LIST)));
    ASSERT_NE(list, nullptr);
    ReleasingSink sink;
    // Sink, stage properties and prepare all come before the first put.
    list->connect(&sink);
    checker->setStageProperties(*list);
    list->prepare();
    for (int32_t value : {1, 2, 3}) {
      // The three states differ only in v, so none duplicates another and the value identifies
      // each one on the way out.
      SymbolicState* state = system.initialState();
      v->setValue(state, value);
      Successor item(state, Successor::emptyTransition());
      list->put(&item);
    }
    std::vector<int32_t> taken;
    storage::SymbolicStateReference* reference = nullptr;
    // Ends when get returns false, once the list has nothing left waiting.
    while (list->get(reference)) {
      SymbolicState* state = system.newState();
      // The stored state is copied into a fresh one before done is called on the reference; the
      // fresh state is released once v has been read.
      reference->load(state);
      reference->done(false);
      taken.push_back(v->getValue(state));
      System::releaseState(state);
    }
    // Comparing whole vectors also catches a lost or repeated state: order 1 must give exactly 3,
    // 2, 1.
    EXPECT_EQ(taken, c.expected);
    list->finish();
  }
}
}  // namespace
}  // namespace server
