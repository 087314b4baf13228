// zorvel-verify as a user runs it from a shell: one process per case, timed
// from outside, on the generated models whose searches use several threads.
// The command's time falls in three phases:
//   answerS  from the start to the report's last line (reading and
//            compiling the model, the search, the report);
//   searchS  the search alone, as the report states it;
//   endS     from the report's last line to the end of the process;
// and the benchmark's time is the whole command (answerS + endS). Also:
//   peakMB   the process's peak resident memory (ru_maxrss from wait4);
//   stored, explored   the report's counts.
// The cases are the full explorations and the max-bound searches of the
// parallel search, on 1, 2, 4 and 8 threads; the liveness queries (leads-to
// that holds, which explores everything; E[] and A<> on Fischer and
// CSMA/CD) on 1, 2 and 8 threads; and many small searches in one
// command (200 full explorations of Fischer 4, a few hundred states each),
// whose time on 8 threads should stay near one thread's (the workers start
// only for searches that one thread does not end soon).

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "bench/support/BenchModels.h"
#include "bench/support/ChildProcess.h"

namespace {

using benchmodels::Model;
using benchsupport::Clock;

struct CommandFigures {
  double answerSeconds = 0;
  double wholeSeconds = 0;
  double searchSeconds = 0;
  double peakMegabytes = 0;
  double stored = 0;
  double explored = 0;
  std::string failure;
};

/** "1,234,567" -> 1234567. */
double countOf(const std::string& text) {
  std::string digits;
  for (const char c : text) {
    if (c != ',') {
      digits += c;
    }
  }
  return std::stod(digits);
}

/**
 * Reads the figures line "  925,698 states explored, 925,698 stored,
 * 8.29 s, 93.1 MB peak" of a one-query report.
 */
void readFiguresLine(const std::string& report, CommandFigures& figures) {
  const std::size_t at = report.find(" states explored, ");
  if (at == std::string::npos) {
    figures.failure = "no figures in the report: " + report;
    return;
  }
  const std::size_t lineStart = report.rfind('\n', at) + 1;
  char explored[32] = {};
  char stored[32] = {};
  double seconds = 0;
  if (std::sscanf(report.c_str() + lineStart, " %31[0-9,] states explored, %31[0-9,] stored, %lf s", explored, stored,
                  &seconds) != 3) {
    figures.failure = "unexpected figures line: " + report.substr(lineStart);
    return;
  }
  figures.explored = countOf(explored);
  figures.stored = countOf(stored);
  figures.searchSeconds = seconds;
}

/**
 * Runs zorvel-verify with `arguments`, its output read through a pipe. Exit
 * status 1 (a query not satisfied) counts as a failure unless `anyVerdict`.
 */
CommandFigures runCommand(const std::vector<std::string>& arguments, bool anyVerdict = false) {
  CommandFigures figures;
  std::vector<std::string> command{ZORVEL_VERIFY_PATH};
  command.insert(command.end(), arguments.begin(), arguments.end());
  // The report ends with its figures line: the answer is out when that
  // line is complete.
  const Clock::time_point start = Clock::now();
  bool answered = false;
  const benchsupport::ProgramRun run = benchsupport::runProgram(
      command, {},
      [&](const std::string& output) {
        const std::size_t at = output.find(" peak");
        if (!answered && at != std::string::npos && output.find('\n', at) != std::string::npos) {
          answered = true;
          figures.answerSeconds = benchsupport::secondsSince(start);
        }
      },
      true);
  figures.wholeSeconds = benchsupport::secondsSince(start);
  figures.peakMegabytes = static_cast<double>(run.peakKilobytes) / 1024.0;
  if (run.exitStatus != 0 && !(anyVerdict && run.exitStatus == 1)) {
    figures.failure = "zorvel-verify did not exit with 0: " + run.output;
    return figures;
  }
  readFiguresLine(run.output, figures);
  return figures;
}

/** A model document written to a temporary file for the cases' lifetime. */
class ModelFile {
 public:
  ModelFile(Model model, int n)
      : path((std::filesystem::temp_directory_path() /
              ("zorvel-bench-" + std::string(benchmodels::modelName(model)) + "-" + std::to_string(n) + "-" +
               std::to_string(::getpid()) + ".xml"))
                 .string()) {
    std::ofstream(path) << benchmodels::document(model, n);
  }
  ~ModelFile() { std::filesystem::remove(path); }
  ModelFile(const ModelFile&) = delete;
  ModelFile& operator=(const ModelFile&) = delete;
  std::string path;
};

/**
 * Runs the command once per iteration, each run's whole time the
 * iteration's; the figures of the last run, or nullopt when a run failed
 * (the benchmark then says why).
 */
std::optional<CommandFigures> timeRuns(benchmark::State& state, const std::vector<std::string>& arguments,
                                       bool anyVerdict = false) {
  CommandFigures last;
  for (auto _ : state) {
    last = runCommand(arguments, anyVerdict);
    if (!last.failure.empty()) {
      state.SkipWithError(last.failure.c_str());
      return std::nullopt;
    }
    state.SetIterationTime(last.wholeSeconds);
  }
  return last;
}

/** Argument 0: the process count N; argument 1: the threads. */
void runCase(benchmark::State& state, Model model, const std::string& query, const std::vector<std::string>& flags,
             bool anyVerdict = false) {
  const int n = static_cast<int>(state.range(0));
  const int threads = static_cast<int>(state.range(1));
  const ModelFile file(model, n);
  std::vector<std::string> arguments = flags;
  arguments.insert(arguments.end(), {"--threads", std::to_string(threads), file.path, "-q", query});
  const std::optional<CommandFigures> figures = timeRuns(state, arguments, anyVerdict);
  if (!figures) {
    return;
  }
  const CommandFigures& last = *figures;
  state.counters["answerS"] = last.answerSeconds;
  state.counters["searchS"] = last.searchSeconds;
  state.counters["endS"] = last.wholeSeconds - last.answerSeconds;
  state.counters["peakMB"] = last.peakMegabytes;
  state.counters["stored"] = last.stored;
  state.counters["explored"] = last.explored;
  std::string label = std::string(benchmodels::modelName(model)) + " N=" + std::to_string(n) + " threads " +
                      std::to_string(threads) + ": " + query;
  for (const std::string& flag : flags) {
    label += " " + flag;
  }
  state.SetLabel(label);
}

void BM_FullExploration(benchmark::State& state, Model model) {
  runCase(state, model, benchmodels::queries(model).front().text(), {});
}

void BM_Deadlock(benchmark::State& state, Model model) {
  runCase(state, model, "A[] not deadlock", {"--extrapolation", "local"});
}

void BM_Sup(benchmark::State& state, Model model) {
  runCase(state, model, "sup{P(1).req}: P(1).x", {"--extrapolation", "local"});
}

/**
 * A liveness query (its exit status 0 or 1: it may or may not hold). The
 * leads-to queries hold: they explore everything, and the workers decide.
 */
void BM_Liveness(benchmark::State& state, Model model, const char* query) { runCase(state, model, query, {}, true); }

/** Argument 0: the threads. 200 queries on Fischer 4 in one command; the counters are the first query's. */
void BM_SmallQueries(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  const ModelFile file(Model::Fischer, 4);
  std::vector<std::string> arguments = {"--threads", std::to_string(threads), file.path};
  for (int i = 0; i < 200; ++i) {
    arguments.insert(arguments.end(), {"-q", "A[] not (P(1).cs && P(2).cs)"});
  }
  const std::optional<CommandFigures> figures = timeRuns(state, arguments);
  if (!figures) {
    return;
  }
  const CommandFigures& last = *figures;
  state.counters["peakMB"] = last.peakMegabytes;
  state.counters["stored"] = last.stored;
  state.counters["explored"] = last.explored;
  state.SetLabel("Fischer N=4 threads " + std::to_string(threads) + ": 200 x A[] not (P(1).cs && P(2).cs)");
}

BENCHMARK(BM_SmallQueries)
    ->Arg(1)
    ->Arg(8)
    ->ArgNames({"threads"})
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(BM_FullExploration, fischer, Model::Fischer)
    ->ArgsProduct({{11}, {1, 2, 4, 8}})
    ->ArgNames({"N", "threads"})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_FullExploration, csmacd, Model::CsmaCd)
    ->ArgsProduct({{12}, {1, 2, 4, 8}})
    ->ArgNames({"N", "threads"})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Deadlock, fischer, Model::Fischer)
    ->ArgsProduct({{7}, {1, 2, 4, 8}})
    ->ArgNames({"N", "threads"})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Liveness, fischer_leadsto, Model::Fischer, "P(1).req --> P(1).wait")
    ->ArgsProduct({{7, 10}, {1, 2, 8}})
    ->ArgNames({"N", "threads"})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Liveness, csmacd_leadsto, Model::CsmaCd, "Bus.Collision --> Bus.Idle")
    ->ArgsProduct({{7}, {1, 2, 8}})
    ->ArgNames({"N", "threads"})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Liveness, fischer_eg, Model::Fischer, "E[] P(1).x <= 20 and not P(1).cs")
    ->ArgsProduct({{7}, {1, 2, 8}})
    ->ArgNames({"N", "threads"})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Liveness, fischer_af, Model::Fischer, "A<> P(1).cs or P(1).x > 20")
    ->ArgsProduct({{7}, {1, 2, 8}})
    ->ArgNames({"N", "threads"})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Liveness, csmacd_eg, Model::CsmaCd, "E[] not Bus.Collision")
    ->ArgsProduct({{7}, {1, 2, 8}})
    ->ArgNames({"N", "threads"})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Liveness, csmacd_af, Model::CsmaCd, "A<> Bus.Collision")
    ->ArgsProduct({{7}, {1, 2, 8}})
    ->ArgNames({"N", "threads"})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Sup, fischerbroken, Model::FischerBroken)
    ->ArgsProduct({{6}, {1, 2, 4, 8}})
    ->ArgNames({"N", "threads"})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
