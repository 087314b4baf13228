#pragma once
// The model compiler: turns a type-checked parsed model into the compiled
// System (compiler/vm/Program.h holds the byte-code machine it targets).
//
//   parsed model ── Symbol::declareFrame ──> symbol tree (compiler/Symbol.h)
//        │ per declaration: computeSymbolSize, prepareInitialValues,
//        │ allocateVariable ──> the System's variable list, laid out in
//        │                      declaration order (compiler/StateLayout.cpp)
//        │ user functions ──> compileFunction, statements
//        │                      (compiler/StatementCode.cpp)
//        └ expressions ── emitExpression ──> Program code
//                           (compiler/ExpressionCode.cpp)
//   evaluateConstant: emit, run with no state, roll back
//                           (compiler/ConstantEvaluation.cpp)
//   scalar sets: announced during layout (compiler/ScalarsetInfo.h)
//
// All work happens inside one Compiler per parsed model; it keeps the
// System, the Program and the symbol table of the latest compilation, and
// later compilations of queries add code to the same Program.
//
// Ownership and the reference cycle: edges and locations of the System hold
// ProgramExpressions, and each of those holds the Program. The Program is
// therefore created without an owner (it holds no count on the System), or
// neither would ever be released. The Program reads the System's variable
// list, so whoever evaluates compiled expressions keeps the System alive:
// the Compiler holds both, and the driver holds the System it is given.
//
// Failures: a construct of the model that cannot be compiled raises
// CompileError with the span of the offending text (the no-position span
// where there is none); a failing compile-time evaluation is reported the
// same way, at the span of the instruction that failed. Internal errors
// (constructs a checked model cannot contain) raise Bug. Nothing is undone
// after a failure: the caller abandons the compilation.

#include <cstdint>
#include <list>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "base/Object.h"
#include "compiler/ExpressionAnalyser.h"
#include "compiler/ScalarsetInfo.h"
#include "compiler/Symbol.h"
#include "compiler/vm/Program.h"
#include "runtime/ClockConstraints.h"
#include "runtime/Expression.h"
#include "runtime/Location.h"
#include "runtime/MitlExpr.h"
#include "runtime/Process.h"
#include "runtime/System.h"
#include "zynt/model/Expression.h"
#include "zynt/model/SourceSpan.h"
#include "zynt/model/Statement.h"
#include "zynt/model/System.h"

// One flattened initial value of a declaration and the span of the
// initialiser it came from.
struct InitialValue {
  int32_t value;
  ZYNT::SourceSpan position;
};

// The three slots a clock difference is split into: the clock taken
// positively, the clock taken negatively and the integer remainder (each null
// when absent).
struct ClockDifference {
  ZYNT::expression_t positive;
  ZYNT::expression_t negative;
  ZYNT::expression_t remainder;
};

class Compiler : public base::Object, public ZYNT::StatementVisitor {
 public:
  // A compiler of `model`, which must outlive it. Creates no System.
  explicit Compiler(ZYNT::TimedAutomataSystem& model);
  ~Compiler() override;
  Compiler(const Compiler&) = delete;
  Compiler& operator=(const Compiler&) = delete;

  // ---- Switches of the environment, read once when the process starts:
  // each is on when the variable is present, whatever its value.
  static bool debugVm();                 // ZORVEL_DEBUG_VM
  static bool compileOnly();             // ZORVEL_COMPILE_ONLY
  static bool forceFullPriorityOrder();  // ZORVEL_FORCE_FULL_PRIORITY_ORDER

  // ---- The compilation and its products.

  // Starts a compilation: a new System, a new Program over its variables and
  // a new root symbol, which becomes the current scope; the scalar-set
  // records start empty. Releases those of the previous compilation. Every
  // operation below needs a compilation begun.
  void beginCompilation();

  ScalarsetInfoBuilder* getScalarsetInfo() { return &scalarsets_; }
  bool hasScalarsets() const { return !scalarsets_.isEmpty(); }
  const ObjectRef<Program>& getProgram() const { return program_; }
  const ObjectRef<System>& getSystem() const { return system_; }
  Symbol* getRoot() const { return root_.get(); }
  Symbol* getScope() const { return scope_; }
  // Names are resolved from `scope` outwards from now on, by the code
  // generators and the analyser alike.
  void setScope(Symbol* scope) {
    scope_ = scope;
    if (analyser_ != nullptr) {
      analyser_->setScope(scope);
    }
  }
  // Ranges, possible locations, reads and writes of expressions, looked up
  // in the current scope.
  ExpressionAnalyser& analyser() const { return *analyser_; }
  // The System's variable `index` (< number of variables).
  Variable* variableAt(int32_t index) const;

