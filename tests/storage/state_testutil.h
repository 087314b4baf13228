#pragma once
// A small compiled system for the tests of the state set and the lists:
// clocks t(0), x, y (zones of dimension 3), state variables a and b, meta
// variable m, processes P and Q with three locations each; states built from
// their discrete values and zones given by constraint lists; a cost function
// reading variable b; and a sink that collects what a list passes on.

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "dbm/fed.h"
#include "pipeline/stage.h"
#include "runtime/ChannelTable.h"
#include "runtime/Location.h"
#include "runtime/Process.h"
#include "runtime/SymbolicState.h"
#include "runtime/System.h"
#include "storage/Successor.h"

namespace statetest {

inline dbm::Constraint le(int i, int j, int c) { return {i, j, dbm::rawNonStrict(c)}; }
inline dbm::Constraint upTo(int clock, int c) { return le(clock, 0, c); }
inline dbm::Constraint atLeast(int clock, int c) { return le(0, clock, -c); }

// The zone of dimension 3 (x, y >= 0) under the constraints.
inline dbm::dbmref_t zone(std::initializer_list<dbm::Constraint> cs) {
  dbm::dbmref_t z(3);
  z.assignUnconstrained();
  for (const dbm::Constraint& c : cs) {
    if (!z.constrainEntry(static_cast<uint32_t>(c.i), static_cast<uint32_t>(c.j), c.bound)) {
      return dbm::dbmref_t(3);
    }
  }
  return z;
}

// x <= hi with x >= lo, and y free: boxes on the x axis for relations.
inline dbm::dbmref_t box(int lo, int hi) { return zone({atLeast(1, lo), upTo(1, hi)}); }

// A federation holding the given zones in list order (no zone dropped).
inline dbm::fed_t fed(std::initializer_list<dbm::dbmref_t> zones) {
  dbm::fed_t f(3);
  const std::vector<dbm::dbmref_t> list(zones);
  for (auto z = list.rbegin(); z != list.rend(); ++z) {
    dbm::FedNode* node = dbm::allocFedNode(nullptr);
    node->zone = *z;
    f.pushNode(node);
  }
  return f;
}

// The cost of a state: its meta variable m, which is not part of its
// identity (installed by tests that need costs).
inline int32_t costFromMeta(const SymbolicState& state) { return state.metaVariables.values[0]; }

class SystemFixture : public testing::Test {
 protected:
  SystemFixture() {
    ChannelTable::global().clear();
    system->addClockVariable("t(0)");
    system->addClockVariable("x");
    system->addClockVariable("y");
    system->addStateVariable("a", -100000, 100000, 0);
    system->addStateVariable("b", -100000, 100000, 0);
    system->addMetaVariable("m", -5, 5, 0);
    system->reserveLocations(6);
    for (const char* name : {"P", "Q"}) {
      Process* process = new Process(3, name);
      system->addProcess(process);
      for (int i = 0; i < 3; ++i) {
        Location& location =
            system->locations().add(process->pid, i, std::string("l") + std::to_string(i), false, false);
        process->setLocationAt(static_cast<std::size_t>(i), &location);
        system->addLocationVariable(process->pid, &location);
      }
      process->initialLocation = process->locations[0];
      processes.push_back(process);
    }
  }
  ~SystemFixture() override {
    SymbolicState::setCostFunction(nullptr);
    ChannelTable::global().clear();
  }

  // A pooled state: P in lp, Q in lq, a, b, m and the zones; the caller
  // releases it (or hands it to a list).
  SymbolicState* state(int lp, int lq, int a, int b, std::initializer_list<dbm::dbmref_t> zones, int m = 0) {
    SymbolicState* s = system->newState();
    s->setLocation(0, processes[0]->locations[static_cast<std::size_t>(lp)]);
    s->setLocation(1, processes[1]->locations[static_cast<std::size_t>(lq)]);
    s->variables.values[0] = a;
    s->variables.values[1] = b;
    s->metaVariables.values[0] = m;
    s->zone = fed(zones);
    s->keepInPassed = 0;
    s->traceIndex = -1;
    return s;
  }

  ObjectRef<System> system{new System()};
  std::vector<Process*> processes;
};

// Collects the states passed on to it (it takes ownership and releases
// them), and answers true.
class CollectingSink : public pipeline::Sink<Successor> {
 public:
  ~CollectingSink() override { reset(); }
  bool put(Successor* item) override {
    if (item != nullptr) {
      zones.push_back(item->state->zone.size());
      System::releaseState(item->state);
    }
    return true;
  }
  void reset() { zones.clear(); }
  // Zones of each successor passed on, in order.
  std::vector<int32_t> zones;
};

}  // namespace statetest
