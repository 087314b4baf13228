#pragma once
// The fixed-size message text that the program's exceptions carry: a
// formatted or literal text of at most 255 characters held inside the
// object, so copying the holder copies the text and no allocation can fail
// while a failure is being raised.

#include <cstdarg>
#include <cstddef>

#define ZORVEL_PRINTF_FORMAT(fmt, first) __attribute__((format(printf, fmt, first)))

namespace base {
/**
 * A NUL-terminated text of at most MessageText::CAPACITY - 1 characters in
 * a buffer inside the object. Longer texts are cut after their first 255
 * characters. A copy owns its own buffer, so text() of a copy stays valid
 * after the original is gone. Starts empty.
 *
 * Texts that come from outside the program (the client's lines, names in a
 * model) must be stored with store() or passed to formatted() as "%s"
 * arguments, never as the format.
 */
class MessageText {
 public:
  /** Size of the buffer, the terminator included. */
  static constexpr std::size_t CAPACITY = 256;

  MessageText() noexcept { buffer[0] = '\0'; }

  /** The text formatted printf-style from `format` and the arguments. */
  static MessageText formatted(const char* format, ...) noexcept ZORVEL_PRINTF_FORMAT(1, 2);

  /** The text taken literally ("%" has no special meaning). A null text is empty. */
  static MessageText literal(const char* text) noexcept;

  /**
   * Replaces the text by `format` formatted with the arguments; an
   * encoding error of the format leaves the text empty.
   */
  void formatList(const char* format, va_list args) noexcept;

  /** Replaces the text by a literal copy of `text` (null: empty). */
  void store(const char* text) noexcept;

  /** The text; valid as long as this object is. */
  const char* text() const noexcept { return buffer; }

 private:
  char buffer[CAPACITY];
};
}  // namespace base
