// Throughput of the scanner and parser on a large declarations text, with a
// builder that only counts what it is told.

#include <benchmark/benchmark.h>

#include <string>

#include "tests/support/RecordingBuilder.h"
#include "zynt/reader/ParserFrontEnd.h"

namespace {

// About `bytes` of global declarations of the kinds a model holds:
// variables with initialisers, arrays, records, channels, clocks and
// functions with statements, comments and blank lines.
std::string declarationsText(std::size_t bytes) {
  std::string text;
  text.reserve(bytes + 512);
  for (int i = 0; text.size() < bytes; ++i) {
    const std::string n = std::to_string(i);
    text += "// declarations of group " + n + "\n";
    text += "const int N" + n + " = " + n + ";\n";
    text += "int[0, N" + n + "] counter" + n + " = 0;\n";
    text += "bool flags" + n + "[4] = { true, false, true, false };\n";
    text += "urgent broadcast chan go" + n + ";\n";
    text += "clock x" + n + ", y" + n + ";\n";
    text += "typedef struct { int a; bool b[2]; } Rec" + n + ";\n";
    text += "int step" + n +
            "(int &v, int w) {\n"
            "    /* bounded increment */\n"
            "    if (v + w <= N" +
            n +
            ") { v += w; } else { v = 0; }\n"
            "    for (k : int[0, 3]) { counter" +
            n + " = (counter" + n +
            " + k) % 7; }\n"
            "    return v * 2 - (w << 1);\n"
            "}\n\n";
  }
  return text;
}

void BM_ParseDeclarations(benchmark::State& state) {
  const std::string text = declarationsText(std::size_t(state.range(0)));
  for (auto _ : state) {
    ZYNT::RecordingBuilder builder;
    builder.keepCalls = false;
    const int result = ZYNT::parseLabelText(text.c_str(), &builder, true, ZYNT::SYNTAX_DECLARATION, "");
    if (result != 0 || !builder.errors.empty())
      state.SkipWithError("the generated text did not parse");
    benchmark::DoNotOptimize(builder.callCount);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

BENCHMARK(BM_ParseDeclarations)->Arg(10 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
