/*
 * Exchanges data with child processes over a pipe in two ways: a fork that runs a callback and
 * returns fixed-size bytes, and a spawned program whose standard output is gathered as text. In
 * both, the parent closes its copy of the write end, reads, and only then reaps the child with
 * wait4, which gives exit state and peak memory together. Waiting first could hang, since a child
 * blocked on a full pipe does not exit. The forked path sends one leading byte that tells a result
 * from an error text.
 */
#include "bench/support/ChildProcess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <vector>

namespace benchsupport {

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

namespace detail {
namespace {

// The first byte the child sends: a result follows, or a failure text.
constexpr char kResultFollows = 'R';
constexpr char kFailureFollows = 'E';
// Bounds both sides: the child cuts its text to this length and the parent's buffer has this size,
// so a 300-byte message arrives as its first 255 bytes.
constexpr std::size_t kMaxFailureText = 255;

/** Writes all of `size` bytes; false on a write error. */
bool writeAll(int fd, const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  // One write may take only part of the buffer, so the loop moves past the accepted bytes and
  // retries with the rest.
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
    // Zero means end of file, and an error stops the loop too, so callers must compare the count
    // with the size they wanted.
    if (got <= 0) {
      break;
    }
    total += static_cast<std::size_t>(got);
  }
  return total;
}

/** In the child: runs `fill` and sends its bytes or its failure; never returns. */
[[noreturn]] void reportFromChild(int fd, void* result, std::size_t size, const std::function<void(void*)>& fill) {
  std::string failure;
  try {
    fill(result);
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "unknown exception";
  }
  bool written = false;
  if (failure.empty()) {
    written = writeAll(fd, &kResultFollows, 1) && writeAll(fd, result, size);
  } else {
    failure.resize(std::min(failure.size(), kMaxFailureText));
    written = writeAll(fd, &kFailureFollows, 1) && writeAll(fd, failure.data(), failure.size());
  }
  // Leave without the parent's exit handlers and destructors.
  ::_exit(written ? 0 : 1);
}

}  // namespace

ChildStatus runInChild(void* result, std::size_t size, const std::function<void(void*)>& fill) {
  ChildStatus status;
  int fds[2];
  if (::pipe(fds) != 0) {
    status.failure = "pipe failed";
    return status;
  }
  // What stdio holds now would otherwise be written by both processes.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    status.failure = "fork failed";
    return status;
  }
  if (pid == 0) {
    ::close(fds[0]);
    reportFromChild(fds[1], result, size, fill);
  }
  ::close(fds[1]);
  char kind = 0;
  bool complete = false;
  if (readAll(fds[0], &kind, 1) == 1) {
    if (kind == kResultFollows) {
      // A short read leaves `result` partly overwritten, so only the full size counts as complete.
      complete = readAll(fds[0], result, size) == size;
    } else if (kind == kFailureFollows) {
      char text[kMaxFailureText];
      // The text carries no terminator or length; it ends where the child's exit closes the pipe,
      // and the count read becomes the string's length.
      status.failure.assign(text, readAll(fds[0], text, sizeof text));
      if (status.failure.empty()) {
        status.failure = "the child failed without a message";
      }
      complete = true;
    }
  }
  ::close(fds[0]);
  int waitStatus = 0;
  rusage usage{};
  while (::wait4(pid, &waitStatus, 0, &usage) < 0 && errno == EINTR) {
  }
  status.peakKilobytes = usage.ru_maxrss;
  if (!complete) {
    status.failure = WIFSIGNALED(waitStatus) ? "the child died of signal " + std::to_string(WTERMSIG(waitStatus))
                                             : "the child reported nothing";
  }
  return status;
}

}  // namespace detail

long highWaterKilobytes() {
  std::FILE* in = std::fopen("/proc/self/status", "r");
  if (in == nullptr) {
    return -1;
  }
  long kb = -1;
  char line[256];
  while (std::fgets(line, sizeof line, in) != nullptr) {
    // Lines with another name convert nothing and leave `kb` at -1, which is also the answer when
    // no line matches.
    if (std::sscanf(line, "VmHWM: %ld", &kb) == 1) {
      break;
    }
  }
  std::fclose(in);
  return kb;
}

ProgramRun runProgram(const std::vector<std::string>& arguments, const std::vector<std::string>& variables,
                      const std::function<void(const std::string&)>& onOutput, bool quiet) {
  // Both pointer arrays borrow the characters of `environ`, `variables` and `arguments`, which
  // must stay unchanged until posix_spawn returns.
  std::vector<char*> env;
  for (char** e = environ; *e != nullptr; ++e) {
    env.push_back(*e);
  }
  for (const std::string& variable : variables) {
    env.push_back(const_cast<char*>(variable.c_str()));
  }
  env.push_back(nullptr);
  std::vector<char*> argv;
  for (const std::string& argument : arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  ProgramRun run;
  int answer[2];
  if (argv[0] == nullptr || ::pipe(answer) != 0) {
    return run;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, answer[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, answer[0]);
  if (quiet) {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = 0;
  // The result is an error number, not -1 with errno, and argv[0] is used as a path without a PATH
  // search.
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(answer[1]);
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(answer[0], buffer, sizeof buffer);
    if (got > 0) {
      run.output.append(buffer, static_cast<std::size_t>(got));
      if (onOutput) {
        onOutput(run.output);
      }
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  ::close(answer[0]);
  // After a failed spawn no writer is left, so the loop above met end of file at once; there is no
  // child to wait for.
  if (spawned != 0) {
    return run;
  }
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  // An exit with 3 gives 3, while death by a signal gives -1.
  run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.peakKilobytes = usage.ru_maxrss;
  return run;
}

SelfRun runSelfWith(const std::string& variable) {
  // The link is resolved in the new process before it loads the program, where it still names this
  // executable.
  const ProgramRun run = runProgram({"/proc/self/exe"}, {variable});
  return SelfRun{run.exitStatus == 0, run.output};
}

}  // namespace benchsupport
