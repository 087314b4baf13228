// The --json output checked against the field tables of the README: every
// line of every query kind, error and warning has only documented fields,
// of the documented types, and every documented field shows up somewhere.
#include "cli/JsonReport.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bench/support/BenchModels.h"
#include "cli/Verifier.h"
#include "tests/cli/InProcessRun.h"
#include "tests/support/TempDir.h"
#include "verifier/ParallelReachability.h"

namespace jsonreport_test {
namespace fs = std::filesystem;
using nlohmann::json;

// Some expected values further down, such as 738 runs or the supremum 4 of id, hold for this
// example model, so an edit to it can call for new numbers there.
const std::string fischerPath = std::string(ZORVEL_SOURCE_DIR) + "/examples/fischer.xml";

using clitest::InProcessRun;
using clitest::runInProcess;

// Used for SCOPED_TRACE messages: {"--json", "-q"} becomes " '--json' '-q'". Quotes inside an
// argument are not escaped.
std::string commandText(const std::vector<std::string>& arguments) {
  std::string text;
  for (const std::string& argument : arguments) {
    text += " '" + argument + "'";
  }
  return text;
}

// Expects one complete JSON value per line. json::parse throws on anything else, a blank line
// included, so stray text in the output fails the calling test. Empty output gives an empty
// vector, which is why callers check the size before they index or loop.
std::vector<json> jsonLines(const std::string& out) {
  std::vector<json> objects;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    objects.push_back(json::parse(line));
  }
  return objects;
}

using testsupport::TempDir;

/** One table of the README: field path -> the types it may have ("string", "null", "absent", ...). */
using FieldTable = std::map<std::string, std::set<std::string>>;

/** The table whose header row starts with `header` ("| result field |"), read from README.md. */
FieldTable readmeTable(const std::string& header) {
  // When the README cannot be opened, the loop below never runs and the table comes back empty.
  // The caller asserts against that.
  std::ifstream readme(std::string(ZORVEL_SOURCE_DIR) + "/README.md");
  FieldTable table;
  bool inTable = false;
  for (std::string line; std::getline(readme, line);) {
    if (line.rfind(header, 0) == 0) {
      inTable = true;
      continue;
    }
    // Passes over everything before the header row, and the dashed separator row below it.
    if (!inTable || line.rfind("|---", 0) == 0) {
      continue;
    }
    // The first line that is not a row with a backquoted name ends the table, so a later table in
    // the README is not mixed in.
    if (line.rfind("| `", 0) != 0) {
      break;
    }
    // | `name` | type or type | meaning |
    const std::size_t nameEnd = line.find('`', 3);
    // The name starts at index 3, after the bar, the blank and the backquote. In "| `kind` |
    // string or null | ..." nameEnd is 7, the name is "kind", and the next "| " is found at 9, so
    // the types start at 11 and run up to the following " |".
    const std::string name = line.substr(3, nameEnd - 3);
    const std::size_t typeStart = line.find("| ", nameEnd) + 2;
    const std::string types = line.substr(typeStart, line.find(" |", typeStart) - typeStart);
    // A name listed in two rows gets the types of both, since they share one set.
    std::set<std::string>& alternatives = table[name];
    // Splits at " or ". For "string or null", 14 characters long, the first round takes "string"
    // and moves to 10, the second finds no separator, takes "null" and sets the position to 15,
    // which ends the loop.
    for (std::size_t at = 0; at <= types.size();) {
      const std::size_t next = types.find(" or ", at);
      alternatives.insert(types.substr(at, next == std::string::npos ? std::string::npos : next - at));
      at = next == std::string::npos ? types.size() + 1 : next + 4;
    }
  }
  return table;
}

// Translates the type words of the README into checks on a JSON value. "integer" refuses a
// floating-point value even when it is whole, while "number" takes both kinds.
bool hasType(const json& value, const std::string& type) {
  if (type == "string") {
    return value.is_string();
  }
  if (type == "integer") {
    return value.is_number_integer();
  }
  if (type == "number") {
    return value.is_number();
  }
  if (type == "boolean") {
    return value.is_boolean();
  }
  if (type == "object") {
    return value.is_object();
  }
  if (type == "array") {
    return value.is_array();
  }
  if (type == "array of strings") {
    if (!value.is_array()) {
      return false;
    }
    // An empty array passes, as it holds no item that is not a string.
    for (const json& item : value) {
      if (!item.is_string()) {
        return false;
      }
    }
    return true;
  }
  if (type == "null") {
    return value.is_null();
  }
  // "absent" ends here, as does a word this function does not know: neither matches a value that
  // is present. "absent" only matters to the search for missing fields in checkFields.
  return false;
}

