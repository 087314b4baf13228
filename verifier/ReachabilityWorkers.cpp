// The work of one worker of the reachability checker's parallel search
// (see ParallelReachability.h): taking its states level by level or not,
// storing its mail, helping other workers store theirs, and handing work
// to workers with little to do.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "runtime/SymbolicState.h"
#include "storage/StateExchange.h"
#include "verifier/ReachabilityFilter.h"

void ReachabilityFilter::work(ParallelSearch& search, uint32_t self, Successor* initial) {
  // Mail to other workers goes out after this many expansions at the latest,
  // so that no worker starves while this one has a long queue; workers with
  // little to do are offered states as often.
  constexpr uint32_t FLUSH_INTERVAL = 32;
  try {
    storage::Inbox::Batches mail;
    std::vector<uint32_t> shared;
    // Level 0 is the initial state: stored by worker 0 or mailed to its
    // owner, and taken at level 1.
    level = 0;
    leftInLevel = 0;
    bool expanding = true;  // by levels: this worker still counts as expanding its states of the level
    router->enterLevel(0);
    if (initial != nullptr) {
      delay->put(initial);
    }
    uint32_t sinceFlush = 0;
    // The state the next taken one is loaded into: ours until explored,
    // also when the list cannot load it.
    SymbolicStateHandle next;
    while (!search.stopRequested()) {
      if (search.tasks(self).pending() > 0) {
        expandHanded(search, self, mail);
      }
      receive(search, self, mail);
      if (!next) {
        next.reset(system->newState());
      }
      if (takeWaiting(search, self, *next)) {
        explore(search, self, next.release());
        if (++sinceFlush == FLUSH_INTERVAL) {
          router->flush();
          sinceFlush = 0;
          publishSizes(search, self);
          shareWork(search, self, shared);
        }
        continue;
      }
      router->flush();
      sinceFlush = 0;
      if (!search.levels) {
        publishSizes(search, self);
        if (!search.hasWork(self) && !search.waitForMail(self)) {
          break;
        }
        continue;
      }
      if (expanding) {
        // Done with the level. States still counted for it were covered by
        // later ones and left the list: what the list holds now belongs to
        // the next level, and what it leads to must not be mailed as found
        // in this one.
        expanding = false;
        leftInLevel = 0;
        std::fill(leftInStore.begin(), leftInStore.end(), 0);
        search.expandedLevel(level);
      }
      if (storesInUse > 1) {
        if (search.levelClosed(level)) {
          beginNextLevel(search, self, mail);
          expanding = true;
          publishSizes(search, self);
          continue;
        }
      } else if (search.levelClosed(level) && search.inbox(self, level).pending() == 0) {
        // All of the level's mail was sent before it closed, and this
        // worker has stored its share: what waits now is the next level.
        ++level;
        router->enterLevel(level);
        leftInLevel = passedWaiting->waitingSize();
        search.beginLevel(self, level, leftInLevel);
        expanding = true;
        publishSizes(search, self);
        continue;
      }
      if (helpStore(search, self, mail)) {
        continue;
      }
      publishSizes(search, self);
      if (!search.waitInLevel(self, level)) {
        break;
      }
    }
  } catch (...) {
    search.fail(std::current_exception());
  }
}

namespace {
// A worker offers states only with at least SHARED_LEAST left to take, and
// hands half of them, at most SHARED_MOST. Level by level it offers them to
// any worker with fewer than half as many left (an idle one has none): a
// worker that owns many of the states found spends much of its time storing
// them, which no other worker can do for it, so its own states are better
// expanded by workers that still have some of theirs. (Handing only to
// nearly idle workers left such owners last at the end of every level.)
// Without levels nobody waits for the slowest worker, and every handed
// state takes the search further from its order, which the depth-first
// orders pay for in states explored: there it offers them only to a worker
// with fewer than a quarter as many and fewer than SHARED_LEAST, states and
// mail together.
constexpr int32_t SHARED_LEAST = 64;
constexpr int32_t SHARED_MOST = 256;

/**
 * Takes everything waiting in the inbox and gives each state, decoded from
 * the system's pool, to use (which takes it), as long as more() holds
 * before it; then gives the read batches back to the inbox for its senders.
 * Answers the number of states taken out of the inbox.
 */
template <class Use, class More>
int32_t takeDelivery(System& system, storage::Inbox& inbox, storage::Inbox::Batches& mail, Use use, More more) {
  mail.clear();  // what a failed delivery left
  const int32_t states = inbox.take(mail);
  for (const std::vector<uint32_t>& batch : mail) {
    const uint32_t* at = batch.data();
    const uint32_t* const end = at + batch.size();
    while (at != end && more()) {
      SymbolicStateHandle state(system.newState());
      at = storage::decodeState(at, *state);
      use(state.release());
    }
  }
  inbox.recycle(mail);
  return states;
}
}  // namespace

