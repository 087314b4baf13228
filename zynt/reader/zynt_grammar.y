/* Grammar of the modelling and query language.
 *
 * One LALR(1) parser serves every kind of text: a start token placed in front
 * of the text by the front end selects the alternative of the start symbol.
 * The parser builds nothing itself; every reduction with an action announces
 * the construct to the current builder (post-order: operands first), after
 * setting the construct's span with markSpan.
 *
 * Symbol numbering matters: named tokens are numbered from 258 in the order
 * declared below, and the character tokens are declared in their fixed place
 * in that order, because syntax-error messages list expected tokens in symbol
 * order.
 */

%code requires {
#include "zynt/reader/detail/GrammarSupport.h"
}

%code {
#include <cstdint>
#include <vector>
#include "zynt/model/Exceptions.h"
#include "zynt/reader/detail/GrammarSupport.h"

int zynt_lex();

using namespace ZYNT;
using namespace ZYNT::grammar;

/* The parser's stacks are fixed arrays of 200 entries that never grow; a
 * text that needs more ends with "$memory_exhausted". */
#define YYINITDEPTH 200
#define YYMAXDEPTH 200

/* Announce a construct: set its span, then run the callback. A type error
 * of the builder is reported at that span and parsing goes on as if the
 * callback had succeeded; anything else leaves the parse. */
#define CALL(span, callback)                        \
    do {                                            \
        const SymbolSpan callSpan_ = (span);        \
        currentBuilder()->markSpan(callSpan_.first, callSpan_.last); \
        try {                                       \
            currentBuilder()->callback;             \
        } catch (const TypeException& e) {          \
            reportBuilderFailure(e);                \
        }                                           \
    } while (0)

#define SPAN(a, b) (SymbolSpan{(a).first, (b).last})

/* Folds the expressions orphaned by error recovery, which lie on top of the
 * builder's stack, into the expression below them. */
#define FOLD_ORPHANS(span)                                  \
    do {                                                    \
        for (; orphanExpressions() > 0; --orphanExpressions()) \
            CALL(span, exprComma());                        \
    } while (0)

/* Orphans that no construct can take stay on the builder's stack below what
 * follows; they are forgotten so that no later fold reaches them. */
#define FORGET_ORPHANS() (orphanExpressions() = 0)

/* Folds the orphans into one expression; answers whether there was any. */
static bool foldOrphansToOne(SymbolSpan span)
{
    if (orphanExpressions() == 0)
        return false;
    while (orphanExpressions() > 1) {
        CALL(span, exprComma());
        --orphanExpressions();
    }
    orphanExpressions() = 0;
    return true;
}

/* Opens the scope of a quantifier over the bound variable `name` and records
 * it as open, with the orphans that lie below its body. */
static void beginQuantifier(QuantifierKind kind, const char* name, SymbolSpan head, SymbolSpan type)
{
    openQuantifiers().push_back(OpenQuantifier{kind, name, head, type, orphanExpressions()});
    switch (kind) {
    case QUANTIFIER_SUM: CALL(head, exprSumBegin(name)); break;
    case QUANTIFIER_FORALL: CALL(head, exprForAllBegin(name)); break;
    case QUANTIFIER_EXISTS: CALL(head, exprExistsBegin(name)); break;
    }
}

/* Ends the innermost open quantifier over the body on top of the builder's
 * stack. */
static void endQuantifier(SymbolSpan span)
{
    if (openQuantifiers().empty())
        return;
    const OpenQuantifier quantifier = openQuantifiers().back();
    openQuantifiers().pop_back();
    switch (quantifier.kind) {
    case QUANTIFIER_SUM: CALL(span, exprSumEnd(quantifier.name)); break;
    case QUANTIFIER_FORALL: CALL(span, exprForAllEnd(quantifier.name)); break;
    case QUANTIFIER_EXISTS: CALL(span, exprExistsEnd(quantifier.name)); break;
    }
}

/* Error recovery discards the range type of a quantifier whose scope is
 * open: the body was cut short. What was read of the body (the orphans above
 * those that lay below it) is folded into one expression, false stands in for
 * a missing body, and the quantifier ends over it, so that its scope closes.
 * The quantifier itself becomes one orphan for the enclosing construct. */
static void endLostQuantifier(SymbolSpan type)
{
    if (openQuantifiers().empty())
        return;
    const OpenQuantifier& quantifier = openQuantifiers().back();
    if (quantifier.type.first != type.first || quantifier.type.last != type.last)
        return;
    const SymbolSpan span = quantifier.head;
    const int below = quantifier.orphansBelow < orphanExpressions() ? quantifier.orphansBelow : orphanExpressions();
    int body = orphanExpressions() - below;
    if (body == 0) {
        CALL(span, exprFalse());
    }
    for (; body > 1; --body)
        CALL(span, exprComma());
    endQuantifier(span);
    orphanExpressions() = below + 1;
}

/* Error recovery discards the result type of a function whose body is being
 * read: the body was cut short. The function ends (the builder drops the
 * blocks and scopes left open in it), so that the declarations after it are
 * not read as its locals. */
static void endLostFunction(SymbolSpan type)
{
    OpenFunctionBody& lost = openFunctionBody();
    if (!lost.open || lost.type.first != type.first || lost.type.last != type.last)
        return;
    lost.open = false;
    /* The builder drops the blocks left open in the body. */
    lostBlocks().clear();
    openIterations().clear();
    CALL(lost.head, declFuncEnd());
}

/* Ends the blocks whose opening brace error recovery discarded, innermost
 * first: each becomes a statement of the one around it, and the outermost one
 * a statement of what absorbs the error. A block that was opened before a
 * ranged loop still open stays open: the loop ends first, and the block then
 * with it. */
static void endLostBlocks(SymbolSpan span)
{
    while (!lostBlocks().empty() && lostBlocks().back() >= openIterations().size()) {
        lostBlocks().pop_back();
        CALL(span, compoundEnd());
    }
}

/* Ends the ranged loop that begins at `keyword`, if its scope is open: its
 * error production read a statement in place of its broken body. */
static void endRecoveredIteration(SymbolSpan keyword, SymbolSpan span)
{
    if (openIterations().empty() || openIterations().back().head.first != keyword.first)
        return;
    const OpenIteration loop = openIterations().back();
    openIterations().pop_back();
    CALL(span, iterationEnd(loop.name));
    /* The blocks lost before the loop began are now innermost. */
    endLostBlocks(span);
}

/* Error recovery discards the type taken by a construct that opened a scope
 * (flag set): ends that construct if its end was lost. */
static void endLostScope(SymbolSpan type)
{
    endLostQuantifier(type);
    endLostFunction(type);
}

/* Error recovery discards the head of an instantiation whose parameter scope
 * is open: its argument list was cut short. The arguments read before the
 * error (the orphans above those that lay below them) stay arguments, as in a
 * broken call, and the instantiation ends, so that its parameters leave
 * scope. */
static void endLostInstantiation()
{
    OpenInstantiation& lost = openInstantiation();
    if (!lost.open)
        return;
    lost.open = false;
    const int below = lost.orphansBelow < orphanExpressions() ? lost.orphansBelow : orphanExpressions();
    CALL(lost.head, instantiationEnd(lost.name, lost.parameterCount, lost.templateName,
                                     orphanExpressions() - below));
    orphanExpressions() = below;
}

static void zynt_error(const char* message);
}

%define api.prefix {zynt_}
%define api.value.type {ZYNT::grammar::SymbolValue}
%define api.location.type {ZYNT::grammar::SymbolSpan}
%define parse.error custom
%locations

