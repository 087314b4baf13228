// Evaluations per second of compiled guards and updates, with the optimiser
// on (unset ZORVEL_DISABLE_OPTIMISER when running): the code is appended the
// way the code generator emits it and run through ProgramExpression on a
// plain discrete state.
//
//   Guard:    a[0] < 5 && b == 0
//   Counter:  c = (c + 1) % 4
//   Index:    a[i] > 2           (array of 4, index checked at run time)
//   Call:     f(x), int f(int v) { return v * 2 + 1; }
//   Mix:      the four in turn

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "compiler/vm/Program.h"
#include "compiler/vm/ProgramExpression.h"
#include "runtime/PublicState.h"
#include "runtime/Variable.h"

namespace {

class DiscreteState final : public PublicState {
 public:
  std::vector<int32_t> values{1, 9, 3, 8, 0, 0, 2, 5};

  int32_t* getVariables() override { return values.data(); }
  const int32_t* getVariables() const override { return values.data(); }
  int32_t* getMetaVariables() override { return values.data(); }
  bool constrain(const dbm::Constraint*, uint32_t) override { return true; }
  bool satisfies(int, int, dbm::RawBound) override { return true; }
  void resetClock(int, int32_t) override {}
  void copyClock(int, int) override {}
  const Location* getLocation(int) const override { return nullptr; }
  System* getSystem() const override { return nullptr; }
  void setClockValue(int, double) override {}
  void getClockValue(int, double& value) const override { value = 0; }
};

// Variable indices: a[0..3], b, c, i, x in state slots 0..7; then the
// function's entry constant, its return slot, its parameter and the call
// site's result storage.
enum : int32_t { A = 0, B = 4, C = 5, I = 6, X = 7, F = 8, F_RETURN = 9, F_V = 10, RESULT = 11 };

struct Model {
  Program::VariableTable variables;
  ObjectRef<Program> program;
  ExpressionRef guard, counter, index, call;

