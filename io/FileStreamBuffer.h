#pragma once
// A stream buffer over an open C file, so the stream printers can write to
// a FILE*.

#include <cstdio>
#include <streambuf>

namespace io {
/**
 * Lets the text-stream printers write to an open C file. Unbuffered:
 * every character goes straight to the file. The file is not owned:
 * destruction flushes it and never closes it.
 */
class FileStreamBuffer : public std::streambuf {
 public:
  explicit FileStreamBuffer(std::FILE* file) : file(file) {}
  FileStreamBuffer(const FileStreamBuffer&) = delete;
  FileStreamBuffer& operator=(const FileStreamBuffer&) = delete;
  ~FileStreamBuffer() override;

 protected:
  /** Writes `c` to the file; returns c, or end-of-file on error. */
  int_type overflow(int_type c) override;

 private:
  std::FILE* file;
};
}  // namespace io
