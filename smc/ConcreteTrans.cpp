/*
 * Carries out one discrete step on a concrete state in place, and writes the report when the run
 * cannot go on. prepare() sizes the buffers for the worst case, so it must run after the system is
 * set and before put(). put() makes one pass over the edges leaving the current locations, gathers
 * candidates of the chosen process and receivers of the others, draws an edge and adds its
 * receivers. fire() then moves the processes and runs the updates. Steps with and without a
 * transition meet in finishStep(), which tests the invariants before the next stage gets the
 * state.
 */
#include "smc/ConcreteTrans.h"

#include <algorithm>
#include <sstream>
#include <vector>

#include "base/Exceptions.h"
#include "pipeline/keys.h"
#include "runtime/ChannelTable.h"
#include "runtime/ConcreteState.h"
#include "runtime/Edge.h"
#include "runtime/Location.h"
#include "runtime/Process.h"
#include "smc/RandomSource.h"

namespace {
// The largest sum of branch weights one integer draw can choose from.
constexpr int64_t MAX_WEIGHT_SUM = int64_t{1} << 32;

// Reads the names through the state's own system, so it also works while the stage's `system` is
// unset.
std::string locationName(const ConcreteState& state, int process) {
  const Location* location = state.getLocation(process);
  return state.system->processes()[static_cast<std::size_t>(process)]->name + "." + location->name;
}
}  // namespace

// ---- Reports

void SimuError::report(ConcreteState& state, const std::string& what, Edge* const* tuple) const {
  if (error != nullptr) {
    *error = true;
  }
  // The flag is raised before this test, so a null feedback costs only the text.
  if (feedback == nullptr) {
    return;
  }
  try {
    // The text grows in a local stream and is assigned at the end; if printing throws, the
    // previous feedback stays whole.
    std::ostringstream text;
    System* owner = system != nullptr ? system.get() : state.system;
    text << "State\n";
    owner->printLocations(&state, text, nullptr);
    text << "\n";
    owner->printVariableValues(&state, text);
    text << what;
    if (tuple != nullptr) {
      printEdgeTuple(text, tuple);
    }
    *feedback = text.str();
  } catch (...) {
    // The flag is raised; a text that cannot be built is left out.
  }
}

void SimuError::reportTimeLock(ConcreteState& state) const { report(state, "\nis time-locked.\n", nullptr); }

void SimuError::reportSanity(ConcreteState& state, Edge* const* tuple) const {
  // A null tuple becomes an empty one, so that report() still calls printEdgeTuple instead of
  // skipping it.
  Edge* const empty[] = {nullptr};
  report(state, "\nviolates model sanity with transition\n", tuple != nullptr ? tuple : empty);
}

void SimuError::reportInputDeterminism(ConcreteState& state) const {
  report(state, "\nviolates input determinism.", nullptr);
}

void SimuError::reportInvariant(ConcreteState& state, int process) const {
  report(state, "\nviolates the invariant of " + locationName(state, process) + ".\n", nullptr);
}

void SimuError::reportInvariantAfterDelay(ConcreteState& state, int process, double delay) const {
  std::ostringstream what;
  what << "\nviolates the invariant of " << locationName(state, process) << " after a delay of " << delay << ".\n";
  report(state, what.str(), nullptr);
}

void SimuError::reportNegativeWeight(ConcreteState& state, Edge* edge, int32_t weight) const {
  Edge* const tuple[] = {edge, nullptr};
  report(state, "\nhas the negative branch weight " + std::to_string(weight) + " on edge\n", tuple);
}

void SimuError::reportWeightOverflow(ConcreteState& state, Edge* edge, int64_t sum) const {
  Edge* const tuple[] = {edge, nullptr};
  report(state,
         "\nhas branch weights summing to " + std::to_string(sum) + ", more than one draw can choose from, on edge\n",
         tuple);
}

// ---- The discrete step

