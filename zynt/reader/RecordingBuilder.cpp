/*
 * Writes builder callbacks down as lines of text and keeps count of what each would do to an
 * expression stack and a type stack, without building any expression or type. Most callbacks
 * format their arguments and pass the line to record together with the net change of the two
 * depths. Errors, warnings and source positions go to lists of their own and leave the depths
 * alone. Declared type names are the one thing fed back to the scanner, through namesType, so that
 * later identifiers are classified as types.
 */
#include "zynt/reader/RecordingBuilder.h"

#include <algorithm>
#include <cstdio>

namespace ZYNT {

namespace {

// Constructing a std::string from a null pointer is undefined, so null becomes an empty text; in
// the trace the two look alike.
std::string text(const char* s)
{
    return s != nullptr ? s : "";
}

std::string flag(bool value)
{
    return value ? "true" : "false";
}

std::string number(int value)
{
    return std::to_string(value);
}

// Six significant digits without trailing zeros: 0.95 prints as 0.95, 0.1234567 as 0.123457 and
// 1000000 as 1e+06. Values that differ beyond the sixth digit therefore give the same line.
std::string real(double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%g", value);
    return buffer;
}

// Expressions popped for the bound of a statistical query: one, or the
// clock and the bound for a bound on a given clock.
int boundExpressions(int boundKind)
{
    return boundKind == 2 ? 2 : 1;
}

} // namespace

// Spells out the kinds listed here and falls back to the decimal value for others, so a kind added
// to the enum still traces as a number until it gets a case.
std::string nodeKindName(NodeKind kind)
{
    switch (kind) {
    case ADD: return "ADD";
    case SUBTRACT: return "SUBTRACT";
    case MULTIPLY: return "MULTIPLY";
    case DIVIDE: return "DIVIDE";
    case REMAINDER: return "REMAINDER";
    case BITWISE_AND: return "BITWISE_AND";
    case BITWISE_OR: return "BITWISE_OR";
    case BITWISE_XOR: return "BITWISE_XOR";
    case SHIFT_LEFT: return "SHIFT_LEFT";
    case SHIFT_RIGHT: return "SHIFT_RIGHT";
    case LOGICAL_AND: return "LOGICAL_AND";
    case LOGICAL_OR: return "LOGICAL_OR";
    case MINIMUM: return "MINIMUM";
    case MAXIMUM: return "MAXIMUM";
    case CLOCK_RATE: return "CLOCK_RATE";
    case RATIO: return "RATIO";
    case LESS: return "LESS";
    case LESS_EQUAL: return "LESS_EQUAL";
    case EQUAL: return "EQUAL";
    case NOT_EQUAL: return "NOT_EQUAL";
    case GREATER_EQUAL: return "GREATER_EQUAL";
    case GREATER: return "GREATER";
    case LOGICAL_NOT: return "LOGICAL_NOT";
    case ASSIGN: return "ASSIGN";
    case ASSIGN_ADD: return "ASSIGN_ADD";
    case ASSIGN_SUBTRACT: return "ASSIGN_SUBTRACT";
    case ASSIGN_DIVIDE: return "ASSIGN_DIVIDE";
    case ASSIGN_REMAINDER: return "ASSIGN_REMAINDER";
    case ASSIGN_MULTIPLY: return "ASSIGN_MULTIPLY";
    case ASSIGN_BITWISE_AND: return "ASSIGN_BITWISE_AND";
    case ASSIGN_BITWISE_OR: return "ASSIGN_BITWISE_OR";
    case ASSIGN_BITWISE_XOR: return "ASSIGN_BITWISE_XOR";
    case ASSIGN_SHIFT_LEFT: return "ASSIGN_SHIFT_LEFT";
    case ASSIGN_SHIFT_RIGHT: return "ASSIGN_SHIFT_RIGHT";
    case EXISTS_EVENTUALLY: return "EXISTS_EVENTUALLY";
    case EXISTS_GLOBALLY: return "EXISTS_GLOBALLY";
    case ALWAYS_EVENTUALLY: return "ALWAYS_EVENTUALLY";
    case ALWAYS_GLOBALLY: return "ALWAYS_GLOBALLY";
    case LEADS_TO: return "LEADS_TO";
    case ALWAYS_UNTIL: return "ALWAYS_UNTIL";
    case ALWAYS_WEAK_UNTIL: return "ALWAYS_WEAK_UNTIL";
    case ALWAYS_GLOBALLY_STAR: return "ALWAYS_GLOBALLY_STAR";
    case EXISTS_EVENTUALLY_STAR: return "EXISTS_EVENTUALLY_STAR";
    case UNPRINTED_UNARY_FORMULA: return "UNPRINTED_UNARY_FORMULA";
    case SUPREMUM_QUERY: return "SUPREMUM_QUERY";
    case INFIMUM_QUERY: return "INFIMUM_QUERY";
    case EXPRESSION_LIST: return "EXPRESSION_LIST";
    default: return std::to_string(int(kind));
    }
}

// Takes the line and the net change of both depths, pops and pushes already summed. For 1 + 2 the
// two literals bring the expression depth to 2 and exprBinary's -1 brings it back to 1, the single
// result.
void RecordingBuilder::record(std::string line, int expressions, int types)
{
    ++callCount;
    expressionDepth += expressions;
    typeDepth += types;
    // The low marks remember the deepest point reached even if later pushes raise the depth again,
    // so a negative mark shows that more was taken than had been pushed. They see only the state
    // after each callback, not the pops inside it.
    lowestExpressionDepth = std::min(lowestExpressionDepth, expressionDepth);
    lowestTypeDepth = std::min(lowestTypeDepth, typeDepth);
    // Without keepCalls the text is dropped, but the call count and the depths still advance.
    if (keepCalls)
        calls.push_back({std::move(line), currentSpan});
}

// Joins the kept calls in order, as in "typeInt(0); declVar(x, false)". The separator goes before
// each line but the first, so none trails at the end.
std::string RecordingBuilder::trace() const
{
    std::string out;
    for (const Call& call : calls) {
        if (!out.empty())
            out += "; ";
        out += call.text;
    }
    return out;
}

// The same joining for errors, without their spans. Warnings are not included.
std::string RecordingBuilder::errorText() const
{
    std::string out;
    for (const Report& report : errors) {
        if (!out.empty())
            out += "; ";
        out += report.message;
    }
    return out;
}

// Kept out of record, so positions neither count as calls nor appear in the trace. The path is
// copied, because the scanner overwrites its own at the next text.
void RecordingBuilder::recordSourcePosition(int position, int offset, int line, const char* path)
{
    positions.push_back({position, offset, line, text(path)});
}

// The message is copied into a string, as reportPlain passes a local buffer that is gone once the
// call returns. The span is the one current at the moment of the report.
void RecordingBuilder::reportError(const char* message)
{
    errors.push_back({text(message), currentSpan});
}

void RecordingBuilder::reportWarning(const char* message)
{
    warnings.push_back({text(message), currentSpan});
}

// Asked by the scanner for each identifier that is not an active keyword; the answer decides
// between T_TYPENAME and T_ID.
bool RecordingBuilder::namesType(const char* name)
{
    return typeNames.count(name) != 0;
}

// Types.
void RecordingBuilder::typeDuplicate() { record("typeDuplicate()", 0, +1); }
// Takes off one type and so balances one typeDuplicate.
void RecordingBuilder::typePop() { record("typePop()", 0, -1); }
void RecordingBuilder::typeBool(int p) { record("typeBool(" + number(p) + ")", 0, +1); }
void RecordingBuilder::typeInt(int p) { record("typeInt(" + number(p) + ")", 0, +1); }
// Two bound expressions are consumed and one type is produced, so both depths move.
void RecordingBuilder::typeBoundedInt(int p) { record("typeBoundedInt(" + number(p) + ")", -2, +1); }
void RecordingBuilder::typeChannel(int p) { record("typeChannel(" + number(p) + ")", 0, +1); }
void RecordingBuilder::typeClock() { record("typeClock()", 0, +1); }
void RecordingBuilder::typeVoid() { record("typeVoid()", 0, +1); }
// The size expression goes away while the element type is replaced by the array type, which leaves
// the type depth unchanged.
void RecordingBuilder::typeArrayOfSize(int k) { record("typeArrayOfSize(" + number(k) + ")", -1, 0); }
// Here the size is itself a type: element type and index type merge into one array type, so the
// type depth drops by one.
void RecordingBuilder::typeArrayOfType(int k) { record("typeArrayOfType(" + number(k) + ")", 0, -1); }
// The size expression turns into a type, one down on one stack and one up on the other.
void RecordingBuilder::typeScalar(int p) { record("typeScalar(" + number(p) + ")", -1, +1); }
void RecordingBuilder::typeName(int p, const char* n) { record("typeName(" + number(p) + ", " + text(n) + ")", 0, +1); }
// The count is recorded but not subtracted, since each structField has already taken its field's
// type. Two int fields give +1, -1, +1, -1, and this call then adds the struct itself.
void RecordingBuilder::typeStruct(int p, int count) { record("typeStruct(" + number(p) + ", " + number(count) + ")", 0, +1); }
void RecordingBuilder::structField(const char* n) { record("structField(" + text(n) + ")", 0, -1); }

// Declarations.
void RecordingBuilder::declTypeDef(const char* n)
{
    // From this callback on, identifiers with this name are scanned as type names. The set has no
    // scopes here.
    typeNames.insert(text(n));
    record("declTypeDef(" + text(n) + ")", 0, -1);
}
// Takes the variable's type and, if there is one, its initialiser. For a variable initialised with
// 1, the type and the literal raise both depths to 1 and this call returns both to 0.
void RecordingBuilder::declVar(const char* n, bool init) { record("declVar(" + text(n) + ", " + flag(init) + ")", init ? -1 : 0, -1); }
// Folds the given number of values into one: three values change the depth by -2. A count of 0
// would give +1, an empty list where nothing was before.
void RecordingBuilder::declInitialieserList(int count) { record("declInitialieserList(" + number(count) + ")", 1 - count); }
// Only labels the value on top of the stack, which stays there for the enclosing list.
void RecordingBuilder::declFieldInit(const char* n) { record("declFieldInit(" + text(n) + ")", 0); }
// One expression is the measure itself, the second is present only with a guard.
void RecordingBuilder::declProgress(bool guard) { record("declProgress(" + flag(guard) + ")", guard ? -2 : -1); }
void RecordingBuilder::ganttDeclStart(const char* n) { record("ganttDeclStart(" + text(n) + ")", 0); }
void RecordingBuilder::ganttDeclSelect(const char* n) { record("ganttDeclSelect(" + text(n) + ")", 0, -1); }
void RecordingBuilder::ganttDeclEnd() { record("ganttDeclEnd()", 0); }
void RecordingBuilder::ganttStart() { record("ganttStart()", 0); }
void RecordingBuilder::ganttEntrySelect(const char* n) { record("ganttEntrySelect(" + text(n) + ")", 0, -1); }
// Both expressions of the entry are taken here rather than at its select callbacks, which consume
// types alone.
void RecordingBuilder::ganttEntryEnd() { record("ganttEntryEnd()", -2); }
// Removes the parameter's type at once, which is why later callbacks that carry a parameter count
// leave the type depth alone.
void RecordingBuilder::declParameter(const char* n, bool ref) { record("declParameter(" + text(n) + ", " + flag(ref) + ")", 0, -1); }
// The one type taken is the function's own; those of its parameters went with declParameter.
void RecordingBuilder::declFuncBegin(const char* n) { record("declFuncBegin(" + text(n) + ")", 0, -1); }
void RecordingBuilder::declFuncEnd() { record("declFuncEnd()", 0); }

// Templates.
void RecordingBuilder::procBegin(const char* n, bool ta, const char* type, const char* mode)
{
    record("procBegin(" + text(n) + ", " + flag(ta) + ", " + text(type) + ", " + text(mode) + ")", 0);
}
void RecordingBuilder::procEnd() { record("procEnd()", 0); }
// The two flags tell which expressions were pushed: neither, one or both, for a change of 0, -1 or
// -2.
void RecordingBuilder::procState(const char* n, bool inv, bool rate)
{
    record("procState(" + text(n) + ", " + flag(inv) + ", " + flag(rate) + ")", -(inv ? 1 : 0) - (rate ? 1 : 0));
}
void RecordingBuilder::procStateCommit(const char* n) { record("procStateCommit(" + text(n) + ")", 0); }
void RecordingBuilder::procStateUrgent(const char* n) { record("procStateUrgent(" + text(n) + ")", 0); }
void RecordingBuilder::procStateInit(const char* n) { record("procStateInit(" + text(n) + ")", 0); }
void RecordingBuilder::procEdgeBegin(const char* s, const char* t, bool c, const char* a)
{
    record("procEdgeBegin(" + text(s) + ", " + text(t) + ", " + flag(c) + ", " + text(a) + ")", 0);
}
void RecordingBuilder::procEdgeEnd(const char* s, const char* t) { record("procEdgeEnd(" + text(s) + ", " + text(t) + ")", 0); }
// Like the other select callbacks, consumes the type the name ranges over and no expression.
void RecordingBuilder::procSelect(const char* n) { record("procSelect(" + text(n) + ")", 0, -1); }
void RecordingBuilder::procGuard() { record("procGuard()", -1); }
// Takes the expression being synchronised on; the direction is a plain number and goes into the
// text alone.
void RecordingBuilder::procSync(int d) { record("procSync(" + number(d) + ")", -1); }
void RecordingBuilder::procUpdate() { record("procUpdate()", -1); }
void RecordingBuilder::procProb() { record("procProb()", -1); }
void RecordingBuilder::procBranchpoint(const char* n) { record("procBranchpoint(" + text(n) + ")", 0); }
// Has no effect on the depths even when the flag says there are arguments; those are taken by
// instancNameEnd.
void RecordingBuilder::instanceName(const char* n, bool args) { record("instanceName(" + text(n) + ", " + flag(args) + ")", 0); }
void RecordingBuilder::instanceNameBegin(const char* n) { record("instanceNameBegin(" + text(n) + ")", 0); }
// Removes the arguments without pushing a result, unlike exprCallEnd, so the depth returns to its
// value before the first argument.
void RecordingBuilder::instancNameEnd(const char* n, int count) { record("instancNameEnd(" + text(n) + ", " + number(count) + ")", -count); }
void RecordingBuilder::procMessage(int d) { record("procMessage(" + number(d) + ")", -1); }
void RecordingBuilder::procCondition() { record("procCondition()", -1); }
void RecordingBuilder::procLscUpdate() { record("procLscUpdate()", -1); }

// Statements.
void RecordingBuilder::compoundBegin() { record("compoundBegin()", 0); }
void RecordingBuilder::compoundEnd() { record("compoundEnd()", 0); }
void RecordingBuilder::emptyStatement() { record("emptyStatement()", 0); }
void RecordingBuilder::forBegin() { record("forBegin()", 0); }
// Three header expressions are taken at the end of the loop and forBegin takes none, so they count
// towards the depth until this call.
void RecordingBuilder::forEnd() { record("forEnd()", -3); }
// Takes the type of the loop variable. No expression is involved, so iterationEnd has nothing to
// undo.
void RecordingBuilder::iterationBegin(const char* n) { record("iterationBegin(" + text(n) + ")", 0, -1); }
void RecordingBuilder::iterationEnd(const char* n) { record("iterationEnd(" + text(n) + ")", 0); }
void RecordingBuilder::whileBegin() { record("whileBegin()", 0); }
// The condition is taken here and not at whileBegin, so a statement nested in the body may start
// at a depth above 0.
void RecordingBuilder::whileEnd() { record("whileEnd()", -1); }
void RecordingBuilder::doWhileBegin() { record("doWhileBegin()", 0); }
void RecordingBuilder::doWhileEnd() { record("doWhileEnd()", -1); }
void RecordingBuilder::ifBegin() { record("ifBegin()", 0); }
void RecordingBuilder::ifElse() { record("ifElse()", 0); }
// Takes the one condition whether or not there was an else branch; the flag changes the text but
// not the depth.
void RecordingBuilder::ifEnd(bool e) { record("ifEnd(" + flag(e) + ")", -1); }
void RecordingBuilder::exprStatement() { record("exprStatement()", -1); }
// An expression is taken only when a value is returned.
void RecordingBuilder::returnStatement(bool v) { record("returnStatement(" + flag(v) + ")", v ? -1 : 0); }
void RecordingBuilder::assertStatement() { record("assertStatement()", -1); }

// Expressions.
void RecordingBuilder::exprFalse() { record("exprFalse()", +1); }
void RecordingBuilder::exprTrue() { record("exprTrue()", +1); }
void RecordingBuilder::exprDouble(double v) { record("exprDouble(" + real(v) + ")", +1); }
void RecordingBuilder::exprId(const char* n) { record("exprId(" + text(n) + ")", +1); }
void RecordingBuilder::exprNar(int v) { record("exprNar(" + number(v) + ")", +1); }
void RecordingBuilder::exprCallBegin() { record("exprCallBegin()", 0); }
// Pops the arguments and the called expression and pushes the result, which nets to minus the
// argument count. A call f(1, 2) reaches depth 3 with exprId and two literals, and -2 leaves the
// one result.
void RecordingBuilder::exprCallEnd(int count) { record("exprCallEnd(" + number(count) + ")", -count); }
// The array and its index become one element expression.
void RecordingBuilder::exprArray() { record("exprArray()", -1); }
// The four increment and decrement callbacks replace their operand by the result, so the depth
// stays put.
void RecordingBuilder::exprPostIncrement() { record("exprPostIncrement()", 0); }
void RecordingBuilder::exprPreIncrement() { record("exprPreIncrement()", 0); }
void RecordingBuilder::exprPostDecrement() { record("exprPostDecrement()", 0); }
void RecordingBuilder::exprPreDecrement() { record("exprPreDecrement()", 0); }
void RecordingBuilder::exprAssignment(NodeKind k) { record("exprAssignment(" + nodeKindName(k) + ")", -1); }
void RecordingBuilder::exprUnary(NodeKind k) { record("exprUnary(" + nodeKindName(k) + ")", 0); }
void RecordingBuilder::exprBinary(NodeKind k) { record("exprBinary(" + nodeKindName(k) + ")", -1); }
void RecordingBuilder::exprNary(NodeKind k, int count)
{
    // Collapses the operands into one node: four operands change the depth by -3, a single one by
    // 0.
    record("exprNary(" + nodeKindName(k) + ", " + number(count) + ")", 1 - count);
}
void RecordingBuilder::exprScenario(const char* n) { record("exprScenario(" + text(n) + ")", +1); }
// The condition and both alternatives become one expression.
void RecordingBuilder::exprInlineIf() { record("exprInlineIf()", -2); }
void RecordingBuilder::exprComma() { record("exprComma()", -1); }
void RecordingBuilder::exprDot(const char* n) { record("exprDot(" + text(n) + ")", 0); }
void RecordingBuilder::exprDeadlock() { record("exprDeadlock()", +1); }
// The bound variable's type is taken at the start. The body's expression later becomes the
// quantifier's value, so the matching end callback changes nothing; exists and sum work the same
// way.
void RecordingBuilder::exprForAllBegin(const char* n) { record("exprForAllBegin(" + text(n) + ")", 0, -1); }
void RecordingBuilder::exprForAllEnd(const char* n) { record("exprForAllEnd(" + text(n) + ")", 0); }
void RecordingBuilder::exprExistsBegin(const char* n) { record("exprExistsBegin(" + text(n) + ")", 0, -1); }
void RecordingBuilder::exprExistsEnd(const char* n) { record("exprExistsEnd(" + text(n) + ")", 0); }
void RecordingBuilder::exprSumBegin(const char* n) { record("exprSumBegin(" + text(n) + ")", 0, -1); }
void RecordingBuilder::exprSumEnd(const char* n) { record("exprSumEnd(" + text(n) + ")", 0); }
// Wraps the expression on top without removing it.
void RecordingBuilder::exprSync(int d) { record("exprSync(" + number(d) + ")", 0); }
void RecordingBuilder::declIO(const char* n, int params, int count)
{
    // Takes the listed expressions and leaves no result; the parameter number is merely recorded.
    record("declIO(" + text(n) + ", " + number(params) + ", " + number(count) + ")", -count);
}

// Queries.
void RecordingBuilder::exprProbaQualitative(int b, int p, NodeKind c, double t)
{
    // Pops the bound and one formula and pushes the query. With bound kind 2 that is 1 - 2 - 1 =
    // -2, with other kinds -1. The probability limit is a plain double and comes from no stack.
    record("exprProbaQualitative(" + number(b) + ", " + number(p) + ", " + nodeKindName(c) + ", " + real(t) + ")",
           1 - boundExpressions(b) - 1);
}
void RecordingBuilder::exprProbaQuantitative(int b, int p, bool until)
{
    // An until query has two formulas instead of one: with bound kind 2 the change is 1 - 2 - 2 =
    // -3, without until -2.
    record("exprProbaQuantitative(" + number(b) + ", " + number(p) + ", " + flag(until) + ")",
           1 - boundExpressions(b) - (until ? 2 : 1));
}
void RecordingBuilder::exprProbaCompare(int b1, int p1, int b2, int p2)
{
    // Each side brings its own bound and formula, and one comparison remains. Two sides of bound
    // kind 1 give -3, two of kind 2 give -5.
    record("exprProbaCompare(" + number(b1) + ", " + number(p1) + ", " + number(b2) + ", " + number(p2) + ")",
           1 - boundExpressions(b1) - 1 - boundExpressions(b2) - 1);
}
void RecordingBuilder::exprProbaExpected(int b, const char* n)
{
    // Besides the bound, two more expressions are consumed, so the change is -2, or -3 for a bound
    // on a given clock.
    record("exprProbaExpected(" + number(b) + ", " + text(n) + ")", 1 - boundExpressions(b) - 2);
}
void RecordingBuilder::exprMitlRoot() { record("exprMitlRoot()", 0); }
// Joins the formulas on either side. The interval ends arrive as ints and so do not count as
// expressions.
void RecordingBuilder::exprMitlUntil(int l, int u) { record("exprMitlUntil(" + number(l) + ", " + number(u) + ")", -1); }
void RecordingBuilder::exprMitlRelease(int l, int u) { record("exprMitlRelease(" + number(l) + ", " + number(u) + ")", -1); }
void RecordingBuilder::exprMitlDisj() { record("exprMitlDisj()", -1); }
void RecordingBuilder::exprMitlConj() { record("exprMitlConj()", -1); }
void RecordingBuilder::exprMitlNext() { record("exprMitlNext()", 0); }
void RecordingBuilder::exprMitlAtom() { record("exprMitlAtom()", 0); }
// Pops the observed expressions and the bound and pushes one query: three expressions with bound
// kind 2 give 1 - 3 - 2 = -4. The number of runs comes as an int.
void RecordingBuilder::exprSimulate(int runs, int b, int count)
{
    record("exprSimulate(" + number(runs) + ", " + number(b) + ", " + number(count) + ")",
           1 - count - boundExpressions(b));
}

// System definition.
void RecordingBuilder::instantiationBegin(const char* n, int params, const char* t)
{
    record("instantiationBegin(" + text(n) + ", " + number(params) + ", " + text(t) + ")", 0);
}
// Only the arguments are on the expression stack; the parameter count is written out but not
// subtracted, as declParameter takes no expressions.
void RecordingBuilder::instantiationEnd(const char* n, int params, const char* t, int args)
{
    record("instantiationEnd(" + text(n) + ", " + number(params) + ", " + text(t) + ", " + number(args) + ")", -args);
}
void RecordingBuilder::process(const char* n) { record("process(" + text(n) + ")", 0); }
void RecordingBuilder::documentEnd() { record("documentEnd()", 0); }
// Takes the finished query, so a well-formed query brings the expression depth back to where it
// began.
void RecordingBuilder::property() { record("property()", -1); }
void RecordingBuilder::scenario(const char* n) { record("scenario(" + text(n) + ")", 0); }
void RecordingBuilder::beforeUpdate() { record("beforeUpdate()", -1); }
void RecordingBuilder::afterUpdate() { record("afterUpdate()", -1); }
void RecordingBuilder::beginChanPriority() { record("beginChanPriority()", -1); }
// Written as a character code, going through unsigned char so the number is not negative where
// char is signed. A '<' separator appears as 60 and a comma as 44.
void RecordingBuilder::addChanPriority(char separator)
{
    record("addChanPriority(" + number(static_cast<unsigned char>(separator)) + ")", -1);
}
void RecordingBuilder::defaultChanPriority() { record("defaultChanPriority()", +1); }
void RecordingBuilder::incProcPriority() { record("incProcPriority()", 0); }

} // namespace ZYNT