bool ReachabilityFilter::takeWaiting(ParallelSearch& search, uint32_t self, SymbolicState& state) {
  Reference* reference = nullptr;
  if (storesInUse == 1) {
    if (!search.levels) {
      if (!passedWaiting->get(reference)) {
        return false;
      }
    } else {
      // A state of the current level covered by a later one leaves the list: the count then runs into the next level by
      // as many states, which is harmless.
      if (leftInLevel == 0 || !passedWaiting->get(reference)) {
        return false;
      }
      --leftInLevel;
    }
    loadTaken(reference, state);
    return true;
  }
  // Several stores, level by level. A store that a helper holds is passed
  // over for another; when every store with states left is held, the first
  // is waited for (a helper holds it for one delivery).
  while (leftInLevel > 0) {
    uint32_t chosen = storesInUse;
    for (uint32_t i = 0; i < storesInUse; ++i) {
      const uint32_t k = (nextStore + i) % storesInUse;
      if (leftInStore[k] > 0 && search.tryLockStore(search.storeOf(self, k))) {
        chosen = k;
        break;
      }
    }
    if (chosen == storesInUse) {
      for (uint32_t k = 0; k < storesInUse; ++k) {
        if (leftInStore[k] > 0) {
          search.lockStore(search.storeOf(self, k));
          chosen = k;
          break;
        }
      }
    }
    nextStore = chosen;
    const ParallelSearch::HeldStore held(search, search.storeOf(self, chosen));
    if (!storeList(chosen)->get(reference)) {
      // Covered states left the store.
      leftInLevel -= leftInStore[chosen];
      leftInStore[chosen] = 0;
      continue;
    }
    --leftInStore[chosen];
    --leftInLevel;
    loadTaken(reference, state);
    return true;
  }
  return false;
}

int32_t ReachabilityFilter::currentWaiting(const ParallelSearch& search) {
  if (storesInUse > 1) {
    return leftInLevel;
  }
  const int32_t waiting = passedWaiting->waitingSize();
  return search.levels ? std::min(waiting, leftInLevel) : waiting;
}

void ReachabilityFilter::publishSizes(ParallelSearch& search, uint32_t self) {
  if (storesInUse > 1) {
    int32_t stored = 0, waiting = 0;
    for (uint32_t k = 0; k < storesInUse; ++k) {
      stored += search.storeStored(search.storeOf(self, k));
      waiting += search.storeWaiting(search.storeOf(self, k));
    }
    search.publishSizes(self, stored, waiting, leftInLevel);
    return;
  }
  search.publishSizes(self, passedWaiting->stateCount(), passedWaiting->waitingSize(), currentWaiting(search));
}

pipeline::Sink<Successor>* ReachabilityFilter::listOutput() {
  return queryWhenExplored ? static_cast<pipeline::Sink<Successor>*>(&storedSink) : verdictEntry();
}

storage::PassedWaitingList& ReachabilityFilter::heldList(ParallelSearch& search, uint32_t store) {
  // The list passes what it stores to its holder's verdict chain.
  storage::PassedWaitingList& list = *search.storeList(store);
  list.connect(listOutput());
  return list;
}

bool ReachabilityFilter::OwnStores::tryPut(uint32_t store, Successor* item, bool& answer) {
  ParallelSearch& search = *checker.running;
  if (!search.tryLockStore(store)) {
    return false;
  }
  const ParallelSearch::HeldStore held(search, store);
  answer = checker.heldList(search, store).put(item);
  return true;
}

int32_t ReachabilityFilter::storeDelivery(storage::Inbox& inbox, storage::Inbox::Batches& mail,
                                          storage::PassedWaitingList& into) {
  return takeDelivery(
      *system, inbox, mail,
      [&into](SymbolicState* state) {
        Successor item(state, Successor::emptyTransition());
        into.put(&item);
      },
      [] { return true; });
}

bool ReachabilityFilter::helpStore(ParallelSearch& search, uint32_t self, storage::Inbox::Batches& mail) {
  const int32_t found = search.helpableStore(self);
  if (found < 0) {
    return false;
  }
  const auto store = static_cast<uint32_t>(found);
  const uint32_t owner = search.workerOf(store);
  const uint64_t ownerLevel = search.levelOf(owner);
  if (!search.tryLockStore(store)) {
    return false;
  }
  const ParallelSearch::HeldStore held(search, store);
  // Under the lock the owner's level is settled (it begins a level only
  // with all its stores locked): mail of that level is the owner's to
  // store now, and a helper may store it as well. Mail of the next level
  // waits until the owner has counted the states of this one.
  if (search.levelOf(owner) != ownerLevel) {
    return false;
  }
  storeDelivery(search.inbox(store, ownerLevel), mail, heldList(search, store));
  return true;
}

