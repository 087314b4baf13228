// The modelCheck command in-process on whole state spaces: the generated
// Fischer and CSMA/CD models with a query that holds in every reachable
// state (mutual exclusion, `A[] Bus.j <= N + 1`), so the search explores
// everything. Breadth first, automatic extrapolation, representation 0
// (plain zones) and 1 (compact zones); everything else as a client leaves
// it.
//
// Each case runs in a fresh child process, so that its peak resident memory
// is its own: the child holds a Session, takes the commands a client sends
// first (getSystemInfo, which turns progress messages on, setOptions and
// newXMLSystem3) through the real handlers on string streams, and then
// checks the query with the steps of the modelCheck handler: a query
// builder over the model, a Job writing its progress messages to a string
// stream, the progress message before and after, and the driver's run. The
// handler's reply (verdict letter, empty result, no trace) is not written;
// the verdict must be "T".
//
// Reported per case:
//   stored     states in the passed/waiting list at the end (its "Size"
//              statistic in the job's register);
//   explored   states taken from the waiting list and expanded (the job's
//              progress calls: the progress stage reports each one);
//   explored/s explored states per second of the check alone (the
//              benchmark's manual time is the check's wall time);
//   peakMB     the child's peak resident memory (ru_maxrss from wait4), so
//              the figure includes the process itself and the upload;
//   uploadS    wall time of the upload, compilation included.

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

using benchmodels::Model;
using Clock = std::chrono::steady_clock;

/** What the child reports through its pipe; plain bytes, written once. */
struct CaseResult {
  bool ok = false;
  char verdict = '?';
  int32_t stored = -1;
  int64_t explored = 0;
  double uploadSeconds = 0;
  double checkSeconds = 0;
  char error[256] = {};
};

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

/** Raises with the reply when a handler answered anything but "ok" first. */
void expectOk(const std::string& command, const std::ostringstream& reply) {
  if (reply.str().rfind("ok\n", 0) != 0) {
    throw std::runtime_error(command + " answered: " + reply.str().substr(0, 200));
  }
}

/** One case, in the child: the session's commands, then the check. */
CaseResult runCase(const std::string& document, const std::string& query, int representation) {
  CaseResult result;
  server::Session session;
  std::ostringstream ignored;

  std::istringstream none;
  server::handleGetSystemInfo(session, none, ignored);

  std::istringstream options("order 0\nextrapolation 0\nrepresentation " + std::to_string(representation) + "\n.\n");
  std::ostringstream optionsReply;
  server::handleSetOptions(session, options, optionsReply);
  expectOk("setOptions", optionsReply);

  const Clock::time_point uploadStart = Clock::now();
  std::istringstream upload(document + "\n.\n");
  std::ostringstream uploadReply;
  server::handleNewXMLSystem3(session, upload, uploadReply);
  result.uploadSeconds = secondsSince(uploadStart);
  expectOk("newXMLSystem3", uploadReply);
  if (session.checker == nullptr) {
    throw std::runtime_error("the upload left no driver: " + uploadReply.str().substr(0, 200));
  }

  // The modelCheck handler's steps, up to the verdict.
  const Clock::time_point checkStart = Clock::now();
  session.ensureModelChecker();
  server::ModelChecker& checker = *session.checker;
  ZYNT::TimedAutomataSystem& model = *session.model;
  ObjectRef<server::PropertyBuilder> builder = new server::PropertyBuilder(model);
  builder->parseQueries(query.c_str());
  if (!model.errorList().empty() || builder->queries().size() != 1) {
    throw std::runtime_error("the query \"" + query + "\" does not parse as one query");
  }
  const server::QueryRecord& record = builder->queries().front();
  std::ostringstream progress;
  ObjectRef<server::Job> job = new server::Job(record.line, record.index, record.kind, record.formula, progress);
  const bool reports = session.options.progressReports;
  if (reports) {
    job->readFigures();
    job->printProgress();
  }
  checker.run(*job);
  if (reports) {
    job->readFigures();
    job->printProgress();
  }
  result.checkSeconds = secondsSince(checkStart);

  const char* letter = server::verdictLetter(job->getStatus());
  result.verdict = letter != nullptr ? letter[0] : '?';
  result.explored = job->getTotalCalls();
  job->getStatistics()->valueOf("Size", result.stored);
  result.ok = true;
  return result;
}

/** Writes all of `size` bytes; false on a write error. */
bool writeAll(int fd, const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = ::write(fd, bytes, size);
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      return false;
    }
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

/** Reads up to `size` bytes until end of file; the count read. */
std::size_t readAll(int fd, void* data, std::size_t size) {
  char* bytes = static_cast<char*>(data);
  std::size_t total = 0;
  while (total < size) {
    const ssize_t got = ::read(fd, bytes + total, size - total);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      break;
    }
    total += static_cast<std::size_t>(got);
  }
  return total;
}

struct ChildOutcome {
  CaseResult result;
  long peakKilobytes = 0;  // ru_maxrss of the child
  std::string failure;     // empty when the child reported a result
};

/** Runs one case in a fresh child and collects its result and peak memory. */
ChildOutcome runInChild(const std::string& document, const std::string& query, int representation) {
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
      result = runCase(document, query, representation);
    } catch (const std::exception& e) {
      std::strncpy(result.error, e.what(), sizeof result.error - 1);
    } catch (...) {
      std::strncpy(result.error, "unknown exception", sizeof result.error - 1);
    }
    const bool written = writeAll(fds[1], &result, sizeof result);
    // Leave without the parent's exit handlers and destructors.
    ::_exit(written ? 0 : 1);
  }
  ::close(fds[1]);
  const std::size_t got = readAll(fds[0], &outcome.result, sizeof outcome.result);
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

/** Arguments: the process count N and the representation. */
void BM_ModelCheck(benchmark::State& state, Model model) {
  const int n = static_cast<int>(state.range(0));
  const int representation = static_cast<int>(state.range(1));
  const std::string document = benchmodels::document(model, n);
  const std::string query = benchmodels::queries(model).front().text();

  ChildOutcome last;
  double explored = 0;
  double checkSeconds = 0;
  for (auto _ : state) {
    last = runInChild(document, query, representation);
    if (!last.failure.empty()) {
      state.SkipWithError(last.failure.c_str());
      return;
    }
    state.SetIterationTime(last.result.checkSeconds);
    explored += static_cast<double>(last.result.explored);
    checkSeconds += last.result.checkSeconds;
  }
  state.counters["stored"] = static_cast<double>(last.result.stored);
  state.counters["explored"] = static_cast<double>(last.result.explored);
  state.counters["explored/s"] = checkSeconds > 0 ? explored / checkSeconds : 0.0;
  state.counters["peakMB"] = static_cast<double>(last.peakKilobytes) / 1024.0;
  state.counters["uploadS"] = last.result.uploadSeconds;
  state.SetLabel(std::string(benchmodels::modelName(model)) + " N=" + std::to_string(n) + " representation " +
                 std::to_string(representation));
}

// Smallest first: the largest cases take a minute or more each.
BENCHMARK_CAPTURE(BM_ModelCheck, fischer, Model::Fischer)
    ->ArgsProduct({{8, 9, 10}, {0, 1}})
    ->ArgNames({"N", "representation"})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_ModelCheck, csmacd, Model::CsmaCd)
    ->ArgsProduct({{8, 9, 10, 11}, {0, 1}})
    ->ArgNames({"N", "representation"})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