/**
 * Checks `object`'s fields under `prefix` against the table (recursing into
 * objects and arrays of objects); the paths met with a value that is not
 * null go to `seen`.
 */
void checkFields(const json& object, const std::string& prefix, const FieldTable& table, std::set<std::string>& seen) {
  // First direction: the fields the table demands at this level must be there, unless "absent" is
  // among their types.
  for (const auto& [name, types] : table) {
    // A row belongs to this level when nothing after the prefix leads deeper. With the prefix
    // "statistics.", "statistics.runs" is direct and "statistics.probability.lower" is not. Deeper
    // rows are checked when the recursion reaches their parent, so a parent that is null demands
    // none of them.
    const bool direct = name.rfind(prefix, 0) == 0 && name.find_first_of(".[", prefix.size()) == std::string::npos;
    if (direct && !object.contains(name.substr(prefix.size())) && types.count("absent") == 0) {
      ADD_FAILURE() << "missing " << name << " in " << object.dump();
    }
  }
  // Second direction: whatever the object holds must have a row in the table and a value of one of
  // its types.
  for (const auto& [key, value] : object.items()) {
    const std::string path = prefix + key;
    const auto row = table.find(path);
    if (row == table.end()) {
      ADD_FAILURE() << "undocumented field " << path << " in " << object.dump();
      continue;
    }
    bool typed = false;
    for (const std::string& type : row->second) {
      typed = typed || hasType(value, type);
    }
    EXPECT_TRUE(typed) << path << " is " << value.dump() << ", not of the types the README gives";
    // A null does not count as seen, so a documented field that is null in every run is still
    // reported at the end of the test. An empty array or object does count.
    if (!value.is_null()) {
      seen.insert(path);
    }
    // The recursion builds paths the way the README spells them: "statistics." for the members of
    // an object, "plots[]." for those of the objects in an array. Array items that are not objects
    // are left to hasType.
    if (value.is_object()) {
      checkFields(value, path + ".", table, seen);
    } else if (value.is_array()) {
      for (const json& item : value) {
        if (item.is_object()) {
          checkFields(item, path + "[].", table, seen);
        }
      }
    }
  }
}

/** A model whose template P has two parameters, a local array and a global one. */
const char* const instanceModel =
    "<nta><declaration>int a[2]; typedef int[0,1] r_t;</declaration>"
    "<template><name>P</name><parameter>const r_t i, const r_t j</parameter>"
    "<declaration>clock x; int b[2]; int c;</declaration>"
    "<location id=\"l0\"><name>L0</name><label kind=\"invariant\">x &lt;= 3</label></location>"
    "<location id=\"l1\"><name>L1</name></location><init ref=\"l0\"/>"
    "<transition><source ref=\"l0\"/><target ref=\"l1\"/><label kind=\"guard\">x &gt;= 1</label>"
    "<label kind=\"assignment\">b[1] = 1, a[i] = 1, c = 2</label></transition></template>"
    "<template><name>Q</name><parameter>const r_t k</parameter><declaration>int b[2];</declaration>"
    "<location id=\"q\"><name>Q0</name></location><init ref=\"q\"/></template>"
    "<system>system P, Q;</system></nta>";

