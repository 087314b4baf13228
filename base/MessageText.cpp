#include "base/MessageText.h"

#include <cstdio>
#include <cstring>

namespace base {
MessageText MessageText::formatted(const char* format, ...) noexcept {
  MessageText message;
  va_list args;
  va_start(args, format);
  message.formatList(format, args);
  va_end(args);
  return message;
}

MessageText MessageText::literal(const char* text) noexcept {
  MessageText message;
  message.store(text);
  return message;
}

void MessageText::formatList(const char* format, va_list args) noexcept {
  // vsnprintf never writes past the buffer and always terminates it, so a
  // longer result keeps its first CAPACITY - 1 characters.
  if (std::vsnprintf(buffer, CAPACITY, format, args) < 0) {
    buffer[0] = '\0';
  }
}

void MessageText::store(const char* text) noexcept {
  if (text == nullptr) {
    buffer[0] = '\0';
    return;
  }
  // strnlen reads no further than the part that can be kept.
  std::size_t length = strnlen(text, CAPACITY - 1);
  std::memmove(buffer, text, length);  // the text may be this buffer itself
  buffer[length] = '\0';
}
}  // namespace base
