#pragma once

// The statements of function bodies and the visitors that walk them.

#include "zynt/model/Declarations.h"
#include "zynt/model/Expression.h"
#include "zynt/model/RecordMemory.h"
#include "zynt/model/Symbols.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ZYNT {

class StatementVisitor;

// A statement of a function body. Statements own their sub-statements;
// expression, symbol and frame fields are counted handles.
//
// Memory: `new` takes a statement of any class from the node arena that is
// installed on the thread (the model's while a builder reads), else from the
// heap, and `delete` gives it back where it came from; releasing a model's
// statements costs no call into the C library.
class Statement {
 public:
  virtual ~Statement() = default;
  static void* operator new(std::size_t bytes) { return allocateRecordBlock(bytes); }
  static void operator delete(void* block, std::size_t bytes) noexcept { releaseRecordBlock(block, bytes); }
  // Calls the visitor operation of the statement's own class.
  virtual int32_t acceptVisitor(StatementVisitor& visitor) = 0;
  // Whether control can never run past the end of the statement.
  virtual bool guaranteesReturn() const = 0;
  // The statement as model text starting with indent; nested bodies are
  // indented four blanks further and always printed in braces, the
  // closing brace on a line of its own, so that a body of one statement
  // prints as the block it reads back as.
  virtual std::string text(const std::string& indent) const = 0;

 protected:
  Statement() = default;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
};

class EmptyStatement : public Statement {
 public:
  int32_t acceptVisitor(StatementVisitor& visitor) override;
  bool guaranteesReturn() const override { return false; }
  std::string text(const std::string& indent) const override;
};

class ExprStatement : public Statement {
 public:
  explicit ExprStatement(const expression_t& e) : expr(e) {}
  int32_t acceptVisitor(StatementVisitor& visitor) override;
  bool guaranteesReturn() const override { return false; }
  std::string text(const std::string& indent) const override;

  expression_t expr;
};

class AssertStatement : public Statement {
 public:
  explicit AssertStatement(const expression_t& e) : expr(e) {}
  int32_t acceptVisitor(StatementVisitor& visitor) override;
  bool guaranteesReturn() const override { return false; }
  std::string text(const std::string& indent) const override;

  expression_t expr;
};

class ForStatement : public Statement {
 public:
  // Takes ownership of body.
  ForStatement(const expression_t& init, const expression_t& cond, const expression_t& step, Statement* body)
      : init(init), cond(cond), step(step), stat(body) {}
  ~ForStatement() override;
  int32_t acceptVisitor(StatementVisitor& visitor) override;
  bool guaranteesReturn() const override { return false; }
  std::string text(const std::string& indent) const override;

  expression_t init;
  expression_t cond;
  expression_t step;
  Statement* stat;
};

// "for (i : T) body": symbol is the bound variable, declared in frame.
class IterationStatement : public Statement {
 public:
  // Takes ownership of body, which may be null until the builder sets it.
  IterationStatement(const FrameRef& frame, const SymbolRef& symbol, Statement* body)
      : frame(frame), symbol(symbol), stat(body) {}
  ~IterationStatement() override;
  int32_t acceptVisitor(StatementVisitor& visitor) override;
  bool guaranteesReturn() const override { return false; }
  std::string text(const std::string& indent) const override;

  FrameRef frame;
  SymbolRef symbol;
  Statement* stat;
};

class WhileStatement : public Statement {
 public:
  WhileStatement(const expression_t& cond, Statement* body) : cond(cond), stat(body) {}
  ~WhileStatement() override;
  int32_t acceptVisitor(StatementVisitor& visitor) override;
  bool guaranteesReturn() const override { return false; }
  std::string text(const std::string& indent) const override;

  expression_t cond;
  Statement* stat;
};

class DoWhileStatement : public Statement {
 public:
  DoWhileStatement(Statement* body, const expression_t& cond) : stat(body), cond(cond) {}
  ~DoWhileStatement() override;
  int32_t acceptVisitor(StatementVisitor& visitor) override;
  bool guaranteesReturn() const override;
  std::string text(const std::string& indent) const override;

  Statement* stat;
  expression_t cond;
};

