/*
 * Turns the arguments of zorvel-verify into a CommandLine, and renders the help, version and
 * option texts that go with it. Four static tables pair flag names with pointers to members of
 * ServerOptions; the parser writes through those pointers and the help text reads the defaults
 * through them, so a new table row is both parsed and listed without further code. Flags with
 * special handling are matched by name in parseCommandLine and described by hand in usageText, so
 * those two must be changed together. Parsing is one pass over the arguments followed by checks
 * that span several flags, and refused input leaves by throwing UsageError.
 */
#include "cli/CommandLine.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <sstream>

#include "base/Version.h"
#include "server/ThreadCount.h"

namespace cli {
namespace {
/** One readable value of a choice flag and the option value it stands for. */
struct Choice {
  const char* word;
  // Stored in the option as it stands and not derived from the position in the list: "closest" is
  // the fourth word of --order but stands for 5.
  int32_t value;
};

/** A flag whose value is one word of a fixed list. */
struct ChoiceFlag {
  const char* name;
  std::vector<Choice> choices;
  // A pointer to member, so one row serves any ServerOptions object: the parser applies it to the
  // options being filled, usageText to a default-constructed set.
  int32_t server::ServerOptions::*field;
  const char* help;
};

// Built on the first call and shared from then on, so callers may keep the reference.
const std::vector<ChoiceFlag>& choiceFlags() {
  static const std::vector<ChoiceFlag> flags = {
      {"--order",
       {{"breadth", 0}, {"depth", 1}, {"random-depth", 2}, {"closest", 5}},
       &server::ServerOptions::searchOrder,
       "search order"},
      {"--reduction",
       {{"none", 0}, {"conservative", 1}, {"aggressive", 2}, {"extreme", 3}},
       &server::ServerOptions::reduction,
       "state-space reduction"},
      {"--representation",
       {{"dbm", 0}, {"compact", 1}, {"under-approximation", 2}, {"over-approximation", 3}},
       &server::ServerOptions::representation,
       "state-space representation"},
      {"--extrapolation",
       {{"automatic", 0}, {"none", 1}, {"difference", 2}, {"local", 3}, {"lower-upper", 4}},
       &server::ServerOptions::extrapolation,
       "zone extrapolation"},
  };
  return flags;
}

/** A switch flag (on or off). */
struct SwitchFlag {
  const char* name;
  bool server::ServerOptions::*field;
  const char* help;
};

const std::vector<SwitchFlag>& switchFlags() {
  static const std::vector<SwitchFlag> flags = {
      {"--reuse", &server::ServerOptions::reuse, "reuse the explored state space between queries"},
      {"--smc-parametric", &server::ServerOptions::smcParametric, "parametric comparison of two probabilities"},
      {"--modest", &server::ServerOptions::modest, "the updates of a transition all read the state before it"},
  };
  return flags;
}

/** How a number flag bounds its value. */
enum class Range { Probability, Positive, NonNegative };

/** A statistical parameter with a real value. */
struct RealFlag {
  const char* name;
  double server::ServerOptions::*field;
  // Decides both the accepted interval and the wording of the refusal in parseReal.
  Range range;
  const char* help;
};

// Only the bucket width admits 0, because there 0 has a meaning of its own; the Probability rows
// exclude both 0 and 1.
const std::vector<RealFlag>& realFlags() {
  static const std::vector<RealFlag> flags = {
      {"--delta-minus", &server::ServerOptions::deltaMinus, Range::Probability,
       "indifference region below the bound of a hypothesis test"},
      {"--delta-plus", &server::ServerOptions::deltaPlus, Range::Probability,
       "indifference region above the bound of a hypothesis test"},
      {"--alpha", &server::ServerOptions::alpha, Range::Probability, "probability of false negatives"},
      {"--beta", &server::ServerOptions::beta, Range::Probability, "probability of false positives"},
      {"--epsilon", &server::ServerOptions::epsilon, Range::Probability, "half-width of a probability estimate"},
      {"--u0", &server::ServerOptions::u0, Range::Positive, "lower ratio bound of a comparison"},
      {"--u1", &server::ServerOptions::u1, Range::Positive, "upper ratio bound of a comparison"},
      {"--bucket-width", &server::ServerOptions::bucketWidth, Range::NonNegative,
       "histogram bucket width (0: chosen from the sample)"},
      {"--time-step", &server::ServerOptions::timeStep, Range::Positive, "time step of the statistical checkers"},
  };
  return flags;
}

/** An integer option and its accepted range. */
struct IntegerFlag {
  const char* name;
  int32_t server::ServerOptions::*field;
  // Both bounds are inclusive, and parseInteger quotes them in its refusal.
  int32_t low;
  int32_t high;
  const char* help;
};

// The upper bound of --bucket-count is the largest int32_t, so in effect that row only rules out
// negative counts.
const std::vector<IntegerFlag>& integerFlags() {
  static const std::vector<IntegerFlag> flags = {
      {"--hash-size", &server::ServerOptions::hashSize, 5, 32, "hash table size as a power of two"},
      {"--bucket-count", &server::ServerOptions::bucketCount, 0, 2147483647,
       "histogram bucket count (0: chosen from the sample)"},
      {"--resolution", &server::ServerOptions::resolution, 256, 20000, "resolution of simulation plots"},
  };
  return flags;
}

// Unlike the values in choiceFlags, these are indexes into the arrays kinds and criteria in
// parseCommandLine, so the three lists must keep the same order and length.
const std::vector<Choice>& traceChoices() {
  // Each word stands for a trace kind and an optimality criterion at once,
  // as the server's trace option does.
  static const std::vector<Choice> choices = {{"none", 0}, {"some", 1}, {"shortest", 2}, {"fastest", 3}};
  return choices;
}

// Joins the words as in "none|some|shortest", for refusals and for the help text. The separator is
// left out while the result is still empty, which relies on the first word not being empty.
std::string choiceWords(const std::vector<Choice>& choices) {
  std::string words;
  for (const Choice& choice : choices) {
    words += (words.empty() ? "" : "|") + std::string(choice.word);
  }
  return words;
}

// Matches the whole word and its case, so "Breadth" or a shortened word is refused with the list
// of accepted words.
int32_t lookupChoice(const std::string& flag, const std::vector<Choice>& choices, const std::string& value) {
  for (const Choice& choice : choices) {
    if (value == choice.word) {
      return choice.value;
    }
  }
  throw UsageError("invalid value '" + value + "' for " + flag + " (expected " + choiceWords(choices) + ")");
}

// The reverse of lookupChoice. A value without a word yields "?" rather than an exception, so the
// help text can still be printed if a default is not in its table.
const char* choiceWord(const std::vector<Choice>& choices, int32_t value) {
  for (const Choice& choice : choices) {
    if (choice.value == value) {
      return choice.word;
    }
  }
  return "?";
}

double parseReal(const std::string& flag, const std::string& value, Range range) {
  char* end = nullptr;
  // strtod sets errno on a range error but does not reset it on success, so a leftover value would
  // make a good number look bad.
  errno = 0;
  const double number = std::strtod(value.c_str(), &end);
  // The end pointer must reach the end of the text, which refuses "0.5x"; isfinite refuses "inf"
  // and "nan", which strtod itself accepts.
  const bool read = !value.empty() && end == value.c_str() + value.size() && errno == 0 && std::isfinite(number);
  const bool inRange = range == Range::Probability ? number > 0 && number < 1
                       : range == Range::Positive  ? number > 0
                                                   : number >= 0;
  if (!read || !inRange) {
    const char* expected = range == Range::Probability ? "a number strictly between 0 and 1"
                           : range == Range::Positive  ? "a positive number"
                                                       : "a number of at least 0";
    throw UsageError("invalid value '" + value + "' for " + flag + " (expected " + expected + ")");
  }
  return number;
}

int32_t parseInteger(const std::string& flag, const std::string& value, int32_t low, int32_t high) {
  char* end = nullptr;
  errno = 0;
  // The bounds are checked on the wide value, before the cast. Narrowed first, 4294967301 would
  // typically become 5 and pass as a --hash-size. Base 10 is fixed, so "010" is ten and "0x10" is
  // refused at the x.
  const long long number = std::strtoll(value.c_str(), &end, 10);
  if (value.empty() || end != value.c_str() + value.size() || errno != 0 || number < low || number > high) {
    throw UsageError("invalid value '" + value + "' for " + flag + " (expected an integer from " + std::to_string(low) +
                     " to " + std::to_string(high) + ")");
  }
  return static_cast<int32_t>(number);
}

// Stream formatting drops trailing zeros, giving 0.05 where std::to_string would give 0.050000.
std::string numberText(double x) {
  std::ostringstream text;
  text << x;
  return text.str();
}
}  // namespace

// Flags take effect from left to right: a repeated flag replaces its earlier value, while repeated
// -q flags add up. Operands are only collected during the pass and judged after it, so flags may
// stand before, between or after them.
CommandLine parseCommandLine(const std::vector<std::string>& arguments) {
  CommandLine line;
  std::vector<std::string> operands;
  bool onlyOperands = false;
  // Tells an explicit --trace none from no --trace at all, which the check of --trace-dir below
  // needs.
  bool traceGiven = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string flag = arguments[i];
    // A lone "-" and an empty argument count as operands. After "--" so does everything else,
    // which allows a model path that begins with a dash.
    if (onlyOperands || flag.empty() || flag[0] != '-' || flag == "-") {
      operands.push_back(flag);
      continue;
    }
    if (flag == "--") {
      onlyOperands = true;
      continue;
    }
    // "--flag=value" and "--flag value" alike.
    std::optional<std::string> inlineValue;
    // Only long flags are split, and at the first equals sign, so "--query=A[] x==1" keeps "A[]
    // x==1" whole as its value. "-q=..." is not split and ends as an unknown flag.
    if (const std::size_t equals = flag.find('='); flag.rfind("--", 0) == 0 && equals != std::string::npos) {
      // The value has to be copied out before resize cuts it off the flag.
      inlineValue = flag.substr(equals + 1);
      flag.resize(equals);
    }
    // Without an inline value this advances i past the next argument, whatever it looks like, so
    // "--seed -5" hands "-5" to the seed check. Call it at most once per flag, and only after the
    // flag has matched; a second call would swallow another argument.
    auto value = [&]() -> std::string {
      if (inlineValue) {
        return *inlineValue;
      }
      if (i + 1 >= arguments.size()) {
        throw UsageError("missing value for " + flag);
      }
      return arguments[++i];
    };
    // Makes "--json=1" an error instead of silently dropping the value.
    auto noValue = [&] {
      if (inlineValue) {
        throw UsageError(flag + " takes no value");
      }
    };

    if (flag == "-h" || flag == "--help") {
      noValue();
      line.help = true;
      continue;
    }
    if (flag == "--version") {
      noValue();
      line.version = true;
      continue;
    }
    if (flag == "--json") {
      noValue();
      line.json = true;
      continue;
    }
    if (flag == "-q" || flag == "--query") {
      line.queries.push_back(value());
      continue;
    }
    if (flag == "--trace") {
      // Splits the index from traceChoices into two options: "shortest" is 2 and gives kind 2 with
      // criterion 3, "fastest" is 3 and gives the same kind 2 with criterion 1.
      static constexpr int32_t kinds[] = {0, 1, 2, 2};
      static constexpr int32_t criteria[] = {0, 0, 3, 1};
      const int32_t trace = lookupChoice(flag, traceChoices(), value());
      line.options.traceKind = kinds[trace];
      line.options.traceCriterion = criteria[trace];
      traceGiven = true;
      continue;
    }
    if (flag == "--threads") {
      // Held in a variable because the refusal quotes it too, and value() must not be called
      // again.
      const std::string count = value();
      line.threads = server::parseThreadCount(count);
      if (!line.threads) {
        throw UsageError(server::threadCountRefusal(flag, count));
      }
      continue;
    }
    if (flag == "--seed") {
      const std::string text = value();
      // Wider than the result: before each digit the seed is at most 0xFFFFFFFF, so ten times that
      // plus nine still fits. For 4294967296 the last digit makes 429496729 * 10 + 6, one above
      // the limit, and read turns false for good.
      uint64_t seed = 0;
      bool read = !text.empty();
      for (const char c : text) {
        // Stop before the value could overflow, whatever the length of the text.
        read = read && c >= '0' && c <= '9' && (seed = seed * 10 + static_cast<uint64_t>(c - '0')) <= 0xFFFFFFFFull;
      }
      if (!read) {
        throw UsageError("invalid value '" + text + "' for " + flag + " (expected an integer from 0 to 4294967295)");
      }
      line.seed = static_cast<uint32_t>(seed);
      continue;
    }
    if (flag == "--trace-dir" || flag == "--plot") {
      std::string directory = value();
      // An empty directory has to be refused here, since an empty traceDir means further down that
      // the flag was not given.
      if (directory.empty()) {
        throw UsageError("missing value for " + flag);
      }
      (flag == "--plot" ? line.plotDir : line.traceDir) = std::move(directory);
      continue;
    }
    // The loops below do not stop at a match, so a flag name may occur in only one table row; a
    // second match would call value() again and take a further argument.
    bool known = false;
    for (const ChoiceFlag& choice : choiceFlags()) {
      if (flag == choice.name) {
        line.options.*choice.field = lookupChoice(flag, choice.choices, value());
        known = true;
      }
    }
    for (const SwitchFlag& toggle : switchFlags()) {
      if (flag == toggle.name) {
        // Switches reuse the word lookup with a list made on the spot, so a refusal reads
        // "expected on|off".
        line.options.*toggle.field = lookupChoice(flag, {{"on", 1}, {"off", 0}}, value()) != 0;
        known = true;
      }
    }
    for (const RealFlag& real : realFlags()) {
      if (flag == real.name) {
        line.options.*real.field = parseReal(flag, value(), real.range);
        known = true;
      }
    }
    for (const IntegerFlag& integer : integerFlags()) {
      if (flag == integer.name) {
        line.options.*integer.field = parseInteger(flag, value(), integer.low, integer.high);
        known = true;
      }
    }
    if (!known) {
      throw UsageError("unknown flag " + flag + " (see --help)");
    }
  }
  // Leaves before the operand checks, so that --help works without a model. Malformed flags have
  // already thrown by now, even next to --help.
  if (line.help || line.version) {
    return line;
  }
  if (!line.traceDir.empty()) {
    // A trace directory asks for traces: without --trace it gets some trace,
    // and an explicit "none" would leave it empty.
    if (!traceGiven) {
      // The same pair that --trace some stores.
      line.options.traceKind = 1;
      line.options.traceCriterion = 0;
    } else if (line.options.traceKind == 0) {
      throw UsageError("--trace-dir writes traces, but --trace none asks for none");
    }
  }
  if (operands.empty()) {
    throw UsageError("no model given (usage: zorvel-verify [FLAGS] MODEL.xml [QUERIES])");
  }
  if (operands.size() > 2) {
    throw UsageError("unexpected argument '" + operands[2] + "' (usage: zorvel-verify [FLAGS] MODEL.xml [QUERIES])");
  }
  line.modelPath = operands[0];
  // With neither a query file nor -q, both queryPath and queries stay as they were, which stands
  // for the queries stored in the document.
  if (operands.size() == 2) {
    if (!line.queries.empty()) {
      throw UsageError("a query file and -q cannot be given together");
    }
    line.queryPath = operands[1];
  }
  return line;
}

