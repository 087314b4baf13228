// The end-to-end corpus: every model document of this folder (<model>.xml)
// with the queries of its case file (<model>.cases), checked through the
// two executables a user runs, as subprocesses: the server over its line
// protocol, as a modelling client drives it, and the command-line verifier.
// Each runs once with the thread count the process takes by itself (every
// core of its affinity mask) and once on one thread, since some faults show
// only on several threads and the unit tests compare replies on one.
//
// A case file holds one case a line (blank lines and lines starting with
// '#' are skipped):
//
//   query | options | expected | reason
//
// The fields are split at the last three '|' that stand between blanks (or
// end the line), so the query may hold "||"; an empty field is "| |".
// options: space-separated key=value pairs (order, representation,
// extrapolation, trace, reuse, reduction, with the verifier's flag values;
// empty for the defaults). expected: the verdict in words ("satisfied", "not
// satisfied", "maybe satisfied", "maybe not satisfied", "error"), optionally
// followed by a text in brackets that the result text must contain (a
// sup/inf bound, a probability interval, an expected value), and then by
// "verify [text]" where the verifier words that text its own way (it names
// a process instance P(1), as queries do, where the server writes P[1]).
// reason: why, worked out from the model.
//
// The server answers all the cases of a model in one conversation, in the
// file's order, the options set wherever they change; the verifier checks
// the cases of each option set in one run, and a case that must fail with
// an error in a run of its own (its exit status is then 2 whatever the
// others give, and a query refused before the checks stops the whole run).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/server/ServerClient.h"

namespace {
namespace fs = std::filesystem;
using server::testing::Conversation;
using server::testing::converseWithArguments;
using server::testing::visible;

/** One query of a case file. */
struct Case {
  int line = 0;
  std::string query;
  std::string options;
  std::string verdict;       // in words
  std::string result;        // a text the result must contain; empty: not checked
  std::string verifyResult;  // the verifier's text for `result`, where it differs; empty: the same
  std::string reason;
};

/** One option key: its server keyword, its values there, and the verifier's flag. */
struct OptionKey {
  const char* key;
  const char* serverKeyword;
  const char* serverDefault;
  std::map<std::string, std::string> serverValues;  // verifier value -> server value
  const char* flag;
};

const std::vector<OptionKey>& optionKeys() {
  static const std::vector<OptionKey> keys = {
      {"order", "order", "0", {{"breadth", "0"}, {"depth", "1"}, {"random-depth", "2"}, {"closest", "6"}}, "--order"},
      {"representation",
       "representation",
       "1",
       {{"dbm", "0"}, {"compact", "1"}, {"under-approximation", "2"}, {"over-approximation", "3"}},
       "--representation"},
      {"extrapolation",
       "extrapolation",
       "0",
       {{"automatic", "0"}, {"none", "1"}, {"difference", "2"}, {"local", "3"}, {"lower-upper", "4"}},
       "--extrapolation"},
      {"trace", "trace", "0", {{"none", "0"}, {"some", "1"}, {"shortest", "2"}, {"fastest", "3"}}, "--trace"},
      {"reuse", "reuse", "0", {{"off", "0"}, {"on", "1"}}, "--reuse"},
      {"reduction",
       "reduction",
       "1",
       {{"none", "0"}, {"conservative", "1"}, {"aggressive", "2"}, {"extreme", "3"}},
       "--reduction"},
  };
  return keys;
}

/** An option set parsed from a case's options field. */
struct Options {
  std::map<std::string, std::string> values;  // key -> verifier value
  std::string error;                          // a malformed field: what is wrong

  /** The setOptions command that sets every key (those not given to their defaults). */
  std::string serverCommand() const {
    std::string text = "setOptions\n";
    for (const OptionKey& key : optionKeys()) {
      const auto given = values.find(key.key);
      text += std::string(key.serverKeyword) + " " +
              (given == values.end() ? key.serverDefault : key.serverValues.at(given->second)) + "\n";
    }
    return text + ".\n";
  }

