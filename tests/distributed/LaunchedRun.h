#pragma once
// Test support: programs started with their standard output and error in
// files, the MPI launcher's command line as the tests give it, and the parts
// of reports that differ from run to run made equal.

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TempDir.h"

namespace testsupport {
inline std::string fileText(const std::string& path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

struct Finished {
  int status = -1;  // the exit status; 128 + the signal of a killed process; -1 when it did not end in time
  std::string out;
  std::string err;
};

/** A program started with its standard output and error in files of `dir`. */
class Started {
 public:
  Started(const std::vector<std::string>& arguments, const TempDir& dir, const std::string& name)
      : outPath(dir.file(name + ".out", "")), errPath(dir.file(name + ".err", "")) {
    pid = ::fork();
    if (pid == 0) {
      std::freopen(outPath.c_str(), "w", stdout);
      std::freopen(errPath.c_str(), "w", stderr);
      // The tests run as root on the CI machine; the launcher refuses root without these.
      ::setenv("OMPI_ALLOW_RUN_AS_ROOT", "1", 1);
      ::setenv("OMPI_ALLOW_RUN_AS_ROOT_CONFIRM", "1", 1);
      std::vector<char*> argv;
      for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
      }
      argv.push_back(nullptr);
      ::execvp(argv[0], argv.data());
      std::_Exit(127);
    }
  }
  /**
   * Waits up to `limit` for the program to end; ends it when it does not
   * (status -1): first as the launcher asks to be ended, so that it ends the
   * processes it started (each in a process group of its own), then killed.
   */
  Finished wait(std::chrono::seconds limit) {
    Finished finished;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int raw = 0;
    while (::waitpid(pid, &raw, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid, SIGTERM);
        const auto grace = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        pid_t ended = 0;
        while ((ended = ::waitpid(pid, &raw, WNOHANG)) == 0 && std::chrono::steady_clock::now() < grace) {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (ended == 0) {
          ::kill(pid, SIGKILL);
          ::waitpid(pid, &raw, 0);
        }
        finished.out = fileText(outPath);
        finished.err = fileText(errPath);
        return finished;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    finished.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    finished.out = fileText(outPath);
    finished.err = fileText(errPath);
    return finished;
  }
  pid_t pid = -1;

 private:
  std::string outPath;
  std::string errPath;
};

/**
 * The launcher's command for `processes` processes over `transport` ("vader":
 * shared memory, "tcp"). The processes are not bound to cores: the launcher
 * would bind every run of two processes to the first two cores, so that the
 * runs that tests make side by side would all share them.
 */
inline std::vector<std::string> launcher(int processes, const std::string& transport) {
  return {"mpirun", "-np", std::to_string(processes), "--oversubscribe", "--bind-to", "none",
          "--allow-run-as-root", "--mca", "btl", transport + ",self"};
}

/** Times and memory, which differ from run to run, made equal. */
inline std::string withoutFigures(const std::string& text) {
  static const std::regex figures(R"re([0-9.]+ s, [0-9.]+ [KMG]?B peak|"(peak_bytes|seconds)":[0-9.e+-]+)re");
  return std::regex_replace(text, figures, "FIGURES");
}

/** Standard error without the launcher's own notices (blocks between lines of dashes). */
inline std::string withoutLauncherNotices(const std::string& text) {
  std::istringstream lines(text);
  std::string kept;
  bool inside = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("-----", 0) == 0) {
      inside = !inside;
    } else if (!inside) {
      kept += line + '\n';
    }
  }
  return kept;
}
}  // namespace testsupport