/* assignment operators */
%token T_ASSIGNMENT T_ASSPLUS T_ASSMINUS T_ASSMULT T_ASSDIV T_ASSMOD T_ASSOR T_ASSAND T_ASSXOR T_ASSLSHIFT T_ASSRSHIFT
/* unary and arithmetic */
%token T_EXCLAM T_INCREMENT T_DECREMENT T_PLUS T_MINUS T_MULT T_DIV T_MOD T_OR T_XOR T_LSHIFT T_RSHIFT
/* logical */
%token T_BOOL_AND T_BOOL_OR T_KW_AND T_KW_OR T_KW_IMPLY T_KW_NOT
/* binders */
%token T_SUP T_INF T_FORALL T_EXISTS T_SUM
/* relations */
%token T_LT T_LEQ T_EQ T_NEQ T_GEQ T_GT
/* statements */
%token T_FOR T_WHILE T_DO T_BREAK T_CONTINUE T_SWITCH T_IF T_ELSE T_CASE T_DEFAULT T_RETURN T_ASSERT
/* declarations */
%token T_PRIORITY T_TYPEDEF T_STRUCT T_CONST T_OLDCONST T_URGENT T_BROADCAST T_TRUE T_FALSE T_META
/* templates and system */
%token T_SYSTEM T_PROCESS T_STATE T_BRANCH T_COMMIT T_INIT T_TRANS T_SELECT T_GUARD T_SYNC T_ASSIGN T_BEFORE T_AFTER T_PROGRESS T_ARROW T_UNCONTROL_ARROW T_IO T_LABELS
/* queries */
%token T_DEADLOCK T_EF T_EG T_AF T_AG T_LEADSTO T_RESULTSET T_EF_PLUS T_AG_PLUS T_EF_MULT T_AG_MULT T_SCENARIO T_CONTROL T_CONTROL_T T_SIMULATION T_SIMULATE T_CONSISTENCY T_SPECIFICATION T_IMPLEMENTATION T_REFINEMENT T_GANTT T_PMAX T_PROBA T_DIAMOND T_BOX T_HASH
/* values and names */
%token T_ERROR T_ID T_TYPENAME T_NAT T_FLOATING T_POS_NEG_MAX
/* type words */
%token T_BOOL T_INT T_CHAN T_CLOCK T_VOID T_SCALAR
/* start tokens */
%token T_NEW T_NEW_DECLARATION T_NEW_LOCAL_DECL T_NEW_INST T_NEW_SYSTEM T_NEW_PARAMETERS T_NEW_INVARIANT T_NEW_GUARD T_NEW_SYNC T_NEW_ASSIGN T_NEW_SELECT T_EXPONENTIALRATE
%token T_OLD T_OLD_DECLARATION T_OLD_LOCAL_DECL T_OLD_INST T_OLD_PARAMETERS T_OLD_INVARIANT T_OLD_GUARD T_OLD_ASSIGN
%token T_PROPERTY T_EXPRESSION T_EXPRESSION_LIST T_TEXT_PROCESS T_PROBABILITY T_INSTANCELINE T_MESSAGE T_UPDATE T_CONDITION
/* MITL */
%token T_MITL T_MITL_AND T_MITL_OR T_MITL_NEXT
%token 'A' 'M' 'U' 'W' 'R' '?' ':' '&'
%token T_MAX T_MIN UOPERATOR
%token '(' ')' '[' ']' '.' '\'' ';' ',' '{' '}' 'E' '\n' '\\'

/* Quantifier bodies extend as far to the right as possible. */
%right T_FORALL T_EXISTS T_SUM
%right T_ASSIGNMENT T_ASSPLUS T_ASSMINUS T_ASSMULT T_ASSDIV T_ASSMOD T_ASSOR T_ASSAND T_ASSXOR T_ASSLSHIFT T_ASSRSHIFT
%right '?' ':'
%left T_BOOL_OR T_KW_OR T_KW_IMPLY
%left T_BOOL_AND T_KW_AND
%left T_OR
%left T_XOR
%left '&'
%left T_EQ T_NEQ
%left T_LT T_LEQ T_GT T_GEQ
%left T_MIN T_MAX
%left T_LSHIFT T_RSHIFT
%left T_PLUS T_MINUS
%left T_MULT T_DIV T_MOD
%right T_EXCLAM T_KW_NOT UOPERATOR
%left '(' ')' '[' ']' '.' '\'' T_INCREMENT T_DECREMENT

/* Error recovery discards symbols whose constructs are already on the
 * builder's stacks. A discarded type is dropped at once; a discarded
 * expression cannot be dropped through the callback interface, so it is
 * counted and folded into what the error production that absorbs the error
 * builds, leaving the builder's stacks as the rest of the text expects. */
%destructor { if (!$$.flag) CALL(@$, typePop()); } OldProcParam
%destructor { if (!$$.flag) CALL(@$, typePop()); else endLostScope(@$); } Type
%destructor { CALL(@$, typePop()); } DupType OldConstType OldConstTypeNext
%destructor { orphanExpressions() += 1; } Expression CallOpen ExprList Assignment Initializer FieldInit
%destructor { orphanExpressions() += 1; } ChanExpression ChanElement IOSyncExpr MITLExpression SubProperty
%destructor { orphanExpressions() += 1; } SupPrefix InfPrefix OldInvariant OldGuardList ExpRate
%destructor { orphanExpressions() += $$.number; } ArgList NonEmptyExpressionList FieldInitList SyncExprList
%destructor { orphanExpressions() += $$.number == 2 ? 2 : 1; } BoundType
%destructor { endLostInstantiation(); } OptionalInstanceParameterList
%destructor { lostBlocks().push_back(openIterations().size()); } BlockOpen

%start Zorvel

/* Three conflicts, all resolved by shifting: at the start of a query, 'A'
 * and 'E' followed by '[' begin the until and expected-value forms rather
 * than an indexing of a variable of that name; and a dangling else belongs
 * to the nearest if. */
%expect 3

%%

Zorvel
    : T_NEW TextModel                    { CALL(SPAN(@2, @2), documentEnd()); }
    | T_NEW_DECLARATION Declarations
    | T_NEW_LOCAL_DECL ProcLocalDeclList
    | T_NEW_INST Declarations
    | T_NEW_SYSTEM TextModel
    | T_NEW_PARAMETERS ParameterList
    | T_NEW_INVARIANT Expression
    | T_NEW_SELECT SelectList
    | T_NEW_GUARD Expression             { CALL(SPAN(@2, @2), procGuard()); }
    | T_NEW_SYNC SyncExpr
    | T_NEW_ASSIGN ExprList              { CALL(SPAN(@2, @2), procUpdate()); }
    | T_PROBABILITY Expression           { CALL(SPAN(@2, @2), procProb()); }
    | T_OLD OldTextModel                 { CALL(SPAN(@2, @2), documentEnd()); }
    | T_OLD_DECLARATION OldDeclaration
    | T_OLD_LOCAL_DECL OldVarDeclList
    | T_OLD_INST Instantiations
    | T_OLD_PARAMETERS OldProcParamList
    | T_OLD_INVARIANT OldInvariant
    | T_OLD_GUARD OldGuardList           { CALL(SPAN(@2, @2), procGuard()); }
    | T_OLD_ASSIGN ExprList              { CALL(SPAN(@2, @2), procUpdate()); }
    | T_PROPERTY PropertyList
    | T_EXPRESSION Expression
    | T_EXPRESSION_LIST ExprList
    | T_TEXT_PROCESS ProcDecl
    | T_EXPONENTIALRATE ExpRate
    | T_MESSAGE MessExpr
    | T_UPDATE ExprList                  { CALL(SPAN(@2, @2), procLscUpdate()); }
    | T_CONDITION Expression             { CALL(SPAN(@2, @2), procCondition()); }
    | T_INSTANCELINE InstanceLineExpression
    ;

/* ---------------------------------------------------------------- system */

TextModel
    : Declarations System
    ;

System
    : SysDecl IODecl Progress GanttDecl
    ;

