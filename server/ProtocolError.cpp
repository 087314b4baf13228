/*
 * Formats the variadic arguments into the exception's own message during construction.
 */
#include "server/ProtocolError.h"

#include <cstdarg>

namespace server {
ProtocolError::ProtocolError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  message.formatList(format, args);
  va_end(args);
}
}  // namespace server
