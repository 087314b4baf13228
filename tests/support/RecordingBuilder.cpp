/*
 * Each callback becomes a line of text plus a net change to two counters, one for expressions and
 * one for types; no model is built. The methods hand record a lambda that spells the call and the
 * change it makes to each depth. record applies the change, keeps the lowest depths reached, and
 * runs the lambda only when calls are kept. Errors and warnings go to their own lists, which trace
 * does not include. The depths are running totals over the object's life, so a test compares them
 * after a complete text has been read.
 */
#include "tests/support/RecordingBuilder.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace ZYNT {

namespace {

// Building a std::string from a null pointer is undefined, so a null name is recorded as empty
// text. In a trace, a null name and an empty one look the same.
std::string text(const char* s) { return s != nullptr ? s : ""; }

// Written as a word because std::to_string would give 1 or 0, which could be mistaken for a count
// in a trace.
std::string flag(bool value) { return value ? "true" : "false"; }

std::string number(int value) { return std::to_string(value); }

// %g keeps at most six significant digits and drops trailing zeros: 0.95 gives "0.95", 1.0 gives
// "1" and 0.0000001 gives "1e-07". Values that differ only beyond the sixth digit read the same in
// a trace.
std::string real(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%g", value);
  return buffer;
}

// A node kind by its name, or by its number outside the enumeration.
std::string kindText(NodeKind kind) {
  // A null name marks a kind outside the enumeration; the cast to int then gives the number to
  // print.
  const char* name = nodeKindName(kind);
  return name != nullptr ? name : std::to_string(int(kind));
}

// Expressions popped for the bound of a statistical query: one, or the
// clock and the bound for a bound on a given clock.
int boundExpressions(int boundKind) { return boundKind == 2 ? 2 : 1; }

}  // namespace

// The lambdas passed here capture the caller's parameters by reference. That holds because
// makeText runs before this function returns and is not stored, so keep it that way.
template <typename MakeText>
void RecordingBuilder::record(MakeText makeText, int expressions, int types) {
  ++callCount;
  // The effect is net: a callback that takes two expressions and leaves one passes -1. With one
  // expression on the stack, exprStatement brings the depth to 0, and a second one brings it to
  // -1.
  expressionDepth += expressions;
  typeDepth += types;
  // The minimum is taken after the change, and it stays. If a depth falls to -1 and a later push
  // lifts it back to 0, the lowest value still shows -1, which the final depth alone would hide.
  lowestExpressionDepth = std::min(lowestExpressionDepth, expressionDepth);
  lowestTypeDepth = std::min(lowestTypeDepth, typeDepth);
  // Building the text allocates strings, so it is skipped when calls are not kept. The counters
  // above are updated either way, so balance checks work in both modes.
  if (keepCalls)
    calls.push_back({makeText(), currentSpan});
}

// Stays empty when keepCalls was false during the reading, even though callCount went up.
std::string RecordingBuilder::trace() const {
  std::string out;
  for (const Call& call : calls) {
    // The separator goes before each entry but the first, so no trailing "; " has to be trimmed.
    if (!out.empty())
      out += "; ";
    out += call.text;
  }
  return out;
}

std::string RecordingBuilder::errorText() const {
  std::string out;
  for (const Report& report : errors) {
    // Tests the joined text, not the position in the list, so empty messages at the start add no
    // separator.
    if (!out.empty())
      out += "; ";
    out += report.message;
  }
  return out;
}

void RecordingBuilder::recordSourcePosition(int position, int offset, int line, const char* path) {
  // Position reports have their own counter; they change neither callCount nor the depths.
  ++positionCount;
  if (keepCalls)
    positions.push_back({position, offset, line, text(path)});
}

// Kept whatever keepCalls says, and outside callCount and trace. The message is copied, so the
// caller's buffer may go away afterwards.
void RecordingBuilder::reportError(const char* message) { errors.push_back({text(message), currentSpan}); }

void RecordingBuilder::reportWarning(const char* message) { warnings.push_back({text(message), currentSpan}); }

// The set's transparent comparator lets a string_view be looked up without building a std::string.
bool RecordingBuilder::namesType(const char* name) { return typeNames.find(std::string_view(name)) != typeNames.end(); }