Declarations
    : %empty
    | Declarations FunctionDecl
    | Declarations VariableDecl
    | Declarations TypeDecl
    | Declarations ProcDecl
    | Declarations BeforeUpdateDecl
    | Declarations AfterUpdateDecl
    | Declarations Instantiation
    | Declarations PriorityDecl
    | error ';'  { FORGET_ORPHANS(); }
    ;

BeforeUpdateDecl
    : T_BEFORE '{' ExprList '}'          { CALL(SPAN(@3, @3), beforeUpdate()); }
    ;

AfterUpdateDecl
    : T_AFTER '{' ExprList '}'           { CALL(SPAN(@3, @3), afterUpdate()); }
    ;

Instantiations
    : %empty
    | Instantiations Instantiation
    | error ';'  { FORGET_ORPHANS(); }
    ;

Instantiation
    : NonTypeId OptionalInstanceParameterList T_ASSIGNMENT NonTypeId '('
          {
              CALL(SPAN(@1, @4), instantiationBegin($1.text, $2.number, $4.text));
              openInstantiation() =
                  OpenInstantiation{true, $1.text, $2.number, $4.text, SPAN(@1, @4), orphanExpressions()};
          }
      ArgList ')' ';'
          {
              openInstantiation().open = false;
              CALL(SPAN(@1, @9), instantiationEnd($1.text, $2.number, $4.text, $7.number));
          }
    ;

OptionalInstanceParameterList
    : %empty                             { $$.number = 0; }
    | '(' ')'                            { $$.number = 0; }
    | '(' ParameterList ')'              { $$.number = $2.number; }
    ;

PriorityDecl
    : T_CHAN T_PRIORITY ChannelList ';'
    | T_CHAN T_PRIORITY error ';'  { FORGET_ORPHANS(); }
    ;

ChannelList
    : ChanElement                        { CALL(SPAN(@1, @1), beginChanPriority()); }
    | ChannelList ',' ChanElement        { CALL(SPAN(@1, @3), addChanPriority(',')); }
    | ChannelList T_LT ChanElement       { CALL(SPAN(@1, @3), addChanPriority('<')); }
    ;

ChanElement
    : ChanExpression
    | T_DEFAULT                          { CALL(SPAN(@1, @1), defaultChanPriority()); }
    ;

ChanExpression
    : NonTypeId                          { CALL(SPAN(@1, @1), exprId($1.text)); }
    | ChanExpression '[' Expression ']'  { CALL(SPAN(@1, @4), exprArray()); }
    ;

SysDecl
    : T_SYSTEM ProcessList ';'
    | T_SYSTEM error ';'  { FORGET_ORPHANS(); }
    ;

ProcessList
    : NonTypeId                          { CALL(SPAN(@1, @1), process($1.text)); }
    | ProcessList ',' NonTypeId          { CALL(SPAN(@3, @3), process($3.text)); }
    | ProcessList ProcLessThan NonTypeId { CALL(SPAN(@3, @3), process($3.text)); }
    ;

ProcLessThan
    : T_LT                               { CALL(SPAN(@1, @1), incProcPriority()); }
    ;

IODecl
    : %empty
    | IODecl T_IO NonTypeId OptionalInstanceParameterList '{' SyncExprList '}'
          { CALL(SPAN(@1, @7), declIO($3.text, $4.number, $6.number)); }
    ;

SyncExprList
    : IOSyncExpr                         { $$.number = 1; }
    | SyncExprList ',' IOSyncExpr        { $$.number = $1.number + 1; }
    ;

IOSyncExpr
    : ChanExpression                     { CALL(SPAN(@1, @1), exprSync(2)); }
    | ChanExpression T_EXCLAM            { CALL(SPAN(@1, @2), exprSync(1)); }
    | ChanExpression error T_EXCLAM
          {
              FOLD_ORPHANS(SPAN(@1, @2));
              CALL(SPAN(@1, @2), exprSync(1));
          }
    | ChanExpression '?'                 { CALL(SPAN(@1, @2), exprSync(0)); }
    | ChanExpression error '?'
          {
              FOLD_ORPHANS(SPAN(@1, @2));
              CALL(SPAN(@1, @2), exprSync(0));
          }
    ;

Progress
    : %empty
    | T_PROGRESS '{' ProgressMeasureList '}'
    ;

ProgressMeasureList
    : %empty
    | ProgressMeasureList Expression ':' Expression ';'
          { CALL(SPAN(@2, @4), declProgress(true)); }
    | ProgressMeasureList Expression ';'
          { CALL(SPAN(@2, @2), declProgress(false)); }
    ;

GanttDecl
    : %empty
    | T_GANTT '{' GanttDef '}'
    ;

GanttDef
    : %empty
    | GanttDef NonTypeId
          { CALL(SPAN(@2, @2), ganttDeclStart($2.text)); }
      GanttArgs ':' GanttExprList ';'
          { CALL(SPAN(@2, @6), ganttDeclEnd()); }
    ;

GanttArgs
    : %empty
    | '(' GanttDeclSelect ')'
    ;

GanttDeclSelect
    : Id ':' Type                        { CALL(SPAN(@1, @3), ganttDeclSelect($1.text)); }
    | GanttDeclSelect ',' Id ':' Type    { CALL(SPAN(@3, @5), ganttDeclSelect($3.text)); }
    ;

GanttExprList
    : GanttExpr
    | GanttExprList ',' GanttExpr
    ;

GanttExpr
    : Expression T_ARROW Expression
          {
              CALL(SPAN(@1, @3), ganttStart());
              CALL(SPAN(@1, @3), ganttEntryEnd());
          }
    | T_FOR
          { CALL(SPAN(@1, @1), ganttStart()); }
      '(' GanttEntrySelect ')' Expression T_ARROW Expression
          { CALL(SPAN(@1, @7), ganttEntryEnd()); }  /* from "for" to the arrow */
    ;

GanttEntrySelect
    : Id ':' Type                        { CALL(SPAN(@1, @3), ganttEntrySelect($1.text)); }
    | GanttEntrySelect ',' Id ':' Type   { CALL(SPAN(@3, @5), ganttEntrySelect($3.text)); }
    ;

/* ----------------------------------------------- functions and parameters */

FunctionDecl
    : Type Id OptionalParameterList '{'
          {
              CALL(SPAN(@1, @2), declFuncBegin($2.text));
              $1.flag = true; /* the function took the type */
              openFunctionBody() = OpenFunctionBody{true, SPAN(@1, @2), @1};
          }
      BlockLocalDeclList StatementList '}'
          {
              openFunctionBody().open = false;
              CALL(SPAN(@8, @8), declFuncEnd());
          }
    ;

OptionalParameterList
    : '(' ')'
    | '(' ParameterList ')'
    | '(' error ')'  { FORGET_ORPHANS(); }
    ;

ParameterList
    : Parameter                          { $$.number = 1; }
    | ParameterList ',' Parameter        { $$.number = $1.number + 1; }
    ;

Parameter
    : Type '&' NonTypeId ArrayDecl       { CALL(SPAN(@1, @4), declParameter($3.text, true)); }
    | Type NonTypeId ArrayDecl           { CALL(SPAN(@1, @3), declParameter($2.text, false)); }
    ;

/* ----------------------------------------------- variables and initialisers */

VariableDecl
    : Type DeclIdList ';'                { CALL(SPAN(@1, @3), typePop()); }
    ;

DeclIdList
    : DeclId
    | DeclIdList ',' DeclId
    ;

DeclId
    : Id DupType ArrayDecl VarInit
          { CALL(SPAN(@1, @4), declVar($1.text, $4.flag)); }
    ;

VarInit
    : %empty                             { $$.flag = false; }
    | T_ASSIGNMENT Initializer           { $$.flag = true; }
    ;