  // ---- State layout. For each symbol, in this order: computeSymbolSize,
  // prepareInitialValues, allocateVariable. Names are resolved in the
  // current scope.

  // Sizes, index ranges and relative offsets of the subtree: a reference
  // spans 1 (its referred shape is sized), a record the sum of its fields, an
  // array (upper - lower + 1) elements, a partly instantiated process gets
  // the range of each unbound parameter at its nesting level, other leaves 1.
  void computeSymbolSize(Symbol* symbol);
  // Evaluates the symbol's value (or its default initialiser) into the
  // initial-value array and sets the cursor to its start. A reference whose
  // value designates no variable points at fresh unnamed constants holding
  // the evaluated values.
  void prepareInitialValues(Symbol* symbol);
  // Runs the expression once with no state and appends what it left on the
  // stack to `values`: with `reference` set and an expression that
  // designates storage, the address of that storage (true is answered, and
  // variables the code registered stay); otherwise the values of every cell
  // (false is answered, and the code's variables are removed again).
  bool evaluateInitialiser(const ZYNT::expression_t& expression, std::vector<int32_t>& values, bool reference);
  // Registers the symbol's variables under the name prefix + its name and
  // sets its offset and size (see compiler/StateLayout.cpp for the kinds).
  // `process` (null for a global) receives the clocks declared in it. True
  // when, at global scope, the symbol allocated a clock other than "t(0)", a
  // state or meta variable, or a bit array.
  bool allocateVariable(Process* process, const std::string& prefix, Symbol* symbol);
  // The record under the cursor; the cursor advances. Bug when the
  // initialiser gave fewer values than the layout consumes.
  const InitialValue& nextInitialValue();
  const std::vector<InitialValue>& initialValues() const { return initialValues_; }

  // ---- Compile-time evaluation.

  // The value of an integer or boolean expression computed without a state:
  // its code is emitted, run once and rolled back, so that the code, the
  // optimiser window and the number of variables are afterwards exactly as
  // before. Reading a state variable, a clock or a location, and every other
  // failure of the code, raises CompileError at the failing instruction's
  // span.
  int32_t evaluateConstant(const ZYNT::expression_t& expression);
  // The initial value of a symbol declared without one: for an int or scalar
  // 0, or its lower bound when 0 is outside its range; a list of the fields'
  // defaults for a record; a list of upper - lower + 1 element defaults for
  // an array (sized first); 0 for anything else. Lists carry no type.
  ZYNT::expression_t defaultInitialiser(Symbol* symbol);

  // ---- Expression code.

  // Appends the code of the expression. Answers null when the code leaves a
  // value (one word; two for a real; several for an initialiser list), or the
  // symbol of the object the expression designates when it leaves that
  // object's reference (the index of its first cell). Code appended before a
  // failure stays.
  Symbol* emitExpression(const ZYNT::expression_t& expression);
  // The code of the expression followed, for a reference, by loading all
  // cells of the object.
  void emitValue(const ZYNT::expression_t& expression);
  // The code of an expression that designates storage; Bug "Expression does
  // not evaluate to a reference" otherwise.
  Symbol* emitReference(const ZYNT::expression_t& expression);

  // ---- Shared helpers.

  // The conjunction of the clock constraints among the conjuncts of a guard;
  // null when there are none.
  ZYNT::expression_t extractClockGuard(const ZYNT::expression_t& guard);
  // The expression for the code "push value; halt", appended at a new label.
  ExpressionRef constantExpression(int32_t value);

  // ---- Runtime expressions.