// Types.
void RecordingBuilder::typeDuplicate() {
  // Adds a type without taking one, so the copy needs a consumer of its own, such as declVar or
  // typePop.
  record([&] { return std::string("typeDuplicate()"); }, 0, +1);
}
void RecordingBuilder::typePop() {
  record([&] { return std::string("typePop()"); }, 0, -1);
}
void RecordingBuilder::typeBool(int p) {
  record([&] { return std::string("typeBool(" + number(p) + ")"); }, 0, +1);
}
void RecordingBuilder::typeInt(int p) {
  record([&] { return std::string("typeInt(" + number(p) + ")"); }, 0, +1);
}
void RecordingBuilder::typeBoundedInt(int p) {
  // Two expressions, the bounds, go and one type comes. After two exprNar calls the expression
  // depth is 2; this brings it back to 0 and the type depth to 1.
  record([&] { return std::string("typeBoundedInt(" + number(p) + ")"); }, -2, +1);
}
void RecordingBuilder::typeChannel(int p) {
  record([&] { return std::string("typeChannel(" + number(p) + ")"); }, 0, +1);
}
void RecordingBuilder::typeClock() {
  record([&] { return std::string("typeClock()"); }, 0, +1);
}
void RecordingBuilder::typeVoid() {
  record([&] { return std::string("typeVoid()"); }, 0, +1);
}
void RecordingBuilder::typeArrayOfSize(int k) {
  // Takes the size expression, while the type depth stays the same because the array type replaces
  // its element type.
  record([&] { return std::string("typeArrayOfSize(" + number(k) + ")"); }, -1, 0);
}
void RecordingBuilder::typeArrayOfType(int k) {
  // The size is given by a type here, so two types become one and no expression is taken.
  record([&] { return std::string("typeArrayOfType(" + number(k) + ")"); }, 0, -1);
}
void RecordingBuilder::typeScalar(int p) {
  record([&] { return std::string("typeScalar(" + number(p) + ")"); }, -1, +1);
}
void RecordingBuilder::typeName(int p, const char* n) {
  record([&] { return std::string("typeName(" + number(p) + ", " + text(n) + ")"); }, 0, +1);
}
void RecordingBuilder::typeStruct(int p, int count) {
  // The field types are already gone, one per structField, so the field count appears in the text
  // only. For two fields the type depth goes 1, 0, 1, 0 and then 1 for the struct.
  record([&] { return std::string("typeStruct(" + number(p) + ", " + number(count) + ")"); }, 0, +1);
}
void RecordingBuilder::structField(const char* n) {
  record([&] { return std::string("structField(" + text(n) + ")"); }, 0, -1);
}

// Declarations.
void RecordingBuilder::declTypeDef(const char* n) {
  // Done outside record so that it happens even when calls are not kept: from here on namesType
  // answers true for this name. Names are never taken out, whatever block they were declared in.
  typeNames.insert(text(n));
  record([&] { return std::string("declTypeDef(" + text(n) + ")"); }, 0, -1);
}
void RecordingBuilder::declVar(const char* n, bool init) {
  // The type is taken in both cases, and the initialiser's expression only when there is one.
  record([&] { return std::string("declVar(" + text(n) + ", " + flag(init) + ")"); }, init ? -1 : 0, -1);
}
void RecordingBuilder::declInitialieserList(int count) {
  // The elements become one list expression: a count of 3 gives -2, 1 gives 0, and an empty list
  // gives +1 because the list itself is still pushed.
  record([&] { return std::string("declInitialieserList(" + number(count) + ")"); }, 1 - count);
}
void RecordingBuilder::declFieldInit(const char* n) {
  record([&] { return std::string("declFieldInit(" + text(n) + ")"); }, 0);
}
void RecordingBuilder::declProgress(bool guard) {
  record([&] { return std::string("declProgress(" + flag(guard) + ")"); }, guard ? -2 : -1);
}
void RecordingBuilder::ganttDeclStart(const char* n) {
  record([&] { return std::string("ganttDeclStart(" + text(n) + ")"); }, 0);
}
void RecordingBuilder::ganttDeclSelect(const char* n) {
  record([&] { return std::string("ganttDeclSelect(" + text(n) + ")"); }, 0, -1);
}
void RecordingBuilder::ganttDeclEnd() {
  record([&] { return std::string("ganttDeclEnd()"); }, 0);
}
void RecordingBuilder::ganttStart() {
  record([&] { return std::string("ganttStart()"); }, 0);
}
void RecordingBuilder::ganttEntrySelect(const char* n) {
  record([&] { return std::string("ganttEntrySelect(" + text(n) + ")"); }, 0, -1);
}
void RecordingBuilder::ganttEntryEnd() {
  record([&] { return std::string("ganttEntryEnd()"); }, -2);
}
void RecordingBuilder::declParameter(const char* n, bool ref) {
  record([&] { return std::string("declParameter(" + text(n) + ", " + flag(ref) + ")"); }, 0, -1);
}
void RecordingBuilder::declFuncBegin(const char* n) {
  record([&] { return std::string("declFuncBegin(" + text(n) + ")"); }, 0, -1);
}
void RecordingBuilder::declFuncEnd() {
  record([&] { return std::string("declFuncEnd()"); }, 0);
}

