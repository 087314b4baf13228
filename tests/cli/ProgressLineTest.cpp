#include "cli/ProgressLine.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/support/BenchModels.h"

namespace {
namespace fs = std::filesystem;

/**
 * The verifier's arguments for a full exploration that takes well over the
 * progress line's 100 ms: on one thread, since on eight a fast machine
 * explores it in less.
 */
std::vector<std::string> longCheck(const std::string& model) {
  return {ZORVEL_VERIFY_PATH, "--threads", "1", model, "-q", "A[] not (P(1).cs and P(2).cs)"};
}

std::string writeModel() {
  const std::string path =
      (fs::temp_directory_path() / ("zorvel-progress-" + std::to_string(getpid()) + ".xml")).string();
  std::ofstream(path) << benchmodels::document(benchmodels::Model::Fischer, 8);
  return path;
}

[[noreturn]] void execute(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  ::execv(argv[0], argv.data());
  ::_exit(127);
}

/** Everything `fd` gives until its end (EIO on a pseudo-terminal whose other side closed). */
std::string readAll(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return text;
    }
  }
}

int exitStatus(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ProgressLineTest, RedrawnOnATerminalAndErasedWhenTheQueryEnds) {
  const std::string model = writeModel();
  int master = -1;
  winsize size{};
  size.ws_col = 120;
  size.ws_row = 40;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    execute(longCheck(model));
  }
  const std::string screen = readAll(master);
  ::close(master);
  EXPECT_EQ(exitStatus(pid), 0) << screen;
  fs::remove(model);

  // Each drawing returns to the start of the line, writes the figures and
  // erases the rest of the line; the last one is erased before the result.
  const std::size_t first = screen.find("\r");
  ASSERT_NE(first, std::string::npos) << "no progress line: " << screen;
  const std::size_t drawn = screen.find(" explored, ", first);
  ASSERT_NE(drawn, std::string::npos) << screen;
  EXPECT_NE(screen.find(" stored, ", drawn), std::string::npos) << screen;
  EXPECT_NE(screen.find("/s  ", drawn), std::string::npos) << screen;
  EXPECT_NE(screen.find(" MB", drawn), std::string::npos) << screen;
  const std::size_t erased = screen.rfind("\r\x1b[K");
  const std::size_t result = screen.find("A[] not (P(1).cs and P(2).cs)");
  ASSERT_NE(erased, std::string::npos) << screen;
  ASSERT_NE(result, std::string::npos) << screen;
  EXPECT_LT(erased, result) << screen;
  EXPECT_EQ(screen.find("\r", result), screen.find("\r\n", result)) << "a progress line after the result: " << screen;
}

TEST(ProgressLineTest, NeverWrittenToAPipe) {
  const std::string model = writeModel();
  int out[2];
  int err[2];
  ASSERT_EQ(::pipe(out), 0);
  ASSERT_EQ(::pipe(err), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    ::close(out[0]);
    ::close(err[0]);
    execute(longCheck(model));
  }
  ::close(out[1]);
  ::close(err[1]);
  // The verifier writes little to standard output, so reading one pipe after
  // the other cannot block it.
  const std::string errors = readAll(err[0]);
  const std::string output = readAll(out[0]);
  ::close(out[0]);
  ::close(err[0]);
  EXPECT_EQ(exitStatus(pid), 0) << output << errors;
  fs::remove(model);
  EXPECT_EQ(errors, "");
  EXPECT_EQ(output.find('\r'), std::string::npos) << output;
  EXPECT_EQ(output.find("\x1b"), std::string::npos) << output;
  EXPECT_NE(output.find("  satisfied\n"), std::string::npos) << output;
}

TEST(ProgressLineTest, FiguresAreReadable) {
  struct Case {
    int64_t count;
    const char* text;
  };
  for (const Case& test : {Case{0, "0"}, Case{999, "999"}, Case{1000, "1,000"}, Case{447598, "447,598"},
                           Case{1234567890, "1,234,567,890"}}) {
    EXPECT_EQ(cli::countText(test.count), test.text) << test.count;
  }
  EXPECT_EQ(cli::durationText(0.5), "0.50 s");
  EXPECT_EQ(cli::durationText(62), "1 min 02 s");
  EXPECT_EQ(cli::memoryText(3u << 20), "3.0 MB");
  EXPECT_EQ(cli::memoryText(3ull << 30), "3.00 GB");
}
}  // namespace

namespace {
TEST(ProgressLineTest, StatisticalChecksShowRunsInsteadOfStates) {
  ObjectRef<cli::VerifyJob> job = new cli::VerifyJob(0, 0, 10, ZYNT::expression_t(), cli::ProgressTarget{});
  for (int i = 0; i < 3000; ++i) {
    job->progress();
  }
  EXPECT_EQ(job->explored(), 3000);
  EXPECT_EQ(job->lineText(2).rfind("2.00 s  3,000 explored, 1,500/s  ", 0), 0u) << job->lineText(2);
  job->runsProgress(120, 738);
  EXPECT_EQ(job->lineText(2).rfind("2.00 s  120 of 738 runs, 60 runs/s  ", 0), 0u) << job->lineText(2);
  // A sequential test does not know how many runs it needs.
  job->runsProgress(1500, 0);
  EXPECT_EQ(job->lineText(2).rfind("2.00 s  1,500 runs, 750 runs/s  ", 0), 0u) << job->lineText(2);
}
}  // namespace