  // The code of the expression at a new label, ending in halt, as a runtime
  // expression. Integer mode leaves the value (a designated object is
  // loaded); double mode hands a double over (a ratio, a real literal, or an
  // integer converted). Reads: what the expression reads plus the cells it
  // designates; writes: the cells it certainly writes. The first real
  // literal clears the System's symbolicCheckable flag.
  ExpressionRef compileToExpression(const ZYNT::expression_t& expression, bool isDouble);
  // An update's code at a new label, ending in halt, its result not loaded;
  // reads and writes as the analyser gives them.
  ExpressionRef compileExpressionEntry(const ZYNT::expression_t& expression);
  // The supremum (infimum) of the clock the expression names, with every
  // clock number it may name (none when it names no clock).
  ExpressionRef compileSupExpr(const ZYNT::expression_t& expression);
  ExpressionRef compileInfExpr(const ZYNT::expression_t& expression);
  // The clock numbers among the cells.
  std::set<int> clocksRead(const CellSet& cells) const;
  // An MITL formula (the operand of the query's root, not the root itself)
  // as a tree of new, inactive formula nodes (runtime/MitlExpr.h): each atom
  // is its operand compiled by compileClockConstraint without a deadlock
  // predicate, kept with that operand as its source; the bounds of until and
  // release are their integer constants. Operands are compiled left, right,
  // lower, upper. Any other node kind, and a null expression, raise Bug
  // "Not an MITL formula"; errors of the atoms and bounds pass through.
  MitlRef compileMitl(const ZYNT::expression_t& formula);

  // ---- Clock constraints.

  // A guard, invariant or state formula as a tree of runtime expressions:
  // byte code for integer parts, ClockExpr for conjunctions of difference
  // constraints, AndExpr / OrExpr / SumExpr and negations for the rest.
  // `deadlock` (may be null) stands for the deadlock predicate; meeting the
  // predicate without one raises CompileError
  // "$Cannot_handle_this_deadlock_predicate". A bound outside
  // +-1073741822, or a clock difference whose bound has too many values to
  // enumerate, raises CompileError "$Out_of_range_clock_constraint" at the
  // comparison. Clock-rate equations of an invariant register with the
  // current location (setCurrentLocation) and compile to the constant 1.
  ExpressionRef compileClockConstraint(const ZYNT::expression_t& expression, const ExpressionRef& deadlock);
  // One comparison in the form clock_i - clock_j < or <= bound.
  ExpressionRef normaliseConstraint(const ZYNT::expression_t& comparison, const ExpressionRef& deadlock);
  // The location whose invariant is being compiled (null outside one).
  void setCurrentLocation(Location* location) { currentLocation_ = location; }

  // ---- The whole model.

  // Compiles the model into a new System (also kept here): globals, the
  // processes of the system line, IO declarations, progress measures, Gantt
  // charts, before and after updates, channel priorities and feature flags.
  // Releases the products of an earlier call. Under ZORVEL_DEBUG_VM the
  // debug listing goes to standard output; else under ZORVEL_COMPILE_ONLY
  // the dump does, and the process ends with exit code 0. A failing
  // compile-time evaluation is reported as CompileError.
  ObjectRef<System> compile();
  // Some edge update gives a clock a value other than 0 or another clock's.
  bool hasNonZeroClockUpdate();
  void compileProgressMeasures(const std::list<ZYNT::ProgressMeasureRecord>& records);
  // One row per chart and parameter combination (the first parameter
  // fastest), one entry per select combination.
  void compileGanttCharts(const std::list<ZYNT::GanttChartRecord>& charts);
  // The channel-priority matrix; CompileError for inconsistent priorities
  // and, under ZORVEL_FORCE_FULL_PRIORITY_ORDER, for more than one group or
  // an order that is not total.
  void compileChannelPriorities();
  void addPriorityEntry(const ZYNT::expression_t& entry, std::vector<int>& level, std::vector<bool>& mentioned);
  // Appends the ids of a channel (array) starting at `id`; answers the next.
  int32_t collectChannelIds(int32_t id, const ZYNT::type_t& type, std::vector<int>& level,
                            std::vector<bool>& mentioned);
  // The IO channel sets of the processes the declarations name.
  void compileIoDeclarations(const std::list<ZYNT::IODeclRecord>& declarations);
  // The compiled-model dump (needs recording on during the compilation).
  void writeDump(std::ostream& out) const;
  // Symbol table, variables and program listing.
  void writeDebugListing(std::ostream& out) const;

  // ---- Processes, locations and edges.