// A block: its statements in source order and the frame of its scope. The
// records of its local variables live in the enclosing function's locals;
// the symbols of the frame that carry user data are those locals. The
// declarations_t base stays empty.
class BlockStatement : public Statement, public declarations_t {
 public:
  explicit BlockStatement(const FrameRef& frame) : frame(frame) {}
  // Deletes the statements, last first.
  ~BlockStatement() override;
  int32_t acceptVisitor(StatementVisitor& visitor) override;
  bool guaranteesReturn() const override;
  // The local declarations of the block, then each statement and "\n".
  // No braces of its own, except that a block nested directly in a block
  // is enclosed in braces so its scope survives.
  std::string text(const std::string& indent) const override;

  // Appends a statement; the block owns it.
  void pushBack(Statement* s) { stats.push_back(s); }
  Statement* back() const { return stats.back(); }
  // Removes the last statement; the caller owns it.
  Statement* popBack();

  // A vector on record blocks, like the statements themselves.
  using StatementList = std::vector<Statement*, RecordAllocator<Statement*>>;
  using iterator = StatementList::iterator;
  using const_iterator = StatementList::const_iterator;
  iterator begin() { return stats.begin(); }
  iterator end() { return stats.end(); }
  const_iterator begin() const { return stats.begin(); }
  const_iterator end() const { return stats.end(); }

  StatementList stats;
  FrameRef frame;

 protected:
  // The declarations of the block's locals and type names, one per line.
  std::string localsText(const std::string& indent) const;
  std::string statementsText(const std::string& indent) const;
};

class SwitchStatement : public BlockStatement {
 public:
  SwitchStatement(const FrameRef& frame, const expression_t& cond) : BlockStatement(frame), cond(cond) {}
  int32_t acceptVisitor(StatementVisitor& visitor) override;
  bool guaranteesReturn() const override { return false; }
  std::string text(const std::string& indent) const override;

  expression_t cond;
};

class CaseStatement : public BlockStatement {
 public:
  CaseStatement(const FrameRef& frame, const expression_t& cond) : BlockStatement(frame), cond(cond) {}
  int32_t acceptVisitor(StatementVisitor& visitor) override;
  bool guaranteesReturn() const override { return false; }
  std::string text(const std::string& indent) const override;

  expression_t cond;
};

class DefaultStatement : public BlockStatement {
 public:
  explicit DefaultStatement(const FrameRef& frame) : BlockStatement(frame) {}
  int32_t acceptVisitor(StatementVisitor& visitor) override;
  bool guaranteesReturn() const override { return false; }
  std::string text(const std::string& indent) const override;
};

class IfStatement : public Statement {
 public:
  // Takes ownership of both branches; elseBranch may be null.
  IfStatement(const expression_t& cond, Statement* thenBranch, Statement* elseBranch = nullptr)
      : cond(cond), trueCase(thenBranch), falseCase(elseBranch) {}
  ~IfStatement() override;
  int32_t acceptVisitor(StatementVisitor& visitor) override;
  bool guaranteesReturn() const override;
  std::string text(const std::string& indent) const override;

  expression_t cond;
  Statement* trueCase;
  Statement* falseCase;
};

class BreakStatement : public Statement {
 public:
  int32_t acceptVisitor(StatementVisitor& visitor) override;
  bool guaranteesReturn() const override { return false; }
  std::string text(const std::string& indent) const override;
};

class ContinueStatement : public Statement {
 public:
  int32_t acceptVisitor(StatementVisitor& visitor) override;
  bool guaranteesReturn() const override { return false; }
  std::string text(const std::string& indent) const override;
};

class ReturnStatement : public Statement {
 public:
  ReturnStatement() = default;
  explicit ReturnStatement(const expression_t& value) : value(value) {}
  int32_t acceptVisitor(StatementVisitor& visitor) override;
  bool guaranteesReturn() const override { return true; }
  std::string text(const std::string& indent) const override;

  expression_t value;  // null for a return without value
};