  std::vector<std::string> flags() const {
    std::vector<std::string> out;
    for (const OptionKey& key : optionKeys()) {
      const auto given = values.find(key.key);
      if (given != values.end()) {
        out.push_back(key.flag);
        out.push_back(given->second);
      }
    }
    return out;
  }
};

Options parseOptions(const std::string& field) {
  Options options;
  std::istringstream words(field);
  std::string word;
  while (words >> word) {
    const std::size_t equals = word.find('=');
    const std::string key = word.substr(0, equals);
    const std::string value = equals == std::string::npos ? "" : word.substr(equals + 1);
    const auto known = std::find_if(optionKeys().begin(), optionKeys().end(),
                                    [&](const OptionKey& k) { return key == k.key; });
    if (known == optionKeys().end() || known->serverValues.count(value) == 0) {
      options.error = "unknown option " + word;
      return options;
    }
    options.values[key] = value;
  }
  return options;
}

std::string trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) {
    return "";
  }
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

/**
 * The last field separator of `text`: a '|' after a blank and before a blank
 * or the end (so that "||" in a query is not one, and an empty field is
 * written "| |"); npos when there is none.
 */
std::size_t separatorBefore(const std::string& text) {
  for (std::size_t at = text.size(); at-- > 1;) {
    if (text[at] == '|' && text[at - 1] == ' ' && (at + 1 == text.size() || text[at + 1] == ' ')) {
      return at;
    }
  }
  return std::string::npos;
}

/** The cases of a case file; a malformed line becomes a failure in `problems`. */
std::vector<Case> readCases(const fs::path& file, std::vector<std::string>& problems) {
  std::vector<Case> cases;
  std::ifstream in(file);
  std::string text;
  int number = 0;
  while (std::getline(in, text)) {
    ++number;
    if (trimmed(text).empty() || trimmed(text)[0] == '#') {
      continue;
    }
    std::vector<std::string> fields;  // reason, expected, options (from the right)
    std::string rest = text;
    for (int i = 0; i < 3; ++i) {
      const std::size_t bar = separatorBefore(rest);
      if (bar == std::string::npos) {
        break;
      }
      fields.push_back(trimmed(rest.substr(bar + 1)));
      rest = rest.substr(0, bar);
    }
    if (fields.size() != 3 || trimmed(rest).empty()) {
      problems.push_back(file.filename().string() + ":" + std::to_string(number) + ": not query | options | expected | reason");
      continue;
    }
    Case c;
    c.line = number;
    c.query = trimmed(rest);
    c.options = fields[2];
    c.reason = fields[0];
    std::string expected = fields[1];
    if (const std::size_t verify = expected.find(" verify ["); verify != std::string::npos) {
      const std::size_t close = expected.rfind(']');
      c.verifyResult = close > verify + 9 ? expected.substr(verify + 9, close - verify - 9) : "";
      expected.resize(verify);
    }
    const std::size_t open = expected.find('[');
    c.verdict = trimmed(expected.substr(0, open));
    if (open != std::string::npos) {
      const std::size_t close = expected.rfind(']');
      c.result = close > open ? expected.substr(open + 1, close - open - 1) : "";
    }
    static const std::vector<std::string> verdicts = {"satisfied", "not satisfied", "maybe satisfied",
                                                      "maybe not satisfied", "error"};
    if (std::find(verdicts.begin(), verdicts.end(), c.verdict) == verdicts.end()) {
      problems.push_back(file.filename().string() + ":" + std::to_string(number) + ": unknown verdict " + c.verdict);
      continue;
    }
    const Options options = parseOptions(c.options);
    if (!options.error.empty()) {
      problems.push_back(file.filename().string() + ":" + std::to_string(number) + ": " + options.error);
      continue;
    }
    cases.push_back(c);
  }
  return cases;
}

/** What a channel answered to one case. */
struct Answer {
  std::string verdict;  // in words; empty: no answer
  std::string result;   // the result text (sup/inf bounds, intervals, values), or the error's text
};

/** The thread counts each executable runs with: its own choice, and one. */
struct ThreadSetting {
  const char* name;
  std::vector<std::string> arguments;
};