void ReachabilityFilter::beginNextLevel(ParallelSearch& search, uint32_t self, storage::Inbox::Batches& mail) {
  // Every store locked: what helpers stored is seen, and no helper stores
  // mail of the next level before its states are counted.
  uint32_t locked = 0;
  struct Unlock {
    ParallelSearch& search;
    uint32_t self;
    uint32_t& locked;
    ~Unlock() {
      for (uint32_t k = 0; k < locked; ++k) {
        search.unlockStore(search.storeOf(self, k));
      }
    }
  } unlock{search, self, locked};
  int32_t total = 0;
  for (uint32_t k = 0; k < storesInUse; ++k) {
    const uint32_t store = search.storeOf(self, k);
    search.lockStore(store);
    ++locked;
    storage::PassedWaitingList& list = heldList(search, store);
    // All of the level's mail was sent before it closed.
    while (search.inbox(store, level).pending() > 0) {
      storeDelivery(search.inbox(store, level), mail, list);
    }
  }
  for (uint32_t k = 0; k < storesInUse; ++k) {
    leftInStore[k] = storeList(k)->waitingSize();
    total += leftInStore[k];
  }
  ++level;
  router->enterLevel(level);
  leftInLevel = total;
  nextStore = 0;
  search.beginLevel(self, level, leftInLevel);
}

void ReachabilityFilter::loadTaken(Reference* reference, SymbolicState& state) {
  reference->load(&state);
  reference->done(state.keepInPassed == 0);
}

void ReachabilityFilter::explore(ParallelSearch& search, uint32_t self, SymbolicState* taken) {
  SymbolicStateHandle state(taken);
  search.explored(self);
  if (queryWhenExplored) {
    // The query narrows the state it evaluates and keeps it when it holds:
    // it gets a copy, which shares the zone until it is narrowed.
    Successor item(state->clone(), Successor::emptyTransition());
    verdictEntry()->put(&item);
    if (search.stopRequested()) {
      return;  // found: nothing more to expand
    }
  }
  entry->put(state.release());
}

void ReachabilityFilter::receive(ParallelSearch& search, uint32_t self, storage::Inbox::Batches& mail) {
  if (storesInUse == 1) {
    if (search.inbox(self, level).pending() > 0) {
      search.received(storeDelivery(search.inbox(self, level), mail, *passedWaiting));
    }
    return;
  }
  // A store that a helper holds is stored by the helper, or later.
  for (uint32_t k = 0; k < storesInUse; ++k) {
    const uint32_t store = search.storeOf(self, k);
    if (search.inbox(store, level).pending() == 0 || !search.tryLockStore(store)) {
      continue;
    }
    const ParallelSearch::HeldStore held(search, store);
    storeDelivery(search.inbox(store, level), mail, heldList(search, store));
  }
}

void ReachabilityFilter::expandHanded(ParallelSearch& search, uint32_t self, storage::Inbox::Batches& mail) {
  const int32_t states = takeDelivery(
      *system, search.tasks(self), mail, [&](SymbolicState* state) { explore(search, self, state); },
      [&] { return !search.stopRequested(); });
  // What the batch led to is mailed before the level can close.
  router->flush();
  search.expandedHanded(self, level, states);
}

void ReachabilityFilter::shareWork(ParallelSearch& search, uint32_t self, std::vector<uint32_t>& words) {
  const int32_t waiting = currentWaiting(search);
  if (waiting < SHARED_LEAST) {
    return;
  }
  const int32_t to = search.claimHungry(self, level, search.levels ? waiting / 2 : std::min(waiting / 4, SHARED_LEAST));
  if (to < 0) {
    return;
  }
  words.clear();
  int32_t states = 0;
  try {
    SymbolicStateHandle state(system->newState());
    while (states < std::min(waiting / 2, SHARED_MOST) && takeWaiting(search, self, *state)) {
      storage::encodeState(*state, words);
      ++states;
    }
  } catch (...) {
    // The search fails with this; the claimed worker is let go first.
    words.clear();
    search.hand(static_cast<uint32_t>(to), level, words, 0);
    throw;
  }
  search.hand(static_cast<uint32_t>(to), level, words, states);
}
