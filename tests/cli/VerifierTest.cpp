#include "cli/Verifier.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/Sanitizer.h"
#include "base/Version.h"
#include "bench/support/BenchModels.h"
#include "cli/Verification.h"
#include "fuzz/ReplyText.h"
#include "server/CommandLoop.h"
#include "server/Commands.h"
#include "server/Session.h"
#include "server/ThreadCount.h"
#include "tests/support/AddressSpace.h"
#include "tests/support/TempDir.h"
#include "verifier/ParallelReachability.h"

namespace {
namespace fs = std::filesystem;

using testsupport::TempDir;

struct VerifierRun {
  int status = -1;
  std::string out;
  std::string err;
  int32_t threads = 0;  // the search thread count the run set
};

VerifierRun verify(const std::vector<std::string>& arguments) {
  std::ostringstream out;
  std::ostringstream err;
  VerifierRun run;
  // The run sets the process's search thread count, as the program does at
  // start; the tests after it keep the count they had.
  const int32_t threadsBefore = verifier::searchThreadLimit();
  run.status = cli::runVerifier(arguments, out, err, cli::ProgressTarget{});
  run.threads = verifier::searchThreadLimit();
  verifier::setSearchThreadLimit(threadsBefore);
  run.out = out.str();
  run.err = err.str();
  return run;
}

std::string argumentText(const std::vector<std::string>& arguments) {
  std::string text;
  for (const std::string& argument : arguments) {
    text += " " + argument;
  }
  return text;
}

/** A Fischer model whose template P has a guard with a type error on the edge req -> wait. */
std::string modelWithError() {
  std::string document = benchmodels::document(benchmodels::Model::Fischer, 2);
  const std::string guard = "x &lt;= K</label>";
  const std::size_t at = document.find(guard, document.find("<transition>"));
  document.replace(at, guard.size(), "x &lt;= K &amp;&amp; nothing</label>");
  return document;
}

TEST(VerifierTest, ExitStatusesFollowTheVerdicts) {
  TempDir dir;
  const std::string fischer = dir.file("fischer.xml", benchmodels::document(benchmodels::Model::Fischer, 3));
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string verdicts;  // the verdict lines in order
  };
  const std::vector<Case> cases = {
      {{fischer, "-q", "E<> P(1).cs", "-q", "A[] not (P(1).cs and P(2).cs)"}, 0, "  satisfied\n  satisfied\n"},
      {{fischer, "-q", "E<> P(1).cs", "-q", "A[] P(1).A"}, 1, "  satisfied\n  not satisfied\n"},
      // Over-approximation without a trace cannot confirm what it finds.
      {{"--representation", "over-approximation", fischer, "-q", "E<> P(1).cs"}, 1, "  maybe satisfied\n"},
      // A query that fails while it is checked (no rates: no stochastic semantics) is an error verdict; the
      // next query still runs.
      {{fischer, "-q", "Pr[<=10](<> P(1).cs)", "-q", "E<> P(1).cs"},
       2,
       "  error: Location P(1).A has unbounded delay but no positive rate.\n  satisfied\n"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(argumentText(test.arguments));
    const VerifierRun run = verify(test.arguments);
    EXPECT_EQ(run.status, test.status) << run.out << run.err;
    std::string verdicts;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("  ", 0) == 0 && line.rfind("   ", 0) != 0 && line.find(" explored") == std::string::npos &&
          line.find(" peak") == std::string::npos) {
        verdicts += line + "\n";
      }
    }
    EXPECT_EQ(verdicts, test.verdicts) << run.out;
    EXPECT_EQ(run.err, "");
  }
}

