// The urgency and time tests of DiscreteState: whether time may pass in the
// current locations, judged from the location flags, the urgent edge lists of
// the process set-up and the process-wide channel table.

#include "base/Exceptions.h"
#include "runtime/ChannelTable.h"
#include "runtime/DiscreteState.h"
#include "runtime/Edge.h"
#include "runtime/Location.h"
#include "runtime/Process.h"
#include "runtime/System.h"
#include "runtime/detail/StackBuffer.h"

namespace {

bool urgentOrCommitted(const Location* location) { return location->urgent || location->committed; }

// The sign of a synchronisation value gives only the direction, so 3 and -3 both reach entry 3.
// The value is widened to 64 bits before it is negated, because the negation of INT32_MIN does not
// fit in 32 bits. Ids run from 1 to table.size() inclusive; 0 therefore raises Bug, and callers
// must deal with "no synchronisation" before they come here.
const ChannelEntry& channelOf(int32_t sync) {
  const ChannelTable& table = ChannelTable::global();
  const int64_t id = sync < 0 ? -int64_t{sync} : int64_t{sync};
  if (id < 1 || id > static_cast<int64_t>(table.size())) {
    throw Bug("Synchronisation value " + std::to_string(sync) + " names no channel");
  }
  return table.channel(static_cast<int>(id));
}

}  // namespace

bool DiscreteState::anyUrgentOrCommitted(int group) const {
  for (int p = 0; p < processCount; ++p) {
    if (selectedByGroup(p, group) && urgentOrCommitted(locations[p])) {
      return true;
    }
  }
  return false;
}

// A null mask selects every process; otherwise the mask needs one byte per process, and a non-zero
// byte selects it.
bool DiscreteState::anyUrgentOrCommittedMasked(const uint8_t* mask) const {
  for (int p = 0; p < processCount; ++p) {
    if ((mask == nullptr || mask[p] != 0) && urgentOrCommitted(locations[p])) {
      return true;
    }
  }
  return false;
}

bool DiscreteState::anyCommittedInGroup(int group) const {
  for (int p = 0; p < processCount; ++p) {
    if (selectedByGroup(p, group) && locations[p]->committed) {
      return true;
    }
  }
  return false;
}

bool DiscreteState::anyCommittedMasked(const uint8_t* mask) const {
  for (int p = 0; p < processCount; ++p) {
    if ((mask == nullptr || mask[p] != 0) && locations[p]->committed) {
      return true;
    }
  }
  return false;
}

bool DiscreteState::anyCommitted() const { return anyCommittedMasked(nullptr); }

bool DiscreteState::hasUrgentEdgeMasked(const uint8_t* mask) { return hasUrgentEdge(-1, mask); }

// A non-null mask decides the selection alone and group is then ignored. The first pass settles
// urgent broadcast sends, which need only the sender's guard, and collects the processes that
// could take part in a binary synchronisation. The second pass then looks for a matching pair
// among those.
bool DiscreteState::hasUrgentEdge(int group, const uint8_t* mask) {
  if (ChannelTable::global().urgentCount() == 0) {
    return false;
  }
  // Processes whose location has an urgent binary synchronisation, in
  // process order.
  runtime::detail::StackBuffer<int, 64> candidates(static_cast<std::size_t>(processCount));
  // Each process is added at most once, so the processCount slots of the buffer are always enough.
  int candidateCount = 0;
  for (int p = 0; p < processCount; ++p) {
    const bool selected = mask != nullptr ? mask[p] != 0 : selectedByGroup(p, group);
    if (!selected) {
      continue;
    }
    const Location* location = locations[p];
    for (const ObjectRef<Edge>& edge : location->urgentBroadcastSends) {
      if (edge->satisfiesGuard(this)) {
        return true;
      }
    }
    if (location->urgentChannels.anySet()) {
      candidates[static_cast<std::size_t>(candidateCount++)] = p;
    }
  }
  for (int a = 0; a < candidateCount; ++a) {
    const Location* first = locations[candidates[static_cast<std::size_t>(a)]];
    // Starting at a + 1 visits each pair of different processes once. That is enough because the
    // comparison with -s below works whichever side sends: an edge yielding 4 matches one yielding
    // -4 in either order.
    for (int b = a + 1; b < candidateCount; ++b) {
      const Location* second = locations[candidates[static_cast<std::size_t>(b)]];
      // Pairs whose channel sets do not meet are dropped here, before any synchronisation or guard
      // of theirs is evaluated.
      if (!first->urgentChannels.meets(second->urgentChannels)) {
        continue;
      }
      for (const ObjectRef<Edge>& e : first->urgentEdges) {
        const int32_t s = e->synchronisation(this);
        if (!e->satisfiesGuard(this)) {
          continue;
        }
        for (const ObjectRef<Edge>& f : second->urgentEdges) {
          if (f->synchronisation(this) == -s && f->satisfiesGuard(this)) {
            return true;
          }
        }
      }
    }
  }
  return false;
}

