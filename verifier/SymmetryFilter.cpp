/*
 * Rewrites each state that passes through into a representative under exchange of scalar set
 * elements. set copies the compiler's records and resolves their variables to Cells, so that put
 * works from tables and not from the model. put splits a federation into single zones and gives
 * each resulting state to canonicalise, which for one scalar set after another sorts an array of
 * element ids and then carries that order out on the state through swapElements. The id arrays in
 * permutations are scratch space shared by all calls, so one object handles one state at a time;
 * set and prepare keep them matched to records through resetPermutations.
 */
#include "verifier/SymmetryFilter.h"

#include <cassert>
#include <numeric>
#include <utility>

#include "base/Exceptions.h"
#include "compiler/ScalarsetInfo.h"
#include "pipeline/keys.h"
#include "runtime/Location.h"
#include "runtime/Process.h"
#include "runtime/SymbolicState.h"
#include "runtime/Variable.h"

void SymmetryFilter::set(const char* key, void* value) {
  pipeline::take(key, value, verifier::SYSTEM, system);
  const ScalarsetInfoBuilder* info = nullptr;
  if (!pipeline::take(key, value, verifier::SCALARSET_INFO, info)) {
    return;
  }
  std::vector<Record> copied;
  if (info != nullptr) {
    for (const ScalarsetRecord& source : info->records()) {
      Record record;
      record.size = source.size;
      for (Variable* v : source.data) {
        record.data.push_back(resolve(v));
      }
      for (Variable* v : source.metadata) {
        record.metadata.push_back(resolve(v));
      }
      // The size also sets the length of the permutation, whose entries index elements. A negative
      // size would turn into a huge length in resetPermutations, and a missing element would be
      // read out of range in comesBefore.
      if (source.size < 0 || source.elements.size() != static_cast<std::size_t>(source.size)) {
        throw Bug("SymmetryFilter: a scalar set without one element per value");
      }
      for (const ScalarsetElement& element : source.elements) {
        const ScalarsetElement& first = source.elements.front();
        // An id serves both as a value held by variables and as an index into elements, so it must
        // equal the position. The lists must have equal lengths because comparing and exchanging
        // walk two elements with one index.
        if (element.id != static_cast<int32_t>(record.elements.size()) ||
            element.processes.size() != first.processes.size() || element.variables.size() != first.variables.size() ||
            element.metaVariables.size() != first.metaVariables.size() ||
            element.clocks.size() != first.clocks.size()) {
          throw Bug("SymmetryFilter: the elements of a scalar set do not correspond");
        }
        Element copy;
        copy.processes = element.processes;
        for (Variable* v : element.variables) {
          copy.variables.push_back(resolve(v));
        }
        for (Variable* v : element.metaVariables) {
          copy.metaVariables.push_back(resolve(v));
        }
        for (int32_t clock : element.clocks) {
          copy.clocks.push_back(static_cast<uint32_t>(clock));
        }
        record.elements.push_back(std::move(copy));
      }
      copied.push_back(std::move(record));
    }
  }
  // The members change only after the whole list has been checked, so a Bug raised above leaves
  // the earlier records and their permutations in place.
  records = std::move(copied);
  resetPermutations();
}

void SymmetryFilter::prepare() { resetPermutations(); }

void SymmetryFilter::resetPermutations() {
  permutations.assign(records.size(), {});
  for (std::size_t r = 0; r < records.size(); ++r) {
    permutations[r].resize(static_cast<std::size_t>(records[r].size));
    std::iota(permutations[r].begin(), permutations[r].end(), 0);
  }
}

// The variable must not be null. Its index is kept as the number by which compareByVariables
// merges two lists; the offset 0 given to the last kind is not read.
SymmetryFilter::Cell SymmetryFilter::resolve(Variable* variable) {
  if (auto* state = dynamic_cast<StateVariable*>(variable)) {
    return {Cell::State, state->offset, variable->index(), variable};
  }
  if (auto* meta = dynamic_cast<MetaVariable*>(variable)) {
    return {Cell::Meta, meta->offset, variable->index(), variable};
  }
  return {Cell::Other, 0, variable->index(), variable};
}

int32_t SymmetryFilter::read(SymbolicState& state, const Cell& cell) {
  switch (cell.kind) {
    case Cell::State:
      return state.variables.values[cell.offset];
    case Cell::Meta:
      return state.metaVariables.values[cell.offset];
    case Cell::Other:
      break;
  }
  return cell.variable->getValue(&state);
}

// Values written here come from variables of the same type (or are ids of
// the variable's own scalar set), so no range test is needed.
void SymmetryFilter::write(SymbolicState& state, const Cell& cell, int32_t value) {
  switch (cell.kind) {
    case Cell::State:
      state.variables.values[cell.offset] = value;
      return;
    case Cell::Meta:
      state.metaVariables.values[cell.offset] = value;
      return;
    case Cell::Other:
      cell.variable->setValue(&state, value);
      return;
  }
}

