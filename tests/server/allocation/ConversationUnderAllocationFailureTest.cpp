// A fixed conversation with the server, run in process through the command
// loop (one command at a time, serveOneCommand), once as it is (the
// reference) and then again and again with one allocation failing: the
// first, the second, ... up to the last allocation the conversation makes.
// Each time the command in which the allocation fails must be answered with
// the error reply of exhausted memory, every later command exactly as in the
// reference, and nothing may crash (under the sanitizers: nothing may leak
// or be misused either).
//
// The conversation is read as the server reads it: one input stream, to
// which each request is appended as a client sends it, after the reply to
// the one before. So whatever a command leaves unread is read next, by the
// loop, as command lines, and shows in the replies that follow.
//
// What "as in the reference" means for the command that failed: its reply
// is a part of its reference reply (what it wrote before the failure, often
// nothing) followed by "error", "$memory_exhausted", "."; or, when the
// failure was absorbed, the reference reply itself. A request with a text
// block (an upload, a query) must have been read whole all the same. The
// lines of a request without a block (the numbers of a simulation command)
// that the failed command left unread are read by the loop as commands and
// answered with error replies (an empty line with none), as the server does. The failed request is
// then sent once more, as a client would after the error: appended to the
// stream; it must now answer exactly its reference reply, and from there on
// the conversation must follow the reference. So a failed upload is
// followed by its upload again, and a failed query shows by the second
// answer that the model and options survived the first. The random seeds
// of the statistical engine and of the random search orders are set to
// fixed values before every command (and before the retry of a failed
// one), so that a retried estimate draws the same runs. The conversation
// ends with quit, which must find nothing left unread before it, then drops
// the driver as the loop does at quit, and destroys the session; a failure
// there has no reply to give and must simply not crash.
//
// Every failure point runs in a child process of its own, forked after the
// reference runs from one more run without failure at the start of the step
// in which the point falls: each starts from the state that a run from the
// start reaches there, so the N-th allocation is the same one in every run,
// and a crash ends one child and is reported with its point, not the whole
// sweep.
//
// Which failure points run: ZORVEL_ALLOCATION_SWEEP=all runs every one
// (slow: for a sweep by hand), ZORVEL_ALLOCATION_SWEEP=A-B,C the points A
// to B and C; by default each command's points are sampled evenly, so that every
// command has its share of failures (ZORVEL_ALLOCATION_SWEEP_PER_STEP of
// them, fewer in the sanitizer build). ZORVEL_ALLOCATION_SWEEP_JOBS=J runs J
// children at a time. A single point is easiest to debug with
//   ZORVEL_ALLOCATION_SWEEP=N-N gdb -ex "set follow-fork-mode child" ...
#include "bench/support/BenchModels.h"
#include "server/CommandLoop.h"
#include "server/Session.h"
#include "smc/RandomSource.h"
#include "tests/support/AllocationFailure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <set>
#include <sstream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include <poll.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/Sanitizer.h"
#if ZORVEL_ADDRESS_SANITIZER
#include <sanitizer/lsan_interface.h>
#endif

