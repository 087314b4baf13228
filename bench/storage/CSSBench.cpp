// Removing the stored zones of one discrete part from the state set, as the
// lists do when a layer is swept away, a waiting state is discarded or a
// list is cleared: a part of n zones (x == a, y == b for distinct a, b,
// none inside another) that has a zone index, emptied one node at a time
// (CSS::moveToSet to 0) oldest first, newest first and in a random order,
// or with its colour (CSS::removeSets, while a node of another colour stays,
// as when a layer goes: the walk, not the whole release of every node).
// Setting the part up is not timed.
//
// Reported per case: ns/node, the time per removed node, which stays flat
// as n grows when removal is linear in n; indexed, the parts with an index
// after the removal (0: the emptied part's index is gone).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

#include "bench/support/OneLocationProcess.h"
#include "runtime/ChannelTable.h"
#include "runtime/Location.h"
#include "runtime/Process.h"
#include "runtime/SymbolicState.h"
#include "runtime/System.h"
#include "storage/CSS.h"

namespace {

class Model {
 public:
  Model() {
    ChannelTable::global().clear();
    system->addClockVariable("t(0)");
    system->addClockVariable("x");
    system->addClockVariable("y");
    system->addStateVariable("v", 0, 1 << 30, 0);
    process = benchmodels::addOneLocationProcess(*system);
  }
  ~Model() { ChannelTable::global().clear(); }

  /** The state of the part with the zone x == a, y == b. */
  SymbolicStateHandle state(int a, int b) {
    SymbolicStateHandle s(system->newState());
    s->setLocation(0, process->locations[0]);
    s->variables.values[0] = 7;
    dbm::dbmref_t zone(3);
    zone.assignUnconstrained();
    zone.constrainEntry(1, 0, dbm::rawNonStrict(a));
    zone.constrainEntry(0, 1, dbm::rawNonStrict(-a));
    zone.constrainEntry(2, 0, dbm::rawNonStrict(b));
    zone.constrainEntry(0, 2, dbm::rawNonStrict(-b));
    s->zone = dbm::fed_t(zone);
    return s;
  }

  ObjectRef<System> system{new System()};
  Process* process;
};

enum Order { OLDEST_FIRST, NEWEST_FIRST, RANDOM, BY_COLOUR };

/** Stores n zones of one part under the colour; the part gets its index after the first eight. */
std::vector<storage::CSS::Node*> fillPart(Model& model, storage::CSS& css, int colour, int n) {
  std::vector<storage::CSS::Node*> nodes;
  for (int k = 0; k < n; ++k) {
    SymbolicStateHandle s = model.state(k % 100, k / 100);
    const storage::CSS::Key key = css.makeKey(*s);
    if (k == storage::CSS::INDEX_THRESHOLD) {
      css.relateWithStored(key, s->zone, {}, {colour});
    }
    nodes.push_back(css.storeNode(key, s->zone.firstNode()->zone, colour));
    css.releaseReference(nodes.back());
  }
  return nodes;
}

// Arguments: zones of the part, order.
void BM_EmptyAnIndexedPart(benchmark::State& bench) {
  const int n = static_cast<int>(bench.range(0));
  const auto order = static_cast<Order>(bench.range(1));
  Model model;
  double seconds = 0;
  std::size_t indexed = 0;
  std::mt19937 rng(1);
  for (auto _ : bench) {
    ObjectRef<storage::CSS> css(new storage::CSS(model.system.get(), false));
    const int colour = css->newSet();
    std::vector<storage::CSS::Node*> nodes = fillPart(model, *css, colour, n);
    if (css->indexedParts() != 1) {
      bench.SkipWithError("the part has no zone index");
      return;
    }
    if (order == NEWEST_FIRST) {
      std::reverse(nodes.begin(), nodes.end());
    } else if (order == RANDOM) {
      std::shuffle(nodes.begin(), nodes.end(), rng);
    }
    if (order == BY_COLOUR) {
      SymbolicStateHandle other = model.state(0, 0);
      other->variables.values[0] = 8;
      css->releaseReference(css->storeNode(css->makeKey(*other), other->zone.firstNode()->zone, css->newSet()));
    }
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    if (order == BY_COLOUR) {
      css->removeSets({colour}, 0);
    } else {
      for (storage::CSS::Node* node : nodes) {
        css->moveToSet(node, 0);
      }
    }
    const double taken = std::chrono::duration<double>(Clock::now() - start).count();
    bench.SetIterationTime(taken);
    seconds += taken;
    indexed = css->indexedParts();
  }
  bench.counters["ns/node"] = seconds * 1e9 / (static_cast<double>(n) * static_cast<double>(bench.iterations()));
  bench.counters["indexed"] = static_cast<double>(indexed);
}

void shapes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"zones", "order"});
  for (int order : {OLDEST_FIRST, NEWEST_FIRST, RANDOM, BY_COLOUR}) {
    for (int n : {1250, 2500, 5000, 10000, 20000}) {
      b->Args({n, order});
    }
  }
}

BENCHMARK(BM_EmptyAnIndexedPart)->Apply(shapes)->UseManualTime()->Iterations(5)->Unit(benchmark::kMicrosecond);

}  // namespace
