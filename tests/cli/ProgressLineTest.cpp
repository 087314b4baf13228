#include "cli/ProgressLine.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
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

/** The verifier started on a pseudo-terminal of 120 columns: its pid, and the terminal's side that reads its output. */
struct OnTerminal {
  pid_t pid = -1;
  int master = -1;
};
OnTerminal startOnTerminal(const std::vector<std::string>& arguments) {
  OnTerminal child;
  winsize size{};
  size.ws_col = 120;
  size.ws_row = 40;
  child.pid = ::forkpty(&child.master, nullptr, nullptr, &size);
  if (child.pid == 0) {
    execute(arguments);
  }
  return child;
}

/** The verifier started with its standard output and error on pipes: its pid, and the pipes' reading ends. */
struct OnPipes {
  pid_t pid = -1;
  int out = -1;
  int err = -1;
};
OnPipes startOnPipes(const std::vector<std::string>& arguments) {
  int out[2];
  int err[2];
  if (::pipe(out) != 0 || ::pipe(err) != 0) {
    return {};
  }
  OnPipes child;
  child.pid = ::fork();
  if (child.pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    ::close(out[0]);
    ::close(err[0]);
    execute(arguments);
  }
  ::close(out[1]);
  ::close(err[1]);
  child.out = out[0];
  child.err = err[0];
  return child;
}

TEST(ProgressLineTest, RedrawnOnATerminalAndErasedWhenTheQueryEnds) {
  const std::string model = writeModel();
  const OnTerminal child = startOnTerminal(longCheck(model));
  ASSERT_GE(child.pid, 0);
  const std::string screen = readAll(child.master);
  ::close(child.master);
  EXPECT_EQ(exitStatus(child.pid), 0) << screen;
  fs::remove(model);

  // Each drawing returns to the start of the line, writes the figures and
  // erases the rest of the line; the last one is erased before the result.
  const std::size_t first = screen.find("\r");
  ASSERT_NE(first, std::string::npos) << "no progress line: " << screen;
  const std::size_t drawn = screen.find(" explored, ", first);
  ASSERT_NE(drawn, std::string::npos) << screen;
  // The line names its query before the figures.
  EXPECT_EQ(screen.find("\rA[] not (P(1).cs and P(2).cs)  "), first) << screen;
  EXPECT_NE(screen.find(" stored, ", drawn), std::string::npos) << screen;
  EXPECT_NE(screen.find("/s  ", drawn), std::string::npos) << screen;
  EXPECT_NE(screen.find(" MB", drawn), std::string::npos) << screen;
  const std::size_t erased = screen.rfind("\r\x1b[K");
  const std::size_t result = screen.find("A[] not (P(1).cs and P(2).cs)\r\n");
  ASSERT_NE(erased, std::string::npos) << screen;
  ASSERT_NE(result, std::string::npos) << screen;
  EXPECT_LT(erased, result) << screen;
  EXPECT_EQ(screen.find("\r", result), screen.find("\r\n", result)) << "a progress line after the result: " << screen;
}

TEST(ProgressLineTest, NeverWrittenToAPipe) {
  const std::string model = writeModel();
  const OnPipes child = startOnPipes(longCheck(model));
  ASSERT_GE(child.pid, 0);
  // The verifier writes little to standard output, so reading one pipe after
  // the other cannot block it.
  const std::string errors = readAll(child.err);
  const std::string output = readAll(child.out);
  ::close(child.out);
  ::close(child.err);
  EXPECT_EQ(exitStatus(child.pid), 0) << output << errors;
  fs::remove(model);
  EXPECT_EQ(errors, "");
  EXPECT_EQ(output.find('\r'), std::string::npos) << output;
  EXPECT_EQ(output.find("\x1b"), std::string::npos) << output;
  EXPECT_NE(output.find("  satisfied\n"), std::string::npos) << output;
}

/** Output of the child on `fd` until `text` appears (or the end); the text read so far. */
std::string readUntil(int fd, const std::string& text) {
  std::string read;
  char buffer[4096];
  while (read.find(text) == std::string::npos) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      read.append(buffer, static_cast<std::size_t>(n));
    } else if (!(n < 0 && errno == EINTR)) {
      break;
    }
  }
  return read;
}

/** The exit status of `pid`, or 128 plus the signal that ended it. */
int statusOrSignal(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 1000 + WTERMSIG(status) : -1;
}