  // Every process of the (possibly partial) instance `symbol`: with fewer
  // `arguments` than unbound parameters, one family member per value of the
  // next parameter (the first varying slowest), named name(v1,...,vn).
  // Registers the processes, their variables, locations and edges.
  void compileProcess(const std::string& name, Symbol* symbol, std::vector<int32_t>& arguments);
  // The Location of a location symbol, in the last registered process.
  void compileLocation(Symbol* symbol);
  // One record per combination of select values (the first symbol fastest).
  std::vector<ZYNT::EdgeRecord> expandSelect(const ZYNT::EdgeRecord& record);
  ObjectRef<Edge> compileEdge(Process* process, const ZYNT::EdgeRecord& record);
  // Drops the untraced clock copies from `first` on (those of one edge's
  // update) that the backward flow along that edge follows.
  void keepUntracedCopies(std::size_t first, const Expression& update);
  // The edge into a branchpoint joined with one edge out of it.
  ObjectRef<Edge> compileBranchEdge(Process* process, const ZYNT::EdgeRecord& first, const ZYNT::EdgeRecord& second);
  // The values of the constant variables at the indices (channel ids).
  std::set<int> collectChannelValues(const std::set<int>& indices) const;

  // ---- The compiled-model dump. Lines are recorded while recording is on
  // (from the start when ZORVEL_COMPILE_ONLY is set).
  void setDumpRecording(bool on) { dumpRecording_ = on; }
  const std::string& dumpedExpressions() const { return dumpExpressions_; }

  // ---- Statements and user functions.

  // Entry constant, return slot and static slots of a function symbol
  // (already given its offset) and the code of its body; `name` prefixes the
  // names of its slots.
  void compileFunction(Symbol* function, const std::string& name);
  // Static slots laid out like `symbol` (named prefix + its name); sets its
  // offset and size and answers the index of the first slot.
  int32_t allocateStaticVariable(const std::string& prefix, Symbol* symbol);
  // The code that gives a local of a function its initial value.
  void initialiseLocal(Symbol* local, const ZYNT::expression_t& initialiser);

  int32_t onEmptyStatement(ZYNT::EmptyStatement* statement) override;
  int32_t onExprStatement(ZYNT::ExprStatement* statement) override;
  int32_t onAssertStatement(ZYNT::AssertStatement* statement) override;
  int32_t onForStatement(ZYNT::ForStatement* statement) override;
  int32_t onIterationStatement(ZYNT::IterationStatement* statement) override;
  int32_t onWhileStatement(ZYNT::WhileStatement* statement) override;
  int32_t onDoWhileStatement(ZYNT::DoWhileStatement* statement) override;
  int32_t onBlockStatement(ZYNT::BlockStatement* statement) override;
  // switch, case, default, break and continue: Bug "Not implemented".
  int32_t onSwitchStatement(ZYNT::SwitchStatement* statement) override;
  int32_t onCaseStatement(ZYNT::CaseStatement* statement) override;
  int32_t onDefaultStatement(ZYNT::DefaultStatement* statement) override;
  int32_t onIfStatement(ZYNT::IfStatement* statement) override;
  int32_t onBreakStatement(ZYNT::BreakStatement* statement) override;
  int32_t onContinueStatement(ZYNT::ContinueStatement* statement) override;
  int32_t onReturnStatement(ZYNT::ReturnStatement* statement) override;

