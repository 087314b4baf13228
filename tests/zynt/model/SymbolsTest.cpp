/*
 * Checks how frames declare, find, remove, move and print symbols, and what becomes of a symbol
 * when its frame goes. A frame keeps its symbols in order of declaration and finds them by name,
 * index or handle. A symbol links back to one owning frame: appending it elsewhere leaves that
 * link alone, while moving it passes it on. The link does not keep the frame alive, so a symbol
 * that outlives its owner answers a null frame.
 */
#include "ModelFixtures.h"

#include "zynt/model/Exceptions.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace ZYNT;
using namespace ZYNT::test;

namespace {

TEST(Frame, LookupWalksOutwardInnermostFirst) {
  FrameRef root = FrameRef::createRoot();
  FrameRef child = FrameRef::createChild(root);
  FrameRef grandchild = FrameRef::createChild(child);
  SymbolRef outer = root.declare("x", intType(), nullptr);
  SymbolRef inner = child.declare("x", boolType(), nullptr);
  SymbolRef only = root.declare("g", intType(), nullptr);

  SymbolRef found;
  // The grandchild declares nothing, so the search goes to its parent and stops at the inner x
  // before it can reach the root's.
  ASSERT_TRUE(grandchild.lookup("x", found));
  EXPECT_EQ(found, inner);
  ASSERT_TRUE(grandchild.lookup("g", found));
  EXPECT_EQ(found, only);
  ASSERT_TRUE(root.lookup("x", found));
  EXPECT_EQ(found, outer);

  // A failed lookup must leave the output handle as it was; starting from a known symbol makes an
  // overwrite show.
  SymbolRef untouched = only;
  EXPECT_FALSE(root.lookup("nowhere", untouched));
  EXPECT_EQ(untouched, only);
  EXPECT_THROW(root.parent(), NoParentException);
  EXPECT_EQ(grandchild.parent(), child);
  EXPECT_TRUE(child.isNested());
  EXPECT_FALSE(root.isNested());
  // Unlike lookup, indexOfName does not go on to the parent: g is found from the grandchild but
  // has no index in the child.
  EXPECT_EQ(child.indexOfName("g"), -1);
}

TEST(Frame, LaterDeclarationTakesOverTheName) {
  FrameRef frame = FrameRef::createRoot();
  SymbolRef first = frame.declare("a", intType(), nullptr);
  SymbolRef second = frame.declare("a", intType(), nullptr);
  SymbolRef unnamed = frame.declare("", intType(), nullptr);
  SymbolRef found;
  ASSERT_TRUE(frame.lookup("a", found));
  EXPECT_EQ(found, second);
  // The first a keeps its slot and can still be found by handle, although the name now leads to
  // index 1. An unnamed symbol takes a slot too, but the empty name finds nothing.
  EXPECT_EQ(frame.symbolCount(), 3);
  EXPECT_EQ(frame.indexOfName("a"), 1);
  EXPECT_EQ(frame.indexOfSymbol(first), 0);
  EXPECT_EQ(frame.symbolAt(2), unnamed);
  EXPECT_EQ(frame.indexOfName(""), -1);
  EXPECT_EQ(first.frame(), frame);
}

TEST(Frame, RemoveKeepsOrderAndTakesOwnership) {
  FrameRef other = FrameRef::createRoot();
  SymbolRef foreign = other.declare("f", intType(), nullptr);
  FrameRef frame = FrameRef::createRoot();
  SymbolRef a = frame.declare("a", intType(), nullptr);
  SymbolRef b = frame.declare("b", intType(), nullptr);
  frame.append(foreign);
  EXPECT_EQ(foreign.frame(), other);
  // Removal closes the gap, so b moves from index 1 to 0 and f from 2 to 1. It also makes the
  // frame the owner of what remains: foreign, until now linked to the frame that declared it,
  // changes hands.
  frame.remove(a);
  ASSERT_EQ(frame.symbolCount(), 2);
  EXPECT_EQ(frame.symbolAt(0), b);
  EXPECT_EQ(frame.symbolAt(1), foreign);
  EXPECT_EQ(frame.indexOfName("b"), 0);
  EXPECT_EQ(frame.indexOfName("f"), 1);
  EXPECT_EQ(frame.indexOfName("a"), -1);
  EXPECT_EQ(foreign.frame(), frame);
}

TEST(Frame, MoveSymbolsHandsOverOwnership) {
  FrameRef source = FrameRef::createRoot();
  FrameRef destination = FrameRef::createRoot();
  SymbolRef a = source.declare("a", intType(), nullptr);
  SymbolRef b = source.declare("b", intType(), nullptr);
  source.moveSymbolsTo(destination);
  EXPECT_EQ(source.symbolCount(), 0);
  SymbolRef found;
  EXPECT_FALSE(source.lookup("a", found));
  ASSERT_TRUE(destination.lookup("b", found));
  EXPECT_EQ(found, b);
  EXPECT_EQ(a.frame(), destination);
  EXPECT_EQ(b.frame(), destination);

  FrameRef merged = FrameRef::createRoot();
  // Appending shares the symbols: merged lists both, yet they stay owned by destination.
  merged.appendAll(destination);
  EXPECT_EQ(merged.symbolCount(), 2);
  EXPECT_EQ(a.frame(), destination);
}

// Small frames are searched, large ones indexed: both answer alike for
// every size around the switch, for later declarations of a name, unnamed
// symbols, removal and lookups from a child frame.
TEST(Frame, LookupAnswersAlikeForEveryFrameSize) {
  for (int size : {1, 7, 8, 9, 17, 300}) {
    FrameRef frame = FrameRef::createRoot();
    FrameRef child = FrameRef::createChild(frame);
    std::vector<SymbolRef> symbols;
    for (int i = 0; i < size; ++i) {
      symbols.push_back(frame.declare("s" + std::to_string(i), intType(), nullptr));
    }
    // The unnamed symbol sits at index size and the second s0 at size + 1; with size 7 these are 7
    // and 8, after s0 to s6.
    frame.declare("", intType(), nullptr);
    SymbolRef later = frame.declare("s0", boolType(), nullptr);
    SymbolRef found;
    for (int i = 1; i < size; ++i) {
      ASSERT_TRUE(child.lookup("s" + std::to_string(i), found)) << size << " s" << i;
      EXPECT_EQ(found, symbols[size_t(i)]) << size << " s" << i;
      EXPECT_EQ(frame.indexOfName("s" + std::to_string(i)), i) << size;
    }
    ASSERT_TRUE(child.lookup("s0", found)) << size;
    EXPECT_EQ(found, later) << size;
    EXPECT_EQ(frame.indexOfName("s0"), size + 1) << size;
    EXPECT_EQ(frame.indexOfName(""), -1) << size;
    EXPECT_FALSE(frame.lookup("s" + std::to_string(size), found)) << size;

    // Taking away the later s0 brings the earlier one back under that name, and taking that away
    // too leaves none. Of size + 2 symbols, size remain.
    frame.remove(later);
    ASSERT_TRUE(child.lookup("s0", found)) << size;
    EXPECT_EQ(found, symbols[0]) << size;
    frame.remove(symbols[0]);
    EXPECT_FALSE(child.lookup("s0", found)) << size;
    EXPECT_EQ(frame.symbolCount(), size) << size;
  }
}

TEST(Frame, RenameDoesNotReindex) {
  FrameRef frame = FrameRef::createRoot();
  SymbolRef s = frame.declare("old", intType(), nullptr);
  // The frame keeps finding the symbol by the name it was declared with; rename changes just what
  // the symbol itself answers.
  s.rename("new");
  SymbolRef found;
  EXPECT_TRUE(frame.lookup("old", found));
  EXPECT_FALSE(frame.lookup("new", found));
  EXPECT_EQ(s.name(), "new");
}

// A symbol that outlives its frame answers no frame instead of a dangling one.
TEST(Frame, DyingFrameClearsOwnerLinks) {
  SymbolRef survivor;
  SymbolRef appended;
  FrameRef keeper = FrameRef::createRoot();
  {
    FrameRef frame = FrameRef::createRoot();
    survivor = frame.declare("s", intType(), nullptr);
    appended = keeper.declare("k", intType(), nullptr);
    frame.append(appended);
  }
  EXPECT_TRUE(survivor.frame().isNull());
  EXPECT_EQ(survivor.name(), "s");
  EXPECT_EQ(appended.frame(), keeper);
}

// A large frame goes with its symbols whatever their place in it: those
// held elsewhere (directly, or through the bounds of another survivor's
// type) survive without a link to it, and the types that name symbols of
// the same frame go with them.
TEST(Frame, ManySymbolsGoWithTheirFrameAndSurvivorsLoseTheirLink) {
  std::vector<SymbolRef> survivors;
  {
    FrameRef frame = FrameRef::createRoot();
    // Declared after the frame and so destroyed before it: when the frame goes, this vector no
    // longer holds any symbol.
    std::vector<SymbolRef> all;
    for (int32_t i = 0; i < 40; ++i) {
      type_t type = intType();
      if (i >= 3 && i % 3 == 0) {
        // From 3 on, each third symbol has a range bounded by two earlier ones: v3 by v2 and v1,
        // v39 by v38 and v19.
        type = rangeOf(TYPE_INT, expression_t::makeIdentifier(all[size_t(i) - 1]),
                       expression_t::makeIdentifier(all[size_t(i) / 2]));
      }
      all.push_back(frame.declare("v" + std::to_string(i), type, nullptr));
    }
    for (size_t i : {0, 3, 8, 17, 39}) {
      survivors.push_back(all[i]);
    }
  }
  const std::vector<std::string> names = {"v0", "v3", "v8", "v17", "v39"};
  for (size_t i = 0; i < survivors.size(); ++i) {
    EXPECT_EQ(survivors[i].name(), names[i]);
    EXPECT_TRUE(survivors[i].frame().isNull()) << names[i];
  }
  // v3's bounds name v2 and v1, which live on through them.
  const auto [lower, upper] = survivors[1].declaredType().bounds();
  EXPECT_EQ(lower.symbol().name(), "v2");
  EXPECT_EQ(upper.symbol().name(), "v1");
  EXPECT_TRUE(lower.symbol().frame().isNull());
  EXPECT_TRUE(upper.symbol().frame().isNull());
}

TEST(Frame, HandlesSurviveSelfAssignment) {
  FrameRef frame = FrameRef::createRoot();
  SymbolRef s = frame.declare("a", intType(), nullptr);
  FrameRef& f = frame;
  // The handle may be the last one to its object, so letting go of the old value before taking the
  // new one would destroy what it is about to hold.
  frame = f;
  SymbolRef& r = s;
  s = r;
  type_t t = intType();
  type_t& tr = t;
  t = tr;
  expression_t e = num(1);
  expression_t& er = e;
  e = er;
  EXPECT_EQ(frame.symbolAt(0), s);
  EXPECT_EQ(s.name(), "a");
  EXPECT_EQ(t.nodeKind(), TYPE_RANGE);
  EXPECT_EQ(e.intValue(), 1);
  // Assigning an operand of the held node to the handle keeps it alive.
  expression_t sum = bin(ADD, num(2), num(3));
  sum = sum.operand(1);
  EXPECT_EQ(sum.intValue(), 3);
}

TEST(Frame, Text) {
  FrameRef frame = FrameRef::createRoot();
  std::ostringstream empty;
  empty << frame;
  EXPECT_EQ(empty.str(), "{}");
  SymbolRef a = frame.declare("a", type_t::makeBasic(TYPE_INT), nullptr);
  frame.declare("b", type_t::makeBasic(TYPE_BOOL), nullptr);
  std::ostringstream full;
  full << frame;
  EXPECT_EQ(full.str(), "{(int) a, (bool) b}");
  std::ostringstream one;
  // A symbol prints alone just as it does inside the frame's braces.
  one << a;
  EXPECT_EQ(one.str(), "(int) a");
}

}  // namespace