// The program ends the process in this hook, so it must come after the last
// report and only when the queries were checked.
TEST(VerifierTest, TheReportsWrittenHookComesLastWithTheStatus) {
  TempDir dir;
  const std::string fischer = dir.file("fischer.xml", benchmodels::document(benchmodels::Model::Fischer, 3));
  const std::string traces = (fs::path(dir.path) / "traces").string();
  struct Case {
    std::vector<std::string> arguments;
    bool called;
  };
  const std::vector<Case> cases = {
      {{"--trace", "some", "--trace-dir", traces, fischer, "-q", "A[] P(1).A", "-q", "E<> P(1).cs"}, true},
      {{fischer, "-q", "E<> P(1).cs and"}, false},
      {{dir.path + "/missing.xml", "-q", "E<> P(1).cs"}, false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(argumentText(test.arguments));
    std::ostringstream out;
    std::ostringstream err;
    int calls = 0;
    int seenStatus = -1;
    std::string seenOut;
    bool traceWritten = false;
    const int32_t threadsBefore = verifier::searchThreadLimit();
    const int status = cli::runVerifier(test.arguments, out, err, cli::ProgressTarget{}, [&](int hookStatus) {
      ++calls;
      seenStatus = hookStatus;
      seenOut = out.str();
      traceWritten = fs::exists(fs::path(traces) / "query-1.trace");
    });
    verifier::setSearchThreadLimit(threadsBefore);
    EXPECT_EQ(calls, test.called ? 1 : 0);
    if (test.called) {
      EXPECT_EQ(seenStatus, status);
      EXPECT_EQ(seenOut, out.str());
      EXPECT_NE(seenOut.find("E<> P(1).cs"), std::string::npos);
      EXPECT_TRUE(traceWritten);
    }
  }
}

/** Sets or unsets an environment variable for a scope, then restores its value. */
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name(name) {
    const char* old = std::getenv(name);
    if (old != nullptr) {
      saved = old;
    }
    value == nullptr ? ::unsetenv(name) : ::setenv(name, value, 1);
  }
  ~ScopedVariable() { saved ? ::setenv(name, saved->c_str(), 1) : ::unsetenv(name); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name;
  std::optional<std::string> saved;
};

// The searches of a run get --threads, else ZORVEL_THREADS, else the cores
// the process may run on; a refused value checks nothing.
TEST(VerifierTest, ThreadCountIsTheFlagsElseTheVariablesElseTheCores) {
  TempDir dir;
  const std::string fischer = dir.file("fischer.xml", benchmodels::document(benchmodels::Model::Fischer, 2));
  const std::string expected = " (expected an integer from 1 to 1024)\n";
  struct Case {
    std::vector<std::string> arguments;
    const char* environment;  // ZORVEL_THREADS; null when unset
    int status;
    int32_t threads;  // the count in force afterwards; 0 for the available cores
    std::string errors;
  };
  const std::vector<Case> cases = {
      {{"--threads", "3", fischer, "-q", "E<> P(1).cs"}, nullptr, 0, 3, ""},
      {{fischer, "-q", "E<> P(1).cs"}, "5", 0, 5, ""},
      {{"--threads=2", fischer, "-q", "E<> P(1).cs"}, "6", 0, 2, ""},
      {{"--threads", "2", fischer, "-q", "E<> P(1).cs"}, "abc", 0, 2, ""},
      {{fischer, "-q", "E<> P(1).cs"}, nullptr, 0, 0, ""},
      {{fischer, "-q", "E<> P(1).cs"}, "0", 2, 1, "zorvel-verify: invalid value '0' for ZORVEL_THREADS" + expected},
      {{fischer, "-q", "E<> P(1).cs"}, "", 2, 1, "zorvel-verify: invalid value '' for ZORVEL_THREADS" + expected},
      {{"--threads", "0", fischer, "-q", "E<> P(1).cs"},
       "4",
       2,
       1,
       "zorvel-verify: invalid value '0' for --threads" + expected},
  };
  const int32_t savedThreads = verifier::searchThreadLimit();
  for (const Case& test : cases) {
    SCOPED_TRACE(argumentText(test.arguments) + " ZORVEL_THREADS " +
                 (test.environment == nullptr ? std::string("unset") : "'" + std::string(test.environment) + "'"));
    const ScopedVariable variable(server::THREADS_VARIABLE, test.environment);
    // A limit no case expects (unless it asks for one thread itself), so
    // that a run which set no limit of its own shows.
    verifier::setSearchThreadLimit(1);
    const VerifierRun run = verify(test.arguments);
    EXPECT_EQ(run.status, test.status) << run.out << run.err;
    EXPECT_EQ(run.err, test.errors);
    EXPECT_EQ(run.threads, test.threads == 0 ? server::availableCores() : test.threads);
    if (test.status != 0) {
      EXPECT_EQ(run.out, "");
    }
  }
  verifier::setSearchThreadLimit(savedThreads);
}

// A model with a progress measure is searched with a sweep-line list, on
// one thread whatever the thread count: every count answers every query as
// one thread does, with the same figures.
TEST(VerifierTest, ProgressMeasureModelsAnswerAsOnOneThreadAtEveryThreadCount) {
  TempDir dir;
  std::string document = benchmodels::document(benchmodels::Model::Fischer, 3);
  const std::string systemLine = "system P;";
  const std::size_t at = document.find(systemLine);
  ASSERT_NE(at, std::string::npos);
  document.insert(at + systemLine.size(), "\nprogress { id; }");
  const std::string model = dir.file("progress.xml", document);
  const std::vector<std::string> queries = {
      "-q", "E<> P(1).cs", "-q", "A[] not deadlock", "-q", "P(1).req --> P(1).wait", "-q", "sup{P(1).wait}: P(1).x",
      "-q", "sup: id"};
  // The report without its times and memory figures.
  auto withoutTimes = [](const std::string& out) {
    std::string kept;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
      const std::size_t figures = line.find(" explored, ");
      kept += (figures == std::string::npos ? line : line.substr(0, figures)) + "\n";
    }
    return kept;
  };
  auto run = [&](std::vector<std::string> threadArguments) {
    threadArguments.push_back(model);
    threadArguments.insert(threadArguments.end(), queries.begin(), queries.end());
    return verify(threadArguments);
  };
  const ScopedVariable variable(server::THREADS_VARIABLE, nullptr);
  const VerifierRun one = run({"--threads", "1"});
  ASSERT_EQ(one.status, 0) << one.out << one.err;
  ASSERT_EQ(one.out.find("error"), std::string::npos) << one.out;
  const std::vector<std::vector<std::string>> counts = {{"--threads", "2"}, {"--threads", "8"}, {}};
  for (const std::vector<std::string>& threads : counts) {
    SCOPED_TRACE(argumentText(threads));
    const VerifierRun many = run(threads);
    EXPECT_EQ(many.status, 0) << many.out << many.err;
    EXPECT_EQ(withoutTimes(many.out), withoutTimes(one.out));
    EXPECT_EQ(many.err, "");
  }
}

// Loads Fischer 9, checks a full exploration with no address space to
// grow into, then a query with the limit lifted; exits 0 when the first
// ran out of memory and the second holds, else with a code saying which
// step went wrong (and why, on the error stream).
[[noreturn]] void checkBeyondTheAddressSpaceThenAgain() {
  cli::Verification verification(server::ServerOptions{});
  std::vector<cli::ModelProblem> problems;
  if (!verification.load(benchmodels::document(benchmodels::Model::Fischer, 9), problems) ||
      !test_support::limitAddressSpace(test_support::addressSpaceSize())) {
    std::_Exit(2);
  }
  const cli::QueryOutcome full = verification.check({"A[] not (P(1).cs and P(2).cs)", "", 0}, false, {});
  if (!test_support::liftAddressSpaceLimit()) {
    std::_Exit(2);
  }
  if (full.verdict != cli::Verdict::OutOfMemory) {
    std::cerr << "the full exploration ended with verdict " << static_cast<int>(full.verdict) << '\n';
    std::_Exit(3);
  }
  const cli::QueryOutcome next = verification.check({"E<> P(1).cs", "", 0}, false, {});
  if (next.verdict != cli::Verdict::Satisfied) {
    std::cerr << "the next query ended with verdict " << static_cast<int>(next.verdict) << '\n';
    std::_Exit(4);
  }
  std::_Exit(0);
}

