#pragma once
// Debugging aids for a terminal: a progress spinner and the shortening of
// source paths in diagnostic lines.

#include <cstdio>

namespace io {
/**
 * Writes the next character of "|/-\" and a backspace to `file` when its
 * descriptor is a terminal, then flushes it. Disabled when the
 * environment variable TERM equals "dumb" (read once, on first use).
 */
void showSpinner(std::FILE* file);

/**
 * A suffix of `path`: the whole path when it is empty or has no '/';
 * otherwise its last two components, or its last three when the
 * second-to-last component begins with `name`. A path with fewer
 * components than that is returned whole. The result points into `path`.
 */
const char* shortenSourcePath(const char* path, const char* name);
}  // namespace io