Initializer
    : Expression
    | '{' FieldInitList '}'              { CALL(SPAN(@1, @3), declInitialieserList($2.number)); }
    ;

FieldInitList
    : FieldInit                          { $$.number = 1; }
    | FieldInitList ',' FieldInit        { $$.number = $1.number + 1; }
    ;

FieldInit
    : Id ':' Initializer                 { CALL(SPAN(@1, @3), declFieldInit($1.text)); }
    | Initializer                        { CALL(SPAN(@1, @1), declFieldInit("")); }
    ;

/* Each declarator works on its own copy of the declaration's type. */
DupType
    : %empty                             { CALL(SPAN(@0, @0), typeDuplicate()); }
    ;

ArrayDecl
    : { arrayDepth() = 0; } ArrayDecl2
    ;

ArrayDecl2
    : %empty
    | '[' Expression ']' ArrayDecl2      { CALL(SPAN(@1, @3), typeArrayOfSize(arrayDepth())); }
    | '[' Type ']'
          { ++arrayDepth(); }
      ArrayDecl2
          {
              CALL(SPAN(@1, @3), typeArrayOfType(arrayDepth()));
              --arrayDepth();
          }
    | '[' error ']' ArrayDecl2
          {
              /* A size read only in part is still a dimension. */
              if (foldOrphansToOne(SPAN(@1, @3)))
                  CALL(SPAN(@1, @3), typeArrayOfSize(arrayDepth()));
          }
    ;

/* ---------------------------------------------- type definitions and fields */

TypeDecl
    : T_TYPEDEF Type TypeIdList ';'      { CALL(SPAN(@1, @4), typePop()); }
    | T_TYPEDEF error ';'  { FORGET_ORPHANS(); }
    ;

TypeIdList
    : TypeId
    | TypeIdList ',' TypeId
    ;

TypeId
    : Id DupType ArrayDecl
          { CALL(SPAN(@1, @3), declTypeDef($1.text)); }
    ;

FieldDeclList
    : FieldDecl                          { $$.number = $1.number; }
    | FieldDeclList FieldDecl            { $$.number = $1.number + $2.number; }
    ;

FieldDecl
    : Type FieldDeclIdList ';'
          {
              CALL(SPAN(@1, @3), typePop());
              $$.number = $2.number;
          }
    ;

FieldDeclIdList
    : FieldDeclId                        { $$.number = 1; }
    | FieldDeclIdList ',' FieldDeclId    { $$.number = $1.number + 1; }
    ;

FieldDeclId
    : Id DupType ArrayDecl
          { CALL(SPAN(@1, @3), structField($1.text)); }
    ;

/* ------------------------------------------------------------------- types */

TypePrefix
    : T_URGENT                           { $$.number = 2; }
    | T_BROADCAST                        { $$.number = 4; }
    | T_URGENT T_BROADCAST               { $$.number = 6; }
    | T_CONST                            { $$.number = 1; }
    | T_META                             { $$.number = 8; }
    ;

Type
    : T_TYPENAME                         { CALL(SPAN(@1, @1), typeName(0, $1.text)); }
    | TypePrefix T_TYPENAME              { CALL(SPAN(@1, @2), typeName($1.number, $2.text)); }
    | T_STRUCT '{' FieldDeclList '}'     { CALL(SPAN(@1, @4), typeStruct(0, $3.number)); }
    | TypePrefix T_STRUCT '{' FieldDeclList '}'
          { CALL(SPAN(@1, @5), typeStruct($1.number, $4.number)); }
    | T_STRUCT '{' error '}'             { CALL(SPAN(@1, @4), typeStruct(0, 0)); FORGET_ORPHANS(); }
    | TypePrefix T_STRUCT '{' error '}'  { CALL(SPAN(@1, @5), typeStruct(0, 0)); FORGET_ORPHANS(); }
    | T_BOOL                             { CALL(SPAN(@1, @1), typeBool(0)); }
    | TypePrefix T_BOOL                  { CALL(SPAN(@1, @2), typeBool($1.number)); }
    | T_INT                              { CALL(SPAN(@1, @1), typeInt(0)); }
    | TypePrefix T_INT                   { CALL(SPAN(@1, @2), typeInt($1.number)); }
    | T_INT '[' Expression ',' Expression ']'
          { CALL(SPAN(@1, @6), typeBoundedInt(0)); }
    | TypePrefix T_INT '[' Expression ',' Expression ']'
          { CALL(SPAN(@1, @7), typeBoundedInt($1.number)); }
    | T_CHAN                             { CALL(SPAN(@1, @1), typeChannel(0)); }
    | TypePrefix T_CHAN                  { CALL(SPAN(@1, @2), typeChannel($1.number)); }
    | T_CLOCK                            { CALL(SPAN(@1, @1), typeClock()); }
    | T_VOID                             { CALL(SPAN(@1, @1), typeVoid()); }
    | T_SCALAR '[' Expression ']'        { CALL(SPAN(@1, @4), typeScalar(0)); }
    | TypePrefix T_SCALAR '[' Expression ']'
          { CALL(SPAN(@1, @5), typeScalar($1.number)); }
    ;

Id
    : NonTypeId
    | T_TYPENAME
    ;

NonTypeId
    : T_ID
    | 'A'                                { $$.text = "A"; }
    | 'U'                                { $$.text = "U"; }
    | 'W'                                { $$.text = "W"; }
    | 'R'                                { $$.text = "R"; }
    | 'E'                                { $$.text = "E"; }
    | T_SUP                              { $$.text = "sup"; }
    | T_INF                              { $$.text = "inf"; }
    ;

/* ------------------------------------------------------------- expressions */

