#pragma once
// The release of the server: version text, month and year.

namespace base {
/**
 * The release of this server: the banner of "version" and the fatal line
 * of the zone library show it.
 */
constexpr const char* VERSION_TEXT = "0.1.0";
constexpr const char* RELEASE_MONTH = "December";
constexpr int RELEASE_YEAR = 2026;
}  // namespace base
