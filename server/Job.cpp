/*
 * Paces and writes the progress messages of one running query, keeps its list of formula pairs,
 * and turns a checker's answer into the status and text of the reply. progress() counts calls and
 * now and then reads the clock; when a message is due it refreshes the figures before printing
 * them. The verdict rules are free functions without shared state, meant to be chained: the
 * uncertainty from searchApproximation feeds verdictCode, whose code statusOfVerdict and
 * statisticalResultText take. The result texts are built as strings, while progress goes straight
 * to the job's stream.
 */
#include "server/Job.h"

#include "base/Exceptions.h"
#include "io/TextStream.h"
#include "server/ProtocolError.h"
#include "server/ServerOptions.h"

#include <algorithm>
#include <chrono>

namespace server {
namespace {
uint64_t wallClockMs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
}

// Doubling stops here, so a clock that never advances cannot overflow the
// threshold; a measurement every 2^30 calls is rare enough.
constexpr int32_t maxCheckThreshold = 1 << 30;

// The value is even, so decoded like other clock bounds it would print as "< 1073741823";
// supInfResultText therefore compares with it before decoding.
constexpr int32_t encodedInfinity = 0x7ffffffe;

double clamped(double x) { return std::clamp(x, 0.0, 1.0); }
}  // namespace

Job::Job(int32_t line, int32_t index, int32_t kind, ZYNT::expression_t formula, std::ostream& out)
    : AbstractJob(line, index, kind), formula(std::move(formula)), out(out), clock(wallClockMs) {
  base::initSysInfo();
}

void Job::progress() {
  ++totalCalls;
  // With a threshold of 2 and the count at 1, two calls return here and the third reads the clock.
  if (callsSinceCheck <= checkThreshold) {
    ++callsSinceCheck;
    return;
  }
  const uint64_t now = clock();
  // The wall clock can be set back; without the comparison the unsigned subtraction would wrap to
  // a huge elapsed time. Part seconds are dropped, so 1999 ms counts as 1.
  const uint64_t elapsedSeconds = now > lastReportTime ? (now - lastReportTime) / 1000 : 0;
  if (elapsedSeconds >= 1) {
    readFigures();
    printProgress();
    lastReportTime = now;
    const auto perSecond =
        static_cast<int64_t>(static_cast<float>(callsSinceCheck) / static_cast<float>(elapsedSeconds));
    // A count of 5000 over 2 seconds gives a threshold of 2500. With the wall clock, the first
    // measurement sees the seconds since the epoch, because lastReportTime starts at 0: it sends a
    // message at once and its rate truncates to 0, which the lower limit turns into 1.
    checkThreshold = static_cast<int32_t>(std::clamp<int64_t>(perSecond, 1, maxCheckThreshold));
  } else {
    checkThreshold = std::clamp(checkThreshold * 2, 1, maxCheckThreshold);
  }
  // Starts at 1, not 0, because the call that measured counts towards the next interval.
  callsSinceCheck = 1;
}

// The text goes in as an argument, not as the format, so a percent sign in it is printed as it
// stands.
void Job::error(const char* text) { throw ProtocolError("%s", text); }

// A negative index is answered like one past the end, which lastFormula() relies on: with an empty
// list it asks for -1. The result is a bare pointer; the job holds the reference.
Expression* Job::getFormula(int32_t i) const {
  if (i >= 0 && i < formulaCount()) {
    return formulas[static_cast<std::size_t>(i)].second.get();
  }
  if (constantTrue == nullptr) {
    constantTrue = new Constant(1);
  }
  return constantTrue.get();
}

// Pairs are found by position, so the order of calls matters: for a leads-to query the liveness
// search reads pair 0 as the trigger and pair 1 as the property.
void Job::addFormula(ZYNT::expression_t source, ExpressionRef compiled) {
  formulas.emplace_back(std::move(source), std::move(compiled));
}

ZYNT::expression_t Job::getFormulaSource(int32_t i) const {
  if (i >= 0 && i < formulaCount()) {
    return formulas[static_cast<std::size_t>(i)].first;
  }
  return ZYNT::expression_t();
}

