// Searches that run across the processes of an MPI run, compared with the
// same searches of one process at the same total thread count.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bench/support/BenchModels.h"
#include "distributed/VerifierRun.h"
#include "tests/distributed/LaunchedRun.h"
#include "tests/support/AddressSpace.h"
#include "tests/support/TempDir.h"

namespace {
using testsupport::Finished;
using testsupport::launcher;
using testsupport::Started;
using testsupport::TempDir;
using testsupport::withoutFigures;
using testsupport::withoutLauncherNotices;

/**
 * Process 1's address-space limit in the memory test, in KiB: about 25 MB
 * above what a process of one thread takes once MPI has started and the
 * model is loaded (some 125 MB of address space, much of it reserved by MPI
 * and the allocator), well below what its half of the test's search needs
 * (some 185 MB).
 */
constexpr long RANK_LIMIT_KB = 150000;

std::string modelPath(const std::string& name) {
  return std::string(ZORVEL_SOURCE_DIR) + "/tests/distributed/models/" + name + ".xml";
}

/** A query of a case, and whether its counts are the same at every thread count: a full exploration's are. */
struct Query {
  const char* text;
  bool fullExploration;
};

/** Full explorations, states found at once and deep, sup and inf, on textbook Fischer. */
const std::vector<Query> FISCHER_QUERIES = {
    {"A[] not (P(1).cs && P(2).cs)", true},
    {"E<> P(1).cs && P(2).cs", true},
    {"A[] not deadlock", true},
    {"E<> P(1).cs", false},
    {"E<> P(3).cs && P(1).req && P(2).wait", true},
    {"sup{P(1).req}: P(1).x, id", true},
    {"inf{P(2).wait}: P(2).x", false},
    {"sup: id", false},
};

/** Mutual exclusion broken: violations found at several depths, with their traces. */
const std::vector<Query> BROKEN_QUERIES = {
    {"A[] not (P(1).cs && P(2).cs)", false},
    {"E<> P(1).cs && P(2).cs && P(3).cs", false},
    {"E<> P(1).cs && P(2).cs && P(3).cs && P(4).cs", false},
    {"A[] not deadlock", true},
};

struct SearchCase {
  const char* name;
  int processes;
  const char* transport;
  /** Threads of each process; 0 for the machine's default (the one process then has its default too). */
  int threads;
  const char* model;
  const std::vector<Query>* queries;
  std::vector<std::string> flags;
  /** ZORVEL_ONE_THREAD_START for both runs, or null: 0 sends even a small search across processes at once. */
  const char* oneThreadStart = nullptr;
  /** ZORVEL_ROUND_MAIL_WORDS for both runs, or null: a few words make every level's mail take many rounds. */
  const char* roundMail = nullptr;
};

const SearchCase SEARCH_CASES[] = {
    {"FischerTwoProcessesDefaultThreads", 2, "vader", 0, "fischer6", &FISCHER_QUERIES, {}},
    {"FischerThreeProcessesOneThreadTcp", 3, "tcp", 1, "fischer6", &FISCHER_QUERIES, {}},
    {"FischerAcrossAtOnce", 3, "vader", 1, "fischer4", &FISCHER_QUERIES, {}, "0"},
    {"FischerTwoThreadsEachJsonTcp", 2, "tcp", 2, "fischer6", &FISCHER_QUERIES, {"--json"}, "0"},
    {"BrokenFoundStates", 3, "vader", 1, "fischer4-broken", &BROKEN_QUERIES, {}, "0"},
    {"BrokenWithTraces", 2, "vader", 1, "fischer4-broken", &BROKEN_QUERIES, {"--trace", "some"}, "0"},
    {"BrokenWithTracesTcp", 3, "tcp", 0, "fischer4-broken", &BROKEN_QUERIES, {"--trace", "some"}, "0"},
    {"FischerManyRoundsALevel", 3, "vader", 2, "fischer6", &FISCHER_QUERIES, {}, "0", "16"},
    {"BrokenTracesManyRoundsTcp", 2, "tcp", 0, "fischer4-broken", &BROKEN_QUERIES, {"--trace", "some"}, "0", "16"},
};

void PrintTo(const SearchCase& c, std::ostream* out) { *out << c.name; }

/** The parts of a report, one per query: objects on lines with --json, else blocks between blank lines. */
std::vector<std::string> queryParts(const std::string& report, bool json) {
  std::vector<std::string> parts;
  const std::string separator = json ? "\n" : "\n\n";
  for (std::size_t at = 0; at < report.size();) {
    const std::size_t end = std::min(report.find(separator, at), report.size());
    parts.push_back(report.substr(at, end - at));
    at = end + separator.size();
  }
  return parts;
}

/** A query's part with its counts made equal, and its trace cut to its first line (the transitions it has). */
std::string comparablePart(const std::string& part, bool keepCounts) {
  std::string kept;
  std::istringstream lines(part);
  bool inTrace = false;
  for (std::string line; std::getline(lines, line);) {
    // The trace's states and steps are indented below its first line.
    inTrace = line.rfind("  trace, ", 0) == 0 || (inTrace && line.rfind("    ", 0) == 0);
    if (!inTrace || line.rfind("  trace, ", 0) == 0) {
      kept += line + '\n';
    }
  }
  if (!keepCounts) {
    static const std::regex counts(R"re([0-9,]+ states explored, [0-9,]+ stored|"(explored|stored)":[0-9]+)re");
    kept = std::regex_replace(kept, counts, "COUNTS");
  }
  return kept;
}

/** One state of a text trace: its locations and the rest of its lines; and the step into it. */
struct TraceState {
  std::vector<std::string> locations;
  std::string rest;
  std::string step;
};

std::vector<TraceState> traceStates(const std::string& part) {
  std::vector<TraceState> states;
  std::istringstream lines(part.substr(std::min(part.find("  trace, "), part.size())));
  std::string step;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("    state ", 0) == 0) {
      states.push_back(TraceState{{}, {}, step});
    } else if (line.rfind("    --> ", 0) == 0) {
      step = line.substr(8);
    } else if (!states.empty() && line.rfind("      locations: ", 0) == 0) {
      std::istringstream names(line.substr(17));
      for (std::string name; names >> name;) {
        states.back().locations.push_back(name);
      }
    } else if (!states.empty()) {
      states.back().rest += line + '\n';
    }
  }
  return states;
}