namespace server::testing {
namespace {
using allocation_failure::PauseCounting;

// P waits in A (x <= 5) and moves to B from x >= 2, setting v; the edge to C
// from x >= 4 (only taken in states with v > 3, which runs from the initial
// state never reach) is refused by C's invariant. B has a rate, so runs of
// the stochastic semantics may stay there.
const std::string FIRST_MODEL =
    "<nta><declaration>int[0,5] v; clock x;</declaration><template><name>P</name>"
    "<location id=\"a\"><name>A</name><label kind=\"invariant\">x &lt;= 5</label></location>"
    "<location id=\"b\"><name>B</name><label kind=\"exponentialrate\">1</label></location>"
    "<location id=\"c\"><name>C</name><label kind=\"invariant\">x &lt;= 3</label></location>"
    "<init ref=\"a\"/>"
    "<transition><source ref=\"a\"/><target ref=\"b\"/><label kind=\"guard\">x &gt;= 2</label>"
    "<label kind=\"assignment\">v = 1</label></transition>"
    "<transition><source ref=\"a\"/><target ref=\"c\"/><label kind=\"guard\">x &gt;= 4 &amp;&amp; v &gt; "
    "3</label></transition>"
    "</template><system>system P;</system></nta>";

std::string upload(const std::string& document) { return "newXMLSystem3\n" + document + "\n.\n"; }
std::string query(const std::string& text) { return "modelCheck\n" + text + "\n.\n"; }
std::string options(const std::string& lines) { return "setOptions\n" + lines + ".\n"; }

/** One command of the conversation: its line and what belongs to it. */
struct Step {
  std::string name;     // for messages
  std::string request;  // the command line and the rest of the request, each line ending in '\n'
  bool block;           // the request holds a text block (a document, a query), which is read whole
};

std::vector<Step> conversation() {
  return {
      {"setOptions", options("trace 1\n"), false},
      {"first upload", upload(FIRST_MODEL), true},
      {"reachability with trace", query("E<> P.B and v == 1"), true},
      {"deadlock", query("A[] not deadlock"), true},
      {"liveness", query("A<> P.B"), true},
      {"sup", query("sup{P.A}: x"), true},
      {"statistical estimate", query("Pr[<= 10](<> P.B)"), true},
      {"getTransitions", "getTransitions\n0 \n.\n1\n0 10\n.\n.\n5 \n.\n", false},
      {"concreteGetSuccessor (list)", "concreteGetSuccessor\n0 1 0 3 0 0 3\n0\n.\n", false},
      {"concreteGetSuccessor (fire)", "concreteGetSuccessor\n0 1 0 3 0 0 4.5\n1 0 0\n.\n", false},
      {"second upload", upload(benchmodels::document(benchmodels::Model::Fischer, 2)), true},
      {"query on the second model", query("A[] not (P(1).cs and P(2).cs)"), true},
      // Deadlock is searched with max-bound extrapolation, which leaves many
      // zones per discrete state of this model: its state set gives those
      // discrete parts a zone index, which is built, grown and rolled back
      // while allocations fail. The options drop the driver first, so the
      // query builds a new one (compiling the model) after reading its text.
      {"third upload", upload(benchmodels::document(benchmodels::Model::FischerBroken, 3)), true},
      {"setOptions dropping the driver", options("trace 0\n"), false},
      {"max-bound deadlock", query("A[] not deadlock"), true},
  };
}

/** The end of the conversation, as a client ends it. */
const std::string QUIT = "quit\n";

/**
 * The server's standard input as the test feeds it: requests are appended
 * as a client sends them, into memory reserved ahead, so that neither
 * sending nor reading allocates (the test must not fail its own
 * allocations); the command loop reads it as one stream.
 */
class RequestStream : public std::streambuf {
 public:
  explicit RequestStream(std::size_t capacity) : memory_(capacity) {
    setg(memory_.data(), memory_.data(), memory_.data());
  }

  /** Appends a request after everything sent so far (a Bug of the test when it does not fit). */
  void send(std::string_view request) {
    char* end = egptr();
    if (static_cast<std::size_t>(memory_.data() + memory_.size() - end) < request.size()) {
      std::fprintf(stderr, "the conversation outgrew its input buffer\n");
      std::abort();
    }
    std::memcpy(end, request.data(), request.size());
    setg(eback(), gptr(), end + request.size());
  }

  /** What has been sent and not read yet. */
  std::string_view unread() const { return {gptr(), static_cast<std::size_t>(egptr() - gptr())}; }

 private:
  std::vector<char> memory_;
};

/**
 * An output stream buffer over memory reserved ahead, so that writing a
 * reply allocates nothing: the test must not fail its own allocations.
 */
class ReplyBuffer : public std::streambuf {
 public:
  explicit ReplyBuffer(std::size_t capacity) : memory_(capacity) { clear(); }