  Model() {
    for (int k = 0; k < 4; ++k) {
      variables.emplace_back(new StateVariable(0, 0, 10, "a", k));
    }
    variables.emplace_back(new StateVariable(0, 0, 1, "b", 4));
    variables.emplace_back(new StateVariable(0, 0, 3, "c", 5));
    variables.emplace_back(new StateVariable(0, 0, 3, "i", 6));
    variables.emplace_back(new StateVariable(0, -100, 100, "x", 7));
    program = new Program(nullptr, variables);
    Program& p = *program;
    const ZYNT::SourceSpan s;

    // The function body: return slot := v * 2 + 1.
    const int32_t entry = p.label();
    variables.emplace_back(new ConstantVariable(entry));
    variables.emplace_back(new StaticVariable(INT32_MIN, INT32_MAX, "return"));
    variables.emplace_back(new StaticVariable(-100, 100, "v"));
    variables.emplace_back(new StaticVariable(-1000, 1000, "return f"));
    p.emit(s, OP_LID, F_RETURN);
    p.emit(s, OP_PUSH, F_V);
    p.emit(s, OP_LOAD);
    p.emit(s, OP_PUSH, 2);
    p.emit(s, OP_MULT);
    p.emit(s, OP_PUSH, 1);
    p.emit(s, OP_PLUS);
    p.emit(s, OP_STORE);
    p.emit(s, OP_RETURN);

    // a[0] < 5 && b == 0
    int32_t start = p.label();
    p.emit(s, OP_PUSH, A);
    p.emit(s, OP_LOAD);
    p.emit(s, OP_PUSH, 5);
    p.emit(s, OP_LT);
    p.emit(s, OP_COPY);
    const int32_t jump = p.codeSize();
    p.emit(s, OP_JMPZ, 0);
    p.emit(s, OP_PUSH, B);
    p.emit(s, OP_LOAD);
    p.emit(s, OP_PUSH, 0);
    p.emit(s, OP_EQ);
    p.emit(s, OP_AND);
    p.patch(jump + 1, p.label());
    p.emit(s, OP_HALT);
    guard = p.makeExpression(start, {A, B}, {});

    // c = (c + 1) % 4
    start = p.label();
    p.emit(s, OP_PUSH, C);
    p.emit(s, OP_PUSH, C);
    p.emit(s, OP_LOAD);
    p.emit(s, OP_PUSH, 1);
    p.emit(s, OP_PLUS);
    p.emit(s, OP_PUSH, 4);
    p.emit(s, OP_MOD);
    p.emit(s, OP_STORE);
    p.emit(s, OP_HALT);
    counter = p.makeExpression(start, {C}, {C});

    // a[i] > 2
    start = p.label();
    p.emit(s, OP_PUSH, A);
    p.emit(s, OP_PUSH, I);
    p.emit(s, OP_LOAD);
    p.emit(s, OP_PUSH, 0);
    p.emit(s, OP_PLUS);
    p.emit(s, OP_ARRAY, 4, 1);
    p.emit(s, OP_LOAD);
    p.emit(s, OP_PUSH, 2);
    p.emit(s, OP_LE);
    p.emit(s, OP_NOT);
    p.emit(s, OP_HALT);
    index = p.makeExpression(start, {A, A + 1, A + 2, A + 3, I}, {});

    // f(x): return slot := result storage, v := x, call, load the result.
    start = p.label();
    p.emit(s, OP_PUSH, F);
    p.emit(s, OP_COPY);
    p.emit(s, OP_PUSH, 1);
    p.emit(s, OP_PLUS);
    p.emit(s, OP_PUSH, RESULT);
    p.emit(s, OP_STORE);
    p.emit(s, OP_POP);
    p.emit(s, OP_PUSH, F);
    p.emit(s, OP_PUSH, F_V - F);
    p.emit(s, OP_PLUS);
    p.emit(s, OP_PUSH, X);
    p.emit(s, OP_LOAD);
    p.emit(s, OP_PUSH, F);
    p.emit(s, OP_PUSH, 1);
    p.emit(s, OP_PLUS);
    p.emit(s, OP_PUSH, RESULT);
    p.emit(s, OP_STORE);
    p.emit(s, OP_POP);
    p.emit(s, OP_STORE);
    p.emit(s, OP_POP);
    p.emit(s, OP_CALL);
    p.emit(s, OP_PUSH, RESULT);
    p.emit(s, OP_LOAD);
    p.emit(s, OP_HALT);
    call = p.makeExpression(start, {X}, {});
  }
};

// The values the four give on a fresh state (the counter answers its
// reference), so that a wrong rewrite is not timed as if it were right.
bool computesTheModel(Model& model) {
  DiscreteState state;
  return model.guard->evaluate(&state) == 1 && model.counter->evaluate(&state) == C && state.values[C] == 1 &&
         model.index->evaluate(&state) == 1 && model.call->evaluate(&state) == 11;
}

void run(benchmark::State& bench, ExpressionRef Model::*expression) {
  Model model;
  if (!computesTheModel(model)) {
    bench.SkipWithError("wrong values");
    return;
  }
  DiscreteState state;
  Expression& e = *(model.*expression);
  for (auto _ : bench) {
    benchmark::DoNotOptimize(e.evaluate(&state));
  }
  bench.SetItemsProcessed(bench.iterations());
}

void BM_Guard(benchmark::State& bench) { run(bench, &Model::guard); }
void BM_Counter(benchmark::State& bench) { run(bench, &Model::counter); }
void BM_Index(benchmark::State& bench) { run(bench, &Model::index); }
void BM_Call(benchmark::State& bench) { run(bench, &Model::call); }

void BM_Mix(benchmark::State& bench) {
  Model model;
  if (!computesTheModel(model)) {
    bench.SkipWithError("wrong values");
    return;
  }
  DiscreteState state;
  Expression* const mix[] = {model.guard, model.counter, model.index, model.call};
  for (auto _ : bench) {
    for (Expression* e : mix) {
      benchmark::DoNotOptimize(e->evaluate(&state));
    }
  }
  bench.SetItemsProcessed(bench.iterations() * 4);
}

BENCHMARK(BM_Guard);
BENCHMARK(BM_Counter);
BENCHMARK(BM_Index);
BENCHMARK(BM_Call);
BENCHMARK(BM_Mix);

}  // namespace
