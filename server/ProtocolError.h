#pragma once
// The failures of a protocol command that the client is told about:
// ProtocolError for malformed requests and refused values, InputError for
// query texts with errors. Both carry only their text (a base::MessageText,
// at most 255 characters) and are answered by the command loop with an
// error reply; the loop then goes on.

#include "base/MessageText.h"

#include <exception>

namespace server {
/**
 * A failure of one protocol command that the client must be told about:
 * a malformed request, a bad option value, a bad state, no model.
 * Texts that come from the client must be passed as "%s" arguments,
 * never as the format.
 */
class ProtocolError : public std::exception {
 public:
  /** Formats printf-style from `format` and the arguments, cut at 255 characters. */
  explicit ProtocolError(const char* format, ...) ZORVEL_PRINTF_FORMAT(2, 3);

  const char* what() const noexcept override { return message.text(); }

 private:
  base::MessageText message;
};

/** A query text with errors: carries the first error's message. */
class InputError : public std::exception {
 public:
  /** Copies the text literally ("%" has no meaning), cut at 255 characters. */
  explicit InputError(const char* text) noexcept : message(base::MessageText::literal(text)) {}

  const char* what() const noexcept override { return message.text(); }

 private:
  base::MessageText message;
};
}  // namespace server
