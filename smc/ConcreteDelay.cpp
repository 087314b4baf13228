#include "smc/ConcreteDelay.h"

#include <alloca.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/Exceptions.h"
#include "pipeline/keys.h"
#include "runtime/ChannelTable.h"
#include "runtime/ConcreteState.h"
#include "runtime/Edge.h"
#include "runtime/Location.h"
#include "runtime/Process.h"
#include "smc/RandomSource.h"

namespace {
constexpr double INF = std::numeric_limits<double>::infinity();
// How far a reading may lie beyond a weak bound and still meet it.
constexpr double TOLERANCE = 1e-14;
// What a strict bound takes off (or adds to) the delay that reaches it.
constexpr double STRICT_MARGIN = 1e-12;
// A reading this close above an integer is snapped to it after a delay.
constexpr double SNAP = 1e-12;
// Exit rates at or below the double machine epsilon are no rates.
constexpr double SMALLEST_RATE = 2.220446049250313e-16;

// The clock index an expression gives, checked against the state's clocks.
int clockIndex(Expression& clock, ConcreteState& state, const char* what) {
  const int32_t k = clock.evaluate(&state);
  if (k < 0 || k >= state.clockCount()) {
    throw Bug(std::string(what) + " names clock " + std::to_string(k) + " outside the state's clocks");
  }
  return k;
}
}  // namespace

// ---- The window of a constraint array

CSDecorator::CSDecorator(ConcreteState* inner, const double* rates)
    : StateDecorator(inner), clockValues(inner->clockValues()), rates(rates) {}

bool CSDecorator::satisfies(int, int, dbm::RawBound) { return true; }

bool CSDecorator::constrain(const dbm::Constraint* constraints, uint32_t n) {
  bool result = true;
  for (uint32_t k = 0; k < n; ++k) {
    const dbm::Constraint& constraint = constraints[k];
    // x_i - x_j as one value moving at one rate; the reference clock stands
    // still at 0.
    const double v =
        (constraint.i > 0 ? clockValues[constraint.i] : 0.0) - (constraint.j > 0 ? clockValues[constraint.j] : 0.0);
    const double r = (constraint.i > 0 ? rates[constraint.i] : 0.0) - (constraint.j > 0 ? rates[constraint.j] : 0.0);
    const double c = dbm::rawValue(constraint.bound);
    const bool strict = dbm::isStrict(constraint.bound);

    // Not holding now and not moving towards holding: false for good.
    if (r >= 0 && (strict ? v >= c : v > c + TOLERANCE)) {
      result = false;
      never = true;
      continue;
    }
    // Sitting on a weak bound while moving towards its failing side.
    if (r > 0 && !strict && v >= c - TOLERANCE) {
      boundary = true;
      continue;
    }
    if (r == 0) {
      if (c - v < 0) {
        result = false;
        never = true;
      }
      continue;
    }
    // Holding now and moving away from the bound: holds for every delay.
    if (r < 0 && (strict ? v < c : v <= c)) {
      continue;
    }
    double t = (c - v) / r;
    if (r > 0 && t < -TOLERANCE) {
      result = false;
      never = true;
      continue;
    }
    if (t < 0) {
      boundary = true;
      t = 0;
    }
    if (r > 0) {
      // Holds now, for at most t more.
      if (t < upper) {
        upper = strict ? t - STRICT_MARGIN : t;
        if (strict && upper < 0) {
          result = false;
          never = true;
        }
      }
    } else {
      // Holds only after waiting t.
      if (t > lower) {
        lower = strict ? t + STRICT_MARGIN : t;
      }
      result = false;
    }
  }
  return result;
}

int32_t CSDecorator::evaluateDisjunction(Expression& left, Expression& right) {
  struct Window {
    bool boundary;
    double lower;
    double upper;
    bool never;
    // Some delay satisfies everything evaluated into the window.
    bool canHold() const { return !never && lower <= upper; }
  };
  const Window before{boundary, lower, upper, never};
  const bool leftHolds = left.evaluate(this) != 0;
  Window first{boundary, lower, upper, never};
  boundary = before.boundary;
  lower = before.lower;
  upper = before.upper;
  never = before.never;
  const bool rightHolds = right.evaluate(this) != 0;
  Window second{boundary, lower, upper, never};

  if (!second.canHold() || (first.canHold() && first.lower <= second.lower)) {
    // The left window starts first, or alone can hold, or neither can.
  } else {
    std::swap(first, second);
  }
  if (first.canHold() && second.canHold() && second.lower <= first.upper) {
    first.upper = std::max(first.upper, second.upper);
    first.boundary = first.boundary && second.boundary;
  }
  boundary = first.boundary;
  lower = first.lower;
  upper = first.upper;
  never = first.never;
  return leftHolds || rightHolds ? 1 : 0;
}

// ---- The delay step

ConcreteDelay::ConcreteDelay() : ownRandom(createRandomSource()), random(ownRandom.get()) {}

