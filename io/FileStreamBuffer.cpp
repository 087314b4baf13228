/*
 * With no put area set up, characters written to the stream reach overflow, which hands them to
 * fputc.
 */
#include "io/FileStreamBuffer.h"

namespace io {
FileStreamBuffer::~FileStreamBuffer() { std::fflush(file); }

FileStreamBuffer::int_type FileStreamBuffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) {
    return traits_type::not_eof(c);
  }
  return std::fputc(c, file);
}
}  // namespace io
