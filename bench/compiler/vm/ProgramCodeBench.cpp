// Appending code and looking up the span of a word, on a code the size of a
// large model's (millions of words), written the way expressions are
// compiled: each expression's code moves among the spans of its
// subexpressions (a few distinct spans at small distances from each other,
// now and then one far away or the no-position span), instructions of one
// to four words. Run with the optimiser on (unset ZORVEL_DISABLE_OPTIMISER).
//
//   Append:  emit the whole code into a new program, then give back the
//            growth room (what the compiler does for a model); counters:
//            words and words per second.
//   Lookup:  spans of words at random addresses of that code (what an error
//            report and the listing ask); counter: lookups per second.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "bench/support/SpanPattern.h"
#include "compiler/vm/Program.h"

namespace {

struct Instruction {
  ZYNT::SourceSpan span;
  Opcode opcode;
  int32_t a, b, c;
};

// Instructions that the optimiser leaves alone when each starts at a label.
std::vector<Instruction> generateCode(std::size_t count) {
  benchmodels::SpanPattern spans(17);
  const Instruction shapes[] = {
      {{}, OP_PUSH, 1, 0, 0}, {{}, OP_PLUS, 0, 0, 0}, {{}, OP_STOREI, 0, 2, 0}, {{}, OP_CEXPRI, 1, 0, 3}};
  std::vector<Instruction> code;
  code.reserve(count);
  for (std::size_t k = 0; k < count; ++k) {
    const ZYNT::SourceSpan span = spans.next();
    Instruction instruction = shapes[spans.pick(4)];
    instruction.span = span;
    code.push_back(instruction);
  }
  return code;
}

constexpr std::size_t INSTRUCTIONS = 4'000'000;

const std::vector<Instruction>& sampleCode() {
  static const std::vector<Instruction> code = generateCode(INSTRUCTIONS);
  return code;
}

ObjectRef<Program> appendAll(const Program::VariableTable& variables, const std::vector<Instruction>& code) {
  ObjectRef<Program> program = new Program(nullptr, variables);
  for (const Instruction& instruction : code) {
    program->label();
    program->emit(instruction.span, instruction.opcode, instruction.a, instruction.b, instruction.c);
  }
  program->shrinkToFit();
  return program;
}

Program::VariableTable oneVariable() {
  Program::VariableTable variables;
  variables.emplace_back(new StateVariable(0, 0, 10, "v", 0));
  return variables;
}

void BM_Append(benchmark::State& state) {
  const std::vector<Instruction>& code = sampleCode();
  const Program::VariableTable variables = oneVariable();
  int32_t words = 0;
  for (auto _ : state) {
    ObjectRef<Program> program = appendAll(variables, code);
    words = program->codeSize();
    benchmark::DoNotOptimize(words);
  }
  state.counters["words"] = words;
  state.counters["words/s"] = benchmark::Counter(static_cast<double>(words) * static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Append)->Unit(benchmark::kMillisecond);

void BM_Lookup(benchmark::State& state) {
  const Program::VariableTable variables = oneVariable();
  const ObjectRef<Program> program = appendAll(variables, sampleCode());
  std::mt19937 random(5);
  std::vector<int32_t> addresses(1 << 16);
  for (int32_t& address : addresses) {
    address = static_cast<int32_t>(random() % static_cast<uint32_t>(program->codeSize()));
  }
  std::size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(program->spanAt(addresses[next]));
    next = (next + 1) & (addresses.size() - 1);
  }
  state.counters["lookups/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Lookup);

}  // namespace
