/*
 * Message texts take one of two routes into the fixed buffer of ZorvelException: variadic
 * constructors format through formatMessage, string ones copy through storeMessage. Bug bypasses
 * both and hands its text to std::logic_error.
 */
#include "base/Exceptions.h"

#include <boost/format.hpp>

void ZorvelException::formatMessage(const char* format, va_list args) noexcept { message.formatList(format, args); }

void ZorvelException::storeMessage(const char* text) noexcept { message.store(text); }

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

// The std::string wrapper selects RuntimeException's literal constructor, so a "%" in the message
// is not read as a directive. Null arguments become empty texts, since a std::string must not be
// built from null.
SuccessorException::SuccessorException(const char* first, const char* second, const char* message)
    : RuntimeException(std::string(message != nullptr ? message : "")),
      first(first != nullptr ? first : ""),
      second(second != nullptr ? second : "") {}

Bug::Bug(const char* text) : std::logic_error(text) {}

Bug::Bug(const std::string& text) : std::logic_error(text) {}

// By default str() itself throws when an argument is still unbound, so bind them all first.
Bug::Bug(const boost::format& text) : std::logic_error(text.str()) {}