TEST(VerifierTest, MemoryRunningOutEndsOneQueryAndTheNextStillRuns) {
  if (!test_support::ADDRESS_SPACE_LIMITS_WORK) {
    GTEST_SKIP() << "the sanitizer's allocator ends the process when its memory runs out";
  }
  // In a fresh process: address space that earlier tests of this executable
  // left mapped (thread stacks, arenas) would otherwise give the search room.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(checkBeyondTheAddressSpaceThenAgain(), ::testing::ExitedWithCode(0), "");
}

TEST(VerifierTest, BadInputIsOneLineNamingItAndNothingIsChecked) {
  TempDir dir;
  const std::string fischer = dir.file("fischer.xml", benchmodels::document(benchmodels::Model::Fischer, 2));
  const std::string broken = dir.file("broken.xml", modelWithError());
  const std::string notModel = dir.file("notes.xml", "<notes><note>hello</note></notes>");
  const std::string queries = dir.file("queries.q", "E<> P(1).cs\n\n// bad\nE<> P(1).nowhere\n");
  struct Case {
    std::vector<std::string> arguments;
    std::string err;  // the error line, or its start when it ends in "..."
  };
  const std::vector<Case> cases = {
      {{}, "zorvel-verify: no model given (usage: zorvel-verify [FLAGS] MODEL.xml [QUERIES])\n"},
      {{"--frobnicate", fischer}, "zorvel-verify: unknown flag --frobnicate (see --help)\n"},
      {{"--hash-size", "99", fischer},
       "zorvel-verify: invalid value '99' for --hash-size (expected an integer from 5 to 32)\n"},
      {{dir.path + "/missing.xml"}, "zorvel-verify: " + dir.path + "/missing.xml: cannot read the model\n"},
      {{dir.path}, "zorvel-verify: " + dir.path + ": cannot read the model: it is a directory\n"},
      {{fischer, dir.path + "/missing.q"}, "zorvel-verify: " + dir.path + "/missing.q: cannot read the query file\n"},
      {{notModel, "-q", "E<> true"}, notModel + ": document: error: ..."},
      {{broken, "-q", "E<> true"}, broken + ": template P, guard of the edge req -> wait: error: ..."},
      {{fischer, "-q", "E<> P(1).cs", "-q", "E<> P(1).nowhere"},
       "-q: error in query 'E<> P(1).nowhere': P(1) has no member named nowhere\n"},
      {{fischer, queries}, queries + ":4: error in query 'E<> P(1).nowhere': P(1) has no member named nowhere\n"},
      {{fischer, "-q", "E<> ("}, "-q: error in query 'E<> (': syntax error: unexpected end of the query\n"},
      {{fischer}, "zorvel-verify: " + fischer + ": no queries to check (give a query file or -q QUERY)\n"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(argumentText(test.arguments));
    const VerifierRun run = verify(test.arguments);
    EXPECT_EQ(run.status, cli::EXIT_INPUT_ERROR);
    EXPECT_EQ(run.out, "") << "something was checked";
    if (test.err.size() > 3 && test.err.compare(test.err.size() - 3, 3, "...") == 0) {
      EXPECT_EQ(run.err.rfind(test.err.substr(0, test.err.size() - 3), 0), 0u) << run.err;
    } else {
      EXPECT_EQ(run.err, test.err);
    }
  }
}

TEST(VerifierTest, QueryFileCommentsArePrintedWithTheirQueries) {
  TempDir dir;
  const std::string fischer = dir.file("fischer.xml", benchmodels::document(benchmodels::Model::Fischer, 2));
  const std::string queries =
      dir.file("queries.q", "// mutual exclusion\nA[] not (P(1).cs and P(2).cs)\n\n\nE<> P(2).cs\n");
  const VerifierRun run = verify({fischer, queries});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.rfind("// mutual exclusion\nA[] not (P(1).cs and P(2).cs)\n  satisfied\n", 0), 0u) << run.out;
  EXPECT_NE(run.out.find("\n\nE<> P(2).cs\n  satisfied\n"), std::string::npos) << run.out;
}

/** The letter and result text of the server's modelCheck reply, read as the client reads them. */
struct ServerAnswer {
  std::string letter;
  std::string result;
  /** The trace's first line: "-1 0 " without a trace, else its length and that of its loop. */
  std::string traceHeader;
  std::string reply;
};

ServerAnswer serverAnswer(server::Session& session, const std::string& query) {
  std::istringstream in(query + "\n.\n");
  std::ostringstream out;
  const server::CommandOutcome outcome = server::runCommand(server::handleModelCheck, session, in, out);
  ServerAnswer answer;
  answer.reply = out.str();
  if (outcome != server::CommandOutcome::Continue) {
    return answer;
  }
  std::size_t at = 0;
  std::string_view line;
  if (!fuzz::expectLine(answer.reply, at, "ok") || !fuzz::readLine(answer.reply, at, line)) {
    return answer;
  }
  answer.letter = line;
  const std::size_t end = fuzz::endOfTextField(answer.reply, at);
  if (end == fuzz::npos) {
    return answer;
  }
  for (std::size_t i = at; i + 2 < end; ++i) {
    answer.result += answer.reply[i];
    if (answer.reply[i] == '.') {
      ++i;  // the doubled dot
    }
  }
  at = end;
  if (fuzz::readLine(answer.reply, at, line)) {
    answer.traceHeader = line;
  }
  return answer;
}

const char* letterOf(cli::Verdict verdict) {
  switch (verdict) {
    case cli::Verdict::Satisfied:
      return "T";
    case cli::Verdict::NotSatisfied:
      return "F";
    case cli::Verdict::MaybeSatisfied:
      return "M";
    case cli::Verdict::MaybeNotSatisfied:
      return "N";
    default:
      return "E";
  }
}

