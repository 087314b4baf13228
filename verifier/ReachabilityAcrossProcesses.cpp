// The reachability checker's search made by several processes together
// (see "Across processes" in ReachabilityFilter.h): which puts go across,
// the agreements every process makes before the workers start, and what
// every process learns at the end.

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/Exceptions.h"
#include "pipeline/keys.h"
#include "runtime/EdgeTupleTable.h"
#include "runtime/Process.h"
#include "runtime/RuntimeErrors.h"
#include "runtime/SymbolicState.h"
#include "runtime/System.h"
#include "storage/CSSPassedWaitingList.h"
#include "storage/StateExchange.h"
#include "verifier/ReachabilityFilter.h"

namespace {
// What a failure is, as the failing process tells the others: its kind,
// the span of an expression that could not be evaluated (two words, 0
// otherwise), then its text, four bytes to a word. Out of memory above all;
// an evaluation error is the model's error at its span on every process.
enum FailureKind : uint32_t { OUT_OF_MEMORY = 0, EVALUATION = 1, OTHER_FAILURE = 2 };
constexpr std::size_t FAILURE_HEADER = 4;

void describeFailure(const std::exception_ptr& failure, std::vector<uint32_t>& words) {
  uint32_t kind = OTHER_FAILURE;
  ZYNT::SourceSpan span;
  std::string text = "unknown failure";
  try {
    if (failure == nullptr) {
      // The exchange itself failed here (no room for the mail received).
      throw std::bad_alloc();
    }
    std::rethrow_exception(failure);
  } catch (const std::bad_alloc&) {
    kind = OUT_OF_MEMORY;
    text.clear();
  } catch (const CannotEvaluateExpression& e) {
    kind = EVALUATION;
    span = e.position();
    text = e.what();
  } catch (const std::exception& e) {
    text = e.what();
  } catch (...) {
  }
  words.assign(FAILURE_HEADER + (text.size() + 3) / 4, 0);
  words[0] = kind;
  words[1] = static_cast<uint32_t>(span.start);
  words[2] = static_cast<uint32_t>(span.end);
  words[3] = static_cast<uint32_t>(text.size());
  std::memcpy(words.data() + FAILURE_HEADER, text.data(), text.size());
}

std::exception_ptr describedFailure(const std::vector<uint32_t>& words) {
  if (words.size() < FAILURE_HEADER || words[0] == OUT_OF_MEMORY) {
    return std::make_exception_ptr(std::bad_alloc());
  }
  const std::size_t length = std::min<std::size_t>(words[3], (words.size() - FAILURE_HEADER) * 4);
  std::string text(length, '\0');
  std::memcpy(text.data(), words.data() + FAILURE_HEADER, length);
  if (words[0] == EVALUATION) {
    const ZYNT::SourceSpan span(static_cast<int32_t>(words[1]), static_cast<int32_t>(words[2]));
    return std::make_exception_ptr(CannotEvaluateExpression(text, span));
  }
  return std::make_exception_ptr(RuntimeException(text));
}

// A record travels as three words: low, high, seen.
constexpr std::size_t RECORD_WORDS = 3;
}  // namespace

bool ReachabilityFilter::mayGoAcrossProcesses() const {
  const verifier::SearchExchange* exchange = verifier::searchExchange();
  return !isWorker && shareableList && exchange != nullptr && exchange->processes() > 1;
}

verifier::SearchExchange* ReachabilityFilter::exchangeForPut() const {
  verifier::SearchExchange* exchange = verifier::searchExchange();
  if (isWorker || exchange == nullptr || exchange->processes() <= 1 || !searchesForOneState()) {
    return nullptr;
  }
  return exchange;
}