// Checks the output and the README against each other. Each line of each run is compared with the
// result or the error table, and the names met are collected, so that at the end a row nobody
// produced is a failure too. A new output field therefore needs a row in the README, and a new row
// needs a case here that gives it a value.
TEST(JsonReportTest, EveryQueryKindAndErrorFollowsTheReadmeTables) {
  const FieldTable results = readmeTable("| result field |");
  const FieldTable errors = readmeTable("| error field |");
  // With an empty table the closing loop would have no rows to go through and would pass without
  // checking anything.
  ASSERT_FALSE(results.empty());
  ASSERT_FALSE(errors.empty());
  TempDir dir;
  const std::string broken = dir.file("broken.xml",
                                      "<nta><declaration>int x = nothing;</declaration>"
                                      "<template><name>T</name><location id=\"a\"/><init ref=\"a\"/></template>"
                                      "<system>system T;</system></nta>");
  // The second query names a member P(1) does not have, so the run with this file is expected to
  // end with status 2 although its first query is fine.
  const std::string queries = dir.file("queries.q", "// reach\nE<> P(1).cs\nE<> P(1).nowhere\n");
  struct Case {
    std::vector<std::string> arguments;
    int status;
  };
  const std::vector<Case> cases = {
      {{fischerPath, "--trace", "some", "-q", "E<> P(1).cs", "-q", "A[] not deadlock", "-q", "E[] not P(1).cs", "-q",
        "A<> P(1).cs", "-q", "P(1).req --> P(1).wait"},
       1},
      {{fischerPath, "-q", "sup{P(1).wait}: P(1).x", "-q", "inf{P(1).cs}: P(1).x, id", "-q", "sup{false}: P(1).x"}, 0},
      {{fischerPath, "--plot", dir.path + "/plots", "-q", "Pr[<=100](<> P(1).cs)", "-q", "Pr[<=100]([] id < 5)", "-q",
        "Pr[<=100](<> P(1).cs) >= 0.5", "-q", "Pr[<=100](<> P(1).cs) >= Pr[<=1](<> P(2).cs)", "-q",
        "E[<=100; 20](max: id)", "-q", "simulate 2 [<=10] {id, P(1).x}", "-q", "MITL (P(1).A U[0;5] P(1).req)"},
       0},
      {{fischerPath, "queries.q-does-not-exist"}, 2},
      {{fischerPath, dir.file("query-file.q", "// reach\nE<> P(1).cs\n")}, 0},
      {{fischerPath, queries}, 2},
      {{"--frobnicate", fischerPath}, 2},
      {{broken, "-q", "E<> true"}, 2},
      // A query that fails while it is checked (no rates: no stochastic semantics) has its error as a field.
      {{dir.file("norates.xml", benchmodels::document(benchmodels::Model::Fischer, 2)), "-q", "Pr[<=10](<> P(1).cs)"},
       2},
  };
  // Declared outside both loops: a field needs a value in only one of the runs, not in every case.
  std::set<std::string> seenResults;
  std::set<std::string> seenErrors;
  // The empty string stands for a run without --threads, so every case runs once with the default
  // and once with a single thread.
  for (const std::string threads : {"", "1"}) {
    for (const Case& test : cases) {
      std::vector<std::string> arguments = test.arguments;
      // Both insertions go to the front, so the finished command reads --threads 1 --json and then
      // the case's own arguments.
      arguments.insert(arguments.begin(), "--json");
      if (!threads.empty()) {
        arguments.insert(arguments.begin(), {"--threads", threads});
      }
      SCOPED_TRACE(commandText(arguments));
      const InProcessRun run = runInProcess(arguments);
      EXPECT_EQ(run.status, test.status) << run.out;
      // Holds for the failing cases as well: with --json their errors arrive on standard output.
      EXPECT_EQ(run.err, "");
      const std::vector<json> objects = jsonLines(run.out);
      // Without this a silent run would pass, as the loop below would have nothing to check.
      EXPECT_FALSE(objects.empty());
      for (const json& object : objects) {
        // The field "kind" tells the two sorts of line apart. A result that gained a field of that
        // name would be checked against the error table.
        if (object.contains("kind")) {
          checkFields(object, "", errors, seenErrors);
        } else {
          checkFields(object, "", results, seenResults);
        }
      }
    }
  }
  // The tables list nothing that the output never holds.
  for (const auto& [table, seen] : {std::pair{&results, &seenResults}, std::pair{&errors, &seenErrors}}) {
    for (const auto& row : *table) {
      EXPECT_EQ(seen->count(row.first), 1u) << row.first << " never showed up with a value";
    }
  }
}
/** The interval "[lo,hi]" of a values entry. */
std::pair<double, double> intervalOf(const std::string& text) {
  // For "[0.5,0.75]" the comma is at 4, so the first number is the 3 characters from index 1. The
  // second piece is "0.75]", where std::stod stops at the bracket. Text without a number makes
  // std::stod throw.
  const std::size_t comma = text.find(',');
  return {std::stod(text.substr(1, comma - 1)), std::stod(text.substr(comma + 1))};
}