TEST(VerifierTest, SameVerdictAndResultTextAsTheServerOnTheBenchmarkModels) {
  struct Document {
    std::string name;
    std::string text;
    std::vector<std::string> queries;
  };
  std::vector<Document> documents;
  for (const benchmodels::Model model : benchmodels::allModels()) {
    Document document{benchmodels::modelName(model), benchmodels::document(model, 3), {}};
    for (const benchmodels::Query& query : benchmodels::queries(model)) {
      document.queries.push_back(query.text());
    }
    // Value queries and the liveness family on every model.
    document.queries.push_back("A[] not deadlock");
    document.queries.push_back("E<> deadlock");
    if (model == benchmodels::Model::CsmaCd || model == benchmodels::Model::CsmaCdBroadcast) {
      document.queries.push_back("sup: Station(1).x");
      document.queries.push_back("E[] not Station(1).Wait");
    } else if (model == benchmodels::Model::Fddi) {
      document.queries.push_back("sup: Station(1).trt, Station(2).xA");
      document.queries.push_back("E[] not Station(1).q0");
      document.queries.push_back("Station(1).q1 --> Station(1).q4");
    } else {
      // The location names of the textbook form, or of the Tripakis-Yovine form.
      const bool ty = model == benchmodels::Model::FischerTripakisYovine;
      const std::string idle = ty ? "idle" : "A";
      const std::string request = ty ? "trying" : "req";
      const std::string wait = ty ? "waiting" : "wait";
      const std::string critical = ty ? "critical" : "cs";
      document.queries.push_back("sup{P(1)." + request + "}: P(1).x");
      document.queries.push_back("inf{P(2)." + wait + "}: P(2).x, P(1).x");
      document.queries.push_back("E[] not P(1)." + critical);
      document.queries.push_back("P(1)." + request + " --> P(1)." + wait);
      document.queries.push_back("A<> P(1)." + idle);
    }
    documents.push_back(std::move(document));
  }
  for (const bool trace : {false, true}) {
    for (const Document& document : documents) {
      server::ServerOptions options;
      if (trace) {
        options.traceKind = 1;
      }
      std::vector<ServerAnswer> answers;
      {
        server::Session session;
        session.options = options;
        std::istringstream upload(document.text + "\n.\n");
        std::ostringstream reply;
        server::handleNewXMLSystem3(session, upload, reply);
        ASSERT_NE(session.checker, nullptr) << document.name << ": " << reply.str();
        for (const std::string& query : document.queries) {
          answers.push_back(serverAnswer(session, query));
        }
      }
      cli::Verification verification(options);
      std::vector<cli::ModelProblem> problems;
      ASSERT_TRUE(verification.load(document.text, problems)) << document.name;
      for (std::size_t i = 0; i < document.queries.size(); ++i) {
        SCOPED_TRACE(document.name + " 3, trace " + std::to_string(trace) + ": " + document.queries[i]);
        const cli::QueryOutcome outcome = verification.check({document.queries[i], "", 0}, trace, {});
        ASSERT_FALSE(answers[i].letter.empty()) << answers[i].reply;
        EXPECT_EQ(letterOf(outcome.verdict), answers[i].letter) << outcome.error;
        EXPECT_EQ(server::replyText(outcome.result), answers[i].result);
        // The same trace, laid out state by state.
        const std::string header = outcome.trace == nullptr ? std::string("-1 0 ")
                                                            : std::to_string(outcome.trace->steps.size() - 1) + " " +
                                                                  std::to_string(outcome.trace->loopLength);
        EXPECT_EQ(header, answers[i].traceHeader);
      }
    }
  }
}
}  // namespace

namespace {
/** Two processes synchronising on a channel: one step with a guard, a synchronisation and an update. */
const char* const handshakeModel =
    "<nta><declaration>int y = 0; chan go;</declaration>"
    "<template><name>P</name><declaration>clock x;</declaration>"
    "<location id=\"a\"><name>A</name></location>"
    "<location id=\"b\"><name>B</name><label kind=\"invariant\">x &lt;= 3</label></location><init ref=\"a\"/>"
    "<transition><source ref=\"a\"/><target ref=\"b\"/><label kind=\"guard\">x &gt;= 1</label>"
    "<label kind=\"synchronisation\">go!</label><label kind=\"assignment\">y = 1, x = 0</label></transition>"
    "</template>"
    "<template><name>Q</name><location id=\"q0\"><name>Q0</name></location>"
    "<location id=\"q1\"><name>Q1</name></location><init ref=\"q0\"/>"
    "<transition><source ref=\"q0\"/><target ref=\"q1\"/><label kind=\"synchronisation\">go?</label></transition>"
    "</template><system>system P, Q;</system></nta>";

TEST(VerifierTest, TraceIsLaidOutStepByStepAndWrittenToAFile) {
  TempDir dir;
  const std::string model = dir.file("handshake.xml", handshakeModel);
  const std::string traces = dir.path + "/traces";
  const VerifierRun run = verify({"--trace", "some", "--trace-dir", traces, model, "-q", "E<> Q.Q1"});
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string layout =
      "  trace, 1 transition:\n"
      "    state 0:\n"
      "      locations: P.A Q.Q0\n"
      "      variables: y=0\n"
      "      clocks:    true\n"
      "    --> P: A -> B  {guard x >= 1; sync go!; update y := 1, x := 0}\n"
      "    --> Q: Q0 -> Q1  {sync go?}\n"
      "    state 1:\n"
      "      locations: P.B Q.Q1\n"
      "      variables: y=1\n"
      "      clocks:    P.x<=3\n";
  EXPECT_NE(run.out.find(layout), std::string::npos) << run.out;

  std::ifstream file(traces + "/query-1.trace");
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_EQ(text.str(),
            "query\tE<> Q.Q1\n"
            "state\t0\n"
            "location\tP.A\n"
            "location\tQ.Q0\n"
            "variable\ty=0\n"
            "zone\ttrue\n"
            "edge\tP\tA\tB\tx >= 1\tgo!\ty := 1, x := 0\n"
            "edge\tQ\tQ0\tQ1\t\tgo?\t\n"
            "state\t1\n"
            "location\tP.B\n"
            "location\tQ.Q1\n"
            "variable\ty=1\n"
            "zone\tP.x<=3\n");
}

// A trace directory without --trace used to be created and left empty; a
// version request used to be an unknown flag.
TEST(VerifierTest, VersionAndTraceDirectoryFlags) {
  TempDir dir;
  const std::string model = dir.file("handshake.xml", handshakeModel);
  const std::string traces = dir.path + "/traces";
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string outStart;  // the start of standard output
    std::string err;
    bool traceFile;  // traces/query-1.trace is written
  };
  const std::vector<Case> cases = {
      {{"--version"}, 0, "zorvel-verify " + std::string(base::VERSION_TEXT) + ", ", "", false},
      {{"--version", model, "-q", "E<> Q.Q1"}, 0, "zorvel-verify " + std::string(base::VERSION_TEXT) + ", ", "",
       false},
      {{"--trace-dir", traces, model, "-q", "E<> Q.Q1"}, 0, "E<> Q.Q1\n  satisfied\n", "", true},
      {{"--trace-dir", traces, "--trace", "shortest", model, "-q", "E<> Q.Q1"}, 0, "E<> Q.Q1\n  satisfied\n", "",
       true},
      {{"--trace", "none", "--trace-dir", traces, model, "-q", "E<> Q.Q1"},
       2,
       "",
       "zorvel-verify: --trace-dir writes traces, but --trace none asks for none\n",
       false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(argumentText(test.arguments));
    fs::remove_all(traces);
    const VerifierRun run = verify(test.arguments);
    EXPECT_EQ(run.status, test.status) << run.out << run.err;
    EXPECT_EQ(run.out.rfind(test.outStart, 0), 0u) << run.out;
    EXPECT_EQ(run.err, test.err);
    EXPECT_EQ(fs::exists(traces + "/query-1.trace"), test.traceFile);
    if (test.traceFile) {
      EXPECT_NE(run.out.find("  trace, 1 transition:\n"), std::string::npos) << run.out;
    }
    if (test.arguments.front() == "--version") {
      EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
    }
  }
}

/** The peak memory of each query in `out` ("..., 12.3 MB peak"), in megabytes, in order. */
std::vector<double> peaks(const std::string& out) {
  std::vector<double> megabytes;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t end = line.rfind(" peak");
    const std::size_t start = line.rfind(", ", end);
    if (end == std::string::npos || start == std::string::npos) {
      continue;
    }
    const std::string figure = line.substr(start + 2, end - start - 2);
    const double value = std::stod(figure);
    megabytes.push_back(figure.find("GB") != std::string::npos ? value * 1024 : value);
  }
  return megabytes;
}

