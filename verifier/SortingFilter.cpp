/*
 * Collects the successors of one expansion and hands them on in a new order once it ends. put()
 * stores copies, afterPut() calls flush(), and flush() passes the entries to the output before
 * emptying the store. Ownership of a state travels with its entry: until the entry is handed on,
 * this stage must give the state back on failure, in finish() or on destruction.
 */
#include "verifier/SortingFilter.h"

#include <algorithm>
#include <cstdlib>

#include "base/Exceptions.h"
#include "runtime/System.h"
#include "storage/StateOrder.h"

bool SortingFilter::beforePut(SymbolicState*) { return true; }

bool SortingFilter::afterPut(bool result) {
  flush();
  return result;
}

// ---- RandomSortingFilter

RandomSortingFilter::~RandomSortingFilter() { releaseFrom(0); }

void RandomSortingFilter::finish() { releaseFrom(0); }

// Releases the states from `first` on but drops every entry, since the earlier ones now belong to
// the next stage. A second call finds nothing, so finish() followed by destruction releases no
// state twice.
void RandomSortingFilter::releaseFrom(std::size_t first) {
  for (std::size_t k = first; k < kept.size(); ++k) {
    System::releaseState(kept[k].state);
  }
  kept.clear();
}

bool RandomSortingFilter::put(Successor* successor) {
  if (successor == nullptr) {
    return true;
  }
  try {
    kept.push_back(*successor);
  } catch (...) {
    System::releaseState(successor->state);
    throw;
  }
  return true;
}

void RandomSortingFilter::flush() {
  const std::size_t n = kept.size();
  if (n >= 2) {
    for (std::size_t i = 1; i < n; ++i) {
      // The unsigned cast keeps the index from going negative. With i = 2 and a draw of 7, j = 7 %
      // 3 = 1, so entries 2 and 1 change places.
      const std::size_t j = static_cast<unsigned long>(storage::randomNumber()) % (i + 1);
      if (j != i) {
        std::swap(kept[i], kept[j]);
      }
    }
  }
  std::size_t k = 0;
  try {
    for (; k < n; ++k) {
      output->put(&kept[k]);
    }
  } catch (...) {
    // Entry k went to the next stage with its state; the rest are still ours.
    releaseFrom(k + 1);
    throw;
  }
  kept.clear();
}

// ---- CostSortingFilter

CostSortingFilter::~CostSortingFilter() { releaseUpTo(kept.size()); }

void CostSortingFilter::set(const char* key, void* value) { pipeline::take(key, value, verifier::PRUNING, cost); }

void CostSortingFilter::prepare() {
  if (cost == nullptr) {
    throw Bug("CostSortingFilter: prepared without a cost function");
  }
}

void CostSortingFilter::finish() { releaseUpTo(kept.size()); }

void CostSortingFilter::releaseUpTo(std::size_t end) {
  for (std::size_t k = 0; k < end; ++k) {
    System::releaseState(kept[k].successor.state);
  }
  kept.clear();
}

bool CostSortingFilter::put(Successor* successor) {
  if (successor == nullptr) {
    return true;
  }
  const long tieBreaker = storage::randomNumber();
  try {
    // Checked inside the try so that the handler also gives the state back in this case.
    if (cost == nullptr) {
      throw Bug("CostSortingFilter: a successor before the cost function");
    }
    kept.push_back({cost(*successor->state), tieBreaker, *successor});
  } catch (...) {
    System::releaseState(successor->state);
    throw;
  }
  return true;
}

void CostSortingFilter::flush() {
  std::sort(kept.begin(), kept.end(), [](const Record& a, const Record& b) {
    return a.cost != b.cost ? a.cost < b.cost : a.tieBreaker < b.tieBreaker;
  });
  std::size_t k = kept.size();
  try {
    // Costs 5, 2, 9 sort to 2, 5, 9 and leave as 9, 5, 2. If the put of 5 raises (k = 2),
    // releaseUpTo(1) releases only the state of cost 2.
    for (; k > 0; --k) {
      output->put(&kept[k - 1].successor);
    }
  } catch (...) {
    // Record k - 1 went to the next stage with its state; those before it are still ours.
    releaseUpTo(k - 1);
    throw;
  }
  kept.clear();
}

pipeline::Connectable* createRandomSortingFilter(FilterConfiguration&, const char*) {
  return new RandomSortingFilter();
}
pipeline::Connectable* createCostSortingFilter(FilterConfiguration&, const char*) { return new CostSortingFilter(); }