  void clear() { setp(memory_.data(), memory_.data() + memory_.size()); }
  std::string text() const { return std::string(pbase(), pptr()); }
  bool full() const { return pptr() == epptr(); }

 private:
  std::vector<char> memory_;
};

/** What one run of the conversation answered. */
struct ConversationRecord {
  std::vector<std::string> replies;          // one per step
  std::vector<CommandOutcome> outcomes;      // one per step
  std::vector<std::string> unread;           // per step: what its command left unread
  int failedStep = -1;                       // the step in which the allocation failed; steps.size() for the end
  std::vector<std::string> leftoverReplies;  // the replies to what the failed command left unread
  std::string retryReply;                    // the failed step's reply when sent again
  std::string retryUnread;                   // what its command left unread then
  std::string quitReply;                     // the reply to quit (none)
  CommandOutcome quitOutcome = CommandOutcome::Continue;
  std::vector<std::uint64_t> stepEnds;  // allocations counted from the start to each step's end
  std::uint64_t allocations = 0;        // allocations counted in the whole run
  bool overflow = false;                // a reply did not fit into the reply buffer
};

constexpr std::size_t REPLY_CAPACITY = 1 << 20;

/** The failure point being run, for the message of a crash. */
std::uint64_t currentFailurePoint = 0;

/** The seeds of the random engines before step `i`, the same for a retry. */
void seedFor(std::size_t i) {
  setRandomSeed(static_cast<uint32_t>(1000 + i));
  srand48(static_cast<long>(1000 + i));
}

/**
 * One run of the conversation on a new session, a step at a time, so that
 * a run can be forked between two steps: every allocation it makes for its
 * input, its replies and its record is made before the first step or while
 * counting is paused, so the steps' allocations are counted from `start`.
 */
class ConversationRun {
 public:
  explicit ConversationRun(const std::vector<Step>& steps)
      : steps_(steps), input_(inputSize(steps)), in_(&input_), buffer_(REPLY_CAPACITY), out_(&buffer_) {
    // The command loop's line buffer, made as the loop makes it.
    line_.reserve(MAX_COMMAND_LENGTH);
    session_ = std::make_unique<Session>();
    record.replies.reserve(steps.size());
    record.outcomes.reserve(steps.size());
    record.unread.reserve(steps.size());
    record.stepEnds.reserve(steps.size() + 1);
    start_ = allocation_failure::allocationCount();
  }

  /** Runs step `i`, its index going to `where` (and a failed one's retry). */
  void step(std::size_t i, volatile int* where) {
    const bool failedBefore = allocation_failure::allocationFailed();
    if (where != nullptr) {
      *where = static_cast<int>(i);
    }
    input_.send(steps_[i].request);
    seedFor(i);
    const CommandOutcome outcome = serveOneCommand(*session_, in_, out_, line_);
    PauseCounting pause;
    record.stepEnds.push_back(allocation_failure::allocationCount() - start_);
    record.outcomes.push_back(outcome);
    record.unread.emplace_back(input_.unread());
    record.overflow = record.overflow || buffer_.full();
    record.replies.push_back(buffer_.text());
    buffer_.clear();
    if (!failedBefore && allocation_failure::allocationFailed()) {
      // The one failure has happened; what follows is not counted. What
      // the command left of a request without a block is read by the loop
      // as commands, each answered on its own.
      record.failedStep = static_cast<int>(i);
      if (!steps_[i].block) {
        while (!input_.unread().empty() && record.leftoverReplies.size() < 100) {
          serveOneCommand(*session_, in_, out_, line_);
          record.leftoverReplies.push_back(buffer_.text());
          buffer_.clear();
        }
      }
      // Sent again as the client would.
      input_.send(steps_[i].request);
      seedFor(i);
      serveOneCommand(*session_, in_, out_, line_);
      record.retryReply = buffer_.text();
      record.retryUnread = input_.unread();
      buffer_.clear();
    }
  }

