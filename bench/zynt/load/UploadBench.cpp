// The whole model upload on generated documents (UploadDocuments.h), phase
// by phase: what newXMLSystem3 does before it answers. Cases: the templates
// shape at 100, 250 and 500 templates over 171 declaration blocks; the
// declarations shape at 851, 1692 and 3372 blocks under 20 templates; the
// large document of 500 templates over 16730 blocks (about 16 MB).
//
// BM_UploadPhases runs the phases one after the other on their own objects:
//   read      the XML reader and the model builder over the document
//   check     the type checker
//   compile   the model compiler
//   setup     the compiled system's process set-up
//   initial   the initial symbolic state (computed and released)
// BM_UploadCommand runs the newXMLSystem3 handler itself on a session,
// reply included (the driver's remaining set-up is only in this figure).
// BM_ReuploadCommand then uploads the same document again on that session,
// as a client does after an edit (phase reupload): the previous model
// stays current until the new one has been read.
//
// Every case runs once, in a fresh process of this program (so that peak
// memory is the case's own), which reports for every phase its seconds and
// the peak resident memory of the process while the phase ran (the peak is
// reset before each phase through /proc/self/clear_refs, so each figure
// holds what earlier phases left resident plus what the phase added).
// Counters: <phase>_s, <phase>_MB, peak_x_doc (the highest peak over the
// document's size) and doc_MB.
//
// Set ZORVEL_UPLOAD_BENCH_DIR to a directory to have each document written
// there, with the command that uploads it (upload-<case>.txt, ready for the
// server's standard input).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>


#include "bench/support/ChildProcess.h"
#include "bench/zynt/load/UploadDocuments.h"
#include "compiler/Compiler.h"
#include "runtime/SymbolicState.h"
#include "runtime/System.h"
#include "server/Commands.h"
#include "server/Session.h"
#include "zynt/checker/TypeChecker.h"
#include "zynt/model/System.h"
#include "zynt/reader/SystemBuilder.h"
#include "zynt/reader/XmlReader.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Lowers the process's peak resident memory to what is resident now.
void resetHighWater() {
  if (std::FILE* out = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", out);
    std::fclose(out);
  }
}

// Times one phase and prints "name seconds peak-kB" for the parent.
template <typename F>
void phase(const char* name, F&& run) {
  resetHighWater();
  const auto start = Clock::now();
  run();
  const double seconds = secondsSince(start);
  std::printf("%s %.6f %ld\n", name, seconds, benchsupport::highWaterKilobytes());
  std::fflush(stdout);
}

void fail(const char* what) {
  std::printf("error %s\n", what);
  std::fflush(stdout);
  _exit(1);
}

void runPhases(const std::string& text) {
  auto* model = new ZYNT::TimedAutomataSystem;
  phase("read", [&] {
    ZYNT::SystemBuilder builder(*model);
    ZYNT::readXmlDocumentBuffer(text.c_str(), &builder, true);
  });
  phase("check", [&] {
    ZYNT::TypeChecker checker(*model);
    model->walk(checker);
  });
  if (model->anyErrors()) {
    fail(model->errorList().front().text().c_str());
  }
  ObjectRef<Compiler> compiler;
  ObjectRef<System> system;
  phase("compile", [&] {
    compiler = new Compiler(*model);
    system = compiler->compile();
  });
  phase("setup", [&] { system->setupProcesses(); });
  phase("initial", [&] { System::releaseState(system->initialState()); });
}

// The upload command; with `again`, the same document is uploaded a second
// time on the same session, as after an edit in the client: the previous
// model is current while the new one is read.
void runCommand(const std::string& text, bool again) {
  server::Session session;
  std::ostringstream reply;
  const char* const names[] = {"upload", "reupload"};
  for (int i = 0; i < (again ? 2 : 1); ++i) {
    const char* name = names[i];
    reply.str("");
    phase(name, [&] {
      std::istringstream in(text + "\n.\n");
      server::handleNewXMLSystem3(session, in, reply);
    });
    if (session.checker == nullptr) {
      fail("the upload left no driver");
    }
  }
  std::printf("reply_bytes %zu\n", reply.str().size());
}

