// Handing a state from one worker of a parallel search to another: the
// sender encodes the successor into words (storage::encodeState), the owner
// decodes them into a state of its own pool (storage::decodeState). Every
// successor that changes owner pays both.
//
// The states have one process, a few variables and one zone of `clocks`
// clocks (the reference clock included) whose finite bounds fit in 16 bits,
// as in the benchmark models (Fischer 11 has 12 clocks, CSMA/CD 12 has 14),
// or, with wide bounds, do not.
//
// Reported per case: the time per batch of 64 states and states/s
// (items_per_second) for the encoding alone (Encode), and for encoding and
// decoding in turn (RoundTrip); words/state, the words one state takes in a
// mail.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/support/OneLocationProcess.h"
#include "dbm/dbmref.h"
#include "dbm/fed.h"
#include "runtime/ChannelTable.h"
#include "runtime/SymbolicState.h"
#include "runtime/System.h"
#include "storage/StateExchange.h"

namespace {

constexpr int VARIABLES = 12;

class Model {
 public:
  Model(uint32_t clocks, bool wide) {
    ChannelTable::global().clear();
    system->addClockVariable("t(0)");
    for (uint32_t c = 1; c < clocks; ++c) {
      system->addClockVariable("x" + std::to_string(c));
    }
    for (int v = 0; v < VARIABLES; ++v) {
      system->addStateVariable("v" + std::to_string(v), 0, 1 << 20, 0);
    }
    Process* process = benchmodels::addOneLocationProcess(*system);
    state = SymbolicStateHandle(system->newState());
    state->setLocation(0, process->locations[0]);
    for (int v = 0; v < VARIABLES; ++v) {
      state->variables.values[v] = v * 3;
    }
    // Each clock between a lower and an upper bound, the odd ones also
    // behind their neighbour: finite bounds in most entries after closure.
    const int32_t scale = wide ? 100000 : 1;
    dbm::dbmref_t zone(clocks);
    zone.assignUnconstrained();
    for (uint32_t c = 1; c < clocks; ++c) {
      zone.constrainEntry(c, 0, dbm::rawNonStrict(static_cast<int32_t>(10 + c) * scale));
      zone.constrainEntry(0, c, dbm::rawStrict(-static_cast<int32_t>(c / 2) * scale));
      if (c % 2 == 1 && c + 1 < clocks) {
        zone.constrainEntry(c + 1, c, dbm::rawNonStrict(3 * scale));
      }
    }
    state->zone = dbm::fed_t(zone);
  }
  ~Model() { ChannelTable::global().clear(); }

  ObjectRef<System> system{new System()};
  SymbolicStateHandle state;
};

// A mail's worth of states per round, as a sender fills one outbox.
constexpr int BATCH = 64;

// Encodes BATCH copies of the model's state (and decodes them in turn).
void BM_Exchange(benchmark::State& bench, uint32_t clocks, bool wide, bool decode) {
  Model model(clocks, wide);
  std::vector<uint32_t> words;
  for (auto _ : bench) {
    words.clear();
    for (int i = 0; i < BATCH; ++i) {
      storage::encodeState(*model.state, words);
    }
    const uint32_t* at = words.data();
    for (int i = 0; decode && i < BATCH; ++i) {
      SymbolicStateHandle copy(model.system->newState());
      at = storage::decodeState(at, *copy);
      benchmark::DoNotOptimize(copy.get());
    }
    benchmark::DoNotOptimize(words.data());
  }
  bench.SetItemsProcessed(static_cast<int64_t>(bench.iterations()) * BATCH);
  bench.counters["words/state"] = static_cast<double>(words.size()) / BATCH;
}

const bool registered = [] {
  for (const uint32_t clocks : {4U, 12U, 14U, 24U}) {
    for (const bool wide : {false, true}) {
      const std::string suffix = "/clocks:" + std::to_string(clocks) + (wide ? "/wide" : "");
      benchmark::RegisterBenchmark(("BM_Encode" + suffix).c_str(), BM_Exchange, clocks, wide, false);
      benchmark::RegisterBenchmark(("BM_RoundTrip" + suffix).c_str(), BM_Exchange, clocks, wide, true);
    }
  }
  return true;
}();

}  // namespace
