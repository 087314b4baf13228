// Compiling a large generated model: hundreds of templates with thousands of
// edges, functions and several MB of declarations, next to reading and
// checking the same text.

#include <benchmark/benchmark.h>

#include <string>

#include "compiler/Compiler.h"
#include "runtime/ChannelTable.h"
#include "zynt/load/ModelEntryPoints.h"

namespace {

// `templates` templates of 12 locations and 24 edges each, every one with
// its own arrays, a function and guards, updates and synchronisations; the
// global declarations hold large constant tables.
std::string generatedModel(int templates) {
  std::string text = "clock g; chan c[16]; urgent chan u; broadcast chan b; int[0,100] shared[64];\n";
  // The 40 tables supply most of the constant data: 80,000 values in all. The remainder by 100
  // keeps each within 0 to 99, so an entry also fits w's range int[0,100]; table3 starts 3, 10,
  // 17.
  for (int t = 0; t < 40; ++t) {
    text += "const int table" + std::to_string(t) + "[2000] = {";
    for (int k = 0; k < 2000; ++k) {
      text += (k == 0 ? "" : ",") + std::to_string((k * 7 + t) % 100);
    }
    text += "};\n";
  }
  // The system line gathers the process names while the loop writes their templates, and is
  // appended last so that it follows every declaration it names.
  std::string system = "system ";
  for (int t = 0; t < templates; ++t) {
    const std::string name = "T" + std::to_string(t);
    text += "process " + name + "() {\n  clock x, y; int[0,10] v; int[0,100] w[8];\n";
    text += "  int f(int a) { int s = 0; for (i : int[0,7]) { s = s + w[i] * a; } return s % 100; }\n";
    text += "  state ";
    for (int l = 0; l < 12; ++l) {
      text += (l == 0 ? "" : ", ") + std::string("L") + std::to_string(l) + " { x <= " + std::to_string(10 + l) + " }";
    }
    text += ";\n  init L0;\n  trans ";
    // Edges e and e + 12 join the same two locations: 0 and 12 both give L0 -> L1, but with x >= 0
    // on c[0] and x >= 5 on c[12]. The lower bounds stop at 6, below the smallest invariant bound
    // of 10, and v < 10 keeps v + 1 within int[0,10].
    for (int e = 0; e < 24; ++e) {
      const int from = e % 12;
      const int to = (e * 5 + 1) % 12;
      text += std::string(e == 0 ? "" : ",\n    ") + "L" + std::to_string(from) + " -> L" + std::to_string(to) +
              " { guard x >= " + std::to_string(e % 7) + " && v < 10 && f(v) < 90; sync c[" + std::to_string(e % 16) +
              "]" + (e % 2 == 0 ? "!" : "?") + "; assign v = v + 1, w[v % 8] = table" + std::to_string(e % 40) +
              "[v], x = 0, shared[" + std::to_string(e % 64) + "] = f(1); }";
    }
    text += ";\n}\n";
    system += (t == 0 ? "" : ", ") + name;
  }
  return text + system + ";\n";
}

// Built on the first call and kept, so both benchmarks work on the same text of 300 templates.
const std::string& model() {
  static const std::string text = generatedModel(300);
  return text;
}

void BM_ReadAndCheckGeneratedModel(benchmark::State& state) {
  for (auto _ : state) {
    // The channel table is global and outlives an iteration, so it is emptied before each load.
    ChannelTable::global().clear();
    ZYNT::TimedAutomataSystem parsed;
    if (!ZYNT::loadTextModelBuffer(model().c_str(), parsed, true)) {
      state.SkipWithError("model rejected");
      return;
    }
    benchmark::DoNotOptimize(parsed.processList().size());
  }
  state.counters["bytes"] = static_cast<double>(model().size());
}
BENCHMARK(BM_ReadAndCheckGeneratedModel)->Unit(benchmark::kMillisecond);

void BM_CompileGeneratedModel(benchmark::State& state) {
  // Loaded once, ahead of the loop, so that reading and checking stay out of the compile time.
  ZYNT::TimedAutomataSystem parsed;
  if (!ZYNT::loadTextModelBuffer(model().c_str(), parsed, true)) {
    state.SkipWithError("model rejected");
    return;
  }
  ObjectRef<Compiler> compiler = new Compiler(parsed);
  std::size_t edges = 0;
  for (auto _ : state) {
    ChannelTable::global().clear();
    ObjectRef<System> system = compiler->compile();
    // Restarted for each compile, so the counter gives one system's edges rather than a sum over
    // iterations.
    edges = 0;
    for (const auto& process : system->processes()) {
      edges += process->edges.size();
    }
    benchmark::DoNotOptimize(edges);
  }
  state.counters["edges"] = static_cast<double>(edges);
}
BENCHMARK(BM_CompileGeneratedModel)->Unit(benchmark::kMillisecond);

}  // namespace
