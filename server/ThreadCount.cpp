/*
 * Settles the worker thread count from text given at start-up. serverThreadCount scans the
 * arguments and passes the last flag value to chooseThreadCount, which falls back to the
 * environment value and then to the capped CPU count. Both text sources go through
 * parseThreadCount, and a value it refuses becomes a ThreadCountError with the message from
 * threadCountRefusal.
 */
#include "server/ThreadCount.h"

#include <cstdio>

#include "base/sysinfo.h"

namespace server {

std::optional<int32_t> parseThreadCount(std::string_view text) {
  if (text.empty()) {
    return std::nullopt;
  }
  int32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    // The value is at most 1024 before this step, so it reaches at most 10249 here. Leading zeros
    // pass: "0008" gives 8.
    value = value * 10 + (c - '0');
    // Stop before the value could overflow, whatever the length of the text.
    if (value > MAX_WORKER_THREADS) {
      return std::nullopt;
    }
  }
  if (value < 1) {
    return std::nullopt;
  }
  return value;
}

std::string threadCountRefusal(std::string_view source, std::string_view value) {
  std::string shown;
  for (const char c : value) {
    // Where char is signed, bytes from 0x80 up would be negative and count as below 0x20; as
    // unsigned they are copied unchanged.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02x", byte);
      shown += escape;
    } else {
      shown += c;
    }
  }
  return "invalid value '" + shown + "' for " + std::string(source) + " (expected an integer from 1 to " +
         std::to_string(MAX_WORKER_THREADS) + ")";
}

int32_t availableCores() {
  const int32_t count = base::availableCpus();
  return count > MAX_WORKER_THREADS ? MAX_WORKER_THREADS : count;
}

int32_t chooseThreadCount(std::optional<int32_t> flag, const char* environmentValue) {
  if (flag) {
    return *flag;
  }
  if (environmentValue != nullptr) {
    const std::optional<int32_t> count = parseThreadCount(environmentValue);
    if (!count) {
      throw ThreadCountError(threadCountRefusal(THREADS_VARIABLE, environmentValue));
    }
    return *count;
  }
  return availableCores();
}

int32_t serverThreadCount(std::span<const std::string> arguments, const char* environmentValue) {
  static constexpr std::string_view FLAG = "--threads";
  std::optional<int32_t> flag;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    std::string_view value;
    if (argument == FLAG) {
      if (i + 1 >= arguments.size()) {
        throw ThreadCountError("missing value for --threads");
      }
      // Advancing i consumes the value, so it is not scanned as a flag itself: "--threads
      // --threads=4" is refused with "--threads=4" as the value.
      value = arguments[++i];
    } else if (argument.size() > FLAG.size() && argument.substr(0, FLAG.size()) == FLAG &&
               argument[FLAG.size()] == '=') {
      value = argument.substr(FLAG.size() + 1);
    } else {
      continue;
    }
    flag = parseThreadCount(value);
    if (!flag) {
      throw ThreadCountError(threadCountRefusal(FLAG, value));
    }
  }
  return chooseThreadCount(flag, environmentValue);
}
}  // namespace server