bool SymmetryFilter::put(Successor* item) {
  if (item == nullptr) {
    return true;
  }
  SymbolicState* state = item->state;
  bool answer = false;
  try {
    if (state->zone.size() > 1) {
      // A counted copy keeps the zone list as it is while the pieces go out.
      const dbm::fed_t zones = state->zone;
      for (const dbm::FedNode* node = zones.firstNode()->next; node != dbm::fed_t::endMarker; node = node->next) {
        SymbolicState* piece = state->cloneDiscrete();
        try {
          piece->zone.assignZone(node->zone);
          canonicalise(*piece);
        } catch (...) {
          // The piece still belongs to this stage here. Once it is wrapped in a Successor and put,
          // it is the output's, so the outer handler gives back only the item's state.
          System::releaseState(piece);
          throw;
        }
        Successor next(piece, item->transition);
        // The compound form calls the output for each piece even when the answer is already true;
        // a short-circuiting || would drop the remaining zones.
        answer |= output->put(&next);
      }
      const dbm::dbmref_t first = zones.firstNode()->zone;
      state->zone.assignZone(first);
    }
    canonicalise(*state);
  } catch (...) {
    System::releaseState(state);
    throw;
  }
  // Outside the try block on purpose: from this call on the output owns the state, and releasing
  // it here as well would give it back twice.
  answer |= output->put(item);
  return answer;
}

void SymmetryFilter::canonicalise(SymbolicState& state) {
  for (std::size_t r = 0; r < records.size(); ++r) {
    sortPermutation(state, r);
    applyPermutation(state, r);
  }
}

// Bidirectional bubble sort of the element ids: a forward pass carries the
// last element of the order to the back, a backward pass the first one to
// the front, and the range shrinks by one at each end. Only strict
// "comes before" exchanges, so tied elements keep their order.
void SymmetryFilter::sortPermutation(SymbolicState& state, std::size_t record) {
  std::vector<int32_t>& pi = permutations[record];
  // The identity already, unless an exception left an earlier
  // rearrangement half done.
  std::iota(pi.begin(), pi.end(), 0);
  int lo = 1;
  // Sizes 0 and 1 never enter the loop. For size 4 the first round compares positions 0-1, 1-2 and
  // 2-3 going forward, then 1-2 and 0-1 going back; the second round is left with positions 1-2
  // alone.
  int hi = records[record].size;
  while (lo < hi) {
    bool exchanged = false;
    for (int m = lo; m < hi; ++m) {
      if (comesBefore(state, record, pi[m], pi[m - 1])) {
        std::swap(pi[m - 1], pi[m]);
        exchanged = true;
      }
    }
    // Every neighbouring pair in the range was found in order, so nothing is left to sort. The
    // backward pass keeps no such flag, since the next forward pass checks what remains.
    if (!exchanged) {
      return;
    }
    // Starts at hi - 3 because the forward pass has already settled position hi - 1, so the last
    // open pair is hi - 3 and hi - 2.
    for (int x = hi - 3; x >= lo - 1; --x) {
      if (comesBefore(state, record, pi[x + 1], pi[x])) {
        std::swap(pi[x], pi[x + 1]);
      }
    }
    ++lo;
    --hi;
  }
}

// The first key part that differs decides, and the smaller location index goes first. A full tie
// answers false, which is what keeps the sort stable and lets it stop.
bool SymmetryFilter::comesBefore(SymbolicState& state, std::size_t record, int32_t later, int32_t earlier) const {
  const Element& a = records[record].elements[static_cast<std::size_t>(earlier)];
  const Element& b = records[record].elements[static_cast<std::size_t>(later)];
  for (std::size_t i = 0; i < a.processes.size(); ++i) {
    const int la = state.locations[a.processes[i]]->localIndex;
    const int lb = state.locations[b.processes[i]]->localIndex;
    if (la != lb) {
      return lb < la;
    }
  }
  const int byVariables = compareByVariables(state, record, earlier, later);
  if (byVariables != 0) {
    return byVariables < 0;
  }
  // When neither clock lies below the other, being equal or unordered in the zone, the next pair
  // is tried.
  for (std::size_t i = 0; i < a.clocks.size(); ++i) {
    if (clockBelow(state.zone, a.clocks[i], b.clocks[i])) {
      return false;
    }
    if (clockBelow(state.zone, b.clocks[i], a.clocks[i])) {
      return true;
    }
  }
  return false;
}

