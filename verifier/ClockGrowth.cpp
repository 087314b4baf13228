#include "verifier/ClockGrowth.h"

#include <algorithm>
#include <deque>
#include <limits>

#include "base/Exceptions.h"
#include "dbm/bounds.h"
#include "runtime/Edge.h"
#include "runtime/RuntimeErrors.h"
#include "runtime/StateDecorators.h"
#include "runtime/SymbolicState.h"
#include "verifier/FilterConfiguration.h"

namespace {
/** An upper bound too weak for any window: larger than every lower bound minus one. */
constexpr int32_t NO_UPPER = std::numeric_limits<int32_t>::max();
/** A lower bound too weak for any window. */
constexpr int32_t NO_LOWER = std::numeric_limits<int32_t>::min();
/** Arcs per node of the budget before the graph counts as too large. */
constexpr std::size_t ARCS_PER_NODE = 16;

/** out[c]: the weakest upper bound of clock c over the federation's zones, as a plain value. */
void upperBounds(const dbm::fed_t& zone, std::size_t clocks, int32_t* out) {
  out[0] = NO_UPPER;
  for (std::size_t c = 1; c < clocks; ++c) {
    const dbm::RawBound raw = zone.supBound(static_cast<uint32_t>(c));
    out[c] = raw == dbm::RAW_INFINITY || raw == std::numeric_limits<int32_t>::min() ? NO_UPPER : dbm::rawValue(raw);
  }
}

/** out[c]: the weakest lower bound of clock c over the federation's zones, as a plain value. */
void lowerBounds(const dbm::fed_t& zone, std::size_t clocks, int32_t* out) {
  out[0] = NO_LOWER;
  for (std::size_t c = 1; c < clocks; ++c) {
    const dbm::RawBound raw = zone.infBound(static_cast<uint32_t>(c));
    // (0, c) bounds -c: its value is minus the lower bound.
    out[c] = raw == std::numeric_limits<int32_t>::min() ? NO_LOWER : -dbm::rawValue(raw);
  }
}

uint32_t hashState(const SymbolicState& state) {
  uint32_t h = state.zone.hashValue(0x9e3779b9U);
  for (int p = 0; p < state.processCount; ++p) {
    h = h * 31U + static_cast<uint32_t>(reinterpret_cast<std::uintptr_t>(state.locations[p]) >> 3);
  }
  for (int i = 0; i < state.variables.length; ++i) {
    h = h * 31U + static_cast<uint32_t>(state.variables.values[i]);
  }
  for (int i = 0; i < state.metaVariables.length; ++i) {
    h = h * 31U + static_cast<uint32_t>(state.metaVariables.values[i]);
  }
  return h;
}

/**
 * Runs updates over a discrete state (on copies of its variables) and notes
 * every clock they assign, from a value or from a clock, instead of
 * assigning it. The updates of a transition run on the discrete part alone,
 * so from a given source they write the same clocks every time.
 */
class WriteRecorder : public SimulatingStateDecorator {
 public:
  WriteRecorder(DiscreteState* inner, int32_t* variables, int32_t* metaVariables, std::vector<bool>& written)
      : SimulatingStateDecorator(inner, variables, metaVariables), written(written) {}
  void resetClock(int i, int32_t /*value*/) override { note(i); }
  void copyClock(int i, int /*from*/) override { note(i); }
  void setClockValue(int i, double /*value*/) override { note(i); }

 private:
  void note(int i) {
    if (i >= 0 && static_cast<std::size_t>(i) < written.size()) {
      written[static_cast<std::size_t>(i)] = true;
    }
  }
  std::vector<bool>& written;
};

bool sameState(const SymbolicState& a, const SymbolicState& b) {
  if (!a.equalDiscrete(b) || a.metaVariables.length != b.metaVariables.length ||
      !std::equal(a.metaVariables.values, a.metaVariables.values + a.metaVariables.length, b.metaVariables.values)) {
    return false;
  }
  return a.zone.zoneWiseRelation(b.zone) == dbm::RELATION_EQUAL;
}
}  // namespace

/** Notes the bounds of each successor before its delay, then passes it on. */
class ClockGrowth::Capture : public pipeline::AbstractFilter<Successor, Successor> {
 public:
  explicit Capture(ClockGrowth& owner) : owner(owner) {}
  bool put(Successor* item) override {
    if (item == nullptr) {
      return output->put(item);
    }
    owner.captureEntry(*item);
    return output->put(item);
  }

 private:
  ClockGrowth& owner;
};

/** The end of the chain: every successor becomes an arc of the graph. */
class ClockGrowth::Collector : public pipeline::Sink<Successor> {
 public:
  explicit Collector(ClockGrowth& owner) : owner(owner) {}
  bool put(Successor* item) override {
    if (item != nullptr) {
      owner.collect(item->state);
    }
    return true;
  }

 private:
  ClockGrowth& owner;
};

