// Reading a large model document: a generated document of about 10 MB
// (hundreds of templates, each with locations, invariants and transitions
// with guard, synchronisation and update labels, coordinates and nails)
// read by the document reader alone, read and type-checked by the upload
// entry, and, as the floor, streamed through libxml2 without any work.
//
// Set ZORVEL_XML_BENCH_FILE to a path to have the document written there
// (for comparing with other streaming readers of the same file).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <libxml/xmlreader.h>

#include "tests/support/RecordingBuilder.h"
#include "zynt/load/ModelEntryPoints.h"
#include "zynt/model/System.h"
#include "zynt/reader/SystemBuilder.h"
#include "zynt/reader/XmlReader.h"

namespace {

constexpr int kTemplates = 360;
constexpr int kLocations = 40;
constexpr int kTransitions = 60;

std::string generateDocument() {
  std::string d;
  d.reserve(11 << 20);
  d += "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta>\n<declaration>// Shared state.\n"
       "clock x;\nchan c[8];\nbroadcast chan b;\nint[0,100] v[16];\nconst int LIMIT = 50;\n"
       "int add(int a, int k) { return (a + k) % 100; }\n</declaration>\n";
  for (int t = 0; t < kTemplates; ++t) {
    const std::string name = "T" + std::to_string(t);
    d += "<template>\n<name x=\"5\" y=\"5\">" + name +
         "</name>\n<declaration>clock y; int n = " + std::to_string(t % 7) +
         ";\nvoid step() { n = (n + 1) % 5; v[n] = add(v[n], 1); }</declaration>\n";
    for (int l = 0; l < kLocations; ++l) {
      const std::string id = "id" + std::to_string(t) + "_" + std::to_string(l);
      d += "<location id=\"" + id + "\" x=\"" + std::to_string(l * 100) + "\" y=\"" + std::to_string(l * 37 % 300) +
           "\">\n<name x=\"" + std::to_string(l * 100 - 10) + "\" y=\"-30\">L" + std::to_string(l) + "</name>\n";
      if (l % 2 == 0) {
        d += "<label kind=\"invariant\" x=\"0\" y=\"15\">y &lt;= " + std::to_string(10 + l) +
             " &amp;&amp; x &lt;= 1000</label>\n";
      }
      if (l % 9 == 5) {
        d += "<committed/>\n";
      }
      d += "</location>\n";
    }
    d += "<init ref=\"id" + std::to_string(t) + "_0\"/>\n";
    for (int e = 0; e < kTransitions; ++e) {
      const int from = e % kLocations;
      const int to = (e * 7 + 1) % kLocations;
      d += "<transition>\n<source ref=\"id" + std::to_string(t) + "_" + std::to_string(from) +
           "\"/>\n<target ref=\"id" + std::to_string(t) + "_" + std::to_string(to) + "\"/>\n";
      d += "<label kind=\"select\" x=\"1\" y=\"2\">i : int[0,7]</label>\n";
      d += "<label kind=\"guard\" x=\"1\" y=\"2\">y &gt;= " + std::to_string(e % 10) +
           " &amp;&amp; v[i] &lt; LIMIT &amp;&amp; n != " + std::to_string(e % 5) + "</label>\n";
      d += std::string("<label kind=\"synchronisation\" x=\"1\" y=\"2\">c[i]") + (e % 2 ? "!" : "?") + "</label>\n";
      d += "<label kind=\"assignment\" x=\"1\" y=\"2\">y = 0, v[i] = v[i] + 1, step()</label>\n";
      d += "<nail x=\"" + std::to_string(e) + "\" y=\"10\"/>\n<nail x=\"" + std::to_string(e) +
           "\" y=\"20\"/>\n</transition>\n";
    }
    d += "</template>\n";
  }
  d += "<system>system ";
  for (int t = 0; t < kTemplates; ++t) {
    d += (t == 0 ? "T" : ", T") + std::to_string(t);
  }
  d += ";</system>\n<queries><query><formula>A[] not deadlock</formula></query></queries>\n</nta>\n";
  return d;
}

const std::string& document() {
  static const std::string text = [] {
    std::string generated = generateDocument();
    if (const char* path = std::getenv("ZORVEL_XML_BENCH_FILE")) {
      if (std::FILE* out = std::fopen(path, "wb")) {
        std::fwrite(generated.data(), 1, generated.size(), out);
        std::fclose(out);
      }
    }
    return generated;
  }();
  return text;
}

void setBytes(benchmark::State& state) {
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(document().size()));
  state.counters["document_MB"] = double(document().size()) / (1 << 20);
}

// Upload as the server does it: read into a fresh model, then type-check.
void BM_XmlReadAndCheck(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    ZYNT::TimedAutomataSystem system;
    ZYNT::loadXmlModelBuffer(text.c_str(), system, true);
    if (system.anyErrors()) {
      state.SkipWithError(system.errorList().front().text().c_str());
      break;
    }
    benchmark::DoNotOptimize(system.templateList().size());
  }
  setBytes(state);
}
BENCHMARK(BM_XmlReadAndCheck)->Unit(benchmark::kMillisecond)->Iterations(3);

// Reading into a model without the type check.
void BM_XmlReadIntoModel(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    ZYNT::TimedAutomataSystem system;
    {
      ZYNT::SystemBuilder builder(system);
      ZYNT::readXmlDocumentBuffer(text.c_str(), &builder, true);
    }
    if (system.anyErrors()) {
      state.SkipWithError(system.errorList().front().text().c_str());
      break;
    }
    benchmark::DoNotOptimize(system.templateList().size());
  }
  setBytes(state);
}
BENCHMARK(BM_XmlReadIntoModel)->Unit(benchmark::kMillisecond)->Iterations(3);

// The document reader and the parser behind it, with a builder that only
// counts the callbacks.
void BM_XmlReadOnly(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    ZYNT::RecordingBuilder builder;
    builder.keepCalls = false;
    ZYNT::readXmlDocumentBuffer(text.c_str(), &builder, true);
    if (!builder.errors.empty()) {
      state.SkipWithError(builder.errors.front().message.c_str());
      break;
    }
    benchmark::DoNotOptimize(builder.callCount);
  }
  setBytes(state);
}
BENCHMARK(BM_XmlReadOnly)->Unit(benchmark::kMillisecond)->Iterations(3);

// libxml2's streaming reader over the same document, visiting every node.
void BM_XmlStreamFloor(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    xmlTextReaderPtr reader =
        xmlReaderForMemory(text.data(), int(text.size()), nullptr, nullptr,
                           XML_PARSE_RECOVER | XML_PARSE_NOCDATA | XML_PARSE_NONET | XML_PARSE_HUGE);
    long nodes = 0;
    while (xmlTextReaderRead(reader) == 1) {
      ++nodes;
    }
    xmlFreeTextReader(reader);
    benchmark::DoNotOptimize(nodes);
  }
  setBytes(state);
}
BENCHMARK(BM_XmlStreamFloor)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