  /** The end of the conversation: quit, then the loop drops the driver and the session goes. */
  void end(volatile int* where) {
    if (where != nullptr) {
      *where = static_cast<int>(steps_.size());
    }
    const bool failedBefore = allocation_failure::allocationFailed();
    input_.send(QUIT);
    record.quitOutcome = serveOneCommand(*session_, in_, out_, line_);
    session_->dropModelChecker();
    session_.reset();
    PauseCounting pause;
    record.quitReply = buffer_.text();
    if (!failedBefore && allocation_failure::allocationFailed()) {
      record.failedStep = static_cast<int>(steps_.size());
    }
    record.allocations = allocation_failure::allocationCount() - start_;
    record.stepEnds.push_back(record.allocations);
    allocation_failure::failAllocation(0);
  }

  ConversationRecord record;

 private:
  /** Room for every request, one of them twice (the one failure's retry), and quit. */
  static std::size_t inputSize(const std::vector<Step>& steps) {
    std::size_t size = QUIT.size();
    std::size_t longest = 0;
    for (const Step& step : steps) {
      size += step.request.size();
      longest = std::max(longest, step.request.size());
    }
    return size + longest;
  }

  const std::vector<Step>& steps_;
  RequestStream input_;
  std::istream in_;
  std::string line_;
  ReplyBuffer buffer_;
  std::ostream out_;
  std::unique_ptr<Session> session_;
  std::uint64_t start_ = 0;
};

/**
 * Runs `steps` on a new session with the `failAt`-th allocation from the
 * start failing (0: none). The index of the step that runs goes to
 * `where` (the end counts as the step after the last).
 */
ConversationRecord runConversation(const std::vector<Step>& steps, std::uint64_t failAt,
                                   volatile int* where = nullptr) {
  ConversationRun run(steps);
  currentFailurePoint = failAt;
  allocation_failure::failAllocation(failAt);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    run.step(i, where);
  }
  run.end(where);
  return std::move(run.record);
}

const std::string MEMORY_EXHAUSTED = "error\n$memory_exhausted\n.\n";

/**
 * The faults of one run with a failing allocation against the reference;
 * empty when the run is sound.
 */
std::string faultsOf(const ConversationRecord& run, const ConversationRecord& reference,
                     const std::vector<Step>& steps) {
  std::ostringstream faults;
  if (run.overflow) {
    faults << "a reply overflowed the test's buffer\n";
  }
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const std::string& expected = reference.replies[i];
    const std::string& got = run.replies[i];
    if (run.outcomes[i] != CommandOutcome::Continue) {
      faults << steps[i].name << ": the loop would end the server\n";
    }
    const bool failed = static_cast<int>(i) == run.failedStep;
    if (!run.unread[i].empty() && (!failed || steps[i].block)) {
      faults << steps[i].name << (failed ? " (failed)" : "") << " left unread\n" << run.unread[i] << "(end)\n";
    }
    if (!failed) {
      if (got != expected) {
        faults << steps[i].name << " answered\n" << got << "instead of\n" << expected;
      }
      continue;
    }
    for (const std::string& leftover : run.leftoverReplies) {
      // An empty line (the end of a line whose numbers were read) has no reply.
      if (!leftover.empty() && leftover.rfind("error\n", 0) != 0) {
        faults << steps[i].name << ": a line it left unread was answered\n" << leftover << "instead of an error\n";
      }
    }
    if (got != expected) {
      const bool errorReply =
          got.size() >= MEMORY_EXHAUSTED.size() &&
          got.compare(got.size() - MEMORY_EXHAUSTED.size(), MEMORY_EXHAUSTED.size(), MEMORY_EXHAUSTED) == 0;
      const std::size_t written = errorReply ? got.size() - MEMORY_EXHAUSTED.size() : 0;
      if (!errorReply || expected.compare(0, written, got, 0, written) != 0) {
        faults << steps[i].name << " (failed) answered\n"
               << got << "instead of an error reply after a part of\n"
               << expected;
      }
    }
    if (run.retryReply != expected) {
      faults << steps[i].name << " sent again answered\n" << run.retryReply << "instead of\n" << expected;
    }
    if (!run.retryUnread.empty()) {
      faults << steps[i].name << " sent again left unread\n" << run.retryUnread << "(end)\n";
    }
  }
  if (run.quitOutcome != CommandOutcome::Quit || !run.quitReply.empty()) {
    faults << "quit answered\n" << run.quitReply << "instead of ending the conversation\n";
  }
  return faults.str();
}

