// Round trips of the model text printers through the parser. The scenario
// translator prints functions and variable declarations of a parsed model
// and hands the print to the parser again, so a print must read back without
// errors to the same declarations. Each case reads a declaration text into a
// model (parser, builders and type checker), prints the declarations, reads
// the print into a second model and prints that again: both readings must
// be free of errors, the second print must equal the first, and both models
// must hold declarations of the same meaning (compared node by node, not by
// their text). A few cases also fix the first print exactly. Cases that fail
// because of a fault in the printers or the reader stay in the tables as
// known failures, skipped with the reason.

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "zynt/load/ModelEntryPoints.h"
#include "zynt/model/Declarations.h"
#include "zynt/model/Statement.h"
#include "zynt/model/System.h"

namespace {

// Where the declarations are read: as the global declarations of a model, or
// as the local declarations of its one template (where the scenario
// translator puts the functions it prints).
enum class Scope { Global, Template };

struct RoundTripCase {
  const char* name;
  const char* declarations;
  // The first print of the declarations, exactly; nullptr when
  // the case checks stability alone.
  const char* golden = nullptr;
  // Cases kept as known failures of the printers or the reader say why:
  // the print does not read back to the same print (or golden) ...
  const char* textFault = nullptr;
  // ... or does not read back to the same meaning. nullptr when it does.
  const char* meaningFault = nullptr;
};

// The meaning of declarations, told without the model text printers: every
// expression as a tree of node kinds with its value and the name of its
// symbol, every declared name with its structured type, every statement by
// its form. Two readings mean the same when their descriptions are equal.
class MeaningDump : public ZYNT::StatementVisitor {
 public:
  explicit MeaningDump(const ZYNT::FunctionRecord* function) : function(function) {}

  static std::string expression(const ZYNT::expression_t& e) {
    if (e.isNull()) {
      return "_";
    }
    std::string result = std::to_string(int(e.nodeKind()));
    if (e.nodeKind() == ZYNT::REAL_LITERAL) {
      char buffer[64];
      std::snprintf(buffer, sizeof buffer, "=%a", e.realValue());
      result += buffer;
    } else {
      result += "=" + std::to_string(e.intValue());
    }
    if (!e.symbol().isNull()) {
      result += ":" + e.symbol().name();
    }
    result += "(";
    for (int32_t i = 0; i < e.operandCount(); ++i) {
      result += (i > 0 ? "," : "") + expression(e.operand(i));
    }
    return result + ")";
  }

  static std::string symbol(const ZYNT::SymbolRef& s) { return s.name() + ":" + s.declaredType().text(); }

  std::string statement(ZYNT::Statement* s) {
    if (s == nullptr) {
      out += "null;";
    } else {
      s->acceptVisitor(*this);
    }
    return out;
  }

