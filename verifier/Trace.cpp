/*
 * Moves the cursors of the trace kinds and joins two traces without copying steps. ConcatTrace has
 * no position of its own: it advances the half that part points to, then skipFinishedHalves moves
 * part on, to null after both.
 */
#include "verifier/Trace.h"

#include <utility>

#include "storage/Successor.h"

TraceStep NullTrace::current() const { return Successor::emptyTransition(); }

void MTSTrace::pushFront(TraceStep step) {
  steps.push_front(step);
  cursor = steps.cbegin();  // push_front invalidates every iterator
}

void MTSTrace::next() {
  if (cursor != steps.cend()) {
    ++cursor;
  }
}

TraceStep MTSTrace::current() const { return cursor == steps.cend() ? Successor::emptyTransition() : *cursor; }

// The body reads this->first because the parameter of that name has already been moved from.
ConcatTrace::ConcatTrace(TraceRef first, TraceRef second)
    : first(std::move(first)), second(std::move(second)), part(this->first.get()) {}

void ConcatTrace::rewind() {
  first->rewind();
  second->rewind();
  part = first.get();
  inSecond = false;
  skipFinishedHalves();
}

void ConcatTrace::next() {
  if (part == nullptr) {
    return;
  }
  part->next();
  skipFinishedHalves();
}

TraceStep ConcatTrace::current() const { return part == nullptr ? Successor::emptyTransition() : part->current(); }

void ConcatTrace::skipFinishedHalves() {
  if (!inSecond && part->atEnd()) {
    part = second.get();
    inSecond = true;
    // The second half may share a trace with the first one, which has just
    // been read to its end.
    part->rewind();
  }
  // Tested again after the switch, since the half just entered may itself be empty.
  if (inSecond && part->atEnd()) {
    part = nullptr;
  }
}

TraceRef concatTraces(const TraceRef& a, const TraceRef& b) {
  if (a->length() == 0) {
    return b;
  }
  if (b->length() == 0) {
    return a;
  }
  return TraceRef(new ConcatTrace(a, b));
}