/** The failure points to run: all of [1, total], a range, or a sample of each step's points. */
std::vector<std::uint64_t> failurePoints(const ConversationRecord& reference, std::size_t perStep) {
  std::vector<std::uint64_t> points;
  const char* sweep = std::getenv("ZORVEL_ALLOCATION_SWEEP");
  const std::uint64_t total = reference.allocations;
  if (sweep != nullptr && std::string(sweep) == "all") {
    for (std::uint64_t n = 1; n <= total; ++n) {
      points.push_back(n);
    }
    return points;
  }
  if (sweep != nullptr) {
    // Points and ranges separated by commas: "17,40-45".
    std::istringstream list(sweep);
    for (std::string item; std::getline(list, item, ',');) {
      unsigned long long first = 0;
      unsigned long long last = 0;
      const int read = std::sscanf(item.c_str(), "%llu-%llu", &first, &last);
      if (read == 1) {
        last = first;
      } else if (read != 2) {
        ADD_FAILURE() << "ZORVEL_ALLOCATION_SWEEP: not a point or a range: " << item;
        continue;
      }
      for (std::uint64_t n = std::max<std::uint64_t>(first, 1); n <= std::min<std::uint64_t>(last, total); ++n) {
        points.push_back(n);
      }
    }
    return points;
  }
  // Every step's allocations are (begin, end]; take perStep of them evenly,
  // always with the step's first and last.
  std::uint64_t begin = 0;
  for (const std::uint64_t end : reference.stepEnds) {
    const std::uint64_t count = end - begin;
    if (count <= perStep) {
      for (std::uint64_t n = begin + 1; n <= end; ++n) {
        points.push_back(n);
      }
    } else {
      for (std::size_t k = 0; k < perStep; ++k) {
        points.push_back(begin + 1 + (count - 1) * k / (perStep - 1));
      }
    }
    begin = end;
  }
  points.erase(std::unique(points.begin(), points.end()), points.end());
  return points;
}

void reportCrashPoint() {
  std::fprintf(stderr, "terminated while allocation %llu of the conversation failed\n",
               static_cast<unsigned long long>(currentFailurePoint));
  std::abort();
}

/** The verdict on one failure point. */
struct Verdict {
  std::uint64_t point = 0;
  int failedStep = -1;  // as in ConversationRecord
  std::string faults;   // empty when the conversation was sound
};

/** The name of step `index` of the conversation, the end included. */
std::string stepName(const std::vector<Step>& steps, int index) {
  if (index < 0) {
    return "no step";
  }
  return index < int(steps.size()) ? steps[index].name : std::string("the end of the conversation");
}

/**
 * Continues `run`, forked from the run without failure at the start of step
 * `from` (`steps.size()`: the end), with allocation `point` of the
 * conversation failing, `before` of its allocations having been made, and
 * exits: the verdict goes to `output` as the failed step's index on the
 * first line and the faults after it. `where` is shared with the parent and
 * tells it the step that runs, should the child crash.
 */
