#include "server/Commands.h"

#include "base/Version.h"
#include "server/Framing.h"
#include "server/ProtocolError.h"
#include "server/ServerOptions.h"
#include "server/Session.h"

#include <climits>
#include <cstdlib>
#include <string>
#include <string_view>

namespace server {
namespace {
/** Longest option line: the line buffer holds 98 characters. */
constexpr std::size_t MAX_OPTION_LINE_LENGTH = 98;

enum class Keyword {
  Order,
  Reduction,
  Representation,
  Reuse,
  Trace,
  Extrapolation,
  ZoneFormat,
  HashSize,
  Statistical,
  SmcParametric,
  Modest,
  Unknown
};

Keyword lookupKeyword(std::string_view word) {
  struct Entry {
    std::string_view word;
    Keyword keyword;
  };
  static constexpr Entry keywords[] = {
      {"order", Keyword::Order},
      {"reduction", Keyword::Reduction},
      {"representation", Keyword::Representation},
      {"reuse", Keyword::Reuse},
      {"trace", Keyword::Trace},
      {"extrapolation", Keyword::Extrapolation},
      {"zoneFormat", Keyword::ZoneFormat},
      {"hashsize", Keyword::HashSize},
      {"statistical", Keyword::Statistical},
      {"smcparametric", Keyword::SmcParametric},
      {"modest", Keyword::Modest},
  };
  for (const Entry& entry : keywords) {
    if (entry.word == word) {
      return entry.keyword;
    }
  }
  return Keyword::Unknown;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

/**
 * The leading decimal integer of the value; text after it is ignored.
 * Values beyond the int range are clamped to it, which keeps them
 * outside every accepted range.
 */
int32_t parseInteger(const std::string& value) {
  char* end = nullptr;
  long long number = std::strtoll(value.c_str(), &end, 10);
  if (end == value.c_str()) {
    throw ProtocolError("Bad integer value");
  }
  if (number < INT32_MIN) {
    return INT32_MIN;
  }
  if (number > INT32_MAX) {
    return INT32_MAX;
  }
  return static_cast<int32_t>(number);
}

/** A switch value: its first character, '0' or 'F' false, '1' or 'T' true. */
bool parseSwitch(const std::string& value) {
  switch (value[0]) {
    case '0':
    case 'F':
      return false;
    case '1':
    case 'T':
      return true;
    default:
      throw ProtocolError("Protocol violation: T, F, 0 or 1 expected");
  }
}

/** Stores `value` into `field`, dropping the session's driver when it changes. */
template <class T>
void change(Session& session, T& field, T value) {
  if (field != value) {
    session.dropModelChecker();
    field = value;
  }
}

/**
 * The parameters of statistical checks, in protocol order. Each is
 * stored as soon as it passes its check, so a failure leaves the
 * earlier ones changed and the later ones as they were.
 */
void setStatisticalParameters(ServerOptions& options, const std::string& value) {
  const char* cursor = value.c_str();
  // Reads the next number; false when none can be read.
  auto next = [&cursor](double& number) {
    char* end = nullptr;
    number = std::strtod(cursor, &end);
    if (end == cursor) {
      return false;
    }
    cursor = end;
    return true;
  };
  auto probability = [&next](double& field, const char* name) {
    double v;
    if (!next(v) || !(v > 0 && v < 1)) {
      throw ProtocolError("Bad value for statistical parameter %s", name);
    }
    field = v;
  };
  auto positive = [&next](double& field, const char* name) {
    double v;
    if (!next(v) || !(v > 0)) {
      throw ProtocolError("Bad value for statistical parameter %s", name);
    }
    field = v;
  };

  probability(options.deltaMinus, "deltaMinus");
  probability(options.deltaPlus, "deltaPlus");
  probability(options.alpha, "alpha");
  probability(options.beta, "beta");
  probability(options.epsilon, "epsilon");
  positive(options.u0, "u0");
  positive(options.u1, "u1");

  double v;
  if (!next(v) || !(v >= 0)) {
    throw ProtocolError("Bad value for statistical parameter histogram bucket width");
  }
  options.bucketWidth = v;

  // The count is stored as an int: a value beyond the int range
  // cannot be stored and is refused like a negative one.
  if (!next(v) || !(v >= 0) || v >= 2147483648.0) {
    throw ProtocolError("Bad value for statistical parameter histogram bucket count");
  }
  options.bucketCount = static_cast<int32_t>(v);

  if (!next(v) || !(v >= 256 && v <= 20000)) {
    throw ProtocolError("Resolution should be between 256 and 20000");
  }
  options.resolution = static_cast<int32_t>(v);

  // The time step is optional: stored only when present and positive.
  if (next(v) && v > 0) {
    options.timeStep = v;
  }
}

/** Applies one option line "keyword value" to the session. */
void applyOption(Session& session, const std::string& line) {
  std::size_t keywordEnd = 0;
  while (keywordEnd < line.size() && !isBlank(line[keywordEnd])) {
    ++keywordEnd;
  }
  std::size_t valueStart = keywordEnd;
  while (valueStart < line.size() && isBlank(line[valueStart])) {
    ++valueStart;
  }
  if (valueStart == line.size()) {
    throw ProtocolError("$syntax_error");
  }
  const std::string value = line.substr(valueStart);
  ServerOptions& options = session.options;

  switch (lookupKeyword(std::string_view(line).substr(0, keywordEnd))) {
    case Keyword::Order: {
      // Protocol values 0, 1, 2 are the driver's orders 0, 1, 2;
      // 6 is closest to the target; anything else is breadth first.
      int32_t order = parseInteger(value);
      change(session, options.searchOrder, order == 1 || order == 2 ? order : order == 6 ? 5 : 0);
      break;
    }
    case Keyword::Reduction: {
      int32_t reduction = parseInteger(value);
      if (reduction < 0 || reduction > 3) {
        throw ProtocolError("Invalid reduction");
      }
      change(session, options.reduction, reduction);
      break;
    }
    case Keyword::Representation: {
      // Only the four representations exist; other values are
      // ignored, as for extrapolation and hashsize.
      int32_t representation = parseInteger(value);
      if (representation >= 0 && representation <= 3) {
        change(session, options.representation, representation);
      }
      break;
    }
    case Keyword::Reuse:
      change(session, options.reuse, parseSwitch(value));
      break;
    case Keyword::Trace: {
      static constexpr int32_t kinds[] = {0, 1, 2, 2};
      static constexpr int32_t criteria[] = {0, 0, 3, 1};
      int32_t trace = parseInteger(value);
      if (trace < 0 || trace > 3) {
        throw ProtocolError("Invalid setting for trace option");
      }
      if (options.traceKind != kinds[trace] || options.traceCriterion != criteria[trace]) {
        session.dropModelChecker();
        options.traceKind = kinds[trace];
        options.traceCriterion = criteria[trace];
      }
      break;
    }
    case Keyword::Extrapolation: {
      int32_t extrapolation = parseInteger(value);
      if (extrapolation >= 0 && extrapolation <= 4) {
        change(session, options.extrapolation, extrapolation);
      }
      break;
    }
    case Keyword::ZoneFormat: {
      int32_t format = parseInteger(value);
      if (format != 0 && format != 1) {
        throw ProtocolError("Invalid zone format");
      }
      change(session, session.zoneFormat, format);
      break;
    }
    case Keyword::HashSize: {
      // The hash table is sized when the driver is built, so any
      // valid size asks for a new driver.
      int32_t size = parseInteger(value);
      if (size >= 5 && size <= 32) {
        session.dropModelChecker();
        options.hashSize = size;
      }
      break;
    }
    case Keyword::Statistical:
      session.dropModelChecker();
      setStatisticalParameters(options, value);
      break;
    case Keyword::SmcParametric:
      // Drivers work on their own copy of the options, so this and
      // modest reach the next query only through a new driver.
      change(session, options.smcParametric, parseSwitch(value));
      break;
    case Keyword::Modest:
      change(session, options.modest, parseSwitch(value));
      break;
    case Keyword::Unknown:
      break;
  }
}

/**
 * The option description that getOptionsInfo sends. Its defaults are what
 * the client presents, not what the server uses until the client sends a
 * value (the initial values of ServerOptions): they deliberately differ
 * for representation (described 0, in force 1), reuse (described 1, in
 * force false) and resolution (described 1280, in force 4000).
 */
std::string optionsDescription() {
  return "<?xml version='1.0' encoding='UTF-8'?>"
         "<server>"
         "<option name='order' type='choice' default='0' display='m_option_searchOrder'>"
         "<choice name='0' display='m_option_breadthFirst'/>"
         "<choice name='1' display='m_option_depthFirst'/>"
         "<choice name='2' display='m_option_randomDepthFirst'/>"
         "<choice name='6' display='m_option_closest'/>"
         "</option>"
         "<option name='reduction' type='choice' default='1' display='m_option_reduction'>"
         "<choice name='0' display='m_option_none'/>"
         "<choice name='1' display='m_option_conservative'/>"
         "<choice name='2' display='m_option_aggressive'/>"
         "<choice name='3' display='m_option_extreme'/>"
         "</option>"
         "<option name='representation' type='choice' default='0' display='m_option_representation'>"
         "<choice name='0' display='m_option_DBM'/>"
         "<choice name='1' display='m_option_compact'/>"
         "<choice name='2' display='m_option_underApproximation'/>"
         "<choice name='3' display='m_option_overApproximation'/>"
         "</option>"
         "<option name='trace' type='choice' default='0' display='m_option_trace'>"
         "<choice name='0' display='m_option_none'/>"
         "<choice name='1' display='m_option_some'/>"
         "<choice name='2' display='m_option_shortest'/>"
         "<choice name='3' display='m_option_fastest'/>"
         "</option>"
         "<option name='extrapolation' type='choice' default='0' display='m_option_extrapolation'>"
         "<choice name='0' display='m_option_automatic'/>"
         "<choice name='1' display='m_option_none'/>"
         "<choice name='2' display='m_option_difference'/>"
         "<choice name='3' display='m_option_local'/>"
         "<choice name='4' display='m_option_lowerUpper'/>"
         "</option>"
         "<option name='hashsize' type='choice' default='27' display='m_option_hashSize'>"
         "<choice name='25' display='4MB'/>"
         "<choice name='27' display='16MB'/>"
         "<choice name='29' display='64MB'/>"
         "<choice name='31' display='256MB'/>"
         "<choice name='32' display='512MB'/>"
         "</option>"
         "<option name='reuse' type='boolean' default='1' display='m_option_reuse'/>"
         "<option name='smcparametric' type='boolean' default='1' display='m_option_smc_param'/>"
         "<option name='modest' type='boolean' default='0' display='Modest'/>"
         "<option name='statistical' type='parameterset' display='m_option_statistical'>"
         "<parameter name='0' display='m_option_delta_minus' type='decimal' rangemin='1e-99' rangemax='1' "
         "default='0.01' fracmin='1' fracmax='9'/>"
         "<parameter name='1' display='m_option_delta_plus' type='decimal' rangemin='1e-99' rangemax='1' "
         "default='0.01' fracmin='1' fracmax='9'/>"
         "<parameter name='2' display='m_option_alpha' type='decimal' rangemin='1e-99' rangemax='1' default='0.05' "
         "fracmin='1' fracmax='9'/>"
         "<parameter name='3' display='m_option_beta' type='decimal' rangemin='1e-99' rangemax='1' default='0.05' "
         "fracmin='1' fracmax='9'/>"
         "<parameter name='4' display='m_option_epsilon' type='decimal' rangemin='1e-99' rangemax='1' default='0.05' "
         "fracmin='1' fracmax='9'/>"
         "<parameter name='5' display='m_option_u0' type='decimal' rangemin='1e-99' rangemax='1e99' default='0.9' "
         "fracmin='1' fracmax='9'/>"
         "<parameter name='6' display='m_option_u1' type='decimal' rangemin='1e-99' rangemax='1e99' default='1.1' "
         "fracmin='1' fracmax='9'/>"
         "<parameter name='7' display='m_option_bucket_width' type='decimal' rangemin='0' rangemax='1e9' default='0' "
         "fracmin='1' fracmax='9'/>"
         "<parameter name='8' display='m_option_bucket_count' type='decimal' rangemin='0' rangemax='2000' default='0' "
         "fracmin='0' fracmax='0'/>"
         "<parameter name='9' display='m_option_resolution' type='decimal' rangemin='256' rangemax='20000' "
         "default='1280' fracmin='0' fracmax='0'/>"
         "<parameter name='10' display='m_option_dt' type='decimal' rangemin='1e-10' rangemax='1e-1' default='0.01' "
         "fracmin='1' fracmax='9'/>"
         "</option>"
         "</server>";
}
}  // namespace

void handleSetOptions(Session& session, std::istream& in, std::ostream& out) {
  std::string line;
  for (;;) {
    switch (readLine(in, line, MAX_OPTION_LINE_LENGTH)) {
      case LineStatus::EndOfInput:
        throw ProtocolError("Protocol violation when receiving options");
      case LineStatus::TooLong:
        throw ProtocolError("Option line longer than 98 characters");
      case LineStatus::Line:
        break;
    }
    if (line == ".") {
      out << "ok\n.\n";
      return;
    }
    // Empty lines carry no option, as between commands.
    if (!line.empty()) {
      applyOption(session, line);
    }
  }
}

void handleGetOptionsInfo(Session&, std::istream&, std::ostream& out) {
  out << "ok\n";
  writeDotTerminated(out, optionsDescription());
}

void handleVersion(Session&, std::istream&, std::ostream& out) {
  out << "ok\n";
  writeDotTerminated(out, "ZORVEL version " + std::string(base::VERSION_TEXT) + ", " + base::RELEASE_MONTH + " " +
                              std::to_string(base::RELEASE_YEAR) + " -- server.");
}
}  // namespace server
