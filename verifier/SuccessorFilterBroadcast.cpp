#include "verifier/SuccessorFilterBroadcast.h"

#include "base/Exceptions.h"
#include "pipeline/keys.h"
#include "runtime/ChannelTable.h"
#include "runtime/ClockConstraints.h"
#include "runtime/Edge.h"
#include "runtime/EdgeTupleTable.h"
#include "runtime/Location.h"
#include "runtime/SymbolicState.h"
#include "runtime/System.h"

namespace {

bool isBroadcastSend(int32_t channel) {
  const ChannelTable& table = ChannelTable::global();
  return channel >= 1 && static_cast<std::size_t>(channel) <= table.size() && table.channel(channel).broadcast;
}

// Joins the zones of the federation pairwise where the convex hull adds no
// point, so that repeated cuts do not fragment a piece.
void mergeExactly(dbm::fed_t& zone) {
  zone.unshare();
  dbm::fed_t::mergeByHull(zone.record(), zone.getDimension(), 0, 0);
}

bool hasSourceLocation(const BroadcastHelper& candidate, const Location* location) {
  for (Edge* const* edge = candidate.edges(); *edge != nullptr; ++edge) {
    if ((*edge)->source == location) {
      return true;
    }
  }
  return false;
}

// Some edge of the null-terminated tuple leaves a committed location. Where
// a process is committed, only such transitions may be taken.
bool leavesCommitted(Edge* const* edges) {
  for (Edge* const* edge = edges; *edge != nullptr; ++edge) {
    if ((*edge)->source->committed) {
      return true;
    }
  }
  return false;
}

bool hasEdge(const BroadcastHelper& candidate, const Edge* edge) {
  for (Edge* const* e = candidate.edges(); *e != nullptr; ++e) {
    if (*e == edge) {
      return true;
    }
  }
  return false;
}

// Some receiver of `other` belongs to a process that takes no part in
// `candidate` (each process is in one location, so the source locations of
// the candidate's edges stand for its processes). The sender of `other` is
// not looked at: sending on the channel does not oblige a process to receive
// another process's broadcast.
bool receivesWithout(const BroadcastHelper& other, const BroadcastHelper& candidate) {
  for (Edge* const* edge = other.edges() + 1; *edge != nullptr; ++edge) {
    if (!hasSourceLocation(candidate, (*edge)->source)) {
      return true;
    }
  }
  return false;
}

}  // namespace

BroadcastHelper::BroadcastHelper(int32_t capacity)
    : zone(1), edges_(new Edge*[capacity > 0 ? capacity : 1]), room(capacity) {
  edges_[0] = nullptr;
}

BroadcastHelper::~BroadcastHelper() = default;

void BroadcastHelper::append(Edge* edge) {
  if (count + 1 >= room) {
    throw Bug("SuccessorFilterBroadcast: more edges than the system has processes (verifier:SYSTEM not given?)");
  }
  edges_[count++] = edge;
  edges_[count] = nullptr;
}

void BroadcastHelper::copyEdges(const BroadcastHelper& other) {
  if (other.count >= room) {
    throw Bug("SuccessorFilterBroadcast: more edges than the system has processes (verifier:SYSTEM not given?)");
  }
  for (int32_t i = 0; i <= other.count; ++i) {
    edges_[i] = other.edges_[i];
  }
  count = other.count;
}

void BroadcastHelper::clear() {
  zone.makeEmpty(1);
  guard = nullptr;
  count = 0;
  edges_[0] = nullptr;
}

SuccessorFilterBroadcast::~SuccessorFilterBroadcast() { dropBatch(); }

void SuccessorFilterBroadcast::set(const char* key, void* value) {
  System* system = nullptr;
  if (pipeline::take(key, value, verifier::SYSTEM, system)) {
    const int32_t processes = system == nullptr ? 0 : static_cast<int32_t>(system->processes().size()) + 1;
    if (processes != capacity) {
      capacity = processes;
      spare.clear();  // their edge arrays have the old size
    }
    negatedGuards.clear();
  }
  SuccessorFilter::set(key, value);
}

const ExpressionRef& SuccessorFilterBroadcast::negatedClockGuard(const Edge* edge) {
  ExpressionRef& negated = negatedGuards[edge];
  if (negated == nullptr) {
    negated = edge->clockGuard->negate();
  }
  return negated;
}