// The location flags are tested first, so edge guards are evaluated only when no selected location
// already stops time.
bool DiscreteState::timeMayPass(const uint8_t* mask) {
  return !anyUrgentOrCommittedMasked(mask) && !hasUrgentEdgeMasked(mask);
}

// The synchronisation of the first edge selects the case. With 0, only the flags of its source
// location count; with a positive value, an urgent channel can also make the transition urgent,
// provided the guards hold.
bool DiscreteState::isUrgentTransition(Edge* const* tuple) {
  const Edge* first = tuple[0];
  if (first == nullptr) {
    return false;  // the empty transition: nothing to take
  }
  const int32_t s = first->synchronisation(this);
  // Walks up to the terminating null, so it also answers true when no edges are left.
  auto allGuardsHold = [&](Edge* const* from) {
    for (; *from != nullptr; ++from) {
      if (!(*from)->satisfiesGuard(this)) {
        return false;
      }
    }
    return true;
  };
  if (s < 0) {
    return channelOf(s).urgent && allGuardsHold(tuple);
  }
  if (urgentOrCommitted(first->source)) {
    return true;
  }
  if (s == 0) {
    return false;
  }
  const ChannelEntry& channel = channelOf(s);
  if (!channel.urgent || !first->satisfiesGuard(this)) {
    return false;
  }
  // A broadcast needs only the sender's guard, which has just been tested. For a binary channel
  // the remaining edges must hold too, hence the start at tuple + 1.
  return channel.broadcast || allGuardsHold(tuple + 1);
}

// Looks at the location each participating process occupies in this state, found through its pid,
// not at the source of the edge. A null or empty tuple answers false, so false does not prove that
// a marked location was found.
bool DiscreteState::noneInMarkedLocation(Edge* const* tuple) const {
  if (tuple == nullptr || tuple[0] == nullptr) {
    return false;
  }
  for (; *tuple != nullptr; ++tuple) {
    if (locations[(*tuple)->process->pid]->loopEntry) {
      return false;
    }
  }
  return true;
}

// The counter lives in the Location object, not in this state, so it accumulates over all states
// that point to the same location. The bound comes from the system's process list, and locations
// must have an entry for each of those processes.
void DiscreteState::countLocationEntries() {
  const auto processes = static_cast<int>(system->processes().size());
  for (int p = 0; p < processes; ++p) {
    ++locations[p]->entries;
  }
}

int32_t DiscreteState::sumLocationValues() {
  uint32_t sum = 0;  // wraps around instead of overflowing
  for (int p = 0; p < processCount; ++p) {
    const ExpressionRef& value = locations[p]->auxiliaryExpression;
    if (value != nullptr) {
      sum += static_cast<uint32_t>(value->evaluate(this));
    }
  }
  // The conversion back keeps the bit pattern: 2147483647 plus 1 comes out as -2147483648.
  return static_cast<int32_t>(sum);
}