// Each case runs one query and compares the value at one JSON pointer with the expected one. A
// last run with three queries then compares the numeric fields with the same numbers in the
// readable text, and looks for the plot files on disk.
TEST(JsonReportTest, ResultsAreFieldsAScriptReadsWithoutParsingText) {
  TempDir dir;
  const std::string instances = dir.file("instances.xml", instanceModel);
  struct Case {
    std::vector<std::string> arguments;  // one query
    std::string pointer;                 // into its object
    json expected;
  };
  // Builds a complete entry of "bounds", so a missing or additional member fails the comparison.
  // The bound is null both when the expression is unbounded and when the condition is never met,
  // and only the two flags tell these apart.
  const auto bound = [](const char* expression, json value, bool strict, bool unbounded, bool neverMet) {
    return json{{"expression", expression},
                {"bound", value},
                {"strict", strict},
                {"unbounded", unbounded},
                {"never_met", neverMet}};
  };
  // A list of one bound is written json::array: braces around one json
  // make an array with GCC and a copy of the element with clang.
  const std::vector<Case> cases = {
      {{fischerPath, "-q", "sup{P(1).wait}: P(1).x"}, "/bounds", json::array({bound("P(1).x", nullptr, false, true, false)})},
      {{fischerPath, "-q", "inf{P(1).cs}: P(1).x, id"},
       "/bounds",
       {bound("P(1).x", 2, true, false, false), bound("id", 1, false, false, false)}},
      {{fischerPath, "-q", "sup{false}: P(1).x"}, "/bounds", json::array({bound("P(1).x", nullptr, false, false, true)})},
      {{fischerPath, "-q", "sup: id"}, "/bounds", json::array({bound("id", 4, false, false, false)})},
      {{instances, "-q", "sup: P(1,0).b[1], Q(1).b[0], a[1]"},
       "/bounds",
       {bound("P(1,0).b[1]", 1, false, false, false), bound("Q(1).b[0]", 0, false, false, false),
        bound("a[1]", 1, false, false, false)}},
      {{fischerPath, "-q", "E<> P(1).cs"}, "/bounds", nullptr},
      {{fischerPath, "-q", "E<> P(1).cs"}, "/statistics", nullptr},
      {{fischerPath, "-q", "Pr[<=100](<> P(1).cs)"}, "/statistics/runs", 738},
      {{fischerPath, "-q", "Pr[<=100](<> P(1).cs)"}, "/statistics/confidence", 0.95},
      {{fischerPath, "--alpha", "0.1", "-q", "Pr[<=100](<> P(1).cs)"}, "/statistics/confidence", 0.9},
      {{fischerPath, "-q", "Pr[<=100](<> P(1).cs)"}, "/statistics/hypothesis", nullptr},
      {{fischerPath, "-q", "Pr[<=100](<> P(1).cs) >= 0.5"}, "/statistics/hypothesis", "accepted"},
      {{fischerPath, "-q", "Pr[<=1](<> P(1).cs) >= 0.9"}, "/statistics/hypothesis", "rejected"},
      {{fischerPath, "-q", "Pr[<=100](<> P(1).cs) >= 0.5"}, "/statistics/probability", nullptr},
      {{fischerPath, "-q", "Pr[<=100](<> P(1).cs) >= Pr[<=1](<> P(2).cs)"}, "/statistics/hypothesis", "accepted"},
      {{fischerPath, "-q", "Pr[<=1](<> P(1).cs) >= Pr[<=100](<> P(2).cs)"}, "/statistics/hypothesis", "rejected"},
      // Neither side ever holds: the two cannot be told apart.
      {{fischerPath, "-q", "Pr[<=1](<> P(1).cs) >= Pr[<=1](<> P(2).cs)"}, "/statistics/hypothesis", "inconclusive"},
      {{fischerPath, "-q", "E[<=100; 200](max: id)"},
       "/statistics/expected",
       {{"extreme", "max"}, {"value", 4}, {"lower", 4}, {"upper", 4}}},
      {{fischerPath, "-q", "E[<=100; 200](max: id)"}, "/statistics/runs", 200},
      {{fischerPath, "-q", "E[<=10; 30](min: id)"}, "/statistics/expected/extreme", "min"},
      // One run bounds no mean.
      {{fischerPath, "-q", "E[<=10; 1](max: P(1).x)"}, "/statistics/expected/lower", nullptr},
      {{fischerPath, "-q", "E[<=10; 1](max: P(1).x)"}, "/statistics/confidence", nullptr},
      {{fischerPath, "-q", "simulate 3 [<=10] {id, P(1).x}"}, "/statistics/runs", 3},
      {{fischerPath, "-q", "simulate 3 [<=10] {id, P(1).x}"},
       "/plots",
       {{{"title", "Simulations (3)"}, {"files", json::array()}}}},
      {{fischerPath, "--plot", dir.path, "-q", "simulate 3 [<=10] {id, P(1).x}"},
       "/plots/0/files",
       {dir.path + "/query-1-1-simulations-3.svg", dir.path + "/query-1-1-simulations-3.csv"}},
      {{fischerPath, "-q", "E<> P(1).cs"}, "/plots", json::array()},
  };
  // The expected values are the same in both rounds, so sampled results, such as the 738 runs,
  // must agree between the default and a single thread.
  for (const std::string threads : {"", "1"}) {
    for (const Case& test : cases) {
      std::vector<std::string> arguments = test.arguments;
      arguments.insert(arguments.begin(), "--json");
      if (!threads.empty()) {
        arguments.insert(arguments.begin(), {"--threads", threads});
      }
      SCOPED_TRACE(commandText(arguments) + " " + test.pointer);
      const InProcessRun run = runInProcess(arguments);
      EXPECT_EQ(run.err, "");
      const std::vector<json> objects = jsonLines(run.out);
      // Stops the test here, because the next check indexes the first object.
      ASSERT_EQ(objects.size(), 1u) << run.out;
      // A pointer that leads nowhere yields "missing", which keeps a field that is absent apart
      // from one that is present and null. Numbers compare by value, so an expected 4 also matches
      // 4.0.
      EXPECT_EQ(objects[0].value(json::json_pointer(test.pointer), json("missing")), test.expected) << run.out;
    }
  }
  // The numbers are those of the text: a probability's interval, an expected value's.
  TempDir plots;
  // The results come in the order of the queries: objects[0] is the probability, objects[1] the
  // MITL formula and objects[2] the expected value.
  const InProcessRun run = runInProcess({"--json", "--plot", plots.path, fischerPath, "-q", "Pr[<=100](<> P(1).cs)", "-q",
                                   "MITL (P(1).A U[0;5] P(1).req)", "-q", "E[<=10; 100](max: P(1).x)"});
  const std::vector<json> objects = jsonLines(run.out);
  ASSERT_EQ(objects.size(), 3u) << run.out;
  const auto [lower, upper] = intervalOf(objects[0]["values"][0]);
  EXPECT_NEAR(objects[0]["statistics"]["probability"]["lower"].get<double>(), lower, 1e-6);
  EXPECT_NEAR(objects[0]["statistics"]["probability"]["upper"].get<double>(), upper, 1e-6);
  const std::string mitl = objects[1]["feedback"];
  // The MITL interval is read out of the feedback sentence, so rewording that sentence around " in
  // [" breaks this check.
  const std::size_t open = mitl.find(" in [");
  ASSERT_NE(open, std::string::npos) << mitl;
  // The bracket is the fifth character of " in [", at open + 4, and the length includes the
  // closing one. In "p in [0.1,0.3]" open is 1 and the closing bracket is at 13, so 9 characters
  // from index 5 give "[0.1,0.3]".
  const auto [mitlLower, mitlUpper] = intervalOf(mitl.substr(open + 4, mitl.find(']', open) - open - 3));
  EXPECT_NEAR(objects[1]["statistics"]["probability"]["lower"].get<double>(), mitlLower, 1e-6);
  EXPECT_NEAR(objects[1]["statistics"]["probability"]["upper"].get<double>(), mitlUpper, 1e-6);
  // Below 100, rounding to six digits moves a value by at most 0.00005, which the tolerance of
  // 1e-4 covers.
  const json& expected = objects[2]["statistics"]["expected"];
  // The text has six significant digits.
  EXPECT_NEAR(expected["value"].get<double>(), std::stod(objects[2]["values"][0].get<std::string>()), 1e-4);
  // Strict comparisons, so the 100 runs must not all have the same maximum: equal samples can give
  // an interval of no width, as the expected value of id above shows with 4 for all three numbers.
  EXPECT_LT(expected["lower"].get<double>(), expected["value"].get<double>());
  EXPECT_GT(expected["upper"].get<double>(), expected["value"].get<double>());
  // Each plot lists its two files, which exist.
  ASSERT_EQ(objects[0]["plots"].size(), 7u);
  for (const json& plot : objects[0]["plots"]) {
    ASSERT_EQ(plot["files"].size(), 2u) << plot.dump();
    for (const json& file : plot["files"]) {
      EXPECT_TRUE(fs::is_regular_file(file.get<std::string>())) << file;
    }
  }
}