// Templates.
void RecordingBuilder::procBegin(const char* n, bool ta, const char* type, const char* mode) {
  record(
      [&] {
        return std::string("procBegin(" + text(n) + ", " + flag(ta) + ", " + text(type) + ", " + text(mode) + ")");
      },
      0);
}
void RecordingBuilder::procEnd() {
  record([&] { return std::string("procEnd()"); }, 0);
}
void RecordingBuilder::procState(const char* n, bool inv, bool rate) {
  // One expression for each part present: -2 with both an invariant and a rate, 0 with neither.
  record([&] { return std::string("procState(" + text(n) + ", " + flag(inv) + ", " + flag(rate) + ")"); },
         -(inv ? 1 : 0) - (rate ? 1 : 0));
}
void RecordingBuilder::procStateCommit(const char* n) {
  record([&] { return std::string("procStateCommit(" + text(n) + ")"); }, 0);
}
void RecordingBuilder::procStateUrgent(const char* n) {
  record([&] { return std::string("procStateUrgent(" + text(n) + ")"); }, 0);
}
void RecordingBuilder::procStateInit(const char* n) {
  record([&] { return std::string("procStateInit(" + text(n) + ")"); }, 0);
}
void RecordingBuilder::procEdgeBegin(const char* s, const char* t, bool c, const char* a) {
  record(
      [&] { return std::string("procEdgeBegin(" + text(s) + ", " + text(t) + ", " + flag(c) + ", " + text(a) + ")"); },
      0);
}
void RecordingBuilder::procEdgeEnd(const char* s, const char* t) {
  record([&] { return std::string("procEdgeEnd(" + text(s) + ", " + text(t) + ")"); }, 0);
}
void RecordingBuilder::procSelect(const char* n) {
  record([&] { return std::string("procSelect(" + text(n) + ")"); }, 0, -1);
}
void RecordingBuilder::procGuard() {
  record([&] { return std::string("procGuard()"); }, -1);
}
void RecordingBuilder::procSync(int d) {
  record([&] { return std::string("procSync(" + number(d) + ")"); }, -1);
}
void RecordingBuilder::procUpdate() {
  record([&] { return std::string("procUpdate()"); }, -1);
}
void RecordingBuilder::procProb() {
  record([&] { return std::string("procProb()"); }, -1);
}
void RecordingBuilder::procBranchpoint(const char* n) {
  record([&] { return std::string("procBranchpoint(" + text(n) + ")"); }, 0);
}
void RecordingBuilder::instanceName(const char* n, bool args) {
  record([&] { return std::string("instanceName(" + text(n) + ", " + flag(args) + ")"); }, 0);
}
void RecordingBuilder::instanceNameBegin(const char* n) {
  record([&] { return std::string("instanceNameBegin(" + text(n) + ")"); }, 0);
}
void RecordingBuilder::instancNameEnd(const char* n, int count) {
  // Takes the arguments and leaves no result, unlike exprCallEnd, where the called expression's
  // slot remains for the result.
  record([&] { return std::string("instancNameEnd(" + text(n) + ", " + number(count) + ")"); }, -count);
}
void RecordingBuilder::procMessage(int d) {
  record([&] { return std::string("procMessage(" + number(d) + ")"); }, -1);
}
void RecordingBuilder::procCondition() {
  record([&] { return std::string("procCondition()"); }, -1);
}
void RecordingBuilder::procLscUpdate() {
  record([&] { return std::string("procLscUpdate()"); }, -1);
}