ConcreteDelay::~ConcreteDelay() = default;

void ConcreteDelay::set(const char* key, void* value) {
  if (pipeline::take(key, value, verifier::SYSTEM, system)) {
    const std::size_t processes = system != nullptr ? system->processes().size() : 0;
    delayCacheValid.assign(processes, 0);
    delayCache.assign(processes, 0.0);
  }
  pipeline::take(key, value, verifier::FEEDBACK, feedback);
  pipeline::take(key, value, verifier::EXPRESSION, expression);
  pipeline::take(key, value, verifier::SMCCOVER, coverage);
  if (pipeline::take(key, value, verifier::SMCSTOPCONDITION, stopCondition)) {
    hasStopCondition = true;
  }
  pipeline::take(key, value, verifier::SMCDELAYVARIABLE, delayVariable);
  pipeline::take(key, value, verifier::DELTATIME, dt);
}

void ConcreteDelay::resetDelayCache() { std::fill(delayCacheValid.begin(), delayCacheValid.end(), 0); }

void ConcreteDelay::reallocateCache() {
  std::vector<uint8_t>(delayCacheValid.size(), 0).swap(delayCacheValid);
  std::vector<double>(delayCache.size(), 0.0).swap(delayCache);
}

bool ConcreteDelay::put(ConcreteState* statePointer) {
  ConcreteState& state = *statePointer;
  System& model = *state.system;
  const int processes = state.processCount;
  const int clocks = state.clockCount();
  if (static_cast<std::size_t>(processes) != delayCacheValid.size()) {
    throw Bug("The delay step got a state of another system");
  }
  ConcreteSuccessor record{&state, 0, false, false};
  const bool committed = state.anyCommitted();

  // The rates of the clocks in the current locations (1 where none is given).
  auto* rates = static_cast<double*>(alloca(static_cast<std::size_t>(clocks) * sizeof(double)));
  std::fill(rates, rates + clocks, 1.0);
  bool anyReal = false;
  for (int p = 0; p < processes; ++p) {
    for (const Location::ClockRate& entry : state.locations[p]->rates) {
      const int k = clockIndex(*entry.clock, state, "A clock rate");
      entry.rate->evaluate(&state);
      rates[k] = state.realResult;
      anyReal = anyReal || entry.realRate;
    }
  }

  double minDelay = INF;
  if (anyReal) {
    // Proposals depend on rates that change while time passes.
    minDelay = dt;
    resetDelayCache();
  }
  const bool useCache = !model.globalState;

  // mustAct: processes that must act now; earliest: those with the smallest
  // proposal.
  auto* mustAct = static_cast<int*>(alloca(static_cast<std::size_t>(processes) * sizeof(int)));
  auto* earliest = static_cast<int*>(alloca(static_cast<std::size_t>(processes) * sizeof(int)));
  int mustActCount = 0;
  int earliestCount = 0;
  bool timeStops = false;
  for (int p = 0; p < processes; ++p) {
    const Location* location = state.locations[p];
    const std::vector<ObjectRef<Edge>>& outgoing =
        model.processes()[static_cast<std::size_t>(p)]->outgoing[location->localIndex];
    if (location->urgent) {
      timeStops = true;
    }
    if (committed) {
      timeStops = true;
      if (location->committed && std::any_of(outgoing.begin(), outgoing.end(), [&](const ObjectRef<Edge>& edge) {
            return edge->satisfiesGuard(&state);
          })) {
        mustAct[mustActCount++] = p;
      }
      continue;
    }
    if (location->urgent) {
      mustAct[mustActCount++] = p;
      continue;
    }
    if (std::any_of(location->urgentBroadcastSends.begin(), location->urgentBroadcastSends.end(),
                    [&](const ObjectRef<Edge>& edge) { return edge->satisfiesGuard(&state); })) {
      mustAct[mustActCount++] = p;
      timeStops = true;
      continue;
    }
    CSDecorator window(&state, rates);
    if (location->invariant != nullptr && location->invariant->evaluate(&window) == 0) {
      reportInvariant(state, p);
      return false;
    }
    if (window.boundary) {
      mustAct[mustActCount++] = p;
      timeStops = true;
      continue;
    }
    if (mustActCount > 0 || timeStops) {
      continue;
    }
    double d;
    if (useCache && delayCacheValid[p] != 0) {
      d = delayCache[p];
    } else {
      if (!propose(state, window, p, window.upper, anyReal, d)) {
        return false;
      }
      delayCacheValid[p] = anyReal ? 0 : 1;
      delayCache[p] = d;
    }
    if (d < minDelay) {
      earliestCount = 0;
      earliest[earliestCount++] = p;
      minDelay = d;
    } else if (d == minDelay) {
      earliest[earliestCount++] = p;
    }
  }

  if (timeStops) {
    if (mustActCount == 0) {
      reportTimeLock(state);
      return false;
    }
    record.process = mustAct[random->uniformInt(static_cast<uint32_t>(mustActCount - 1))];
    record.mustAct = true;
    return output->put(&record);
  }

  // Nothing would ever happen: step towards the time bound.
  if (timeBound > 0 && minDelay == INF) {
    const int k = boundClock != nullptr ? clockIndex(*boundClock, state, "The bound clock") : clocks - 1;
    const double r = rates[k];
    if (std::fabs(r) > 1e-12) {
      minDelay = (timeBound + 0.1 - state.clockValues()[k]) / r;
      if (minDelay < 0) {
        minDelay = 1;
      }
    }
  }

  // Cuts: the delay stops where the query or the stop condition starts to
  // hold. A cut hands the state to the query sink, so without one nothing
  // cuts.
  bool cut = false;
  if (useQueryBound && expression != nullptr && querySink != nullptr) {
    CSDecorator window(&state, rates);
    expression->evaluate(&window);
    if (window.lower > 0 && window.lower <= minDelay) {
      minDelay = window.lower;
      cut = true;
    }
  }
  if (hasStopCondition && !cut) {
    bool stopped = false;
    if (stopCondition != nullptr && querySink != nullptr) {
      CSDecorator window(&state, rates);
      stopCondition->evaluate(&window);
      if (window.lower > 0 && window.lower <= minDelay) {
        minDelay = window.lower;
        cut = true;
        stopped = true;
      }
    }
    if (stopFlag != nullptr) {
      *stopFlag = stopped;
    }
  }

  if (minDelay == INF) {
    // Waiting for ever: the clocks stay finite and the run ends as a step
    // without transition.
    record.process = -1;
    record.infiniteDelay = true;
    return output->put(&record);
  }

  applyDelay(state, rates, minDelay);
  for (int p = 0; p < processes; ++p) {
    const Location* location = state.locations[p];
    if (location->invariant != nullptr && location->invariant->evaluate(&state) == 0) {
      reportInvariantAfterDelay(state, p, minDelay);
      return false;
    }
  }

  if (cut) {
    return querySink->put(&state);
  }
  record.process = earliestCount > 0 ? earliest[random->uniformInt(static_cast<uint32_t>(earliestCount - 1))] : -1;
  record.mustAct = false;
  return output->put(&record);
}