// The peak of a query is what it needed itself: the states of the query
// before it are gone when it starts. Run as a program, so that nothing this
// test executable holds blurs the figures.
TEST(VerifierTest, SmallQueryAfterABigOneReportsItsOwnPeak) {
  if (base::ADDRESS_SANITIZER) {
    GTEST_SKIP() << "the sanitizer's allocator holds freed memory in quarantine: no release shows in the peak";
  }
  TempDir dir;
  const std::string fischer = dir.file("fischer.xml", benchmodels::document(benchmodels::Model::Fischer, 9));
  // One thread, and the default thread count (no flag).
  for (const std::string flag : {"--threads 1", ""}) {
    SCOPED_TRACE(flag);
    // Zones stored whole and a trace store: the big query holds well over
    // the 8 MB above which its states are released before the next query.
    const std::string command = std::string(ZORVEL_VERIFY_PATH) + " " + flag +
                                " --representation dbm --reduction none --trace some " + fischer +
                                " -q 'E<> P(1).req' -q 'A[] not (P(1).cs and P(2).cs)' -q 'E<> P(1).req'";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
      out.append(buffer, n);
    }
    EXPECT_EQ(::pclose(pipe), 0) << out;
    const std::vector<double> peak = peaks(out);
    ASSERT_EQ(peak.size(), 3u) << out;
    // The small query alone, the big one, the small one again. Its states
    // and zones must be gone; the heap of the worker threads of a parallel
    // search keeps part of its free memory, hence a third and not all.
    ASSERT_GT(peak[1], peak[0] + 10) << "the big query should need more than 10 MB of its own\n" << out;
    EXPECT_LT(peak[2], peak[1] - (peak[1] - peak[0]) / 3) << out;
  }
}

// What the README says of --extrapolation lower-upper: reachability stays
// exact, deadlock, liveness and sup/inf answers become "maybe" whatever the
// model, while automatic answers them exactly.
TEST(VerifierTest, LowerUpperExtrapolationAnswersMaybeWhereTheAbstractionCanAddRuns) {
  TempDir dir;
  const std::string fischer = dir.file("fischer.xml", benchmodels::document(benchmodels::Model::Fischer, 3));
  struct Case {
    std::string query;
    std::string automatic;   // the verdict line with automatic extrapolation
    std::string lowerUpper;  // and with lower-upper
  };
  const std::vector<Case> cases = {
      {"E<> P(1).cs", "  satisfied", "  satisfied"},
      {"A[] not (P(1).cs and P(2).cs)", "  satisfied", "  satisfied"},
      {"A[] not deadlock", "  satisfied", "  maybe not satisfied"},
      {"E<> deadlock", "  not satisfied", "  maybe satisfied"},
      {"E[] P(1).A", "  satisfied", "  maybe satisfied"},
      {"A<> P(1).cs", "  not satisfied", "  maybe not satisfied"},
      {"P(1).req --> P(1).wait", "  satisfied", "  maybe not satisfied"},
      {"sup{P(1).req}: P(1).x", "  satisfied", "  maybe satisfied"},
  };
  for (const Case& test : cases) {
    for (const std::string extrapolation : {"automatic", "lower-upper"}) {
      SCOPED_TRACE(extrapolation + ": " + test.query);
      const VerifierRun run = verify({"--extrapolation", extrapolation, fischer, "-q", test.query});
      const std::string verdict = extrapolation == "automatic" ? test.automatic : test.lowerUpper;
      EXPECT_EQ(run.out.rfind(test.query + "\n" + verdict + "\n", 0), 0u) << run.out << run.err;
    }
  }
}

/**
 * One process P with clock x: A (invariant x <= 4) -> B, guard x >= 1, reset
 * x; B (invariant x <= 2) has no edge, so time stops there; A -> C, guard
 * x >= 2; C has no invariant and no edge, so time passes there for ever;
 * A -> L and L -> A (invariant x <= 1 in L, x reset on each) go round.
 */
