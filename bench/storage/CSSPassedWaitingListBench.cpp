// The exact passed/waiting list on a million symbolic states of realistic
// shape: four processes of six locations, twelve small variables, zones over
// 4, 8 and 16 clocks, twenty zones per discrete state (boxes of varying
// width, so some cover others). Puts every state, then takes every waiting
// state out (get, load, done). Reports puts and gets per second and the bytes
// per stored state (the word allocator of the storages plus the bucket
// arrays of the state set and the zone storage), for representation 0
// (plain) and 1 (compact).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "dbm/bounds.h"
#include "pipeline/keys.h"
#include "runtime/ChannelTable.h"
#include "runtime/Location.h"
#include "runtime/Process.h"
#include "runtime/SymbolicState.h"
#include "runtime/System.h"
#include "storage/CSS.h"
#include "storage/CSSPassedWaitingList.h"
#include "storage/ZoneStorage.h"

namespace {

// A synthetic workload drives the list through its whole life: Model builds states from their
// index alone, the benchmark puts them all, reads the memory figure, then drains the list.
// DroppingSink stands downstream and releases the states the list passes on. The list, the state
// set and the states share the model's System. The sink, state set and system must be given to the
// list before prepare(), and the list is destroyed before the global channel table is cleared.
constexpr int STATES = 1000000;
// Divides STATES evenly: 1000000 / 20 gives 50000 discrete states.
constexpr int ZONES_PER_DISCRETE = 20;
constexpr int PROCESSES = 4;
constexpr int LOCATIONS = 6;
constexpr int VARIABLES = 12;

// Deterministic 64-bit scrambler whose unsigned arithmetic wraps by definition. Equal inputs give
// equal outputs, so a state can be rebuilt from its index without a stored random stream.
uint64_t mix(uint64_t x) {
  x += 0x9e3779b97f4a7c15ull;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

class Model {
 public:
  explicit Model(int clocks) {
    // The channel table is process-wide, so entries left by an earlier model are dropped first.
    ChannelTable::global().clear();
    system->addClockVariable("t(0)");
    for (int c = 0; c < clocks; ++c) {
      system->addClockVariable("x" + std::to_string(c));
    }
    for (int v = 0; v < VARIABLES; ++v) {
      system->addStateVariable("v" + std::to_string(v), 0, 9, 0);
    }
    // Room for all 4 * 6 = 24 locations is set aside before the loop starts keeping their
    // addresses.
    system->reserveLocations(PROCESSES * LOCATIONS);
    for (int p = 0; p < PROCESSES; ++p) {
      Process* process = new Process(LOCATIONS, "P" + std::to_string(p));
      system->addProcess(process);
      for (int i = 0; i < LOCATIONS; ++i) {
        Location& location = system->locations().add(process->pid, i, "l" + std::to_string(i), false, false);
        process->setLocationAt(static_cast<std::size_t>(i), &location);
        system->addLocationVariable(process->pid, &location);
      }
      process->initialLocation = process->locations[0];
      processes.push_back(process);
    }
    // One more than the clocks, for the reference clock t(0) at index 0.
    dim = static_cast<uint32_t>(clocks) + 1;
    matrix.resize(std::size_t{dim} * dim);
  }

  // State i: discrete state i % D, its zone number i / D, a box per clock.
  SymbolicState* state(int i) {
    // Indices 50000 apart share a discrete state: 7 and 50007 both give d = 7, with zone numbers 0
    // and 1. Locations and variables are drawn from d alone, so they agree.
    constexpr int discreteStates = STATES / ZONES_PER_DISCRETE;
    const uint64_t d = static_cast<uint64_t>(i % discreteStates);
    SymbolicState* s = system->newState();
    uint64_t r = mix(d);
    for (int p = 0; p < PROCESSES; ++p) {
      s->setLocation(p, processes[static_cast<std::size_t>(p)]->locations[r % LOCATIONS]);
      r = mix(r);
    }
    for (int v = 0; v < VARIABLES; ++v) {
      // Stays within the declared range 0 to 9.
      s->variables.values[v] = static_cast<int32_t>(r % 10);
      r = mix(r);
    }
    std::vector<int32_t> lower(dim, 0), upper(dim, 0);
    // Reseeded from i, not d; otherwise all twenty zones of a discrete state would be the same
    // box.
    r = mix(static_cast<uint64_t>(i) * 31 + 7);
    for (uint32_t c = 1; c < dim; ++c) {
      lower[c] = static_cast<int32_t>(r % 100);
      // Widths run from 5 to 24, so no box is empty.
      upper[c] = lower[c] + 5 + static_cast<int32_t>((r >> 20) % 20);
      r = mix(r);
    }
    for (uint32_t a = 0; a < dim; ++a) {
      for (uint32_t b = 0; b < dim; ++b) {
        // Index 0 has both bounds 0, so column 0 holds upper bounds and row 0 negated lower ones.
        // For clocks in [10,20] and [3,9], the first minus the second is at most 20 - 3 = 17.
        matrix[a * dim + b] = dbm::rawNonStrict(upper[a] - lower[b]);
      }
    }
    s->zone = dbm::fed_t(dim);
    s->zone.assignRaw(matrix.data());
    s->keepInPassed = 1;
    s->traceIndex = -1;
    return s;
  }

  ObjectRef<System> system{new System()};
  std::vector<Process*> processes;
  uint32_t dim;
  // Scratch buffer overwritten by each state() call, so calls must not overlap.
  std::vector<dbm::RawBound> matrix;
};

class DroppingSink : public pipeline::Sink<Successor> {
 public:
  bool put(Successor* item) override {
    System::releaseState(item->state);
    return true;
  }
};

double bytesUsed(storage::CSS& css) {
  const base::DataAllocator& allocator = css.wordAllocator();
  // Words handed out, at 4 bytes each; the unused rest of the pool is not counted.
  double bytes = (static_cast<double>(allocator.getPoolCount()) * base::DataAllocator::POOL_WORDS -
                  allocator.getWordsLeftInPool()) *
                 4;
  bytes += static_cast<double>(css.bucketCount()) * sizeof(void*);
  // A zone storage of another type adds no bucket array to the sum.
  if (auto* zones = dynamic_cast<storage::AbstractZoneStorage*>(&css.zoneStorage())) {
    bytes += static_cast<double>(zones->bucketCount()) * sizeof(void*);
  }
  return bytes;
}

// Arguments: representation (0 plain, 1 compact), clocks.
void BM_PassedWaitingList(benchmark::State& bench) {
  const bool compact = bench.range(0) == 1;
  const int clocks = static_cast<int>(bench.range(1));
  for (auto _ : bench) {
    Model model(clocks);
    ObjectRef<storage::CSS> css(new storage::CSS(model.system.get(), compact));
    DroppingSink sink;
    std::unique_ptr<storage::PassedWaitingList> list(storage::createCSSPassedWaitingList());
    int32_t order = 0;
    pipeline::give(*list, verifier::STATE_ORDER, &order);
    list->connect(&sink);
    pipeline::give(*list, verifier::COLOR_STATE_SET, css.get());
    pipeline::give(*list, verifier::SYSTEM, model.system.get());
    list->prepare();

    using Clock = std::chrono::steady_clock;
    const auto putStart = Clock::now();
    for (int i = 0; i < STATES; ++i) {
      // Building the state falls inside the timed span, so puts_per_s includes that cost.
      Successor item(model.state(i), Successor::emptyTransition());
      list->put(&item);
    }
    const double putSeconds = std::chrono::duration<double>(Clock::now() - putStart).count();
    const double stored = static_cast<double>(list->stateCount());
    // Read before the list is drained, to match the stored count taken just above.
    const double bytes = bytesUsed(*css);

    SymbolicStateHandle scratch(model.system->newState());
    const auto getStart = Clock::now();
    int64_t gets = 0;
    for (storage::SymbolicStateReference* ref = nullptr; list->get(ref); ++gets) {
      ref->load(scratch.get());
      ref->done(false);
    }
    const double getSeconds = std::chrono::duration<double>(Clock::now() - getStart).count();

    bench.counters["stored"] = stored;
    bench.counters["puts_per_s"] = STATES / putSeconds;
    bench.counters["gets_per_s"] = static_cast<double>(gets) / getSeconds;
    // Divided by the states kept, which can be fewer than those put when zones cover others.
    bench.counters["bytes_per_state"] = bytes / stored;
    list.reset();
    ChannelTable::global().clear();
  }
}

void representationsAndClocks(benchmark::internal::Benchmark* b) {
  b->ArgNames({"representation", "clocks"});
  for (int representation : {0, 1}) {
    for (int clocks : {4, 8, 16}) {
      b->Args({representation, clocks});
    }
  }
}

// Counters are overwritten on each pass, so the single iteration is the one reported.
BENCHMARK(BM_PassedWaitingList)->Apply(representationsAndClocks)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
