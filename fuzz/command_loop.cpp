// The command loop fed a whole byte stream as the client's input, on a new
// session each time (options and driver as at start-up). Whatever the client
// sends, the loop answers it and ends with exit code 0; an answered internal
// error (exit code 1) is a fault. Every reply must be framed as the client
// reads it: a line "ok" or "error", then a text field whose dots are doubled
// and which ends with a single "." and a line end; uploads and queries
// answer in further sections, and queries may send progress messages first.
#include "fuzz/FuzzTarget.h"
#include "fuzz/ReplyText.h"
#include "server/CommandLoop.h"
#include "server/Session.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string_view>

namespace {
using fuzz::endOfTextField;
using fuzz::endOfTransition;
using fuzz::expectLine;
using fuzz::npos;
using fuzz::readLine;

/**
 * The offset just past an upload reply of the protocol version that starts
 * at `at`, or npos: "ok", diagnostic entries, ".", then "0", or "1" with the
 * variable, clock and process sections.
 */
std::size_t endOfUploadReply(std::string_view output, std::size_t at, int version) {
  std::string_view line;
  if (!expectLine(output, at, "ok"))
    return npos;
  for (;;) {
    const std::size_t entry = at;
    if (!readLine(output, at, line))
      return npos;
    if (line != "error" && line != "warning") {
      at = entry;
      break;
    }
    at = endOfTextField(output, at);
    if (!readLine(output, at, line))
      return npos;
    at = endOfTextField(output, at);
  }
  if (!expectLine(output, at, ".") || !readLine(output, at, line))
    return npos;
  if (line == "0")
    return at;
  if (line != "1" || !readLine(output, at, line) || !expectLine(output, at, ".") || !readLine(output, at, line) ||
      !expectLine(output, at, "."))
    return npos;
  for (;;) {
    if (!readLine(output, at, line))
      return npos;
    if (line == ".")
      return at;
    if (!readLine(output, at, line))  // the template
      return npos;
    for (;;) {
      if (!readLine(output, at, line))
        return npos;
      if (line == ".")
        break;
      at = endOfTextField(output, at);  // the value bound to the name
    }
    if (version == 3 && !expectLine(output, at, "."))
      return npos;
  }
}

/**
 * The offset just past a symbolic state that starts at `at`, or npos: the
 * locations line and ".", constraint lines each followed by ".", the line
 * ".", the variables line and ".".
 */
std::size_t endOfSymbolicState(std::string_view output, std::size_t at) {
  std::string_view line;
  if (!readLine(output, at, line) || !expectLine(output, at, "."))
    return npos;
  for (;;) {
    if (!readLine(output, at, line))
      return npos;
    if (line == ".")
      break;
    if (!expectLine(output, at, "."))
      return npos;
  }
  if (!readLine(output, at, line) || !expectLine(output, at, "."))
    return npos;
  return at;
}

bool startsErrorReply(std::string_view output, std::size_t at) { return output.substr(at).starts_with("error\n"); }

/**
 * The offset just past a symbolic simulation reply that starts at `at`, or
 * npos: "ok" and one state (the initial state), or "ok", entries "0"
 * (source, transition, successor), "2" (source, transition) and "1"
 * (state), an empty line and ".". A reply cut short by a failure between
 * two entries ends where the error reply starts.
 */
std::size_t endOfSimulationReply(std::string_view output, std::size_t at, bool transitions) {
  if (!expectLine(output, at, "ok"))
    return npos;
  if (!transitions)
    return endOfSymbolicState(output, at);
  for (;;) {
    if (startsErrorReply(output, at))
      return at;
    std::string_view tag;
    if (!readLine(output, at, tag))
      return npos;
    if (tag.empty())
      return expectLine(output, at, ".") ? at : npos;
    if (tag != "0" && tag != "1" && tag != "2")
      return npos;
    at = endOfSymbolicState(output, at);
    if (tag != "1" && at != npos)
      at = endOfTransition(output, at);
    if (tag == "0" && at != npos)
      at = endOfSymbolicState(output, at);
    if (at == npos)
      return npos;
  }
}

/**
 * The offset just past a concrete simulation reply that starts at `at`, or
 * npos: "ok", the state on a line, then "."; or "ok", the state followed by
 * "ok" on one line, the transition entries on a line, then ".". Clock
 * readings have undoubled dots, so these replies are no text fields.
 */
std::size_t endOfConcreteReply(std::string_view output, std::size_t at) {
  std::string_view state;
  if (!expectLine(output, at, "ok") || !readLine(output, at, state))
    return npos;
  std::string_view entries;
  if (state.ends_with(" ok") && !readLine(output, at, entries))
    return npos;
  return expectLine(output, at, ".") ? at : npos;
}

/** Whether `at` is the end of the output or the start of another reply or progress message. */
bool replyBoundary(std::string_view output, std::size_t at) {
  if (at == npos)
    return false;
  std::string_view rest = output.substr(at);
  return rest.empty() || rest.starts_with("ok\n") || rest.starts_with("error\n") || rest.starts_with("progress\n");
}

/**
 * The offset just past a verdict reply that starts at `at`, or npos: "ok",
 * the verdict letter, the result text, then the trace: "-1 0 " without one,
 * else its length n (its transitions) and the second part's length, the
 * first state, n times a transition and the state it leads to, then an
 * empty line and ".". (A state of a model without variables also ends with
 * an empty line and ".": the states are read as states.)
 */
std::size_t endOfVerdictReply(std::string_view output, std::size_t at) {
  std::string_view line;
  if (!expectLine(output, at, "ok") || !readLine(output, at, line) || line.size() != 1)
    return npos;
  at = endOfTextField(output, at);
  if (!readLine(output, at, line))
    return npos;
  if (line == "-1 0 ")
    return at;
  long length = 0;
  long second = 0;
  if (std::sscanf(std::string(line).c_str(), "%ld %ld", &length, &second) != 2 || length < 0 || second < 0 ||
      second > length)
    return npos;
  at = endOfSymbolicState(output, at);
  for (long step = 0; step < length && at != npos; ++step) {
    at = endOfTransition(output, at);
    if (at != npos)
      at = endOfSymbolicState(output, at);
  }
  if (!expectLine(output, at, "") || !expectLine(output, at, "."))
    return npos;
  return at;
}

/** The offset just past the progress message that starts at `at` ("progress", then one line of figures ending " ."). */
std::size_t endOfProgress(std::string_view output, std::size_t at) {
  std::string_view line;
  if (!expectLine(output, at, "progress") || !readLine(output, at, line) || !line.ends_with(" ."))
    return npos;
  return at;
}

/** The offset just past the reply that starts at `at`, or npos when it is not framed. */
std::size_t endOfReply(std::string_view output, std::size_t at) {
  std::string_view rest = output.substr(at);
  if (rest.starts_with("progress\n"))
    return endOfProgress(output, at);
  std::size_t head;
  if (rest.starts_with("ok\n"))
    head = 3;
  else if (rest.starts_with("error\n"))
    head = 6;
  else
    return npos;
  // Most replies are a status line and one text field; an upload answers
  // in sections, in the layout of its protocol version, a query with its
  // verdict, result text and trace, and the symbolic simulator in states
  // and transitions.
  const std::size_t plain = endOfTextField(output, at + head);
  if (replyBoundary(output, plain))
    return plain;
  for (int version : {2, 3}) {
    const std::size_t upload = endOfUploadReply(output, at, version);
    if (replyBoundary(output, upload))
      return upload;
  }
  const std::size_t verdict = endOfVerdictReply(output, at);
  if (replyBoundary(output, verdict))
    return verdict;
  for (bool transitions : {false, true}) {
    const std::size_t simulation = endOfSimulationReply(output, at, transitions);
    if (replyBoundary(output, simulation))
      return simulation;
  }
  const std::size_t concrete = endOfConcreteReply(output, at);
  if (replyBoundary(output, concrete))
    return concrete;
  return npos;
}

[[noreturn]] void fail(const char* what, const std::string& output) {
  std::fprintf(stderr, "%s; output:\n%s\n", what, output.c_str());
  std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::istringstream in(fuzz::asText(data, size));
  std::ostringstream out;
  server::Session session;
  const int exitCode = server::runCommandLoop(session, in, out);
  const std::string output = out.str();
  if (exitCode != 0)
    fail("the command loop answered an internal error", output);
  for (std::size_t at = 0; at < output.size();) {
    at = endOfReply(output, at);
    if (at == npos)
      fail("a reply is not framed", output);
  }
  return 0;
}