bool ConcreteDelay::propose(ConcreteState& state, CSDecorator& window, int p, double invUpper, bool anyReal,
                            double& d) {
  System& model = *state.system;
  const Process& process = *model.processes()[static_cast<std::size_t>(p)];
  const Location* location = state.locations[p];

  // The earliest moment one of the edges that can start a transition is
  // enabled.
  double earliest = INF;
  bool urgentChannel = false;
  for (const ObjectRef<Edge>& edge : process.outgoing[location->localIndex]) {
    window.reset();
    if (!edge->satisfiesGuard(&window)) {
      continue;
    }
    const int32_t sync = edge->synchronisation(&state);
    if (sync < 0) {
      continue;
    }
    if (sync > 0) {
      urgentChannel = ChannelTable::global().channel(sync).urgent;
    }
    if (edge->satisfiesClockGuard(&window) || window.lower == 0) {
      earliest = 0;
      break;
    }
    if (window.lower > 0 && !window.boundary && window.lower < earliest) {
      earliest = window.lower;
    }
  }

  if (earliest == INF) {
    if (anyReal || invUpper == INF) {
      d = INF;
      return true;
    }
    // The invariant runs out and no edge can ever be taken.
    reportTimeLock(state);
    return false;
  }
  if (urgentChannel) {
    d = earliest;
  } else if (invUpper == INF) {
    double rate = 0.0;
    if (location->exponentialRate != nullptr) {
      location->exponentialRate->evaluate(&state);
      rate = state.realResult;
    }
    if (!(rate > SMALLEST_RATE)) {
      throw SystemException("Location %s.%s has unbounded delay but no positive rate.", process.name.c_str(),
                            location->name.c_str());
    }
    d = earliest + random->exponential(rate);
  } else if (invUpper < earliest) {
    d = INF;
  } else {
    d = random->uniformReal(earliest, invUpper);
  }
  return true;
}

void ConcreteDelay::applyDelay(ConcreteState& state, const double* rates, double d) {
  double* values = state.clockValues();
  for (int k = 1; k < state.clockCount(); ++k) {
    values[k] += rates[k] * d;
    const double whole = std::trunc(values[k]);
    if (std::fabs(values[k] - whole) < SNAP) {
      values[k] = whole;
    }
  }
  for (double& proposal : delayCache) {
    proposal -= d;
  }
  if (coverage) {
    for (int p = 0; p < state.processCount; ++p) {
      state.locations[p]->timeSpent += d;
    }
  }
  if (delayVariable != nullptr) {
    *delayVariable = d;
  }
}
