#pragma once

// The type checker of the parsed model: the checker itself, walked over a
// model and asked about queries, and the set of symbols whose values are
// known at compile time.

#include "zynt/model/Expression.h"
#include "zynt/model/NodeArena.h"
#include "zynt/model/Statement.h"
#include "zynt/model/Symbols.h"
#include "zynt/model/System.h"
#include "zynt/model/SystemVisitor.h"
#include "zynt/model/Type.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ZYNT {

// The symbols whose values are known before the model runs: variables whose
// declared type is constant, and the non-reference constant parameters of
// templates and instances. Filled by one walk over the model; never shrinks.
class CompileTimeComputableValues : public SystemVisitor {
 public:
  void onVariable(VariableRecord& variable) override;
  void onInstance(InstanceRecord& instance) override;

  bool contains(const SymbolRef& symbol) const;

 private:
  // Sorted and without repeats whenever sorted is set; a lookup after an
  // addition sorts it again.
  mutable std::vector<SymbolRef> symbols;
  mutable bool sorted = true;
};

// The semantic checker of a parsed model and of the queries put to it.
//
// Walked over a model (TimedAutomataSystem::walk), it checks every
// declaration, function, location, edge, instance, process, priority, IO
// declaration, progress measure, Gantt chart and scenario label. Nothing is
// thrown for a bad model: each problem becomes an error or warning record (a
// source span and a message key) in the model's lists, reported once at the
// innermost node that detects it. It also writes back what the compiler
// reads: the types of expression nodes, rewritten initialisers and
// invariants, cost rates, the read and write sets of functions, the feature
// flags and the synchronisation style.
//
// verifyProperty checks one query formula against a checker constructed over
// an already checked model (which is not walked again).
class TypeChecker : public SystemVisitor, public AbstractStatementVisitor {
 public:
  // Fills the set of compile-time computable symbols by a walk over the
  // model, and types the model's before-update and after-update
  // expressions. The system must outlive the checker. refinementChecking
  // enables the warnings on synchronisation directions for refinement.
  explicit TypeChecker(TimedAutomataSystem& system, bool refinementChecking = false);
  ~TypeChecker() override;

  TypeChecker(const TypeChecker&) = delete;
  TypeChecker& operator=(const TypeChecker&) = delete;

  // ---- The walk over a model.
  void onSystemEnd(TimedAutomataSystem& system) override;
  void onVariable(VariableRecord& variable) override;
  void onLocation(LocationRecord& location) override;
  void onEdge(EdgeRecord& edge) override;
  void onInstance(InstanceRecord& instance) override;
  void onProcess(InstanceRecord& process) override;
  void onFunction(FunctionRecord& function) override;
  void onIODeclaration(IODeclRecord& declaration) override;
  void onProgressMeasure(ProgressMeasureRecord& progress) override;
  void onGanttChart(GanttChartRecord& chart) override;
  void onInstanceLine(InstanceLineRecord& line) override;
  void onLscMessage(LscMessageRecord& message) override;
  void onLscCondition(LscConditionRecord& condition) override;
  void onLscUpdate(LscUpdateRecord& update) override;

  // Checks one query formula: typing, freedom from side effects, a formula
  // or state-predicate type, and no path quantifier directly below another.
  // Problems go to the model's error list.
  virtual void verifyProperty(expression_t formula);

  // ---- Statements of function bodies (answers carry no meaning).
  int32_t onEmptyStatement(EmptyStatement* statement) override;
  int32_t onExprStatement(ExprStatement* statement) override;
  int32_t onAssertStatement(AssertStatement* statement) override;
  int32_t onForStatement(ForStatement* statement) override;
  int32_t onIterationStatement(IterationStatement* statement) override;
  int32_t onWhileStatement(WhileStatement* statement) override;
  int32_t onDoWhileStatement(DoWhileStatement* statement) override;
  int32_t onBlockStatement(BlockStatement* statement) override;
  int32_t onIfStatement(IfStatement* statement) override;
  int32_t onReturnStatement(ReturnStatement* statement) override;