const char* const endingsModel =
    "<nta><declaration></declaration>"
    "<template><name>P</name><declaration>clock x;</declaration>"
    "<location id=\"a\"><name>A</name><label kind=\"invariant\">x &lt;= 4</label></location>"
    "<location id=\"b\"><name>B</name><label kind=\"invariant\">x &lt;= 2</label></location>"
    "<location id=\"c\"><name>C</name></location>"
    "<location id=\"l\"><name>L</name><label kind=\"invariant\">x &lt;= 1</label></location><init ref=\"a\"/>"
    "<transition><source ref=\"a\"/><target ref=\"b\"/><label kind=\"guard\">x &gt;= 1</label>"
    "<label kind=\"assignment\">x = 0</label></transition>"
    "<transition><source ref=\"a\"/><target ref=\"c\"/><label kind=\"guard\">x &gt;= 2</label></transition>"
    "<transition><source ref=\"a\"/><target ref=\"l\"/><label kind=\"assignment\">x = 0</label></transition>"
    "<transition><source ref=\"l\"/><target ref=\"a\"/><label kind=\"assignment\">x = 0</label></transition>"
    "</template><system>system P;</system></nta>";

// A liveness trace that ends where time passes for ever says so at its last
// state; one that ends in a deadlock or goes round a loop does not.
TEST(VerifierTest, TraceThatEndsInEndlessDelaySaysSo) {
  TempDir dir;
  const std::string model = dir.file("endings.xml", endingsModel);
  struct Case {
    std::string query;
    std::string verdict;
    std::string lastState;  // the header of the trace's last state
  };
  const std::vector<Case> cases = {
      {"P.A --> P.B || P.L", "not satisfied",
       "state 1 (from here, time can pass without end and `P.B || P.L` never holds):"},
      {"A<> (P.B || P.L)", "not satisfied",
       "state 1 (from here, time can pass without end and `P.B || P.L` never holds):"},
      {"E[] not P.B and not P.L", "satisfied",
       "state 1 (from here, time can pass without end and `not P.B and not P.L` holds throughout):"},
      // Time stops in B: a deadlock, not an endless delay.
      {"E[] not P.C and not P.L", "satisfied", "state 1:"},
      {"P.A --> P.C || P.L", "not satisfied", "state 1:"},
      // Round A and L for ever.
      {"A<> P.B or P.C", "not satisfied", "state 2:"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.query);
    const VerifierRun run = verify({"--trace", "some", model, "-q", test.query});
    EXPECT_EQ(run.out.rfind(test.query + "\n  " + test.verdict + "\n", 0), 0u) << run.out << run.err;
    const std::size_t last = run.out.rfind("    state ");
    ASSERT_NE(last, std::string::npos) << run.out;
    EXPECT_EQ(run.out.substr(last + 4, run.out.find('\n', last) - last - 4), test.lastState) << run.out;
    EXPECT_EQ(run.out.find("from here"), run.out.rfind("from here")) << "said once at most\n" << run.out;
  }
  // The trace file ends with the same.
  const std::string traces = dir.path + "/traces";
  const VerifierRun run = verify({"--trace-dir", traces, model, "-q", "P.A --> P.B || P.L"});
  EXPECT_EQ(run.status, cli::EXIT_NOT_SATISFIED) << run.err;
  std::ifstream file(traces + "/query-1.trace");
  std::stringstream text;
  text << file.rdbuf();
  const std::string endless = "\nendless\tnever\tP.B || P.L\n";
  EXPECT_EQ(text.str().rfind(endless), text.str().size() - endless.size()) << text.str();
}

TEST(VerifierTest, JsonHasOneObjectPerQuery) {
  TempDir dir;
  const std::string model = dir.file("handshake.xml", handshakeModel);
  const VerifierRun run =
      verify({"--json", "--trace", "some", model, "-q", "E<> Q.Q1", "-q", "A[] y == 0", "-q", "sup: P.x"});
  EXPECT_EQ(run.status, 1) << run.err;
  std::vector<std::string> lines;
  std::istringstream in(run.out);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  ASSERT_EQ(lines.size(), 3u) << run.out;
  EXPECT_EQ(lines[0].rfind("{\"bounds\":null,\"explored\":", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("\"query\":\"E<> Q.Q1\""), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("\"verdict\":\"satisfied\""), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("\"trace\":{\"loop_length\":0,\"steps\":[{\"locations\":[\"P.A\",\"Q.Q0\"]"),
            std::string::npos)
      << lines[0];
  EXPECT_NE(lines[1].find("\"verdict\":\"not satisfied\""), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find("\"feedback\":\"sup{1}:\\nP.x < inf\\n\""), std::string::npos) << lines[2];
}

TEST(VerifierTest, ModelProblemsAreNamedByTemplateAndLabel) {
  TempDir dir;
  struct Case {
    std::string from;
    std::string to;
    std::string where;
  };
  const std::vector<Case> cases = {
      {"int y = 0;", "int y = 0;\nint z = nothing;", "global declarations, line 2"},
      {"<declaration>clock x;", "<declaration>clock x; bool b = 2 +;", "template P, declarations, line 1"},
      {"x &gt;= 1</label>", "x &gt;= nothing</label>", "template P, guard of the edge A -> B"},
      {"go?</label>", "stop?</label>", "template Q, synchronisation of the edge Q0 -> Q1"},
      {"x &lt;= 3</label>", "x &lt;= 3 &amp;&amp; nothing</label>", "template P, invariant of the location B"},
      {"system P, Q;", "system P, R;", "system declarations, line 1"},
  };
  for (const Case& test : cases) {
    std::string document = handshakeModel;
    document.replace(document.find(test.from), test.from.size(), test.to);
    SCOPED_TRACE(document);
    const std::string model = dir.file("model.xml", document);
    const VerifierRun run = verify({model, "-q", "E<> Q.Q1"});
    EXPECT_EQ(run.status, cli::EXIT_INPUT_ERROR);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind(model + ": " + test.where + ": error: ", 0), 0u) << run.err;
  }
}