Expression
    : T_FALSE                            { CALL(SPAN(@1, @1), exprFalse()); }
    | T_TRUE                             { CALL(SPAN(@1, @1), exprTrue()); }
    | T_NAT                              { CALL(SPAN(@1, @1), exprNar($1.number)); }
    | T_FLOATING                         { CALL(SPAN(@1, @1), exprDouble($1.real)); }
    | T_MINUS T_POS_NEG_MAX %prec UOPERATOR
          { CALL(SPAN(@1, @2), exprNar(INT32_MIN)); }
    | NonTypeId                          { CALL(SPAN(@1, @1), exprId($1.text)); }
    | CallOpen ArgList ')'               { CALL(SPAN(@1, @3), exprCallEnd($2.number)); }
    | CallOpen error ')'
          {
              /* Arguments read before the error stay arguments. */
              const int arguments = orphanExpressions();
              orphanExpressions() = 0;
              CALL(SPAN(@1, @3), exprCallEnd(arguments));
          }
    | Expression '[' Expression ']'      { CALL(SPAN(@1, @4), exprArray()); }
    | Expression '[' error ']'
          {
              /* A malformed index becomes false, so that the indexing is
               * still built and the array operand does not stay behind. */
              CALL(SPAN(@1, @4), exprFalse());
              FOLD_ORPHANS(SPAN(@1, @4));
              CALL(SPAN(@1, @4), exprArray());
          }
    | '(' Expression ')'
    | '(' error ')'
          {
              CALL(SPAN(@1, @3), exprFalse());
              FOLD_ORPHANS(SPAN(@1, @3));
          }
    | Expression T_INCREMENT             { CALL(SPAN(@1, @2), exprPostIncrement()); }
    | T_INCREMENT Expression %prec UOPERATOR
          { CALL(SPAN(@1, @2), exprPreIncrement()); }
    | Expression T_DECREMENT             { CALL(SPAN(@1, @2), exprPostDecrement()); }
    | T_DECREMENT Expression %prec UOPERATOR
          { CALL(SPAN(@1, @2), exprPreDecrement()); }
    | UnaryOp Expression %prec UOPERATOR { CALL(SPAN(@1, @2), exprUnary(NodeKind($1.number))); }
    | Expression T_LT Expression         { CALL(SPAN(@1, @3), exprBinary(LESS)); }
    | Expression T_LEQ Expression        { CALL(SPAN(@1, @3), exprBinary(LESS_EQUAL)); }
    | Expression T_EQ Expression         { CALL(SPAN(@1, @3), exprBinary(EQUAL)); }
    | Expression T_NEQ Expression        { CALL(SPAN(@1, @3), exprBinary(NOT_EQUAL)); }
    | Expression T_GT Expression         { CALL(SPAN(@1, @3), exprBinary(GREATER)); }
    | Expression T_GEQ Expression        { CALL(SPAN(@1, @3), exprBinary(GREATER_EQUAL)); }
    | Expression T_PLUS Expression       { CALL(SPAN(@1, @3), exprBinary(ADD)); }
    | Expression T_MINUS Expression      { CALL(SPAN(@1, @3), exprBinary(SUBTRACT)); }
    | Expression T_MULT Expression       { CALL(SPAN(@1, @3), exprBinary(MULTIPLY)); }
    | Expression T_DIV Expression        { CALL(SPAN(@1, @3), exprBinary(DIVIDE)); }
    | Expression T_MOD Expression        { CALL(SPAN(@1, @3), exprBinary(REMAINDER)); }
    | Expression '&' Expression          { CALL(SPAN(@1, @3), exprBinary(BITWISE_AND)); }
    | Expression T_OR Expression         { CALL(SPAN(@1, @3), exprBinary(BITWISE_OR)); }
    | Expression T_XOR Expression        { CALL(SPAN(@1, @3), exprBinary(BITWISE_XOR)); }
    | Expression T_LSHIFT Expression     { CALL(SPAN(@1, @3), exprBinary(SHIFT_LEFT)); }
    | Expression T_RSHIFT Expression     { CALL(SPAN(@1, @3), exprBinary(SHIFT_RIGHT)); }
    | Expression T_BOOL_AND Expression   { CALL(SPAN(@1, @3), exprBinary(LOGICAL_AND)); }
    | Expression T_BOOL_OR Expression    { CALL(SPAN(@1, @3), exprBinary(LOGICAL_OR)); }
    | Expression T_KW_AND Expression     { CALL(SPAN(@1, @3), exprBinary(LOGICAL_AND)); }
    | Expression T_KW_OR Expression      { CALL(SPAN(@1, @3), exprBinary(LOGICAL_OR)); }
    | Expression T_KW_IMPLY
          { CALL(SPAN(@1, @1), exprUnary(LOGICAL_NOT)); }
      Expression
          { CALL(SPAN(@3, @3), exprBinary(LOGICAL_OR)); }
    | Expression T_MIN Expression        { CALL(SPAN(@1, @3), exprBinary(MINIMUM)); }
    | Expression T_MAX Expression        { CALL(SPAN(@1, @3), exprBinary(MAXIMUM)); }
    | Expression '?' Expression ':' Expression
          { CALL(SPAN(@1, @5), exprInlineIf()); }
    | Expression '.' NonTypeId           { CALL(SPAN(@1, @3), exprDot($3.text)); }
    | Expression '\''                    { CALL(SPAN(@1, @2), exprUnary(CLOCK_RATE)); }
    | T_DEADLOCK                         { CALL(SPAN(@1, @1), exprDeadlock()); }
    | T_SUM '(' Id ':' Type ')'
          {
              beginQuantifier(QUANTIFIER_SUM, $3.text, SPAN(@1, @6), @5);
              $5.flag = true; /* the quantifier took the type */
          }
      Expression %prec T_SUM
          { endQuantifier(SPAN(@1, @8)); }
    | T_FORALL '(' Id ':' Type ')'
          {
              beginQuantifier(QUANTIFIER_FORALL, $3.text, SPAN(@1, @6), @5);
              $5.flag = true;
          }
      Expression %prec T_FORALL
          { endQuantifier(SPAN(@1, @8)); }
    | T_EXISTS '(' Id ':' Type ')'
          {
              beginQuantifier(QUANTIFIER_EXISTS, $3.text, SPAN(@1, @6), @5);
              $5.flag = true;
          }
      Expression %prec T_EXISTS
          { endQuantifier(SPAN(@1, @8)); }
    | Assignment
    ;

/* The argument list of a call opens with the called expression on the
 * builder's stack. */
CallOpen
    : Expression '('                     { CALL(SPAN(@1, @2), exprCallBegin()); }
    ;

Assignment
    : Expression AssignOp Expression %prec T_ASSIGNMENT
          { CALL(SPAN(@1, @3), exprAssignment(NodeKind($2.number))); }
    ;

AssignOp
    : T_ASSIGNMENT                       { $$.number = ASSIGN; }
    | T_ASSPLUS                          { $$.number = ASSIGN_ADD; }
    | T_ASSMINUS                         { $$.number = ASSIGN_SUBTRACT; }
    | T_ASSDIV                           { $$.number = ASSIGN_DIVIDE; }
    | T_ASSMOD                           { $$.number = ASSIGN_REMAINDER; }
    | T_ASSMULT                          { $$.number = ASSIGN_MULTIPLY; }
    | T_ASSAND                           { $$.number = ASSIGN_BITWISE_AND; }
    | T_ASSOR                            { $$.number = ASSIGN_BITWISE_OR; }
    | T_ASSXOR                           { $$.number = ASSIGN_BITWISE_XOR; }
    | T_ASSLSHIFT                        { $$.number = ASSIGN_SHIFT_LEFT; }
    | T_ASSRSHIFT                        { $$.number = ASSIGN_SHIFT_RIGHT; }
    ;

UnaryOp
    : T_MINUS                            { $$.number = SUBTRACT; }
    | T_PLUS                             { $$.number = ADD; }
    | T_EXCLAM                           { $$.number = LOGICAL_NOT; }
    | T_KW_NOT                           { $$.number = LOGICAL_NOT; }
    ;

ArgList
    : %empty                             { $$.number = 0; }
    | Expression                         { $$.number = 1; }
    | ArgList ',' Expression             { $$.number = $1.number + 1; }
    ;

ExprList
    : Expression
    | ExprList ',' Expression            { CALL(SPAN(@1, @3), exprComma()); }
    ;

/* -------------------------------------------------------------- statements */

Block
    : BlockOpen BlockLocalDeclList StatementList '}'
          { CALL((SymbolSpan{(@1).last, (@3).last}), compoundEnd()); }
    ;

BlockOpen
    : '{'                                { CALL(SPAN(@1, @1), compoundBegin()); }
    ;

BlockLocalDeclList
    : %empty
    | BlockLocalDeclList VariableDecl
    | BlockLocalDeclList TypeDecl
    ;

StatementList
    : %empty
    | StatementList Statement
    | StatementList error ';'
          {
              /* What was read of the broken statement stays a statement. */
              if (foldOrphansToOne(SPAN(@2, @3)))
                  CALL(SPAN(@2, @3), exprStatement());
              endLostBlocks(SPAN(@2, @3));
          }
    ;