bool ReachabilityFilter::putAcrossProcesses(Successor* initial, verifier::SearchExchange& exchange) {
  exploredByWorker.clear();
  lastWorkers = 1;
  // Every process must search the same way, so the way depends on the
  // settings alone, which are alike on every process; and a put on process 0
  // alone makes no call to the exchange, since its answers may lead process
  // 0 to puts that the others do not make.
  const bool acrossProcesses = settingsLetSearchSplit() &&
                               (!hasTraceStore || dynamic_cast<MemoryTraceStore*>(traceStore.get()) != nullptr) &&
                               static_cast<const storage::CSSPassedWaitingList*>(passedWaiting)->firstInFirstOut();
  if (!acrossProcesses) {
    return putOnProcessZero(initial, exchange);
  }
  verifier::setLastSearchPlace(verifier::SearchPlace::ACROSS_PROCESSES);
  if (passedWaiting->stateCount() > 0) {
    // States of a search on process 0 alone (no reuse is asked for): the
    // search starts afresh on every process.
    clearAllLists();
  }
  Successor again(nullptr, Successor::emptyTransition());
  if (verifier::oneThreadStart() > 0) {
    // The same deterministic start on every process: a search that ends in
    // it answers alike everywhere, without mail. A failure of one process
    // in it (memory, mostly) ends the put on every process.
    SymbolicStateHandle spare;
    bool ended = false;
    std::exception_ptr failure;
    try {
      SymbolicStateHandle first(initial->state);
      spare.reset(first->clone());
      first.release();
      ended = searchWithin(initial, verifier::oneThreadStart());
    } catch (...) {
      failure = std::current_exception();
    }
    int64_t endedOn = ended ? 1 : 0;
    if (std::exception_ptr common = failureOfAny(exchange, failure, endedOn); common != nullptr) {
      std::rethrow_exception(common);
    }
    if (endedOn == exchange.processes()) {
      return true;
    }
    // Ended on no process, or (with unlike starts) on some only: those go
    // across too, so that every process makes the same calls.
    clearAllLists();
    again.state = spare.release();
    initial = &again;
  }
  if (router == nullptr) {
    // A checker made for one thread has no router yet.
    router = new WorkerRouter();
    members.add(router);
    router->set(verifier::COLOR_STATE_SET, colours.get());
  }
  uint32_t made = 1;
  if (const uint32_t wanted = parallelWorkers(); wanted > 1) {
    made = makeWorkers(wanted);
  }
  // Every process runs as many workers as the one with the fewest.
  std::vector<int64_t> counts(static_cast<std::size_t>(exchange.processes()), 0);
  counts[static_cast<std::size_t>(exchange.process())] = made;
  exchange.sum(counts);
  const auto workerCount = static_cast<uint32_t>(*std::min_element(counts.begin(), counts.end()));
  verifier::ProcessLevels levels(exchange, workerCount);
  lastWorkers = static_cast<int32_t>(workerCount);
  if (runParallel(initial, workerCount, &levels)) {
    return true;
  }
  lastWorkers = 1;
  return putOnProcessZero(initial, exchange);
}

bool ReachabilityFilter::putOnProcessZero(Successor* initial, verifier::SearchExchange& exchange) {
  verifier::setLastSearchPlace(verifier::SearchPlace::PROCESS_ZERO_ALONE);
  if (exchange.process() != 0) {
    System::releaseState(initial->state);
    return true;
  }
  return searchHere(initial);
}

std::exception_ptr ReachabilityFilter::failureOfAny(verifier::SearchExchange& exchange, std::exception_ptr failure,
                                                    int64_t& added) {
  // One entry per process, then `added`.
  const auto processes = static_cast<std::size_t>(exchange.processes());
  std::vector<int64_t> failed(processes + 1, 0);
  failed[static_cast<std::size_t>(exchange.process())] = failure != nullptr ? 1 : 0;
  failed[processes] = added;
  exchange.sum(failed);
  added = failed[processes];
  failed.pop_back();
  const auto first = std::find(failed.begin(), failed.end(), 1);
  if (first == failed.end()) {
    return nullptr;
  }
  const auto from = static_cast<int32_t>(first - failed.begin());
  std::vector<uint32_t> words;
  if (from == exchange.process()) {
    describeFailure(failure, words);
  }
  exchange.share(words, from);
  return failure != nullptr ? failure : describedFailure(words);
}

namespace {
// A step of a trace travels as its number of edges, then the number of each
// edge among the system's (its processes' edges in order); a root's null
// step as NO_STEP.
constexpr uint32_t NO_STEP = 0xffffffffU;

void encodeStep(TraceStep step, const std::unordered_map<const Edge*, uint32_t>& numbers,
                std::vector<uint32_t>& words) {
  if (step == nullptr) {
    words.push_back(NO_STEP);
    return;
  }
  const std::size_t at = words.size();
  words.push_back(0);
  for (Edge* const* edge = step; *edge != nullptr; ++edge) {
    const auto found = numbers.find(*edge);
    if (found == numbers.end()) {
      throw Bug("A trace step with an edge outside the system");
    }
    words.push_back(found->second);
    ++words[at];
  }
}

TraceStep decodeStep(const uint32_t* at, const uint32_t* end, const std::vector<Edge*>& edges) {
  if (at == end || *at == NO_STEP) {
    return nullptr;
  }
  const uint32_t count = *at++;
  if (count == 0) {
    return Successor::emptyTransition();
  }
  if (static_cast<std::size_t>(end - at) != count) {
    throw Bug("A malformed trace step from another process");
  }
  std::vector<Edge*> tuple;
  for (; at != end; ++at) {
    if (*at >= edges.size()) {
      throw Bug("A trace step with an edge outside the system");
    }
    tuple.push_back(edges[*at]);
  }
  tuple.push_back(nullptr);
  return EdgeTupleTable::global().intern(tuple.data());
}
}  // namespace

