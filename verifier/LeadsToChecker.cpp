#include "verifier/LeadsToChecker.h"

#include <algorithm>

#include "base/Exceptions.h"
#include "pipeline/AbstractJob.h"
#include "pipeline/keys.h"
#include "runtime/Expression.h"
#include "runtime/SymbolicState.h"
#include "runtime/System.h"
#include "verifier/LivenessChecker.h"
#include "verifier/ParallelCycleSearch.h"
#include "verifier/ParallelReachability.h"
#include "verifier/ReachabilityFilter.h"

namespace {
/** The job's formula `i`, counted; the constant true where the job has none. */
ExpressionRef formulaOf(const AbstractJob& job, int32_t i) {
  Expression* formula = job.getFormula(i);
  return formula != nullptr ? ExpressionRef(formula) : ExpressionRef(new Constant(1));
}
}  // namespace

bool LeadsToChecker::Gate::put(Successor* item) {
  if (item == nullptr) {
    return true;
  }
  if (stopped) {
    System::releaseState(item->state);
    return false;
  }
  if (collecting == nullptr) {
    return output->put(item);
  }
  if (reachability->searchingOnWorkers()) {
    // The workers' stores keep every p-state: the roots are taken from them
    // once the search has ended, and those of the one-thread start go.
    if (!collectedOnWorkers) {
      collecting->clearRoots();
      collectedOnWorkers = true;
    }
    System::releaseState(item->state);
    return true;
  }
  SymbolicStateHandle state(item->state);
  if (pushesLeft > 0) {
    SymbolicStateHandle copy(state->clone());
    const int64_t before = liveness->pushedStates();
    Successor checked(state.release(), item->transition, item->priorityGuard);
    const bool ended = liveness->putWithin(&checked, pushesLeft);
    pushesLeft -= liveness->pushedStates() - before;
    if (ended) {
      return true;
    }
    pushesLeft = 0;
    state = std::move(copy);
  }
  collecting->addRoot(*state);
  return true;
}

LeadsToChecker::LeadsToChecker(pipeline::Filter<Successor, Successor>* search, FilterConfiguration& configuration)
    : search(search) {
  liveness = createLivenessChecker(configuration);
  if (liveness != nullptr) {
    members.add(liveness);
  }
}

LeadsToChecker::~LeadsToChecker() = default;

void LeadsToChecker::set(const char* key, void* value) {
  if (key == verifier::JOB && value != nullptr) {
    const auto& job = *static_cast<const AbstractJob*>(value);
    trigger = formulaOf(job, 0);
    if (search != nullptr) {
      pipeline::give(*search, verifier::SUP_FEEDBACK, nullptr);
      pipeline::give(*search, verifier::EXPRESSION, trigger.get());
    }
    if (liveness != nullptr) {
      const ExpressionRef notQ = formulaOf(job, 1);
      pipeline::give(*liveness, verifier::EXPRESSION, notQ.get());
    }
  }
  if (key == verifier::STOP) {
    gate.stopped = true;
  }
  if (key == verifier::THREADS) {
    // The inner searches stay on one thread; the check decides on workers itself.
    pipeline::take(key, value, verifier::THREADS, threads);
    if (search != nullptr) {
      search->set(key, value);
    }
    int32_t one = 1;
    CompoundFilter::set(key, &one);
    return;
  }
  if (search != nullptr) {
    search->set(key, value);
  }
  // The check's figures are the outer search's: the inner searches neither
  // register statistics nor count their states as progress.
  if (key == verifier::STATISTICS) {
    return;
  }
  if (key == verifier::SILENT) {
    bool silent = true;
    CompoundFilter::set(key, &silent);
    return;
  }
  CompoundFilter::set(key, value);
}

void LeadsToChecker::prepare() {
  if (search == nullptr) {
    throw Bug("The leads-to checker has no reachability search");
  }
  if (liveness == nullptr || !liveness->complete()) {
    throw Bug("The leads-to checker lacks a complete liveness checker");
  }
  if (output == nullptr) {
    throw Bug("The leads-to checker has no result sink");
  }
  search->connect(&gate);
  gate.connect(liveness);
  liveness->connect(output);
  search->prepare();
  CompoundFilter::prepare();
}