Statement
    : Block
    | ';'                                { CALL(SPAN(@1, @1), emptyStatement()); }
    | Expression ';'                     { CALL(SPAN(@1, @2), exprStatement()); }
    | T_FOR '(' ExprList ';' ExprList ';' ExprList ')'
          { CALL(SPAN(@1, @8), forBegin()); }
      Statement
          { CALL(SPAN(@9, @9), forEnd()); }
    | T_FOR '(' Id ':' Type ')'
          {
              CALL(SPAN(@1, @6), iterationBegin($3.text));
              $5.flag = true; /* the loop took the type */
              openIterations().push_back(OpenIteration{$3.text, SPAN(@1, @6)});
          }
      Statement
          {
              if (!openIterations().empty())
                  openIterations().pop_back();
              CALL(SPAN(@7, @7), iterationEnd($3.text));
          }
    | T_FOR '(' error ')' Statement
          {
              /* The statement read stands for the broken body. */
              FORGET_ORPHANS();
              endLostBlocks(SPAN(@5, @5));
              endRecoveredIteration(@1, SPAN(@1, @5));
          }
    | T_WHILE '('
          { CALL(SPAN(@1, @2), whileBegin()); }
      ExprList ')' Statement
          { CALL(SPAN(@3, @4), whileEnd()); }
    | T_WHILE '(' error ')' Statement
          {
              FORGET_ORPHANS();
              endLostBlocks(SPAN(@5, @5));
          }
    | T_DO
          { CALL(SPAN(@1, @1), doWhileBegin()); }
      Statement T_WHILE '(' ExprList ')' ';'
          { CALL(SPAN(@2, @7), doWhileEnd()); }
    | T_IF '('
          { CALL(SPAN(@1, @2), ifBegin()); }
      ExprList ')' Statement ElsePart
    | T_RETURN Expression ';'            { CALL(SPAN(@1, @3), returnStatement(true)); }
    | T_RETURN ';'                       { CALL(SPAN(@1, @2), returnStatement(false)); }
    | T_ASSERT Expression ';'            { CALL(SPAN(@1, @2), assertStatement()); }
    ;

ElsePart
    : %empty                             { CALL((SymbolSpan{0, INT32_MAX}), ifEnd(false)); }
    | T_ELSE
          { CALL(SPAN(@1, @1), ifElse()); }
      Statement
          { CALL(SPAN(@2, @2), ifEnd(true)); }
    ;

/* ------------------------------------------------- templates in text form */

ProcDecl
    : T_PROCESS Id OptionalParameterList '{'
          { CALL(SPAN(@1, @4), procBegin($2.text, true, "", "")); }
      ProcBody '}'
          { CALL(SPAN(@6, @7), procEnd()); }
    ;

ProcBody
    : ProcLocalDeclList States LocFlags Init Transitions
    | ProcLocalDeclList States Branches LocFlags Init Transitions
    | %empty
    ;

ProcLocalDeclList
    : %empty
    | ProcLocalDeclList FunctionDecl
    | ProcLocalDeclList VariableDecl
    | ProcLocalDeclList TypeDecl
    ;

States
    : T_STATE StateDeclList ';'
    | error ';'  { FORGET_ORPHANS(); }
    ;

StateDeclList
    : StateDecl
    | StateDeclList ',' StateDecl
    ;

StateDecl
    : NonTypeId                          { CALL(SPAN(@1, @1), procState($1.text, false, false)); }
    | NonTypeId '{' Expression '}'       { CALL(SPAN(@1, @4), procState($1.text, true, false)); }
    | NonTypeId '[' ExpRate ']'          { CALL(SPAN(@1, @4), procState($1.text, false, true)); }
    | NonTypeId '{' error '}'
          {
              const bool partial = foldOrphansToOne(SPAN(@1, @4));
              CALL(SPAN(@1, @4), procState($1.text, partial, false));
          }
    ;

Branches
    : T_BRANCH BranchDeclList ';'
    ;

BranchDeclList
    : BranchDecl
    | BranchDeclList ',' BranchDecl
    ;

BranchDecl
    : NonTypeId                          { CALL(SPAN(@1, @1), procBranchpoint($1.text)); }
    ;

LocFlags
    : %empty
    | LocFlags Commit
    | LocFlags Urgent
    ;

Commit
    : T_COMMIT CStateList ';'
    | T_COMMIT error ';'  { FORGET_ORPHANS(); }
    ;

CStateList
    : NonTypeId                          { CALL(SPAN(@1, @1), procStateCommit($1.text)); }
    | CStateList ',' NonTypeId           { CALL(SPAN(@1, @3), procStateCommit($3.text)); }
    ;

Urgent
    : T_URGENT UStateList ';'
    | T_URGENT error ';'  { FORGET_ORPHANS(); }
    ;

UStateList
    : NonTypeId                          { CALL(SPAN(@1, @1), procStateUrgent($1.text)); }
    | UStateList ',' NonTypeId           { CALL(SPAN(@1, @3), procStateUrgent($3.text)); }
    ;

Init
    : T_INIT NonTypeId ';'               { CALL(SPAN(@1, @3), procStateInit($2.text)); }
    | error ';'  { FORGET_ORPHANS(); }
    ;

Transitions
    : %empty
    | T_TRANS TransitionList ';'
    | T_TRANS error ';'  { FORGET_ORPHANS(); }
    ;

TransitionList
    : Transition
    | TransitionList ',' TransitionOpt
    ;

Transition
    : NonTypeId T_ARROW NonTypeId '{'
          { CALL(SPAN(@1, @3), procEdgeBegin($1.text, $3.text, true, "")); }
      Select Guard Sync Assign '}'
          {
              setPreviousSource($1.text);
              CALL(SPAN(@1, @8), procEdgeEnd($1.text, $3.text));
          }
    | NonTypeId T_UNCONTROL_ARROW NonTypeId '{'
          { CALL(SPAN(@1, @3), procEdgeBegin($1.text, $3.text, false, "")); }
      Select Guard Sync Assign '}'
          {
              setPreviousSource($1.text);
              CALL(SPAN(@1, @8), procEdgeEnd($1.text, $3.text));
          }
    | NonTypeId T_ARROW NonTypeId
          { CALL(SPAN(@1, @3), procEdgeBegin($1.text, $3.text, true, "")); }
      '[' Expression ']'
          {
              setPreviousSource($1.text);
              CALL(SPAN(@2, @2), procProb());
              CALL(SPAN(@1, @6), procEdgeEnd($1.text, $3.text));
          }
    ;

TransitionOpt
    : T_ARROW NonTypeId '{'
          { CALL(SPAN(@1, @2), procEdgeBegin(previousSource(), $2.text, true, "")); }
      Select Guard Sync Assign '}'
          { CALL(SPAN(@1, @7), procEdgeEnd(previousSource(), $2.text)); }
    | T_UNCONTROL_ARROW NonTypeId '{'
          { CALL(SPAN(@1, @2), procEdgeBegin(previousSource(), $2.text, false, "")); }
      Select Guard Sync Assign '}'
          { CALL(SPAN(@1, @7), procEdgeEnd(previousSource(), $2.text)); }
    | Transition
    ;

Select
    : %empty
    | T_SELECT SelectList ';'
    ;

SelectList
    : Id ':' Type                        { CALL(SPAN(@1, @3), procSelect($1.text)); }
    | SelectList ',' Id ':' Type         { CALL(SPAN(@3, @5), procSelect($3.text)); }
    ;

Guard
    : %empty
    | T_GUARD Expression ';'             { CALL(SPAN(@2, @2), procGuard()); }
    | T_GUARD Expression error ';'
          {
              FOLD_ORPHANS(SPAN(@2, @3));
              CALL(SPAN(@2, @3), procGuard());
          }
    | T_GUARD error ';'
          {
              if (foldOrphansToOne(SPAN(@1, @3)))
                  CALL(SPAN(@1, @3), procGuard());
          }
    ;

Sync
    : %empty
    | T_SYNC SyncExpr ';'
    | T_SYNC error ';'
          {
              if (foldOrphansToOne(SPAN(@1, @3)))
                  CALL(SPAN(@1, @3), procSync(2));
          }
    ;

SyncExpr
    : Expression                         { CALL(SPAN(@1, @1), procSync(2)); }
    | Expression T_EXCLAM                { CALL(SPAN(@1, @2), procSync(1)); }
    | Expression error T_EXCLAM
          {
              FOLD_ORPHANS(SPAN(@1, @2));
              CALL(SPAN(@1, @2), procSync(1));
          }
    | Expression '?'                     { CALL(SPAN(@1, @2), procSync(0)); }
    | Expression error '?'
          {
              FOLD_ORPHANS(SPAN(@1, @2));
              CALL(SPAN(@1, @2), procSync(0));
          }
    ;

