/*
 * Enumerates the transitions a symbolic state can take and sends each one on as a Successor made
 * of the state and a null-terminated tuple of edges. prepare sizes one edge list per channel from
 * the system, so it must run after set and before the first put. For a state, scan sends edges
 * that need no partner at once and files the others in the channel lists, which are then combined
 * into handshake pairs, broadcasts or, in the CSP variant, shared events. One tuple buffer serves
 * all these successors and is overwritten between them. A closing successor with the empty
 * transition ends each enumeration, and its answer is the answer of put.
 */
#include "verifier/TransitionFilter.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "base/Exceptions.h"
#include "pipeline/keys.h"
#include "runtime/ChannelTable.h"
#include "runtime/Edge.h"
#include "runtime/Location.h"
#include "runtime/Process.h"
#include "runtime/SymbolicState.h"

namespace {

// One position of a combination whose process offers more than one edge:
// the tuple slot it fills and the run of that process's edges. A process
// with a single edge keeps it in every combination and needs no digit.
struct Digit {
  uint32_t slot;
  uint32_t count;
  Edge** first;
};

// Every digit at least doubles the number of combinations, so the 33rd digit
// would exceed 32 bits: the overflow is raised before it is stored.
constexpr uint32_t MAX_DIGITS = 32;

// Bit k stands for channel id k, so id 37 is bit 5 of word 1.
bool hasBit(const uint32_t* bits, uint32_t k) { return (bits[k / 32] & (1u << (k % 32))) != 0; }

// The vector may be shorter than the id requires; ids beyond its end count as not set.
bool hasBit(const std::vector<uint32_t>& bits, uint32_t k) {
  return k / 32 < bits.size() && (bits[k / 32] & (1u << (k % 32))) != 0;
}

bool inCommittedLocation(const SymbolicState* state, const Edge* edge) {
  return state->locations[edge->process->pid]->committed;
}

// The end of the run of edges of one process that starts at `run`.
Edge** endOfRun(Edge** run, Edge** last) {
  // Needs a non-empty range in which the edges of a process lie next to each other. The channel
  // lists meet this because scan files edges process by process.
  const Process* process = (*run)->process;
  Edge** end = run + 1;
  while (end != last && (*end)->process == process) {
    ++end;
  }
  return end;
}

}  // namespace

TransitionFilter::TransitionFilter() = default;

TransitionFilter::~TransitionFilter() = default;

void TransitionFilter::set(const char* key, void* value) { pipeline::take(key, value, verifier::SYSTEM, system); }

// A subclass can refuse edges by their synchronisation value, 0 included; scan then neither files
// nor sends them. It is asked only when scan runs without an event set.
bool TransitionFilter::acceptsSync(int32_t) { return true; }

void TransitionFilter::freeTables() {
  edgePool.reset();
  receiveBegin.reset();
  receiveEnd.reset();
  sendBegin.reset();
  sendEnd.reset();
  tuple.reset();
}

void TransitionFilter::prepare() {
  freeTables();
  buildTables(true);
}

