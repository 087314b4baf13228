#pragma once
// Traces: forward-only sequences of transitions that lead from one state of
// the search to another. A step is one interned edge tuple
// (EdgeTupleTable::intern), so steps compare by pointer. The trace store
// (verifier/TraceStore.h) hands traces out; trace regeneration replays
// their steps to recompute the states along them.
//
// Kinds: NullTrace (no step), MTSTrace (its own copy of the steps, in a
// block-wise double-ended queue), ConcatTrace (two traces read one after
// the other, shared, not copied; made by concatTraces).
//
// Cursor protocol: rewind(), then while !atEnd(): current(), next(). A trace
// that the store hands out is already rewound; a new ConcatTrace is not
// (its halves keep their cursors), so readers rewind first. Traces are
// immutable apart from their cursor. They are counted objects, held
// through TraceRef handles.

#include <cstdint>
#include <deque>

#include "base/Object.h"

class Edge;

/** One step of a trace: a null-terminated, interned tuple of edges (one word). */
using TraceStep = Edge* const*;

class Trace : public base::Object {
 public:
  /** Puts the cursor on the first step (at the end for a trace without steps). */
  virtual void rewind() = 0;
  /** Moves the cursor one step on; no effect at the end. */
  virtual void next() = 0;
  /** The number of steps, whatever the cursor. */
  virtual int32_t length() const = 0;
  /**
   * The step under the cursor. At the end (and always for a NullTrace) it
   * is the empty transition (Successor::emptyTransition()), never a dangling
   * pointer.
   */
  virtual TraceStep current() const = 0;
  /** Whether the cursor is past the last step. */
  virtual bool atEnd() const = 0;
};

using TraceRef = ObjectRef<Trace>;

/** The trace without steps: always at its end, current() is the empty transition. */
class NullTrace final : public Trace {
 public:
  void rewind() override {}
  void next() override {}
  int32_t length() const override { return 0; }
  TraceStep current() const override;
  bool atEnd() const override { return true; }
};

/**
 * A trace that owns its steps, in a block-wise double-ended queue so that
 * building it from its last step backwards costs constant time per step
 * and moves nothing already in it.
 */
class MTSTrace final : public Trace {
 public:
  /** An empty trace (at its end). */
  MTSTrace() : cursor(steps.cbegin()) {}

  /**
   * Inserts `step` before the first step, for building the trace from its
   * end. The cursor goes back to the first step (the new one).
   */
  void pushFront(TraceStep step);

  void rewind() override { cursor = steps.cbegin(); }
  void next() override;
  int32_t length() const override { return static_cast<int32_t>(steps.size()); }
  TraceStep current() const override;
  bool atEnd() const override { return cursor == steps.cend(); }

 private:
  std::deque<TraceStep> steps;
  std::deque<TraceStep>::const_iterator cursor;
};

/**
 * Two traces read one after the other; the halves are shared, so reading
 * the concatenation moves their cursors and rewinding it rewinds them. A
 * half is rewound again when the cursor enters it, so a trace may appear in
 * both halves (concatTraces(t, t) reads t twice). Empty halves are stepped
 * over.
 */
class ConcatTrace final : public Trace {
 public:
  /** The concatenation of two non-null traces; the cursor is in `first`, neither half is moved. */
  ConcatTrace(TraceRef first, TraceRef second);

  /** Rewinds both halves and puts the cursor on the first step of the concatenation. */
  void rewind() override;
  /** One step on; from the last step of the first half to the first of the second. */
  void next() override;
  int32_t length() const override { return first->length() + second->length(); }
  TraceStep current() const override;
  bool atEnd() const override { return part == nullptr; }

 private:
  // Moves the cursor over halves that are at their end, rewinding the
  // second half as the cursor enters it.
  void skipFinishedHalves();

  TraceRef first;
  TraceRef second;
  Trace* part;            // the half the cursor is in, null once past both
  bool inSecond = false;  // which half `part` is (the two may be one trace)
};

/**
 * The steps of `a` followed by those of `b`, sharing both (no step is
 * copied): `b` itself when `a` has no step, else `a` itself when `b` has
 * none, else a new ConcatTrace of the two with its cursor in `a`. Both
 * arguments are non-null.
 */
TraceRef concatTraces(const TraceRef& a, const TraceRef& b);
