#pragma once

// The second layer of the builder chain: composite types, variables with
// initialisers, functions and the statements of their bodies.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "zynt/model/Declarations.h"
#include "zynt/model/Statement.h"
#include "zynt/reader/ExpressionBuilder.h"

namespace ZYNT {

// The second layer of the builder chain: composite types (arrays, records,
// type definitions), variable declarations with initialisers, functions with
// their parameters, and the statements of function bodies.
//
// Where a finished variable or function is stored is left to the two storage
// operations addVariable and addFunction (SystemBuilder stores them in the
// model; the query builder refuses them).
//
// Reading protocol (besides the expression and type protocol of
// ExpressionBuilder):
// - a function: return type pushed, parameters announced with declParameter,
//   declFuncBegin, the body's declarations and statements, declFuncEnd;
// - a statement's parts are built as statements of the current block and
//   taken back by the closing callback (whileEnd, ifEnd, ...);
// - compoundBegin/compoundEnd and iterationBegin/iterationEnd pair up.
// declFuncEnd always closes the function, also after a body that a syntax
// error left with open blocks or scopes.
class StatementBuilder : public ExpressionBuilder {
 public:
  explicit StatementBuilder(TimedAutomataSystem& system);
  ~StatementBuilder() override;

  // Types: both rewrite the type entry `depth` places below the top (for
  // typeArrayOfType the top is the index type, which is popped first).
  // typeArrayOfSize pops the size S and announces the index int[0, S - 1]
  // through exprNar, exprBinary and typeBoundedInt, then calls
  // typeArrayOfType(depth + 1).
  void typeArrayOfSize(int depth) override;
  void typeArrayOfType(int depth) override;
  // Pops the last fieldCount fields announced by structField.
  void typeStruct(int prefix, int fieldCount) override;
  void structField(const char* name) override;

  // Declarations. declTypeDef pops the type and throws
  // "$Duplicate_definition_of <name>" (declaring nothing) for a name
  // already in the current scope.
  void declTypeDef(const char* name) override;
  // Pops the initialiser (when announced) and the type, then addVariable.
  void declVar(const char* name, bool hasInitialiser) override;
  // Pops count elements, each named by declFieldInit; pushes one list
  // whose type is the record of their types and names.
  void declInitialieserList(int count) override;
  void declFieldInit(const char* name) override;
  // Pops the type; the parameter waits in pendingParameters for the
  // function, template or instantiation that follows.
  void declParameter(const char* name, bool byReference) override;
  // Pops the return type, declares the function with the pending
  // parameters and opens its scope and body.
  void declFuncBegin(const char* name) override;
  void declFuncEnd() override;

  // Statements.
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
  // Outside a function: reports "$Cannot_return_outside_of_function_declaration"
  // and drops the value (when announced).
  void returnStatement(bool hasValue) override;
  void assertStatement() override;
  // Reports "$Recursion_is_not_allowed" when the open function calls itself.
  void exprCallBegin() override;

  // Storage. addVariable declares a variable in the scope the
  // implementation chooses and returns its record (whose symbol is the new
  // one); it may throw TypeException for a duplicate name. addFunction
  // declares a function, returns false for a name already declared there,
  // and in every case leaves openFunction at the new record.
  virtual VariableRecord* addVariable(const type_t& type, const std::string& name, const expression_t& initialiser) = 0;
  virtual bool addFunction(const type_t& type, const std::string& name) = 0;

  // Whether a function body is being read.
  bool insideFunction() const { return !blockStack.empty(); }
  // Statement blocks open, the function body included.
  std::size_t blockDepth() const { return blockStack.size(); }
  // Record fields announced and not yet taken by typeStruct.
  std::size_t pendingFieldCount() const { return pendingFieldTypes.size(); }

 protected:
  // Whether values of the type can be written as an initialiser (integers,
  // booleans, records and arrays of them, arrays not indexed by a scalar set).
  static bool acceptsInitialiser(const type_t& type);
  // Whether the type contains a const prefix (along first children and
  // through record fields). Both walk with a work list, not recursion.
  static bool requiresInitialiser(const type_t& type);

  // Parameters declared and not yet taken by a function, template,
  // instantiation or instance line; each consumer leaves a fresh root frame.
  FrameRef pendingParameters;
  // The function whose body is being read (not owned).
  FunctionRecord* openFunction = nullptr;

  // Pops scope frames down to and including `frame` (scopes above it were
  // left open by an interrupted construct); Bug when it is not open.
  void leaveScopesThrough(const FrameRef& frame, const char* operation);
  // Closes the open function: drops blocks and scopes that the body left
  // open, checks the return, and returns to "no function open".
  void closeFunction();

 private:
  BlockStatement& currentBlock(const char* operation);
  void appendStatement(Statement* statement, const char* operation);
  // Takes the last statement of the current block (a body or branch).
  std::unique_ptr<Statement> takeLastStatement(const char* operation);
  // The statement blocks being built, innermost last; the bottom one is the
  // open function's body. Blocks above the bottom belong to nobody until
  // compoundEnd appends them.
  std::vector<BlockStatement*> blockStack;
  // Field types and names announced by structField, in order.
  std::vector<type_t> pendingFieldTypes;
  std::vector<std::string> pendingFieldNames;
  // The names declFieldInit gave to elements of the initialiser lists being
  // read, each with the expression stack depth of its element, deepest
  // first. A name at a depth at or above a newly named element's is a
  // leftover of a list that error recovery abandoned, and is dropped.
  struct ElementName {
    std::size_t depth;
    std::string name;
  };
  std::vector<ElementName> elementNames;
  // Scope depth before the open function's scope was entered.
  std::size_t functionScopeDepth = 0;
  // The body of a function whose declaration was refused by addFunction
  // (a builder that keeps no functions): built and then dropped, so the
  // body's callbacks find their blocks and scopes.
  std::unique_ptr<BlockStatement> detachedBody;
};

}  // namespace ZYNT