bool LeadsToChecker::put(Successor* initial) {
  if (search == nullptr) {
    System::releaseState(initial->state);
    throw Bug("The leads-to checker has no reachability search");
  }
  gate.stopped = false;
  auto* reachability = dynamic_cast<ReachabilityFilter*>(search);
  if (threads > 1 && reachability != nullptr && liveness->parallelCapable()) {
    reachability->setSinkTakesAnyOrder(true);
    const bool onWorkers = reachability->mayRunOnWorkers();
    reachability->setSinkTakesAnyOrder(false);
    if (onWorkers) {
      const auto workers = static_cast<uint32_t>(std::max(1, std::min(threads, verifier::searchThreadLimit())));
      return putOnWorkers(initial, *reachability, workers);
    }
  }
  return search->put(initial);
}

bool LeadsToChecker::putOnWorkers(Successor* initial, ReachabilityFilter& reachability, uint32_t workers) {
  System& system = *initial->state->system;
  // The start of a second search on one thread, for when the workers find a candidate.
  SymbolicStateHandle again;
  try {
    again.reset(initial->state->clone());
  } catch (...) {
    System::releaseState(initial->state);
    throw;
  }
  ParallelCycleSearch roots;
  {
    // However the search is left: the gate hands p-states on again, and
    // the search keeps to its sink's order and its trace. The workers hand
    // no state on (the roots come from their stores) and keep no trace
    // record: a witness and its trace come from the search on one thread.
    struct Collect {
      Gate& gate;
      ReachabilityFilter& reachability;
      Collect(Gate& gate, ReachabilityFilter& reachability, ParallelCycleSearch& roots, LivenessChecker& liveness)
          : gate(gate), reachability(reachability) {
        gate.collecting = &roots;
        gate.reachability = &reachability;
        gate.liveness = &liveness;
        gate.pushesLeft = verifier::oneThreadStart();
        gate.collectedOnWorkers = false;
        reachability.setSinkTakesAnyOrder(true);
        reachability.setWorkersKeepTrace(false);
        reachability.setWorkersHandOn(false);
      }
      ~Collect() {
        gate.collecting = nullptr;
        reachability.setSinkTakesAnyOrder(false);
        reachability.setWorkersKeepTrace(true);
        reachability.setWorkersHandOn(true);
      }
    } collect(gate, reachability, roots, *liveness);
    search->put(initial);
  }
  if (gate.stopped) {
    return true;
  }

  if (reachability.lastWorkerCount() <= 1) {
    // The search ended on one thread: the liveness searches run from the
    // p-states in the order it found them, as on one thread.
    for (int64_t r = 0; r < roots.rootCount() && !gate.stopped; ++r) {
      SymbolicStateHandle state(system.newState());
      roots.loadRoot(r, *state);
      Successor item(state.release(), Successor::emptyTransition());
      liveness->put(&item);
    }
    return true;
  }

  {
    // Every reachable p-valuation lies in a stored state where p holds: the
    // roots come from the search's stores, which go as soon as every root
    // has entered the graph (and on every way out).
    struct Release {
      ReachabilityFilter& reachability;
      ~Release() { reachability.releaseStoredStates(); }
    } release{reachability};
    roots.clearRoots();  // those of the one-thread start: the stores hold them too
    roots.takeRootsFrom(reachability.storedLists(), trigger.get(),
                        [&reachability] { reachability.releaseStoredStates(); });
    int64_t explored = 0;
    if (liveness->noWitnessInParallel(system, roots, workers, explored)) {
      return true;
    }
  }

  // A candidate: the check runs again on one thread, whose depth-first
  // searches judge it and give the witness with its trace.
  liveness->finish();
  int32_t one = 1;
  search->set(verifier::THREADS, &one);
  struct Threads {
    pipeline::Filter<Successor, Successor>& search;
    int32_t threads;
    ~Threads() { search.set(verifier::THREADS, &threads); }
  } restore{*search, threads};
  Successor first(again.release(), Successor::emptyTransition());
  return search->put(&first);
}

void LeadsToChecker::finish() {
  if (search != nullptr) {
    search->finish();
  }
  CompoundFilter::finish();
}

LeadsToChecker* createLeadsToChecker(pipeline::Filter<Successor, Successor>* search,
                                     FilterConfiguration& configuration) {
  return new LeadsToChecker(search, configuration);
}
