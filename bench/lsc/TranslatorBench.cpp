// The observer of a generated chart: a dozen messages over four lines, two
// independent chains whose interleavings give 49 cuts; the observer alone
// and the whole translation.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "lsc/Translator.h"
#include "tests/support/CompiledModel.h"

namespace {

// Writes the model as XML text: templates L0 to L3 each loop on a single location, L0 and L1 over
// c0, L2 and L3 over c1. The chart comes after the templates, which the callers rely on when they
// take templateList().back().
std::string chainModel(int messages) {
  std::string text = "<nta><declaration>chan c0, c1;</declaration>";
  const char* const syncs[] = {"c0!", "c0?", "c1!", "c1?"};
  for (int line = 0; line < 4; ++line) {
    const std::string name = "L" + std::to_string(line);
    text += "<template><name>" + name + "</name><location id=\"" + name + "a\"><name>A</name></location><init ref=\"" +
            name + "a\"/><transition><source ref=\"" + name + "a\"/><target ref=\"" + name +
            "a\"/><label kind=\"synchronisation\">" + syncs[line] + "</label></transition></template>";
  }
  text += "<lsc><name>Chart</name><type>Universal</type><mode>Initial</mode>";
  for (int line = 0; line < 4; ++line) {
    text += "<instance id=\"i" + std::to_string(line) + "\"><name>L" + std::to_string(line) + "</name></instance>";
  }
  for (int k = 0; k < messages; ++k) {
    const bool first = k % 2 == 0;
    // The std::string is needed because two character pointers cannot be added.
    text += std::string("<message><source ref=\"") + (first ? "i0" : "i2") + "\"/><target ref=\"" +
            (first ? "i1" : "i3") + "\"/><lsclocation>" + std::to_string(20 * (k + 1)) +
            "</lsclocation><label kind=\"message\">" + (first ? "c0" : "c1") + "</label></message>";
  }
  return text + "</lsc><system>system L0, L1, L2, L3;</system></nta>";
}

void BM_ObserverOfTwelveMessageChart(benchmark::State& state) {
  const std::string xml = chainModel(12);
  for (auto _ : state) {
    // Compiling the document and creating the translator stay out of the timing; both are fresh in
    // each iteration.
    state.PauseTiming();
    auto model = std::make_unique<modeltest::CompiledModel>(modeltest::XmlDocument{xml});
    auto translator = std::make_unique<lsc::Composer>(model->model(), &model->compiler(),
                                                      &model->model().templateList().back(), model->systemRef());
    state.ResumeTiming();
    translator->buildObserver();
    state.PauseTiming();
    state.counters["cuts"] = static_cast<double>(translator->cuts().size());
    // The cuts must be read before this. The translator goes first because it was given parts of
    // the model. Resetting both here keeps their destruction inside the pause; at the end of the
    // scope the timer would be running.
    translator.reset();
    model.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ObserverOfTwelveMessageChart)->Unit(benchmark::kMillisecond);

// The whole translation: the observer with its completion, then the
// instrumentation of the four processes.
void BM_TranslationOfTwelveMessageChart(benchmark::State& state) {
  const std::string xml = chainModel(12);
  for (auto _ : state) {
    state.PauseTiming();
    auto model = std::make_unique<modeltest::CompiledModel>(modeltest::XmlDocument{xml});
    auto translator = std::make_unique<lsc::Composer>(model->model(), &model->compiler(),
                                                      &model->model().templateList().back(), model->systemRef());
    state.ResumeTiming();
    // Runs on the same chart and with the same timed window as the observer benchmark, so the two
    // figures compare directly.
    translator->translate();
    state.PauseTiming();
    translator.reset();
    model.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_TranslationOfTwelveMessageChart)->Unit(benchmark::kMillisecond);

}  // namespace