 private:
  // Expression code, by kind.
  void emitShortCircuit(const ZYNT::expression_t& e);
  void emitQuantifier(const ZYNT::expression_t& e);
  void emitComparisonOfClocks(const ZYNT::expression_t& e);
  void emitClockConstraint(const ZYNT::expression_t& i, const ZYNT::expression_t& j, bool negate,
                           const ZYNT::expression_t& bound, bool strict);
  void emitArithmetic(const ZYNT::expression_t& e, Opcode integer, Opcode real);
  // Clears the System's symbolicCheckable flag for the real-valued code of
  // `e`; the first such expression is kept as the reason (realValuedSpan,
  // realValuedText).
  void markRealValued(const ZYNT::expression_t& e);
  void emitDouble(const ZYNT::expression_t& x, const ZYNT::expression_t& other);
  Symbol* emitIdentifier(const ZYNT::expression_t& e);
  Symbol* emitArrayElement(const ZYNT::expression_t& e);
  Symbol* emitField(const ZYNT::expression_t& e);
  Symbol* emitAssignment(const ZYNT::expression_t& e);
  Symbol* emitIncrement(const ZYNT::expression_t& e);
  // Records the clock copy into = from among the System's untraced copies
  // (compileEdge takes back those its edge's flow follows), with every clock
  // each side may name, or any clock where a side goes through a reference
  // parameter or its cells cannot be told.
  void recordClockCopy(const ZYNT::expression_t& into, const ZYNT::expression_t& from);
  // The same for a whole array of `size` clocks assigned from another: one
  // copy per element when both sides are single known arrays, else one copy
  // between every clock either side may name.
  void recordClockArrayCopy(const ZYNT::expression_t& into, const ZYNT::expression_t& from, int32_t size);
  // No name in the expression stands for storage chosen by a caller (a
  // reference parameter) or is unknown to the scope.
  bool namesKnownStorage(const ZYNT::expression_t& e) const;
  Symbol* emitConditional(const ZYNT::expression_t& e);
  void emitList(const ZYNT::expression_t& e);
  Symbol* emitCall(const ZYNT::expression_t& e);
  // The bounds of a range type (or of the range below a scalar-set or index
  // type), evaluated at compile time; false when the type has no range.
  bool evaluateRange(const ZYNT::type_t& type, int32_t& lower, int32_t& upper);
  // Runs the code appended since `mark` (a Program::save) with no state and
  // answers the stack index of its result; the code stays. `emit` appends
  // the code. On any failure the code is rolled back, the variables beyond
  // the first `variables` are removed, and a failing instruction raises
  // CompileError at its span.
  template <class Emit>
  int32_t runAtCompileTime(int32_t mark, std::size_t variables, Emit emit);
  // allocateStaticVariable; an empty range is refused unless `emptyAllowed`
  // (the bound variable of an iteration over nothing, which is never set).
  int32_t allocateStaticSlots(const std::string& prefix, Symbol* symbol, bool emptyAllowed);
  // Forward jumps: the jump's address, to be completed by patchJump.
  int32_t emitForwardJump(ZYNT::SourceSpan span, Opcode jump);
  void patchJump(int32_t jump, int32_t target);

  // Members, in the order they are built; released in reverse.
  ScalarsetInfoBuilder scalarsets_;
  ZYNT::TimedAutomataSystem* model_;
  ObjectRef<System> system_;
  ObjectRef<Program> program_;
  ObjectRef<ExpressionAnalyser> analyser_;
  Symbol* scope_ = nullptr;
  ObjectRef<Symbol> root_;
  std::vector<InitialValue> initialValues_;
  std::size_t cursor_ = 0;
  Location* currentLocation_ = nullptr;
  bool dumpRecording_;
  std::string dumpExpressions_;
  std::string dumpLocations_;
  std::string dumpEdges_;
  std::vector<int32_t> dumpInitial_;
  // Label texts of the edges and the one-term clock constraints: equal ones
  // are held once by every edge and location that has them.
  SharedTextPool edgeTexts_;
  ClockExprPool clockTerms_;

  // The expressions-section line of an expression compiled at `entry`.
  void recordExpression(int32_t entry, const CellSet& reads, const CellSet& writes,
                        const ZYNT::expression_t& expression);
  // The element-wise equality of two clock arrays or records.
  ZYNT::expression_t elementwiseEquality(const ZYNT::expression_t& a, const ZYNT::expression_t& b,
                                         ZYNT::SourceSpan span);
};

// ---- Functions on parsed expressions shared by the code generators.

// The expression with every reference to `symbol` replaced by the integer
// constant `value` carrying the reference's span. The nodes on the way to a
// reference are copied and every other subtree is shared; the expression
// given is not changed.
ZYNT::expression_t substituteSymbol(const ZYNT::expression_t& expression, const ZYNT::SymbolRef& symbol, int32_t value);
// Splits a sum or difference of clocks and integers into `slots`. Clock terms
// go to the positive slot when `negated` is set and to the negative one
// otherwise (a later term replaces an earlier one); integer terms are summed
// into the remainder, each negated when `negated` is set. The flag is set for
// the left operand of a comparison, whose integer terms move to the bound.
void splitClockDifference(ClockDifference& slots, const ZYNT::expression_t& expression, bool negated);
// A clock-typed expression with two or more operands that is no array
// element, or an expression of the real type: its code leaves a double.
bool isCompoundClockOrReal(const ZYNT::expression_t& expression);
// A clock-typed expression without operands (a clock variable).
bool isClockLeaf(const ZYNT::expression_t& expression);
