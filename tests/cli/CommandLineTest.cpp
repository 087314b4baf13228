/*
 * Checks the command-line parser from argument list to result: accepted lines must set the right
 * options, refused ones must raise UsageError with an exact message, and the help text must
 * mention the flags with their defaults. The first two tests are tables run by a loop, so a new
 * flag usually means a new row in each and a new fragment in the help test. Limits, defaults and
 * message wording are repeated here as literals and have to change together with the parser.
 */
#include "cli/CommandLine.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {
std::string joined(const std::vector<std::string>& arguments) {
  std::string text;
  for (const std::string& argument : arguments) {
    // The separator is left out only while the text is still empty. An empty argument therefore
    // shows up as a double space: "--threads", "" and "m.xml" give "--threads  m.xml".
    text += (text.empty() ? "" : " ") + argument;
  }
  return text;
}

// The words given on the command line become option numbers that do not simply follow their place
// in the list: closest is the fourth search order named in the messages, yet its number is 5.
TEST(CommandLineTest, FlagsSetTheOptionsTheServerWouldSet) {
  struct Case {
    std::vector<std::string> arguments;
    // A predicate instead of an expected object lets each row look at just the fields its flags
    // affect.
    std::function<bool(const cli::CommandLine&)> holds;
  };
  // Rows cover both spellings, "--flag value" and "--flag=value", and the outermost accepted
  // values: 5 for the hash size, 1024 for threads, 0 and 4294967295 for the seed. A repeated
  // --threads takes the last value, so 1 followed by 8 gives 8. Leading zeros do not count against
  // the range: "000000000007" is 7. After "--" an argument starting with a dash is the model path,
  // and --help or --version is accepted without a model.
  const std::vector<Case> cases = {
      {{"m.xml"},
       [](const cli::CommandLine& c) {
         // The server's initial values.
         return c.options.searchOrder == 0 && c.options.representation == 1 && c.options.reduction == 1 &&
                c.options.hashSize == 27 && c.options.traceKind == 0 && !c.options.reuse && c.modelPath == "m.xml" &&
                !c.threads && !c.seed;
       }},
      {{"--order", "depth", "m.xml"}, [](const cli::CommandLine& c) { return c.options.searchOrder == 1; }},
      {{"--order=closest", "m.xml"}, [](const cli::CommandLine& c) { return c.options.searchOrder == 5; }},
      {{"--representation", "dbm", "m.xml"}, [](const cli::CommandLine& c) { return c.options.representation == 0; }},
      {{"--extrapolation", "lower-upper", "m.xml"},
       [](const cli::CommandLine& c) { return c.options.extrapolation == 4; }},
      {{"--reduction", "none", "m.xml"}, [](const cli::CommandLine& c) { return c.options.reduction == 0; }},
      // The trace words stand for a kind and a criterion, as the server's trace option values 1 to 3.
      {{"--trace", "some", "m.xml"},
       [](const cli::CommandLine& c) { return c.options.traceKind == 1 && c.options.traceCriterion == 0; }},
      {{"--trace", "shortest", "m.xml"},
       [](const cli::CommandLine& c) { return c.options.traceKind == 2 && c.options.traceCriterion == 3; }},
      {{"--trace", "fastest", "m.xml"},
       [](const cli::CommandLine& c) { return c.options.traceKind == 2 && c.options.traceCriterion == 1; }},
      {{"--hash-size", "5", "m.xml"}, [](const cli::CommandLine& c) { return c.options.hashSize == 5; }},
      {{"--threads", "3", "m.xml"}, [](const cli::CommandLine& c) { return c.threads == 3; }},
      {{"--threads=1024", "m.xml"}, [](const cli::CommandLine& c) { return c.threads == 1024; }},
      {{"--threads", "1", "--threads", "8", "m.xml"}, [](const cli::CommandLine& c) { return c.threads == 8; }},
      {{"--seed", "0", "m.xml"}, [](const cli::CommandLine& c) { return c.seed == 0u; }},
      {{"--seed=4294967295", "m.xml"}, [](const cli::CommandLine& c) { return c.seed == 4294967295u; }},
      {{"--seed", "000000000007", "m.xml"}, [](const cli::CommandLine& c) { return c.seed == 7u; }},
      {{"--reuse", "on", "--modest", "on", "--smc-parametric", "off", "m.xml"},
       [](const cli::CommandLine& c) { return c.options.reuse && c.options.modest && !c.options.smcParametric; }},
      {{"--alpha", "0.01", "--epsilon", "0.1", "--u1", "2", "--bucket-width", "0", "m.xml"},
       [](const cli::CommandLine& c) {
         // Exact comparison of doubles works when the parser rounds the text to the same double as
         // the compiler does the literal. Zero is a valid bucket width, unlike for epsilon, which
         // must lie strictly between 0 and 1.
         return c.options.alpha == 0.01 && c.options.epsilon == 0.1 && c.options.u1 == 2 && c.options.bucketWidth == 0;
       }},
      {{"--resolution", "256", "--bucket-count", "10", "m.xml"},
       [](const cli::CommandLine& c) { return c.options.resolution == 256 && c.options.bucketCount == 10; }},
      {{"m.xml", "q.txt"}, [](const cli::CommandLine& c) { return c.queryPath == "q.txt"; }},
      {{"-q", "E<> a", "--query", "A[] b", "m.xml"},
       [](const cli::CommandLine& c) {
         // -q and --query are the same flag and add to one list, in the order given.
         return c.queries == std::vector<std::string>{"E<> a", "A[] b"};
       }},
      {{"--json", "--plot", "p", "--trace-dir", "t", "m.xml"},
       [](const cli::CommandLine& c) { return c.json && c.plotDir == "p" && c.traceDir == "t"; }},
      {{"--", "-odd.xml"}, [](const cli::CommandLine& c) { return c.modelPath == "-odd.xml"; }},
      {{"--help"}, [](const cli::CommandLine& c) { return c.help; }},
      {{"--version"}, [](const cli::CommandLine& c) { return c.version && !c.help; }},
      // A trace directory asks for a trace unless --trace chose one.
      {{"--trace-dir", "t", "m.xml"},
       [](const cli::CommandLine& c) { return c.options.traceKind == 1 && c.options.traceCriterion == 0; }},
      {{"--trace-dir", "t", "--trace", "fastest", "m.xml"},
       [](const cli::CommandLine& c) { return c.options.traceKind == 2 && c.options.traceCriterion == 1; }},
  };
  for (const Case& test : cases) {
    // The assertion below is shared by the whole table, so the joined arguments are what
    // identifies a failing row.
    SCOPED_TRACE(joined(test.arguments));
    // The list starts with the first real argument, not with a program name. A UsageError thrown
    // here is not caught in this test, so it fails the test and the rows after it are not run.
    EXPECT_TRUE(test.holds(cli::parseCommandLine(test.arguments)));
  }
}