// Ctrl-C during a long query: the progress line goes, one line says so, the
// status is 130, and what was reported before stays.
TEST(ProgressLineTest, InterruptEndsTheRunWithOneLineAndStatus130) {
  const std::string model =
      (fs::temp_directory_path() / ("zorvel-interrupt-" + std::to_string(getpid()) + ".xml")).string();
  // Far longer than the test waits: the interrupt ends it, or the test fails slowly.
  std::ofstream(model) << benchmodels::document(benchmodels::Model::Fischer, 11);
  struct Case {
    const char* name;
    std::vector<std::string> threads;  // the flags; none for the default thread count
    bool terminal;
  };
  const std::vector<Case> cases = {
      {"terminal, one thread", {"--threads", "1"}, true},
      {"terminal, default threads", {}, true},
      {"pipe, one thread", {"--threads", "1"}, false},
      {"pipe, default threads", {}, false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    std::vector<std::string> arguments = {ZORVEL_VERIFY_PATH};
    arguments.insert(arguments.end(), test.threads.begin(), test.threads.end());
    for (const char* argument : {"-q", "E<> P(1).req", "-q", "A[] not (P(1).cs and P(2).cs)"}) {
      arguments.push_back(argument);
    }
    arguments.push_back(model);
    if (test.terminal) {
      const OnTerminal child = startOnTerminal(arguments);
      ASSERT_GE(child.pid, 0);
      // The first query's report, then the second query's progress line.
      const std::string before = readUntil(child.master, " explored, ");
      ::kill(child.pid, SIGINT);
      const std::string after = readAll(child.master);
      ::close(child.master);
      EXPECT_EQ(statusOrSignal(child.pid), 130) << before << after;
      EXPECT_NE(before.find("E<> P(1).req\r\n  satisfied\r\n"), std::string::npos) << before;
      // After the last drawing: the line erased, the one line, nothing more.
      const std::size_t erased = after.rfind("\r\x1b[K");
      ASSERT_NE(erased, std::string::npos) << after;
      EXPECT_EQ(after.substr(erased), "\r\x1b[Kzorvel-verify: interrupted\r\n") << after;
    } else {
      const OnPipes child = startOnPipes(arguments);
      ASSERT_GE(child.pid, 0);
      // The first query's report is out: the second query runs.
      const std::string reported = readUntil(child.out, " peak\n");
      ::kill(child.pid, SIGINT);
      const std::string errors = readAll(child.err);
      const std::string output = reported + readAll(child.out);
      ::close(child.out);
      ::close(child.err);
      EXPECT_EQ(statusOrSignal(child.pid), 130) << output << errors;
      EXPECT_EQ(errors, "zorvel-verify: interrupted\n");
      EXPECT_EQ(output.rfind("E<> P(1).req\n  satisfied\n", 0), 0u) << output;
      EXPECT_EQ(output.find("A[]"), std::string::npos) << output;
    }
  }
  fs::remove(model);
}

TEST(ProgressLineTest, LineNamesTheQueryShortenedToTheTerminal) {
  ObjectRef<cli::VerifyJob> job = new cli::VerifyJob(0, 0, 0, ZYNT::expression_t(), cli::ProgressTarget{});
  const std::string longQuery = "A[] " + std::string(200, 'x');
  struct Case {
    std::string query;
    int columns;
    std::string start;  // the start of the line
    bool full;          // the line takes every column but the last
  };
  const std::vector<Case> cases = {
      {"E<> P(1).cs", 120, "E<> P(1).cs  0.50 s  0 explored", false},
      {"E<> P(1).cs\n  and P(2).req\t", 120, "E<> P(1).cs and P(2).req  0.50 s  0 explored", false},
      {longQuery, 80, "A[] xxxx", true},
      // Too narrow for the query and the figures: the figures alone, cut.
      {"E<> P(1).cs", 12, "0.50 s  0 e", true},
      // The cut never splits a character.
      {"E<> " + std::string(30, 'x') + "\xc3\xa9\xc3\xa9\xc3\xa9 + 1", 0, "E<> xxx", true},
  };
  for (Case test : cases) {
    job->setQueryText(test.query);
    if (test.columns == 0) {
      // Place the cut inside the first two-byte character after the x's.
      test.columns = static_cast<int>(job->lineText(0.5).size()) + 2 + 4 + 30 + 1 + 3 + 1;
    }
    SCOPED_TRACE(test.query + " in " + std::to_string(test.columns) + " columns");
    const std::string line = job->fittedLine(0.5, test.columns);
    EXPECT_EQ(line.rfind(test.start, 0), 0u) << line;
    EXPECT_LE(line.size(), static_cast<std::size_t>(test.columns - 1)) << line;
    if (test.full) {
      EXPECT_GE(line.size() + 1, static_cast<std::size_t>(test.columns - 1)) << line;
    }
    if (line.find("...") != std::string::npos) {
      EXPECT_NE(line.find("...  0.50 s  0 explored"), std::string::npos) << line;
      const std::size_t cut = line.find("...");
      EXPECT_NE(static_cast<unsigned char>(line[cut - 1]), 0xc3) << line;
    }
  }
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
