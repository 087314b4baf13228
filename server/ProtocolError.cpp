#include "server/ProtocolError.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace server {
ProtocolError::ProtocolError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // vsnprintf never writes past the buffer and always terminates it.
  if (std::vsnprintf(message, MESSAGE_SIZE, format, args) < 0) {
    message[0] = '\0';
  }
  va_end(args);
}

InputError::InputError(const char* text) noexcept {
  std::size_t length = strnlen(text, MESSAGE_SIZE - 1);
  std::memcpy(message, text, length);
  message[length] = '\0';
}
}  // namespace server