Assign
    : %empty
    | T_ASSIGN ExprList ';'              { CALL(SPAN(@2, @2), procUpdate()); }
    | T_ASSIGN error ';'
          {
              if (foldOrphansToOne(SPAN(@1, @3)))
                  CALL(SPAN(@1, @3), procUpdate());
          }
    ;

/* ------------------------------------------------------------- label texts */

ExpRate
    : Expression
    | Expression ':' Expression          { CALL(SPAN(@1, @3), exprBinary(RATIO)); }
    ;

MessExpr
    : Expression                         { CALL(SPAN(@1, @1), procMessage(0)); }
    | Expression error
          {
              FOLD_ORPHANS(SPAN(@1, @1));
              CALL(SPAN(@1, @1), procMessage(0));
          }
    ;

InstanceLineExpression
    : NonTypeId                          { CALL(SPAN(@1, @1), instanceName($1.text, false)); }
    | NonTypeId '('
          { CALL(SPAN(@1, @1), instanceNameBegin($1.text)); }
      ArgList ')'
          { CALL(SPAN(@1, @5), instancNameEnd($1.text, $4.number)); }
    ;

/* ----------------------------------------------------------------- queries */

PropertyList
    : PropertyList2 Property
    ;

PropertyList2
    : %empty
    | PropertyList2 Property '\n'
    ;

Property
    : %empty
    | PropertyExpr
    | SupPrefix NonEmptyExpressionList
          {
              CALL(SPAN(@1, @2), exprNary(EXPRESSION_LIST, $2.number));
              CALL(SPAN(@1, @2), exprBinary(SUPREMUM_QUERY));
              CALL(SPAN(@1, @2), property());
          }
    | InfPrefix NonEmptyExpressionList
          {
              CALL(SPAN(@1, @2), exprNary(EXPRESSION_LIST, $2.number));
              CALL(SPAN(@1, @2), exprBinary(INFIMUM_QUERY));
              CALL(SPAN(@1, @2), property());
          }
    ;

SupPrefix
    : T_SUP ':'                          { CALL(SPAN(@1, @2), exprTrue()); }
    | T_SUP '{' Expression '}' ':'
    ;

InfPrefix
    : T_INF ':'                          { CALL(SPAN(@1, @2), exprTrue()); }
    | T_INF '{' Expression '}' ':'
    ;

SubProperty
    : T_AF Expression                    { CALL(SPAN(@1, @2), exprUnary(ALWAYS_EVENTUALLY)); }
    | T_AG Expression                    { CALL(SPAN(@1, @2), exprUnary(ALWAYS_GLOBALLY)); }
    | T_EF Expression                    { CALL(SPAN(@1, @2), exprUnary(EXISTS_EVENTUALLY)); }
    | T_EG Expression                    { CALL(SPAN(@1, @2), exprUnary(EXISTS_GLOBALLY)); }
    | Expression T_LEADSTO Expression    { CALL(SPAN(@1, @3), exprBinary(LEADS_TO)); }
    | 'A' '[' Expression 'U' Expression ']'
          { CALL(SPAN(@1, @6), exprBinary(ALWAYS_UNTIL)); }
    | 'A' '[' Expression 'W' Expression ']'
          { CALL(SPAN(@1, @6), exprBinary(ALWAYS_WEAK_UNTIL)); }
    ;

PropertyExpr
    : SubProperty                        { CALL(SPAN(@1, @1), property()); }
    | T_AG_MULT Expression
          {
              CALL(SPAN(@1, @2), exprUnary(ALWAYS_GLOBALLY_STAR));
              CALL(SPAN(@1, @2), property());
          }
    | T_EF_MULT Expression
          {
              CALL(SPAN(@1, @2), exprUnary(EXISTS_EVENTUALLY_STAR));
              CALL(SPAN(@1, @2), property());
          }
    | T_PMAX Expression
          {
              CALL(SPAN(@1, @2), exprUnary(UNPRINTED_UNARY_FORMULA));
              CALL(SPAN(@1, @2), property());
          }
    | T_SCENARIO ':' NonTypeId
          {
              CALL(SPAN(@1, @3), scenario($3.text));
              CALL(SPAN(@1, @3), exprScenario($3.text));
              CALL(SPAN(@1, @3), property());
          }
    | T_PROBA '[' BoundType ']' '(' PathType Expression ')' CmpGLE T_FLOATING
          {
              CALL(SPAN(@1, @10), exprProbaQualitative($3.number, $6.number, NodeKind($9.number), $10.real));
              CALL(SPAN(@1, @10), property());
          }
    | T_PROBA '[' BoundType ']' '(' PathType Expression ')'
          {
              CALL(SPAN(@1, @8), exprProbaQuantitative($3.number, $6.number, false));
              CALL(SPAN(@1, @8), property());
          }
    | T_PROBA '[' BoundType ']' '(' Expression 'U' Expression ')'
          {
              CALL(SPAN(@1, @9), exprProbaQuantitative($3.number, 63, true));
              CALL(SPAN(@1, @9), property());
          }
    | T_PROBA '[' BoundType ']' '(' PathType Expression ')' T_GEQ T_PROBA '[' BoundType ']' '(' PathType Expression ')'
          {
              CALL(SPAN(@1, @17), exprProbaCompare($3.number, $6.number, $12.number, $15.number));
              CALL(SPAN(@1, @17), property());
          }
    | T_SIMULATE T_NAT '[' BoundType ']' '{' NonEmptyExpressionList '}'
          {
              CALL(SPAN(@1, @8), exprSimulate($2.number, $4.number, $7.number));
              CALL(SPAN(@1, @8), property());
          }
    | 'E' '[' BoundType ';' Expression ']' '(' Id ':' Expression ')'
          {
              CALL(SPAN(@1, @11), exprProbaExpected($3.number, $8.text));
              CALL(SPAN(@1, @11), property());
          }
    | T_MITL MITLExpression
          {
              CALL(SPAN(@1, @2), exprMitlRoot());
              CALL(SPAN(@1, @2), property());
          }
    ;

BoundType
    : T_LEQ Expression                   { $$.number = 1; }
    | T_HASH T_LEQ Expression            { $$.number = 0; }
    | Expression T_LEQ Expression        { $$.number = 2; }
    ;

PathType
    : T_BOX                              { $$.number = 62; }
    | T_DIAMOND                          { $$.number = 63; }
    ;

CmpGLE
    : T_GEQ                              { $$.number = GREATER_EQUAL; }
    | T_LEQ                              { $$.number = LESS_EQUAL; }
    ;

NonEmptyExpressionList
    : Expression                         { $$.number = 1; }
    | NonEmptyExpressionList ',' Expression
          { $$.number = $1.number + 1; }
    ;

MITLExpression
    : Expression                         { CALL(SPAN(@1, @1), exprMitlAtom()); }
    | '(' MITLExpression 'U' '[' T_NAT ';' T_NAT ']' MITLExpression ')'
          { CALL(SPAN(@1, @10), exprMitlUntil($5.number, $7.number)); }
    | '(' MITLExpression 'R' '[' T_NAT ';' T_NAT ']' MITLExpression ')'
          { CALL(SPAN(@1, @10), exprMitlRelease($5.number, $7.number)); }
    | '(' MITLExpression T_MITL_AND MITLExpression ')'
          { CALL(SPAN(@1, @5), exprMitlConj()); }
    | '(' MITLExpression T_MITL_OR MITLExpression ')'
          { CALL(SPAN(@1, @5), exprMitlDisj()); }
    | '(' T_MITL_NEXT MITLExpression ')'
          { CALL(SPAN(@1, @4), exprMitlNext()); }
    ;