ClockGrowth::ClockGrowth(FilterConfiguration& configuration, System& system,
                         const std::function<void(pipeline::Connectable&)>& configure, std::size_t nodeBudget)
    : system(system), budget(nodeBudget), clocks(system.clockCount()) {
  using namespace stages;
  using SuccessorStage = pipeline::Filter<Successor, Successor>;
  transition = configuration.createMember<pipeline::Filter<SymbolicState, Successor>>(TRANSITION_FILTER, members);
  SuccessorStage* copy = configuration.createMember<SuccessorStage>(COPY_FILTER, members);
  SuccessorStage* successor = configuration.createMember<SuccessorStage>(SUCCESSOR_FILTER, members);
  delay = configuration.createMember<SuccessorStage>(DELAY_FILTER, members);
  SuccessorStage* canonize = configuration.createMember<SuccessorStage>(CANONIZE_FILTER, members);
  SuccessorStage* extrapolation = configuration.createMember<SuccessorStage>(EXTRAPOLATION_FILTER, members);
  if (transition == nullptr || delay == nullptr) {
    throw Bug("The clock growth check needs a transition stage and a delay stage");
  }
  capture = new Capture(*this);
  members.add(capture);
  collector = new Collector(*this);
  members.add(collector);

  // transition -> [copy] -> [successor] -> capture -> delay -> [canonize] -> [extrapolation] -> collector
  pipeline::Generator<Successor>* last = transition;
  const auto append = [&last](SuccessorStage* stage) {
    if (stage != nullptr) {
      last->connect(stage);
      last = stage;
    }
  };
  append(copy);
  append(successor);
  append(capture);
  append(delay);
  append(canonize);
  append(extrapolation);
  last->connect(collector);

  // Settings reach every member; the collection holds the newest first.
  struct Broadcast : pipeline::Connectable {
    pipeline::ConnectableCollection& members;
    explicit Broadcast(pipeline::ConnectableCollection& members) : members(members) {}
    void set(const char* key, void* value) override { members.broadcastSet(key, value); }
  } broadcast(members);
  configure(broadcast);
  members.broadcastPrepare();
}

ClockGrowth::~ClockGrowth() {
  members.broadcastFinish();
  for (SymbolicState* state : nodes) {
    System::releaseState(state);
  }
}

std::size_t ClockGrowth::nodeOf(SymbolicState* state) {
  SymbolicStateHandle owned(state);
  const uint32_t h = hashState(*state);
  const auto range = index.equal_range(h);
  for (auto it = range.first; it != range.second; ++it) {
    if (sameState(*nodes[it->second], *state)) {
      return it->second;
    }
  }
  nodes.push_back(owned.release());
  index.emplace(h, nodes.size() - 1);
  return nodes.size() - 1;
}

void ClockGrowth::captureEntry(const Successor& item) {
  pendingTransition = item.transition;
  pending.resize(2 * clocks);
  // The clocks the updates write from this source: run again on copies of
  // its variables (the recorder takes them), the clock assignments noted
  // instead of made.
  pendingWrites.assign(clocks, false);
  {
    SymbolicState& source = *nodes[expanding];
    std::vector<int32_t> variables(static_cast<std::size_t>(source.variableCount()));
    std::vector<int32_t> metaVariables(static_cast<std::size_t>(source.metaVariableCount()));
    WriteRecorder recorder(&source, variables.data(), metaVariables.data(), pendingWrites);
    system.executeUpdates(&recorder, item.transition);
  }
  upperBounds(item.state->zone, clocks, pending.data());
  // Where the transition is taken: the source's zone within the clock
  // guards of its edges (a superset of the valuations that take it).
  SymbolicStateHandle source(nodes[expanding]->clone());
  for (Edge* const* edge = item.transition; *edge != nullptr; ++edge) {
    (*edge)->satisfiesClockGuard(source.get());
  }
  lowerBounds(source->zone, clocks, pending.data() + clocks);
}

void ClockGrowth::collect(SymbolicState* state) {
  const std::size_t before = nodes.size();
  const std::size_t target = nodeOf(state);
  if (nodes.size() > before && nodes.size() > budget) {
    overBudget = true;
  }
  if (!hasSource) {
    return;
  }
  arcs.push_back(Arc{expanding, target, pendingTransition});
  arcBounds.insert(arcBounds.end(), pending.begin(), pending.end());
  arcWrites.insert(arcWrites.end(), pendingWrites.begin(), pendingWrites.end());
  if (arcs.size() > budget * ARCS_PER_NODE) {
    overBudget = true;
  }
}

bool ClockGrowth::explore() {
  nodes.reserve(64);
  hasSource = false;
  try {
    {
      Successor initial(system.initialState(), Successor::emptyTransition());
      delay->put(&initial);
    }
    hasSource = true;
    for (std::size_t next = 0; next < nodes.size() && !overBudget; ++next) {
      expanding = next;
      transition->put(nodes[next]->clone());
    }
  } catch (const CannotEvaluateExpression&) {
    // Some state of the graph cannot be evaluated (an index out of range, a
    // value out of its type's range): the graph stays incomplete, and the
    // search that answers the query meets the failure only if it gets there.
    return false;
  }
  complete = !overBudget;
  return complete;
}