  int32_t onEmptyStatement(ZYNT::EmptyStatement*) override { return add(";"); }
  int32_t onExprStatement(ZYNT::ExprStatement* s) override { return add(expression(s->expr) + ";"); }
  int32_t onAssertStatement(ZYNT::AssertStatement* s) override { return add("assert " + expression(s->expr) + ";"); }
  int32_t onForStatement(ZYNT::ForStatement* s) override {
    add("for(" + expression(s->init) + ";" + expression(s->cond) + ";" + expression(s->step) + ")");
    return statement(s->stat), 0;
  }
  int32_t onIterationStatement(ZYNT::IterationStatement* s) override {
    add("for(" + symbol(s->symbol) + ")");
    return statement(s->stat), 0;
  }
  int32_t onWhileStatement(ZYNT::WhileStatement* s) override {
    add("while(" + expression(s->cond) + ")");
    return statement(s->stat), 0;
  }
  int32_t onDoWhileStatement(ZYNT::DoWhileStatement* s) override {
    add("do ");
    statement(s->stat);
    return add("while(" + expression(s->cond) + ");");
  }
  int32_t onBlockStatement(ZYNT::BlockStatement* s) override {
    // Braces around one statement that declare nothing add no meaning
    // (a loop body read back from its print is such a block).
    if ((s->frame.isNull() || s->frame.symbolCount() == 0) && s->stats.size() == 1) {
      return statement(s->stats.front()), 0;
    }
    add("{");
    block(*s);
    return add("}");
  }
  int32_t onSwitchStatement(ZYNT::SwitchStatement* s) override {
    add("switch(" + expression(s->cond) + "){");
    block(*s);
    return add("}");
  }
  int32_t onCaseStatement(ZYNT::CaseStatement* s) override {
    add("case " + expression(s->cond) + ":");
    return block(*s);
  }
  int32_t onDefaultStatement(ZYNT::DefaultStatement* s) override {
    add("default:");
    return block(*s);
  }
  int32_t onIfStatement(ZYNT::IfStatement* s) override {
    add("if(" + expression(s->cond) + ")");
    statement(s->trueCase);
    if (s->falseCase != nullptr) {
      add("else ");
      statement(s->falseCase);
    }
    return 0;
  }
  int32_t onBreakStatement(ZYNT::BreakStatement*) override { return add("break;"); }
  int32_t onContinueStatement(ZYNT::ContinueStatement*) override { return add("continue;"); }
  int32_t onReturnStatement(ZYNT::ReturnStatement* s) override { return add("return " + expression(s->value) + ";"); }

 private:
  int32_t add(const std::string& text) {
    out += text;
    return 0;
  }

  // The names the block declares, in order (with the initialiser of each
  // local of the function), then its statements.
  int32_t block(ZYNT::BlockStatement& b) {
    if (!b.frame.isNull()) {
      for (int32_t i = 0; i < b.frame.symbolCount(); ++i) {
        const ZYNT::SymbolRef s = b.frame.symbolAt(i);
        add("decl " + symbol(s));
        for (const ZYNT::VariableRecord& local : function->locals) {
          if (s.userData() == &local) {
            add("=" + expression(local.initialiser));
          }
        }
        add(";");
      }
    }
    for (ZYNT::Statement* s : b.stats) {
      statement(s);
    }
    return 0;
  }

