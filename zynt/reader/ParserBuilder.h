#pragma once

// The builder interface: the callbacks through which the readers announce
// what they recognise, and the protocol every builder relies on.

#include <string>
#include <vector>

#include "zynt/model/NodeKind.h"

namespace ZYNT {

// The callback interface through which the readers (the parser of the
// modelling and query language and the model document reader) announce what
// they recognise. The readers build nothing themselves: what is made of the
// announcements (a whole model, one expression, a query) depends on the
// builder they are given.
//
// Protocol every builder relies on:
// - before each construct the reader calls markSpan with the construct's
//   document positions, then the construct's callbacks;
// - operands are announced before their operator (post-order); an operator
//   callback takes its operands from the top of the builder's expression
//   (or type) stack and leaves one result there;
// - callbacks that bracket a scope (exprForAllBegin/End, compoundBegin/End,
//   procBegin/End, ...) come in matching pairs;
// - recordSourcePosition is called when a text begins and after every line
//   break in it; documentEnd once after a whole document.
//
// Texts (const char*) are only valid for the duration of the call: a callee
// that keeps one copies it. `prefix` arguments are type-prefix flags:
// 1 const, 2 urgent, 4 broadcast, 8 meta.
class ParserBuilder {
 public:
  // Names of the scenario (chart) templates, appended by the model
  // document reader before it opens each chart.
  std::vector<std::string> lscTemplateNames;

  virtual ~ParserBuilder() = default;

  // Position and diagnostics.
  virtual void recordSourcePosition(int position, int offset, int line, const char* path) = 0;
  virtual void markSpan(int start, int end) = 0;
  virtual void reportError(const char* message) = 0;
  virtual void reportWarning(const char* message) = 0;
  // Whether the name denotes a type in the current scope (the scanner's
  // choice between an identifier and a type name).
  virtual bool namesType(const char* name) = 0;

  // Types.
  virtual void typeDuplicate() = 0;
  virtual void typePop() = 0;
  virtual void typeBool(int prefix) = 0;
  virtual void typeInt(int prefix) = 0;
  virtual void typeBoundedInt(int prefix) = 0;
  virtual void typeChannel(int prefix) = 0;
  virtual void typeClock() = 0;
  virtual void typeVoid() = 0;
  virtual void typeArrayOfSize(int depth) = 0;
  virtual void typeArrayOfType(int depth) = 0;
  virtual void typeScalar(int prefix) = 0;
  virtual void typeName(int prefix, const char* name) = 0;
  virtual void typeStruct(int prefix, int fieldCount) = 0;
  virtual void structField(const char* name) = 0;

  // Declarations.
  virtual void declTypeDef(const char* name) = 0;
  virtual void declVar(const char* name, bool hasInitialiser) = 0;
  virtual void declInitialieserList(int count) = 0;
  virtual void declFieldInit(const char* name) = 0;
  virtual void declProgress(bool hasGuard) = 0;
  virtual void ganttDeclStart(const char* name) = 0;
  virtual void ganttDeclSelect(const char* name) = 0;
  virtual void ganttDeclEnd() = 0;
  virtual void ganttStart() = 0;
  virtual void ganttEntrySelect(const char* name) = 0;
  virtual void ganttEntryEnd() = 0;
  virtual void declParameter(const char* name, bool byReference) = 0;
  virtual void declFuncBegin(const char* name) = 0;
  virtual void declFuncEnd() = 0;

  // Templates, locations and edges.
  virtual void procBegin(const char* name, bool isTimedAutomaton, const char* type, const char* mode) = 0;
  virtual void procEnd() = 0;
  virtual void procState(const char* name, bool hasInvariant, bool hasExponentialRate) = 0;
  virtual void procStateCommit(const char* name) = 0;
  virtual void procStateUrgent(const char* name) = 0;
  virtual void procStateInit(const char* name) = 0;
  virtual void procEdgeBegin(const char* source, const char* target, bool controllable, const char* action) = 0;
  virtual void procEdgeEnd(const char* source, const char* target) = 0;
  virtual void procSelect(const char* name) = 0;
  virtual void procGuard() = 0;
  // direction: 0 receive, 1 send, 2 none.
  virtual void procSync(int direction) = 0;
  virtual void procUpdate() = 0;
  virtual void procProb() = 0;
  virtual void procBranchpoint(const char* name) = 0;

  // Scenario charts.
  virtual void procInstanceLine() = 0;
  virtual void instanceName(const char* name, bool hasArguments) = 0;
  virtual void instanceNameBegin(const char* name) = 0;
  virtual void instancNameEnd(const char* name, int argumentCount) = 0;
  virtual void procMessage(const char* source, const char* target, int location, bool inPrechart) = 0;
  virtual void procMessage(int direction) = 0;
  virtual void procCondition(const std::vector<std::string>& anchors, int location, bool inPrechart, bool hot) = 0;
  virtual void procCondition() = 0;
  virtual void procLscUpdate(const char* anchor, int location, bool inPrechart) = 0;
  virtual void procLscUpdate() = 0;
  virtual void hasPrechart(bool flag) = 0;

