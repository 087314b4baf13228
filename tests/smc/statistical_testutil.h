#pragma once
// What the tests of the statistical checkers share: a verdict sink that
// counts its verdicts, a job holding the query's formulas as the driver
// fills it, the compiled formula of an MITL query text, the frame settings
// every checker takes, and one run of a checker on a model's initial
// concrete state (prepare, put, finish, also when the put fails).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "pipeline/AbstractJob.h"
#include "pipeline/keys.h"
#include "pipeline/stage.h"
#include "runtime/ConcreteState.h"
#include "runtime/Expression.h"
#include "runtime/MitlExpr.h"
#include "smc/StatisticalFrame.h"
#include "tests/support/CompiledModel.h"
#include "zynt/checker/TypeChecker.h"
#include "zynt/reader/ExpressionBuilder.h"
#include "zynt/reader/ParserFrontEnd.h"
#include "zynt/reader/Scanner.h"

namespace smctest {

/** Counts the verdicts put into it and keeps the last; answers the verdict. */
class CountingVerdict : public pipeline::Sink<bool> {
 public:
  int calls = 0;
  bool value = false;
  bool put(bool* verdict) override {
    ++calls;
    value = *verdict;
    return value;
  }
};

/**
 * A job of query kind `kind` as the driver fills it: formula i is
 * formulas[i] (null out of range), and progress() only counts its calls.
 */
class FormulaJob : public AbstractJob {
 public:
  explicit FormulaJob(int32_t kind) : AbstractJob(0, 0, kind) {}

  std::vector<ExpressionRef> formulas;
  int64_t progressCalls = 0;

  void progress() override { ++progressCalls; }
  int32_t formulaCount() const override { return static_cast<int32_t>(formulas.size()); }
  Expression* getFormula(int32_t i) const override {
    return i >= 0 && i < formulaCount() ? formulas[static_cast<std::size_t>(i)].get() : nullptr;
  }
};

// Keeps the query's formula on the expression stack.
class MitlQueryBuilder : public ZYNT::ExpressionBuilder {
 public:
  using ExpressionBuilder::ExpressionBuilder;
  void property() override {}
};

/**
 * The compiled formula of an MITL query text ("MITL (...)") over `model`'s
 * names, read after the model's source so that positions do not overlap.
 * std::runtime_error "query refused: <text>" when the reader refuses it.
 */
inline MitlRef compileMitlQuery(const modeltest::CompiledModel& model, const std::string& text) {
  ZYNT::TimedAutomataSystem& parsed = model.model();
  MitlQueryBuilder builder(parsed);
  const int64_t last = parsed.positionTable.empty() ? 0 : parsed.positionTable.lastPosition();
  if (ZYNT::currentSourcePosition() < last) {
    ZYNT::advancePosition(&builder, static_cast<int32_t>(last - ZYNT::currentSourcePosition()));
  }
  ZYNT::parsePropertyText(text.c_str(), &builder);
  if (parsed.anyErrors() || builder.expressionStack.empty()) {
    throw std::runtime_error("query refused: " + text);
  }
  ZYNT::expression_t root = builder.expressionStack.top();
  ZYNT::TypeChecker(parsed).typeExpression(root);
  return model.compiler().compileMitl(root.operand(0));
}

/**
 * Gives `checker` the settings of its frame: the model's system, `silent`,
 * `job` and `feedback`. The checker copies `silent`; the job, feedback and
 * model must outlive its use.
 */
inline void giveFrameSettings(StatisticalFrame& checker, const modeltest::CompiledModel& model, AbstractJob& job,
                              std::string& feedback, bool silent) {
  checker.set(verifier::SYSTEM, &model.system());
  checker.set(verifier::SILENT, &silent);
  checker.set(verifier::JOB, &job);
  checker.set(verifier::FEEDBACK, &feedback);
}

/**
 * One query of `checker` (set up already) on a fresh initial concrete state
 * of `model`, changed by `edit` first: prepare, put, finish. A put that
 * throws is finished before the exception passes on, as the driver does;
 * a prepare that throws is not finished. Answers the put's answer.
 */
template <class Edit>
bool runOnInitialState(StatisticalFrame& checker, const modeltest::CompiledModel& model, Edit&& edit) {
  checker.prepare();
  std::unique_ptr<ConcreteState> initial = model.system().initialConcreteState();
  std::forward<Edit>(edit)(*initial);
  bool answer = false;
  try {
    answer = checker.put(initial.get());
  } catch (...) {
    checker.finish();
    throw;
  }
  checker.finish();
  return answer;
}

/** The same on the unchanged initial state. */
inline bool runOnInitialState(StatisticalFrame& checker, const modeltest::CompiledModel& model) {
  return runOnInitialState(checker, model, [](ConcreteState&) {});
}

}  // namespace smctest