  const ZYNT::FunctionRecord* function;
  std::string out;
};

// The meaning of a scope's declarations, one line per declared name in the
// order of declaration (the order of the scope's frame); the built-in clock
// is left out.
std::string meaning(const ZYNT::declarations_t& d, bool skipFirst) {
  std::string result;
  for (int32_t i = 0; !d.frame.isNull() && i < d.frame.symbolCount(); ++i) {
    const ZYNT::SymbolRef s = d.frame.symbolAt(i);
    if (s.declaredType().nodeKind() == ZYNT::TYPE_DEF) {
      result += "type " + MeaningDump::symbol(s) + "\n";
      continue;
    }
    for (const ZYNT::VariableRecord& v : d.variables) {
      if (s.userData() == &v && !(skipFirst && &v == &d.variables.front())) {
        result += "variable " + MeaningDump::symbol(v.symbol) + " = " + MeaningDump::expression(v.initialiser) + "\n";
      }
    }
    for (const ZYNT::FunctionRecord& f : d.functions) {
      if (s.userData() != &f) {
        continue;
      }
      const ZYNT::type_t type = f.symbol.declaredType();
      std::string line = "function " + MeaningDump::symbol(f.symbol) + " parameters";
      for (int32_t p = 1; p < type.childCount(); ++p) {
        line += " " + type.childName(p);
      }
      MeaningDump body(&f);
      result += line + " body " + body.statement(f.body) + "\n";
    }
  }
  return result;
}

struct Reading {
  bool accepted = false;
  std::string diagnostics;
  std::string text;
  std::string meaning;
};

// A whole textual model around the declarations: one template with one
// location, instantiated by the system line.
std::string modelText(Scope scope, const std::string& declarations) {
  if (scope == Scope::Global) {
    return declarations + "\nprocess P() { state A; init A; }\nsystem P;\n";
  }
  return "process P() {\n" + declarations + "\nstate A; init A; }\nsystem P;\n";
}

// Reads the declarations and prints them again: the global declarations
// without the built-in clock, or the template's local declarations.
Reading readAndPrint(Scope scope, const std::string& declarations) {
  Reading reading;
  ZYNT::TimedAutomataSystem system;
  reading.accepted = ZYNT::loadTextModelBuffer(modelText(scope, declarations).c_str(), system, true);
  for (const ZYNT::ErrorRecord& error : system.errorList()) {
    reading.diagnostics += "  " + error.text() + "\n";
  }
  if (scope == Scope::Global) {
    reading.text = ZYNT::declarationsText(system.globals(), true);
    reading.meaning = meaning(system.globals(), true);
  } else if (!system.templateList().empty()) {
    const ZYNT::declarations_t& local = system.templateList().front().localDeclarations;
    reading.text = ZYNT::declarationsText(local, false);
    reading.meaning = meaning(local, false);
  }
  return reading;
}

const RoundTripCase kCases[] = {
    // ---- Variables.
    {"BoundedIntegers", "int[0,10] a; int[-5,5] b = -3; int c = 7; int[0,10] d = 10; bool on = true, off;"},
    {"ArraysOfRanges", "int[0,3] a[4]; int[-1,1] b[2] = { -1, 1 };",
     "// variables\nint[0,3] a[4];\nint[-1,1] b[2] = { -1, 1 };\n"},
    {"MultiDimensionalArrays", "int m[2][3] = { { 1, 2, 3 }, { 4, 5, 6 } }; bool grid[2][2][2];"},
    {"ArraysIndexedByRangeTypes", "typedef int[0,2] id_t; int[0,5] count[id_t]; bool seen[id_t][2];"},
    {"ArraySizesFromConstantExpressions",
     "const int N = 2; int a[N + 1]; int b[N][N * 2]; bool c = N > 1 ? true : false;",
     "// constants\nconst int N = 2;\n\n// variables\nint a[N + 1];\nint b[N][N * 2];\nbool c = N > 1 ? 1 : 0;\n"},
    {"TypeDefinitions", "typedef int[0,5] small_t; typedef small_t pair_t[2]; small_t s = 2; pair_t p = { 1, 3 };"},
    {"RecordWithFieldNames",
     "typedef struct { int x; bool b; int[0,3] a[2]; } rec_t; rec_t r = { x: 1, b: true, a: { 2, 3 } };"},
    {"RecordWithPositionalInitialiser", "typedef struct { int x; bool b; } rec_t; rec_t r = { 4, false };",
     "// type definitions\ntypedef struct { int x; bool b; } rec_t;\n\n// variables\nrec_t r = { x: 4, b: 0 };\n"},
    {"ConstantRecordsOfIntegers",
     "typedef struct { int x; int y; } p_t; const p_t K = { 1, 2 }; const p_t L = { y: 2, x: 1 };"
     " const struct { p_t p; bool b; } M = { { x: 1, y: 2 }, true }; p_t ps[2] = { K, { 3, 4 } };"},
    {"NestedRecordsInAnArray",
     "typedef struct { int x; struct { bool on; int[0,9] n; } inner; } rec_t;"
     " rec_t rs[2] = { { x: 1, inner: { on: true, n: 2 } }, { x: 2, inner: { on: false, n: 9 } } };",
     "// type definitions\ntypedef struct { int x; struct { bool on; int[0,9] n; } inner; } rec_t;\n\n"
     "// variables\nrec_t rs[2] = { { x: 1, inner: { on: 1, n: 2 } }, { x: 2, inner: { on: 0, n: 9 } } };\n"},
    {"Constants", "const int N = 4; const int[0,N] M = N - 1; const bool B = true; int a[N] = { 1, 2, 3, M };"},
    {"ConstantArray", "const int table[3] = { 1, 2, 3 }; int v = table[1];"},
    {"ConstantsInRangeTypes", "const int N = 3; typedef int[0,N - 1] id_t; id_t i = N - 1; int a[N];"},
    {"ConstantOfANamedType", "typedef int[0,3] r_t; const r_t K = 2; r_t v = K;",
     "// type definitions\ntypedef int[0,3] r_t;\n\n// constants\nconst r_t K = 2;\n\n// variables\nr_t v = K;\n"},
    {"ConstantRecordOfNamedTypes",
     "typedef int[0,3] r_t; typedef struct { r_t a[2]; bool b; } s_t;"
     " const s_t S = { a: { 1, 2 }, b: true }; s_t v = S;"},
    {"InitialisersCallingFunctions", "int sq(int x) { return x * x; } const int K = sq(3); int v = sq(2);",
     "// functions\nint sq(int x)\n{\n    return x * x;\n}\n\n\n// constants\nconst int K = sq(3);\n\n"
     "// variables\nint v = sq(2);\n"},
    {"InterleavedKinds",
     "const int N = 2; typedef int[0,N] n_t; n_t a = N; const n_t M = N - 1; int f(n_t x) { return x + M; }"
     " typedef int[0,M] m_t; m_t b = f(0); int g() { return b + a; } const int K = 1;"},
    {"InlineRecordTypes", "struct { int x; bool b; } s = { x: 1, b: false }; struct { int[0,3] a[2]; } t;"},
    {"ArraysOfArrayTypes",
     "typedef int[0,5] small_t; typedef small_t pair_t[2]; pair_t ps[3]; void f(pair_t &p) { p[0] = ps[2][1]; }"},
    {"ClocksAndChannels",
     "typedef int[0,2] id_t; clock x, y; chan c[id_t]; urgent chan u[2]; broadcast chan b;"
     " urgent broadcast chan ub[2][id_t];"},
    {"NegativeRanges", "int[-3,-1] v = -2; int[-10,-5] w[2] = { -10, -5 };"},
    {"MetaVariablesAndScalars", "meta int m; typedef scalar[3] s_t; s_t s; meta bool done[s_t];"},
    {"IntegerExtremes", "int lo = -32768; int hi = 32767; int[-2147483648,2147483647] wide = -2147483648;"},

    // ---- Function headers.
    {"ReferenceParameters", "void set(int &x, const int &y) { x = y; }",
     "// functions\nvoid set(int &x, const int &y)\n{\n    x = y;\n}\n\n"},
    {"ArrayParameters", "int first(const int &a[3], int b[2]) { return a[0] + b[1]; }"},
    {"RecordParameter", "typedef struct { int x; } rec_t; int get(const rec_t &r) { return r.x; }"},
    {"RangeTypedParameters", "typedef int[0,3] id_t; bool same(id_t i, int[0,5] j) { return i == j; }"},
    {"ConstantParameterOfANamedType", "typedef int[0,2] id_t; id_t next(const id_t i) { return (i + 1) % 3; }"},
    {"FunctionsCallingFunctions", "int sq(int x) { return x * x; } int f(int y) { return sq(y) + sq(y + 1); }"},

    // ---- Function bodies.
    {"NestedBlocksWithLocals",
     "int f(int n) { int r = 0; { int k = n + 1; r = k; { int j = k * 2; r = r + j; } } return r; }",
     "// functions\nint f(int n)\n{\n    int r = 0;\n    {\n        int k = n + 1;\n"
     "        r = k;\n        {\n            int j = k * 2;\n            r = r + j;\n        }\n    }\n"
     "    return r;\n}\n\n"},
    {"ShadowingLocalsInNestedScopes",
     "int x; void f() { int x = 1; { int x = 2; x++; } for (i : int[0,1]) { int t = i; x += t; }"
     " if (x > 0) { int t = 3; x = t; } }"},
    {"LocalTypeDefinition", "int f() { typedef int[0,3] r_t; r_t x = 2; return x; }"},
    {"RangedLoopOverALocalTypeName", "int g; void f() { typedef int[0,2] r_t; for (i : r_t) { r_t j = i; g += j; } }"},
    {"LocalConstantAndARangeOfConstants",
     "const int N = 3; int g; void f() { const int K = 2; for (i : int[0,N - 1]) g += K * i; }"},
    {"RecordFieldsAndArrayArguments",
     "typedef struct { int x; struct { bool on; int[0,9] n[2]; } inner; } rec_t; rec_t rs[2];"
     " int get(const rec_t &r, int i) { return r.inner.n[i] + rs[1].inner.n[0]; }"
     " int sum3(int a[3]) { return a[0] + a[1] + a[2]; } int a3[3]; int f() { return sum3(a3) + get(rs[0], 1); }"},
    {"ExpressionListConditionAndAssignmentInACondition",
     "int i; int j; void f() { while (i++, i < 3) { j++; } if ((i = j) > 0) i = 0; }"},
    {"BooleanFunctions", "bool t() { return true; } bool u(bool p) { return !t() && !!p; }",
     "// functions\nbool t()\n{\n    return 1;\n}\n\nbool u(bool p)\n{\n"
     "    return !t() && !!p;\n}\n\n"},
    {"NamesThatAreQueryWords", "int f(int A, int U, int E, int W, int R) { return A + U + E + W + R; }"},
    {"LocalArrayAndRecordInitialisers",
     "typedef struct { int x; bool b; } rec_t;"
     " int f() { int a[3] = { 1, 2, 3 }; rec_t r = { x: 5, b: true }; return a[2] + r.x; }",
     "// type definitions\ntypedef struct { int x; bool b; } rec_t;\n\n// functions\nint f()\n{\n"
     "    int a[3] = { 1, 2, 3 };\n    rec_t r = { x: 5, b: 1 };\n    return a[2] + r.x;\n}\n\n"},
    {"ForLoop", "int s; void f() { int i; for (i = 0; i < 4; i++) { s += i; } }",
     "// variables\nint s;\n\n// functions\nvoid f()\n{\n    int i;\n"
     "    for (i = 0; i < 4; i++)\n{\n        s += i;\n}\n}\n\n"},
    {"ForLoopWithExpressionLists", "int s; void f() { int i, j; for (i = 0, j = 4; i < j; i++, j--) s += j - i; }",
     "// variables\nint s;\n\n// functions\nvoid f()\n{\n    int i;\n    int j;\n"
     "    for (i = 0, j = 4; i < j; i++, j--)\n{\n        s += j - i;\n}\n}\n\n"},
    {"RangedLoopOverATypeName", "typedef int[0,3] id_t; int a[id_t]; void clear() { for (i : id_t) { a[i] = 0; } }"},
    {"RangedLoopOverAnUnnamedRange", "int s; void f() { for (i : int[0,3]) { s += i; } }",
     "// variables\nint s;\n\n// functions\nvoid f()\n{\n    for (i : int[0,3])\n"
     "{\n        s += i;\n}\n}\n\n"},
    {"NestedRangedLoopsWithLocals",
     "int m[3][2]; void clear() { for (i : int[0,2]) { int k = i; for (j : int[0,1]) m[i][j] = k; } }"},
    {"RangedLoopOverAScalarSet", "typedef scalar[3] s_t; int n; void count() { for (s : s_t) n++; }"},
    {"WhileAndDoWhile", "int f(int n) { int k = 0; while (k < n) { k++; } do { k--; } while (k > 0); return k; }"},
    {"WhileAndDoWhileWithoutBlocks", "int k; void f() { while (k > 0) k--; do k++; while (k < 3); }",
     "// variables\nint k;\n\n// functions\nvoid f()\n{\n    while(k > 0)\n    {\n        k--;\n    }\n"
     "    do {\n        k++;\n    }while(k < 3);\n}\n\n"},
    {"IfElseWithBlocks", "int g; void f(int x) { if (x < 0) { g = -1; } else { g = 1; } }",
     "// variables\nint g;\n\n// functions\nvoid f(int x)\n{\n    if (x < 0)\n    {\n"
     "        g = -1;\n    }else {\n        g = 1;\n    }\n}\n\n"},
    {"IfElseChain", "int sign(int x) { if (x < 0) return -1; else if (x == 0) return 0; else return 1; }",
     "// functions\nint sign(int x)\n{\n    if (x < 0)\n    {\n        return -1;\n    }else {\n"
     "        if (x == 0)\n        {\n            return 0;\n        }else {\n            return 1;\n        }\n"
     "    }\n}\n\n"},
    {"IfWithoutElseAndAssert", "int g; void f(int x) { if (x > 0) { g = x; return; } assert(g >= 0); g = 0; }"},
    {"EmptyStatements", "int g; void f() { g = 1; ; g = 2; while (g > 0) ; if (g < 0) ; else g = 0; }",
     "// variables\nint g;\n\n// functions\nvoid f()\n{\n    g = 1;\n    ;\n    g = 2;\n    while(g > 0)\n    {\n"
     "        ;\n    }\n    if (g < 0)\n    {\n        ;\n    }else {\n        g = 0;\n    }\n}\n\n"},
    {"ReturnWithoutValue", "void f() { return; }", "// functions\nvoid f()\n{\n    return ;\n}\n\n"},
    {"IncrementsAndCompoundAssignments",
     "int a[3]; int i; void f() { a[i++] = ++i; a[i--] = --i; i += 2; i -= 1; i *= 3; i /= 2; i %= 5;"
     " i &= 7; i |= 8; i ^= 1; i <<= 1; i >>= 1; }"},
    {"Quantifiers",
     "typedef int[0,2] id_t; int a[id_t]; bool all() { return forall (i : id_t) a[i] > 0; }"
     " bool any() { return exists (i : int[0,2]) a[i] > 0; } int total() { return sum (i : id_t) a[i]; }"},

    // ---- Expression text: conditionals and precedence.
    {"Conditional", "int m(int a, int b) { return a < b ? a : b; }",
     "// functions\nint m(int a, int b)\n{\n    return a < b ? a : b;\n}\n\n"},
    {"NestedConditionals", "int f(bool p, bool q, int a, int b, int c) { return (p ? q : !q) ? a : (p ? b : c); }"},
    {"SumOfProducts", "int f(int a, int b, int c) { return (a + b) * c; }",
     "// functions\nint f(int a, int b, int c)\n{\n    return (a + b) * c;\n}\n\n"},
    {"RightOperandOfASubtraction", "int f(int a, int b, int c) { return a - (b - c) - (a - b); }",
     "// functions\nint f(int a, int b, int c)\n{\n    return a - (b - c) - (a - b);\n}\n\n"},
    {"NegatedNegation", "int f(int a) { return -(-a); }", "// functions\nint f(int a)\n{\n    return -(-a);\n}\n\n"},
    {"SubtractingANegation", "int f(int a, int b) { return a - -b + (- -a) - -(--a) - -1; }"},
    {"NegatedConjunction", "bool f(bool a, bool b, bool c) { return !(a && b) || !a && c; }",
     "// functions\nbool f(bool a, bool b, bool c)\n{\n    return !(a && b) || !a && c;\n}\n\n"},
    {"DivisionsAndRemainders", "int f(int a, int b, int c) { return a / (b * c) + a % (b % c) + a / b / c; }"},
    {"ComparisonsOfComparisons", "bool f(bool x, bool y, bool z, int a) { return x == (y == z) && (a < 2) == x; }"},
    {"BitwiseOperators", "int f(int a, int b, int c) { return (a & (b | c)) ^ (a << (b + c)) | a >> 1; }"},
    {"MinimumAndMaximum", "int f(int a, int b, int c) { return (a <? b) >? c; }"},
    {"AssignmentsInExpressions", "int g; int h; int f(int a) { g = h = a; return (g = a) + 1; }"},
    {"NegatedIntegerExtreme", "int f() { return -2147483648; }"},
};

void PrintTo(const RoundTripCase& c, std::ostream* out) { *out << c.name; }

void PrintTo(Scope scope, std::ostream* out) {
  *out << (scope == Scope::Global ? "global declarations" : "template declarations");
}

class RoundTrip : public ::testing::TestWithParam<std::tuple<RoundTripCase, Scope>> {};

// Reads the case, then its print; both readings must be free of errors.
// Answers false (after recording the failure) when one is not.
bool readTwice(const RoundTripCase& c, Scope scope, Reading& first, Reading& second) {
  first = readAndPrint(scope, c.declarations);
  EXPECT_TRUE(first.accepted && first.diagnostics.empty()) << "input:\n"
                                                           << c.declarations << "\nerrors of the first reading:\n"
                                                           << first.diagnostics;
  if (!first.accepted || !first.diagnostics.empty()) {
    return false;
  }
  second = readAndPrint(scope, first.text);
  EXPECT_TRUE(second.accepted && second.diagnostics.empty()) << "input:\n"
                                                             << c.declarations << "\nfirst print:\n"
                                                             << first.text << "\nerrors reading it again:\n"
                                                             << second.diagnostics;
  return second.accepted && second.diagnostics.empty();
}

// Print, read, print gives the same text; the golden cases fix the first
// print (the same in both scopes: the built-in clock is left out).
TEST_P(RoundTrip, PrintReadsBackToTheSamePrint) {
  const auto& [c, scope] = GetParam();
  if (c.textFault != nullptr) {
    GTEST_SKIP() << "known fault: " << c.textFault;
  }
  Reading first;
  Reading second;
  if (!readTwice(c, scope, first, second)) {
    return;
  }
  EXPECT_EQ(second.text, first.text) << "input:\n"
                                     << c.declarations << "\nfirst print:\n"
                                     << first.text << "\nsecond print:\n"
                                     << second.text;
  if (c.golden != nullptr) {
    EXPECT_EQ(first.text, c.golden) << "input:\n" << c.declarations;
  }
}

// The print reads back to declarations of the same meaning, and printing
// settles after one round (a print of a print is the print itself).
TEST_P(RoundTrip, PrintReadsBackToTheSameMeaning) {
  const auto& [c, scope] = GetParam();
  if (c.meaningFault != nullptr) {
    GTEST_SKIP() << "known fault: " << c.meaningFault;
  }
  Reading first;
  Reading second;
  if (!readTwice(c, scope, first, second)) {
    return;
  }
  EXPECT_EQ(second.meaning, first.meaning) << "input:\n"
                                           << c.declarations << "\nfirst print:\n"
                                           << first.text << "\nsecond print:\n"
                                           << second.text;
  const Reading third = readAndPrint(scope, second.text);
  EXPECT_TRUE(third.accepted && third.diagnostics.empty()) << "second print:\n"
                                                           << second.text << "\nerrors:\n"
                                                           << third.diagnostics;
  EXPECT_EQ(third.text, second.text) << "input:\n"
                                     << c.declarations << "\nsecond print:\n"
                                     << second.text << "\nthird print:\n"
                                     << third.text;
}

std::string caseName(const ::testing::TestParamInfo<std::tuple<RoundTripCase, Scope>>& info) {
  return std::string(std::get<0>(info.param).name) +
         (std::get<1>(info.param) == Scope::Global ? "_Global" : "_Template");
}

INSTANTIATE_TEST_SUITE_P(Declarations, RoundTrip,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Values(Scope::Global, Scope::Template)),
                         caseName);