ObjectRef<BroadcastHelper> SuccessorFilterBroadcast::newCandidate() {
  if (spare.empty()) {
    return ObjectRef<BroadcastHelper>(new BroadcastHelper(capacity));
  }
  ObjectRef<BroadcastHelper> candidate = std::move(spare.back());
  spare.pop_back();
  return candidate;
}

void SuccessorFilterBroadcast::recycle(ObjectRef<BroadcastHelper>& candidate) {
  if (candidate == nullptr) {
    return;
  }
  if (candidate->capacity() == capacity) {
    candidate->clear();
    spare.push_back(std::move(candidate));
  }
  candidate = nullptr;
}

bool SuccessorFilterBroadcast::splits(const Successor& item) {
  return item.hasTransition() && item.transition[1] != nullptr &&
         isBroadcastSend(item.transition[0]->synchronisation(item.state));
}

bool SuccessorFilterBroadcast::put(Successor* item) {
  if (item == nullptr) {
    return endBatch();
  }
  SymbolicState* state = item->state;
  if (!item->hasTransition()) {
    System::releaseState(state);
    return endBatch();
  }
  try {
    Edge* sender = item->transition[0];
    const int32_t channel = sender->synchronisation(state);
    if (!isBroadcastSend(channel)) {
      if (!applyClockGuards(*item)) {
        System::releaseState(state);
        return false;
      }
    } else {
      if (!sender->satisfiesClockGuard(state) ||
          (item->priorityGuard != nullptr && item->priorityGuard->evaluate(state) == 0)) {
        System::releaseState(state);
        return false;
      }
      if (item->transition[1] != nullptr) {
        collect(*item, channel);
        return true;
      }
    }
  } catch (...) {
    System::releaseState(state);
    dropBatch();
    throw;
  }
  // apply gives the state back on its own failures; a raise of the output
  // leaves the state with the output. The collected batch goes either way.
  try {
    return apply(item);
  } catch (...) {
    dropBatch();
    throw;
  }
}

void SuccessorFilterBroadcast::collect(const Successor& item, int32_t channel) {
  SymbolicState* state = item.state;
  const std::size_t group = channels.size();
  if (groups.size() == group) {
    groups.emplace_back();
  }
  channels.push_back(channel);
  committedGroups.push_back(leavesCommitted(item.transition));
  Candidates& list = groups[group];

  ObjectRef<BroadcastHelper> first = newCandidate();
  first->append(item.transition[0]);
  first->guard = item.priorityGuard;
  first->zone = state->zone;
  list.push_back(std::move(first));

  for (Edge* const* edge = item.transition + 1; *edge != nullptr; ++edge) {
    Edge* const e = *edge;
    const bool receives = e->synchronisation(state) < 1;
    rebuilt.clear();
    for (ObjectRef<BroadcastHelper>& slot : list) {
      ObjectRef<BroadcastHelper> h = std::move(slot);
      if (receives && e->clockGuard == nullptr) {
        h->append(e);  // an unguarded receiver joins the whole piece
        rebuilt.push_back(std::move(h));
        continue;
      }
      state->zone = h->zone;
      const bool somewhere = e->satisfiesClockGuard(state);
      if (!receives) {
        // A further sender takes part only where its guard holds.
        if (somewhere) {
          h->zone = state->zone;
          h->append(e);
          rebuilt.push_back(std::move(h));
        } else {
          recycle(h);
        }
        continue;
      }
      if (!somewhere) {
        rebuilt.push_back(std::move(h));
        continue;
      }
      h->zone.subtract(state->zone);
      if (h->zone.isEmpty()) {
        h->append(e);
        h->zone = state->zone;
        rebuilt.push_back(std::move(h));
        continue;
      }
      mergeExactly(h->zone);
      ObjectRef<BroadcastHelper> joined = newCandidate();
      joined->copyEdges(*h);
      joined->append(e);
      joined->guard = h->guard;
      joined->zone = state->zone;
      h->guard = ClockExpr::conjoin(h->guard, negatedClockGuard(e));
      rebuilt.push_back(std::move(h));
      rebuilt.push_back(std::move(joined));
    }
    list.swap(rebuilt);
  }
  rebuilt.clear();
  states.push_back(state);
}

