// The successor chain of the symbolic search on its own: a breadth-first
// walk WITHOUT storage (a plain FIFO of states, no passed list) through the
// stages a checker builds by name from the default stage table,
//
//   "transition-filter" -> "copy-filter" -> "successor-filter"
//     -> "delay-filter" -> "extrapolation-filter" -> FIFO
//
// on the generated Fischer and CSMA/CD models. A walk stops once a fixed
// number of successors has reached the FIFO, so every iteration does the
// same work. Reported: successors per second and heap allocations per
// successor after warm-up walks (once the state and zone pools hold what a
// walk needs, the chain should allocate nothing).
//
// Allocations are counted by the replacement global operator new below,
// which sees every C++ allocation of this binary; the zone library's node
// pool refills its chunks with calloc, which it does not see (the pool never
// gives chunks back, so a warm pool refills nothing).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "bench/support/BenchModels.h"
#include "pipeline/keys.h"
#include "pipeline/stage.h"
#include "runtime/ExtrapolationInfo.h"
#include "runtime/SymbolicState.h"
#include "runtime/System.h"
#include "storage/Successor.h"
#include "tests/support/CompiledModel.h"
#include "verifier/FilterConfiguration.h"

namespace {
// Single-threaded benchmarks: a plain counter is enough.
std::uint64_t heapAllocations = 0;

void* allocate(std::size_t size) {
  ++heapAllocations;
  return std::malloc(size == 0 ? 1 : size);
}

void* allocateAligned(std::size_t size, std::align_val_t alignment) {
  ++heapAllocations;
  const std::size_t align = static_cast<std::size_t>(alignment);
  // aligned_alloc wants a size that is a multiple of the alignment.
  return std::aligned_alloc(align, (size + align - 1) / align * align + (size == 0 ? align : 0));
}
// Out of line, so that the compiler does not pair an inlined free with the
// operator new that allocated the pointer and warn about a mismatch.
[[gnu::noinline]] void release(void* p) noexcept { std::free(p); }
}  // namespace

void* operator new(std::size_t size) {
  if (void* p = allocate(size)) {
    return p;
  }
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t alignment) {
  if (void* p = allocateAligned(size, alignment)) {
    return p;
  }
  throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t alignment) { return operator new(size, alignment); }
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocateAligned(size, alignment);
}
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }

namespace {

using benchmodels::Model;
using StateStage = pipeline::Filter<SymbolicState, Successor>;
using SuccessorStage = pipeline::Filter<Successor, Successor>;

// Successors per walk: the first few hundred thousand of the state space.
constexpr std::uint64_t kWalkLength = 250'000;

// The end of the chain: a FIFO of owned states in a ring sized once, so
// queueing allocates nothing. A state that does not fit (more successors of
// one state than the spare room) goes back to the pool and is counted.
class StateFifo final : public pipeline::Sink<Successor> {
 public:
  explicit StateFifo(std::size_t capacity) : ring_(capacity) {}

  bool put(Successor* item) override {
    if (item == nullptr) {
      return true;  // the end of a batch
    }
    if (size_ == ring_.size()) {
      System::releaseState(item->state);
      ++dropped_;
      return true;
    }
    ring_[(head_ + size_) % ring_.size()] = item->state;
    ++size_;
    ++queued_;
    return true;
  }

  /** The oldest state, handed over to the caller; null when empty. */
  SymbolicState* pop() {
    if (size_ == 0) {
      return nullptr;
    }
    SymbolicState* state = ring_[head_];
    head_ = (head_ + 1) % ring_.size();
    --size_;
    return state;
  }

  /** Gives every queued state back to its pool and restarts the counts. */
  void clear() {
    while (SymbolicState* state = pop()) {
      System::releaseState(state);
    }
    head_ = 0;
    queued_ = 0;
  }

  std::uint64_t queued() const { return queued_; }
  std::uint64_t dropped() const { return dropped_; }

 private:
  std::vector<SymbolicState*> ring_;
  std::size_t head_ = 0;
  std::size_t size_ = 0;
  std::uint64_t queued_ = 0;
  std::uint64_t dropped_ = 0;
};

// The chain built by name from a default stage table, wired, given the
// settings a checker gives and prepared. `missing` names the first stage the
// table could not make (the chain is then unusable).
class SuccessorWalk {
 public:
  SuccessorWalk(System& system, std::uint64_t walkLength) : system_(system), fifo_(walkLength + kSpareRoom) {
    FilterConfiguration table;
    transition_ = table.createAs<StateStage>(stages::TRANSITION_FILTER);
    const char* const names[] = {stages::COPY_FILTER, stages::SUCCESSOR_FILTER, stages::DELAY_FILTER,
                                 stages::EXTRAPOLATION_FILTER};
    if (transition_ == nullptr) {
      missing_ = stages::TRANSITION_FILTER;
      return;
    }
    for (const char* name : names) {
      chain_.push_back(table.createAs<SuccessorStage>(name));
      if (chain_.back() == nullptr) {
        missing_ = name;
        return;
      }
    }
    transition_->connect(chain_.front().get());
    for (std::size_t k = 0; k + 1 < chain_.size(); ++k) {
      chain_[k]->connect(chain_[k + 1].get());
    }
    chain_.back()->connect(&fifo_);

    ExtrapolationInfo noQueryBounds;
    int32_t spaceOptimisation = 1;
    forEachStage([&](pipeline::Connectable& stage) {
      pipeline::give(stage, verifier::SYSTEM, &system);
      pipeline::give(stage, verifier::EXPRESSION_INFO, &noQueryBounds);
      pipeline::give(stage, verifier::SPACEOPT, &spaceOptimisation);
    });
    forEachStage([](pipeline::Connectable& stage) { stage.prepare(); });
    prepared_ = true;
  }