// ---- Expression text on its own, where real literals are at home (they
// have no place in the typed declarations above): an expression over the
// model's global names is read, printed, read from its print and printed
// again; both readings must be free of errors, the prints equal and the two
// trees alike node for node.

struct ExpressionCase {
  const char* text;
  const char* golden = nullptr;
  const char* knownFault = nullptr;
};

void PrintTo(const ExpressionCase& c, std::ostream* out) { *out << c.text; }

const ExpressionCase kExpressionCases[] = {
    {"0.1", "0.1"},
    {"1.0e-7", "1.0e-07"},
    {"0.1 * a + 1.0e-7", "0.1 * a + 1.0e-07"},
    {"100000000000000000000.0", "1.0e+20"},
    {"0.30000000000000004", "0.30000000000000004"},
    {"2.0", "2.0"},
    {"2.5e30 * 0.5 - 1.5", "2.5e+30 * 0.5 - 1.5"},
    {"x' == 0.5"},
    {"(a + b) * c", "(a + b) * c"},
    {"a - (b - c)", "a - (b - c)"},
    {"a - b - c", "a - b - c"},
    {"-(a + b)", "-(a + b)"},
    {"-(-a)", "-(-a)"},
    {"a - -b", "a - -b"},
    {"-(-0.5)", "-(-0.5)"},
    {"- --a", "-(--a)"},
    {"-(-2147483648)", "-(-2147483648)"},
    {"a - -(-b)", "a - -(-b)"},
    {"-(-1) - -1", "-(-1) - -1"},
    {"-(-(-a))", "-(-(-a))"},
    {"a - -2147483648", "a - -2147483648"},
    {"-(++a)", "-++a"},
    {"a - --b", "a - --b"},
    {"!(!p)", "!!p"},
    {"p == (a < b)", "p == a < b"},
    {"(p == q) == p", "p == q == p"},
    {"a <? (b >? c)", "a <? (b >? c)"},
    {"!(p && q)", "!(p && q)"},
    {"!p || q && !q", "!p || q && !q"},
    {"p ? a : (q ? b : c)"},
    {"(p ? q : !q) ? a : b"},
    {"a = b = c", "a = (b = c)"},
    {"(a = b) + 1", "(a = b) + 1"},
    {"a++ + ++b"},
    {"a / (b * c) % (a - b)"},
};