// Statements.
void RecordingBuilder::compoundBegin() {
  record([&] { return std::string("compoundBegin()"); }, 0);
}
void RecordingBuilder::compoundEnd() {
  record([&] { return std::string("compoundEnd()"); }, 0);
}
void RecordingBuilder::emptyStatement() {
  record([&] { return std::string("emptyStatement()"); }, 0);
}
void RecordingBuilder::forBegin() {
  record([&] { return std::string("forBegin()"); }, 0);
}
void RecordingBuilder::forEnd() {
  // All three header expressions are counted off here, after the body, since forBegin takes none.
  // The text read must have pushed three for the depth to balance.
  record([&] { return std::string("forEnd()"); }, -3);
}
void RecordingBuilder::iterationBegin(const char* n) {
  record([&] { return std::string("iterationBegin(" + text(n) + ")"); }, 0, -1);
}
void RecordingBuilder::iterationEnd(const char* n) {
  record([&] { return std::string("iterationEnd(" + text(n) + ")"); }, 0);
}
void RecordingBuilder::whileBegin() {
  record([&] { return std::string("whileBegin()"); }, 0);
}
void RecordingBuilder::whileEnd() {
  record([&] { return std::string("whileEnd()"); }, -1);
}
void RecordingBuilder::doWhileBegin() {
  record([&] { return std::string("doWhileBegin()"); }, 0);
}
void RecordingBuilder::doWhileEnd() {
  record([&] { return std::string("doWhileEnd()"); }, -1);
}
void RecordingBuilder::ifBegin() {
  record([&] { return std::string("ifBegin()"); }, 0);
}
void RecordingBuilder::ifElse() {
  record([&] { return std::string("ifElse()"); }, 0);
}
void RecordingBuilder::ifEnd(bool e) {
  // The condition is taken here, not at ifBegin or ifElse, so it counts in the depth through both
  // branches. The else flag does not change the effect.
  record([&] { return std::string("ifEnd(" + flag(e) + ")"); }, -1);
}
void RecordingBuilder::exprStatement() {
  record([&] { return std::string("exprStatement()"); }, -1);
}
void RecordingBuilder::returnStatement(bool v) {
  record([&] { return std::string("returnStatement(" + flag(v) + ")"); }, v ? -1 : 0);
}
void RecordingBuilder::assertStatement() {
  record([&] { return std::string("assertStatement()"); }, -1);
}

