// Symmetry reduction on Fischer's protocol written over a scalar set of
// process identities (N = 6..10): the whole state space explored for the
// mutual-exclusion invariant, with the reduction and without it (the
// process-wide switch that ZORVEL_DISABLE_SYMMETRY sets at start-up).
// Breadth first, automatic extrapolation, plain zones.
//
// Each case runs in a fresh child process, so that its peak resident memory
// is its own; the child takes the upload through the real handler and
// checks the query with the steps of the modelCheck handler (progress
// messages on, as after a client's getSystemInfo, written to a string).
//
// Reported per case:
//   stored    states in the passed/waiting list at the end (its "Size"
//             statistic);
//   explored  states taken from the waiting list and expanded;
//   peakMB    the child's peak resident memory (ru_maxrss from wait4);
//   the benchmark's manual time is the check's wall time.

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <exception>
#include <sstream>
#include <stdexcept>
#include <string>

#include "base/Object.h"
#include "bench/support/BenchModels.h"
#include "server/Commands.h"
#include "server/Job.h"
#include "server/ModelChecker.h"
#include "server/PropertyBuilder.h"
#include "server/Session.h"

namespace {

using Clock = std::chrono::steady_clock;

/** What the child reports through its pipe; plain bytes, written once. */
struct CaseResult {
  bool ok = false;
  char verdict = '?';
  int32_t stored = -1;
  int64_t explored = 0;
  double checkSeconds = 0;
  char error[256] = {};
};

/** One case, in the child: options, upload, then the check. */
CaseResult runCase(const std::string& document, const std::string& query, bool symmetry) {
  server::disableSymmetry = !symmetry;
  CaseResult result;
  server::Session session;
  // System information turns progress messages on, and with them the count
  // of expanded states.
  std::istringstream none;
  std::ostringstream ignored;
  server::handleGetSystemInfo(session, none, ignored);

  std::istringstream options("order 0\nextrapolation 0\nrepresentation 0\n.\n");
  std::ostringstream optionsReply;
  server::handleSetOptions(session, options, optionsReply);
  std::istringstream upload(document + "\n.\n");
  std::ostringstream uploadReply;
  server::handleNewXMLSystem3(session, upload, uploadReply);
  if (optionsReply.str().rfind("ok\n", 0) != 0 || uploadReply.str().rfind("ok\n", 0) != 0) {
    throw std::runtime_error("setup answered: " + optionsReply.str() + uploadReply.str().substr(0, 200));
  }

  const Clock::time_point start = Clock::now();
  session.ensureModelChecker();
  ObjectRef<server::PropertyBuilder> builder = new server::PropertyBuilder(*session.model);
  builder->parseQueries(query.c_str());
  if (builder->queries().size() != 1) {
    throw std::runtime_error("the query \"" + query + "\" does not parse as one query");
  }
  const server::QueryRecord& record = builder->queries().front();
  std::ostringstream progress;
  ObjectRef<server::Job> job = new server::Job(record.line, record.index, record.kind, record.formula, progress);
  job->readFigures();
  job->printProgress();
  session.checker->run(*job);
  result.checkSeconds = std::chrono::duration<double>(Clock::now() - start).count();

  const char* letter = server::verdictLetter(job->getStatus());
  result.verdict = letter != nullptr ? letter[0] : '?';
  result.explored = job->getTotalCalls();
  job->getStatistics()->valueOf("Size", result.stored);
  result.ok = true;
  return result;
}

struct ChildOutcome {
  CaseResult result;
  long peakKilobytes = 0;
  std::string failure;  // empty when the child reported a result with verdict T
};

/** Runs one case in a fresh child and collects its result and peak memory. */
ChildOutcome runInChild(const std::string& document, const std::string& query, bool symmetry) {
  ChildOutcome outcome;
  int fds[2];
  if (::pipe(fds) != 0) {
    outcome.failure = "pipe failed";
    return outcome;
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    outcome.failure = "fork failed";
    return outcome;
  }
  if (pid == 0) {
    ::close(fds[0]);
    CaseResult result;
    try {
      result = runCase(document, query, symmetry);
    } catch (const std::exception& e) {
      std::strncpy(result.error, e.what(), sizeof result.error - 1);
    }
    const char* bytes = reinterpret_cast<const char*>(&result);
    std::size_t left = sizeof result;
    while (left > 0) {
      const ssize_t written = ::write(fds[1], bytes, left);
      if (written < 0 && errno == EINTR) {
        continue;
      }
      if (written <= 0) {
        ::_exit(1);
      }
      bytes += written;
      left -= static_cast<std::size_t>(written);
    }
    // Leave without the parent's exit handlers and destructors.
    ::_exit(0);
  }
  ::close(fds[1]);
  char* bytes = reinterpret_cast<char*>(&outcome.result);
  std::size_t got = 0;
  while (got < sizeof outcome.result) {
    const ssize_t n = ::read(fds[0], bytes + got, sizeof outcome.result - got);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  ::close(fds[0]);
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  outcome.peakKilobytes = usage.ru_maxrss;
  if (got != sizeof outcome.result) {
    outcome.failure = WIFSIGNALED(status) ? "the child died of signal " + std::to_string(WTERMSIG(status))
                                          : "the child reported nothing";
  } else if (!outcome.result.ok) {
    outcome.failure = outcome.result.error;
  } else if (outcome.result.verdict != 'T') {
    outcome.failure = std::string("the query answered ") + outcome.result.verdict + ", not T";
  }
  return outcome;
}

/** Arguments: the process count N and whether the reduction is on (1) or off (0). */
void BM_ScalarsetFischer(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const bool symmetry = state.range(1) != 0;
  const std::string document = benchmodels::scalarsetFischer(n);
  const std::string query = benchmodels::scalarsetFischerQueries(false).front().text();

  ChildOutcome last;
  for (auto _ : state) {
    last = runInChild(document, query, symmetry);
    if (!last.failure.empty()) {
      state.SkipWithError(last.failure.c_str());
      return;
    }
    state.SetIterationTime(last.result.checkSeconds);
  }
  state.counters["stored"] = static_cast<double>(last.result.stored);
  state.counters["explored"] = static_cast<double>(last.result.explored);
  state.counters["peakMB"] = static_cast<double>(last.peakKilobytes) / 1024.0;
  state.SetLabel("scalar-set fischer N=" + std::to_string(n) + (symmetry ? " with symmetry" : " without symmetry"));
}

// Smallest first; the largest cases without the reduction take minutes.
BENCHMARK(BM_ScalarsetFischer)
    ->ArgsProduct({{6, 7, 8, 9, 10}, {1, 0}})
    ->ArgNames({"N", "symmetry"})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