// Gives each channel room for the worst state: a process is in one location at a time, so it adds
// its maximum over its locations, and the processes add up. If one process has locations with 2
// and 3 sending edges on a channel and another has at most 1, the list gets 3 + 1 = 4 places.
void TransitionFilter::buildTables(bool withReceivers) {
  processCount = static_cast<uint32_t>(system->processes().size());
  channelCount = static_cast<uint32_t>(ChannelTable::global().size());
  // Ends as the largest number of edges one location lists for one channel, counting receiving
  // edges, or sending ones when no receive lists are made.
  receiverRowWidth = 0;
  const uint32_t m = channelCount;

  // Per channel id (index id): the edges of the current location, the
  // maxima of the current process over its locations, the capacities.
  std::vector<uint32_t> sendCount(m + 1, 0), receiveCount(m + 1, 0);
  std::vector<uint32_t> sendMax(m + 1), receiveMax(m + 1);
  std::vector<std::size_t> sendCapacity(m + 1, 0), receiveCapacity(m + 1, 0);
  for (const ObjectRef<Process>& process : system->processes()) {
    std::fill(sendMax.begin(), sendMax.end(), 0);
    std::fill(receiveMax.begin(), receiveMax.end(), 0);
    for (const std::vector<ObjectRef<Edge>>& edges : process->outgoing) {
      for (const ObjectRef<Edge>& edge : edges) {
        for (const int id : edge->syncIds) {
          // Valid ids run from 1 to m, negative for receiving. The widening to 64 bits keeps the
          // negation defined for the smallest int.
          if (id == 0 || static_cast<uint32_t>(id < 0 ? -static_cast<int64_t>(id) : id) > m) {
            throw Bug("An edge of process " + process->name + " synchronises on channel " + std::to_string(id) +
                      ", which the channel table does not have");
          }
          if (id > 0) {
            ++sendCount[id];
          } else if (withReceivers) {
            ++receiveCount[-id];
          }
        }
      }
      // Raise the maxima and clear the counts of the ids just counted.
      for (const ObjectRef<Edge>& edge : edges) {
        for (const int id : edge->syncIds) {
          if (id > 0) {
            // The first edge that names an id carries the whole count into the maximum; later ones
            // find 0, which changes nothing. Clearing just these ids saves a sweep over all
            // channels for each location.
            sendMax[id] = std::max(sendMax[id], sendCount[id]);
            sendCount[id] = 0;
            if (!withReceivers) {
              receiverRowWidth = std::max(receiverRowWidth, sendMax[id]);
            }
          } else if (withReceivers) {
            receiveMax[-id] = std::max(receiveMax[-id], receiveCount[-id]);
            receiveCount[-id] = 0;
            receiverRowWidth = std::max(receiverRowWidth, receiveMax[-id]);
          }
        }
      }
    }
    for (uint32_t id = 1; id <= m; ++id) {
      sendCapacity[id] += sendMax[id];
      receiveCapacity[id] += receiveMax[id];
    }
  }

  std::size_t total = 0;
  for (uint32_t id = 1; id <= m; ++id) {
    total += sendCapacity[id] + receiveCapacity[id];
  }
  edgePool.reset(new Edge*[std::max<std::size_t>(total, 1)]);
  sendBegin.reset(new Edge**[m + 1]);
  sendEnd.reset(new Edge**[m]);
  Edge** next = edgePool.get();
  for (uint32_t id = 1; id <= m; ++id) {
    sendBegin[id - 1] = next;
    next += sendCapacity[id];
  }
  // The extra entry closes the last list, so sendBegin[id] is the capacity limit of channel id.
  // Capacities 2, 0 and 3 give begins at offsets 0, 2, 2 and 5.
  sendBegin[m] = next;
  if (withReceivers) {
    receiveBegin.reset(new Edge**[m + 1]);
    receiveEnd.reset(new Edge**[m]);
    for (uint32_t id = 1; id <= m; ++id) {
      receiveBegin[id - 1] = next;
      next += receiveCapacity[id];
    }
    receiveBegin[m] = next;
  }
  // A broadcast can take one edge from each process plus the closing null. Three is the minimum
  // because enumerate clears entries 1 and 2 even for a system of one process.
  const std::size_t tupleLength = std::max<std::size_t>(processCount + 1, 3);
  tuple.reset(new Edge*[tupleLength]);
  std::fill_n(tuple.get(), tupleLength, nullptr);
}

void TransitionFilter::append(Edge*** cursors, Edge** const* begins, int32_t id, Edge* edge) const {
  // The capacities cover every value the compiler listed for an edge; a
  // value outside them would write past the list.
  if (static_cast<uint32_t>(id) > channelCount || cursors[id - 1] == begins[id]) {
    throw Bug("Edge " + edge->process->name + "." + edge->source->name + "->" + edge->target->name +
              " synchronises on channel " + std::to_string(id) + ", which its list of channels does not name");
  }
  *cursors[id - 1]++ = edge;
}