ExpressionRef SuccessorFilterBroadcast::outsideOf(const BroadcastHelper& s, const BroadcastHelper& q) {
  // s's piece is the source zone cut by s's guard and by the clock guards of
  // s's edges, so its complement is the disjunction of their negations. An
  // edge that q shares with s adds nothing: q's piece already lies inside
  // that edge's clock guard.
  ExpressionRef outside = s.guard == nullptr ? nullptr : s.guard->negate();
  for (Edge* const* edge = s.edges(); *edge != nullptr; ++edge) {
    if ((*edge)->clockGuard == nullptr || hasEdge(q, *edge)) {
      continue;
    }
    const ExpressionRef& negated = negatedClockGuard(*edge);
    outside = outside == nullptr ? negated : ExpressionRef(new OrExpr(outside, negated));
  }
  // Nothing restricts s: its piece is the whole source zone, outside it is
  // nowhere.
  return outside != nullptr ? outside : ExpressionRef(new Constant(0));
}

bool SuccessorFilterBroadcast::ruledOut(std::size_t group, BroadcastHelper& q) {
  const int32_t channel = channels[group];
  for (std::size_t b = 0; b < channels.size(); ++b) {
    if (b == group || channels[b] != channel) {
      continue;
    }
    for (const ObjectRef<BroadcastHelper>& s : groups[b]) {
      if (!receivesWithout(*s, q) || !q.zone.overlapsExactly(s->zone)) {
        continue;
      }
      q.zone.subtract(s->zone);
      if (q.zone.isEmpty()) {
        return true;
      }
      mergeExactly(q.zone);
      // The guard describes q's piece on the source state, so it loses the
      // removed part as well.
      q.guard = ClockExpr::conjoin(q.guard, outsideOf(*s, q));
    }
  }
  for (std::size_t b = 0; b < channels.size(); ++b) {
    if (b == group || channels[b] != channel) {
      continue;
    }
    for (const ObjectRef<BroadcastHelper>& s : groups[b]) {
      if (edgeTupleEquals(s->edges(), q.edges()) && q.zone.isSubsetOf(s->zone)) {
        return true;
      }
    }
  }
  return false;
}

bool SuccessorFilterBroadcast::endBatch() {
  try {
    if (states.size() >= 2) {
      for (std::size_t a = 0; a < states.size(); ++a) {
        Candidates& list = groups[a];
        for (std::size_t i = 0; i < list.size();) {
          if (ruledOut(a, *list[i])) {
            recycle(list[i]);
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
          } else {
            ++i;
          }
        }
      }
    }
    emit();
  } catch (...) {
    dropBatch();
    throw;
  }
  dropBatch();
  return false;
}

void SuccessorFilterBroadcast::emit() {
  for (std::size_t g = 0; g < states.size(); ++g) {
    Candidates& list = groups[g];
    SymbolicState* groupState = states[g];
    // The transition stage lets a broadcast through when a committed process
    // may take part in it; on the pieces where that process's clock guard
    // fails it does not, and there the broadcast may not be taken. The
    // pieces are dropped only now, after they have ruled out the pieces of
    // the other groups.
    if (committedGroups[g]) {
      for (std::size_t i = 0; i < list.size();) {
        if (leavesCommitted(list[i]->edges())) {
          ++i;
        } else {
          recycle(list[i]);
          list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
        }
      }
    }
    if (list.empty()) {
      states[g] = nullptr;
      System::releaseState(groupState);
      continue;
    }
    for (std::size_t i = 0; i < list.size(); ++i) {
      BroadcastHelper& candidate = *list[i];
      // Interned before the piece takes a state: when the table cannot get
      // memory, the group's state is still in `states` for dropBatch.
      Edge* const* transition = EdgeTupleTable::global().intern(candidate.edges());
      SymbolicState* state;
      if (i + 1 < list.size()) {
        state = groupState->cloneDiscrete();
      } else {
        state = groupState;
        states[g] = nullptr;  // handed on below
      }
      state->zone = candidate.zone;
      Successor successor(state, transition, candidate.guard);
      apply(&successor);
    }
  }
}

void SuccessorFilterBroadcast::dropBatch() {
  for (SymbolicState* state : states) {
    if (state != nullptr) {
      System::releaseState(state);
    }
  }
  states.clear();
  for (std::size_t g = 0; g < channels.size(); ++g) {
    for (ObjectRef<BroadcastHelper>& candidate : groups[g]) {
      recycle(candidate);
    }
    groups[g].clear();
  }
  channels.clear();
  committedGroups.clear();
  for (ObjectRef<BroadcastHelper>& candidate : rebuilt) {
    recycle(candidate);
  }
  rebuilt.clear();
}

pipeline::Connectable* createSuccessorFilterBroadcast(FilterConfiguration&, const char*) {
  return new SuccessorFilterBroadcast();
}