int32_t ReachabilityFilter::rebuildTrace(verifier::ProcessTraceStore& traces, verifier::SearchExchange& exchange,
                                         int32_t index) {
  std::vector<Edge*> edges;
  std::unordered_map<const Edge*, uint32_t> numbers;
  for (const auto& process : system->processes()) {
    for (const ObjectRef<Edge>& edge : process->edges) {
      numbers.emplace(edge.get(), static_cast<uint32_t>(edges.size()));
      edges.push_back(edge.get());
    }
  }
  // The steps from the found state back to the root, each as its words.
  std::vector<std::vector<uint32_t>> steps;
  std::vector<uint32_t> words;
  while (index >= 0) {
    const auto holder = static_cast<int32_t>(traces.holder(index));
    words.clear();
    if (holder == exchange.process()) {
      const TraceRecord record = traces.record(index);
      words.push_back(static_cast<uint32_t>(record.parent));
      encodeStep(record.step, numbers, words);
    }
    exchange.share(words, holder);
    if (words.empty()) {
      throw Bug("A trace record that its process did not send");
    }
    const auto parent = static_cast<int32_t>(words[0]);
    if (parent < 0) {
      break;  // the root: its step is no part of the trace
    }
    steps.emplace_back(words.begin() + 1, words.end());
    index = parent;
  }
  int32_t last = traceStore->store(nullptr, -1);
  for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
    last = traceStore->store(decodeStep(step->data(), step->data() + step->size(), edges), last);
  }
  return last;
}

bool ReachabilityFilter::everyProcessReady(verifier::ProcessLevels& levels, bool ready) {
  std::vector<int64_t> unready{ready ? 0 : 1};
  levels.exchange.sum(unready);
  return unready[0] == 0;
}

void ReachabilityFilter::mergeRecords(const SupInfRecord* from, int32_t count) {
  if (supremumQuery) {
    ReachabilitySup::merge(feedback, from, count);
  } else {
    ReachabilityInf::merge(*job, feedback, from, count);
  }
}

std::exception_ptr ReachabilityFilter::endAcross(ParallelSearch& search, verifier::ProcessLevels& levels,
                                                 std::exception_ptr failure, int32_t recordCount, int64_t reported,
                                                 verifier::ProcessTraceStore* traces) {
  verifier::SearchExchange& exchange = levels.exchange;
  if (!levels.ended()) {
    // The workers stopped (a found state or a failure) without closing their
    // level: its close is owed, and ends the search on every process.
    levels.close(0, true, failure != nullptr);
  }
  const verifier::SearchExchange::LevelEnd end = levels.last();
  const int32_t self = exchange.process();
  std::vector<uint32_t> words;
  if (end.failed >= 0) {
    if (self == end.failed) {
      describeFailure(failure, words);
    }
    exchange.share(words, end.failed);
    return failure != nullptr ? failure : describedFailure(words);
  }
  // A failure after the search had ended everywhere changes nothing of its answer.
  if (end.stopped >= 0) {
    if (self == end.stopped && stop && reachedState != nullptr) {
      storage::encodeState(*reachedState, words);
    }
    exchange.share(words, end.stopped);
    if (!words.empty()) {
      SymbolicStateHandle found(system->newState());
      storage::decodeState(words.data(), *found);
      if (traces != nullptr) {
        // Every process walks the trace back; the found state then names
        // the rebuilt trace in this process's store.
        found->traceIndex = rebuildTrace(*traces, exchange, found->traceIndex);
        if (stop) {
          reachedState->traceIndex = found->traceIndex;
        }
      }
      if (!stop) {
        // The found state of another process: this one's driver learns it as its own.
        Successor item(found.release(), Successor::emptyTransition());
        output->put(&item);
      }
    }
  }
  std::vector<int64_t> counts{search.exploredTotal(), storedStates()};
  exchange.sum(counts);
  if (!silent && job != nullptr) {
    for (int64_t explored = reported; explored < counts[0]; ++explored) {
      job->progress();
    }
  }
  storedAcross = counts[1];
  // The records of each process in turn, merged into every one's.
  for (int32_t from = 0; recordCount > 0 && from < exchange.processes(); ++from) {
    words.clear();
    if (from == self) {
      for (int32_t i = 0; i < recordCount; ++i) {
        words.push_back(static_cast<uint32_t>(feedback[i].low));
        words.push_back(static_cast<uint32_t>(feedback[i].high));
        words.push_back(feedback[i].seen ? 1 : 0);
      }
    }
    exchange.share(words, from);
    if (from != self && words.size() == RECORD_WORDS * static_cast<std::size_t>(recordCount)) {
      std::vector<SupInfRecord> records(static_cast<std::size_t>(recordCount));
      for (std::size_t i = 0; i < records.size(); ++i) {
        records[i] = {static_cast<int32_t>(words[RECORD_WORDS * i]), static_cast<int32_t>(words[RECORD_WORDS * i + 1]),
                      words[RECORD_WORDS * i + 2] != 0};
      }
      mergeRecords(records.data(), recordCount);
    }
  }
  return nullptr;
}