[[noreturn]] void runChild(ConversationRun& run, const std::vector<Step>& steps, const ConversationRecord& reference,
                           std::size_t from, std::uint64_t before, std::uint64_t point, volatile int* where,
                           int output) {
  std::set_terminate(reportCrashPoint);
  // Counting runs only inside the steps, so the point-th allocation of the
  // conversation is the (point - before)-th from here.
  currentFailurePoint = point;
  allocation_failure::failAllocation(point - before);
  for (std::size_t i = from; i < steps.size(); ++i) {
    run.step(i, where);
  }
  run.end(where);
  const ConversationRecord& record = run.record;
  std::string text = std::to_string(record.failedStep) + "\n";
  if (record.failedStep < 0) {
    text += "the allocation did not happen\n";
  } else {
    text += faultsOf(record, reference, steps);
  }
#if ZORVEL_ADDRESS_SANITIZER
  if (__lsan_do_recoverable_leak_check() != 0) {
    text += "memory leaked (the leak checker's report is on standard error)\n";
  }
#endif
  for (std::size_t written = 0; written < text.size();) {
    const ssize_t n = write(output, text.data() + written, text.size() - written);
    if (n <= 0) {
      _exit(3);
    }
    written += std::size_t(n);
  }
  _exit(0);
}

/**
 * Runs every point in a child process of its own, `jobs` at a time. The
 * conversation runs once more without failure, and the children of the
 * points that fall in a step fork from it at that step's start: each child
 * has the state in which a run from the start would reach the step (the
 * runs before a failure allocate exactly as the reference did), without
 * running the steps before it again, and a crash ends one child, not the
 * sweep.
 */
