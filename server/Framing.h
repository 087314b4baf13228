#pragma once
// Framing of the line protocol between the client and the server.
//
// Free text in a reply is a text field: every "." of the text is sent as
// "..", and the field ends with a single "." followed by a line end, so the
// client finds its end at the first undoubled dot. A list of lines ends with
// a line holding only ".". A text block from the client (a model, a query)
// ends at a line holding only "."; carriage returns in it are dropped.

#include <cstddef>
#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>

namespace server {
/** Writes the text with every "." doubled; writes no terminator. */
void writeDotEscaped(std::ostream& out, std::string_view text);

/** Writes the text as a text field: writeDotEscaped, then ".\n". */
void writeDotTerminated(std::ostream& out, std::string_view text);

/**
 * Reads a text block from the client and appends it to `text`: the
 * block up to and including the line end that precedes the terminating
 * "." line. Carriage returns are dropped wherever they occur, the
 * terminator line included. The terminator must follow a line end of
 * the block, so an empty block arrives as an empty line and "." and
 * yields one line end. Answers false when the input ends (or fails)
 * before the terminator; what was read so far stays in `text`.
 *
 * When `text` cannot grow (std::bad_alloc), the rest of the block is read
 * up to and including its terminator (or to the end of input) and
 * dropped, allocating nothing, and then the failure passes on: a request
 * whose block cannot be kept is skipped whole, and no line of the block is
 * read as a command. Every handler that reads a block reads it here, so
 * every one skips it so. What `text` held before the failure stays in it.
 */
bool readDotTerminatedText(std::istream& in, std::string& text);

/** Outcome of readLine. */
enum class LineStatus { Line, TooLong, EndOfInput };

/**
 * Reads one line of at most `maxLength` characters into `line` (the line
 * end is consumed, not stored; nothing else is stripped). A longer line
 * is consumed whole up to its line end and answers TooLong with its
 * first `maxLength` characters in `line`, so its tail is never read as a
 * line of its own. A last line without a line end is still a line.
 * EndOfInput when the input has ended before any character of a line.
 * A stream failed by an earlier read that did not reach the end of
 * input (a number that could not be read) is cleared and read on.
 */
LineStatus readLine(std::istream& in, std::string& line, std::size_t maxLength);

/**
 * Writes the diagnostic entries of a range of model errors or warnings:
 * per record the kind word ("error" or "warning") on a line, the element
 * path of its start position as a text field, one line "startLine
 * startColumn endLine endColumn", and the message as a text field. A
 * column is the record's offset minus the position entry's position
 * plus 1.
 *
 * Records have the fields of the parsed model's error records:
 * startPosition and endPosition (each with position, line, path),
 * startOffset, endOffset and message.
 */
template <class RecordIterator>
void writeDiagnostics(std::ostream& out, const char* kind, RecordIterator first, RecordIterator last) {
  for (; first != last; ++first) {
    const auto& record = *first;
    out << kind << '\n';
    writeDotTerminated(out, record.startPosition.path);
    out << static_cast<int32_t>(record.startPosition.line) << ' '
        << static_cast<int32_t>(record.startOffset - static_cast<int32_t>(record.startPosition.position) + 1) << ' '
        << static_cast<int32_t>(record.endPosition.line) << ' '
        << static_cast<int32_t>(record.endOffset - static_cast<int32_t>(record.endPosition.position) + 1) << '\n';
    writeDotTerminated(out, record.message);
  }
}
}  // namespace server
