#include "verifier/PriorityFilter.h"

#include <algorithm>
#include <string>

#include "base/Exceptions.h"
#include "pipeline/keys.h"
#include "runtime/ChannelPriorities.h"
#include "runtime/ChannelTable.h"
#include "runtime/ClockConstraints.h"
#include "runtime/Edge.h"
#include "runtime/EdgeTupleTable.h"
#include "runtime/Process.h"
#include "runtime/System.h"

namespace {

bool isBroadcast(uint32_t channel) {
  return channel != 0 && ChannelTable::global().channel(static_cast<int>(channel)).broadcast;
}

// p and q, either of which may be null (then the other one).
ExpressionRef conjoin(const ExpressionRef& p, const ExpressionRef& q) {
  return p == nullptr ? q : ClockExpr::conjoin(p, q);
}

}  // namespace

void PriorityFilter::set(const char* key, void* value) {
  System* system = nullptr;
  if (!pipeline::take(key, value, verifier::SYSTEM, system)) {
    return;
  }
  notEnabledCache.clear();
  channelRank.clear();
  partial = system != nullptr && !system->layeredPriorities;
  if (system == nullptr) {
    return;
  }
  // In a layered relation every channel value above one value is above all
  // values of that value's layer, so the number of values above orders the
  // layers, highest first.
  const ChannelPriorities& relation = system->channelPriorities();
  channelRank.assign(relation.dimension(), 0);
  for (std::size_t a = 0; a < relation.dimension(); ++a) {
    for (std::size_t b = 0; b < relation.dimension(); ++b) {
      if (relation.test(a, b)) {
        ++channelRank[b];
      }
    }
  }
}

void PriorityFilter::prepare() {
  batch.clear();
  notEnabledCache.clear();
}

void PriorityFilter::finish() {
  batch.clear();
  notEnabledCache.clear();
}

PriorityFilter::Entry PriorityFilter::describe(SymbolicState* state, Edge* const* tuple) {
  Entry entry{tuple, 0, 0, 0};
  if (tuple[0] == nullptr) {
    return entry;
  }
  const int32_t sync = tuple[0]->synchronisation(state);
  entry.channel = sync < 0 ? 0u - static_cast<uint32_t>(sync) : static_cast<uint32_t>(sync);
  if (entry.channel > ChannelTable::global().size()) {
    throw Bug("PriorityFilter: synchronisation on channel " + std::to_string(entry.channel) +
              ", which the channel table does not have");
  }
  if (isBroadcast(entry.channel)) {
    entry.priority = static_cast<uint32_t>(tuple[0]->process->priority);
    return entry;
  }
  for (Edge* const* edge = tuple; *edge != nullptr; ++edge) {
    entry.priority = std::max(entry.priority, static_cast<uint32_t>((*edge)->process->priority));
  }
  return entry;
}

bool PriorityFilter::dominates(const System& system, const Entry& a, const Entry& b) {
  if (edgeTupleEquals(a.tuple, b.tuple)) {
    return false;
  }
  const ChannelPriorities& relation = system.channelPriorities();
  if (a.channel < relation.dimension() && b.channel < relation.dimension()) {
    if (relation.test(a.channel, b.channel)) {
      return true;
    }
    if (relation.test(b.channel, a.channel)) {
      return false;
    }
  }
  return a.priority > b.priority;
}

bool PriorityFilter::dominates(SymbolicState* state, Edge* const* a, Edge* const* b) {
  return dominates(*state->system, describe(state, a), describe(state, b));
}

const ExpressionRef& PriorityFilter::notEnabled(const Entry& transition) {
  auto [entry, inserted] = notEnabledCache.try_emplace(transition.tuple);
  if (!inserted) {
    return entry->second;
  }
  try {
    // An edge without a clock guard is enabled wherever the transition is
    // offered, so it adds nothing to the disjunction; a broadcast is
    // disabled only by its sender.
    ExpressionRef condition;
    const bool broadcast = isBroadcast(transition.channel);
    for (Edge* const* edge = transition.tuple; *edge != nullptr; ++edge) {
      if ((*edge)->clockGuard != nullptr) {
        ExpressionRef negation = (*edge)->clockGuard->negate();
        condition = condition == nullptr ? negation : ExpressionRef(new OrExpr(condition, negation));
      }
      if (broadcast) {
        break;
      }
    }
    entry->second = condition != nullptr ? condition : ExpressionRef(new Constant(0));
  } catch (...) {
    notEnabledCache.erase(entry);
    throw;
  }
  return entry->second;
}

