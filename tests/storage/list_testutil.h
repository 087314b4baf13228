#pragma once
// A fixture for the list tests: the system of state_testutil.h, one state set
// of the run (plain or compact by the test parameter), a collecting sink, and
// helpers to configure a list, put a state into it and take one out.

#include <gtest/gtest.h>

#include <memory>

#include "pipeline/keys.h"
#include "state_testutil.h"
#include "storage/CSS.h"
#include "storage/PassedWaitingList.h"

namespace statetest {

class ListFixture : public SystemFixture, public testing::WithParamInterface<bool> {
 protected:
  ~ListFixture() override {
    lists.clear();
    EXPECT_EQ(css->liveNodes(), css->size()) << "a node was lost or not freed";
  }

  // A list made by the factory, with the order kind, the state set, the sink,
  // the system, prepared; destroyed with the fixture.
  template <class List = storage::PassedWaitingList>
  List* configure(storage::PassedWaitingList* made, int order = 0) {
    lists.emplace_back(made);
    pipeline::give(*made, verifier::STATE_ORDER, &order);
    made->connect(&sink);
    pipeline::give(*made, verifier::COLOR_STATE_SET, css.get());
    pipeline::give(*made, verifier::SYSTEM, system.get());
    made->prepare();
    return static_cast<List*>(made);
  }

  // Puts the state (which the list then owns) as a successor.
  static bool put(storage::PassedWaitingList& list, SymbolicState* s) {
    Successor item(s, Successor::emptyTransition());
    return list.put(&item);
  }

  // Takes the next waiting state out, loads it into a new pooled state and
  // declares it done (kept unless discard); null when none is left.
  SymbolicStateHandle take(storage::PassedWaitingList& list, bool discard = false) {
    storage::SymbolicStateReference* ref = nullptr;
    if (!list.get(ref)) {
      return SymbolicStateHandle();
    }
    SymbolicStateHandle loaded(system->newState());
    ref->load(loaded.get());
    ref->done(discard);
    return loaded;
  }

  // A state taken out whose load failed is never declared done: clearing
  // the list, or destroying it, still gives its node back to the state set.
  // `make` makes a list of the kind under test through configure.
  template <class Make>
  void expectEntryNeverDeclaredDoneGoesWithTheList(Make make) {
    for (const bool destroy : {false, true}) {
      storage::PassedWaitingList* list = make();
      ASSERT_TRUE(put(*list, state(0, 0, 1, 0, {box(0, 1)})));
      ASSERT_TRUE(put(*list, state(0, 0, 2, 0, {box(0, 1)})));
      storage::SymbolicStateReference* handedOut = nullptr;
      ASSERT_TRUE(list->get(handedOut));
      if (destroy) {
        lists.clear();
      } else {
        list->clear();
      }
      EXPECT_EQ(css->size(), 0u) << (destroy ? "destroyed" : "cleared");
      EXPECT_EQ(css->liveNodes(), 0u) << (destroy ? "destroyed" : "cleared");
    }
  }

  ObjectRef<storage::CSS> css{new storage::CSS(system.get(), GetParam())};
  CollectingSink sink;
  std::vector<std::unique_ptr<storage::PassedWaitingList>> lists;
};

inline std::string representationName(const testing::TestParamInfo<bool>& info) {
  return info.param ? "Compact" : "Plain";
}

}  // namespace statetest
