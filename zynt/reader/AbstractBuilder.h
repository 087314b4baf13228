#pragma once

// The root of the builder chain, which refuses every callback it is not
// given, and NotSupportedException, its refusal.

#include <exception>
#include <string>
#include <vector>

#include "zynt/model/SourceSpan.h"
#include "zynt/reader/ParserBuilder.h"

namespace ZYNT {

// Raised by a builder callback that the builder does not offer. The readers
// do not catch it: it ends the reading and reaches whoever started it.
class NotSupportedException : public std::exception {
 public:
  explicit NotSupportedException(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// The root of the builder chain. Keeps the current span (set by markSpan,
// taken by every node made and every problem reported afterwards) and gives
// every callback a default that refuses the input with NotSupportedException
// (message: the callback's name and " is not supported"). recordSourcePosition,
// reportError, reportWarning and exprProbaQuantitative stay pure: a concrete
// builder must give them.
class AbstractBuilder : public ParserBuilder {
 public:
  // {0, 0x7fffffff} until the first markSpan.
  SourceSpan currentSpan;

  AbstractBuilder() = default;

  void markSpan(int start, int end) override;
  // No name denotes a type unless a derived builder knows scopes.
  bool namesType(const char* name) override;
  void documentEnd() override;

  // Format printf-style into 256 bytes (longer results are cut to their
  // first 255 characters) and report as an error, respectively a warning,
  // at the current span. Texts that must not be read as formats are passed
  // as errorf("%s", text).
  [[gnu::format(printf, 2, 3)]] void errorf(const char* format, ...);
  [[gnu::format(printf, 2, 3)]] void warningf(const char* format, ...);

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
  void procInstanceLine() override;
  void instanceName(const char* name, bool hasArguments) override;
  void instanceNameBegin(const char* name) override;
  void instancNameEnd(const char* name, int argumentCount) override;
  void procMessage(const char* source, const char* target, int location, bool inPrechart) override;
  void procMessage(int direction) override;
  void procCondition(const std::vector<std::string>& anchors, int location, bool inPrechart, bool hot) override;
  void procCondition() override;
  void procLscUpdate(const char* anchor, int location, bool inPrechart) override;
  void procLscUpdate() override;
  void hasPrechart(bool flag) override;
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
  void breakStatement() override;
  void continueStatement() override;
  void switchStatement() override;
  void switchEnd() override;
  void caseBegin() override;
  void caseEnd() override;
  void defaultBegin() override;
  void defaultEnd() override;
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
  void exprTernary(NodeKind kind, bool firstIsTrue) override;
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
  void property() override;
  void scenario(const char* name) override;
  void parse(const char* text) override;
  void beforeUpdate() override;
  void afterUpdate() override;
  void beginChanPriority() override;
  void addChanPriority(char separator) override;
  void defaultChanPriority() override;
  void incProcPriority() override;
  void procPriority(const char* name) override;

  // A second estimate callback that no reader calls and no builder gives;
  // it only refuses. The parser's estimate callback is the three-argument
  // one above, which stays pure here.
  using ParserBuilder::exprProbaQuantitative;
  virtual void exprProbaQuantitative(int count, NodeKind kind, bool withCondition, int boundKind);
};

}  // namespace ZYNT