std::vector<Verdict> runPoints(const std::vector<Step>& steps, const ConversationRecord& reference,
                               const std::vector<std::uint64_t>& points, int jobs) {
  struct Child {
    pid_t pid;
    int input;
    int slot;
    Verdict verdict;
    std::string text;
  };
  auto* where = static_cast<volatile int*>(
      mmap(nullptr, sizeof(int) * std::size_t(jobs), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  EXPECT_NE(where, MAP_FAILED);
  std::vector<Verdict> verdicts;
  std::vector<Child> running;
  std::vector<int> freeSlots;
  for (int slot = jobs - 1; slot >= 0; --slot) {
    freeSlots.push_back(slot);
  }
  currentFailurePoint = 0;
  allocation_failure::failAllocation(0);
  ConversationRun run(steps);
  for (std::size_t from = 0; from <= steps.size(); ++from) {
    // The points that fail in this step: its allocations are (before, stepEnds[from]].
    const std::uint64_t before = from == 0 ? 0 : reference.stepEnds[from - 1];
    std::vector<std::uint64_t> stepPoints;
    for (const std::uint64_t point : points) {
      if (point > before && point <= reference.stepEnds[from]) {
        stepPoints.push_back(point);
      }
    }
    std::size_t next = 0;
    std::fflush(nullptr);
    while (next < stepPoints.size() || !running.empty()) {
      while (next < stepPoints.size() && !freeSlots.empty()) {
        int fds[2];
        if (pipe(fds) != 0) {
          ADD_FAILURE() << "no pipe";
          return verdicts;
        }
        const int slot = freeSlots.back();
        freeSlots.pop_back();
        where[slot] = -1;
        const pid_t pid = fork();
        if (pid == 0) {
          close(fds[0]);
          runChild(run, steps, reference, from, before, stepPoints[next], where + slot, fds[1]);
        }
        close(fds[1]);
        running.push_back({pid, fds[0], slot, {stepPoints[next], -1, {}}, {}});
        ++next;
      }
      std::vector<pollfd> polled;
      for (const Child& child : running) {
        polled.push_back({child.input, POLLIN, 0});
      }
      poll(polled.data(), polled.size(), -1);
      for (std::size_t i = running.size(); i-- > 0;) {
        if (polled[i].revents == 0) {
          continue;
        }
        Child& child = running[i];
        char block[4096];
        const ssize_t n = read(child.input, block, sizeof block);
        if (n > 0) {
          child.text.append(block, std::size_t(n));
          continue;
        }
        close(child.input);
        int status = 0;
        waitpid(child.pid, &status, 0);
        Verdict& verdict = child.verdict;
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
          const std::size_t lineEnd = child.text.find('\n');
          verdict.failedStep = std::stoi(child.text.substr(0, lineEnd));
          verdict.faults = child.text.substr(lineEnd + 1);
        } else {
          verdict.failedStep = where[child.slot];
          verdict.faults = WIFSIGNALED(status) ? "crashed with signal " + std::to_string(WTERMSIG(status)) + "\n"
                                               : "ended with exit code " + std::to_string(WEXITSTATUS(status)) + "\n";
        }
        verdicts.push_back(std::move(verdict));
        freeSlots.push_back(child.slot);
        running.erase(running.begin() + std::ptrdiff_t(i));
      }
    }
    // On to the next step's start, without failure.
    if (from < steps.size()) {
      run.step(from, nullptr);
    } else {
      run.end(nullptr);
    }
  }
  munmap(const_cast<int*>(where), sizeof(int) * std::size_t(jobs));
  std::sort(verdicts.begin(), verdicts.end(), [](const Verdict& a, const Verdict& b) { return a.point < b.point; });
  return verdicts;
}

/**
 * Allocates a T and frees it; the pointer passes through a volatile, so
 * that the compiler cannot leave the pair out.
 */
template <class T>
void allocateAndFree() {
  T* volatile p = new T();
  delete p;
}

struct alignas(64) Wide {
  char bytes[64];
};

// The hook itself: exactly the armed allocation fails, in every form.
TEST(AllocationFailureHook, FailsExactlyTheArmedAllocation) {
  std::vector<int> results;  // 1: allocated, 0: failed
  results.reserve(16);
  const std::uint64_t before = allocation_failure::allocationCount();
  allocation_failure::failAllocation(2);
  for (int i = 0; i < 3; ++i) {
    try {
      allocateAndFree<int>();
      results.push_back(1);
    } catch (const std::bad_alloc&) {
      results.push_back(0);
    }
  }
  const bool failed = allocation_failure::allocationFailed();
  const std::uint64_t counted = allocation_failure::allocationCount() - before;
  EXPECT_EQ(results, (std::vector<int>{1, 0, 1}));
  EXPECT_TRUE(failed);
  EXPECT_GE(counted, 3u);  // throwing allocates too, with malloc

  allocation_failure::failAllocation(1);
  int* volatile none = new (std::nothrow) int[4];
  EXPECT_EQ(none, nullptr);
  allocation_failure::failAllocation(1);
  EXPECT_THROW(allocateAndFree<Wide>(), std::bad_alloc);
  Wide* volatile wide = new Wide();
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(wide) % 64, 0u);
  delete wide;

  {
    const PauseCounting pause;
    allocation_failure::failAllocation(1);
    const std::uint64_t paused = allocation_failure::allocationCount();
    allocateAndFree<int>();
    EXPECT_EQ(allocation_failure::allocationCount(), paused);
  }
  EXPECT_THROW(allocateAndFree<int>(), std::bad_alloc) << "the armed failure waited for the pause to end";

  if (allocation_failure::countsEveryMalloc()) {
    allocation_failure::failAllocation(1);
    errno = 0;
    void* volatile block = std::malloc(16);
    const int error = errno;
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(error, ENOMEM);
    // The C library's own callers are counted too.
    allocation_failure::failAllocation(1);
    char* volatile copy = strdup("text");
    EXPECT_EQ(copy, nullptr);
    std::free(copy);
  }
  allocation_failure::failAllocation(0);
}

