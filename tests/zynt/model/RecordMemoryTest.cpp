#include "zynt/model/RecordMemory.h"

#include "zynt/model/Declarations.h"
#include "zynt/model/Statement.h"
#include "zynt/model/Symbols.h"
#include "zynt/model/System.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ZYNT;

namespace {

expression_t recordMemoryConstant(int32_t v) { return expression_t::makeInteger(v); }

// while (1) { 1; 2; ... } with `count` statements in the body.
Statement* recordMemoryLoop(int32_t count) {
  auto* body = new BlockStatement(FrameRef());
  for (int32_t i = 0; i < count; ++i) {
    body->pushBack(new ExprStatement(recordMemoryConstant(i)));
  }
  return new WhileStatement(recordMemoryConstant(1), body);
}

TEST(RecordMemory, StatementsMadeInAScopeLiveInItsArenaAndGoBackWhenDeleted) {
  NodeArena* arena = NodeArena::create();
  {
    NodeArenaScope scope(arena);
    const size_t before = arena->liveBlocks();
    Statement* loop = recordMemoryLoop(40);
    EXPECT_GT(arena->liveBlocks(), before + 40);
    EXPECT_NE(loop->text("").find("    39;\n"), std::string::npos);
    delete loop;
    EXPECT_EQ(arena->liveBlocks(), before);
  }
  arena->drop();
}

// Statements of one tree made with and without an arena, deleted with
// another arena or none installed: each block goes back where it came from
// (the sanitizer build checks the heap side).
TEST(RecordMemory, MixedTreesAreDeletedWhateverArenaIsInstalled) {
  NodeArena* first = NodeArena::create();
  NodeArena* second = NodeArena::create();
  Statement* outer = nullptr;
  {
    auto* heapBlock = new BlockStatement(FrameRef::createRoot());
    heapBlock->pushBack(new ReturnStatement());
    {
      NodeArenaScope scope(first);
      auto* arenaBlock = new BlockStatement(FrameRef::createRoot());
      arenaBlock->pushBack(heapBlock);
      for (int32_t i = 0; i < 20; ++i) {
        arenaBlock->pushBack(new EmptyStatement());  // the statement vector grows in the arena
      }
      outer = new IfStatement(recordMemoryConstant(0), arenaBlock, recordMemoryLoop(3));
    }
    EXPECT_GT(first->liveBlocks(), 20u);
    // The heap-made block takes statements from the arena of the time.
    NodeArenaScope scope(second);
    heapBlock->pushBack(new ExprStatement(recordMemoryConstant(7)));
    EXPECT_GT(second->liveBlocks(), 0u);
  }
  EXPECT_TRUE(outer->guaranteesReturn() == false);
  {
    NodeArenaScope scope(second);
    delete outer;
  }
  EXPECT_EQ(first->liveBlocks(), 0u);
  EXPECT_EQ(second->liveBlocks(), 0u);
  first->drop();
  second->drop();
}

// Frames of every size, made in the model's arena, answer lookups alike and
// outlive the model while held.
TEST(RecordMemory, FramesInTheArenaGrowIndexAndOutliveTheirModel) {
  FrameRef kept;
  std::vector<SymbolRef> declared;
  {
    TimedAutomataSystem system;
    NodeArenaScope scope(system.nodeArena());
    const size_t before = system.nodeArena()->liveBlocks();
    FrameRef root = FrameRef::createRoot();
    kept = FrameRef::createChild(root);
    EXPECT_GT(system.nodeArena()->liveBlocks(), before);
    for (int32_t i = 0; i < 100; ++i) {
      const std::string name = "v" + std::to_string(i % 60);  // later ones take over the index
      declared.push_back(kept.declare(name, type_t::makeBasic(TYPE_INT), nullptr));
      for (int32_t j = 0; j <= i; j += 7) {
        SymbolRef found;
        const int32_t k = j % 60;
        ASSERT_TRUE(kept.lookup("v" + std::to_string(k), found));
        EXPECT_EQ(kept.indexOfSymbol(found), k + 60 <= i ? k + 60 : k) << i << " " << j;
      }
    }
    kept.remove(declared[0]);
    EXPECT_EQ(kept.symbolCount(), 99);
    kept = FrameRef::createChild(FrameRef::createRoot());  // the old frame goes back to the arena
    for (const SymbolRef& s : declared) {
      kept.append(s);
    }
    FrameRef holder = FrameRef::createRoot();
    holder.moveSymbolsTo(holder);
    kept.moveSymbolsTo(holder);
    EXPECT_EQ(kept.symbolCount(), 0);
    holder.moveSymbolsTo(kept);
  }
  // The model is gone; the frame and its symbols are still readable.
  ASSERT_EQ(kept.symbolCount(), 100);
  SymbolRef found;
  ASSERT_TRUE(kept.lookup("v59", found));
  EXPECT_EQ(found, declared[59]);
  ASSERT_TRUE(kept.lookup("v0", found));
  EXPECT_EQ(found, declared[60]);
  EXPECT_EQ(found.frame(), kept);
}

// A symbol keeps the name it was created with in its own block: every
// length (empty, around the 8-byte rounding, beyond the arena's largest
// block) reads back, with and without an arena, before and after a rename.
TEST(RecordMemory, SymbolNamesOfEveryLengthAreKeptWithTheSymbol) {
  const std::vector<size_t> lengths = {0, 1, 7, 8, 9, 15, 16, 17, 31, 33, 100, 4090, 5000};
  for (const bool withArena : {false, true}) {
    TimedAutomataSystem system;
    NodeArenaScope scope(withArena ? system.nodeArena() : nullptr);
    FrameRef frame = FrameRef::createRoot();
    std::vector<SymbolRef> symbols;
    for (size_t length : lengths) {
      std::string name(length, 'n');
      for (size_t i = 0; i < length; ++i) {
        name[i] = char('a' + (i * 7 + length) % 26);
      }
      symbols.push_back(frame.declare(name, type_t::makeBasic(TYPE_INT), nullptr));
      EXPECT_EQ(symbols.back().name(), name) << length;
    }
    for (size_t i = 0; i < lengths.size(); ++i) {
      const std::string name = symbols[i].name();
      ASSERT_EQ(name.size(), lengths[i]);
      SymbolRef found;
      EXPECT_EQ(frame.lookup(name, found), !name.empty()) << lengths[i];
      if (!name.empty()) {
        EXPECT_EQ(found, symbols[i]);
        symbols[i].rename(name + "_renamed");
        symbols[i].rename(name + "_again");
        EXPECT_EQ(symbols[i].name(), name + "_again");
        ASSERT_TRUE(frame.lookup(name, found));  // still indexed under its first name
        EXPECT_EQ(found, symbols[i]);
        EXPECT_FALSE(frame.lookup(name + "_again", found));
      }
    }
  }
}

TEST(RecordMemory, FunctionRecordsAndLocalsLiveInTheModelsArena) {
  TimedAutomataSystem system;
  NodeArenaScope scope(system.nodeArena());
  FunctionRecord* function = nullptr;
  const type_t signature = type_t::makeFunctionType(type_t::makeBasic(TYPE_VOID), {}, {});
  const size_t before = system.nodeArena()->liveBlocks();
  ASSERT_TRUE(system.declareFunction(system.globals(), signature, "f", function));
  EXPECT_GT(system.nodeArena()->liveBlocks(), before);
  FrameRef frame = FrameRef::createChild(system.globals().frame);
  function->body = new BlockStatement(frame);
  for (int32_t i = 0; i < 10; ++i) {
    system.declareVariableIn(*function, frame, type_t::makeBasic(TYPE_INT), "l" + std::to_string(i),
                             recordMemoryConstant(i));
  }
  EXPECT_EQ(function->locals.size(), 10u);
  EXPECT_EQ(function->locals.back().symbol.name(), "l9");
  EXPECT_EQ(function->locals.back().initialiser.text(), "9");
  EXPECT_NE(functionDefinitionText(*function).find("int l9 = 9;"), std::string::npos);
}

}  // namespace