// Answers whether a sending edge was filed; without one there is nothing to combine. With `events`
// given, only edges on those channels are filed, in the send lists, and the rest go out alone, so
// the receive lists are not touched.
bool TransitionFilter::scan(SymbolicState* state, bool committed, const uint32_t* events) {
  bool sender = false;
  const std::vector<ObjectRef<Process>>& processes = system->processes();
  for (uint32_t i = 0; i < processCount; ++i) {
    const Location* location = state->locations[i];
    for (const ObjectRef<Edge>& ref : processes[i]->outgoing[location->localIndex]) {
      Edge* edge = ref.get();
      if (!edge->satisfiesGuard(state)) {
        continue;
      }
      // An edge can list several channels in syncIds; which one it uses is worked out anew for
      // each state.
      const int32_t sync = edge->synchronisation(state);
      if (events == nullptr) {
        if (!acceptsSync(sync)) {
          continue;
        }
        if (sync < 0) {
          append(receiveEnd.get(), receiveBegin.get(), -sync, edge);
          continue;
        }
        if (sync > 0) {
          append(sendEnd.get(), sendBegin.get(), sync, edge);
          sender = true;
          continue;
        }
      } else if (sync > 0 && static_cast<uint32_t>(sync) <= channelCount && hasBit(events, sync)) {
        append(sendEnd.get(), sendBegin.get(), sync, edge);
        sender = true;
        continue;
      }
      // Only edges that go out alone are judged here. A filed edge may leave an uncommitted
      // location if a partner leaves a committed one, so that test waits until the partners are
      // known.
      if (committed && !location->committed) {
        continue;
      }
      putSingle(state, edge);
    }
  }
  return sender;
}

// Relies on tuple[1] being null, which holds during scan because combinations are built only after
// it. The next stage's answer is ignored: a refused successor does not stop the enumeration.
void TransitionFilter::putSingle(SymbolicState* state, Edge* edge) {
  tuple[0] = edge;
  Successor successor(state, tuple.get());
  output->put(&successor);
}

bool TransitionFilter::putClosing(SymbolicState* state) {
  tuple[0] = nullptr;
  Successor closing(state, Successor::emptyTransition());
  return output->put(&closing);
}

// Sends every choice of one edge per process from the list, filling the tuple from `position` on;
// edges of `skip` are left out. With no edge left there is still one combination, so a broadcast
// without receivers sends its sender alone.
void TransitionFilter::putCombinations(SymbolicState* state, uint32_t position, Edge** first, Edge** last,
                                       const Process* skip, int channel) {
  Digit digits[MAX_DIGITS];
  uint32_t digitCount = 0;
  uint32_t combinations = 1;
  for (Edge** run = first; run != last;) {
    Edge** end = endOfRun(run, last);
    if ((*run)->process != skip) {
      const auto count = static_cast<uint32_t>(end - run);
      tuple[position] = *run;
      if (count > 1) {
        // Tested by division before multiplying, so the product cannot wrap: at 2^31 combinations
        // another process with 2 edges is refused, since 2^32 no longer fits.
        if (combinations > std::numeric_limits<uint32_t>::max() / count) {
          throwOverflow(state, channel);
        }
        combinations *= count;
        digits[digitCount++] = {position, count, run};
      }
      ++position;
    }
    run = end;
  }
  // Ends the tuple after the last slot in use; a longer combination sent earlier may have left
  // edges beyond it.
  tuple[position] = nullptr;

  for (uint32_t k = 0; k < combinations; ++k) {
    uint32_t rest = k;
    // Reads k as a number with one digit per process, the first changing fastest. With runs of 2
    // and 3 edges, k = 5 gives 5 % 2 = 1, then 2 % 3 = 2: the second edge of one and the third of
    // the other.
    for (uint32_t d = 0; d < digitCount; ++d) {
      tuple[digits[d].slot] = digits[d].first[rest % digits[d].count];
      rest /= digits[d].count;
    }
    Successor successor(state, tuple.get());
    output->put(&successor);
  }
}