const std::vector<ThreadSetting>& threadSettings() {
  static const std::vector<ThreadSetting> settings = {{"default", {}}, {"1", {"--threads", "1"}}};
  return settings;
}

// Neither program may take its thread count from the environment of the
// test: the default run must use every core of the affinity mask.
const std::vector<std::string> kEnvironment = {"ZORVEL_THREADS"};
constexpr std::chrono::seconds kLimit(240);
constexpr int kConcurrentRuns = 3;  // programs of one model running at once  // a guard against a hang, not a measure of speed

/** The server's reply to `version`: the marker that ends every reply of a conversation. */
const std::string& versionReply() {
  static const std::string reply = [] {
    const Conversation none = converseWithArguments(ZORVEL_SERVER_PATH, {}, kEnvironment, "", kLimit);
    const Conversation one = converseWithArguments(ZORVEL_SERVER_PATH, {}, kEnvironment, "version\n", kLimit);
    return one.output.substr(none.output.size());
  }();
  return reply;
}

/** A result section's text without the protocol's dot doubling. */
std::string undotted(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if (text[i] == '.' && i + 1 < text.size() && text[i + 1] == '.') {
      ++i;
    }
  }
  return out;
}

/** The verdict and result of one modelCheck reply (up to its trace). */
Answer serverAnswer(const std::string& reply) {
  if (reply.rfind("error\n", 0) == 0) {
    return {"error", reply.substr(6)};
  }
  static const std::map<char, std::string> letters = {{'T', "satisfied"},
                                                      {'F', "not satisfied"},
                                                      {'M', "maybe satisfied"},
                                                      {'N', "maybe not satisfied"},
                                                      {'E', "error"}};
  if (reply.size() < 5 || reply.rfind("ok\n", 0) != 0 || reply[4] != '\n' || letters.count(reply[3]) == 0) {
    return {"unreadable reply " + visible(reply.substr(0, 200)), ""};
  }
  // The result section ends at its first line holding a single period.
  const std::size_t end = reply.find("\n.\n", 4);
  return {letters.at(reply[3]), undotted(reply.substr(5, end == std::string::npos ? std::string::npos : end - 4))};
}

/** The answers of one conversation: every case of `cases`, its options set before each change. */
std::vector<Answer> askServer(const std::string& document, const std::vector<Case>& cases,
                              const ThreadSetting& threads, std::string& failure) {
  const std::string& marker = versionReply();
  std::string input = "newXMLSystem3\n" + document + "\n.\nversion\n";
  std::string current = "\x01";  // no options set yet
  std::vector<bool> isOptions;
  for (const Case& c : cases) {
    if (c.options != current) {
      current = c.options;
      input += parseOptions(c.options).serverCommand() + "version\n";
      isOptions.push_back(true);
    }
    input += "modelCheck\n" + c.query + "\n.\nversion\n";
    isOptions.push_back(false);
  }
  const Conversation run = converseWithArguments(ZORVEL_SERVER_PATH, threads.arguments, kEnvironment, input, kLimit);
  std::vector<std::string> replies;
  std::size_t at = 0;
  for (;;) {
    const std::size_t found = run.output.find(marker, at);
    if (found == std::string::npos) {
      break;
    }
    replies.push_back(run.output.substr(at, found - at));
    at = found + marker.size();
  }
  if (at < run.output.size()) {
    replies.push_back(run.output.substr(at));  // the last words of a server that ended early
  }
  if (run.exitCode != 0) {
    failure = "the server ended with exit code " + std::to_string(run.exitCode) + ", standard error " +
              visible(run.errors.substr(0, 400));
  }
  if (replies.empty() || replies[0].find("ok\n") == std::string::npos) {
    failure += " the upload was answered " + visible(replies.empty() ? run.output : replies[0]);
  }
  std::vector<Answer> answers;
  for (std::size_t i = 0; i < isOptions.size(); ++i) {
    const std::size_t index = i + 1;
    const std::string reply = index < replies.size() ? replies[index] : std::string();
    if (isOptions[i]) {
      if (index < replies.size() && reply != "ok\n.\n") {
        failure += " setOptions was answered " + visible(reply);
      }
      continue;
    }
    answers.push_back(index < replies.size() ? serverAnswer(reply) : Answer{"no reply", ""});
  }
  return answers;
}