  // ---- Expression typing.
  // Types every node of the tree bottom-up and attaches the most specific
  // type class each belongs to. True when the expression is null, needs no
  // typing, or got a type; false when typing failed somewhere, in which
  // case at least one error was recorded for the tree and the root's type
  // must not be relied on. Walks without recursion; a tree nested more
  // than maximumExpressionDepth levels is refused as a whole with
  // "$Expression_is_too_deeply_nested" at its root, so that the recursive
  // walks of later stages never meet one.
  bool typeExpression(expression_t e);

  static constexpr int32_t maximumExpressionDepth = 10000;

  // Every symbol the expression reads (functions excepted) is compile-time
  // computable. True for an expression that reads nothing.
  bool isConstantAtCompileTime(const expression_t& e) const;

  // Checks a declared type (prefixes, array sizes, ranges, references) and
  // records its errors. restricted: below const or meta, or a record
  // field, where only integers, booleans, ranges, arrays, records, names
  // and prefixes may stand. Walks the type without recursion, so chains of
  // type names of any length are checked.
  void verifyTypeDeclaration(const type_t& type, bool restricted);

  // Checks a typed initialiser against the declared type and answers the
  // initialiser to store: the given one when it is assignment-compatible,
  // else a list rebuilt element by element (records in field order).
  expression_t verifyInitialiser(const type_t& declared, const expression_t& initialiser);

  // The check of an expression used for its effect (expression statements,
  // for clauses, edge and scenario updates). False when typing failed or
  // the expression has no value type.
  bool checkAssignmentExpression(expression_t e);

  // Warns "$Expression_does_not_have_any_effect" where a computed value is
  // thrown away without a side effect.
  void checkIgnoredValue(const expression_t& e);

  // ---- Relations between types. They record nothing and walk the types
  // without recursion.
  // The two types denote the same scalar set (same name, or the same
  // bounds), seen through references, const and meta.
  static bool sameScalarType(type_t a, type_t b);
  // Structural equivalence: integers with equal range bounds (a type
  // without a range matches every integer), booleans, clocks, channels of
  // the same urgency and broadcast kind, records field by field (names
  // included), arrays of equal size and equivalent elements, the same
  // scalar set. Prefixes such as const are ignored.
  static bool areEquivalent(const type_t& a, const type_t& b);
  // A value of rhs may be stored into lhs: a clock takes integers, reals
  // and clocks, an integer or boolean takes either; otherwise equivalence.
  static bool areAssignmentCompatible(const type_t& lhs, const type_t& rhs);
  // Operands of == and !=, and branches of ?: both integral, or equivalent.
  static bool areEqCompatible(const type_t& a, const type_t& b);
  static bool areInlineIfCompatible(const type_t& a, const type_t& b);
  // e designates a place that may be written.
  static bool isModifiableLValue(const expression_t& e);
  // e designates one place known before the model runs.
  bool isUniqueReference(const expression_t& e) const;
  // argument may be passed for a parameter of that type.
  static bool isParameterCompatible(const type_t& parameter, const expression_t& argument);

  // Records an error with the expression's span and a message key.
  void reportError(const expression_t& e, const std::string& message);

 private:
  // Types one node whose operands are typed.
  bool typeNode(expression_t& e);
  bool typeAssignment(expression_t& e);
  bool typeArrayElement(expression_t& e);
  bool typeQuantifier(expression_t& e);
  bool typeFunctionCall(expression_t& e);
  bool typeExtremumQuery(expression_t& e);
  bool typeStatisticalQuery(expression_t& e);

  bool checkBoundVariable(const expression_t& v);
  bool checkComputable(const expression_t& e);
  bool checkBooleanPath(const expression_t& e);

  void checkChannelReference(const expression_t& e);
  void updateSyncKind(const expression_t& synchronisation);

  void reportError(const SourceSpan& span, const std::string& message);
  void reportWarning(const SourceSpan& span, const std::string& message);

  // Nodes the checker makes (typed copies, result types) come from the
  // model's arena; in place before the other members.
  NodeArenaScope arenaScope;
  TimedAutomataSystem* system;
  CompileTimeComputableValues compileTimeComputableValues;
  FunctionRecord* currentFunction;
  bool refinementChecking;
  // 0 none seen yet, 1 input/output synchronisations, 2 CSP ones, -1 both.
  int32_t syncKind;
};

}  // namespace ZYNT
