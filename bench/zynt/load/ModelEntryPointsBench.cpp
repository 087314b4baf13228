// Reading and checking large generated model documents, phase by phase, as
// an upload does: streaming the document through libxml2 alone (the floor),
// reading it into a model (scanning, parsing and building), type-checking
// the model and releasing it. Two shapes of document, each at two sizes so
// that the growth of every figure shows:
//
//   declarations  mostly global declarations: blocks of an initialised
//                 64-element int array and three functions with loops, a
//                 quantifier and a reference parameter; some templates.
//   templates     mostly templates of locations and transitions carrying
//                 select, guard, synchronisation and update labels.
//
// Counters per run: seconds of every phase, MB/s of reading and checking
// together, heap allocations per input byte while reading and while
// checking (this binary counts every operator new), and the peak resident
// memory of a fresh process that generates, reads and checks the document
// once, as a multiple of the document's size (document buffer included),
// and the MB of node memory that the model's arena has mapped after reading
// and after checking.
//
// Set ZORVEL_LOAD_BENCH_DIR to a directory to have the documents written
// there.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include <libxml/xmlreader.h>
#include <sys/resource.h>

#include "bench/support/ChildProcess.h"
#include "bench/zynt/load/UploadDocuments.h"
#include "zynt/checker/TypeChecker.h"
#include "zynt/model/System.h"
#include "zynt/reader/SystemBuilder.h"
#include "zynt/reader/XmlReader.h"

namespace {
std::atomic<long> allocations{0};
}  // namespace

// The replaced operators pair malloc with free; the compiler cannot see that
// across the inlined new and delete expressions.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) {
    return p;
  }
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

enum class Shape { Declarations, Templates };