TEST(ConversationUnderAllocationFailure, EveryFailureIsAnsweredAndForgotten) {
  const std::vector<Step> steps = conversation();
  // The first run fills the process's caches and pools; the reference is
  // the second, and a third shows that the allocations repeat exactly.
  runConversation(steps, 0);
  const ConversationRecord reference = runConversation(steps, 0);
  const ConversationRecord again = runConversation(steps, 0);
  ASSERT_FALSE(reference.overflow);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    ASSERT_EQ(reference.outcomes[i], CommandOutcome::Continue) << steps[i].name;
    ASSERT_EQ(reference.replies[i].rfind("ok\n", 0), 0u) << steps[i].name << "\n" << reference.replies[i];
    ASSERT_EQ(reference.unread[i], "") << steps[i].name << " reads less than its request";
  }
  ASSERT_EQ(reference.quitOutcome, CommandOutcome::Quit);
  ASSERT_EQ(again.replies, reference.replies);
  ASSERT_EQ(again.stepEnds, reference.stepEnds) << "the conversation allocates differently when repeated";

  // Sanitizer builds run each point several times slower: fewer there.
#if ZORVEL_ADDRESS_SANITIZER
  constexpr std::size_t DEFAULT_PER_STEP = 10;
#else
  constexpr std::size_t DEFAULT_PER_STEP = 120;
#endif
  const char* perStepText = std::getenv("ZORVEL_ALLOCATION_SWEEP_PER_STEP");
  const std::size_t PER_STEP = perStepText != nullptr ? std::max(2, std::atoi(perStepText)) : DEFAULT_PER_STEP;
  const std::vector<std::uint64_t> points = failurePoints(reference, PER_STEP);
  const char* jobsText = std::getenv("ZORVEL_ALLOCATION_SWEEP_JOBS");
  const int jobs = std::max(1, jobsText != nullptr ? std::atoi(jobsText) : 1);
  std::printf("%llu allocations in the conversation (%s counted), %zu failure points run\n",
              static_cast<unsigned long long>(reference.allocations),
              allocation_failure::countsEveryMalloc() ? "operator new and every malloc"
                                                      : "operator new and the program's own malloc calls",
              points.size());
  std::uint64_t stepBegin = 0;
  for (std::size_t i = 0; i < reference.stepEnds.size(); ++i) {
    std::printf("  %s: allocations %llu to %llu\n", stepName(steps, int(i)).c_str(),
                static_cast<unsigned long long>(stepBegin + 1), static_cast<unsigned long long>(reference.stepEnds[i]));
    stepBegin = reference.stepEnds[i];
  }

  const std::vector<Verdict> verdicts = runPoints(steps, reference, points, jobs);
  ASSERT_EQ(verdicts.size(), points.size());
  std::set<int> failedSteps;
  std::vector<std::uint64_t> faulty;
  for (const Verdict& verdict : verdicts) {
    failedSteps.insert(verdict.failedStep);
    if (verdict.faults.empty()) {
      continue;
    }
    faulty.push_back(verdict.point);
    if (faulty.size() <= 20) {
      ADD_FAILURE() << "allocation " << verdict.point << " failing in " << stepName(steps, verdict.failedStep) << ":\n"
                    << verdict.faults;
    }
  }
  std::printf("%zu failure points run, %zu faulty\n", verdicts.size(), faulty.size());
  std::ostringstream list;
  for (const std::uint64_t point : faulty) {
    list << ' ' << point;
  }
  EXPECT_TRUE(faulty.empty()) << faulty.size() << " faulty failure points:" << list.str();
  // Every command that allocates had its failures (unless only a range
  // was asked for).
  if (std::getenv("ZORVEL_ALLOCATION_SWEEP") == nullptr) {
    std::uint64_t begin = 0;
    for (std::size_t i = 0; i < steps.size(); ++i) {
      EXPECT_TRUE(reference.stepEnds[i] == begin || failedSteps.count(int(i))) << steps[i].name << " never failed";
      begin = reference.stepEnds[i];
    }
  }
}
}  // namespace
}  // namespace server::testing