ConcreteTrans::ConcreteTrans() : ownRandom(createRandomSource()), random(ownRandom.get()) {}

// Defined here because the header only forward-declares RandomSource, and destroying the
// unique_ptr needs the full type.
ConcreteTrans::~ConcreteTrans() = default;

void ConcreteTrans::set(const char* key, void* value) {
  // A new system reaches the counts and buffers only at the next prepare().
  pipeline::take(key, value, verifier::SYSTEM, system);
  pipeline::take(key, value, verifier::FEEDBACK, feedback);
  pipeline::take(key, value, verifier::SMCCOVER, coverage);
}

void ConcreteTrans::prepare() {
  // Dropping the buffers first means that a prepare() which throws below leaves none sized for an
  // earlier system.
  receivers.reset();
  receiverBegin.reset();
  receiverEnd.reset();
  tuple.reset();
  candidates.reset();
  candidateSyncs.reset();
  branchEdges.reset();
  branchWeights.reset();
  marked.reset();
  if (system == nullptr) {
    throw Bug("The discrete step was prepared without a system");
  }

  processCount = static_cast<int>(system->processes().size());
  channelCount = static_cast<int>(ChannelTable::global().size());
  maxOutgoing = 0;
  // Per channel, the sum over the processes of the most receiving (edge,
  // channel) pairs that leave one of the process's locations.
  std::vector<int> receiving(static_cast<std::size_t>(channelCount), 0);
  std::vector<int> processMax(static_cast<std::size_t>(channelCount));
  std::vector<int> locationCount(static_cast<std::size_t>(channelCount));
  for (const ObjectRef<Process>& process : system->processes()) {
    std::fill(processMax.begin(), processMax.end(), 0);
    for (const std::vector<ObjectRef<Edge>>& outgoing : process->outgoing) {
      maxOutgoing = std::max(maxOutgoing, static_cast<int>(outgoing.size()));
      std::fill(locationCount.begin(), locationCount.end(), 0);
      for (const ObjectRef<Edge>& edge : outgoing) {
        // An edge may list several channels and is counted under each one. Receiving ids are
        // negative and start at -1, so id -3 counts at index 2.
        for (int id : edge->syncIds) {
          if (id < 0 && -id <= channelCount) {
            ++locationCount[static_cast<std::size_t>(-id - 1)];
          }
        }
      }
      for (int k = 0; k < channelCount; ++k) {
        // A process is in one location at a time, so the maximum is enough, not the sum: locations
        // with 2 and 3 receiving edges on a channel contribute 3.
        processMax[k] = std::max(processMax[k], locationCount[k]);
      }
    }
    for (int k = 0; k < channelCount; ++k) {
      receiving[k] += processMax[k];
    }
  }

  receiverBegin = std::make_unique<int[]>(static_cast<std::size_t>(channelCount) + 1);
  receiverEnd = std::make_unique<int[]>(static_cast<std::size_t>(channelCount) + 1);
  int total = 0;
  // Lays the channels end to end in one array: room for 2, 0 and 3 receivers gives the beginnings
  // 0, 2 and 2 and a total of 5.
  for (int k = 0; k < channelCount; ++k) {
    receiverBegin[k] = total;
    receiverEnd[k] = total;
    total += receiving[k];
  }
  receivers = std::make_unique<Edge*[]>(static_cast<std::size_t>(total) + 1);
  tuple = std::make_unique<Edge*[]>(static_cast<std::size_t>(std::max(processCount + 1, 3)));
  candidates = std::make_unique<Edge*[]>(static_cast<std::size_t>(maxOutgoing) + 1);
  candidateSyncs = std::make_unique<int32_t[]>(static_cast<std::size_t>(maxOutgoing) + 1);
  branchEdges = std::make_unique<Edge*[]>(static_cast<std::size_t>(maxOutgoing) + 1);
  branchWeights = std::make_unique<int32_t[]>(static_cast<std::size_t>(maxOutgoing) + 1);
  marked = std::make_unique<uint8_t[]>(static_cast<std::size_t>(processCount) + 1);
}

