/*
 * Runs a server executable as a child process and talks to it through three pipes, with one poll
 * loop moving bytes in both directions so that neither side blocks on a full pipe. Sending and
 * closing the input only record what is wanted; bytes move when one of the two waiting methods
 * calls pump. A descriptor of -1 means that stream is finished, and a pid of -1 means there is no
 * child to signal or reap. The conversation helpers queue the whole input, request its end and
 * then wait for exit.
 */
#include "ServerClient.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/AddressSpace.h"

extern char** environ;

namespace server::testing {
namespace {
// Takes the descriptor by reference and marks it -1, so closing twice is harmless and pump stops
// polling that stream.
void closeFd(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

/** Reads what is available from fd into text; false at end of file. */
bool drain(int& fd, std::string& text) {
  char buffer[65536];
  ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n > 0) {
    text.append(buffer, static_cast<std::size_t>(n));
    return true;
  }
  // Nothing to read just now is not the end of the stream. A read of 0 or any other error falls
  // through and closes the descriptor.
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
    return true;
  }
  closeFd(fd);
  return false;
}

/** The name part of an environment entry: up to its '=' or the whole entry. */
std::string_view variableName(std::string_view entry) { return entry.substr(0, entry.find('=')); }

/** This process's environment with `changes` applied (see ServerClient's constructor). */
std::vector<std::string> changedEnvironment(const std::vector<std::string>& changes) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view name = variableName(*entry);
    const bool changed = std::any_of(changes.begin(), changes.end(),
                                     [&](const std::string& change) { return variableName(change) == name; });
    if (!changed) {
      result.emplace_back(*entry);
    }
  }
  for (const std::string& change : changes) {
    if (change.find('=') != std::string::npos) {
      result.push_back(change);
    }
  }
  return result;
}
}  // namespace

