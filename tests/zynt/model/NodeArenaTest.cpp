#include "zynt/model/NodeArena.h"

#include "zynt/model/Expression.h"
#include "zynt/model/Symbols.h"
#include "zynt/model/System.h"
#include "zynt/model/Type.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace ZYNT;

namespace {

// a + b * c over integer constants.
expression_t sum(int32_t a, int32_t b, int32_t c) {
  return expression_t::makeBinary(
      ADD, expression_t::makeInteger(a),
      expression_t::makeBinary(MULTIPLY, expression_t::makeInteger(b), expression_t::makeInteger(c)));
}

TEST(NodeArena, NodesMadeInAScopeLiveInItsArenaAndGoBackWhenReleased) {
  NodeArena* arena = NodeArena::create();
  {
    NodeArenaScope scope(arena);
    ASSERT_EQ(NodeArena::current(), arena);
    expression_t e = sum(1, 2, 3);
    EXPECT_EQ(arena->liveBlocks(), 5u);
    EXPECT_EQ(e.text(), "1 + 2 * 3");
    e = expression_t();
    EXPECT_EQ(arena->liveBlocks(), 0u);
    // Freed blocks are reused before the chunk grows.
    const size_t chunks = arena->chunkCount();
    for (int i = 0; i < 10000; ++i) {
      expression_t again = sum(i, i, i);
    }
    EXPECT_EQ(arena->chunkCount(), chunks);
  }
  EXPECT_EQ(NodeArena::current(), nullptr);
  arena->drop();
}

TEST(NodeArena, NodesOutliveTheirModel) {
  expression_t kept;
  type_t keptType;
  SymbolRef keptSymbol;
  {
    TimedAutomataSystem system;
    NodeArenaScope scope(system.nodeArena());
    FrameRef frame = FrameRef::createRoot();
    keptSymbol = frame.declare("counter", type_t::makeBasic(TYPE_INT, SourceSpan(3, 9)), nullptr);
    keptType = type_t::makeArrayType(keptSymbol.declaredType(), type_t::makeBasic(TYPE_INT, SourceSpan(4, 5)));
    std::vector<expression_t> elements;
    for (int32_t i = 0; i < 1000; ++i) {
      elements.push_back(expression_t::makeIdentifier(keptSymbol));
    }
    // A list larger than an arena block comes from the heap; it holds arena
    // nodes all the same.
    kept = expression_t::makeVariadic(EXPRESSION_LIST, std::move(elements), SourceSpan(), keptType);
    EXPECT_TRUE(elements.empty());
  }
  // The model and the scope are gone; what is still held stays readable.
  EXPECT_EQ(kept.operandCount(), 1000);
  EXPECT_EQ(kept.operand(999).text(), "counter");
  EXPECT_EQ(keptSymbol.name(), "counter");
  EXPECT_TRUE(keptType[0].hasKind(TYPE_INT));
  EXPECT_EQ(kept.valueType().childCount(), 2);
}

TEST(NodeArena, ScopesEndInAnyOrder) {
  NodeArena* first = NodeArena::create();
  NodeArena* second = NodeArena::create();
  auto* outer = new NodeArenaScope(first);
  auto* inner = new NodeArenaScope(second);
  EXPECT_EQ(NodeArena::current(), second);
  // The older scope ends first: the newer one still decides.
  delete outer;
  EXPECT_EQ(NodeArena::current(), second);
  expression_t e = sum(4, 5, 6);
  EXPECT_EQ(second->liveBlocks(), 5u);
  EXPECT_EQ(first->liveBlocks(), 0u);
  delete inner;
  EXPECT_EQ(NodeArena::current(), nullptr);
  // Heap nodes and arena nodes mix in one tree.
  expression_t mixed = expression_t::makeBinary(SUBTRACT, e, expression_t::makeInteger(7));
  EXPECT_EQ(mixed.text(), "4 + 5 * 6 - 7");
  first->drop();
  second->drop();
  // second stays until e's nodes go.
  EXPECT_EQ(e.operand(1).operand(0).intValue(), 5);
}

TEST(NodeArena, TypeLabelsAreSharedInAnArenaAndSurviveItsEnd) {
  type_t record;
  type_t copy;
  {
    NodeArena* arena = NodeArena::create();
    NodeArenaScope scope(arena);
    const type_t leaf = type_t::makeBasic(TYPE_INT, SourceSpan(1, 2));
    record = type_t::makeStructType({leaf, leaf, leaf}, {"speed", "", "speed"});
    const type_t function = type_t::makeFunctionType(leaf, {leaf}, {"speed"});
    // One copy of a label per arena.
    EXPECT_EQ(&record.childName(0), &record.childName(2));
    EXPECT_EQ(&record.childName(0), &function.childName(1));
    EXPECT_EQ(record.childName(1), "");
    EXPECT_EQ(function.childName(0), "");
    EXPECT_EQ(arena->intern("speed"), &record.childName(0));
    arena->drop();
  }
  {
    // Copies made in another arena and on the heap keep labels of their own.
    NodeArena* other = NodeArena::create();
    {
      NodeArenaScope scope(other);
      copy = type_t::makeProcessCopy(record);
    }
    other->drop();
  }
  const type_t renamed = type_t::makeLabelled(record, "Pair").withName("Pair", "Couple");
  record = type_t();
  ASSERT_EQ(copy.childCount(), 3);
  EXPECT_EQ(copy.childName(0), "speed");
  EXPECT_EQ(copy.childName(1), "");
  EXPECT_EQ(copy.childName(2), "speed");
  EXPECT_EQ(renamed.childName(0), "Couple");
  EXPECT_EQ(renamed[0].fieldName(2), "speed");
  EXPECT_EQ(renamed[0].fieldPosition("speed"), 0);
  EXPECT_EQ(renamed[0].fieldPosition("Couple"), -1);
}

// The chunk an arena block was carved from.
uintptr_t chunkOfBlock(const void* block) {
  return reinterpret_cast<uintptr_t>(block) & ~(uintptr_t(NodeArena::chunkBytes) - 1);
}

TEST(NodeArena, AFreedArenasChunksServeTheNextArena) {
  bool inArena = false;
  NodeArena* first = NodeArena::create();
  uintptr_t firstChunk = 0;
  {
    NodeArenaScope scope(first);
    void* block = NodeArena::allocateBlock(64, inArena);
    ASSERT_TRUE(inArena);
    EXPECT_EQ(NodeArena::owning(block), first);
    firstChunk = chunkOfBlock(block);
    NodeArena::releaseBlock(block, 64, inArena);
  }
  first->drop();
  // The next arena starts in the chunk the first one gave back, which holds
  // nothing of the first arena any more.
  NodeArena* second = NodeArena::create();
  {
    NodeArenaScope scope(second);
    void* block = NodeArena::allocateBlock(64, inArena);
    EXPECT_EQ(chunkOfBlock(block), firstChunk);
    EXPECT_EQ(NodeArena::owning(block), second);
    const expression_t e = sum(7, 8, 9);
    EXPECT_EQ(e.text(), "7 + 8 * 9");
    NodeArena::releaseBlock(block, 64, inArena);
  }
  second->drop();
}

TEST(NodeArena, ReleasingTheCacheGivesItsChunksBackAndArenasStillServe) {
  bool inArena = false;
  NodeArena* first = NodeArena::create();
  {
    NodeArenaScope scope(first);
    void* block = NodeArena::allocateBlock(64, inArena);
    ASSERT_TRUE(inArena);
    NodeArena::releaseBlock(block, 64, inArena);
  }
  first->drop();
  ASSERT_GE(NodeArena::cachedChunkBytes(), NodeArena::chunkBytes);
  NodeArena::releaseCachedChunks();
  EXPECT_EQ(NodeArena::cachedChunkBytes(), 0u);
  NodeArena::releaseCachedChunks();  // an empty cache: nothing to do
  EXPECT_EQ(NodeArena::cachedChunkBytes(), 0u);

  // A new arena takes a fresh chunk, and the cache fills again when it goes.
  NodeArena* second = NodeArena::create();
  {
    NodeArenaScope scope(second);
    const expression_t e = sum(7, 8, 9);
    EXPECT_EQ(e.text(), "7 + 8 * 9");
    EXPECT_EQ(second->chunkCount(), 1u);
  }
  second->drop();
  EXPECT_EQ(NodeArena::cachedChunkBytes(), NodeArena::chunkBytes);
}

// An int range from lo to hi.
type_t arenaRange(const expression_t& lo, const expression_t& hi) {
  return type_t::makeBounded(type_t::makeBasic(TYPE_INT), lo, hi);
}
type_t arenaRange(int32_t lo, int32_t hi) {
  return arenaRange(expression_t::makeInteger(lo), expression_t::makeInteger(hi));
}

TEST(NodeArena, ARecordOfOneFieldTypeHoldsItOnceAndReleasesIt) {
  NodeArena* arena = NodeArena::create();
  {
    NodeArenaScope scope(arena);
    type_t field = type_t::makeBasic(TYPE_INT, SourceSpan(1, 2));
    const size_t blocks = arena->liveBlocks();
    type_t record = type_t::makeStructType(std::vector<type_t>(64, field), std::vector<std::string>(64));
    EXPECT_EQ(arena->liveBlocks(), blocks + 1);
    // The record's hold on the field is one hold, given back once.
    field = type_t();
    EXPECT_EQ(record[63].sourceSpan().start, 1);
    record = type_t();
    EXPECT_EQ(arena->liveBlocks(), 0u);
  }
  arena->drop();
}

TEST(NodeArena, ConstantsReleaseTheTypesTheyAreGiven) {
  NodeArena* arena = NodeArena::create();
  {
    NodeArenaScope scope(arena);
    // A constant typed with a range whose bound is a constant typed with a
    // range of its own: releasing the outer one releases every node below.
    expression_t inner = expression_t::makeInteger(4);
    inner.setValueType(arenaRange(0, 4));
    expression_t outer = expression_t::makeInteger(9);
    outer.setValueType(arenaRange(expression_t::makeInteger(0), inner));
    inner = expression_t();
    EXPECT_EQ(outer.valueType().bounds().second.valueType().bounds().second.intValue(), 4);
    // A type replaced is let go.
    const size_t withRange = arena->liveBlocks();
    outer.setValueType(type_t::makeBasic(TYPE_BOOL));
    EXPECT_LT(arena->liveBlocks(), withRange);
    outer.setValueType(arenaRange(1, 2));
    outer.setValueType(arenaRange(3, 4));
    EXPECT_EQ(outer.valueType().bounds().first.intValue(), 3);
    // A type held elsewhere stays when its constant goes.
    type_t kept = outer.valueType();
    outer = expression_t();
    EXPECT_EQ(kept.bounds().second.intValue(), 4);
    kept = type_t();
    EXPECT_EQ(arena->liveBlocks(), 0u);
  }
  arena->drop();
}

TEST(NodeArena, BlocksGivenBackAfterTheLastHolderStillCountAndTheArenaServesAgain) {
  NodeArena* arena = NodeArena::create();
  expression_t kept;
  expression_t other;
  {
    NodeArenaScope scope(arena);
    kept = sum(1, 2, 3);
    other = sum(4, 5, 6);
  }
  arena->drop();
  // No holder: the live blocks keep the arena.
  EXPECT_EQ(arena->liveBlocks(), 10u);
  other = expression_t();
  EXPECT_EQ(arena->liveBlocks(), 5u);
  {
    NodeArenaScope again(arena);
    const expression_t more = sum(7, 8, 9);
    EXPECT_EQ(arena->liveBlocks(), 10u);
    EXPECT_EQ(more.text(), "7 + 8 * 9");
  }
  EXPECT_EQ(arena->liveBlocks(), 5u);
  EXPECT_EQ(kept.text(), "1 + 2 * 3");
  // The last block frees the arena (the sanitizer build checks for leaks).
  kept = expression_t();
}

}  // namespace

