#include "verifier/TraceRegeneration.h"

#include <iterator>
#include <memory>
#include <string>
#include <utility>

#include "base/Exceptions.h"
#include "dbm/fed.h"
#include "pipeline/ConnectableCollection.h"
#include "pipeline/FunctionToSinkAdapter.h"
#include "pipeline/keys.h"
#include "runtime/SymbolicState.h"
#include "runtime/System.h"
#include "storage/Successor.h"
#include "verifier/FilterConfiguration.h"
#include "verifier/SuccessorFilter.h"

Path::Path(ObjectRef<Path> prev, Edge* const* transition, SymbolicState* state)
    : prev(std::move(prev)), transition(transition), state(state) {}

Path::~Path() {
  if (state != nullptr) {
    System::releaseState(state);
  }
  // Release the predecessors that only this node holds one by one: each is
  // detached from its own predecessor before it dies, so no destructor
  // recurses into the next one.
  PathRef before = std::move(prev);
  while (before != nullptr) {
    if (before->next == this) {
      before->next = nullptr;
    }
    if (before->referenceCount() > 1) {
      break;
    }
    PathRef further = std::move(before->prev);
    if (further != nullptr && further->next == before.get()) {
      further->next = nullptr;
    }
    before = std::move(further);
  }
}

Path* Path::linkBackwards(Path* last) {
  Path* node = last;
  while (node->prev != nullptr) {
    node->prev->next = node;
    node = node->prev.get();
  }
  return node;
}

namespace {

using SuccessorStage = pipeline::Filter<Successor, Successor>;
using TransitionStage = pipeline::Filter<SymbolicState, Successor>;

// A new node over a state the caller hands over; the state goes back to its
// pool if the node cannot be made.
PathRef makePath(Path* prev, Edge* const* transition, SymbolicStateHandle state) {
  PathRef path(new Path(prev, transition, state.get()));
  state.release();
  return path;
}

// The end of the replay pipeline: one candidate path per zone of each
// successor, appended to `into` behind `predecessor`. The zones after the
// first become states of their own first; the successor's own state keeps
// its first zone and ends the run of new candidates.
struct Append {
  PathList* into = nullptr;
  Path* predecessor = nullptr;

  bool operator()(Successor* successor) const {
    if (successor == nullptr) {
      return true;
    }
    SymbolicStateHandle own(successor->state);
    const dbm::fed_t& zones = own->zone;
    if (zones.isEmpty()) {
      return true;  // no valuation: no candidate
    }
    for (dbm::FedNode* node = zones.firstNode()->next; node != dbm::fed_t::endMarker; node = node->next) {
      SymbolicStateHandle piece(own->cloneDiscrete());
      piece->zone = dbm::fed_t(node->zone);
      into->push_back(makePath(predecessor, successor->transition, std::move(piece)));
    }
    if (zones.size() > 1) {
      own->zone = dbm::fed_t(zones.firstNode()->zone);
    }
    into->push_back(makePath(predecessor, successor->transition, std::move(own)));
    return true;
  }
};

// The stages of one replay, made from the stage table, connected, given the
// system and prepared; deleted with the object.
class ReplayPipeline {
 public:
  ReplayPipeline(FilterConfiguration& configuration, System* system)
      : enumerating(system->prioritiesDeclared || system->broadcastClockGuards) {
    append = new AppendSink(Append{});
    stages.add(append);
    delay = required<SuccessorStage>(configuration, stages::DELAY_FILTER);
    successor = required<SuccessorStage>(configuration, stages::SUCCESSOR_FILTER);
    delay->connect(append);
    if (enumerating) {
      transition = required<TransitionStage>(configuration, stages::TRANSITION_FILTER);
      SuccessorStage* copy = required<SuccessorStage>(configuration, stages::COPY_FILTER);
      byTransition = new FilterSuccessorByTransition();
      stages.add(byTransition);
      transition->connect(copy);
      copy->connect(successor);
      successor->connect(byTransition);
      byTransition->connect(delay);
    } else {
      successor->connect(delay);
    }
    stages.broadcastSet(verifier::SYSTEM, static_cast<void*>(system));
    stages.broadcastPrepare();
  }

  ReplayPipeline(const ReplayPipeline&) = delete;
  ReplayPipeline& operator=(const ReplayPipeline&) = delete;

  void finish() { stages.broadcastFinish(); }

  // The candidates of the start state: one per zone of it after the delay.
  void start(const SymbolicState& state, PathList& into) {
    target(nullptr, into);
    Successor initial(state.clone(), Successor::emptyTransition());
    delay->put(&initial);
  }

  // The candidates reached from `from` by `step`, taken from `state` (owned,
  // given back to its pool by the stages whatever happens).
  void expand(Path* from, SymbolicState* state, TraceStep step, PathList& into) {
    target(from, into);
    if (enumerating) {
      byTransition->expected = step;
      transition->put(state);
    } else {
      Successor item(state, step);
      successor->put(&item);
      successor->put(nullptr);
    }
  }