/**
 * P sends on `go` along A -> B with `guard` and `update` (A has the
 * invariant x <= 5, so that runs of the stochastic semantics can end); Q
 * receives. `channel` declares go.
 */
std::string refusalModel(const std::string& channel, const std::string& guard, const std::string& update) {
  return "<nta><declaration>" + channel +
         "</declaration>"
         "<template><name>P</name><declaration>clock x, y;</declaration>"
         "<location id=\"a\"><name>A</name><label kind=\"invariant\">x &lt;= 5</label></location>"
         "<location id=\"b\"><name>B</name></location><init ref=\"a\"/>"
         "<transition><source ref=\"a\"/><target ref=\"b\"/><label kind=\"guard\">" +
         guard + "</label><label kind=\"synchronisation\">go!</label><label kind=\"assignment\">" + update +
         "</label></transition></template>"
         "<template><name>Q</name><location id=\"q0\"><name>Q0</name></location>"
         "<location id=\"q1\"><name>Q1</name></location><init ref=\"q0\"/>"
         "<transition><source ref=\"q0\"/><target ref=\"q1\"/><label kind=\"synchronisation\">go?</label>"
         "</transition></template><system>system P, Q;</system></nta>";
}

/** The lines of a text report that give a verdict or an error, in order. */
std::string verdictLines(const std::string& out) {
  std::string verdicts;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("  ", 0) == 0 && line.rfind("   ", 0) != 0 && line.find(" peak") == std::string::npos) {
      verdicts += line + "\n";
    }
  }
  return verdicts;
}

// A model the checks refuse is answered in the user's terms: the construct
// that keeps it from symbolic checking, with its edge, once at load when no
// query kind can be checked on it, else in each refused query; a refused
// extrapolation names the flag as it was given.
TEST(VerifierTest, RefusalsNameTheConstructOrTheFlagThatCausesThem) {
  TempDir dir;
  const std::string realOnly =
      " computes with real values (template P, update of the edge A -> B); only statistical queries can be checked "
      "on such a model\n";
  const std::string urgentOnly =
      "  error: symbolic queries cannot be checked on this model: an edge on an urgent channel has a clock guard "
      "(template P, synchronisation of the edge A -> B); only statistical queries can be checked on such a model\n";
  const std::string lowerUpper =
      " cannot be used with constraints on clock differences, which this model or query has (use automatic, none or "
      "difference)\n";
  struct Case {
    std::string model;
    std::vector<std::string> flags;  // before the model
    std::vector<std::string> queries;
    int status;
    std::string err;       // with MODEL for the model's path
    std::string verdicts;  // the verdict and error lines of the report
  };
  const std::vector<Case> cases = {
      // A clock given a clock plus a constant: real-valued code. Statistical
      // queries still run, so each symbolic query names the update.
      {refusalModel("broadcast chan go;", "x &gt;= 1", "y = x + 1"),
       {},
       {"E<> true", "A[] not deadlock", "simulate 1 [<=5] {P.x}"},
       2,
       "",
       "  error: symbolic queries cannot be checked on this model: 'y = x + 1'" + realOnly +
           "  error: symbolic queries cannot be checked on this model: 'y = x + 1'" + realOnly + "  satisfied\n"},
      // With a plain channel the statistical queries are refused too: one error at load.
      {refusalModel("chan go;", "x &gt;= 1", "y = x + 1"),
       {},
       {"E<> true"},
       2,
       "MODEL: template P, update of the edge A -> B: error: no query can be checked on this model: symbolic queries "
       "refuse it because 'y = x + 1' computes with real values, statistical queries because all channels must be "
       "broadcast\n",
       ""},
      // A clock guard on an urgent broadcast channel: a warning at load, the
      // edge in each symbolic query's error, the statistical queries checked.
      {refusalModel("urgent broadcast chan go;", "x &gt;= 1", "y = 0"),
       {},
       {"E<> true", "simulate 1 [<=5] {P.x}", "sup: P.x"},
       2,
       "MODEL: template P, synchronisation of the edge A -> B: warning: Clock guards are not allowed on urgent "
       "edges\n",
       urgentOnly + "  satisfied\n" + urgentOnly},
      // On a plain urgent channel no query can be checked: the warning becomes one error.
      {refusalModel("urgent chan go;", "x &gt;= 1", "y = 0"),
       {},
       {"E<> true"},
       2,
       "MODEL: template P, synchronisation of the edge A -> B: error: no query can be checked on this model: symbolic "
       "queries refuse it because an edge on an urgent channel has a clock guard, statistical queries because all "
       "channels must be broadcast\n",
       ""},
      // A clock difference under a local extrapolation chosen by the flag.
      {refusalModel("chan go;", "x - y &gt;= 1", "y = 0"),
       {"--extrapolation", "lower-upper"},
       {"E<> Q.Q1", "A[] not deadlock"},
       2,
       "",
       "  error: --extrapolation lower-upper" + lowerUpper + "  error: --extrapolation lower-upper" + lowerUpper},
      {refusalModel("chan go;", "x - y &gt;= 1", "y = 0"),
       {"--extrapolation=local"},
       {"E<> Q.Q1"},
       2,
       "",
       "  error: --extrapolation local" + lowerUpper},
      // The driver's own choice of extrapolation is never refused.
      {refusalModel("chan go;", "x - y &gt;= 1", "y = 0"), {}, {"E<> Q.Q1"}, 1, "", "  not satisfied\n"},
  };
  const ScopedVariable variable(server::THREADS_VARIABLE, nullptr);
  for (const Case& test : cases) {
    const std::string model = dir.file("model.xml", test.model);
    for (const std::vector<std::string>& threads : {std::vector<std::string>{}, {"--threads", "1"}}) {
      std::vector<std::string> arguments = threads;
      arguments.insert(arguments.end(), test.flags.begin(), test.flags.end());
      arguments.push_back(model);
      for (const std::string& query : test.queries) {
        arguments.insert(arguments.end(), {"-q", query});
      }
      SCOPED_TRACE(test.model + argumentText(arguments));
      const VerifierRun run = verify(arguments);
      EXPECT_EQ(run.status, test.status) << run.out << run.err;
      std::string err = test.err;
      for (std::size_t at = err.find("MODEL"); at != std::string::npos; at = err.find("MODEL", at + model.size())) {
        err.replace(at, 5, model);
      }
      EXPECT_EQ(run.err, err);
      EXPECT_EQ(verdictLines(run.out), test.verdicts) << run.out;
    }
  }
}
}  // namespace