// Kinds and operand counts at and past the edges of what a node's packed
// header word holds: every node keeps its kind, slots and operands through
// copies and comparison, and gives back exactly the block it took.
TEST(NodeArena, NodesKeepTheirKindAndSlotsAtEveryKindAndListLength) {
  struct Case {
    NodeKind kind;
    size_t slots;
  };
  const Case cases[] = {
      {ADD, 2},
      {static_cast<NodeKind>(254), 3},
      {static_cast<NodeKind>(255), 2},
      {static_cast<NodeKind>(1000), 0},
      {static_cast<NodeKind>(-7), 1},
      {EXPRESSION_LIST, (size_t(1) << 20) - 1},
      {EXPRESSION_LIST, size_t(1) << 20},
      {EXPRESSION_LIST, (size_t(1) << 22) - 1},
      {EXPRESSION_LIST, size_t(1) << 22},
  };
  NodeArena* arena = NodeArena::create();
  {
    NodeArenaScope scope(arena);
    FrameRef frame = FrameRef::createRoot();
    const SymbolRef v = frame.declare("v", type_t::makeBasic(TYPE_INT), nullptr);
    const size_t blocksBefore = arena->liveBlocks();
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(int(c.kind)) + " with " + std::to_string(c.slots) + " operands");
      {
        expression_t node = expression_t::makeVariadic(c.kind, std::vector<expression_t>(c.slots), SourceSpan(11, 12));
        node.setValueType(type_t::makeBasic(TYPE_BOOL));
        if (c.slots > 0) {
          *node.operandSlot(int32_t(c.slots - 1)) = expression_t::makeIdentifier(v);
          *node.operandSlot(0) = expression_t::makeInteger(-3);
        }
        EXPECT_EQ(node.nodeKind(), c.kind);
        EXPECT_EQ(node.intValue(), int32_t(c.slots));
        EXPECT_EQ(node.sourceSpan(), SourceSpan(11, 12));
        EXPECT_TRUE(node.valueType().hasKind(TYPE_BOOL));
        const expression_t shallow = node.shallowCopy();
        EXPECT_EQ(shallow.nodeKind(), c.kind);
        EXPECT_EQ(shallow.intValue(), int32_t(c.slots));
        if (c.slots > 0) {
          EXPECT_TRUE(shallow.operand(int32_t(c.slots - 1)).isSameNode(node.operand(int32_t(c.slots - 1))));
        }
        // Deep copies and walks of the short ones (the long ones take a
        // second each).
        if (c.slots < 16) {
          const expression_t deep = node.deepCopy();
          EXPECT_EQ(deep.nodeKind(), c.kind);
          EXPECT_TRUE(expression_t::structurallyEquals(node, deep));
          if (c.slots > 1) {
            EXPECT_EQ(deep.operand(int32_t(c.slots - 1)).symbol(), v);
            EXPECT_EQ(deep.operand(0).intValue(), -3);
          }
          size_t visited = 0;
          visitPreOrder(deep, [&](const expression_t&, int32_t) {
            ++visited;
            return true;
          });
          EXPECT_EQ(visited, 1 + std::min<size_t>(c.slots, 2));
        }
      }
      EXPECT_EQ(arena->liveBlocks(), blocksBefore);
    }
  }
  arena->drop();
}