// One operation per statement class, in this fixed order.
class StatementVisitor {
 public:
  virtual ~StatementVisitor() = default;
  virtual int32_t onEmptyStatement(EmptyStatement* s) = 0;
  virtual int32_t onExprStatement(ExprStatement* s) = 0;
  virtual int32_t onAssertStatement(AssertStatement* s) = 0;
  virtual int32_t onForStatement(ForStatement* s) = 0;
  virtual int32_t onIterationStatement(IterationStatement* s) = 0;
  virtual int32_t onWhileStatement(WhileStatement* s) = 0;
  virtual int32_t onDoWhileStatement(DoWhileStatement* s) = 0;
  virtual int32_t onBlockStatement(BlockStatement* s) = 0;
  virtual int32_t onSwitchStatement(SwitchStatement* s) = 0;
  virtual int32_t onCaseStatement(CaseStatement* s) = 0;
  virtual int32_t onDefaultStatement(DefaultStatement* s) = 0;
  virtual int32_t onIfStatement(IfStatement* s) = 0;
  virtual int32_t onBreakStatement(BreakStatement* s) = 0;
  virtual int32_t onContinueStatement(ContinueStatement* s) = 0;
  virtual int32_t onReturnStatement(ReturnStatement* s) = 0;
};

// Walks bodies by default: loops visit their body, a block its statements
// (answering the last result, 0 when empty), an if its branches; switch,
// case and default go to onBlockStatement; the leaves go to
// onOtherStatement, which answers 0.
class AbstractStatementVisitor : public StatementVisitor {
 public:
  int32_t onEmptyStatement(EmptyStatement* s) override;
  int32_t onExprStatement(ExprStatement* s) override;
  int32_t onAssertStatement(AssertStatement* s) override;
  int32_t onForStatement(ForStatement* s) override;
  int32_t onIterationStatement(IterationStatement* s) override;
  int32_t onWhileStatement(WhileStatement* s) override;
  int32_t onDoWhileStatement(DoWhileStatement* s) override;
  int32_t onBlockStatement(BlockStatement* s) override;
  int32_t onSwitchStatement(SwitchStatement* s) override;
  int32_t onCaseStatement(CaseStatement* s) override;
  int32_t onDefaultStatement(DefaultStatement* s) override;
  int32_t onIfStatement(IfStatement* s) override;
  int32_t onBreakStatement(BreakStatement* s) override;
  int32_t onContinueStatement(ContinueStatement* s) override;
  int32_t onReturnStatement(ReturnStatement* s) override;
  virtual int32_t onOtherStatement(Statement* s);
};

// Hands every expression of a statement tree to onExpression: statement
// expressions (null ones included), loop clauses before bodies, and the
// initialiser of every local declared in a block before its statements.
// The bound variable of an iteration is not handed over.
class ExpressionVisitor : public AbstractStatementVisitor {
 public:
  virtual void onExpression(expression_t e) = 0;

  int32_t onExprStatement(ExprStatement* s) override;
  int32_t onAssertStatement(AssertStatement* s) override;
  int32_t onForStatement(ForStatement* s) override;
  int32_t onWhileStatement(WhileStatement* s) override;
  int32_t onDoWhileStatement(DoWhileStatement* s) override;
  int32_t onBlockStatement(BlockStatement* s) override;
  int32_t onSwitchStatement(SwitchStatement* s) override;
  int32_t onCaseStatement(CaseStatement* s) override;
  int32_t onDefaultStatement(DefaultStatement* s) override;
  int32_t onIfStatement(IfStatement* s) override;
  int32_t onReturnStatement(ReturnStatement* s) override;
};

// Adds the symbols written by the visited expressions to a set it does not
// own.
class CollectChangesVisitor : public ExpressionVisitor {
 public:
  explicit CollectChangesVisitor(SymbolSet* changes) : changes(changes) {}
  void onExpression(expression_t e) override;

 private:
  SymbolSet* changes;
};

// Adds the symbols read by the visited expressions to a set it does not own.
class CollectDependenciesVisitor : public ExpressionVisitor {
 public:
  explicit CollectDependenciesVisitor(SymbolSet* dependencies) : dependencies(dependencies) {}
  void onExpression(expression_t e) override;

 private:
  SymbolSet* dependencies;
};

}  // namespace ZYNT