 private:
  template <class Stage>
  Stage* required(FilterConfiguration& configuration, const char* name) {
    std::unique_ptr<Stage> stage = configuration.createAs<Stage>(name);
    if (stage == nullptr) {
      throw Bug(std::string("Trace regeneration needs the stage \"") + name + "\"");
    }
    Stage* raw = stage.release();
    stages.add(raw);
    return raw;
  }

  void target(Path* predecessor, PathList& into) {
    Append& sink = append->target();
    sink.into = &into;
    sink.predecessor = predecessor;
  }

  // FunctionToSinkAdapter keeps its function protected; this gives the
  // replay access to the sink's two pointers.
  class AppendSink : public pipeline::FunctionToSinkAdapter<Append, Successor> {
   public:
    using FunctionToSinkAdapter::FunctionToSinkAdapter;
    Append& target() { return function; }
  };

  const bool enumerating;
  pipeline::ConnectableCollection stages;
  AppendSink* append = nullptr;
  SuccessorStage* delay = nullptr;
  SuccessorStage* successor = nullptr;
  TransitionStage* transition = nullptr;
  FilterSuccessorByTransition* byTransition = nullptr;
};

// Drops every candidate whose final state another one contains; of equal
// states the earlier one in list order stays.
void prune(PathList& candidates) {
  for (auto i = candidates.begin(); i != candidates.end();) {
    bool contained = false;
    for (auto j = std::next(i); j != candidates.end();) {
      const dbm::Relation relation = (*i)->state->relation(*(*j)->state);
      if (relation == dbm::RELATION_SUBSET) {
        contained = true;
        break;
      }
      if (relation == dbm::RELATION_DIFFERENT) {
        ++j;
      } else {
        j = candidates.erase(j);  // equal to or inside i's state
      }
    }
    i = contained ? candidates.erase(i) : std::next(i);
  }
}

// A state with the locations and variables of `state` and the unconstrained
// zone: every clock at least 0 and no other bound.
SymbolicState* unconstrainedCopy(const SymbolicState& state) {
  SymbolicState* copy = state.cloneDiscrete();
  copy->zone = dbm::fed_t(state.zone.getDimension());
  copy->zone.assignUnconstrained();
  return copy;
}

// The replay proper: `candidates` ends holding the final candidates of an
// exact replay, or nothing.
void replay(ReplayPipeline& pipeline, const SymbolicState& start, Trace& trace, PathList& candidates,
            PathList* lastFrontier, PathList* relaxedPaths) {
  const bool mayRetry = lastFrontier != nullptr && relaxedPaths != nullptr;
  pipeline.start(start, candidates);
  if (relaxedPaths != nullptr) {
    relaxedPaths->clear();
  }
  trace.rewind();
  bool retried = false;
  while (!trace.atEnd()) {
    const TraceStep step = trace.current();
    const bool recordFrontier = lastFrontier != nullptr && !retried;
    if (recordFrontier) {
      lastFrontier->clear();
    }
    PathList reached;
    for (; !candidates.empty(); candidates.pop_front()) {
      Path* from = candidates.front().get();
      pipeline.expand(from, from->state->clone(), step, reached);
      if (recordFrontier) {
        lastFrontier->push_back(candidates.front());
      }
    }
    candidates = std::move(reached);
    prune(candidates);
    if (candidates.empty()) {
      // No candidate can take the step. Without the caller's lists the
      // answer is simply no path; the caller reports it.
      if (!mayRetry || retried || lastFrontier->empty()) {
        return;
      }
      for (const PathRef& from : *lastFrontier) {
        pipeline.expand(from.get(), unconstrainedCopy(*from->state), step, candidates);
      }
      retried = true;
      prune(candidates);
      if (candidates.empty()) {
        return;
      }
    }
    trace.next();
  }
  if (retried) {
    relaxedPaths->splice(relaxedPaths->begin(), candidates);
  }
}

}  // namespace

PathRef generateTrace(FilterConfiguration& configuration, const SymbolicState& start, Trace& trace,
                      Expression* predicate, PathList* lastFrontier, PathList* relaxedPaths) {
  PathList candidates;
  {
    ReplayPipeline pipeline(configuration, start.system);
    replay(pipeline, start, trace, candidates, lastFrontier, relaxedPaths);
    pipeline.finish();
  }
  if (candidates.empty()) {
    return nullptr;
  }
  if (predicate == nullptr) {
    return candidates.front();
  }
  for (const PathRef& candidate : candidates) {
    // Evaluated on a clone: a predicate may narrow the zone it is given.
    SymbolicStateHandle probe(candidate->state->clone());
    if (predicate->evaluate(probe.get()) != 0) {
      return candidate;
    }
  }
  return nullptr;
}
