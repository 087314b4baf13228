#include "verifier/LivenessReplay.h"

#include <memory>
#include <string>
#include <utility>

#include "base/Exceptions.h"
#include "pipeline/ConnectableCollection.h"
#include "pipeline/FunctionToSinkAdapter.h"
#include "pipeline/keys.h"
#include "runtime/SymbolicState.h"
#include "runtime/System.h"
#include "storage/Successor.h"
#include "verifier/ExtrapolationFilter.h"
#include "verifier/FilterConfiguration.h"
#include "verifier/LivenessChecker.h"
#include "verifier/LivenessDelayFilters.h"
#include "verifier/LivenessDetectors.h"

namespace {
/** How often the loop of a lasso is taken again before the replay gives up. */
constexpr int LOOP_ROUNDS = 16;

using SuccessorStage = pipeline::Filter<Successor, Successor>;
using WitnessPair = std::pair<int, int>;

/**
 * The steps of the replay: a transition followed by the plain delay (the
 * reachability part of a leads-to) or by the delay within the property (the
 * liveness part), then the max-bound extrapolation. Each step answers the
 * state it leads to, or none when the transition is disabled or nothing of
 * the zone stays inside the property.
 */
class ReplaySteps {
 public:
  ReplaySteps(FilterConfiguration& configuration, System& system, Expression& property,
              const ExtrapolationInfo& constants)
      : constants(constants) {
    auto* landing = pipeline::makeFunctionSink<Successor>([this](Successor* item) { return land(item); });
    stages.add(landing);
    auto* maxBound = new LocalExtrapolationFilter();
    stages.add(maxBound);
    maxBound->connect(landing);
    plainSuccessor = required(configuration, stages::SUCCESSOR_FILTER);
    plainDelay = required(configuration, stages::DELAY_FILTER);
    livenessSuccessor = required(configuration, stages::SUCCESSOR_FILTER_LIVENESS);
    if (property.convex) {
      livenessDelay = new ConvexDelayFilter();
    } else {
      livenessDelay = new RestrictedDelayFilter();
    }
    stages.add(livenessDelay);
    plainSuccessor->connect(plainDelay);
    plainDelay->connect(maxBound);
    livenessSuccessor->connect(livenessDelay);
    livenessDelay->connect(maxBound);
    stages.broadcastSet(verifier::SYSTEM, static_cast<void*>(&system));
    pipeline::give(*livenessDelay, verifier::EXPRESSION, &property);
    pipeline::give(*maxBound, verifier::EXPRESSION_INFO, &this->constants);
    stages.broadcastPrepare();
  }
  ReplaySteps(const ReplaySteps&) = delete;
  ReplaySteps& operator=(const ReplaySteps&) = delete;
  ~ReplaySteps() { stages.broadcastFinish(); }

  /** The state `from` after a delay alone and the widening (the start of a search). */
  SymbolicStateHandle delayed(const SymbolicState& from, bool liveness) {
    Successor item(from.clone(), Successor::emptyTransition());
    (liveness ? livenessDelay : plainDelay)->put(&item);
    return take();
  }

  /** The state after `step` from `from` and the delay. */
  SymbolicStateHandle step(const SymbolicState& from, TraceStep step, bool liveness) {
    SuccessorStage* successor = liveness ? livenessSuccessor : plainSuccessor;
    Successor item(from.clone(), step);
    successor->put(&item);
    successor->put(nullptr);
    return take();
  }

 private:
  SuccessorStage* required(FilterConfiguration& configuration, const char* name) {
    std::unique_ptr<SuccessorStage> stage = configuration.createAs<SuccessorStage>(name);
    if (stage == nullptr) {
      throw Bug(std::string("The liveness replay needs the stage \"") + name + "\"");
    }
    SuccessorStage* raw = stage.release();
    stages.add(raw);
    return raw;
  }

  bool land(Successor* item) {
    if (item == nullptr) {
      return true;
    }
    SymbolicStateHandle state(item->state);
    if (landed.get() != nullptr || state->zone.isEmpty()) {
      // A step leads to one state; anything else is not the run the
      // search recorded.
      several = several || landed.get() != nullptr;
      return true;
    }
    landed = std::move(state);
    return true;
  }

  SymbolicStateHandle take() {
    SymbolicStateHandle state = std::move(landed);
    if (several) {
      several = false;
      return SymbolicStateHandle();
    }
    return state;
  }

  /** The widening's copy of the query constants (it reads them in prepare). */
  ExtrapolationInfo constants;
  pipeline::ConnectableCollection stages;
  SuccessorStage* plainSuccessor = nullptr;
  SuccessorStage* plainDelay = nullptr;
  SuccessorStage* livenessSuccessor = nullptr;
  SuccessorStage* livenessDelay = nullptr;
  SymbolicStateHandle landed;
  bool several = false;
};

/** The replay of the liveness part of one witness, from one start state. */
class LivenessPart {
 public:
  LivenessPart(FilterConfiguration& configuration, System& system, ReplaySteps& steps)
      : configuration(configuration), system(system), steps(steps) {}

