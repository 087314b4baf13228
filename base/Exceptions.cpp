#include "base/Exceptions.h"

#include <boost/format.hpp>

#include <cstdio>
#include <cstring>

void ZorvelException::formatMessage(const char* format, va_list args) noexcept {
  // vsnprintf never writes more than the buffer and always terminates it,
  // so a longer result keeps its first 255 characters.
  if (std::vsnprintf(message, MESSAGE_SIZE, format, args) < 0) {
    message[0] = '\0';
  }
}

void ZorvelException::storeMessage(const char* text) noexcept {
  std::size_t length = std::strlen(text);
  if (length >= MESSAGE_SIZE) {
    length = MESSAGE_SIZE - 1;
  }
  std::memcpy(message, text, length);
  message[length] = '\0';
}

SystemException::SystemException(const char* format, ...) {
  va_list args;
  va_start(args, format);
  formatMessage(format, args);
  va_end(args);
}

SystemException::SystemException(const std::string& text) { storeMessage(text.c_str()); }

RuntimeException::RuntimeException(const char* format, ...) {
  va_list args;
  va_start(args, format);
  formatMessage(format, args);
  va_end(args);
}

RuntimeException::RuntimeException(const std::string& text) { storeMessage(text.c_str()); }

InvalidOptionsException::InvalidOptionsException(const char* format, ...) {
  va_list args;
  va_start(args, format);
  formatMessage(format, args);
  va_end(args);
}

InvalidOptionsException::InvalidOptionsException(const std::string& text) { storeMessage(text.c_str()); }

SuccessorException::SuccessorException(const char* first, const char* second, const char* message)
    : RuntimeException(std::string(message != nullptr ? message : "")),
      first(first != nullptr ? first : ""),
      second(second != nullptr ? second : "") {}

Bug::Bug(const char* text) : std::logic_error(text) {}

Bug::Bug(const std::string& text) : std::logic_error(text) {}

Bug::Bug(const boost::format& text) : std::logic_error(text.str()) {}