/* -------------------------------------------------------------- old syntax */

OldTextModel
    : OldDeclaration Instantiations System
    ;

OldDeclaration
    : %empty
    | OldDeclaration OldVarDecl
    | OldDeclaration OldProcDecl
    ;

OldVarDecl
    : VariableDecl
    | T_OLDCONST OldConstType OldConstDeclIdList ';'
          { CALL(SPAN(@1, @3), typePop()); }
    | T_OLDCONST error ';'  { FORGET_ORPHANS(); }
    ;

/* An old-style constant is a constant integer. */
OldConstType
    : %empty                             { CALL(SPAN(@0, @0), typeInt(1)); }
    ;

OldConstDeclIdList
    : OldConstDeclId
    | OldConstDeclIdList ',' OldConstDeclId
    ;

OldConstDeclId
    : NonTypeId DupType ArrayDecl Initializer
          { CALL(SPAN(@1, @4), declVar($1.text, true)); }
    ;

OldProcDecl
    : T_PROCESS Id OldProcParams '{'
          { CALL(SPAN(@1, @4), procBegin($2.text, true, "", "")); }
      OldProcBody '}'
          { CALL(SPAN(@5, @6), procEnd()); }
    | T_PROCESS Id OldProcParams error '{'
          {
              FORGET_ORPHANS();
              CALL(SPAN(@1, @5), procBegin($2.text, true, "", ""));
          }
      OldProcBody '}'
          { CALL(SPAN(@6, @7), procEnd()); }
    | T_PROCESS Id error '{'
          {
              FORGET_ORPHANS();
              CALL(SPAN(@1, @4), procBegin($2.text, true, "", ""));
          }
      OldProcBody '}'
          { CALL(SPAN(@5, @6), procEnd()); }
    | T_PROCESS error '{'
          {
              FORGET_ORPHANS();
              CALL(SPAN(@1, @3), procBegin("_", true, "", ""));
          }
      OldProcBody '}'
          { CALL(SPAN(@4, @5), procEnd()); }
    | T_PROCESS Id '{'
          { CALL(SPAN(@1, @3), procBegin($2.text, true, "", "")); }
      OldProcBody '}'
          { CALL(SPAN(@4, @5), procEnd()); }
    ;

OldProcParams
    : '(' ')'
    | '(' OldProcParamList ')'
    | '(' error ')'  { FORGET_ORPHANS(); }
    ;

OldProcParamList
    : OldProcParam                       { CALL(SPAN(@1, @1), typePop()); }
    | OldProcConstParam
    | OldProcParamList ';' OldProcParam  { CALL(SPAN(@1, @3), typePop()); }
    | OldProcParamList ';' OldProcConstParam
    ;

OldProcParam
    : Type DupType NonTypeId ArrayDecl
          { CALL(SPAN(@1, @4), declParameter($3.text, true)); }
    | OldProcParam DupType ',' NonTypeId ArrayDecl
          { CALL(SPAN(@1, @5), declParameter($4.text, true)); }
    ;

OldProcConstParam
    : T_OLDCONST OldConstType NonTypeId ArrayDecl
          { CALL(SPAN(@3, @4), declParameter($3.text, false)); }
    | OldProcConstParam ',' OldConstTypeNext NonTypeId ArrayDecl
          { CALL(SPAN(@4, @5), declParameter($4.text, false)); }
    ;

/* The type of a further constant parameter is marked at the group read so
 * far (the symbol before the comma). */
OldConstTypeNext
    : %empty                             { CALL(SPAN(@-1, @-1), typeInt(1)); }
    ;

OldProcBody
    : OldVarDeclList OldStates LocFlags Init OldTransitions
    ;

OldVarDeclList
    : %empty
    | OldVarDeclList OldVarDecl
    ;

OldStates
    : T_STATE OldStateDeclList ';'
    | error ';'  { FORGET_ORPHANS(); }
    ;

OldStateDeclList
    : OldStateDecl
    | OldStateDeclList ',' OldStateDecl
    ;

OldStateDecl
    : NonTypeId                          { CALL(SPAN(@1, @1), procState($1.text, false, false)); }
    | NonTypeId '{' OldInvariant '}'     { CALL(SPAN(@1, @4), procState($1.text, true, false)); }
    ;

OldInvariant
    : Expression
    | Expression error ','               { FOLD_ORPHANS(SPAN(@1, @2)); }
    | OldInvariant ',' Expression        { CALL(SPAN(@1, @3), exprBinary(LOGICAL_AND)); }
    ;

OldTransitions
    : %empty
    | T_TRANS OldTransitionList ';'
    | T_TRANS error ';'  { FORGET_ORPHANS(); }
    ;

OldTransitionList
    : OldTransition
    | OldTransitionList ',' OldTransitionOpt
    ;

OldTransition
    : NonTypeId T_ARROW NonTypeId '{'
          { CALL(SPAN(@1, @3), procEdgeBegin($1.text, $3.text, true, "")); }
      OldGuard Sync Assign '}'
          {
              setPreviousSource($1.text);
              CALL(SPAN(@1, @8), procEdgeEnd($1.text, $3.text));
          }
    ;

OldTransitionOpt
    : T_ARROW NonTypeId '{'
          { CALL(SPAN(@1, @2), procEdgeBegin(previousSource(), $2.text, true, "")); }
      OldGuard Sync Assign '}'
          { CALL(SPAN(@1, @7), procEdgeEnd(previousSource(), $2.text)); }
    | OldTransition
    ;

OldGuard
    : %empty
    | T_GUARD OldGuardList ';'           { CALL(SPAN(@2, @2), procGuard()); }
    | T_GUARD OldGuardList error ';'
          {
              FOLD_ORPHANS(SPAN(@2, @3));
              CALL(SPAN(@2, @3), procGuard());
          }
    ;

OldGuardList
    : Expression
    | OldGuardList ',' Expression        { CALL(SPAN(@1, @3), exprBinary(LOGICAL_AND)); }
    ;

%%

namespace ZYNT::grammar {

int parseSymbolName(int symbol, const char** name)
{
    switch (symbol) {
    case YYSYMBOL_YYEOF: *name = "$end"; return 1;
    case YYSYMBOL_YYerror: *name = "error"; return 1;
    case YYSYMBOL_YYUNDEF: *name = "$undefined"; return 1;
    default: break;
    }
    if (symbol < 0 || symbol >= YYNTOKENS)
        return 0;
    *name = yysymbol_name(yysymbol_kind_t(symbol));
    return 1;
}

} // namespace ZYNT::grammar

/* Syntax errors are reported in the parser's own words translated to message
 * keys, naming the unexpected token and at most four expected ones. */
namespace ZYNT::grammar {

const char* tokenName(int token)
{
    const char* name = "$undefined";
    parseSymbolName(YYTRANSLATE(token), &name);
    return name;
}

} // namespace ZYNT::grammar

static int yyreport_syntax_error(const yypcontext_t* ctx)
{
    std::vector<const char*> names;
    const char* name = nullptr;
    bool listsTokens = false;
    const int state = *ctx->yyssp;
    if (!yypact_value_is_default(yypact[state])) {
        listsTokens = true;
        ZYNT::grammar::parseSymbolName(yypcontext_token(ctx), &name);
        names.push_back(name);
        yysymbol_kind_t expected[4];
        const int count = yypcontext_expected_tokens(ctx, expected, 4);
        for (int i = 0; i < count; ++i) {
            ZYNT::grammar::parseSymbolName(expected[i], &name);
            names.push_back(name);
        }
    }
    ZYNT::grammar::reportSyntaxError(listsTokens, names);
    return 0;
}

static void zynt_error(const char* message)
{
    ZYNT::grammar::reportParserMessage(message);
}