// Expressions.
void RecordingBuilder::exprFalse() {
  record([&] { return std::string("exprFalse()"); }, +1);
}
void RecordingBuilder::exprTrue() {
  record([&] { return std::string("exprTrue()"); }, +1);
}
void RecordingBuilder::exprDouble(double v) {
  record([&] { return std::string("exprDouble(" + real(v) + ")"); }, +1);
}
void RecordingBuilder::exprId(const char* n) {
  record([&] { return std::string("exprId(" + text(n) + ")"); }, +1);
}
void RecordingBuilder::exprNar(int v) {
  record([&] { return std::string("exprNar(" + number(v) + ")"); }, +1);
}
void RecordingBuilder::exprCallBegin() {
  record([&] { return std::string("exprCallBegin()"); }, 0);
}
void RecordingBuilder::exprCallEnd(int count) {
  // The called expression and its arguments become one result. For f(a, b) the depth reaches 3,
  // and a count of 2 brings it to 1.
  record([&] { return std::string("exprCallEnd(" + number(count) + ")"); }, -count);
}
void RecordingBuilder::exprArray() {
  record([&] { return std::string("exprArray()"); }, -1);
}
void RecordingBuilder::exprPostIncrement() {
  record([&] { return std::string("exprPostIncrement()"); }, 0);
}
void RecordingBuilder::exprPreIncrement() {
  record([&] { return std::string("exprPreIncrement()"); }, 0);
}
void RecordingBuilder::exprPostDecrement() {
  record([&] { return std::string("exprPostDecrement()"); }, 0);
}
void RecordingBuilder::exprPreDecrement() {
  record([&] { return std::string("exprPreDecrement()"); }, 0);
}
void RecordingBuilder::exprAssignment(NodeKind k) {
  record([&] { return std::string("exprAssignment(" + kindText(k) + ")"); }, -1);
}
void RecordingBuilder::exprUnary(NodeKind k) {
  record([&] { return std::string("exprUnary(" + kindText(k) + ")"); }, 0);
}
void RecordingBuilder::exprBinary(NodeKind k) {
  record([&] { return std::string("exprBinary(" + kindText(k) + ")"); }, -1);
}
void RecordingBuilder::exprNary(NodeKind k, int count) {
  // Same rule as an initialiser list: count operands become one expression, so 4 operands give -3.
  record([&] { return std::string("exprNary(" + kindText(k) + ", " + number(count) + ")"); }, 1 - count);
}
void RecordingBuilder::exprScenario(const char* n) {
  record([&] { return std::string("exprScenario(" + text(n) + ")"); }, +1);
}
void RecordingBuilder::exprInlineIf() {
  // Condition and two alternatives, three expressions, become one.
  record([&] { return std::string("exprInlineIf()"); }, -2);
}
void RecordingBuilder::exprComma() {
  record([&] { return std::string("exprComma()"); }, -1);
}
void RecordingBuilder::exprDot(const char* n) {
  record([&] { return std::string("exprDot(" + text(n) + ")"); }, 0);
}
void RecordingBuilder::exprDeadlock() {
  record([&] { return std::string("exprDeadlock()"); }, +1);
}
void RecordingBuilder::exprForAllBegin(const char* n) {
  // Takes the type of the bound variable. The body's expression then becomes the result, so
  // exprForAllEnd changes nothing; the exists and sum pairs work the same way.
  record([&] { return std::string("exprForAllBegin(" + text(n) + ")"); }, 0, -1);
}
void RecordingBuilder::exprForAllEnd(const char* n) {
  record([&] { return std::string("exprForAllEnd(" + text(n) + ")"); }, 0);
}
void RecordingBuilder::exprExistsBegin(const char* n) {
  record([&] { return std::string("exprExistsBegin(" + text(n) + ")"); }, 0, -1);
}
void RecordingBuilder::exprExistsEnd(const char* n) {
  record([&] { return std::string("exprExistsEnd(" + text(n) + ")"); }, 0);
}
void RecordingBuilder::exprSumBegin(const char* n) {
  record([&] { return std::string("exprSumBegin(" + text(n) + ")"); }, 0, -1);
}
void RecordingBuilder::exprSumEnd(const char* n) {
  record([&] { return std::string("exprSumEnd(" + text(n) + ")"); }, 0);
}
void RecordingBuilder::exprSync(int d) {
  record([&] { return std::string("exprSync(" + number(d) + ")"); }, 0);
}
void RecordingBuilder::declIO(const char* n, int params, int count) {
  // Only the element count moves the depth; the argument count appears in the text alone.
  record([&] { return std::string("declIO(" + text(n) + ", " + number(params) + ", " + number(count) + ")"); }, -count);
}