std::string usageText() {
  // Defaults shown for the table flags come from this object, so they follow a change in
  // ServerOptions by themselves.
  const server::ServerOptions defaults;
  std::ostringstream text;
  text << "Usage: zorvel-verify [FLAGS] MODEL.xml [QUERIES]\n"
          "Checks the queries of a model document: those of the file QUERIES (one query per line,\n"
          "blank lines and // comments skipped), those given with -q, or else those stored in the\n"
          "document.\n\n"
          "Exit status: 0 every query satisfied, 1 some query not satisfied or only maybe,\n"
          "2 an error in the model, a query or the command line, 3 memory ran out.\n\n"
          "Flags:\n"
          "  -q, --query QUERY        check QUERY (repeatable)\n"
          "  --trace none|some|shortest|fastest\n"
          "                           print a diagnostic trace of each query that has one (default none)\n"
          "  --trace-dir DIR          also write each trace to DIR/query-<n>.trace (without --trace:\n"
          "                           --trace some)\n"
          "  --plot DIR               write the plots of statistical queries to DIR as SVG and CSV\n"
          "  --json                   one JSON object per query and per error, on standard output\n"
          "  --threads N              worker threads of a search, 1 to "
       << server::MAX_WORKER_THREADS
       << " (default the value of\n"
          "                           ZORVEL_THREADS, else the number of cores this process may\n"
          "                           run on)\n"
          "  --seed N                 seed of the runs of statistical queries, 0 to 4294967295\n"
          "                           (default chosen at random and shown with each such query)\n"
          "  -h, --help               this text\n"
          "  --version                the version of zorvel-verify\n";
  // Help starts in column 27, in line with the handwritten entries above. "  --reuse on|off" has
  // 16 characters and is padded with 11 spaces; a head of 27 or more, such as that of --order,
  // would leave no gap, so its help moves to an indented next line.
  auto line = [&text](const std::string& flag, const std::string& help, const std::string& initial) {
    std::string head = "  " + flag;
    if (head.size() < 27) {
      head.resize(27, ' ');
    } else {
      head += "\n" + std::string(27, ' ');
    }
    text << head << help << " (default " << initial << ")\n";
  };
  for (const ChoiceFlag& choice : choiceFlags()) {
    line(std::string(choice.name) + " " + choiceWords(choice.choices), choice.help,
         choiceWord(choice.choices, defaults.*choice.field));
  }
  for (const SwitchFlag& toggle : switchFlags()) {
    line(std::string(toggle.name) + " on|off", toggle.help, defaults.*toggle.field ? "on" : "off");
  }
  for (const IntegerFlag& integer : integerFlags()) {
    line(std::string(integer.name) + " N", integer.help, std::to_string(defaults.*integer.field));
  }
  for (const RealFlag& real : realFlags()) {
    line(std::string(real.name) + " X", real.help, numberText(defaults.*real.field));
  }
  return text.str();
}

// Gives a setting back in command-line form, such as "--order breadth". Flags outside the choice
// table, --trace among them, yield an empty string.
std::string choiceFlagText(const std::string& flag, const server::ServerOptions& options) {
  for (const ChoiceFlag& choice : choiceFlags()) {
    if (flag == choice.name) {
      return flag + " " + choiceWord(choice.choices, options.*choice.field);
    }
  }
  return {};
}

// The text brings its own line end, as usageText does.
std::string versionText() {
  return "zorvel-verify " + std::string(base::VERSION_TEXT) + ", " + base::RELEASE_MONTH + " " +
         std::to_string(base::RELEASE_YEAR) + "\n";
}
}  // namespace cli