/** The value of the string field `name` of one JSON object line; empty when absent or not a string. */
std::string jsonString(const std::string& line, const std::string& name) {
  const std::string key = "\"" + name + "\":\"";
  std::size_t at = line.find(key);
  if (at == std::string::npos) {
    return "";
  }
  std::string value;
  for (at += key.size(); at < line.size() && line[at] != '"'; ++at) {
    if (line[at] == '\\' && at + 1 < line.size()) {
      const char escaped = line[++at];
      value += escaped == 'n' ? '\n' : escaped == 't' ? '\t' : escaped;
    } else {
      value += line[at];
    }
  }
  return value;
}

/** One verifier run: the answers to `cases` (all with the same options) and its exit status. */
std::vector<Answer> askVerifier(const std::string& modelPath, const std::vector<Case>& cases,
                                const ThreadSetting& threads, int& status, std::string& errors) {
  std::vector<std::string> arguments = threads.arguments;
  const std::vector<std::string> flags = parseOptions(cases.front().options).flags();
  arguments.insert(arguments.end(), flags.begin(), flags.end());
  arguments.push_back("--json");
  for (const Case& c : cases) {
    arguments.push_back("-q");
    arguments.push_back(c.query);
  }
  arguments.push_back(modelPath);
  const Conversation run = converseWithArguments(ZORVEL_VERIFY_PATH, arguments, kEnvironment, "", kLimit);
  status = run.exitCode;
  errors = run.errors;
  std::vector<Answer> answers;
  std::istringstream lines(run.output);
  std::string line;
  // A query refused before anything is checked gets no report, only an
  // error object naming it, and the run checks nothing.
  std::map<std::string, std::string> refusals;  // query -> message
  while (std::getline(lines, line) && answers.size() < cases.size()) {
    if (jsonString(line, "kind") == "error") {
      if (jsonString(line, "source") == "query") {
        refusals[jsonString(line, "query")] = jsonString(line, "message");
      }
      continue;
    }
    const std::string error = jsonString(line, "error");
    answers.push_back({jsonString(line, "verdict"), error.empty() ? jsonString(line, "feedback") : error});
  }
  for (std::size_t i = answers.size(); i < cases.size(); ++i) {
    const auto refusal = refusals.find(cases[i].query);
    answers.push_back(refusal == refusals.end() ? Answer{"no report", ""} : Answer{"error", refusal->second});
  }
  return answers;
}

/** The exit status the verifier must end with after `cases`. */
int expectedStatus(const std::vector<Case>& cases) {
  int status = 0;
  for (const Case& c : cases) {
    status = std::max(status, c.verdict == "error" ? 2 : c.verdict == "satisfied" ? 0 : 1);
  }
  return status;
}

/** The text the result of `c` must contain on `channel`. */
const std::string& expectedResult(const Case& c, const std::string& channel) {
  return channel == "verify" && !c.verifyResult.empty() ? c.verifyResult : c.result;
}

bool matches(const Case& c, const Answer& answer, const std::string& channel) {
  return answer.verdict == c.verdict && answer.result.find(expectedResult(c, channel)) != std::string::npos;
}

std::string describe(const std::string& model, const Case& c, const std::string& threads, const std::string& channel) {
  return model + ".cases:" + std::to_string(c.line) + " query " + visible(c.query) + ", options " +
         visible(c.options) + ", threads " + threads + ", " + channel + ": expected " + c.verdict +
         (expectedResult(c, channel).empty() ? "" : " [" + expectedResult(c, channel) + "]") + " (" + c.reason + ")";
}

std::string got(const Answer& answer) {
  // A statistical result holds its plots: its first lines say enough.
  return "got " + answer.verdict + " " + visible(answer.result.substr(0, 300));
}

