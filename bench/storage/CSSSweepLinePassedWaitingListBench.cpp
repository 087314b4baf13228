// The sweep-line passed/waiting list against the exact list on a layered
// search: a state (k, w) of layer k, w < width, leads to (k + 1, (3w + j) %
// width) for j = 0, 1, 2, so every layer holds `width` discrete states with
// one zone each and the progress measure k only grows. The search is breadth
// first (get, load, done, put of the successors) until nothing waits.
// Reports explored states per second and the most states stored at once
// (the sweep-line list's Size statistic, the exact list's stored count), for
// thin and wide layers and both representations.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "bench/support/OneLocationProcess.h"
#include "pipeline/keys.h"
#include "runtime/ChannelTable.h"
#include "runtime/Location.h"
#include "runtime/Process.h"
#include "runtime/SymbolicState.h"
#include "runtime/System.h"
#include "storage/CSS.h"
#include "storage/CSSPassedWaitingList.h"
#include "storage/CSSSweepLinePassedWaitingList.h"

namespace {

class Model {
 public:
  Model() {
    ChannelTable::global().clear();
    system->addClockVariable("t(0)");
    system->addClockVariable("x");
    step = system->addStateVariable("k", 0, 1 << 30, 0);
    system->addStateVariable("w", 0, 1 << 30, 0);
    process = benchmodels::addOneLocationProcess(*system);
    system->progressMeasures.push_back({ExpressionRef(), ExpressionRef(step)});
  }
  ~Model() { ChannelTable::global().clear(); }

  SymbolicState* state(int k, int w) {
    SymbolicState* s = system->newState();
    s->setLocation(0, process->locations[0]);
    s->variables.values[0] = k;
    s->variables.values[1] = w;
    dbm::dbmref_t zone(2);
    zone.assignUnconstrained();
    zone.constrainEntry(1, 0, dbm::rawNonStrict(5 + w % 7));
    s->zone = dbm::fed_t(zone);
    s->keepInPassed = 1;
    s->traceIndex = -1;
    return s;
  }

  ObjectRef<System> system{new System()};
  Variable* step;
  Process* process;
};

class DroppingSink : public pipeline::Sink<Successor> {
 public:
  bool put(Successor* item) override {
    System::releaseState(item->state);
    return true;
  }
};

// Arguments: sweep line (1) or exact list (0), representation, layers, width.
void BM_LayeredSearch(benchmark::State& bench) {
  const bool sweepLine = bench.range(0) == 1;
  const bool compact = bench.range(1) == 1;
  const int layers = static_cast<int>(bench.range(2));
  const int width = static_cast<int>(bench.range(3));
  for (auto _ : bench) {
    Model model;
    ObjectRef<storage::CSS> css(new storage::CSS(model.system.get(), compact));
    DroppingSink sink;
    std::unique_ptr<storage::PassedWaitingList> list(sweepLine ? storage::createCSSSweepLinePassedWaitingList()
                                                               : storage::createCSSPassedWaitingList());
    int32_t order = 0;
    pipeline::give(*list, verifier::STATE_ORDER, &order);
    list->connect(&sink);
    pipeline::give(*list, verifier::COLOR_STATE_SET, css.get());
    pipeline::give(*list, verifier::SYSTEM, model.system.get());
    list->prepare();
    auto* statistics = dynamic_cast<StatisticsProvider*>(list.get());

    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    for (int w = 0; w < width; ++w) {
      Successor item(model.state(0, w), Successor::emptyTransition());
      list->put(&item);
    }
    SymbolicStateHandle loaded(model.system->newState());
    int64_t explored = 0;
    int32_t mostStored = 0;
    for (storage::SymbolicStateReference* ref = nullptr; list->get(ref); ++explored) {
      ref->load(loaded.get());
      ref->done(false);
      const int k = loaded->variables.values[0];
      const int w = loaded->variables.values[1];
      if (k + 1 < layers) {
        for (int j = 0; j < 3; ++j) {
          Successor item(model.state(k + 1, (3 * w + j) % width), Successor::emptyTransition());
          list->put(&item);
        }
      }
      mostStored = std::max(mostStored, statistics->getValue(1));
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    bench.counters["explored"] = static_cast<double>(explored);
    bench.counters["explored_per_s"] = static_cast<double>(explored) / seconds;
    bench.counters["most_stored"] = mostStored;
    list.reset();
  }
}

void shapes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"sweepline", "representation", "layers", "width"});
  for (int sweepLine : {0, 1}) {
    for (int representation : {0, 1}) {
      for (auto [layers, width] : {std::pair{20000, 4}, std::pair{1000, 100}, std::pair{20, 20000}}) {
        b->Args({sweepLine, representation, layers, width});
      }
    }
  }
}

BENCHMARK(BM_LayeredSearch)->Apply(shapes)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