int SymmetryFilter::compareByVariables(SymbolicState& state, std::size_t record, int32_t a, int32_t b) const {
  const std::vector<Cell>& data = records[record].data;
  const std::vector<Cell>& mine = records[record].elements[static_cast<std::size_t>(a)].variables;
  const std::vector<Cell>& theirs = records[record].elements[static_cast<std::size_t>(b)].variables;
  // A data variable decides by naming one of the two elements.
  auto byId = [&](const Cell& d) {
    const int32_t value = read(state, d);
    // With a = 0 and b = 2, a variable holding 2 gives -1 and puts element 2 ahead; one holding 1
    // names neither element and decides nothing.
    return value == a ? 1 : value == b ? -1 : 0;
  };
  auto byValue = [](int32_t mineValue, int32_t theirValue) {
    return mineValue < theirValue ? 1 : theirValue < mineValue ? -1 : 0;
  };
  std::size_t d = 0;
  std::size_t v = 0;
  while (v < mine.size() && d < data.size()) {
    int decided = 0;
    if (data[d].number < mine[v].number) {
      decided = byId(data[d]);
      ++d;
    } else if (mine[v].number < data[d].number) {
      decided = byValue(read(state, mine[v]), read(state, theirs[v]));
      ++v;
    } else {
      // An element's own variable that holds an element of this set: b's
      // value is read as it would be with the two elements exchanged.
      int32_t other = read(state, theirs[v]);
      // With a = 0 and b = 1, own variables holding 1 and 0 name each other's element: the 0 is
      // read as 1, the pair compares equal and the walk goes on.
      other = other == a ? b : other == b ? a : other;
      decided = byValue(read(state, mine[v]), other);
      ++d;
      ++v;
    }
    if (decided != 0) {
      return decided;
    }
  }
  for (; d < data.size(); ++d) {
    if (const int decided = byId(data[d]); decided != 0) {
      return decided;
    }
  }
  for (; v < mine.size(); ++v) {
    if (const int decided = byValue(read(state, mine[v]), read(state, theirs[v])); decided != 0) {
      return decided;
    }
  }
  return 0;
}

// For {2, 0, 1}, i = 0 exchanges elements 2 and 0. The old element 0 now stands at 2, so the entry
// that named 0 is changed to 2, giving {0, 2, 1}; i = 1 exchanges 2 and 1 and reaches the
// identity. The search for i ends because entries before i are settled and i must occur behind
// them.
void SymmetryFilter::applyPermutation(SymbolicState& state, std::size_t record) {
  std::vector<int32_t>& pi = permutations[record];
  const int32_t size = records[record].size;
  for (int32_t i = 0; i < size; ++i) {
    const int32_t a = pi[i];
    if (a == i) {
      continue;
    }
    int32_t j = i + 1;
    while (pi[j] != i) {
      ++j;
    }
    swapElements(state, record, a, i);
    pi[j] = a;
    pi[i] = i;
  }
}

void SymmetryFilter::swapElements(SymbolicState& state, std::size_t record, int32_t a, int32_t b) {
  const Record& r = records[record];
  for (const std::vector<Cell>* ids : {&r.data, &r.metadata}) {
    for (const Cell& cell : *ids) {
      // The value is read once and tested with else, so an id just changed from a to b is not
      // changed back.
      const int32_t value = read(state, cell);
      if (value == a) {
        write(state, cell, b);
      } else if (value == b) {
        write(state, cell, a);
      }
    }
  }
  const Element& ea = r.elements[static_cast<std::size_t>(a)];
  const Element& eb = r.elements[static_cast<std::size_t>(b)];
  const auto& processes = state.system->processes();
  for (std::size_t i = 0; i < ea.processes.size(); ++i) {
    const int32_t pa = ea.processes[i];
    const int32_t pb = eb.processes[i];
    // Both indices are read before either location is set. Each process then takes the location
    // from its own table, at the index its counterpart had.
    const std::size_t la = static_cast<std::size_t>(state.locations[pa]->localIndex);
    const std::size_t lb = static_cast<std::size_t>(state.locations[pb]->localIndex);
    state.setLocation(pa, processes[static_cast<std::size_t>(pa)]->locations[lb]);
    state.setLocation(pb, processes[static_cast<std::size_t>(pb)]->locations[la]);
  }
  for (auto lists : {std::pair{&ea.variables, &eb.variables}, std::pair{&ea.metaVariables, &eb.metaVariables}}) {
    for (std::size_t i = 0; i < lists.first->size(); ++i) {
      const Cell& ca = (*lists.first)[i];
      const Cell& cb = (*lists.second)[i];
      const int32_t va = read(state, ca);
      write(state, ca, read(state, cb));
      write(state, cb, va);
    }
  }
  for (std::size_t i = 0; i < ea.clocks.size(); ++i) {
    state.zone.exchangeClocks(ea.clocks[i], eb.clocks[i]);
  }
}

bool clockBelow(const dbm::fed_t& zone, uint32_t i, uint32_t j) {
  assert(zone.size() <= 1);
  if (zone.isEmpty()) {
    return false;
  }
  const dbm::dbmref_t& z = zone.firstNode()->zone;
  const dbm::RawBound bound = z(i, j);
  // A raw bound of 1 means x_i - x_j <= 0 and smaller ones are tighter, so above 1 the zone does
  // not hold clock i at or under clock j.
  if (bound > 1) {
    return false;
  }
  if (bound < 1) {
    return true;
  }
  return z(j, i) != 1;
}

pipeline::Connectable* createSymmetryFilter(FilterConfiguration&, const char*) { return new SymmetryFilter(); }