  /**
   * Whether the run from `start` (the state at position `at` of the
   * prefix, already delayed within the property) along the rest of the
   * prefix ends the witness as the search said.
   */
  bool confirms(SymbolicStateHandle start, std::size_t at, const LivenessWitness& witness) {
    return witness.loop.empty() ? endsThere(std::move(start), at, witness) : closesLoop(std::move(start), at, witness);
  }

 private:
  bool endsThere(SymbolicStateHandle state, std::size_t at, const LivenessWitness& witness) {
    for (std::size_t i = at; i < witness.prefix.size(); ++i) {
      state = steps.step(*state, witness.prefix[i], true);
      if (state.get() == nullptr) {
        return false;
      }
    }
    if (state->timeMayPass(nullptr) && state->zone.hasUnboundedZone()) {
      return true;
    }
    DeadlockDetector detector(configuration);
    auto* ignore = pipeline::makeFunctionSink<WitnessPair>([](WitnessPair*) { return true; });
    const std::unique_ptr<pipeline::Connectable> owned(ignore);
    detector.connect(ignore);
    pipeline::give(detector, verifier::SYSTEM, &system);
    detector.prepare();
    const bool deadlocked = detector.hasDeadlock(state.get());
    detector.finish();
    return deadlocked;
  }

  bool closesLoop(SymbolicStateHandle state, std::size_t at, const LivenessWitness& witness) {
    // The path of the max-bound search; each state carries its
    // position as its trace index, so that a closed cycle tells which
    // states it joins.
    bool closed = false;
    WitnessPair joined{-1, -1};
    auto* report = pipeline::makeFunctionSink<WitnessPair>([&](WitnessPair* pair) {
      closed = true;
      joined = *pair;
      return true;
    });
    const std::unique_ptr<pipeline::Connectable> owned(report);
    DFSStack path(nullptr);
    path.connect(report);
    pipeline::give(path, verifier::SYSTEM, &system);

    int position = static_cast<int>(at);
    // The cycle test steps back along the path through the transition
    // that led into each state.
    const auto push = [&](const SymbolicState& reached, TraceStep into) {
      SymbolicState* copy = reached.clone();
      copy->traceIndex = position;
      Successor item(copy, into);
      path.put(&item);
    };
    push(*state, Successor::emptyTransition());
    const int entry = static_cast<int>(witness.prefix.size());
    const int loopLength = static_cast<int>(witness.loop.size());
    const std::size_t total = witness.prefix.size() - at + LOOP_ROUNDS * witness.loop.size();
    for (std::size_t i = 0; i < total && !closed; ++i) {
      const std::size_t k = at + i;
      const TraceStep next = k < witness.prefix.size()
                                 ? witness.prefix[k]
                                 : witness.loop[(k - witness.prefix.size()) % witness.loop.size()];
      state = steps.step(*state, next, true);
      if (state.get() == nullptr) {
        return false;
      }
      ++position;
      push(*state, next);
    }
    // Only a cycle made of whole rounds of the loop is the lasso the
    // search reported; any other is left to the max-bound search.
    return closed && joined.first >= entry && (joined.second - joined.first) % loopLength == 0;
  }

  FilterConfiguration& configuration;
  System& system;
  ReplaySteps& steps;
};
}  // namespace

std::vector<TraceStep> stepsOf(Trace& trace) {
  std::vector<TraceStep> steps;
  steps.reserve(static_cast<std::size_t>(trace.length()));
  for (trace.rewind(); !trace.atEnd(); trace.next()) {
    steps.push_back(trace.current());
  }
  return steps;
}

bool replaysExactly(FilterConfiguration& configuration, System& system, const ExtrapolationInfo& constants,
                    Expression* trigger, Expression& property, const LivenessWitness& witness) {
  ReplaySteps steps(configuration, system, property, constants);
  LivenessPart part(configuration, system, steps);
  const SymbolicStateHandle initial(system.initialState());
  if (trigger == nullptr) {
    SymbolicStateHandle start = steps.delayed(*initial, true);
    return start.get() != nullptr && part.confirms(std::move(start), 0, witness);
  }
  // Leads-to: the liveness part starts at a reachable state where the
  // trigger holds, narrowed to it.
  SymbolicStateHandle reached = steps.delayed(*initial, false);
  for (std::size_t at = 0; reached.get() != nullptr; ++at) {
    const SymbolicStateHandle narrowed(reached->clone());
    if (trigger->evaluate(narrowed.get()) != 0) {
      SymbolicStateHandle start = steps.delayed(*narrowed, true);
      if (start.get() != nullptr && part.confirms(std::move(start), at, witness)) {
        return true;
      }
    }
    if (at == witness.prefix.size()) {
      break;
    }
    reached = steps.step(*reached, witness.prefix[at], false);
  }
  return false;
}