  ~SuccessorWalk() {
    fifo_.clear();
    if (prepared_) {
      forEachStage([](pipeline::Connectable& stage) { stage.finish(); });
    }
  }

  SuccessorWalk(const SuccessorWalk&) = delete;
  SuccessorWalk& operator=(const SuccessorWalk&) = delete;

  const char* missing() const { return missing_; }

  struct Counts {
    std::uint64_t successors = 0;  // states that reached the FIFO
    std::uint64_t expanded = 0;    // states taken from the FIFO and expanded
  };

  /**
   * Walks breadth first from the initial state (delayed and extrapolated
   * like every successor) until `length` successors have reached the FIFO
   * or it runs dry, then gives every queued state back to the pool.
   */
  Counts walk(std::uint64_t length) {
    Counts counts;
    Successor initial(system_.initialState(), Successor::emptyTransition());
    chain_[kDelay]->put(&initial);
    while (fifo_.queued() < length) {
      SymbolicState* state = fifo_.pop();
      if (state == nullptr) {
        break;
      }
      transition_->put(state);
      ++counts.expanded;
    }
    counts.successors = fifo_.queued();
    fifo_.clear();
    return counts;
  }

  std::uint64_t dropped() const { return fifo_.dropped(); }

 private:
  // The delay stage's place in chain_: the initial state enters there.
  static constexpr std::size_t kDelay = 2;
  // Room beyond the walk length for the successors of the last expanded state.
  static constexpr std::size_t kSpareRoom = 1 << 16;

  template <class F>
  void forEachStage(F&& f) {
    f(*transition_);
    for (const auto& stage : chain_) {
      f(*stage);
    }
  }

  System& system_;
  StateFifo fifo_;
  std::unique_ptr<StateStage> transition_;
  std::vector<std::unique_ptr<SuccessorStage>> chain_;  // copy, successor, delay, extrapolation
  const char* missing_ = nullptr;
  bool prepared_ = false;
};

void BM_SuccessorWalk(benchmark::State& state, Model model) {
  const int n = static_cast<int>(state.range(0));
  modeltest::CompiledModel compiled(modeltest::XmlDocument{benchmodels::document(model, n)});
  SuccessorWalk walk(compiled.system(), kWalkLength);
  if (walk.missing() != nullptr) {
    state.SkipWithError((std::string("the stage table has no stage \"") + walk.missing() + "\"").c_str());
    return;
  }

  // Warm-up: two walks fill the state and zone pools. After one walk the
  // zone free lists still lack a block at the next walk's initial state, so
  // the first timed walk would allocate once.
  for (int k = 0; k < 2; ++k) {
    walk.walk(kWalkLength);
  }
  const std::size_t pooled = compiled.system().pooledStates();
  // Counted around each walk only, so that what the benchmark library
  // allocates for its own timing is left out.
  std::uint64_t allocations = 0;
  SuccessorWalk::Counts total;
  for (auto _ : state) {
    const std::uint64_t before = heapAllocations;
    const SuccessorWalk::Counts counts = walk.walk(kWalkLength);
    allocations += heapAllocations - before;
    total.successors += counts.successors;
    total.expanded += counts.expanded;
  }

  if (compiled.system().pooledStates() != pooled) {
    // Every walk gives all its states back, so the pool keeps its size.
    state.SkipWithError("the walk lost or doubled states of the pool");
    return;
  }

  const double successors = static_cast<double>(total.successors);
  state.SetItemsProcessed(static_cast<std::int64_t>(total.successors));
  state.counters["successors/s"] = benchmark::Counter(successors, benchmark::Counter::kIsRate);
  state.counters["expanded/s"] = benchmark::Counter(static_cast<double>(total.expanded), benchmark::Counter::kIsRate);
  state.counters["allocs/successor"] = successors > 0 ? static_cast<double>(allocations) / successors : 0.0;
  state.counters["allocs"] = static_cast<double>(allocations);
  state.counters["dropped"] = static_cast<double>(walk.dropped());
  state.SetLabel(benchmodels::modelName(model));
}

BENCHMARK_CAPTURE(BM_SuccessorWalk, fischer, Model::Fischer)->Arg(6)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SuccessorWalk, csmacd, Model::CsmaCd)->Arg(6)->Arg(8)->Unit(benchmark::kMillisecond);

}  // namespace