  // Statements.
  virtual void compoundBegin() = 0;
  virtual void compoundEnd() = 0;
  virtual void emptyStatement() = 0;
  virtual void forBegin() = 0;
  virtual void forEnd() = 0;
  virtual void iterationBegin(const char* name) = 0;
  virtual void iterationEnd(const char* name) = 0;
  virtual void whileBegin() = 0;
  virtual void whileEnd() = 0;
  virtual void doWhileBegin() = 0;
  virtual void doWhileEnd() = 0;
  virtual void ifBegin() = 0;
  virtual void ifElse() = 0;
  virtual void ifEnd(bool hasElse) = 0;
  virtual void breakStatement() = 0;
  virtual void continueStatement() = 0;
  virtual void switchStatement() = 0;
  virtual void switchEnd() = 0;
  virtual void caseBegin() = 0;
  virtual void caseEnd() = 0;
  virtual void defaultBegin() = 0;
  virtual void defaultEnd() = 0;
  virtual void exprStatement() = 0;
  virtual void returnStatement(bool hasValue) = 0;
  virtual void assertStatement() = 0;

  // Expressions.
  virtual void exprFalse() = 0;
  virtual void exprTrue() = 0;
  virtual void exprDouble(double value) = 0;
  virtual void exprId(const char* name) = 0;
  virtual void exprNar(int value) = 0;
  virtual void exprCallBegin() = 0;
  virtual void exprCallEnd(int argumentCount) = 0;
  virtual void exprArray() = 0;
  virtual void exprPostIncrement() = 0;
  virtual void exprPreIncrement() = 0;
  virtual void exprPostDecrement() = 0;
  virtual void exprPreDecrement() = 0;
  virtual void exprAssignment(NodeKind kind) = 0;
  virtual void exprUnary(NodeKind kind) = 0;
  virtual void exprBinary(NodeKind kind) = 0;
  virtual void exprNary(NodeKind kind, int count) = 0;
  virtual void exprScenario(const char* name) = 0;
  virtual void exprTernary(NodeKind kind, bool firstIsTrue) = 0;
  virtual void exprInlineIf() = 0;
  virtual void exprComma() = 0;
  virtual void exprDot(const char* name) = 0;
  virtual void exprDeadlock() = 0;
  virtual void exprForAllBegin(const char* name) = 0;
  virtual void exprForAllEnd(const char* name) = 0;
  virtual void exprExistsBegin(const char* name) = 0;
  virtual void exprExistsEnd(const char* name) = 0;
  virtual void exprSumBegin(const char* name) = 0;
  virtual void exprSumEnd(const char* name) = 0;

  // Input/output declarations of processes.
  virtual void exprSync(int direction) = 0;
  virtual void declIO(const char* instanceName, int argumentCount, int elementCount) = 0;

  // Statistical and MITL queries. Bound kinds: 0 steps, 1 time, 2 a given
  // clock; path codes: 62 box, 63 diamond.
  virtual void exprProbaQualitative(int boundKind, int pathCode, NodeKind comparison, double probability) = 0;
  virtual void exprProbaQuantitative(int boundKind, int pathCode, bool withCondition) = 0;
  virtual void exprProbaCompare(int boundKind1, int pathCode1, int boundKind2, int pathCode2) = 0;
  virtual void exprProbaExpected(int boundKind, const char* aggregate) = 0;
  virtual void exprMitlRoot() = 0;
  virtual void exprMitlUntil(int lower, int upper) = 0;
  virtual void exprMitlRelease(int lower, int upper) = 0;
  virtual void exprMitlDisj() = 0;
  virtual void exprMitlConj() = 0;
  virtual void exprMitlNext() = 0;
  virtual void exprMitlAtom() = 0;
  virtual void exprSimulate(int runs, int boundKind, int count) = 0;

  // System definition.
  virtual void instantiationBegin(const char* name, int parameterCount, const char* templateName) = 0;
  virtual void instantiationEnd(const char* name, int parameterCount, const char* templateName, int argumentCount) = 0;
  virtual void process(const char* name) = 0;
  virtual void documentEnd() = 0;

  // Queries.
  virtual void property() = 0;
  virtual void scenario(const char* name) = 0;
  virtual void parse(const char* text) = 0;

  // Before/after updates and priorities.
  virtual void beforeUpdate() = 0;
  virtual void afterUpdate() = 0;
  virtual void beginChanPriority() = 0;
  // separator: ',' same priority, '<' next higher priority.
  virtual void addChanPriority(char separator) = 0;
  virtual void defaultChanPriority() = 0;
  virtual void incProcPriority() = 0;
  virtual void procPriority(const char* name) = 0;
};

}  // namespace ZYNT
