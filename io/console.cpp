#include "io/console.h"

#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace io {
namespace {
struct Spinner {
  bool disabled;
  unsigned step = 0;
};

// Constructed on first use, so no initialisation-order question arises.
Spinner& spinner() {
  static Spinner instance{[] {
    const char* term = std::getenv("TERM");
    return term != nullptr && std::strcmp(term, "dumb") == 0;
  }()};
  return instance;
}

// Start of the component that ends just before `end` (exclusive),
// searching no further left than `path`; null when there is no '/'
// before it.
const char* componentStart(const char* path, const char* end) {
  for (const char* p = end; p > path; --p) {
    if (p[-1] == '/') {
      return p;
    }
  }
  return nullptr;
}
}  // namespace

void showSpinner(std::FILE* file) {
  static const char STEPS[] = {'|', '/', '-', '\\'};
  Spinner& state = spinner();
  if (state.disabled || isatty(fileno(file)) == 0) {
    return;
  }
  std::fprintf(file, "%c\b", STEPS[state.step % 4]);
  ++state.step;
  std::fflush(file);
}

const char* shortenSourcePath(const char* path, const char* name) {
  const char* end = path + std::strlen(path);
  const char* fileName = componentStart(path, end);
  if (fileName == nullptr) {
    return path;  // empty, or no '/'
  }
  // fileName - 1 is the '/' before the file name.
  const char* directory = componentStart(path, fileName - 1);
  if (directory == nullptr) {
    return path;  // fewer than two components before the file's '/'
  }
  if (std::strncmp(directory, name, std::strlen(name)) != 0) {
    return directory;
  }
  const char* parent = componentStart(path, directory - 1);
  return parent != nullptr ? parent : path;
}
}  // namespace io
