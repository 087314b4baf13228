/*
 * Copies each item that has a transition into a record with an interned edge tuple, and hands the
 * records back newest first.
 */
#include "storage/WaitingStack.h"

#include <utility>

#include "runtime/EdgeTupleTable.h"

namespace storage {

WaitingStack::~WaitingStack() = default;

bool WaitingStack::put(Successor* successor) {
  if (successor == nullptr || !successor->hasTransition()) {
    return true;
  }
  // Interning frees the record from the lifetime of the caller's edge array.
  records.emplace_back(successor->state, EdgeTupleTable::global().intern(successor->transition),
                       successor->priorityGuard);
  return true;
}

bool WaitingStack::next(Successor& out) {
  if (records.empty()) {
    return false;
  }
  out = std::move(records.back());
  records.pop_back();
  return true;
}

void WaitingStack::clear() { records.clear(); }

}  // namespace storage