// Runs each failing command twice, as text and with --json. The status must stay the same, while
// the message moves from standard error to a single object on standard output.
TEST(JsonReportTest, ErrorsAreObjectsOnStandardOutputWithTheTextsStatus) {
  TempDir dir;
  const std::string broken = dir.file("broken.xml",
                                      "<nta><declaration>int x = nothing;</declaration>"
                                      "<template><name>T</name><location id=\"a\"/><init ref=\"a\"/></template>"
                                      "<system>system T;</system></nta>");
  const std::string queries = dir.file("queries.q", "E<> P(1).cs\n\n// bad\nE<> P(1).nowhere\n");
  struct Case {
    std::vector<std::string> arguments;
    // Compared as a whole, so a field left out here must be absent from the output, not null:
    // "query" appears only in the cases whose source is a query.
    json expected;  // the fields of the one line
  };
  const std::vector<Case> cases = {
      {{"--frobnicate", fischerPath},
       {{"kind", "error"},
        {"source", "flags"},
        {"file", nullptr},
        {"where", nullptr},
        {"message", "unknown flag --frobnicate (see --help)"}}},
      {{"--threads", "0", fischerPath},
       {{"kind", "error"},
        {"source", "flags"},
        {"file", nullptr},
        {"where", nullptr},
        {"message", "invalid value '0' for --threads (expected an integer from 1 to 1024)"}}},
      {{dir.path + "/missing.xml"},
       {{"kind", "error"},
        {"source", "input"},
        {"file", nullptr},
        {"where", nullptr},
        {"message", dir.path + "/missing.xml: cannot read the model"}}},
      {{fischerPath, "-q", "E<> P(1).nowhere"},
       {{"kind", "error"},
        {"source", "query"},
        {"file", nullptr},
        {"where", "-q"},
        {"query", "E<> P(1).nowhere"},
        {"message", "P(1) has no member named nowhere"}}},
      {{fischerPath, queries},
       {{"kind", "error"},
        {"source", "query"},
        {"file", queries},
        {"where", queries + ":4"},
        {"query", "E<> P(1).nowhere"},
        {"message", "P(1) has no member named nowhere"}}},
      {{broken, "-q", "E<> true"},
       {{"kind", "error"},
        {"source", "model"},
        {"file", broken},
        {"where", "global declarations, line 1"},
        {"message", "Unknown identifier: nothing"}}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(commandText(test.arguments));
    const InProcessRun text = runInProcess(test.arguments);
    std::vector<std::string> arguments = test.arguments;
    arguments.insert(arguments.begin(), "--json");
    const InProcessRun run = runInProcess(arguments);
    // Comparing with the text run first shows whether --json alone changed the status. The next
    // line then pins the value itself.
    EXPECT_EQ(run.status, text.status);
    EXPECT_EQ(run.status, cli::EXIT_INPUT_ERROR);
    EXPECT_EQ(run.err, "");
    EXPECT_NE(text.err, "");
    const std::vector<json> objects = jsonLines(run.out);
    ASSERT_EQ(objects.size(), 1u) << run.out;
    EXPECT_EQ(objects[0], test.expected);
  }
}
}  // namespace jsonreport_test