bool ClockGrowth::growsWithoutBound(int clock, Expression& condition) {
  if (!complete || clock <= 0 || static_cast<std::size_t>(clock) >= clocks) {
    return false;
  }
  const std::size_t n = nodes.size();
  // The arcs that keep the clock, by source.
  std::vector<std::vector<std::size_t>> out(n);
  for (std::size_t a = 0; a < arcs.size(); ++a) {
    if (!writes(a, clock)) {
      out[arcs[a].source].push_back(a);
    }
  }

  // Strongly connected parts of that graph (Tarjan, without recursion).
  constexpr std::size_t NONE = std::numeric_limits<std::size_t>::max();
  std::vector<std::size_t> order(n, NONE);
  std::vector<std::size_t> low(n, 0);
  std::vector<std::size_t> part(n, NONE);
  std::vector<bool> onStack(n, false);
  std::vector<std::size_t> stack;
  std::size_t counter = 0;
  std::size_t parts = 0;
  for (std::size_t root = 0; root < n; ++root) {
    if (order[root] != NONE) {
      continue;
    }
    std::vector<std::pair<std::size_t, std::size_t>> frames{{root, 0}};
    order[root] = low[root] = counter++;
    stack.push_back(root);
    onStack[root] = true;
    while (!frames.empty()) {
      auto& [v, i] = frames.back();
      if (i < out[v].size()) {
        const std::size_t w = arcs[out[v][i++]].target;
        if (order[w] == NONE) {
          order[w] = low[w] = counter++;
          stack.push_back(w);
          onStack[w] = true;
          frames.emplace_back(w, 0);
        } else if (onStack[w]) {
          low[v] = std::min(low[v], order[w]);
        }
        continue;
      }
      const std::size_t done = v;
      frames.pop_back();
      if (!frames.empty()) {
        low[frames.back().first] = std::min(low[frames.back().first], low[done]);
      }
      if (low[done] == order[done]) {
        std::size_t w = NONE;
        do {
          w = stack.back();
          stack.pop_back();
          onStack[w] = false;
          part[w] = parts;
        } while (w != done);
        ++parts;
      }
    }
  }

  // Parts with a window: a clock c at most u after an arc e1, and at least
  // u + 1 where an arc e2 is taken, with a path from e1 to e2 in the part
  // that does not write c.
  std::vector<bool> timed(parts, false);
  std::vector<int64_t> least(n);
  for (std::size_t c = 1; c < clocks; ++c) {
    std::fill(least.begin(), least.end(), NO_UPPER);
    std::deque<std::size_t> work;
    for (std::size_t a = 0; a < arcs.size(); ++a) {
      const Arc& arc = arcs[a];
      if (writes(a, clock) || part[arc.source] != part[arc.target] || timed[part[arc.source]]) {
        continue;
      }
      if (entryUpper(a, c) < least[arc.target]) {
        least[arc.target] = entryUpper(a, c);
        work.push_back(arc.target);
      }
    }
    // The smallest entry bound that reaches each node without a write of c.
    while (!work.empty()) {
      const std::size_t v = work.front();
      work.pop_front();
      for (std::size_t a : out[v]) {
        const Arc& arc = arcs[a];
        if (part[arc.target] != part[v] || writes(a, static_cast<int>(c))) {
          continue;
        }
        if (least[v] < least[arc.target]) {
          least[arc.target] = least[v];
          work.push_back(arc.target);
        }
      }
    }
    for (std::size_t v = 0; v < n; ++v) {
      if (least[v] == NO_UPPER) {
        continue;
      }
      for (std::size_t a : out[v]) {
        const Arc& arc = arcs[a];
        if (part[arc.target] == part[v] && guardLower(a, c) >= least[v] + 1) {
          timed[part[v]] = true;
        }
      }
    }
  }

  // From a timed part, without writing the clock, to a node where the condition can hold.
  std::vector<bool> seen(n, false);
  std::deque<std::size_t> work;
  for (std::size_t v = 0; v < n; ++v) {
    if (timed[part[v]]) {
      seen[v] = true;
      work.push_back(v);
    }
  }
  while (!work.empty()) {
    const std::size_t v = work.front();
    work.pop_front();
    SymbolicStateHandle probe(nodes[v]->clone());
    try {
      if (condition.evaluate(probe.get()) != 0 && !probe->zone.isEmpty()) {
        return true;
      }
    } catch (const CannotEvaluateExpression&) {
      return false;  // not proven; the search that answers the query reports the failure where it meets it
    }
    for (std::size_t a : out[v]) {
      const std::size_t w = arcs[a].target;
      if (!seen[w]) {
        seen[w] = true;
        work.push_back(w);
      }
    }
  }
  return false;
}