ServerClient::ServerClient(const char* executable, const std::vector<std::string>& environmentChanges,
                           const std::vector<std::string>& arguments) {
  // A server that exits early must not kill the test through SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);

  int in[2], out[2], err[2];
  // Close-on-exec keeps the parent's pipe ends out of the server. If it inherited the write end of
  // its own input, it would never see end of file there. The copies made by dup2 below do not
  // carry the flag.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe2 failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::vector<std::string> argumentCopies(arguments);
  std::vector<char*> argv = {const_cast<char*>(executable)};
  // The pointers go into argumentCopies, so that vector must stay unchanged until the spawn has
  // returned; the same holds for environment below.
  for (std::string& argument : argumentCopies) {
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);
  std::vector<std::string> environment = changedEnvironment(environmentChanges);
  std::vector<char*> envp;
  for (std::string& entry : environment) {
    envp.push_back(entry.data());
  }
  envp.push_back(nullptr);
  int rc = posix_spawn(&pid, executable, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  inputFd = in[1];
  outputFd = out[0];
  errorFd = err[0];
  if (rc != 0) {
    pid = -1;
    throw std::runtime_error(std::string("cannot start ") + executable);
  }
  // Only the parent's ends become non-blocking; the server keeps ordinary blocking streams.
  for (int fd : {inputFd, outputFd, errorFd}) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
}

ServerClient::~ServerClient() {
  closeFd(inputFd);
  closeFd(outputFd);
  closeFd(errorFd);
  if (pid > 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
}

void ServerClient::send(std::string_view bytes) {
  // Drops the part already written before appending: with 10 bytes queued and 4 written, 6 remain
  // ahead of the new ones.
  pending.erase(0, pendingWritten);
  pendingWritten = 0;
  pending.append(bytes);
}

bool ServerClient::limitAddressSpace(std::size_t bytes) {
  const rlimit limit{bytes, bytes};
  // The pid check matters because prlimit takes 0 as the calling process.
  return pid > 0 && ::prlimit(pid, RLIMIT_AS, &limit, nullptr) == 0;
}

std::size_t ServerClient::addressSpaceSize() const { return pid > 0 ? test_support::addressSpaceSize(pid) : 0; }

void ServerClient::closeInput() { closeRequested = true; }

bool ServerClient::pump(std::chrono::milliseconds wait) {
  // The input is closed here, at the start of a round, because only an empty queue shows that the
  // server has been sent everything.
  if (inputFd >= 0 && pendingWritten == pending.size() && closeRequested) {
    closeFd(inputFd);
  }
  pollfd fds[3];
  nfds_t count = 0;
  if (outputFd >= 0) {
    fds[count++] = {outputFd, POLLIN, 0};
  }
  if (errorFd >= 0) {
    fds[count++] = {errorFd, POLLIN, 0};
  }
  // The input is polled only while bytes are queued; an idle pipe is nearly always writable and
  // would make poll return at once.
  if (inputFd >= 0 && pendingWritten < pending.size()) {
    fds[count++] = {inputFd, POLLOUT, 0};
  }
  if (count == 0) {
    return false;
  }
  int ready = ::poll(fds, count, static_cast<int>(wait.count()));
  // A timeout or an interrupting signal just ends this round, and the caller may pump again.
  if (ready <= 0) {
    return ready == 0 || errno == EINTR;
  }
  for (nfds_t i = 0; i < count; ++i) {
    // A hang-up also sets revents without being requested, and the read that follows then finds
    // the end of file.
    if (fds[i].revents == 0) {
      continue;
    }
    if (fds[i].fd == outputFd) {
      drain(outputFd, stdoutText);
    } else if (fds[i].fd == errorFd) {
      drain(errorFd, stderrText);
    } else {
      ssize_t n = ::write(inputFd, pending.data() + pendingWritten, pending.size() - pendingWritten);
      if (n > 0) {
        pendingWritten += static_cast<std::size_t>(n);
      } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
        // The server no longer reads: drop what it will never get.
        pending.clear();
        pendingWritten = 0;
        closeFd(inputFd);
      }
    }
  }
  return true;
}

bool ServerClient::waitForOutputEnding(std::string_view suffix, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Tested before any waiting, against all output so far, so text that arrived earlier can
    // satisfy it.
    if (stdoutText.size() >= suffix.size() &&
        std::string_view(stdoutText).substr(stdoutText.size() - suffix.size()) == suffix) {
      return true;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Checking the remaining time first keeps a negative wait, which poll treats as endless, from
    // reaching pump.
    if (left.count() <= 0 || outputFd < 0 || !pump(std::min(left, std::chrono::milliseconds(100)))) {
      return false;
    }
  }
}

int ServerClient::waitForExit(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // Both streams are read to their end before the child is reaped, so no output is lost. The later
  // wait for the exit shares the same deadline.
  while (outputFd >= 0 || errorFd >= 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      return -1;  // the destructor kills it
    }
    pump(std::min(left, std::chrono::milliseconds(100)));
  }
  closeFd(inputFd);
  int status = 0;
  while (pid > 0) {
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      // Once reaped, the pid may be reused by another process, so the destructor must not signal
      // it.
      pid = -1;
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return -1;
    }
    ::usleep(1000);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Conversation converse(const char* executable, std::string_view input, std::chrono::milliseconds timeout) {
  return converse(executable, {}, input, timeout);
}

Conversation converse(const char* executable, const std::vector<std::string>& environmentChanges,
                      std::string_view input, std::chrono::milliseconds timeout) {
  return converseWithArguments(executable, {}, environmentChanges, input, timeout);
}

Conversation converseWithArguments(const char* executable, const std::vector<std::string>& arguments,
                                   const std::vector<std::string>& environmentChanges, std::string_view input,
                                   std::chrono::milliseconds timeout) {
  ServerClient client(executable, environmentChanges, arguments);
  client.send(input);
  client.closeInput();
  int exitCode = client.waitForExit(timeout);
  return {client.output(), client.errors(), exitCode};
}

std::string visible(std::string_view text) {
  std::string result = "\"";
  // Unsigned bytes keep values from 0x80 up positive, so 0xc3 prints as \xc3 and not as a
  // sign-extended number.
  for (unsigned char c : text) {
    switch (c) {
      case '\n':
        result += "\\n";
        break;
      case '\r':
        result += "\\r";
        break;
      case '\t':
        result += "\\t";
        break;
      case '"':
        result += "\\\"";
        break;
      case '\\':
        result += "\\\\";
        break;
      default:
        if (c < 0x20 || c >= 0x7f) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\x%02x", c);
          result += hex;
        } else {
          result += static_cast<char>(c);
        }
    }
  }
  return result + "\"";
}
}  // namespace server::testing