bool PriorityFilter::put(Successor* item) {
  if (item == nullptr) {
    return true;
  }
  if (item->hasTransition()) {
    Entry entry = describe(item->state, EdgeTupleTable::global().intern(item->transition));
    entry.rank = entry.channel < channelRank.size() ? channelRank[entry.channel] : 0;
    batch.push_back(entry);
    return true;
  }
  SymbolicStateHandle source(item->state);
  closeBatch(source);
  output->put(nullptr);
  return true;
}

void PriorityFilter::closeBatch(SymbolicStateHandle& source) {
  // The batch is forgotten on every way out, so that a failure does not
  // leak transitions into the next state's batch.
  struct Forget {
    std::vector<Entry>& batch;
    ~Forget() { batch.clear(); }
  } forget{batch};

  if (!partial) {
    // Dominating transitions first: a layered relation orders the channel
    // values by rank, and process priorities order each layer.
    std::sort(batch.begin(), batch.end(), [](const Entry& a, const Entry& b) {
      return a.rank != b.rank ? a.rank < b.rank : a.priority > b.priority;
    });
  }
  const bool clocks = source->zone.getDimension() >= 2;
  if (!partial) {
    clocks ? groupedWithGuards(source) : topGroup(source);
  } else {
    clocks ? conditional(source) : undominated(source);
  }
}

void PriorityFilter::pass(SymbolicState* state, Edge* const* tuple, const ExpressionRef& guard) {
  Successor successor(state, tuple, guard);
  output->put(&successor);
}

void PriorityFilter::topGroup(SymbolicStateHandle& source) {
  const System& system = *source->system;
  for (const Entry& entry : batch) {
    if (dominates(system, batch.front(), entry)) {
      break;
    }
    pass(source->clone(), entry.tuple, nullptr);
  }
  source.reset();
}

void PriorityFilter::undominated(SymbolicStateHandle& source) {
  const System& system = *source->system;
  const Entry* pending = nullptr;
  for (const Entry& entry : batch) {
    const bool dominated =
        std::any_of(batch.begin(), batch.end(), [&](const Entry& other) { return dominates(system, other, entry); });
    if (dominated) {
      continue;
    }
    if (pending != nullptr) {
      pass(source->clone(), pending->tuple, nullptr);
    }
    pending = &entry;
  }
  if (pending != nullptr) {
    pass(source.release(), pending->tuple, nullptr);
  }
  source.reset();
}

void PriorityFilter::groupedWithGuards(SymbolicStateHandle& source) {
  const System& system = *source->system;
  ExpressionRef accumulated;  // every transition of the groups passed so far is disabled
  ExpressionRef group;        // every transition of the current group is disabled
  const Entry* groupFirst = nullptr;
  for (const Entry& entry : batch) {
    if (groupFirst == nullptr || dominates(system, *groupFirst, entry)) {
      if (group != nullptr) {
        accumulated = conjoin(accumulated, group);
        // The source zone shrinks to where the group just passed is
        // disabled; where nothing is left, no lower transition may fire.
        if (group->evaluate(source.get()) == 0) {
          break;
        }
        group = nullptr;
      }
      groupFirst = &entry;
    }
    group = conjoin(group, notEnabled(entry));
    pass(source->clone(), entry.tuple, accumulated);
  }
  source.reset();
}

void PriorityFilter::conditional(SymbolicStateHandle& source) {
  const System& system = *source->system;
  for (const Entry& entry : batch) {
    SymbolicStateHandle copy(source->clone());
    ExpressionRef condition;
    for (const Entry& other : batch) {
      if (dominates(system, other, entry)) {
        condition = conjoin(condition, notEnabled(other));
      }
    }
    if (condition == nullptr || condition->evaluate(copy.get()) != 0) {
      pass(copy.release(), entry.tuple, condition);
    }
  }
  source.reset();
}

pipeline::Connectable* createPriorityFilter(FilterConfiguration&, const char*) { return new PriorityFilter(); }