/** The names of the models of the corpus: the case files of the folder, sorted. */
std::vector<std::string> modelNames() {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(ZORVEL_E2E_DIR)) {
    if (entry.path().extension() == ".cases") {
      names.push_back(entry.path().stem().string());
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

class Corpus : public ::testing::TestWithParam<std::string> {};

TEST_P(Corpus, EveryQueryGetsItsVerdictOnEveryChannel) {
  const std::string name = GetParam();
  const fs::path dir(ZORVEL_E2E_DIR);
  const std::string modelPath = (dir / (name + ".xml")).string();
  std::vector<std::string> problems;
  const std::vector<Case> cases = readCases(dir / (name + ".cases"), problems);
  for (const std::string& problem : problems) {
    ADD_FAILURE() << problem;
  }
  ASSERT_FALSE(cases.empty()) << name << ".cases holds no case";
  std::ifstream in(modelPath);
  ASSERT_TRUE(in) << "cannot read " << modelPath;
  std::stringstream document;
  document << in.rdbuf();

  // The verifier's runs: one for the cases of each option set, in their
  // order in the file, and one for each case that expects an error.
  std::vector<std::vector<Case>> groups;
  std::map<std::string, std::size_t> groupOfOptions;
  for (const Case& c : cases) {
    if (c.verdict == "error") {
      groups.push_back({c});
      continue;
    }
    const auto [entry, added] = groupOfOptions.try_emplace(c.options, groups.size());
    if (added) {
      groups.emplace_back();
    }
    groups[entry->second].push_back(c);
  }

  struct Run {
    std::string threads;
    std::string channel;
    std::vector<Case> cases;
    std::function<std::vector<Answer>(Run&)> ask;
    std::vector<Answer> answers;
    std::string failure;
    int status = 0;
    int expectedStatus = -1;  // the verifier's; -1 for the server
  };
  std::vector<Run> runs;
  for (const ThreadSetting& threads : threadSettings()) {
    Run& server = runs.emplace_back();
    server.threads = threads.name;
    server.channel = "server";
    server.cases = cases;
    server.ask = [&document, &threads](Run& run) { return askServer(document.str(), run.cases, threads, run.failure); };
    for (const std::vector<Case>& group : groups) {
      Run& verify = runs.emplace_back();
      verify.threads = threads.name;
      verify.channel = "verify";
      verify.cases = group;
      verify.expectedStatus = expectedStatus(group);
      verify.ask = [&modelPath, &threads](Run& run) {
        return askVerifier(modelPath, run.cases, threads, run.status, run.failure);
      };
    }
  }
  // A few runs at a time: each program starts as many search threads as
  // there are cores, and CTest runs the models side by side.
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  for (int i = 0; i < kConcurrentRuns; ++i) {
    workers.emplace_back([&runs, &next] {
      for (std::size_t at = next++; at < runs.size(); at = next++) {
        runs[at].answers = runs[at].ask(runs[at]);
      }
    });
  }
  for (std::thread& worker : workers) {
    worker.join();
  }
  for (const Run& run : runs) {
    const std::vector<Answer>& answers = run.answers;
    for (std::size_t i = 0; i < run.cases.size(); ++i) {
      EXPECT_TRUE(matches(run.cases[i], answers[i], run.channel))
          << describe(name, run.cases[i], run.threads, run.channel) << ", " << got(answers[i]);
    }
    if (run.expectedStatus < 0) {
      EXPECT_TRUE(run.failure.empty()) << name << ", threads " << run.threads << ", server: " << run.failure;
    } else {
      std::string queries;
      for (const Case& c : run.cases) {
        queries += " " + visible(c.query);
      }
      EXPECT_EQ(run.status, run.expectedStatus)
          << name << ", threads " << run.threads << ", verify, options " << visible(run.cases.front().options)
          << ", queries" << queries << ": exit status; standard error " << visible(run.failure.substr(0, 400));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Models, Corpus, ::testing::ValuesIn(modelNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string id = info.param;
                           std::replace_if(id.begin(), id.end(), [](char c) { return !std::isalnum(c); }, '_');
                           return id;
                         });
}  // namespace
