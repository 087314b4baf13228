// Leads-to checks in-process on Fischer's protocol (template P with A, req,
// wait and cs): `P(1).req --> P(1).cs`, which fails (P(1) may wait for
// ever), and `P(1).req --> P(1).wait`, which holds (the invariant of req
// forces the move) and so explores every reachable req-state of P(1) and
// its future. The options are what a client leaves them at.
//
// Each case runs in a fresh child process, so that its peak resident memory
// is its own: the child holds a Session, takes getSystemInfo (which turns
// progress messages on) and newXMLSystem3 through the real handlers on
// string streams, and then checks the query with the steps of the
// modelCheck handler. The verdict must be the expected one.
//
// Reported per case:
//   explored   states the reachability search took from its waiting list
//              and expanded (the job's progress calls); the liveness
//              searches run from the p-states among them;
//   stored     states in the reachability search's passed/waiting list at
//              the end (its "Size" statistic);
//   explored/s explored states per second of the check alone (the
//              benchmark's manual time is the check's wall time);
//   peakMB     the child's peak resident memory (ru_maxrss from wait4), so
//              the figure includes the process itself and the upload.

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

/** One case, in the child: the session's commands, then the check. */
CaseResult runCase(const std::string& document, const std::string& query) {
  CaseResult result;
  server::Session session;
  std::ostringstream ignored;
  std::istringstream none;
  server::handleGetSystemInfo(session, none, ignored);

  std::istringstream upload(document + "\n.\n");
  std::ostringstream uploadReply;
  server::handleNewXMLSystem3(session, upload, uploadReply);
  if (uploadReply.str().rfind("ok\n", 0) != 0 || session.checker == nullptr) {
    throw std::runtime_error("the upload answered: " + uploadReply.str().substr(0, 200));
  }

  const Clock::time_point start = Clock::now();
  session.ensureModelChecker();
  ZYNT::TimedAutomataSystem& model = *session.model;
  ObjectRef<server::PropertyBuilder> builder = new server::PropertyBuilder(model);
  builder->parseQueries(query.c_str());
  if (!model.errorList().empty() || builder->queries().size() != 1) {
    throw std::runtime_error("the query \"" + query + "\" does not parse as one query");
  }
  const server::QueryRecord& record = builder->queries().front();
  std::ostringstream progress;
  ObjectRef<server::Job> job = new server::Job(record.line, record.index, record.kind, record.formula, progress);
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
  long peakKilobytes = 0;  // ru_maxrss of the child
  std::string failure;     // empty when the child reported a result
};

/** Runs one case in a fresh child and collects its result and peak memory. */
ChildOutcome runInChild(const std::string& document, const std::string& query) {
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
      result = runCase(document, query);
    } catch (const std::exception& e) {
      std::strncpy(result.error, e.what(), sizeof result.error - 1);
    } catch (...) {
      std::strncpy(result.error, "unknown exception", sizeof result.error - 1);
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
  }
  return outcome;
}

/** Argument: the process count N. */
void BM_FischerLeadsTo(benchmark::State& state, const char* query, char expected) {
  const int n = static_cast<int>(state.range(0));
  const std::string document = benchmodels::document(benchmodels::Model::Fischer, n);

  ChildOutcome last;
  double explored = 0;
  double seconds = 0;
  for (auto _ : state) {
    last = runInChild(document, query);
    if (last.failure.empty() && last.result.verdict != expected) {
      last.failure = std::string("the query answered ") + last.result.verdict + ", not " + expected;
    }
    if (!last.failure.empty()) {
      state.SkipWithError(last.failure.c_str());
      return;
    }
    state.SetIterationTime(last.result.checkSeconds);
    explored += static_cast<double>(last.result.explored);
    seconds += last.result.checkSeconds;
  }
  state.counters["explored"] = static_cast<double>(last.result.explored);
  state.counters["stored"] = static_cast<double>(last.result.stored);
  state.counters["explored/s"] = seconds > 0 ? explored / seconds : 0.0;
  state.counters["peakMB"] = static_cast<double>(last.peakKilobytes) / 1024.0;
  state.SetLabel(std::string("fischer N=") + std::to_string(n) + ": " + query);
}

BENCHMARK_CAPTURE(BM_FischerLeadsTo, starvation, "P(1).req --> P(1).cs", 'F')
    ->DenseRange(4, 6)
    ->ArgName("N")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FischerLeadsTo, deadline, "P(1).req --> P(1).wait", 'T')
    ->DenseRange(4, 7)
    ->ArgName("N")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
