#pragma once

#include <cstddef>
#include <exception>

namespace server {
/**
 * A failure of one protocol command that the client must be told about:
 * a malformed request, a bad option value, a bad state, no model. The
 * command loop answers it with an error reply carrying the text and goes
 * on with the next command.
 *
 * The text lives in the object (256 bytes, NUL-terminated); a longer
 * text is cut at 255 characters. Texts that come from the client must be
 * passed as "%s" arguments, never as the format.
 */
class ProtocolError : public std::exception {
 public:
  static constexpr std::size_t MESSAGE_SIZE = 256;

  /** Formats printf-style from `format` and the arguments. */
  explicit ProtocolError(const char* format, ...) __attribute__((format(printf, 2, 3)));

  const char* what() const noexcept override { return message; }

 private:
  char message[MESSAGE_SIZE];
};

/**
 * A query text with errors: carries the first error's message. Answered
 * by the command loop like a ProtocolError.
 */
class InputError : public std::exception {
 public:
  static constexpr std::size_t MESSAGE_SIZE = 256;

  /** Copies the text literally ("%" has no meaning), cut at 255 characters. */
  explicit InputError(const char* text) noexcept;

  const char* what() const noexcept override { return message; }

 private:
  char message[MESSAGE_SIZE];
};
}  // namespace server