/**
 * Where the trace of `part` does not follow its own steps: each step "P(i):
 * A -> B" must leave P(i) at A and take it to B, every other process
 * staying where it is. Empty when it follows them (the zones the driver
 * checked when it laid the trace out).
 */
std::string stepFault(const std::string& part) {
  const std::vector<TraceState> states = traceStates(part);
  static const std::regex edge(R"(^(\S+): (\S+) -> (\S+)  )");
  for (std::size_t k = 1; k < states.size(); ++k) {
    std::smatch match;
    if (!std::regex_search(states[k].step, match, edge)) {
      return "step " + std::to_string(k) + " unreadable: " + states[k].step;
    }
    std::vector<std::string> expected = states[k - 1].locations;
    bool moved = false;
    for (std::string& location : expected) {
      if (location == match[1].str() + "." + match[2].str()) {
        location = match[1].str() + "." + match[3].str();
        moved = true;
      }
    }
    if (!moved || expected != states[k].locations) {
      return "step " + std::to_string(k) + " (" + states[k].step + ") does not lead from state " +
             std::to_string(k - 1) + " to state " + std::to_string(k);
    }
  }
  return "";
}

class MpiSearch : public testing::TestWithParam<SearchCase> {};

/** `arguments` with the variable `name` set to `value` (when given) for the program and every process. */
std::vector<std::string> withVariable(const char* name, const char* value, std::vector<std::string> arguments) {
  if (value == nullptr) {
    return arguments;
  }
  arguments.insert(arguments.begin(), {"env", std::string(name) + "=" + value});
  return arguments;
}

/** `arguments` with ZORVEL_ONE_THREAD_START set to `value` (when given) for the program and every process. */
std::vector<std::string> withOneThreadStart(const char* value, std::vector<std::string> arguments) {
  return withVariable("ZORVEL_ONE_THREAD_START", value, std::move(arguments));
}

/** `arguments` with every process writing what it mailed (distributed::TRAFFIC_VARIABLE). */
std::vector<std::string> withTraffic(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), {"env", std::string(distributed::TRAFFIC_VARIABLE) + "=1"});
  return arguments;
}