void TransitionFilter::throwOverflow(SymbolicState* state, int channel) {
  std::ostringstream text;
  // The state is printed before the throw because the handler in put may give it back to its pool
  // while the exception travels up.
  state->print(text, nullptr);
  const std::string printed = text.str();
  throw SuccessorException(printed.c_str(), ChannelTable::global().channel(channel).name.c_str(),
                           "$Combinatorial_explosion_caused_overflow");
}

bool TransitionFilter::put(SymbolicState* state) {
  try {
    enumerate(state);
  } catch (...) {
    // After a failed enumeration the state is still this stage's to release, unless
    // callerKeepsState leaves it with the caller.
    if (!callerKeepsState) {
      System::releaseState(state);
    }
    throw;
  }
  // Outside the guard: a failure behind while it takes the closing
  // successor leaves the state to the stage that took it.
  return putClosing(state);
}

void TransitionFilter::enumerate(SymbolicState* state) {
  // A handshake pair of the previous state leaves its receiver in entry 1, and an exception may
  // leave more; single edges and pairs need null after their last edge.
  tuple[1] = nullptr;
  tuple[2] = nullptr;
  // Empties the lists by moving each end back to its begin, so no state costs an allocation.
  std::copy_n(receiveBegin.get(), channelCount, receiveEnd.get());
  std::copy_n(sendBegin.get(), channelCount, sendEnd.get());
  const bool committed = state->anyCommitted();
  if (scan(state, committed, nullptr)) {
    synchronise(state, committed);
  }
}

void TransitionFilter::synchronise(SymbolicState* state, bool committed) {
  const ChannelTable& channels = ChannelTable::global();
  for (uint32_t c = 0; c < channelCount; ++c) {
    Edge** const sendFirst = sendBegin[c];
    Edge** const sendLast = sendEnd[c];
    if (sendFirst == sendLast) {
      continue;
    }
    if (channels.channel(static_cast<int>(c + 1)).broadcast) {
      broadcast(state, committed, static_cast<int>(c + 1));
      continue;
    }
    Edge** const receiveFirst = receiveBegin[c];
    Edge** const receiveLast = receiveEnd[c];
    // Tries each sender with each receiver, so 2 senders and 3 receivers of other processes give
    // up to 6 successors. Entry 2 stays null throughout and ends the pair.
    for (Edge** send = sendFirst; send != sendLast; ++send) {
      Edge* sender = *send;
      const bool senderCommitted = inCommittedLocation(state, sender);
      tuple[0] = sender;
      for (Edge** receive = receiveFirst; receive != receiveLast; ++receive) {
        Edge* receiver = *receive;
        if (receiver->process == sender->process) {
          continue;
        }
        // While some location is committed, a pair may go only if at least one of its two edges
        // leaves a committed location.
        if (committed && !senderCommitted && !inCommittedLocation(state, receiver)) {
          continue;
        }
        tuple[1] = receiver;
        Successor successor(state, tuple.get());
        output->put(&successor);
      }
    }
  }
}

void TransitionFilter::broadcast(SymbolicState* state, bool committed, int channel) {
  Edge** const receiveFirst = receiveBegin[channel - 1];
  Edge** const receiveLast = receiveEnd[channel - 1];
  for (Edge** send = sendBegin[channel - 1]; send != sendEnd[channel - 1]; ++send) {
    Edge* sender = *send;
    // One test covers all combinations of this sender: each process with a filed receiving edge
    // takes part in every one of them, and its edges all leave the same location.
    if (committed && !inCommittedLocation(state, sender)) {
      bool receiverCommitted = false;
      for (Edge** receive = receiveFirst; receive != receiveLast && !receiverCommitted; ++receive) {
        receiverCommitted = (*receive)->process != sender->process && inCommittedLocation(state, *receive);
      }
      if (!receiverCommitted) {
        continue;
      }
    }
    tuple[0] = sender;
    putCombinations(state, 1, receiveFirst, receiveLast, sender->process, channel);
  }
  // Later handshake pairs write two entries and rely on the third being null.
  tuple[2] = nullptr;
}

