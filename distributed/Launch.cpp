/*
 * Turns two environment variables, read through a replaceable lookup, into a rank and size, or
 * into nothing unless both parse and fit together.
 */
#include "distributed/Launch.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace distributed {
namespace {
/** The whole text as a number in int32_t; none for anything else (blanks, signs, trailing text). */
std::optional<int32_t> wholeNumber(const char* text) {
  // std::from_chars accepts a leading minus, so the first character must be a digit; this also
  // stops empty text.
  if (text == nullptr || *text < '0' || *text > '9') {
    return std::nullopt;
  }
  const char* end = text + std::strlen(text);
  int32_t value = 0;
  const auto [stop, error] = std::from_chars(text, end, value);
  // "4x" fails by stopping early, "2147483648" by overflowing.
  if (error != std::errc() || stop != end) {
    return std::nullopt;
  }
  return value;
}
}  // namespace

std::optional<LaunchPlace> launchPlace(const std::function<const char*(const char*)>& variable) {
  const std::optional<int32_t> size = wholeNumber(variable("OMPI_COMM_WORLD_SIZE"));
  const std::optional<int32_t> rank = wholeNumber(variable("OMPI_COMM_WORLD_RANK"));
  // Size 0 fails here too, as no rank is below it.
  if (!size || !rank || *rank >= *size) {
    return std::nullopt;
  }
  return LaunchPlace{*rank, *size};
}

std::optional<LaunchPlace> launchPlace() {
  return launchPlace([](const char* name) -> const char* { return std::getenv(name); });
}
}  // namespace distributed