std::string Job::runBoundLabel() const {
  if (formula.isNull() || formula.operandCount() == 0) {
    return {};
  }
  const ZYNT::expression_t variable = formula.operand(0);
  if (variable.nodeKind() == ZYNT::CONSTANT_VALUE) {
    if (variable.intValue() == 0) {
      return "run length in steps";
    }
    if (variable.intValue() == 1) {
      return "run duration in time";
    }
  }
  // Constants other than 0 and 1 also end up here and are labelled with their own text.
  return variable.text();
}

std::string Job::formulaText(int32_t i) const {
  const ZYNT::expression_t source = getFormulaSource(i);
  return source.isNull() ? std::string() : source.text();
}

void Job::readFigures() {
  base::readMemInfo(memoryFigures);
  base::readProcessStat(processFigures);
}

void Job::printProgress() {
  // The load comes from the passed/waiting list's "Load" entry. The first
  // message looks the entry up and shows 0; later ones ask it anew each
  // time, since an entry disappears with its provider.
  int32_t load = 0;
  // The flag stays false while the entry is missing, so each message repeats the lookup and shows
  // 0 until one finds it.
  if (!loadLookedUp) {
    loadLookedUp = getStatistics()->find("Load") != nullptr;
  } else {
    getStatistics()->valueOf("Load", load);
  }
  out << "progress\n"
      << load << ' ' << processFigures.virtualSize << ' ' << processFigures.resident << ' ' << memoryFigures.cached
      << ' ' << memoryFigures.free << ' ' << processFigures.swapped << ' ' << memoryFigures.swapFree << ' '
      << processFigures.userTime << ' ' << processFigures.systemTime << ' ' << processFigures.timestamp << " .\n";
  // Unflushed, the message could wait in the stream's buffer while the check runs on.
  out.flush();
}

bool isStatisticalKind(int32_t kind) { return (kind >= 7 && kind <= 13) || kind == 43; }

bool isUniversalKind(int32_t kind) { return kind == 0 || kind == 3 || kind == 4 || kind == 5 || kind == 42; }

SearchApproximation searchApproximation(int32_t kind, bool hasDifferenceConstraints, bool hasNonZeroClockUpdates,
                                        int32_t extrapolation, bool luAllowed, int32_t representation,
                                        bool hasTraceStore) {
  SearchApproximation result;
  if (isStatisticalKind(kind)) {
    return result;
  }
  // Tested first, so this combination is approximate whatever the extrapolation value.
  if (hasDifferenceConstraints && hasNonZeroClockUpdates) {
    result.approximate = true;
  } else if (extrapolation == 4) {
    result.approximate = hasDifferenceConstraints || !luAllowed;
  } else if (extrapolation == 3) {
    result.approximate = hasDifferenceConstraints;
  }
  // Needs the final value of approximate. Representation 3 makes a found state uncertain only
  // without a trace store.
  result.uncertain = (representation == 3 && !hasTraceStore) || result.approximate;
  return result;
}

int32_t verdictCode(int32_t kind, bool found, bool uncertain, int32_t representation) {
  int32_t verdict;
  if (found) {
    verdict = uncertain ? 1 : 0;
  } else {
    verdict = representation == 2 && !isStatisticalKind(kind) ? 2 : 3;
  }
  // For kind 0, a certain find gives 0 and so 3, not satisfied; nothing found under representation
  // 2 gives 2 and so 1, maybe satisfied.
  return isUniversalKind(kind) ? 3 - verdict : verdict;
}

int32_t statusOfVerdict(int32_t verdict) {
  static constexpr int32_t statuses[] = {JOB_SATISFIED, JOB_MAYBE_SATISFIED, JOB_MAYBE_NOT_SATISFIED,
                                         JOB_NOT_SATISFIED};
  // The verdict indexes the table unchecked and must be 0 to 3, the range verdictCode yields.
  return statuses[verdict];
}