// Queries.
void RecordingBuilder::exprProbaQualitative(int b, int p, NodeKind c, double t) {
  // One result is pushed, and the bound and one path expression are taken. Bound kind 2 gives 1 -
  // 2 - 1 = -2, other kinds give -1. The probability comes as a parameter, not from the stack.
  record(
      [&] {
        return std::string("exprProbaQualitative(" + number(b) + ", " + number(p) + ", " + kindText(c) + ", " +
                           real(t) + ")");
      },
      1 - boundExpressions(b) - 1);
}
void RecordingBuilder::exprProbaQuantitative(int b, int p, bool until) {
  // An until query takes two path expressions instead of one: with bound kind 2 the effect is 1 -
  // 2 - 2 = -3, without the condition -2.
  record(
      [&] { return std::string("exprProbaQuantitative(" + number(b) + ", " + number(p) + ", " + flag(until) + ")"); },
      1 - boundExpressions(b) - (until ? 2 : 1));
}
void RecordingBuilder::exprProbaCompare(int b1, int p1, int b2, int p2) {
  // Each side takes its own bound and one path expression, and a single result remains: -3 when
  // neither bound is of kind 2, -5 when both are.
  record(
      [&] {
        return std::string("exprProbaCompare(" + number(b1) + ", " + number(p1) + ", " + number(b2) + ", " +
                           number(p2) + ")");
      },
      1 - boundExpressions(b1) - 1 - boundExpressions(b2) - 1);
}
void RecordingBuilder::exprProbaExpected(int b, const char* n) {
  // Besides the bound, two expressions are taken for one result: -2, or -3 for bound kind 2. The
  // aggregate's name is only written out.
  record([&] { return std::string("exprProbaExpected(" + number(b) + ", " + text(n) + ")"); },
         1 - boundExpressions(b) - 2);
}
void RecordingBuilder::exprMitlRoot() {
  record([&] { return std::string("exprMitlRoot()"); }, 0);
}
void RecordingBuilder::exprMitlUntil(int l, int u) {
  // The interval's limits arrive as numbers, so only the two operands count, and they become one.
  record([&] { return std::string("exprMitlUntil(" + number(l) + ", " + number(u) + ")"); }, -1);
}
void RecordingBuilder::exprMitlRelease(int l, int u) {
  record([&] { return std::string("exprMitlRelease(" + number(l) + ", " + number(u) + ")"); }, -1);
}
void RecordingBuilder::exprMitlDisj() {
  record([&] { return std::string("exprMitlDisj()"); }, -1);
}
void RecordingBuilder::exprMitlConj() {
  record([&] { return std::string("exprMitlConj()"); }, -1);
}
void RecordingBuilder::exprMitlNext() {
  record([&] { return std::string("exprMitlNext()"); }, 0);
}
void RecordingBuilder::exprMitlAtom() {
  record([&] { return std::string("exprMitlAtom()"); }, 0);
}
void RecordingBuilder::exprSimulate(int runs, int b, int count) {
  // Takes count expressions and the bound for one result. Three expressions with bound kind 2 give
  // 1 - 3 - 2 = -4; the number of runs has no effect.
  record([&] { return std::string("exprSimulate(" + number(runs) + ", " + number(b) + ", " + number(count) + ")"); },
         1 - count - boundExpressions(b));
}

// System definition.
void RecordingBuilder::instantiationBegin(const char* n, int params, const char* t) {
  record([&] { return std::string("instantiationBegin(" + text(n) + ", " + number(params) + ", " + text(t) + ")"); },
         0);
}
void RecordingBuilder::instantiationEnd(const char* n, int params, const char* t, int args) {
  // The arguments are taken here, after instantiationBegin, which leaves both depths alone. The
  // parameter count is only recorded.
  record(
      [&] {
        return std::string("instantiationEnd(" + text(n) + ", " + number(params) + ", " + text(t) + ", " +
                           number(args) + ")");
      },
      -args);
}
void RecordingBuilder::process(const char* n) {
  record([&] { return std::string("process(" + text(n) + ")"); }, 0);
}
void RecordingBuilder::documentEnd() {
  record([&] { return std::string("documentEnd()"); }, 0);
}
void RecordingBuilder::property() {
  // Takes the finished query expression, so a reader that announces one property per query returns
  // to the depth it started from.
  record([&] { return std::string("property()"); }, -1);
}
void RecordingBuilder::scenario(const char* n) {
  record([&] { return std::string("scenario(" + text(n) + ")"); }, 0);
}
void RecordingBuilder::beforeUpdate() {
  record([&] { return std::string("beforeUpdate()"); }, -1);
}
void RecordingBuilder::afterUpdate() {
  record([&] { return std::string("afterUpdate()"); }, -1);
}
void RecordingBuilder::beginChanPriority() {
  record([&] { return std::string("beginChanPriority()"); }, -1);
}
void RecordingBuilder::addChanPriority(char separator) {
  // The separator is written as its character code, so ',' reads 44 in ASCII. Going through
  // unsigned char keeps codes above 127 positive where char is signed.
  record([&] { return std::string("addChanPriority(" + number(static_cast<unsigned char>(separator)) + ")"); }, -1);
}
void RecordingBuilder::defaultChanPriority() {
  // Pushes an expression to stand where a channel would, which beginChanPriority or
  // addChanPriority then takes.
  record([&] { return std::string("defaultChanPriority()"); }, +1);
}
void RecordingBuilder::incProcPriority() {
  record([&] { return std::string("incProcPriority()"); }, 0);
}

}  // namespace ZYNT