/** Standard error without the lines of what each process mailed; those lines' byte counts by process and query. */
std::string withoutTraffic(const std::string& err, std::map<std::pair<int, int>, long long>& mailed) {
  static const std::regex line(R"(^zorvel-verify: process ([0-9]+): query ([0-9]+): ([0-9]+) bytes of mail .*)");
  std::istringstream lines(err);
  std::string kept;
  for (std::string text; std::getline(lines, text);) {
    std::smatch match;
    if (std::regex_match(text, match, line)) {
      mailed[{std::stoi(match[1].str()), std::stoi(match[2].str())}] = std::stoll(match[3].str());
    } else {
      kept += text + '\n';
    }
  }
  return kept;
}

// The report of the processes answers as one process with as many threads
// in all: the same verdicts, sup and inf values, and counts of a full
// exploration (the others depend on how the threads meet), and traces of
// the same length from the same initial state that follow their steps.
// Over shared memory and over TCP alone, on 2 and 3 processes, at one
// thread each and at the default thread count, with each level's mail in
// one round or in many.
TEST_P(MpiSearch, AnswersAsOneProcessWithAsManyThreads) {
  const SearchCase& c = GetParam();
  TempDir dir;
  std::string text;
  for (const Query& query : *c.queries) {
    text += std::string(query.text) + '\n';
  }
  const std::string queries = dir.file("queries.q", text);
  std::vector<std::string> common = c.flags;
  common.push_back(modelPath(c.model));
  common.push_back(queries);

  std::vector<std::string> alone = {ZORVEL_VERIFY_PATH};
  std::vector<std::string> together = launcher(c.processes, c.transport);
  together.push_back(ZORVEL_VERIFY_PATH);
  if (c.threads > 0) {
    alone.insert(alone.end(), {"--threads", std::to_string(c.processes * c.threads)});
    together.insert(together.end(), {"--threads", std::to_string(c.threads)});
  }
  alone.insert(alone.end(), common.begin(), common.end());
  together.insert(together.end(), common.begin(), common.end());

  alone = withVariable("ZORVEL_ROUND_MAIL_WORDS", c.roundMail, withOneThreadStart(c.oneThreadStart, alone));
  together = withVariable("ZORVEL_ROUND_MAIL_WORDS", c.roundMail, withOneThreadStart(c.oneThreadStart, together));
  const Finished one = Started(alone, dir, "one").wait(std::chrono::seconds(120));
  const Finished several = Started(withTraffic(together), dir, "several").wait(std::chrono::seconds(120));
  ASSERT_NE(one.status, -1);
  ASSERT_NE(several.status, -1) << "the processes did not end";
  EXPECT_EQ(several.status, one.status) << several.err;
  std::map<std::pair<int, int>, long long> mailed;
  EXPECT_EQ(withoutTraffic(withoutLauncherNotices(several.err), mailed), one.err);
  // The search went across the processes: in a full exploration each mailed
  // states to the others.
  for (std::size_t i = 0; i < c.queries->size(); ++i) {
    for (int process = 0; process < c.processes && (*c.queries)[i].fullExploration; ++process) {
      const auto found = mailed.find({process, static_cast<int>(i) + 1});
      EXPECT_TRUE(found != mailed.end() && found->second > 0)
          << "process " << process << " mailed nothing in query " << i + 1 << ": " << (*c.queries)[i].text;
    }
  }

  const bool json = std::find(c.flags.begin(), c.flags.end(), "--json") != c.flags.end();
  const std::vector<std::string> ones = queryParts(withoutFigures(one.out), json);
  const std::vector<std::string> severals = queryParts(withoutFigures(several.out), json);
  ASSERT_EQ(ones.size(), c.queries->size()) << one.out;
  ASSERT_EQ(severals.size(), c.queries->size()) << several.out;
  for (std::size_t i = 0; i < ones.size(); ++i) {
    const bool keepCounts = (*c.queries)[i].fullExploration;
    EXPECT_EQ(comparablePart(severals[i], keepCounts), comparablePart(ones[i], keepCounts));
    const std::vector<TraceState> oneTrace = traceStates(ones[i]);
    const std::vector<TraceState> severalTrace = traceStates(severals[i]);
    EXPECT_EQ(severalTrace.empty(), severals[i].find("  trace, ") == std::string::npos) << severals[i];
    if (!oneTrace.empty() && !severalTrace.empty()) {
      EXPECT_EQ(severalTrace.front().locations, oneTrace.front().locations) << severals[i];
      EXPECT_EQ(severalTrace.front().rest, oneTrace.front().rest) << severals[i];
      EXPECT_EQ(stepFault(severals[i]), "") << severals[i];
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Searches, MpiSearch, testing::ValuesIn(SEARCH_CASES),
                         [](const testing::TestParamInfo<SearchCase>& info) { return std::string(info.param.name); });

/** The number before " states explored" in a report, or -1. */
long long explored(const std::string& report) {
  static const std::regex count(R"(([0-9,]+) states explored)");
  std::smatch match;
  if (!std::regex_search(report, match, count)) {
    return -1;
  }
  std::string digits = match[1].str();
  std::erase(digits, ',');
  return std::stoll(digits);
}

// A state found early by one process stops every process: the run ends
// with what the first levels explored, far from the whole state space (some
// hundred thousand states), which no process goes on to search.
TEST(MpiSearchStop, AFoundStateStopsEveryProcess) {
  TempDir dir;
  const std::string model = dir.file("fischer.xml", benchmodels::document(benchmodels::Model::Fischer, 9));
  std::vector<std::string> command = launcher(3, "vader");
  command.insert(command.end(), {ZORVEL_VERIFY_PATH, "--threads", "2", "-q", "E<> P(3).cs", model});
  const Finished several =
      Started(withTraffic(withOneThreadStart("0", command)), dir, "several").wait(std::chrono::seconds(120));
  ASSERT_NE(several.status, -1) << "the processes did not end";
  EXPECT_EQ(several.status, 0) << several.err;
  // Every process took part (it mailed states), so each stopped on the signal of the one that found the state.
  std::map<std::pair<int, int>, long long> mailed;
  withoutTraffic(several.err, mailed);
  for (int process = 0; process < 3; ++process) {
    EXPECT_GT((mailed[{process, 1}]), 0) << "process " << process << "\n" << several.err;
  }
  EXPECT_NE(several.out.find("  satisfied\n"), std::string::npos) << several.out;
  EXPECT_GT(explored(several.out), 0) << several.out;
  EXPECT_LT(explored(several.out), 5000) << several.out;
}

// A process whose memory runs out makes the whole query answer "memory
// exhausted" (and the run's status 3), not hang; the next query runs on
// every process. Process 1 runs under an address-space limit that holds
// MPI and the model but not its part of the full exploration.
TEST(MpiSearchMemory, AProcessOutOfMemoryExhaustsTheQueryAndTheNextRuns) {
  if (!test_support::ADDRESS_SPACE_LIMITS_WORK) {
    GTEST_SKIP() << "address-space limits do not work under the sanitizer";
  }
  TempDir dir;
  const std::string model = dir.file("fischer.xml", benchmodels::document(benchmodels::Model::Fischer, 11));
  const std::string wrapper = dir.file("limited.sh",
                                       "#!/bin/sh\n"
                                       "if [ \"$OMPI_COMM_WORLD_RANK\" = 1 ]; then ulimit -v \"$LIMIT_KB\"; fi\n"
                                       "exec \"$@\"\n");
  ASSERT_EQ(::chmod(wrapper.c_str(), 0755), 0);
  for (const char* transport : {"vader", "tcp"}) {
    std::vector<std::string> command = {"env", "LIMIT_KB=" + std::to_string(RANK_LIMIT_KB)};
    const std::vector<std::string> launch = launcher(2, transport);
    command.insert(command.end(), launch.begin(), launch.end());
    command.insert(command.end(), {wrapper, ZORVEL_VERIFY_PATH, "--threads", "1", "-q", "A[] not (P(1).cs && P(2).cs)",
                                   "-q", "E<> P(1).cs", model});
    const Finished several = Started(command, dir, "several").wait(std::chrono::seconds(120));
    SCOPED_TRACE(transport);
    ASSERT_NE(several.status, -1) << "the processes did not end";
    EXPECT_EQ(several.status, 3) << several.out << several.err;
    const std::string out = withoutFigures(several.out);
    EXPECT_NE(out.find("A[] not (P(1).cs && P(2).cs)\n  out of memory\n"), std::string::npos) << out;
    EXPECT_NE(out.find("E<> P(1).cs\n  satisfied\n"), std::string::npos) << out;
  }
}
}  // namespace
