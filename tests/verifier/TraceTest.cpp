/*
 * Exercises the cursor behaviour of the trace types on made-up steps. A trace is read by current
 * and next until atEnd, where current answers the empty transition and next does nothing, and
 * rewind starts it again. MTSTrace holds its own queue of steps and is filled from the front,
 * while a concatenation holds references to its two halves and reads through their cursors, so
 * moving one is visible in the other.
 */
#include "verifier/Trace.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "storage/Successor.h"

namespace {

// Distinct stand-ins for interned edge tuples: traces only compare and hand
// back the pointers.
std::array<Edge*, 1> tuples[8];
TraceStep step(int i) { return tuples[i].data(); }

// Reads the trace from its start; the end must answer the empty transition.
std::vector<TraceStep> read(Trace& trace) {
  std::vector<TraceStep> steps;
  // Earlier reads or next calls may have left the cursor anywhere, also inside the halves of a
  // concatenation, which this rewinds too.
  trace.rewind();
  while (!trace.atEnd()) {
    steps.push_back(trace.current());
    trace.next();
  }
  EXPECT_EQ(trace.current(), Successor::emptyTransition());
  trace.next();  // no effect at the end
  EXPECT_TRUE(trace.atEnd());
  return steps;
}

// A trace of the given steps, built from its end as the store builds them.
ObjectRef<MTSTrace> traceOf(const std::vector<TraceStep>& steps) {
  ObjectRef<MTSTrace> trace(new MTSTrace());
  // For steps 0, 1, 2 the pushes are 2, 1, 0, so the finished trace reads 0, 1, 2.
  for (auto s = steps.rbegin(); s != steps.rend(); ++s) {
    trace->pushFront(*s);
  }
  return trace;
}

TEST(TraceTest, NullTraceHasNoStepAndAnswersTheEmptyTransition) {
  NullTrace trace;
  EXPECT_EQ(trace.length(), 0);
  EXPECT_TRUE(trace.atEnd());
  EXPECT_EQ(trace.current(), Successor::emptyTransition());
  EXPECT_TRUE(read(trace).empty());
}

TEST(TraceTest, MTSTraceReadsItsStepsInOrderAcrossQueueBlocks) {
  // Sizes around the queue's block size of pointers and well beyond it.
  for (const int size : {0, 1, 63, 64, 65, 1000}) {
    std::vector<TraceStep> steps;
    for (int i = 0; i < size; ++i) {
      steps.push_back(step(i % 8));
    }
    ObjectRef<MTSTrace> trace = traceOf(steps);
    EXPECT_EQ(trace->length(), size);
    EXPECT_EQ(read(*trace), steps) << "size " << size;
    EXPECT_EQ(read(*trace), steps) << "size " << size << ", read again after rewind";
  }
}

TEST(TraceTest, BuildingFromTheFrontLeavesTheCursorOnTheFirstStep) {
  ObjectRef<MTSTrace> trace(new MTSTrace());
  EXPECT_TRUE(trace->atEnd());
  trace->pushFront(step(1));
  trace->pushFront(step(0));
  ASSERT_FALSE(trace->atEnd());
  EXPECT_EQ(trace->current(), step(0));
}

TEST(TraceTest, ConcatenationOfThreeAndTwoSteps) {
  TraceRef a = traceOf({step(0), step(1), step(2)});
  TraceRef b = traceOf({step(3), step(4)});
  TraceRef joined = concatTraces(a, b);
  ASSERT_NE(dynamic_cast<ConcatTrace*>(joined.get()), nullptr);
  EXPECT_EQ(joined->length(), 5);
  const std::vector<TraceStep> expected{step(0), step(1), step(2), step(3), step(4)};
  EXPECT_EQ(read(*joined), expected);
  EXPECT_EQ(read(*joined), expected);
  // The halves are shared, not copied.
  EXPECT_EQ(a->referenceCount(), 2);
  // Each count is the test's own reference plus the one held by the joined trace.
  EXPECT_EQ(b->referenceCount(), 2);
}

TEST(TraceTest, ConcatenationWithAnEmptySideIsTheOtherSide) {
  TraceRef a = traceOf({step(0), step(1)});
  TraceRef emptyQueue = traceOf({});
  TraceRef null(new NullTrace());
  struct Case {
    TraceRef first, second, expected;
  };
  const Case cases[] = {
      {null, emptyQueue, emptyQueue},  // both empty: the second argument
      {emptyQueue, null, null},       {a, null, a}, {a, emptyQueue, a}, {null, a, a}, {emptyQueue, a, a},
  };
  for (const Case& c : cases) {
    // Comparing pointers shows that the very object is returned, with no wrapper around it and no
    // copy.
    EXPECT_EQ(concatTraces(c.first, c.second).get(), c.expected.get());
  }
}

TEST(TraceTest, NewConcatenationLeavesTheHalvesWhereTheyAreAndRewindMovesThem) {
  TraceRef a = traceOf({step(0), step(1)});
  TraceRef b = traceOf({step(2)});
  a->next();
  TraceRef joined = concatTraces(a, b);
  // The first half stands on its second step, and the new concatenation reads through that cursor,
  // so it starts there too.
  EXPECT_EQ(joined->current(), step(1));
  joined->rewind();
  EXPECT_EQ(a->current(), step(0));
  EXPECT_EQ(joined->current(), step(0));
}

TEST(TraceTest, ATraceJoinedWithItselfIsReadTwice) {
  TraceRef a = traceOf({step(0), step(1)});
  TraceRef b = traceOf({step(2)});
  // Both halves are one object with one cursor, so after the first pass that cursor must go back
  // to the start before the second half can be read.
  TraceRef twice = concatTraces(a, a);
  EXPECT_EQ(twice->length(), 4);
  EXPECT_EQ(read(*twice), (std::vector<TraceStep>{step(0), step(1), step(0), step(1)}));

  TraceRef nested = concatTraces(concatTraces(a, b), a);
  EXPECT_EQ(nested->length(), 5);
  EXPECT_EQ(read(*nested), (std::vector<TraceStep>{step(0), step(1), step(2), step(0), step(1)}));
}

TEST(TraceTest, ConcatenationBuiltWithAnEmptyHalfStepsOverIt) {
  TraceRef a = traceOf({step(0)});
  TraceRef empty(new NullTrace());
  // Built directly, because concatTraces would hand back the non-empty side and make no
  // ConcatTrace.
  ConcatTrace emptyFirst(empty, a);
  EXPECT_EQ(read(emptyFirst), std::vector<TraceStep>{step(0)});
  ConcatTrace emptySecond(a, empty);
  EXPECT_EQ(read(emptySecond), std::vector<TraceStep>{step(0)});
  ConcatTrace bothEmpty(empty, empty);
  EXPECT_TRUE(read(bothEmpty).empty());
}

}  // namespace
