#pragma once
// Test support: the server executable driven as a client drives it, over pipes.

#include <sys/types.h>
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace server::testing {
/**
 * The server executable as a client sees it: a child process whose
 * standard input, output and error are pipes. Input is queued with send
 * and written while output is read, so long conversations cannot
 * deadlock on full pipes. Every wait is bounded by a timeout; a server
 * still running when the object goes away is killed.
 */
class ServerClient {
 public:
  explicit ServerClient(const char* executable) : ServerClient(executable, {}) {}
  /**
   * The same with an environment changed from this process's: an entry
   * "NAME=value" sets NAME (replacing an inherited value), an entry "NAME"
   * without '=' removes it; `arguments` follow the program name on the
   * server's command line.
   */
  ServerClient(const char* executable, const std::vector<std::string>& environmentChanges,
               const std::vector<std::string>& arguments = {});
  ~ServerClient();
  ServerClient(const ServerClient&) = delete;
  ServerClient& operator=(const ServerClient&) = delete;

  /** Queues bytes for the server's standard input. */
  void send(std::string_view bytes);

  /** Closes the server's standard input once the queued bytes are written. */
  void closeInput();

  /**
   * Exchanges data until the output read so far ends with `suffix`;
   * false when the timeout passes or the output ends first.
   */
  bool waitForOutputEnding(std::string_view suffix, std::chrono::milliseconds timeout);

  /**
   * Exchanges data (the input stays open unless closeInput was called)
   * until the server has closed its output and exited;
   * answers its exit code, -1 when it was ended by a signal or did not
   * end within the timeout (it is then killed).
   */
  int waitForExit(std::chrono::milliseconds timeout);

  /**
   * The server's address space from now on may not grow beyond `bytes`
   * (RLIMIT_AS, soft and hard, set on the running child): allocations
   * beyond it fail there as they do when memory is exhausted. False when
   * the limit cannot be set.
   */
  bool limitAddressSpace(std::size_t bytes);

  /** The size of the server's address space now (VmSize), in bytes; 0 when it cannot be read. */
  std::size_t addressSpaceSize() const;

  /** Everything the server wrote to standard output so far. */
  const std::string& output() const { return stdoutText; }
  /** Everything the server wrote to standard error so far. */
  const std::string& errors() const { return stderrText; }

 private:
  /** One round of writing and reading, waiting at most `wait`; false when nothing can happen any more. */
  bool pump(std::chrono::milliseconds wait);

  pid_t pid = -1;
  int inputFd = -1;
  int outputFd = -1;
  int errorFd = -1;
  // Queued input; its first pendingWritten bytes have been written (kept
  // until the next send, so that a long input is not moved at every write).
  std::string pending;
  std::size_t pendingWritten = 0;
  bool closeRequested = false;
  std::string stdoutText;
  std::string stderrText;
};

/** The result of a whole conversation. */
struct Conversation {
  std::string output;  ///< standard output, greeting included
  std::string errors;  ///< standard error
  int exitCode;        ///< -1 when ended by a signal or a timeout
};

/**
 * Starts the server, sends `input`, closes its input and collects everything
 * until it exits. The default timeout is generous: the longest conversations
 * take tens of seconds in the sanitizer build on a busy machine, and a server
 * that hangs is still stopped.
 */
Conversation converse(const char* executable, std::string_view input,
                      std::chrono::milliseconds timeout = std::chrono::seconds(300));

/** converse with the server's environment changed as ServerClient's constructor describes. */
Conversation converse(const char* executable, const std::vector<std::string>& environmentChanges,
                      std::string_view input, std::chrono::milliseconds timeout = std::chrono::seconds(300));

/** converse with `arguments` on the server's command line and its environment changed likewise. */
Conversation converseWithArguments(const char* executable, const std::vector<std::string>& arguments,
                                   const std::vector<std::string>& environmentChanges, std::string_view input,
                                   std::chrono::milliseconds timeout = std::chrono::seconds(300));

/** A text as C++ source would write it, so a failing case shows its exact bytes. */
std::string visible(std::string_view text);
}  // namespace server::testing
