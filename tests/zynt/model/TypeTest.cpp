/*
 * Checks the type_t handle: how it answers kind questions through prefixes and labels, how it
 * navigates arrays and records, how it prints, copies and substitutes, and how allPartsOf walks
 * it. Types are built with the factories and fixture helpers, asked one question at a time, and
 * compared by text, by kind or by node. Two tests build chains 100000 levels deep and hand them to
 * a thread with a small stack, so a walk that recurses per level crashes there instead of passing
 * unnoticed. Several tables pair a type with its expected text, so a change in the printing format
 * shows up in more than one test.
 */
#include "ModelFixtures.h"
#include "tests/support/SmallStack.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>

using namespace ZYNT;
using namespace ZYNT::test;

namespace {

// A null handle and a node of kind TYPE_UNKNOWN answer kind questions alike. Only the text tells
// them apart: "unknown" for the null handle, "(unknown)" with parentheses for the real node.
TEST(Type, NullAndUnknownAnswerOnlyTheUnknownKind) {
  type_t null;
  type_t unknown = type_t::makeBasic(TYPE_UNKNOWN);
  for (const type_t& t : {null, unknown}) {
    EXPECT_TRUE(t.lacksKind());
    EXPECT_TRUE(t.hasKind(TYPE_UNKNOWN));
    EXPECT_FALSE(t.hasKind(TYPE_INT));
    EXPECT_FALSE(t.isQualifier());
  }
  EXPECT_EQ(null.nodeKind(), TYPE_UNKNOWN);
  EXPECT_EQ(null.text(), "unknown");
  EXPECT_EQ(unknown.text(), "(unknown)");
  // Stripping prefixes from a null handle must give null back, so callers can chain the call
  // without a check of their own.
  EXPECT_TRUE(null.withoutQualifiers().isNull());
}

TEST(Type, KindTestLooksThroughPrefixesAndWrappers) {
  // Four levels, label over reference over const over int. hasKind has to answer yes for the
  // reference, the const and the int, whichever level holds them.
  type_t labelled = type_t::makeLabelled(refOf(constOf(type_t::makeBasic(TYPE_INT))), "T");
  EXPECT_TRUE(labelled.hasKind(TYPE_INT));
  EXPECT_TRUE(labelled.hasKind(CONSTANT_VALUE));
  EXPECT_TRUE(labelled.hasKind(TYPE_REF));
  EXPECT_TRUE(labelled.denotesInteger());

  // Here const sits over a range whose base is int, so three different kinds are all true of one
  // type.
  type_t constRange = constOf(boundedInt(0, 10));
  for (NodeKind k : {CONSTANT_VALUE, TYPE_RANGE, TYPE_INT}) {
    EXPECT_TRUE(constRange.hasKind(k)) << k;
  }
  EXPECT_TRUE(constRange.denotesConstant());
  EXPECT_FALSE(constRange.denotesMutable());

  // An array ends the look-through. Its element is an int, yet the array itself must not answer to
  // TYPE_INT, or arrays would pass as integers.
  type_t array = arrayOf(intType(), 3);
  EXPECT_TRUE(array.denotesArray());
  EXPECT_FALSE(array.hasKind(TYPE_INT));

  type_t real = type_t::makeBasic(REAL_LITERAL);
  EXPECT_TRUE(real.denotesReal());
  EXPECT_FALSE(real.hasKind(TYPE_INT));
  EXPECT_FALSE(type_t::withQualifier(real, CONSTANT_VALUE).hasKind(TYPE_UNKNOWN));
  // A bare REAL_LITERAL type counts as a qualifier although nothing is wrapped in it, so
  // isQualifier does not imply that there is a child to look at.
  EXPECT_TRUE(real.isQualifier());

  // The fits tests are graded: a guard is good enough for a constraint but not for an invariant,
  // while a plain bool passes as a formula.
  EXPECT_TRUE(type_t::makeBasic(TYPE_GUARD).fitsConstraint());
  EXPECT_FALSE(type_t::makeBasic(TYPE_GUARD).fitsInvariant());
  EXPECT_TRUE(boolType().fitsFormula());
  EXPECT_TRUE(type_t::withQualifier(boolType(), PREFIX_WEIGHT).fitsProbability());
  EXPECT_TRUE(type_t::withQualifier(boolType(), PREFIX_URGENT).isQualifier());
  EXPECT_FALSE(array.isQualifier());
}

// Stepping into a prefixed or labelled type must not lose the prefix: an element of a const array
// is itself const, and a field of a const record is const too.
TEST(Type, NavigationPutsPrefixesBack) {
  type_t element = intType();
  type_t plain = arrayOf(element, 4);
  EXPECT_EQ(plain.elementOf(), element);
  type_t constant = constOf(plain);
  type_t e = constant.elementOf();
  EXPECT_EQ(e.nodeKind(), CONSTANT_VALUE);
  // The const node is new, but what it wraps is the original element, reached as child 0.
  EXPECT_EQ(e[0], element);
  EXPECT_EQ(constant.indexType().nodeKind(), TYPE_RANGE);
  // An array of size 4 is indexed by a range whose upper bound is the unevaluated expression "4 -
  // 1", not the literal 3.
  EXPECT_EQ(constant.indexType().bounds().second.text(), "4 - 1");
  // elementOf removes one dimension, whereas elementType goes down through both dimensions to the
  // bool.
  EXPECT_EQ(arrayOf(arrayOf(boolType(), 2), 3).elementType().nodeKind(), TYPE_BOOL);

  // The name "a" is used twice on purpose: fieldPosition has to return the first match, 0, and -1
  // for a name that is absent.
  type_t record = type_t::makeStructType({intType(), boolType(), intType()}, {"a", "b", "a"});
  type_t named = type_t::makeLabelled(constOf(record), "R");
  EXPECT_EQ(named.fieldCount(), 3);
  EXPECT_EQ(named.fieldName(1), "b");
  EXPECT_EQ(named.fieldPosition("a"), 0);
  EXPECT_EQ(named.fieldPosition("c"), -1);
  EXPECT_EQ(named.child(1).nodeKind(), CONSTANT_VALUE);
  EXPECT_TRUE(named.child(1).hasKind(TYPE_BOOL));
}

// denotesConstant and denotesMutable are not opposites. An empty record satisfies both because no
// field contradicts either, a record with one const and one plain field satisfies neither, and so
// does a function type.
TEST(Type, ConstancyOfRecords) {
  type_t empty = type_t::makeStructType({}, {});
  EXPECT_TRUE(empty.denotesConstant());
  EXPECT_TRUE(empty.denotesMutable());
  type_t mixed = type_t::makeStructType({constOf(intType()), intType()}, {"a", "b"});
  EXPECT_FALSE(mixed.denotesConstant());
  EXPECT_FALSE(mixed.denotesMutable());
  type_t function = type_t::makeFunctionType(intType(), {}, {});
  EXPECT_FALSE(function.denotesConstant());
  EXPECT_FALSE(function.denotesMutable());
  EXPECT_FALSE(type_t::makeBasic(TYPE_CLOCK).denotesConstant());
  EXPECT_TRUE(type_t::makeBasic(TYPE_CLOCK).denotesMutable());
}

// The structured form puts every node in parentheses. Kinds without a word of their own print as
// type(number), as the rate invariant row shows, so renumbering the kinds changes that expected
// text.
TEST(Type, StructuredText) {
  struct Case {
    type_t type;
    const char* text;
  } cases[] = {
      {type_t::makeBasic(TYPE_INT), "(int)"},
      {constOf(type_t::makeBasic(TYPE_INT)), "(const (int))"},
      {type_t::makeStructType({type_t::makeBasic(TYPE_INT)}, {"x"}), "(struct x:(int))"},
      {boundedInt(0, 10), "(range (int) \"0\" \"10\")"},
      {type_t::makeBasic(TYPE_RATE_INVARIANT), "(type(104))"},
      {type_t::makeBasic(TYPE_INSTANCE_LINE), "(instance line)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.type.text(), c.text);
  }
  std::ostringstream out;
  // Streaming a type must give the same form as text().
  out << type_t::makeBasic(TYPE_CLOCK);
  EXPECT_EQ(out.str(), "(clock)");
}

TEST(Type, DeclarationText) {
  FrameRef frame = FrameRef::createRoot();
  // N has to be declared in a frame first, because the array size in the table refers to the
  // symbol and prints its name.
  SymbolRef n = frame.declare("N", constOf(type_t::makeBasic(TYPE_INT)), nullptr);
  // A scalar set of size 3 is stored as the range 0 to 3 - 1 under a label starting with "#". The
  // declaration form shows "scalar[3]", so it recovers the size and hides this label, while an
  // ordinary label such as "T" replaces the type it covers.
  type_t scalar = type_t::makeLabelled(rangeOf(TYPE_SCALAR, num(0), bin(SUBTRACT, num(3), num(1))), "#scalarset0");
  struct Case {
    type_t type;
    const char* text;
  } cases[] = {
      {boundedInt(0, 10), "int[0,10]"},
      {intType(), "int"},
      {constOf(type_t::makeBasic(TYPE_INT)), "const int"},
      {arrayOf(boolType(), 5), "bool[5]"},
      {arrayOf(intType(), id(n)), "int[N]"},
      {arrayOf(arrayOf(intType(), 3), 2), "int[2][3]"},
      {type_t::makeAlias("T", boundedInt(0, 10)), "typedef int[0,10] T"},
      {type_t::makeAlias("A", arrayOf(intType(), 3)), "typedef int A[3]"},
      {type_t::makeLabelled(boundedInt(0, 10), "T"), "T"},
      {type_t::makeBasic(TYPE_CHANNEL), "chan"},
      {type_t::withQualifier(type_t::withQualifier(type_t::makeBasic(TYPE_CHANNEL), PREFIX_URGENT), PREFIX_BROADCAST),
       "urgent broadcast chan"},
      {type_t::withQualifier(intType(), PREFIX_META), "meta int"},
      {scalar, "scalar[3]"},
      {type_t::makeStructType({intType(), arrayOf(boolType(), 2)}, {"a", "b"}), "struct { int a; bool b[2]; }"},
      {type_t::makeBasic(TYPE_LOCATION), "type(100)"},
      {type_t(), "unknown"},
  };
  // Nested arrays print the outer dimension first: two arrays of three ints give int[2][3]. In a
  // typedef the dimensions move behind the new name. The urgent prefix was applied before
  // broadcast and is also printed before it.
  for (const Case& c : cases) {
    // The structured text is added to a failure because it shows the nesting that the declaration
    // form flattens.
    EXPECT_EQ(c.type.declarationText(), c.text) << c.type.text();
  }
}

// A declarator splits the type around the name: prefixes and base type in front, then "&" for a
// reference, then the name, then the dimensions. A reference to an array of 4 therefore reads "int
// &a[4]". A labelled index type prints its label, so the range 0 to 3 called R gives a[R] and not
// a[4].
TEST(Type, DeclaratorPlacesNameReferenceAndDimensions) {
  struct Case {
    type_t type;
    const char* text;
  } cases[] = {
      {arrayOf(boundedInt(0, 10), 3), "int[0,10] a[3]"},
      {refOf(intType()), "int &a"},
      {refOf(constOf(intType())), "const int &a"},
      {arrayOf(intType(), 3), "int a[3]"},
      {arrayOf(arrayOf(boolType(), 3), 2), "bool a[2][3]"},
      {refOf(arrayOf(intType(), 4)), "int &a[4]"},
      {constOf(arrayOf(intType(), 4)), "const int a[4]"},
      {type_t::makeArrayType(intType(), type_t::makeLabelled(boundedInt(0, 3), "R")), "int a[R]"},
      {type_t::makeBasic(TYPE_CLOCK), "clock a"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.type.declaratorText("a"), c.text) << c.type.text();
  }
}

// withName and substituted return copies. Each check on the result is paired with one on the
// source, since other handles may share its nodes.
TEST(Type, CopiesRenameLabelsAndSubstituteBounds) {
  FrameRef frame = FrameRef::createRoot();
  SymbolRef n = frame.declare("n", intType(), nullptr);
  type_t t = type_t::makeLabelled(rangeOf(TYPE_INT, num(0), id(n)), "P::");
  type_t renamed = t.withName("P::", "p1::");
  EXPECT_EQ(renamed.childName(0), "p1::");
  EXPECT_EQ(t.childName(0), "P::");
  type_t substituted = t.substituted(n, num(7));
  // Child 0 of the label is the range, and its upper bound n has become 7 in the copy only.
  EXPECT_EQ(substituted[0].bounds().second.text(), "7");
  EXPECT_EQ(t[0].bounds().second.text(), "n");
}

// makeBoundedLike takes the bounds from a model range but carries its own source span. Children 1
// and 2 are the holders of the lower and upper bound, and the results must refer to the model's
// holders rather than to copies.
TEST(Type, RangesCanShareTheBoundsOfAnother) {
  const type_t model = rangeOf(TYPE_INT, num(-3), num(3));
  const type_t first = type_t::makeBoundedLike(type_t::makeBasic(TYPE_INT), model, SourceSpan(10, 13));
  const type_t second = type_t::makeBoundedLike(type_t::makeBasic(TYPE_INT), model, SourceSpan(20, 23));
  EXPECT_EQ(first.nodeKind(), TYPE_RANGE);
  EXPECT_EQ(first.sourceSpan(), SourceSpan(10, 13));
  EXPECT_EQ(second.sourceSpan(), SourceSpan(20, 23));
  EXPECT_TRUE(first[1] == second[1]);
  EXPECT_TRUE(first[2] == model[2]);
  EXPECT_EQ(second.bounds().first.text(), "-3");
  EXPECT_EQ(first.text(), R"((range (int) "-3" "3"))");
  // A copy that substitutes a bound leaves the shared holders alone.
  const type_t copied = first.substituted(SymbolRef(), num(0));
  // The null symbol matches nothing, so the text stays the same, yet the copy has holder nodes of
  // its own. Equality of holders is thus stricter than equality of text.
  EXPECT_FALSE(copied[1] == first[1]);
  EXPECT_EQ(copied.text(), first.text());
}

// A process type takes its children, names and order from the frame. Turning an instance type into
// a process copy changes the kind and keeps the children.
TEST(Type, ProcessTypesFromFrames) {
  FrameRef frame = FrameRef::createRoot();
  frame.declare("a", intType(), nullptr);
  frame.declare("b", boolType(), nullptr);
  type_t process = type_t::makeProcessType(frame);
  EXPECT_EQ(process.nodeKind(), TYPE_PROCESS);
  // This has to stop the test when it fails, because the next check reads the child at index 1.
  ASSERT_EQ(process.childCount(), 2);
  EXPECT_EQ(process.childName(1), "b");
  type_t copy = type_t::makeProcessCopy(type_t::makeInstanceType(frame));
  EXPECT_EQ(copy.nodeKind(), TYPE_PROCESS_COPY);
  EXPECT_EQ(copy.childName(0), "a");
  EXPECT_EQ(type_t::makeLscInstanceType(frame).nodeKind(), TYPE_LSC_INSTANCE);
}

// Chains of type names as long typedef chains make them (each name a label
// over the type of the previous one) are navigated, tested for constancy,
// printed, copied and released on a thread
// with a small stack, which a walk that recursed once per level overflows.
TEST(Type, LongChainsOfNamesAreNavigatedAndReleasedWithoutRecursion) {
  // Carries the input to the small-stack thread and the results back. The starting values are the
  // opposite of what is expected, so a body that never ran cannot pass.
  struct Work {
    type_t chain;
    NodeKind elementKind = TYPE_UNKNOWN;
    bool elementIsConstant = false;
    bool chainIsConstant = false;
    bool chainIsMutable = true;
    std::string text;
    std::string renamedText;
    std::string substitutedText;
  } work;
  const int depth = 100000;
  work.chain = arrayOf(boolType(), 3);
  for (int i = 0; i < depth; ++i) {
    // Step 0 adds the const prefix and the later steps add labels, so T1 is the innermost name,
    // directly over the const array, and T99999 the outermost.
    work.chain = i == 0 ? constOf(work.chain) : type_t::makeLabelled(work.chain, "T" + std::to_string(i));
  }
  test_support::runOnSmallStack([&work] {
    Work& w = work;
    type_t element = w.chain.elementOf();
    w.elementKind = element.withoutQualifiers().nodeKind();
    w.elementIsConstant = element.denotesConstant();
    w.chainIsConstant = w.chain.denotesConstant();
    w.chainIsMutable = w.chain.denotesMutable();
    w.text = w.chain.text();
    // "T1" and "U1" are equally long, so the renamed text must have exactly the length of the
    // original.
    w.renamedText = w.chain.withName("T1", "U1").text();
    w.substitutedText = w.chain.substituted(SymbolRef(), expression_t::makeInteger(0)).text();
    // Both handles are dropped inside the thread, so that the release of the whole chain also runs
    // on the small stack. Left to the destructor of Work, it would run on the caller's stack and
    // prove nothing.
    element = type_t();
    w.chain = type_t();
  });
  EXPECT_EQ(work.elementKind, TYPE_BOOL);
  EXPECT_TRUE(work.elementIsConstant);
  EXPECT_TRUE(work.chainIsConstant);
  EXPECT_FALSE(work.chainIsMutable);
  const std::string innermost = "(label T1:(const (array (bool) (range (int) \"0\" \"3 - 1\"))))";
  // The text is very long, so a failure prints only its last 200 characters.
  EXPECT_NE(work.text.find(innermost), std::string::npos) << work.text.substr(work.text.size() - 200);
  EXPECT_EQ(work.text.size(), work.renamedText.size());
  EXPECT_NE(work.renamedText.find("(label U1:(const"), std::string::npos);
  EXPECT_EQ(work.substitutedText, work.text);
  EXPECT_TRUE(work.chain.isNull());
}

// A judge that writes each part it is asked about ("kind" or "-" for the
// null handle) and gives the verdict the table names for that kind; other
// parts descend into everything they hold.
struct LoggingJudge {
  std::map<NodeKind, PartVerdict> verdicts;
  std::string log;

  PartVerdict operator()(const type_t& part) {
    // The null handle answers TYPE_UNKNOWN like an unknown node does, so it gets its own mark in
    // the log. In the verdict table both share the TYPE_UNKNOWN entry.
    log += (part.isNull() ? std::string("-") : std::to_string(part.nodeKind())) + " ";
    const auto found = verdicts.find(part.nodeKind());
    return found != verdicts.end() ? found->second : PartVerdict::DescendAll;
  }
};

TEST(Type, AllPartsJudgesWhatEachVerdictDescendsInto) {
  using V = PartVerdict;
  // struct { const int[0,3] a; clock b[2]; chan c; } with a null field.
  const type_t record = type_t::makeStructType(
      {constOf(boundedInt(0, 3)), arrayOf(type_t::makeBasic(TYPE_CLOCK), 2), type_t::makeBasic(TYPE_CHANNEL), type_t()},
      {"a", "b", "c", "d"});
  struct Case {
    const char* what;
    type_t type;
    std::map<NodeKind, PartVerdict> verdicts;
    std::string log;
    bool passes;
  };
  // In the first row the record (119) is descended into fully. Its fields give const, range and
  // int (79 117 97), then array and clock (80 96), then the channel (101) and the null field.
  // Neither the range bounds nor the array size appear, since Descend takes child 0 alone.
  const Case cases[] = {
      {"descend follows child 0 only: no range bounds, no array size",
       record,
       {{CONSTANT_VALUE, V::Descend}, {TYPE_RANGE, V::Descend}, {ARRAY_INDEXING, V::Descend}},
       "119 79 117 97 80 96 101 - ",
       true},
      {"descend-all takes every child in order",
       type_t::makeArrayType(type_t::makeBasic(TYPE_BOOL), type_t::makeBasic(TYPE_INT)),
       {},
       "80 98 97 ",
       true},
      {"a rejected part ends the walk",
       record,
       {{CONSTANT_VALUE, V::Descend}, {TYPE_RANGE, V::Reject}},
       "119 79 117 ",
       false},
      {"an accepted part is not looked into", record, {{TYPE_STRUCT, V::Accept}}, "119 ", true},
      {"the null type is judged once", type_t(), {{TYPE_UNKNOWN, V::Descend}}, "- ", true},
      {"the null type can be rejected", type_t(), {{TYPE_UNKNOWN, V::Reject}}, "- ", false},
  };
  for (const Case& c : cases) {
    LoggingJudge judge{c.verdicts, ""};
    // The judge is passed by reference wrapper so that the log is written to this object and not
    // to a copy.
    const bool passes = allPartsOf(c.type, std::ref(judge));
    EXPECT_EQ(judge.log, c.log) << c.what;
    EXPECT_EQ(passes, c.passes) << c.what;
  }
}

TEST(Type, AllPartsOfADeepTypeDoesNotRecurse) {
  const int depth = 100000;
  type_t chain = type_t::makeStructType({boolType(), type_t::makeBasic(TYPE_CLOCK)}, {"f", "g"});
  for (int i = 0; i < depth; ++i) {
    // Every even step puts a const under its label, so the chain holds 100000 labels and 50000
    // const nodes.
    chain = type_t::makeLabelled(i % 2 == 0 ? constOf(chain) : chain, "T" + std::to_string(i));
  }
  int judged = 0;
  bool clockFree = true, everyPartPasses = false;
  test_support::runOnSmallStack([&] {
    everyPartPasses = allPartsOf(chain, [&](const type_t& part) {
      ++judged;
      // Wrappers are followed through child 0 and the record through both fields, which gives
      // 100000 + 50000 + 3 = 150003 judged parts.
      return part.wrapsType() ? PartVerdict::Descend : PartVerdict::DescendAll;
    });
    clockFree = allPartsOf(chain, [](const type_t& part) {
      // The clock is the last field of the innermost record, so the rejection comes only after the
      // whole chain has been walked.
      return part.nodeKind() == TYPE_CLOCK ? PartVerdict::Reject : PartVerdict::DescendAll;
    });
  });
  EXPECT_TRUE(everyPartPasses);
  // Labels, the const prefixes of every other one, the record and its two
  // fields.
  EXPECT_EQ(judged, depth + depth / 2 + 3);
  EXPECT_FALSE(clockFree);
}

TEST(Type, RecordsWhoseFieldsAreOneTypeAnswerLikeAnyRecord) {
  // A list of literals gives its record one type node for every field; a
  // record of equal but distinct nodes, or of labelled fields, must answer
  // every question alike.
  const type_t field = boundedInt(0, 10);
  const int32_t n = 5;
  // All five handles in this vector refer to one node. The other record below gets five nodes with
  // equal content.
  const type_t oneType = type_t::makeStructType(std::vector<type_t>(n, field), std::vector<std::string>(n));
  std::vector<type_t> distinct;
  for (int32_t i = 0; i < n; ++i) {
    distinct.push_back(boundedInt(0, 10));
  }
  const type_t separate = type_t::makeStructType(distinct, std::vector<std::string>(n));
  ASSERT_EQ(oneType.childCount(), n);
  EXPECT_EQ(oneType.fieldCount(), n);
  for (int32_t i = 0; i < n; ++i) {
    EXPECT_EQ(oneType[i], field) << i;
    EXPECT_EQ(oneType.child(i), field) << i;
    EXPECT_EQ(oneType.childName(i), "") << i;
    EXPECT_EQ(oneType.fieldName(i), "") << i;
    EXPECT_TRUE(constOf(oneType).child(i).hasKind(CONSTANT_VALUE)) << i;
    EXPECT_TRUE(constOf(oneType).child(i).hasKind(TYPE_RANGE)) << i;
  }
  EXPECT_EQ(oneType.text(), separate.text());
  EXPECT_EQ(oneType.declarationText(), separate.declarationText());
  EXPECT_EQ(oneType.declaratorText("r"), separate.declaratorText("r"));
  // All the names are empty, so the first of the equal matches is returned.
  EXPECT_EQ(oneType.fieldPosition(""), 0);
  EXPECT_EQ(oneType.denotesConstant(), separate.denotesConstant());
  EXPECT_TRUE(constOf(oneType).denotesConstant());
  int parts = 0;
  EXPECT_TRUE(allPartsOf(oneType, [&](const type_t& part) {
    ++parts;
    return part.hasKind(TYPE_STRUCT) ? PartVerdict::DescendAll : PartVerdict::Accept;
  }));
  // The shared node is judged once for each field that uses it, not once per node: one record plus
  // five fields.
  EXPECT_EQ(parts, 1 + n);
  // Copies keep every field.
  SymbolRef unused;
  // None of these three copies has anything to change: no field is called "a" and the symbol is
  // null. Each still has to keep all five fields, and the bound must remain 10 rather than become
  // the 3 offered as replacement.
  for (const type_t& copy :
       {oneType.withName("a", "b"), oneType.substituted(unused, num(3)), type_t::makeProcessCopy(oneType)}) {
    ASSERT_EQ(copy.childCount(), n);
    for (int32_t i = 0; i < n; ++i) {
      EXPECT_TRUE(copy[i].hasKind(TYPE_RANGE)) << i;
      EXPECT_EQ(copy[i].bounds().second.intValue(), 10) << i;
    }
  }
  // Fields of no type, and labelled fields of one type.
  const type_t unknowns = type_t::makeStructType(std::vector<type_t>(3), std::vector<std::string>(3));
  // Unnamed fields print without a name and colon, unlike "x:(int)" in the structured text table.
  EXPECT_EQ(unknowns.text(), "(struct unknown unknown unknown)");
  const type_t named = type_t::makeStructType({field, field}, {"lo", "hi"});
  EXPECT_EQ(named.childName(1), "hi");
  EXPECT_EQ(named[1], field);
  EXPECT_EQ(named.fieldPosition("hi"), 1);
}

}  // namespace
