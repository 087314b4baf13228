#pragma once
// The program's own exceptions: the ZorvelException family (failures of
// the checker that the client is told about, with message texts of at most
// 255 characters) and Bug (an internal error). The command loop decides
// what each family means for the conversation (server/CommandLoop.h).

#include "base/MessageText.h"

#include <boost/format/format_fwd.hpp>

#include <cstdarg>
#include <exception>
#include <stdexcept>
#include <string>

/**
 * Root of the checker's own failures that travel up to the command loop.
 * The message is a base::MessageText inside the object, so copying the
 * exception copies the text and what() of a copy is the copy's own
 * buffer. Texts longer than 255 characters are cut. Messages that begin
 * with "$" are message keys, translated by the client.
 *
 * Never constructed directly: throw one of the classes below.
 */
class ZorvelException : public std::exception {
 public:
  const char* what() const noexcept override { return message.text(); }

 protected:
  ZorvelException() noexcept = default;

  /** Formats printf-style into the message buffer, cut at 255 characters. */
  void formatMessage(const char* format, va_list args) noexcept;

  /** Stores the text as it is (no format directives), cut at 255 characters. */
  void storeMessage(const char* text) noexcept;

 private:
  base::MessageText message;
};

/** Failures of the verification driver and the statistical simulator. */
class SystemException : public ZorvelException {
 public:
  /** Message formatted printf-style from `format` and the arguments. */
  explicit SystemException(const char* format, ...) ZORVEL_PRINTF_FORMAT(2, 3);
  /** Message taken literally from `text` ("%" has no special meaning). */
  explicit SystemException(const std::string& text);
};

/** Failures found while exploring or evaluating the model. */
class RuntimeException : public ZorvelException {
 public:
  /** Message formatted printf-style from `format` and the arguments. */
  explicit RuntimeException(const char* format, ...) ZORVEL_PRINTF_FORMAT(2, 3);
  /** Message taken literally from `text` ("%" has no special meaning). */
  explicit RuntimeException(const std::string& text);
};

/** Options that cannot be used together. */
class InvalidOptionsException : public ZorvelException {
 public:
  /** Message formatted printf-style from `format` and the arguments. */
  explicit InvalidOptionsException(const char* format, ...) ZORVEL_PRINTF_FORMAT(2, 3);
  /** Message taken literally from `text` ("%" has no special meaning). */
  explicit InvalidOptionsException(const std::string& text);
};

/**
 * Raised when combining the transitions of a state overflows. Besides the
 * message (a message key, stored as text and never used as a format) it
 * carries two texts built by the transition enumeration: first the printed
 * state, then the channel name.
 */
class SuccessorException : public RuntimeException {
 public:
  SuccessorException(const char* first, const char* second, const char* message);

  const char* getFirst() const noexcept { return first.c_str(); }
  const char* getSecond() const noexcept { return second.c_str(); }

 private:
  std::string first;
  std::string second;
};

/**
 * An internal error: a state the program should never reach. The text is
 * plain; with a boost::format whose arguments are bound, what() is the
 * formatted text.
 */
class Bug : public std::logic_error {
 public:
  explicit Bug(const char* text);
  explicit Bug(const std::string& text);
  explicit Bug(const boost::format& text);
};