bool ConcreteTrans::put(ConcreteSuccessor* record) {
  ConcreteState& state = *record->state;
  // Steps that end without a transition pass this empty tuple on, so a sanity report does not
  // print the previous step's edges.
  tuple[0] = nullptr;
  if (record->infiniteDelay) {
    return finishStep(state, tuple.get(), false);
  }
  const int chosen = record->process;
  if (chosen < 0) {
    return true;
  }

  // Collect the chosen process's candidates and every other process's
  // enabled receivers.
  for (int k = 0; k < channelCount; ++k) {
    // Moving the end back empties a channel; stale pointers past the end are not read.
    receiverEnd[k] = receiverBegin[k];
  }
  int candidateCount = 0;
  int branchCount = 0;
  const std::vector<ObjectRef<Process>>& processes = system->processes();
  // Going through the processes by index is what puts each channel's receivers in process order.
  for (int q = 0; q < processCount; ++q) {
    const Location* location = state.getLocation(q);
    for (const ObjectRef<Edge>& edgeRef : processes[static_cast<std::size_t>(q)]->outgoing[location->localIndex]) {
      Edge* edge = edgeRef.get();
      if (!edge->satisfiesGuard(&state)) {
        continue;
      }
      const int32_t sync = edge->synchronisation(&state);
      if (q == chosen) {
        if (edge->branchGroup != 0) {
          const bool seen = std::any_of(branchEdges.get(), branchEdges.get() + branchCount,
                                        [&](const Edge* e) { return e->branchGroup == edge->branchGroup; });
          // Every enabled branch is recorded for the weighing, but only the first goes on to the
          // candidates. A branch point with three branches thus competes as one edge, not three.
          branchEdges[branchCount++] = edge;
          if (seen) {
            continue;
          }
        }
        // 0 is an internal edge and a positive value a sending one; a receiving edge cannot start
        // a transition.
        if (sync >= 0) {
          candidates[candidateCount] = edge;
          candidateSyncs[candidateCount] = sync;
          ++candidateCount;
        }
      } else if (sync < 0 && -sync <= channelCount) {
        receivers[receiverEnd[-sync - 1]++] = edge;
      }
    }
  }

  // Choose an edge; a branch point chooses its branch by weight.
  int32_t sync = 0;
  bool chosenEdge = false;
  while (candidateCount > 0) {
    // The draw includes its upper limit, hence the count minus 1; the loop condition keeps that
    // from wrapping below 0.
    const int k = static_cast<int>(random->uniformInt(static_cast<uint32_t>(candidateCount - 1)));
    Edge* candidate = candidates[k];
    tuple[0] = candidate;
    sync = candidateSyncs[k];
    const int group = candidate->branchGroup;
    if (group == 0) {
      chosenEdge = true;
      break;
    }
    // Summed in 64 bits, since a few large 32-bit weights would already overflow an int32_t.
    int64_t sum = 0;
    for (int b = 0; b < branchCount; ++b) {
      if (branchEdges[b]->branchGroup != group) {
        continue;
      }
      // Weights are read on the state before the updates run; a branch without a weight counts as
      // 1.
      const int32_t weight = branchEdges[b]->weight != nullptr ? branchEdges[b]->weight->evaluate(&state) : 1;
      if (weight < 0) {
        tuple[0] = nullptr;
        reportNegativeWeight(state, branchEdges[b], weight);
        return false;
      }
      branchWeights[b] = weight;
      sum += weight;
    }
    // A sum of exactly 2^32 still passes, because sum - 1 then just fits the 32-bit argument of
    // the draw.
    if (sum > MAX_WEIGHT_SUM) {
      tuple[0] = nullptr;
      reportWeightOverflow(state, candidate, sum);
      return false;
    }
    if (sum != 0) {
      // u lies in 1..sum, which keeps branches of weight 0 from being chosen. With weights 2, 0
      // and 3, u = 1 or 2 takes the first branch and u = 3 to 5 the third.
      const int64_t u = static_cast<int64_t>(random->uniformInt(static_cast<uint32_t>(sum - 1))) + 1;
      int64_t running = 0;
      for (int b = 0; b < branchCount; ++b) {
        if (branchEdges[b]->branchGroup != group) {
          continue;
        }
        running += branchWeights[b];
        if (running >= u) {
          tuple[0] = branchEdges[b];
          break;
        }
      }
      chosenEdge = true;
      break;
    }
    // Every branch weighs 0: this branch point cannot be taken.
    --candidateCount;
    // The last candidate fills the gap, so the next draw is again uniform over those that remain.
    candidates[k] = candidates[candidateCount];
    candidateSyncs[k] = candidateSyncs[candidateCount];
  }

  if (!chosenEdge) {
    tuple[0] = nullptr;
    // The process did not move, but its counted-down proposal has been used up; clearing the flag
    // keeps it from being used again.
    invalidate(chosen);
    if (record->mustAct) {
      reportTimeLock(state);
      return false;
    }
    return finishStep(state, tuple.get(), false);
  }

  // Receivers join in process order; a process with two enabled receivers
  // leaves the transition undetermined.
  int size = 1;
  // An internal edge has sync 0 and skips this block, leaving a transition of one edge. A sending
  // edge without enabled receivers also fires alone.
  if (sync > 0 && sync <= channelCount) {
    marked[chosen] = 1;
    for (int r = receiverBegin[sync - 1]; r < receiverEnd[sync - 1]; ++r) {
      Edge* receiver = receivers[r];
      const int pid = receiver->process->pid;
      if (marked[pid] != 0) {
        // The marks set so far belong exactly to the edges in the tuple, so undoing those leaves
        // the array zeroed for the next step.
        for (int t = 0; t < size; ++t) {
          marked[tuple[t]->process->pid] = 0;
        }
        tuple[1] = nullptr;
        reportInputDeterminism(state);
        return false;
      }
      marked[pid] = 1;
      tuple[size++] = receiver;
    }
    for (int t = 0; t < size; ++t) {
      marked[tuple[t]->process->pid] = 0;
    }
  }
  tuple[size] = nullptr;

  // Nothing before this call changes the state's locations or variables, so the reports above
  // leave them as they were.
  fire(state, tuple.get());
  return finishStep(state, tuple.get(), true);
}