// Messages are compared in full because they are what the user sees: they quote the rejected
// value, name the flag and state what was expected.
TEST(CommandLineTest, BadFlagsAreRefusedWithAMessageNamingThem) {
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  // Numeric rows sit just outside the limits: 4 and 33 for the hash size, 0 and 1025 for threads,
  // 4294967296 for the seed. The strings of nines exceed even 64 bits and must be refused rather
  // than wrap into range. "nan" needs its own row because a test such as value <= 0 is false for
  // it. A flag at the end has a missing value, while "--seed=" has an empty and thus invalid one;
  // for --plot an empty value counts as missing. "-1" after a flag is read as its value, not as
  // another flag.
  const std::vector<Case> cases = {
      {{}, "no model given (usage: zorvel-verify [FLAGS] MODEL.xml [QUERIES])"},
      {{"--bogus", "m.xml"}, "unknown flag --bogus (see --help)"},
      {{"--order", "sideways", "m.xml"},
       "invalid value 'sideways' for --order (expected breadth|depth|random-depth|closest)"},
      {{"m.xml", "--order"}, "missing value for --order"},
      {{"--hash-size", "4", "m.xml"}, "invalid value '4' for --hash-size (expected an integer from 5 to 32)"},
      {{"--hash-size", "33", "m.xml"}, "invalid value '33' for --hash-size (expected an integer from 5 to 32)"},
      {{"--hash-size", "2x", "m.xml"}, "invalid value '2x' for --hash-size (expected an integer from 5 to 32)"},
      {{"--resolution", "255", "m.xml"},
       "invalid value '255' for --resolution (expected an integer from 256 to 20000)"},
      {{"--alpha", "1", "m.xml"}, "invalid value '1' for --alpha (expected a number strictly between 0 and 1)"},
      {{"--epsilon", "0", "m.xml"}, "invalid value '0' for --epsilon (expected a number strictly between 0 and 1)"},
      {{"--u0", "-1", "m.xml"}, "invalid value '-1' for --u0 (expected a positive number)"},
      {{"--bucket-width", "-0.5", "m.xml"},
       "invalid value '-0.5' for --bucket-width (expected a number of at least 0)"},
      {{"--time-step", "nan", "m.xml"}, "invalid value 'nan' for --time-step (expected a positive number)"},
      {{"--reuse", "yes", "m.xml"}, "invalid value 'yes' for --reuse (expected on|off)"},
      {{"--threads", "0", "m.xml"}, "invalid value '0' for --threads (expected an integer from 1 to 1024)"},
      {{"--threads", "-1", "m.xml"}, "invalid value '-1' for --threads (expected an integer from 1 to 1024)"},
      {{"--threads", "", "m.xml"}, "invalid value '' for --threads (expected an integer from 1 to 1024)"},
      {{"--threads", "abc", "m.xml"}, "invalid value 'abc' for --threads (expected an integer from 1 to 1024)"},
      {{"--threads", "3x", "m.xml"}, "invalid value '3x' for --threads (expected an integer from 1 to 1024)"},
      {{"--threads=1025", "m.xml"}, "invalid value '1025' for --threads (expected an integer from 1 to 1024)"},
      {{"--threads", "99999999999999999999", "m.xml"},
       "invalid value '99999999999999999999' for --threads (expected an integer from 1 to 1024)"},
      {{"m.xml", "--threads"}, "missing value for --threads"},
      {{"--seed", "-1", "m.xml"}, "invalid value '-1' for --seed (expected an integer from 0 to 4294967295)"},
      {{"--seed", "4294967296", "m.xml"},
       "invalid value '4294967296' for --seed (expected an integer from 0 to 4294967295)"},
      {{"--seed", "99999999999999999999999", "m.xml"},
       "invalid value '99999999999999999999999' for --seed (expected an integer from 0 to 4294967295)"},
      {{"--seed", "12a", "m.xml"}, "invalid value '12a' for --seed (expected an integer from 0 to 4294967295)"},
      {{"--seed=", "m.xml"}, "invalid value '' for --seed (expected an integer from 0 to 4294967295)"},
      {{"m.xml", "--seed"}, "missing value for --seed"},
      {{"--trace", "longest", "m.xml"}, "invalid value 'longest' for --trace (expected none|some|shortest|fastest)"},
      {{"--json=1", "m.xml"}, "--json takes no value"},
      {{"--version=1"}, "--version takes no value"},
      {{"--trace-dir", "t", "--trace", "none", "m.xml"}, "--trace-dir writes traces, but --trace none asks for none"},
      {{"--plot", "", "m.xml"}, "missing value for --plot"},
      {{"m.xml", "q.txt", "extra"}, "unexpected argument 'extra' (usage: zorvel-verify [FLAGS] MODEL.xml [QUERIES])"},
      {{"-q", "E<> a", "m.xml", "q.txt"}, "a query file and -q cannot be given together"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(joined(test.arguments));
    try {
      // The result is dropped, since only the exception matters in this table.
      cli::parseCommandLine(test.arguments);
      // Reached only when nothing was thrown. It records the failure without leaving the loop, so
      // later rows are still checked.
      ADD_FAILURE() << "accepted";
    } catch (const cli::UsageError& e) {
      // The expected side is a std::string, so the characters are compared and not two pointers.
      EXPECT_EQ(e.what(), test.message);
    }
  }
}

// The defaults appear here as the user would type them, while the first row of the accepted table
// checks them as numbers: "default 27" matches hashSize == 27, and "default breadth" matches
// searchOrder == 0. A changed default affects both tests.
TEST(CommandLineTest, HelpListsEveryFlagWithTheServersDefault) {
  const std::string help = cli::usageText();
  // Fragments are searched for one by one in the whole text, so the order of the flags and the
  // layout between fragments are free. Within a fragment the wording and spacing must match
  // exactly, as in "search order (default breadth)", which keeps the default next to its
  // description.
  for (const char* expected : {"--order breadth|depth|random-depth|closest",
                               "search order (default breadth)",
                               "state-space representation (default compact)",
                               "(default conservative)",
                               "zone extrapolation (default automatic)",
                               "--hash-size N",
                               "(default 27)",
                               "--reuse on|off",
                               "--smc-parametric on|off",
                               "--modest on|off",
                               "--alpha X",
                               "(default 0.05)",
                               "--delta-minus X",
                               "(default 0.01)",
                               "--u0 X",
                               "(default 0.9)",
                               "--u1 X",
                               "(default 1.1)",
                               "--resolution N",
                               "(default 4000)",
                               "--bucket-count N",
                               "--bucket-width X",
                               "--time-step X",
                               "--trace none|some|shortest|fastest",
                               "--trace-dir DIR",
                               "(without --trace:",
                               "--version",
                               "--plot DIR",
                               "--json",
                               "--threads N",
                               "--seed N",
                               "ZORVEL_THREADS",
                               "Exit status"}) {
    // find returns npos when the fragment is absent; the fragment and the complete help text are
    // then printed, so the differing wording can be seen at once.
    EXPECT_NE(help.find(expected), std::string::npos) << expected << "\n" << help;
  }
}
}  // namespace