class ExpressionRoundTrip : public ::testing::TestWithParam<ExpressionCase> {};

TEST_P(ExpressionRoundTrip, PrintParsePrintIsStable) {
  const ExpressionCase& c = GetParam();
  if (c.knownFault != nullptr) {
    GTEST_SKIP() << "known fault: " << c.knownFault;
  }
  ZYNT::TimedAutomataSystem system;
  ASSERT_TRUE(ZYNT::loadTextModelBuffer(
      "int a, b, c; bool p, q; clock x;\nprocess P() { state A; init A; }\nsystem P;\n", system, true));
  auto errors = [&system] {
    std::string text;
    for (const ZYNT::ErrorRecord& error : system.errorList()) {
      text += "  " + error.text() + "\n";
    }
    return text;
  };
  const ZYNT::expression_t first = ZYNT::checkExpressionText(c.text, system, true);
  ASSERT_FALSE(first.isNull() || system.anyErrors()) << "input: " << c.text << "\n" << errors();
  const std::string firstText = first.text();
  const ZYNT::expression_t second = ZYNT::checkExpressionText(firstText.c_str(), system, true);
  ASSERT_FALSE(second.isNull() || system.anyErrors()) << "input: " << c.text << "\nfirst print: " << firstText << "\n"
                                                      << errors();
  EXPECT_EQ(second.text(), firstText) << "input: " << c.text;
  EXPECT_TRUE(first.structurallyEquals(second))
      << "input: " << c.text << "\nfirst print: " << firstText << "\nread back as:\n"
      << MeaningDump::expression(second) << "\ninstead of:\n"
      << MeaningDump::expression(first);
  if (c.golden != nullptr) {
    EXPECT_EQ(firstText, c.golden) << "input: " << c.text;
  }
}

INSTANTIATE_TEST_SUITE_P(Expressions, ExpressionRoundTrip, ::testing::ValuesIn(kExpressionCases));

}  // namespace
