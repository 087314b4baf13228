/*
 * Reads a model from text or XML, compiles it and sets its processes up, then finds its parts by
 * name and compiles state formulas against it. Both constructors load into model_, turn a refusal
 * into an exception that carries the recorded errors, and end in compile(), which fills compiler_
 * and system_. The formula methods check their text against model_ and hand the result to
 * compiler_, while the lookups search system_.
 */
#include "tests/support/CompiledModel.h"

#include <sstream>
#include <stdexcept>

#include "runtime/ChannelTable.h"
#include "runtime/Variable.h"
#include "zynt/checker/TypeChecker.h"
#include "zynt/load/ModelEntryPoints.h"
#include "zynt/model/Exceptions.h"
#include "zynt/reader/ExpressionBuilder.h"
#include "zynt/reader/ParserFrontEnd.h"
#include "zynt/reader/Scanner.h"

namespace modeltest {
namespace {

// Keeps the formula of a query on the expression stack instead of building
// a query from it.
class QueryFormulaBuilder : public ZYNT::ExpressionBuilder {
 public:
  using ExpressionBuilder::ExpressionBuilder;
  void property() override {}
};

std::string errorsOf(ZYNT::TimedAutomataSystem& model) {
  std::string errors;
  for (const ZYNT::ErrorRecord& error : model.errorList()) {
    errors += "  " + error.text() + "\n";
  }
  return errors;
}

}  // namespace

CompiledModel::CompiledModel(const std::string& text, CompileOptions options)
    : model_(std::make_unique<ZYNT::TimedAutomataSystem>()) {
  ChannelTable::global().clear();
  if (!ZYNT::loadTextModelBuffer(text.c_str(), *model_, true)) {
    throw std::runtime_error("model refused:\n" + errorsOf(*model_) + text);
  }
  compile(options);
}

CompiledModel::CompiledModel(const XmlDocument& document, CompileOptions options)
    : model_(std::make_unique<ZYNT::TimedAutomataSystem>()) {
  ChannelTable::global().clear();
  ZYNT::loadXmlModelBuffer(document.text.c_str(), *model_, true);
  // The loader's return value is not used here: the error list alone decides whether the document
  // is refused, whereas the text constructor goes by the return value.
  if (model_->anyErrors()) {
    throw std::runtime_error("model document refused:\n" + errorsOf(*model_) + document.text);
  }
  compile(options);
}

void CompiledModel::compile(CompileOptions options) {
  compiler_ = new Compiler(*model_);
  system_ = compiler_->compile();
  if (options.depthVariable) {
    system_->addDepthVariable();
  }
  if (options.distVariable) {
    system_->addDistVariable();
  }
  // Comes last, so that the optional depth and dist variables are already registered when the
  // processes are set up.
  system_->setupProcesses();
}

// The system is let go before the compiler, and model_, which the compiler was given by reference,
// goes only after this body, when the members are destroyed.
CompiledModel::~CompiledModel() {
  system_ = nullptr;
  compiler_ = nullptr;
  ChannelTable::global().clear();
}

ExpressionRef CompiledModel::formula(const std::string& text) const {
  const ZYNT::expression_t expression = ZYNT::checkExpressionText(text.c_str(), *model_, true);
  if (expression.isNull() || model_->anyErrors()) {
    throw std::runtime_error("formula refused: " + text + "\n" + errorsOf(*model_));
  }
  return compiler_->compileClockConstraint(expression, nullptr);
}

ExpressionRef CompiledModel::formula(const std::string& text, const ExpressionRef& deadlock) const {
  // `deadlock` is a word of the query syntax only: the text is read as the
  // formula of a reachability query.
  QueryFormulaBuilder builder(*model_);
  const int64_t last = model_->positionTable.empty() ? 0 : model_->positionTable.lastPosition();
  // Moves the parser's position up to the last one recorded for this model when it lies behind, so
  // that the query text is not placed among the model's own positions. With a last position of 500
  // and a current one of 120 it advances by 380.
  if (ZYNT::currentSourcePosition() < last) {
    ZYNT::advancePosition(&builder, static_cast<int32_t>(last - ZYNT::currentSourcePosition()));
  }
  ZYNT::expression_t expression;
  try {
    ZYNT::parsePropertyText(("E<> " + text).c_str(), &builder);
    if (!model_->anyErrors() && !builder.expressionStack.empty()) {
      // Operand 0 of the parsed E<> expression is the formula itself. After a parse error, or with
      // an empty stack, `expression` stays null and the check below the try block refuses the
      // text.
      expression = builder.expressionStack.top().operand(0);
      ZYNT::TypeChecker(*model_).typeExpression(expression);
    }
  } catch (const ZYNT::TypeException& e) {
    throw std::runtime_error("formula refused: " + text + "\n  " + e.what());
  }
  if (expression.isNull() || model_->anyErrors()) {
    throw std::runtime_error("formula refused: " + text + "\n" + errorsOf(*model_));
  }
  return compiler_->compileClockConstraint(expression, deadlock);
}

Process& CompiledModel::process(const std::string& name) const {
  Process* process = system_->findProcess(name);
  if (process == nullptr) {
    throw std::invalid_argument("no process " + name);
  }
  return *process;
}

Location& CompiledModel::location(const std::string& processName, const std::string& name) const {
  for (Location* location : process(processName).locations) {
    if (location != nullptr && location->name == name) {
      return *location;
    }
  }
  throw std::invalid_argument("no location " + processName + "." + name);
}

Edge* CompiledModel::edge(const std::string& processName, const std::string& source, const std::string& target,
                          int nth) const {
  const Location* from = &location(processName, source);
  const Location* to = &location(processName, target);
  for (const ObjectRef<Edge>& edge : process(processName).edges) {
    // The decrement runs only when both ends match, so other edges do not use up `nth`. With nth =
    // 1 the first match lowers it to 0 and the second is returned; a negative value matches
    // nothing and ends in the exception.
    if (edge->source == from && edge->target == to && nth-- == 0) {
      return edge.get();
    }
  }
  throw std::invalid_argument("no edge " + processName + "." + source + " -> " + target);
}

Variable& CompiledModel::variable(const std::string& name) const {
  Variable* variable = system_->findVariable(name);
  if (variable == nullptr) {
    throw std::invalid_argument("no variable " + name);
  }
  return *variable;
}

int32_t CompiledModel::value(SymbolicState& state, const std::string& name) const {
  return variable(name).getValue(&state);
}

std::string CompiledModel::locations(const SymbolicState& state) const {
  std::ostringstream out;
  // The index in processes() also serves as the process number in the state. A process without a
  // location is printed with a question mark, as in "P.A Q.?".
  for (std::size_t pid = 0; pid < system_->processes().size(); ++pid) {
    const Location* location = state.getLocation(static_cast<int>(pid));
    out << (pid == 0 ? "" : " ") << system_->processes()[pid]->name << '.'
        << (location != nullptr ? location->name : "?");
  }
  return out.str();
}

}  // namespace modeltest