namespace {
/** A run of the verifier with what reached the process's standard error besides the run's error stream. */
struct CapturedRun {
  VerifierRun run;
  std::string rawErr;
};

CapturedRun verifyCapturingStderr(const std::vector<std::string>& arguments) {
  testing::internal::CaptureStderr();
  CapturedRun captured;
  captured.run = verify(arguments);
  captured.rawErr = testing::internal::GetCapturedStderr();
  return captured;
}

// A document that is not XML is one line: the file, the line of the fault
// and the XML library's reason; nothing else reaches standard error and
// nothing is checked.
TEST(VerifierTest, DocumentsThatAreNotXmlAreOneLineWithTheLineAndTheReason) {
  TempDir dir;
  struct Case {
    std::string text;
    std::string err;  // after "FILE:"
  };
  const std::vector<Case> cases = {
      {"<nta>\n<declaration>int v;</declaration>\n<template>\n<name>P</name>\n</templat>\n</nta>\n",
       "5: error: Opening and ending tag mismatch: template line 3 and templat"},
      {"<nta>\n<declaration>int v;</declaration>\n", "3: error: Premature end of data in tag nta line 1"},
      {"<nta><template><name>P</name><location id=\"a\"/><init ref=\"a\"/>\n<transition><source ref=\"a\"/>"
       "<target ref=\"a\"/>\n<label kind=\"guard\">v > 1 && v < 3</label></transition></template></nta>",
       "3: error: xmlParseEntityRef: no name"},
      {"<nta></nta>\n<nta/>\n", "2: error: Extra content at the end of the document"},
      {"two plain\nlines of text\n", "1: error: Start tag expected, '<' not found"},
      {"", "1: error: Document is empty"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.text);
    const std::string model = dir.file("model.xml", test.text);
    const CapturedRun captured = verifyCapturingStderr({model, "-q", "E<> true"});
    EXPECT_EQ(captured.run.status, cli::EXIT_INPUT_ERROR);
    EXPECT_EQ(captured.run.out, "");
    EXPECT_EQ(captured.run.err, model + ":" + test.err + "\n");
    EXPECT_EQ(captured.rawErr, "");
  }
}

// Texts beyond the XML library's default limit of 10 MB: the model reader
// takes them, and so does every other reading of the document. (The limit
// holds for a text that the library builds in pieces, as it does around
// character references.)
TEST(VerifierTest, DocumentsWithHugeTextsAreReadWhole) {
  TempDir dir;
  std::string huge = "int y = 0; chan go;\n";
  for (const std::string line = "// y &lt; 1 " + std::string(88, '-') + "\n"; huge.size() < 10'500'000;) {
    huge += line;
  }
  std::string document = handshakeModel;
  document.replace(document.find("int y = 0; chan go;"), std::string("int y = 0; chan go;").size(), huge);
  document.insert(document.rfind("</nta>"), "<queries><query><formula>E&lt;&gt; Q.Q1</formula></query></queries>");
  std::string withError = document;
  withError.replace(withError.find("x &gt;= 1</label>"), std::string("x &gt;= 1</label>").size(),
                    "x &gt;= nothing</label>");
  struct Case {
    std::string name;
    std::string text;
    int status;
    std::string out;  // the start of the output
    std::string err;  // the start of the error stream, after "FILE: "
  };
  const std::vector<Case> cases = {
      {"queries of the document", document, 0, "E<> Q.Q1\n  satisfied\n", ""},
      {"an error in a guard", withError, cli::EXIT_INPUT_ERROR, "", "template P, guard of the edge A -> B: error: "},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const std::string model = dir.file("huge.xml", test.text);
    const CapturedRun captured = verifyCapturingStderr({model});
    EXPECT_EQ(captured.run.status, test.status) << captured.run.err;
    EXPECT_EQ(captured.run.out.rfind(test.out, 0), 0u) << captured.run.out;
    if (test.err.empty()) {
      EXPECT_EQ(captured.run.err, "");
    } else {
      EXPECT_EQ(captured.run.err.rfind(model + ": " + test.err, 0), 0u) << captured.run.err;
    }
    EXPECT_EQ(captured.rawErr, "");
  }
}

// A query that does not parse says what was written where the parse stopped
// and what could have come there, never the grammar's token names.
TEST(VerifierTest, QuerySyntaxErrorsSayWhatWasWrittenAndWhatWasExpected) {
  TempDir dir;
  const std::string model = dir.file("handshake.xml", handshakeModel);
  struct Case {
    std::string query;
    std::string error;  // after "error in query '...': "
  };
  const std::vector<Case> cases = {
      {"simulate [<=10] {P.x}", "syntax error: unexpected '[', a number expected"},
      {"E<> Q.Q1 <? <?", "syntax error: unexpected '<?'"},
      {"E<> Q.Q1)", "syntax error: unexpected ')', the end of the query expected"},
      {"sup{Q.Q1} P.x", "syntax error: unexpected 'P', ':' expected"},
      {"Pr[<=10; 3](<> Q.Q1)", "syntax error: unexpected ';', ']' expected"},
      {"Pr[<=10](<> Q.Q1) >=", "syntax error: unexpected end of the query, a decimal number expected"},
      {"E<> Q.Q1 and", "syntax error: unexpected end of the query"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.query);
    const VerifierRun run = verify({model, "-q", test.query});
    EXPECT_EQ(run.status, cli::EXIT_INPUT_ERROR);
    EXPECT_EQ(run.err, "-q: error in query '" + test.query + "': " + test.error + "\n");
  }
}
}  // namespace