CSPTransitionFilter::CSPTransitionFilter() = default;

CSPTransitionFilter::~CSPTransitionFilter() = default;

void CSPTransitionFilter::prepare() {
  freeTables();
  eventChannels.reset();
  alphabetSize.reset();
  // Comes first because it sets channelCount, which sizes the tables below. No receive lists are
  // made: events are gathered in the send lists alone.
  buildTables(false);

  // Rounds channelCount + 1 bits up to whole words, as bit 0 belongs to no channel: 31 channels
  // fit in one word, 32 need two.
  const uint32_t words = (channelCount + 32) / 32;
  eventChannels.reset(new uint32_t[words]);
  std::fill_n(eventChannels.get(), words, 0u);
  std::vector<uint32_t> once(words, 0u);
  alphabetSize.reset(new uint32_t[std::max<uint32_t>(channelCount, 1)]);
  std::fill_n(alphabetSize.get(), std::max<uint32_t>(channelCount, 1), 0u);
  for (const ObjectRef<Process>& process : system->processes()) {
    const std::vector<uint32_t>& alphabet = process->cspChannels;
    for (uint32_t w = 0; w < words && w < alphabet.size(); ++w) {
      // A channel becomes an event when a second process has it in its alphabet, so this must
      // precede the update of `once`. With alphabets {1, 2} and {2, 3} only channel 2 is an event;
      // edges on 1 and 3 go out alone.
      eventChannels[w] |= once[w] & alphabet[w];
      once[w] |= alphabet[w];
    }
    for (uint32_t id = 1; id <= channelCount; ++id) {
      if (hasBit(alphabet, id)) {
        ++alphabetSize[id - 1];
      }
    }
  }
}

bool CSPTransitionFilter::put(SymbolicState* state) {
  try {
    enumerateEvents(state);
  } catch (...) {
    if (!callerKeepsState) {
      System::releaseState(state);
    }
    throw;
  }
  return putClosing(state);
}

void CSPTransitionFilter::enumerateEvents(SymbolicState* state) {
  tuple[1] = nullptr;
  tuple[2] = nullptr;
  std::copy_n(sendBegin.get(), channelCount, sendEnd.get());
  const bool committed = state->anyCommitted();
  if (!scan(state, committed, eventChannels.get())) {
    return;
  }
  for (uint32_t c = 0; c < channelCount; ++c) {
    Edge** const first = sendBegin[c];
    Edge** const last = sendEnd[c];
    if (first == last) {
      continue;
    }
    // Every process of the event's alphabet must offer an edge; the
    // lists hold one run per offering process.
    uint32_t present = 0;
    bool anyCommitted = false;
    for (Edge** run = first; run != last; run = endOfRun(run, last)) {
      // Counts processes, not edges. A process that offers the event without having it in its
      // alphabet joins the combinations but does not stand in for a missing one.
      present += hasBit((*run)->process->cspChannels, c + 1) ? 1 : 0;
      anyCommitted = anyCommitted || inCommittedLocation(state, *run);
    }
    // With an alphabet size of 3 and edges from only 2 of those processes, the event is blocked.
    // In a committed state one participant in a committed location is enough, as all of them move
    // together.
    if (present < alphabetSize[c] || (committed && !anyCommitted)) {
      continue;
    }
    // An event has no separate sender, so the tuple fills from entry 0 and no process is skipped.
    putCombinations(state, 0, first, last, nullptr, static_cast<int>(c + 1));
  }
}

pipeline::Connectable* createTransitionFilter(FilterConfiguration&, const char*) { return new TransitionFilter(); }

pipeline::Connectable* createCSPTransitionFilter(FilterConfiguration&, const char*) {
  return new CSPTransitionFilter();
}
