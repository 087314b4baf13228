// zorvel-verify started by the MPI launcher as users start it, compared
// with the same run of one process.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/BenchModels.h"
#include "distributed/VerifierRun.h"
#include "tests/distributed/LaunchedRun.h"
#include "tests/support/TempDir.h"

namespace {
namespace fs = std::filesystem;

using testsupport::fileText;
using testsupport::Finished;
using testsupport::launcher;
using testsupport::Started;
using testsupport::TempDir;
using testsupport::withoutFigures;
using testsupport::withoutLauncherNotices;

/** The line below a query of a run of several processes: "A" ANSWERED_ALONE, "S" SEARCHED_ALONE, "" none. */
std::string noteOf(const std::string& code) {
  return code == "A" ? distributed::ANSWERED_ALONE : code == "S" ? distributed::SEARCHED_ALONE : "";
}

/** A text report of one process with the line that a run of several adds at the end of each query's part, if any. */
std::string withNotes(const std::string& report, const std::vector<std::string>& notes) {
  if (report.empty()) {
    return report;
  }
  std::istringstream lines(report);
  std::string noted;
  std::size_t query = 0;
  const auto note = [&] {
    const std::string line = query < notes.size() ? noteOf(notes[query]) : "(no note given for this query)";
    ++query;
    return line.empty() ? std::string() : "  " + line + '\n';
  };
  for (std::string line; std::getline(lines, line);) {
    // A blank line separates the parts of two queries.
    noted += line.empty() ? note() + '\n' : line + '\n';
  }
  return noted + note();
}

/** Standard error of one process with the notes of the queries of a --json run of several. */
std::string withJsonNotes(const std::string& err, const std::vector<std::string>& notes) {
  std::string noted = err;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    if (!noteOf(notes[i]).empty()) {
      noted += "zorvel-verify: query " + std::to_string(i + 1) + ": " + noteOf(notes[i]) + '\n';
    }
  }
  return noted;
}

struct RunCase {
  const char* name;
  int processes;
  const char* transport;
  /** The arguments; MODEL, QUERIES, BAD, BROKEN and NOWHERE stand for the files of the test. */
  std::vector<std::string> arguments;
  /** The line below each query checked: "A" (a kind process 0 answers alone), "S" (its search ran there alone), "". */
  std::vector<std::string> notes;
  /** Checked with --json (the notes go to standard error). */
  bool json = false;
};

// The report of a run of several processes is the one-process report with
// one line per query, every error is reported once, and the exit statuses
// are equal: over shared memory and over TCP alone, on 2 and 3 processes,
// at the default thread count and at one thread.
const std::vector<std::string> DOCUMENT_NOTES = {"", "", "", "", "A", "A"};
const RunCase RUN_CASES[] = {
    // The document's statistical query draws its runs from the seed given.
    {"DocumentQueriesSharedMemory", 2, "vader", {"--seed", "5", "MODEL"}, DOCUMENT_NOTES},
    {"DocumentQueriesTcpOneThread", 3, "tcp", {"--threads", "1", "--seed", "5", "MODEL"}, DOCUMENT_NOTES},
    {"QueryFileWithTraceAndNotSatisfied", 3, "vader", {"--trace", "some", "MODEL", "QUERIES"}, {"", "", ""}},
    {"JsonOneThread", 2, "tcp", {"--json", "--threads", "1", "MODEL", "QUERIES"}, {"", "", ""}, true},
    // Searches in an order that does not run across processes.
    {"DepthFirst", 3, "vader", {"--order", "depth", "MODEL", "QUERIES"}, {"S", "S", "S"}},
    {"DepthFirstJson", 2, "tcp", {"--json", "--order", "depth", "MODEL", "QUERIES"}, {"S", "S", "S"}, true},
    {"QueryError", 2, "tcp", {"MODEL", "BAD"}, {}},
    {"ModelNotXml", 3, "vader", {"BROKEN"}, {}},
    {"ModelFileMissing", 2, "vader", {"NOWHERE"}, {}},
    {"UnknownFlag", 3, "tcp", {"--nothing", "MODEL"}, {}},
};

void PrintTo(const RunCase& c, std::ostream* out) { *out << c.name; }

class MpiRunReport : public testing::TestWithParam<RunCase> {};