const char* verdictLetter(int32_t status) {
  switch (status) {
    case JOB_SATISFIED:
      return "T";
    case JOB_NOT_SATISFIED:
      return "F";
    case JOB_MAYBE_SATISFIED:
      return "M";
    case JOB_MAYBE_NOT_SATISFIED:
      return "N";
    case JOB_ERROR:
      return "E";
    default:
      return nullptr;
  }
}

std::string statisticalResultText(int32_t kind, int32_t verdict, double value, int32_t maximum,
                                  const ServerOptions& options) {
  // No statistical kind is universal, so verdictCode never inverts theirs: 0 and 1 mean the
  // checker found its state.
  const bool holds = verdict == 0 || verdict == 1;
  io::TextStream text;
  switch (kind) {
    case 7:
    case 8: {
      const char* formula = kind == 7 ? "[] ..." : "<> ...";
      if (holds) {
        text << "H0: Pr(" << formula << ") >= " << value + options.deltaPlus << "\nwith confidence " << 1 - options.beta
             << ".\n";
      } else {
        text << "H1: Pr(" << formula << ") <= " << value - options.deltaMinus << "\nwith confidence "
             << 1 - options.alpha << ".\n";
      }
      break;
    }
    case 9:
    case 10:
    case 43:
      // Kind 43 writes its interval whatever the verdict, kinds 9 and 10 only when it holds. A
      // value of 0.97 with epsilon 0.05 gives [0.92,1], as the upper end is clamped.
      if (holds || kind == 43) {
        const char* formula = kind == 9 ? "[] ..." : kind == 10 ? "<> ..." : "MITL ";
        text << "Pr(" << formula << ") in [" << clamped(value - options.epsilon) << ","
             << clamped(value + options.epsilon) << "]\nwith confidence " << 1 - options.alpha << ".\n";
      }
      break;
    case 11:
      if (value == 0.5) {
        break;
      }
      if (holds) {
        text << "Pr(..)/Pr(..) >= " << options.u1 << " with confidence " << 1 - options.alpha << ".\n";
      } else {
        text << "Pr(..)/Pr(..) <= " << options.u0 << " with confidence " << 1 - options.alpha << ".\n";
      }
      break;
    case 12:
      if (holds) {
        text << (maximum != 0 ? "E(max) = " : "E(min) = ") << value << '\n';
      }
      break;
    default:
      break;
  }
  return text.str();
}

std::string failureResultText(const std::string& message) { return message + "\n"; }

std::string supInfResultText(bool supremum, const std::string& condition, const std::vector<BoundLine>& bounds) {
  io::TextStream text;
  text << (supremum ? "sup{" : "inf{") << condition << "}:\n";
  for (const BoundLine& bound : bounds) {
    text << bound.text;
    // Without a state that met the condition, a bound still holds its
    // initial value (the far end of an integer's range), which no state had.
    if (!bound.valid) {
      text << " ???\n";
      continue;
    }
    if (!bound.clock) {
      text << (supremum ? " <= " : " >= ") << (supremum ? bound.sup : bound.inf) << '\n';
      continue;
    }
    // A clock bound is encoded: twice the value, plus 1 when non-strict.
    const int32_t encoded = supremum ? bound.sup : bound.inf;
    // The lowest bit holds the strictness and the shift drops it: for a supremum, 11 reads "<= 5"
    // and 10 reads "< 5".
    const bool strict = (encoded & 1) == 0;
    if (supremum && encoded == encodedInfinity) {
      text << " < inf\n";
    } else if (supremum) {
      text << (strict ? " < " : " <= ") << (encoded >> 1) << '\n';
    } else {
      text << (strict ? " > " : " >= ") << (encoded >> 1) << '\n';
    }
  }
  return text.str();
}

Job& serverJob(AbstractJob& job) {
  // The pointer form of the cast yields null for another job type, so the mismatch surfaces as a
  // Bug with its own message instead of std::bad_cast.
  auto* concrete = dynamic_cast<Job*>(&job);
  if (concrete == nullptr) {
    throw Bug("The driver was given a job without a parsed query");
  }
  return *concrete;
}
}  // namespace server
