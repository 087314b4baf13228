#pragma once

// The first working layer of the builder chain: types and expressions of
// one parsed model, names resolved in a stack of scope frames.

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "zynt/model/Expression.h"
#include "zynt/model/NodeArena.h"
#include "zynt/model/Symbols.h"
#include "zynt/model/System.h"
#include "zynt/model/Type.h"
#include "zynt/reader/AbstractBuilder.h"
#include "zynt/reader/ExpressionBuilderStack.h"

namespace ZYNT {

// The first working layer of the builder chain: turns the readers' type and
// expression callbacks into type and expression nodes of one parsed model,
// resolving names in a stack of scope frames whose bottom is the model's
// global frame.
//
// Stack effects follow the reading protocol of ParserBuilder: operands are on
// the expression (or type) stack before their operator's callback, which
// replaces them by its one result. Every callback leaves the stacks as the
// rest of its construct expects, also when it reports a problem or throws a
// TypeException (which the readers catch and report at the current span).
// Popping more than a stack holds raises Bug.
//
// Used on its own for single expression texts (the result is left on
// `expressionStack`) and for the scenario observer's property; otherwise the
// base of StatementBuilder.
class ExpressionBuilder : public AbstractBuilder {
  // Nodes made while the builder lives come from the model's arena. The
  // first member, so it is in place before any other makes a node.
  NodeArenaScope arenaScope;

 public:
  // Operands announced and not yet consumed; the top is the last entry.
  // Readable from outside: the single-expression entry takes its result here.
  BuilderStack<expression_t> expressionStack{"expression stack"};
  // Types announced and not yet consumed.
  BuilderStack<type_t> typeStack{"type stack"};

  // A builder over `system` (not owned; it receives errors, warnings and
  // positions). The scope stack starts with the system's global frame.
  explicit ExpressionBuilder(TimedAutomataSystem& system);
  ~ExpressionBuilder() override;

  ExpressionBuilder(const ExpressionBuilder&) = delete;
  ExpressionBuilder& operator=(const ExpressionBuilder&) = delete;

  // Shared operations of the builder chain.

  // Pops and releases the top n expressions (Bug when fewer are there).
  void popExpressions(std::size_t n);
  // Looks the name up in the current scope and its enclosing frames. The
  // last answer is kept while no frame changes, so that the scanner's
  // question (namesType) and the callback that follows for the same
  // identifier cost one lookup.
  bool findSymbol(std::string_view name, SymbolRef& symbol) const;
  // An integer constant at the current span.
  expression_t makeConstant(int32_t value) const;
  // The type with the wrappers of a prefix code: 1 const, 2 urgent,
  // 4 broadcast, 6 broadcast around urgent, 8 meta; any other code leaves
  // the type unchanged (codes are not combined bit by bit).
  type_t applyPrefix(int32_t prefix, const type_t& type) const;
  void enterScopeFrame(const FrameRef& frame);
  // Bug when only the global frame is left: scopes open and close in pairs.
  void leaveScopeFrame();
  // The current scope (top of the frame stack).
  FrameRef currentScope() const;
  // Number of open scopes, the global frame included.
  std::size_t scopeDepth() const { return frameStack.size(); }

  // Positions and diagnostics: recorded in the parsed model at the current span.
  void recordSourcePosition(int position, int offset, int line, const char* path) override;
  void reportError(const char* message) override;
  void reportWarning(const char* message) override;
  void reportError(const std::string& message) { reportError(message.c_str()); }
  void reportWarning(const std::string& message) { reportWarning(message.c_str()); }
  // True when the name resolves to a symbol whose declared type is itself a
  // type definition node.
  bool namesType(const char* name) override;

  // Types (each pushes one type; typeDuplicate copies the top, typePop drops it).
  void typeDuplicate() override;
  void typePop() override;
  void typeBool(int prefix) override;
  // Plain int carries the range [-32767, 32767]; const int has no range.
  void typeInt(int prefix) override;
  // Pops the lower and the upper bound expression.
  void typeBoundedInt(int prefix) override;
  void typeChannel(int prefix) override;
  void typeClock() override;
  void typeVoid() override;
  // Pops the size expression; pushes scalar[0, size - 1], labelled
  // "#scalarset<n>" (and, inside a template, "<template>::").
  void typeScalar(int prefix) override;
  // Pushes the defined type labelled with its name; for a name that is not
  // a type pushes void and throws "$Identifier_is_undeclared_or_not_a_type_name".
  void typeName(int prefix, const char* name) override;

