#pragma once
// A temporary file for the tests of the stream helpers.

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

namespace io_test {
// A temporary file written through a FILE*, read back by its name; removed
// with the object.
class TempFile {
 public:
  TempFile() {
    char name[] = "/tmp/zorvel-io-XXXXXX";
    int fd = mkstemp(name);
    path = name;
    file = fdopen(fd, "w+");
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (file != nullptr) {
      std::fclose(file);
    }
    std::remove(path.c_str());
  }
  std::string contents() const {
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }

  std::string path;
  std::FILE* file;
};
}  // namespace io_test