// Appends a template of `locations` locations and `transitions` transitions
// with every kind of edge label.
void appendTemplate(std::string& d, int t, int locations, int transitions) {
  const std::string name = "T" + std::to_string(t);
  d += "<template>\n<name x=\"5\" y=\"5\">" + name + "</name>\n<declaration>clock y; int n = " + std::to_string(t % 7) +
       ";\nvoid step() { n = (n + 1) % 5; v[n] = add(v[n], 1); }</declaration>\n";
  for (int l = 0; l < locations; ++l) {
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
  for (int e = 0; e < transitions; ++e) {
    const int from = e % locations;
    const int to = (e * 7 + 1) % locations;
    d += "<transition>\n<source ref=\"id" + std::to_string(t) + "_" + std::to_string(from) + "\"/>\n<target ref=\"id" +
         std::to_string(t) + "_" + std::to_string(to) + "\"/>\n";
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

// A document of about `megabytes` MB of the given shape.
std::string generateDocument(Shape shape, int megabytes) {
  const size_t target = size_t(megabytes) << 20;
  std::string d;
  d.reserve(target + (1 << 20));
  d += "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta>\n<declaration>// Shared state.\n"
       "clock x;\nchan c[8];\nbroadcast chan b;\nint[0,100] v[16];\nconst int LIMIT = 50;\n"
       "int add(int a, int k) { return (a + k) % 100; }\n";
  // Declarations take 10/16 of the declaration-heavy document.
  const size_t declarationBytes = shape == Shape::Declarations ? target * 10 / 16 : 0;
  for (int b = 0; d.size() < declarationBytes; ++b) {
    bench::upload::appendDeclarationBlock(d, b);
  }
  d += "</declaration>\n";
  const int locations = shape == Shape::Declarations ? 20 : 40;
  const int transitions = shape == Shape::Declarations ? 40 : 60;
  int templates = 0;
  while (d.size() < target) {
    appendTemplate(d, templates++, locations, transitions);
  }
  d += "<system>system ";
  for (int t = 0; t < templates; ++t) {
    d += (t == 0 ? "T" : ", T") + std::to_string(t);
  }
  d += ";</system>\n<queries><query><formula>A[] not deadlock</formula></query></queries>\n</nta>\n";
  return d;
}

const std::string& document(Shape shape, int megabytes) {
  static std::string cache[2][2];
  std::string& slot = cache[shape == Shape::Declarations ? 0 : 1][megabytes > 4 ? 1 : 0];
  if (slot.empty()) {
    slot = generateDocument(shape, megabytes);
    if (const char* dir = std::getenv("ZORVEL_LOAD_BENCH_DIR")) {
      const std::string path = std::string(dir) + "/" + (shape == Shape::Declarations ? "declarations" : "templates") +
                               "-" + std::to_string(megabytes) + "MB.xml";
      if (std::FILE* out = std::fopen(path.c_str(), "wb")) {
        std::fwrite(slot.data(), 1, slot.size(), out);
        std::fclose(out);
      }
    }
  }
  return slot;
}

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double streamSeconds(const std::string& text) {
  const auto start = Clock::now();
  xmlTextReaderPtr reader =
      xmlReaderForMemory(text.data(), int(text.size()), nullptr, nullptr,
                         XML_PARSE_RECOVER | XML_PARSE_NOCDATA | XML_PARSE_NONET | XML_PARSE_HUGE);
  long nodes = 0;
  while (xmlTextReaderRead(reader) == 1) {
    ++nodes;
  }
  xmlFreeTextReader(reader);
  benchmark::DoNotOptimize(nodes);
  return secondsSince(start);
}

// The peak resident memory, in bytes, of a fresh run of this program that
// generates the document, reads and checks it once, and exits: the figure
// an uploading process sees, document buffer included. The run is told
// what to do through the environment and answers on its standard output
// (see PeakChild); the run's own high-water mark is read because the
// resource usage that wait reports carries over the spawning process's.
long childPeakBytes(Shape shape, int megabytes) {
  const std::string what =
      std::string("ZORVEL_LOAD_PEAK_CHILD=") + (shape == Shape::Declarations ? "d" : "t") + std::to_string(megabytes);
  const benchsupport::SelfRun run = benchsupport::runSelfWith(what);
  if (!run.succeeded || run.output.empty()) {
    return -1;
  }
  const std::string& text = run.output;
  return std::atol(text.c_str()) * 1024L;
}

// In a run started by childPeakBytes, reads and checks the document named
// by the environment before the benchmarks start, prints the peak and
// leaves.
struct PeakChild {
  PeakChild() {
    const char* what = std::getenv("ZORVEL_LOAD_PEAK_CHILD");
    if (what == nullptr) {
      return;
    }
    const std::string text =
        generateDocument(what[0] == 'd' ? Shape::Declarations : Shape::Templates, std::atoi(what + 1));
    {
      ZYNT::TimedAutomataSystem system;
      ZYNT::SystemBuilder builder(system);
      ZYNT::readXmlDocumentBuffer(text.c_str(), &builder, true);
      ZYNT::TypeChecker checker(system);
      system.walk(checker);
      if (system.anyErrors()) {
        _exit(1);
      }
    }
    std::printf("%ld\n", benchsupport::highWaterKilobytes());
    std::fflush(stdout);
    _exit(0);
  }
} peakChild;

// The node memory that a model's arena has mapped, in MB: the live nodes,
// types and symbols plus blocks freed for reuse.
double arenaMegabytes(const ZYNT::TimedAutomataSystem& system) {
  const ZYNT::NodeArena* arena = system.nodeArena();
  return arena == nullptr ? 0.0 : double(arena->chunkCount() * ZYNT::NodeArena::chunkBytes) / (1 << 20);
}

void BM_LoadModel(benchmark::State& state, Shape shape) {
  const int megabytes = int(state.range(0));
  const std::string& text = document(shape, megabytes);
  const double bytes = double(text.size());
  double stream = 0, build = 0, check = 0, release = 0;
  long buildAllocations = 0, checkAllocations = 0;
  double arenaRead = 0, arenaChecked = 0;
  for (auto _ : state) {
    const double spentBefore = build + check + release;
    stream += streamSeconds(text);
    auto* system = new ZYNT::TimedAutomataSystem;
    long before = allocations.load();
    auto start = Clock::now();
    {
      ZYNT::SystemBuilder builder(*system);
      ZYNT::readXmlDocumentBuffer(text.c_str(), &builder, true);
    }
    build += secondsSince(start);
    buildAllocations += allocations.load() - before;
    arenaRead += arenaMegabytes(*system);
    if (system->anyErrors()) {
      state.SkipWithError(system->errorList().front().text().c_str());
      delete system;
      break;
    }
    before = allocations.load();
    start = Clock::now();
    {
      ZYNT::TypeChecker checker(*system);
      system->walk(checker);
    }
    check += secondsSince(start);
    checkAllocations += allocations.load() - before;
    arenaChecked += arenaMegabytes(*system);
    if (system->anyErrors()) {
      state.SkipWithError(system->errorList().front().text().c_str());
      delete system;
      break;
    }
    start = Clock::now();
    delete system;
    release += secondsSince(start);
    // This iteration's time: the sums run over all iterations.
    state.SetIterationTime(build + check + release - spentBefore);
  }
  const double n = double(state.iterations());
  state.counters["doc_MB"] = bytes / (1 << 20);
  state.counters["stream_s"] = stream / n;
  state.counters["build_s"] = build / n;
  state.counters["check_s"] = check / n;
  state.counters["release_s"] = release / n;
  state.counters["read_check_MBps"] = bytes / (1 << 20) / ((build + check) / n);
  state.counters["allocs_per_byte_read"] = double(buildAllocations) / n / bytes;
  state.counters["allocs_per_byte_check"] = double(checkAllocations) / n / bytes;
  state.counters["arena_MB_read"] = arenaRead / n;
  state.counters["arena_MB_checked"] = arenaChecked / n;
  const long peak = childPeakBytes(shape, megabytes);
  state.counters["peak_x_doc"] = peak < 0 ? -1.0 : double(peak) / bytes;
}
BENCHMARK_CAPTURE(BM_LoadModel, declarations, Shape::Declarations)
    ->Arg(4)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseManualTime();
BENCHMARK_CAPTURE(BM_LoadModel, templates, Shape::Templates)
    ->Arg(4)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseManualTime();

}  // namespace