// In a run started by caseFigures: generates the document named by the
// environment, runs what is asked and prints the figures. Called from main,
// after every static object of the server's libraries (the switches read
// from the environment among them) is initialised.
int runChild(const char* what) {
  char mode = 0;
  int templates = 0, blocks = 0;
  if (std::sscanf(what, "%c,%d,%d", &mode, &templates, &blocks) != 3) {
    return 2;
  }
  const std::string text = bench::upload::generateUploadDocument(templates, blocks);
  std::printf("doc %zu\n", text.size());
  if (mode == 'p') {
    runPhases(text);
  } else {
    runCommand(text, mode == 'r');
  }
  std::fflush(stdout);
  return 0;
}

// Runs one case in a fresh process of this program; answers its lines as
// name -> (value, peak kB).
std::map<std::string, std::pair<double, long>> caseFigures(char mode, int templates, int blocks) {
  const std::string what = "ZORVEL_UPLOAD_CHILD=" + std::string(1, mode) + "," + std::to_string(templates) + "," +
                           std::to_string(blocks);
  std::map<std::string, std::pair<double, long>> figures;
  const benchsupport::SelfRun run = benchsupport::runSelfWith(what);
  if (!run.succeeded) {
    figures["error"] = {0, 0};
    std::fprintf(stderr, "upload case failed: %s\n", run.output.c_str());
    return figures;
  }
  const std::string& text = run.output;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string name;
    double value = 0;
    long kb = -1;
    fields >> name >> value >> kb;
    figures[name] = {value, kb};
  }
  return figures;
}

void writeUploadCommand(int templates, int blocks) {
  const char* dir = std::getenv("ZORVEL_UPLOAD_BENCH_DIR");
  if (dir == nullptr) {
    return;
  }
  const std::string path =
      std::string(dir) + "/upload-" + std::to_string(templates) + "t-" + std::to_string(blocks) + "b.txt";
  if (std::FILE* out = std::fopen(path.c_str(), "wb")) {
    const std::string text = bench::upload::generateUploadDocument(templates, blocks);
    std::fputs("newXMLSystem3\n", out);
    std::fwrite(text.data(), 1, text.size(), out);
    std::fputs("\n.\nquit\n", out);
    std::fclose(out);
  }
}

void report(benchmark::State& state, char mode) {
  const int templates = int(state.range(0));
  const int blocks = int(state.range(1));
  writeUploadCommand(templates, blocks);
  std::map<std::string, std::pair<double, long>> figures;
  for (auto _ : state) {
    figures = caseFigures(mode, templates, blocks);
    if (figures.count("error") != 0) {
      state.SkipWithError("the case failed (see standard error)");
      return;
    }
    double total = 0;
    for (const auto& [name, figure] : figures) {
      if (figure.second >= 0 && name != "doc") {
        total += figure.first;
      }
    }
    state.SetIterationTime(total);
  }
  const double doc = figures["doc"].first;
  long peak = 0;
  for (const auto& [name, figure] : figures) {
    if (name == "doc" || name == "reply_bytes") {
      state.counters[name == "doc" ? "doc_MB" : "reply_bytes"] = name == "doc" ? figure.first / (1 << 20) : figure.first;
      continue;
    }
    state.counters[name + "_s"] = figure.first;
    state.counters[name + "_MB"] = double(figure.second) / 1024;
    peak = std::max(peak, figure.second);
  }
  state.counters["peak_x_doc"] = double(peak) * 1024 / doc;
}

void BM_UploadPhases(benchmark::State& state) { report(state, 'p'); }
void BM_UploadCommand(benchmark::State& state) { report(state, 'u'); }
void BM_ReuploadCommand(benchmark::State& state) { report(state, 'r'); }

// {templates, blocks}: the templates shape, the declarations shape, the large document.
void uploadCases(benchmark::internal::Benchmark* b) {
  for (int templates : {100, 250, 500}) {
    b->Args({templates, 171});
  }
  for (int blocks : {851, 1692, 3372}) {
    b->Args({20, blocks});
  }
  b->Args({500, 16730});
  b->ArgNames({"templates", "blocks"})->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
}
BENCHMARK(BM_UploadPhases)->Apply(uploadCases);
BENCHMARK(BM_UploadCommand)->Apply(uploadCases);
BENCHMARK(BM_ReuploadCommand)->Apply(uploadCases);

}  // namespace

int main(int argc, char** argv) {
  if (const char* what = std::getenv("ZORVEL_UPLOAD_CHILD")) {
    return runChild(what);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