TEST_P(MpiRunReport, EqualsTheOneProcessReport) {
  const RunCase& c = GetParam();
  TempDir dir;
  std::vector<std::string> arguments;
  for (const std::string& argument : c.arguments) {
    arguments.push_back(
        argument == "MODEL"     ? std::string(ZORVEL_SOURCE_DIR) + "/examples/fischer.xml"
        : argument == "QUERIES" ? dir.file("queries.q",
                                           "// Mutual exclusion.\n"
                                           "A[] not (P(1).cs && P(2).cs)\n"
                                           "E<> P(1).cs && P(2).cs\n"
                                           "sup: P(1).x\n")
        : argument == "BAD"     ? dir.file("bad.q", "E<> P(1).cs\nE<> nowhere\n")
        : argument == "BROKEN"  ? dir.file("broken.xml", "<nta><declaration>int x;</declaration></nt>\n")
        : argument == "NOWHERE" ? dir.path + "/nowhere.xml"
                                : argument);
  }
  std::vector<std::string> alone = {ZORVEL_VERIFY_PATH};
  alone.insert(alone.end(), arguments.begin(), arguments.end());
  std::vector<std::string> together = launcher(c.processes, c.transport);
  together.insert(together.end(), alone.begin(), alone.end());

  const Finished one = Started(alone, dir, "one").wait(std::chrono::seconds(120));
  const Finished several = Started(together, dir, "several").wait(std::chrono::seconds(120));
  SCOPED_TRACE(std::to_string(c.processes) + " processes over " + c.transport);
  ASSERT_NE(one.status, -1);
  EXPECT_EQ(several.status, one.status) << several.err;
  if (c.json) {
    EXPECT_EQ(withoutFigures(several.out), withoutFigures(one.out));
    EXPECT_EQ(withoutLauncherNotices(several.err), withJsonNotes(one.err, c.notes));
  } else {
    EXPECT_EQ(withoutFigures(several.out), withoutFigures(withNotes(one.out, c.notes)));
    EXPECT_EQ(withoutLauncherNotices(several.err), one.err);
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, MpiRunReport, testing::ValuesIn(RUN_CASES),
                         [](const testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

// No shared file system is needed: the other processes start in an empty
// directory where the relative paths name nothing, take the model and the
// queries from process 0, and leave the trace directory to it.
TEST(MpiRun, TheOtherProcessesNeedNotSeeTheFiles) {
  TempDir dir;
  const fs::path first = fs::path(dir.path) / "first";
  const fs::path others = fs::path(dir.path) / "others";
  fs::create_directories(first);
  fs::create_directories(others);
  fs::copy_file(std::string(ZORVEL_SOURCE_DIR) + "/examples/fischer.xml", first / "model.xml");
  std::ofstream(first / "queries.q") << "E<> P(1).cs\nA[] not (P(1).cs && P(2).cs)\n";
  const std::vector<std::string> verify = {ZORVEL_VERIFY_PATH, "--trace",   "some",     "--trace-dir",
                                           "traces",           "model.xml", "queries.q"};
  // The launcher's form for programs in several working directories: its
  // parts are separated by ":".
  std::vector<std::string> command = {"mpirun", "--oversubscribe", "--bind-to", "none", "--allow-run-as-root",
                                      "-np",    "1",               "-wdir",     first.string()};
  command.insert(command.end(), verify.begin(), verify.end());
  for (const std::string& argument : {std::string(":"), std::string("-np"), std::string("2"), std::string("-wdir"),
                                      others.string()}) {
    command.push_back(argument);
  }
  command.insert(command.end(), verify.begin(), verify.end());
  const Finished several = Started(command, dir, "several").wait(std::chrono::seconds(120));
  EXPECT_EQ(several.status, 0) << several.err;
  EXPECT_EQ(withoutLauncherNotices(several.err), "");
  EXPECT_NE(several.out.find("A[] not (P(1).cs && P(2).cs)\n  satisfied"), std::string::npos) << several.out;
  EXPECT_TRUE(fs::exists(first / "traces" / "query-1.trace"));
  EXPECT_FALSE(fs::exists(others / "traces"));
}

/** The processes whose parent is `parent` and whose environment holds `variable` ("NAME=value"). */
std::vector<pid_t> childrenWith(pid_t parent, const std::string& variable) {
  std::vector<pid_t> found;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    std::istringstream stat(fileText(entry.path().string() + "/stat"));
    std::string pid, command, state;
    pid_t parentOf = 0;
    // The command is in parentheses and has no blanks here (zorvel-verify).
    if (!(stat >> pid >> command >> state >> parentOf) || parentOf != parent) {
      continue;
    }
    const std::string environment = fileText(entry.path().string() + "/environ");
    std::istringstream entries(environment);
    for (std::string item; std::getline(entries, item, '\0');) {
      if (item == variable) {
        found.push_back(std::stoi(name));
      }
    }
  }
  return found;
}

/** The processor time that process `pid` has used so far, in seconds; 0 when it is gone. */
double processorSeconds(pid_t pid) {
  const std::string stat = fileText("/proc/" + std::to_string(pid) + "/stat");
  // The fields after the command (in parentheses): state, then 10 more, then user and system time in ticks.
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) {
    return 0;
  }
  std::istringstream fields(stat.substr(close + 1));
  std::string field;
  for (int i = 0; i < 11; ++i) {
    fields >> field;
  }
  long long user = 0;
  long long system = 0;
  if (!(fields >> user >> system)) {
    return 0;
  }
  return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// A process killed while every process searches ends the run, with a line
// that names it, instead of leaving the others waiting for it: at the
// machine's default thread count and at one thread.
class MpiRunKilled : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(MpiRunKilled, AKilledProcessEndsTheRun) {
  TempDir dir;
  // Long enough that process 0 is still searching when the other is killed.
  const std::string model = dir.file("fischer.xml", benchmodels::document(benchmodels::Model::Fischer, 11));
  std::vector<std::string> command = launcher(3, "vader");
  command.push_back(ZORVEL_VERIFY_PATH);
  command.insert(command.end(), GetParam().begin(), GetParam().end());
  command.insert(command.end(), {model, "-q", "A[] not deadlock"});
  Started run(command, dir, "run");
  std::vector<pid_t> second;
  for (int i = 0; i < 1000 && second.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    second = childrenWith(run.pid, "OMPI_COMM_WORLD_RANK=1");
  }
  ASSERT_EQ(second.size(), 1u) << "process 1 of the run not found";
  // Killed only once it searches: the launcher misses the end of a process
  // killed before it has fully started it (its notice then names PID 0, and
  // the others wait for it in MPI's start), which a loaded machine can
  // stretch past any fixed pause. A second of processor time is far more
  // than starting MPI and loading the model take, and a small part of its
  // search.
  for (int i = 0; i < 6000 && processorSeconds(second[0]) < 1.0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const bool searched = processorSeconds(second[0]) >= 1.0;
  ::kill(second[0], SIGKILL);
  const Finished finished = run.wait(std::chrono::seconds(60));
  EXPECT_TRUE(searched) << "process 1 of the run did not search";
  ASSERT_NE(finished.status, -1) << "the run went on after process 1 was killed\n" << finished.out << finished.err;
  EXPECT_NE(finished.status, 0);
  EXPECT_NE(finished.err.find("process rank 1 with PID"), std::string::npos) << finished.err;
  EXPECT_EQ(finished.out.find("satisfied"), std::string::npos) << finished.out;
}

INSTANTIATE_TEST_SUITE_P(Threads, MpiRunKilled,
                         testing::Values(std::vector<std::string>{}, std::vector<std::string>{"--threads", "1"}),
                         [](const testing::TestParamInfo<std::vector<std::string>>& info) {
                           return std::string(info.param.empty() ? "DefaultThreads" : "OneThread");
                         });

struct FaultCase {
  const char* name;
  int processes;
  const char* transport;
  /** Which process fails, where and how (distributed::FAULT_VARIABLE). */
  const char* fault;
  /** Flags before the model. */
  std::vector<std::string> flags;
  /** The line below each of FAULT_QUERIES in the report. */
  std::vector<std::string> verdicts;
  int status;
  /** Standard error without the launcher's notices; MODEL stands for the model's path. */
  std::string err;
  /** ZORVEL_ONE_THREAD_START, or null: 0 has the search make its workers before its first call across processes. */
  const char* oneThreadStart = nullptr;
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

/** Checked together, answered by process 0 alone, checked together. */
const std::vector<std::string> FAULT_QUERIES = {"A[] not (P(1).cs && P(2).cs)", "P(1).req --> P(1).wait",
                                                "E<> P(1).cs"};
const std::string MODEL_OUT_OF_MEMORY = ": memory ran out while reading the model\n";

// One process fails in a query, and the run ends that query on every
// process with the failure (out of memory, or the failing process's error)
// within seconds, instead of leaving the others waiting in the search for
// the failing one: where it fails before its search makes its first call
// across processes (the query's preparation), where process 0 is the one,
// and where its whole run stops (memory ran out outside a query's check, or
// while the model loaded). The queries that process 0 answers alone are
// answered, and a query checked together after the failure runs again on
// every process where the failing one goes on.
const FaultCase FAULT_CASES[] = {
    {"SearchOutOfMemory", 2, "vader", "1:search:1:memory", {}, {"out of memory", "satisfied", "satisfied"}, 3, ""},
    {"SearchOutOfMemoryWorkersMadeOneThread",
     3,
     "tcp",
     "2:search:1:memory",
     {"--threads", "1"},
     {"out of memory", "satisfied", "satisfied"},
     3,
     "",
     "0"},
    {"SearchOutOfMemoryWorkersMade",
     2,
     "vader",
     "1:search:3:memory",
     {},
     {"satisfied", "satisfied", "out of memory"},
     3,
     "",
     "0"},
    {"SearchError",
     3,
     "vader",
     "1:search:3:error",
     {},
     {"satisfied", "satisfied", "error: a failure made on purpose"},
     2,
     ""},
    {"ProcessZeroSearchOutOfMemory",
     2,
     "tcp",
     "0:search:1:memory",
     {"--threads", "1"},
     {"out of memory", "satisfied", "satisfied"},
     3,
     ""},
    {"RunStopsAtQuery",
     3,
     "vader",
     "2:query:1:memory",
     {},
     {"out of memory", "satisfied", "out of memory"},
     3,
     "zorvel-verify: process 2: MODEL" + MODEL_OUT_OF_MEMORY},
    {"RunStopsAtModelOneThread",
     2,
     "tcp",
     "1:model:0:memory",
     {"--threads", "1"},
     {"out of memory", "satisfied", "out of memory"},
     3,
     "zorvel-verify: process 1: MODEL" + MODEL_OUT_OF_MEMORY},
};

class MpiRunFault : public testing::TestWithParam<FaultCase> {};

TEST_P(MpiRunFault, EndsTheQueryOnEveryProcess) {
  const FaultCase& c = GetParam();
  TempDir dir;
  const std::string model = std::string(ZORVEL_SOURCE_DIR) + "/examples/fischer.xml";
  std::vector<std::string> command = {"env", std::string(distributed::FAULT_VARIABLE) + "=" + c.fault};
  if (c.oneThreadStart != nullptr) {
    command.push_back(std::string("ZORVEL_ONE_THREAD_START=") + c.oneThreadStart);
  }
  const std::vector<std::string> launch = launcher(c.processes, c.transport);
  command.insert(command.end(), launch.begin(), launch.end());
  command.push_back(ZORVEL_VERIFY_PATH);
  command.insert(command.end(), c.flags.begin(), c.flags.end());
  command.push_back(model);
  for (const std::string& query : FAULT_QUERIES) {
    command.insert(command.end(), {"-q", query});
  }
  // The search of a query takes a fraction of a second: a run that has not
  // ended in this time waits for a process that will not come.
  const Finished several = Started(command, dir, "several").wait(std::chrono::seconds(30));
  ASSERT_NE(several.status, -1) << "the run hung\n" << several.out << several.err;
  EXPECT_EQ(several.status, c.status) << several.out << several.err;
  const std::string out = withoutFigures(several.out);
  for (std::size_t i = 0; i < FAULT_QUERIES.size(); ++i) {
    EXPECT_NE(out.find(FAULT_QUERIES[i] + "\n  " + c.verdicts[i] + "\n"), std::string::npos)
        << "query " << i + 1 << ":\n"
        << out;
  }
  EXPECT_EQ(withoutLauncherNotices(several.err), std::regex_replace(c.err, std::regex("MODEL"), model));
}

INSTANTIATE_TEST_SUITE_P(Faults, MpiRunFault, testing::ValuesIn(FAULT_CASES),
                         [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });
}  // namespace
