#pragma once
// A fresh directory for one test's files, removed with everything in it
// when the test is done.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace testsupport {
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zorvel-test-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  /** Writes `text` to the file `name` in the directory; its full path. */
  std::string file(const std::string& name, const std::string& text) const {
    const std::string full = (std::filesystem::path(path) / name).string();
    std::ofstream(full) << text;
    return full;
  }

  std::string path;
};
}  // namespace testsupport