  // Expressions: leaves push one node, operators replace their operands.
  void exprFalse() override;
  void exprTrue() override;
  void exprDouble(double value) override;
  // An unknown name pushes false and throws "$Unknown_identifier: <name>".
  void exprId(const char* name) override;
  void exprNar(int value) override;
  void exprCallBegin() override;
  // Pops the callee and its arguments; pushes the call (or, for a process
  // family, the indexing that selects one member).
  void exprCallEnd(int argumentCount) override;
  void exprArray() override;
  void exprPostIncrement() override;
  void exprPreIncrement() override;
  void exprPostDecrement() override;
  void exprPreDecrement() override;
  void exprAssignment(NodeKind kind) override;
  void exprUnary(NodeKind kind) override;
  void exprBinary(NodeKind kind) override;
  void exprNary(NodeKind kind, int count) override;
  // An unknown chart name pushes false and throws "$Unknown_identifier: <name>".
  void exprScenario(const char* name) override;
  void exprTernary(NodeKind kind, bool firstIsTrue) override;
  void exprInlineIf() override;
  void exprComma() override;
  void exprDot(const char* name) override;
  void exprDeadlock() override;
  // Begin pops the range type and opens a scope declaring the bound
  // constant; End replaces the body by the quantified node and closes it.
  void exprForAllBegin(const char* name) override;
  void exprForAllEnd(const char* name) override;
  void exprExistsBegin(const char* name) override;
  void exprExistsEnd(const char* name) override;
  void exprSumBegin(const char* name) override;
  void exprSumEnd(const char* name) override;

  // Statistical and MITL queries (operand layouts in the node kinds' documentation).
  void exprProbaQualitative(int boundKind, int pathCode, NodeKind comparison, double probability) override;
  void exprProbaQuantitative(int boundKind, int pathCode, bool withCondition) override;
  void exprProbaCompare(int boundKind1, int pathCode1, int boundKind2, int pathCode2) override;
  // Throws TypeException "min or max expected", stacks untouched, for any
  // other aggregate text.
  void exprProbaExpected(int boundKind, const char* aggregate) override;
  void exprMitlRoot() override;
  void exprMitlUntil(int lower, int upper) override;
  void exprMitlRelease(int lower, int upper) override;
  void exprMitlDisj() override;
  void exprMitlConj() override;
  void exprMitlNext() override;
  void exprMitlAtom() override;
  void exprSimulate(int runs, int boundKind, int count) override;
  using AbstractBuilder::exprProbaQuantitative;

  // False here; the query builder answers true.
  virtual bool isPropertyBuilder();
  // OBSERVER_BOUNDS_CHECK over the observer process's locations "lmin" and
  // "lmax" (the process named by TimedAutomataSystem::observerName). Raises
  // Bug when the observer or either location is missing: the scenario
  // translator adds them before asking. The stacks are untouched.
  virtual expression_t makeObserverProperty();

 protected:
  // Adds to `symbols` every symbol that `expression` reads and, through the
  // initialisers of variables, every symbol those read in turn.
  static void gatherExpressionDependencies(std::set<SymbolRef>& symbols, const expression_t& expression);
  // The same for every bound expression of the ranges inside `type`
  // (walked with a work list, not recursion).
  static void gatherTypeDependencies(std::set<SymbolRef>& symbols, const type_t& type);

  // Scope frames; the bottom entry is the global frame of `system`. Code
  // that pops them other than through leaveScopeFrame calls forgetLookup.
  BuilderStack<FrameRef> frameStack{"scope frame stack"};
  // Drops the answer findSymbol keeps (and the frame it holds).
  void forgetLookup() const { lastLookup = LastLookup(); }
  TimedAutomataSystem& system;
  // The template whose declarations are being read; set by SystemBuilder.
  TemplateRecord* currentTemplate = nullptr;
  // Scalar set types made so far; numbers their labels.
  int32_t scalarSetCount = 0;

 private:
  // Boolean constant (0 or 1) at the current span, typed bool.
  expression_t makeBoolean(int32_t value) const;
  // Replaces the top expression by a one-operand node of `kind`.
  void replaceTopUnary(NodeKind kind, const type_t& type);
  // Opens the scope of a quantifier binding `name` over the popped type.
  void openQuantifier(const char* name);
  // Closes it with a node of `kind` around the body.
  void closeQuantifier(NodeKind kind);
  // Selects one process of a family with open parameters.
  expression_t indexProcessFamily(expression_t callee, const std::vector<expression_t>& arguments);
  // Pops two operands and pushes a two-operand node of `kind` (null type).
  void exprBinaryNode(NodeKind kind);
  // The same for a bounded MITL operator: (left, lower, upper, right).
  void exprBoundedMitl(NodeKind kind, int lower, int upper);

  // The implicit range of plain `int`, made once per builder without a
  // position: every such range shares its bound holders and constants.
  type_t implicitRange;

  // The last answer of findSymbol: the scope searched (still on the frame
  // stack), the frames' change count then, the name and the symbol found.
  struct LastLookup {
    FrameRef scope;
    uint64_t changes = 0;
    std::string name;
    SymbolRef symbol;
    bool found = false;
  };
  mutable LastLookup lastLookup;
};

}  // namespace ZYNT
