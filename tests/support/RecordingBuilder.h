#pragma once

// A test double of the readers' builder interface that records the callbacks
// it gets instead of building a model; for the reader's tests and
// benchmarks.

#include <set>
#include <string>
#include <vector>

#include "zynt/reader/AbstractBuilder.h"

namespace ZYNT {

// A builder that builds nothing and records what the readers announce: every
// callback as a line of text with the span marked before it, every position
// report and every error. It also keeps the depth of the expression and type
// stacks that a building builder would have, by the stack effect of each
// callback, so that tests can check that a text leaves the stacks balanced.
// Node kinds are written by their names ("exprBinary(LESS)"), or by number
// outside the enumeration.
class RecordingBuilder : public AbstractBuilder {
 public:
  struct Call {
    std::string text;  // "exprId(a)", "declVar(x, true)", "exprBinary(LESS)"
    SourceSpan span;   // span marked before the call
  };
  struct Position {
    int position;
    int offset;
    int line;
    std::string path;
  };
  struct Report {
    std::string message;
    SourceSpan span;
  };

  std::vector<Call> calls;
  std::vector<Position> positions;
  std::vector<Report> errors;
  std::vector<Report> warnings;
  int expressionDepth = 0;
  int typeDepth = 0;
  // Lowest depth reached: negative means a callback took more than was there.
  int lowestExpressionDepth = 0;
  int lowestTypeDepth = 0;
  // Names answered as type names; typedefs add theirs.
  std::set<std::string, std::less<>> typeNames;
  // When false, calls and positions are counted but not kept (benchmarks).
  bool keepCalls = true;
  long callCount = 0;
  long positionCount = 0;

  // The recorded calls joined with "; ".
  std::string trace() const;
  // The error messages joined with "; ".
  std::string errorText() const;

  void recordSourcePosition(int position, int offset, int line, const char* path) override;
  void reportError(const char* message) override;
  void reportWarning(const char* message) override;
  bool namesType(const char* name) override;

  void typeDuplicate() override;
  void typePop() override;
  void typeBool(int prefix) override;
  void typeInt(int prefix) override;
  void typeBoundedInt(int prefix) override;
  void typeChannel(int prefix) override;
  void typeClock() override;
  void typeVoid() override;
  void typeArrayOfSize(int depth) override;
  void typeArrayOfType(int depth) override;
  void typeScalar(int prefix) override;
  void typeName(int prefix, const char* name) override;
  void typeStruct(int prefix, int fieldCount) override;
  void structField(const char* name) override;
  void declTypeDef(const char* name) override;
  void declVar(const char* name, bool hasInitialiser) override;
  void declInitialieserList(int count) override;
  void declFieldInit(const char* name) override;
  void declProgress(bool hasGuard) override;
  void ganttDeclStart(const char* name) override;
  void ganttDeclSelect(const char* name) override;
  void ganttDeclEnd() override;
  void ganttStart() override;
  void ganttEntrySelect(const char* name) override;
  void ganttEntryEnd() override;
  void declParameter(const char* name, bool byReference) override;
  void declFuncBegin(const char* name) override;
  void declFuncEnd() override;
  void procBegin(const char* name, bool isTimedAutomaton, const char* type, const char* mode) override;
  void procEnd() override;
  void procState(const char* name, bool hasInvariant, bool hasExponentialRate) override;
  void procStateCommit(const char* name) override;
  void procStateUrgent(const char* name) override;
  void procStateInit(const char* name) override;
  void procEdgeBegin(const char* source, const char* target, bool controllable, const char* action) override;
  void procEdgeEnd(const char* source, const char* target) override;
  void procSelect(const char* name) override;
  void procGuard() override;
  void procSync(int direction) override;
  void procUpdate() override;
  void procProb() override;
  void procBranchpoint(const char* name) override;
  void instanceName(const char* name, bool hasArguments) override;
  void instanceNameBegin(const char* name) override;
  void instancNameEnd(const char* name, int argumentCount) override;
  void procMessage(int direction) override;
  void procCondition() override;
  void procLscUpdate() override;
  void compoundBegin() override;
  void compoundEnd() override;
  void emptyStatement() override;
  void forBegin() override;
  void forEnd() override;
  void iterationBegin(const char* name) override;
  void iterationEnd(const char* name) override;
  void whileBegin() override;
  void whileEnd() override;
  void doWhileBegin() override;
  void doWhileEnd() override;
  void ifBegin() override;
  void ifElse() override;
  void ifEnd(bool hasElse) override;
  void exprStatement() override;
  void returnStatement(bool hasValue) override;
  void assertStatement() override;
  void exprFalse() override;
  void exprTrue() override;
  void exprDouble(double value) override;
  void exprId(const char* name) override;
  void exprNar(int value) override;
  void exprCallBegin() override;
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
  void exprScenario(const char* name) override;
  void exprInlineIf() override;
  void exprComma() override;
  void exprDot(const char* name) override;
  void exprDeadlock() override;
  void exprForAllBegin(const char* name) override;
  void exprForAllEnd(const char* name) override;
  void exprExistsBegin(const char* name) override;
  void exprExistsEnd(const char* name) override;
  void exprSumBegin(const char* name) override;
  void exprSumEnd(const char* name) override;
  void exprSync(int direction) override;
  void declIO(const char* instanceName, int argumentCount, int elementCount) override;
  void exprProbaQualitative(int boundKind, int pathCode, NodeKind comparison, double probability) override;
  void exprProbaQuantitative(int boundKind, int pathCode, bool withCondition) override;
  void exprProbaCompare(int boundKind1, int pathCode1, int boundKind2, int pathCode2) override;
  void exprProbaExpected(int boundKind, const char* aggregate) override;
  void exprMitlRoot() override;
  void exprMitlUntil(int lower, int upper) override;
  void exprMitlRelease(int lower, int upper) override;
  void exprMitlDisj() override;
  void exprMitlConj() override;
  void exprMitlNext() override;
  void exprMitlAtom() override;
  void exprSimulate(int runs, int boundKind, int count) override;
  void instantiationBegin(const char* name, int parameterCount, const char* templateName) override;
  void instantiationEnd(const char* name, int parameterCount, const char* templateName, int argumentCount) override;
  void process(const char* name) override;
  void documentEnd() override;
  void property() override;
  void scenario(const char* name) override;
  void beforeUpdate() override;
  void afterUpdate() override;
  void beginChanPriority() override;
  void addChanPriority(char separator) override;
  void defaultChanPriority() override;
  void incProcPriority() override;

  // The overloads that only the document reader calls keep their refusal.
  using AbstractBuilder::exprProbaQuantitative;
  using AbstractBuilder::procCondition;
  using AbstractBuilder::procLscUpdate;
  using AbstractBuilder::procMessage;

 private:
  // Counts the call and its stack effect; makes its text only when kept.
  template <typename MakeText>
  void record(MakeText makeText, int expressions, int types = 0);
};

}  // namespace ZYNT
