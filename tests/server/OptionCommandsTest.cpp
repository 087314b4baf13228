// setOptions on a session's options: which fields each line changes and
// when the session's driver is dropped.
#include "FakeChecker.h"
#include "ServerClient.h"
#include "server/Commands.h"
#include "server/ServerOptions.h"
#include "server/Session.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace server::testing {
namespace {
// Flattens the options and the session's zone format into one string, so that a single comparison
// covers them all and a failure prints the field names. A field left out here goes unchecked by
// the cases that run through `check`. Doubles are printed with the stream's default six
// significant digits, so a smaller difference does not show.
std::string describe(const ServerOptions& o, int32_t format) {
  std::ostringstream s;
  s << "representation=" << o.representation << " searchOrder=" << o.searchOrder << " traceKind=" << o.traceKind
    << " traceCriterion=" << o.traceCriterion << " reduction=" << o.reduction << " hashSize=" << o.hashSize
    << " reuse=" << o.reuse << " progressReports=" << o.progressReports << " smcParametric=" << o.smcParametric
    << " smcCoverage=" << o.smcCoverage << " smcLog=" << o.smcLog << " modest=" << o.modest
    << " extrapolation=" << o.extrapolation << " deltaMinus=" << o.deltaMinus << " deltaPlus=" << o.deltaPlus
    << " timeStep=" << o.timeStep << " alpha=" << o.alpha << " beta=" << o.beta << " epsilon=" << o.epsilon
    << " u0=" << o.u0 << " u1=" << o.u1 << " bucketWidth=" << o.bucketWidth << " bucketCount=" << o.bucketCount
    << " resolution=" << o.resolution << " zoneFormat=" << format;
  return s.str();
}

// One block of option lines with its outcome. `drops` is stated apart from `expected` because the
// two can differ: a block may end with the default values and still have cost the session its
// driver.
struct OptionCase {
  std::string block;                             // the lines after "setOptions"
  std::function<void(ServerOptions&)> expected;  // its changes to the defaults
  // The zone format lives on the session and not in ServerOptions, so `expected` cannot set it.
  int32_t expectedZoneFormat;
  bool drops;  // the current driver is dropped
  // The whole output, or the error text that `check` builds from an exception.
  std::string reply;
};

const std::string OK = "ok\n.\n";

/**
 * Runs the block on a fresh session holding a driver and compares the
 * options, the driver and the reply with what the case expects.
 */
void check(const OptionCase& c) {
  int destroyed = 0;  // outlives the session, which drops a kept driver as it ends
  Session session;
  // Every case starts with a driver in place, so that both dropping and keeping it can be
  // observed.
  session.checker = new FakeChecker(destroyed);
  std::istringstream in(c.block);
  std::ostringstream out;
  // A refused line leaves the handler as an exception. It is turned into reply text here, so
  // "Invalid reduction" becomes "error\nInvalid reduction.\n" and compares like any other reply.
  // The options are still compared afterwards, since lines before the failing one have taken
  // effect.
  try {
    handleSetOptions(session, in, out);
  } catch (const std::exception& e) {
    out << "error\n" << e.what() << ".\n";
  }
  // Starting from the defaults means that a case lists just its differences, and a field it does
  // not name must have kept its default.
  ServerOptions expected;
  c.expected(expected);
  EXPECT_EQ(describe(session.options, session.zoneFormat), describe(expected, c.expectedZoneFormat))
      << "block " << visible(c.block);
  // The count has to be read while the session is alive, because the end of the session releases a
  // kept driver too.
  EXPECT_EQ(destroyed, c.drops ? 1 : 0) << "block " << visible(c.block);
  EXPECT_EQ(session.checker == nullptr, c.drops) << "block " << visible(c.block);
  EXPECT_EQ(out.str(), c.reply) << "block " << visible(c.block);
}

// For blocks that end with the default options, whether or not the driver survives.
auto unchanged = [](ServerOptions&) {};

TEST(SetOptions, SearchOrder) {
  // The number on the line is not always the value stored: "order 6" gives 5, and "order 3" after
  // "order 1" returns to the default. That last block still drops the driver, as its first line
  // had already changed the order. Numbers such as 7, -1 or one too large for 32 bits change
  // nothing and are still answered with ok.
  const std::vector<OptionCase> cases = {
      {"order 0\n.\n", unchanged, 1, false, OK},
      {"order 1\n.\n", [](ServerOptions& o) { o.searchOrder = 1; }, 1, true, OK},
      {"order 2\n.\n", [](ServerOptions& o) { o.searchOrder = 2; }, 1, true, OK},
      {"order 6\n.\n", [](ServerOptions& o) { o.searchOrder = 5; }, 1, true, OK},
      {"order 1\norder 3\n.\n", unchanged, 1, true, OK},
      {"order 4\n.\n", unchanged, 1, false, OK},
      {"order 7\n.\n", unchanged, 1, false, OK},
      {"order -1\n.\n", unchanged, 1, false, OK},
      {"order 99999999999999\n.\n", unchanged, 1, false, OK},
  };
  for (const OptionCase& c : cases) {
    check(c);
  }
}

TEST(SetOptions, IntegerChoices) {
  // For the hash size, 5 and 32 are taken while 4 and 40 are passed over without an error, and
  // text after the number, as in "32 MB", does no harm. "hashsize 27" leaves the options at their
  // defaults yet drops the driver, unlike "representation 1" or "zoneFormat 1".
  const std::vector<OptionCase> cases = {
      {"reduction 1\n.\n", unchanged, 1, false, OK},
      {"reduction 3\n.\n", [](ServerOptions& o) { o.reduction = 3; }, 1, true, OK},
      {"representation 0\n.\n", [](ServerOptions& o) { o.representation = 0; }, 1, true, OK},
      {"representation 1\n.\n", unchanged, 1, false, OK},
      {"representation 4\n.\n", unchanged, 1, false, OK},
      {"representation -1\n.\n", unchanged, 1, false, OK},
      {"extrapolation 4\n.\n", [](ServerOptions& o) { o.extrapolation = 4; }, 1, true, OK},
      {"extrapolation 5\n.\n", unchanged, 1, false, OK},
      {"zoneFormat 0\n.\n", unchanged, 0, true, OK},
      {"zoneFormat 1\n.\n", unchanged, 1, false, OK},
      {"hashsize 40\n.\n", unchanged, 1, false, OK},
      {"hashsize 4\n.\n", unchanged, 1, false, OK},
      {"hashsize 27\n.\n", unchanged, 1, true, OK},
      {"hashsize 5\n.\n", [](ServerOptions& o) { o.hashSize = 5; }, 1, true, OK},
      {"hashsize 32 MB\n.\n", [](ServerOptions& o) { o.hashSize = 32; }, 1, true, OK},
  };
  for (const OptionCase& c : cases) {
    check(c);
  }
}

TEST(SetOptions, Trace) {
  // One trace number can set two fields: 2 gives kind 2 with criterion 3, and 3 gives kind 2 with
  // criterion 1, while 1 touches the kind alone.
  const std::vector<OptionCase> cases = {
      {"trace 0\n.\n", unchanged, 1, false, OK},
      {"trace 1\n.\n", [](ServerOptions& o) { o.traceKind = 1; }, 1, true, OK},
      {"trace 2\n.\n",
       [](ServerOptions& o) {
         o.traceKind = 2;
         o.traceCriterion = 3;
       },
       1, true, OK},
      {"trace 3\ntrace 3\n.\n",
       [](ServerOptions& o) {
         o.traceKind = 2;
         o.traceCriterion = 1;
       },
       1, true, OK},
  };
  for (const OptionCase& c : cases) {
    check(c);
  }
}

TEST(SetOptions, SameTraceAgainKeepsTheDriver) {
  int destroyed = 0;  // outlives the session, which drops the kept driver as it ends
  Session session;
  std::istringstream first("trace 3\n.\n");
  std::ostringstream out;
  handleSetOptions(session, first, out);
  // The driver is installed after the first "trace 3", which would have dropped it. What is tested
  // is thus the repeated line alone.
  session.checker = new FakeChecker(destroyed);
  std::istringstream again("trace 3\n.\n");
  handleSetOptions(session, again, out);
  EXPECT_EQ(destroyed, 0);
  EXPECT_NE(session.checker, nullptr);
  EXPECT_EQ(session.options.traceKind, 2);
  EXPECT_EQ(session.options.traceCriterion, 1);
}

TEST(SetOptions, Switches) {
  // "1x" reads as true and "Fals" as false, so a value need not be spelled exactly, but "yes" is
  // refused and leaves the driver in place. `smcParametric` is on by default, which is why F is
  // the change there.
  const std::vector<OptionCase> cases = {
      {"reuse T\n.\n", [](ServerOptions& o) { o.reuse = true; }, 1, true, OK},
      {"reuse 1x\n.\n", [](ServerOptions& o) { o.reuse = true; }, 1, true, OK},
      {"reuse Fals\n.\n", unchanged, 1, false, OK},
      {"smcparametric 1\n.\n", unchanged, 1, false, OK},
      // A driver keeps the values it copied: a change needs a new one.
      {"smcparametric F\n.\n", [](ServerOptions& o) { o.smcParametric = false; }, 1, true, OK},
      {"modest 0\n.\n", unchanged, 1, false, OK},
      {"modest T\n.\n", [](ServerOptions& o) { o.modest = true; }, 1, true, OK},
      {"reuse yes\n.\n", unchanged, 1, false, "error\nProtocol violation: T, F, 0 or 1 expected.\n"},
  };
  for (const OptionCase& c : cases) {
    check(c);
  }
}

TEST(SetOptions, StatisticalParameters) {
  // The numbers are taken by position, in the order in which the first case assigns the fields.
  // Each is stored before the next is examined, so a refused number leaves the earlier ones in
  // force and the driver dropped.
  const std::vector<OptionCase> cases = {
      {"statistical 0.1 0.2 0.3 0.4 0.5 0.6 1.7 2.5 10.9 256.7 0.5\n.\n",
       [](ServerOptions& o) {
         o.deltaMinus = 0.1;
         o.deltaPlus = 0.2;
         o.alpha = 0.3;
         o.beta = 0.4;
         o.epsilon = 0.5;
         o.u0 = 0.6;
         o.u1 = 1.7;
         o.bucketWidth = 2.5;
         // Counts lose their fraction: 10.9 becomes 10, and 256.7 becomes 256, the lowest
         // resolution accepted.
         o.bucketCount = 10;
         o.resolution = 256;
         o.timeStep = 0.5;
       },
       1, true, OK},
      // Ten numbers: the time step keeps its value.
      {"statistical 0.1 0.2 0.3 0.4 0.5 0.6 1.7 2.5 10 20000\n.\n",
       [](ServerOptions& o) {
         o.deltaMinus = 0.1;
         o.deltaPlus = 0.2;
         o.alpha = 0.3;
         o.beta = 0.4;
         o.epsilon = 0.5;
         o.u0 = 0.6;
         o.u1 = 1.7;
         o.bucketWidth = 2.5;
         o.bucketCount = 10;
         // The upper limit itself is accepted.
         o.resolution = 20000;
       },
       1, true, OK},
      // A time step that is not positive is left out without failure;
      // numbers after the eleventh are ignored.
      {"statistical 1e-3 0.2 0.3 0.4 0.5 0.6 1.7 0 0 300 -1 5 6\n.\n",
       [](ServerOptions& o) {
         o.deltaMinus = 0.001;
         o.deltaPlus = 0.2;
         o.alpha = 0.3;
         o.beta = 0.4;
         o.epsilon = 0.5;
         o.u0 = 0.6;
         o.u1 = 1.7;
         // The two zeros before the resolution leave bucket width and count at their defaults, so
         // neither is listed.
         o.resolution = 300;
       },
       1, true, OK},
      {"statistical 0.02 1.5\n.\n", [](ServerOptions& o) { o.deltaMinus = 0.02; }, 1, true,
       "error\nBad value for statistical parameter deltaPlus.\n"},
      {"statistical 0.1 0.2 0.3 0.4 0.5 0.6 1.7 2.5 10 255.9\n.\n",
       [](ServerOptions& o) {
         o.deltaMinus = 0.1;
         o.deltaPlus = 0.2;
         o.alpha = 0.3;
         o.beta = 0.4;
         o.epsilon = 0.5;
         o.u0 = 0.6;
         o.u1 = 1.7;
         o.bucketWidth = 2.5;
         // 255.9 is below the limit of 256, so the resolution keeps its default although the nine
         // numbers before it are stored.
         o.bucketCount = 10;
       },
       1, true, "error\nResolution should be between 256 and 20000.\n"},
      {"statistical 0.1 0.2 0.3 0.4 0.5 0.6 1.7 2.5 3e10 300\n.\n",
       [](ServerOptions& o) {
         o.deltaMinus = 0.1;
         o.deltaPlus = 0.2;
         o.alpha = 0.3;
         o.beta = 0.4;
         o.epsilon = 0.5;
         o.u0 = 0.6;
         o.u1 = 1.7;
         // 3e10 does not fit a 32-bit count, so the line stops here and the valid 300 after it is
         // not applied.
         o.bucketWidth = 2.5;
       },
       1, true, "error\nBad value for statistical parameter histogram bucket count.\n"},
  };
  for (const OptionCase& c : cases) {
    check(c);
  }
}

TEST(SetOptions, FailingLineKeepsEarlierLinesAndSkipsLaterOnes) {
  // "order 1" has already dropped the driver when "reduction 9" fails, and "trace 1" is never
  // applied.
  check({"order 1\nreduction 9\ntrace 1\n.\n", [](ServerOptions& o) { o.searchOrder = 1; }, 1, true,
         "error\nInvalid reduction.\n"});
  // A missing number is a syntax error, unlike a number out of range, which is passed over.
  check({"trace 1\norder\n.\n", [](ServerOptions& o) { o.traceKind = 1; }, 1, true, "error\n$syntax_error.\n"});
  // An unknown option, an indented line and an empty line are skipped without ending the block, so
  // "order 2" still takes effect.
  check({"unknown 5\n value\n\norder 2\n.\n", [](ServerOptions& o) { o.searchOrder = 2; }, 1, true, OK});
}
}  // namespace
}  // namespace server::testing