void ConcreteTrans::fire(ConcreteState& state, Edge** edges) {
  for (Edge** e = edges; *e != nullptr; ++e) {
    const int pid = (*e)->process->pid;
    // Cleared even when the edge leads back to the same location, and before the updates, so an
    // update that throws cannot leave an old proposal marked usable.
    invalidate(pid);
    state.setLocation(pid, (*e)->target);
  }
  // Runs once all joining processes stand in their target locations. Coverage and the step count
  // follow, so a transition whose updates throw is not counted.
  system->executeUpdates(&state, edges);
  if (coverage) {
    for (Edge** e = edges; *e != nullptr; ++e) {
      ++(*e)->visits;
      ++(*e)->target->entries;
    }
  }
  if (steps != nullptr) {
    ++*steps;
  }
}

bool ConcreteTrans::finishStep(ConcreteState& state, Edge** edges, bool transition) {
  // Tests processes that did not move too, since an update may have changed a variable their
  // invariant reads. The first failing one ends the step.
  for (int p = 0; p < processCount; ++p) {
    const Location* location = state.getLocation(p);
    if (location->invariant != nullptr && location->invariant->evaluate(&state) == 0) {
      reportSanity(state, edges);
      return false;
    }
  }
  // Reached only when the invariants hold; the flag is raised before the next stage runs and is
  // never lowered here.
  if (!transition && noTransition != nullptr) {
    *noTransition = true;
  }
  return output->put(&state);
}
