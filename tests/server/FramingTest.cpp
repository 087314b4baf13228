// The framing primitives of the protocol on string streams.
#include "ServerClient.h"
#include "server/Framing.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace server::testing {
namespace {
// The two expected forms of one text: the terminated form is the escaped form plus ".\n". No
// newline is put before that closing dot, so "a.b" becomes "a..b.\n" with the dot on the text's
// own last line, while "line\n" gets it on a line of its own.
struct EscapeCase {
  std::string text;
  std::string escaped;     // writeDotEscaped
  std::string terminated;  // writeDotTerminated
};

TEST(Framing, DotEscapingAndTextFields) {
  // The last row gives its lengths explicitly because a plain literal would end at the embedded
  // NUL; it shows that the NUL is written through like other characters.
  const std::vector<EscapeCase> cases = {
      {"", "", ".\n"},
      {"a.b", "a..b", "a..b.\n"},
      {".", "..", "...\n"},
      {"..", "....", ".....\n"},
      {"line\n", "line\n", "line\n.\n"},
      {"x.\n.\ny", "x..\n..\ny", "x..\n..\ny.\n"},
      {std::string("a\0.b", 4), std::string("a\0..b", 5), std::string("a\0..b.\n", 7)},
  };
  for (const EscapeCase& c : cases) {
    std::ostringstream escaped, terminated;
    writeDotEscaped(escaped, c.text);
    writeDotTerminated(terminated, c.text);
    EXPECT_EQ(escaped.str(), c.escaped) << "text " << visible(c.text);
    EXPECT_EQ(terminated.str(), c.terminated) << "text " << visible(c.text);
  }
}

// Texts of many kilobytes, the dots at every place against the buffer the
// text is written in: each dot doubled once, nothing lost or repeated.
TEST(Framing, LongTextsAreEscapedWhole) {
  for (const std::size_t length : {std::size_t{8191}, std::size_t{8192}, std::size_t{8193}, std::size_t{100000}}) {
    // A step of 1 makes the text all dots, so the output is twice as long. A step of 40000 leaves
    // the three shorter texts without a dot and puts two in the longest, at indexes 39999 and
    // 79999.
    for (const std::size_t every : {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{40000}}) {
      std::string text;
      std::string expected;
      for (std::size_t i = 0; i < length; ++i) {
        // The letters cycle through the alphabet, so a single lost or repeated character shifts
        // all that follow and the comparison fails.
        const char c = i % every == every - 1 ? '.' : static_cast<char>('a' + i % 26);
        text += c;
        expected += c == '.' ? ".." : std::string(1, c);
      }
      std::ostringstream escaped;
      writeDotEscaped(escaped, text);
      // Compared inside EXPECT_TRUE so that a failure prints the two numbers and not texts of up
      // to 200000 characters.
      EXPECT_TRUE(escaped.str() == expected) << length << " characters, a dot every " << every;
    }
  }
}

struct BlockCase {
  std::string input;
  bool complete;
  std::string text;   // what the block yields
  std::string after;  // what is left unread
};

TEST(Framing, ReadDotTerminatedText) {
  // The block ends at a line holding just a dot, and the newline before that dot belongs to the
  // text. A dot at the very start has no newline before it and is plain text. Carriage returns are
  // dropped, a space after the dot stops it from ending the block, and doubled dots stay doubled.
  // When input ends first, the last two characters are missing from the result: "abc\n" yields
  // "ab".
  const std::vector<BlockCase> cases = {
      {"one line\n.\nnext\n", true, "one line\n", "next\n"},
      {"\n.\n", true, "\n", ""},
      {".\n\n.\nrest", true, ".\n\n", "rest"},
      {"a\r\nb\r\n.\r\nversion\n", true, "a\nb\n", "version\n"},
      {"a\n.\r\r\n", true, "a\n", ""},
      {"a\n..\n.\n", true, "a\n..\n", ""},
      {"a\n. \n.\n", true, "a\n. \n", ""},
      {"a\n.", false, "a", ""},
      {"ab", false, "", ""},
      {"", false, "", ""},
      {"abc\n", false, "ab", ""},
  };
  for (const BlockCase& c : cases) {
    std::istringstream in(c.input);
    // The prefix shows that the block is appended to what the string already holds.
    std::string text = "kept:";
    EXPECT_EQ(readDotTerminatedText(in, text), c.complete) << "input " << visible(c.input);
    EXPECT_EQ(visible(text), visible("kept:" + c.text)) << "input " << visible(c.input);
    std::string rest;
    if (c.complete) {
      // No input here contains a NUL, so this takes everything left, newlines included.
      std::getline(in, rest, '\0');
      EXPECT_EQ(visible(rest), visible(c.after)) << "input " << visible(c.input);
    }
  }
}

// One status and one line for each successive call.
struct LineCase {
  std::string input;
  std::vector<LineStatus> statuses;
  std::vector<std::string> lines;
};

TEST(Framing, ReadLineConsumesLongLinesWhole) {
  constexpr std::size_t MAX = 5;
  // With a limit of 5, "12345" still fits. "123456" is reported as too long with its first five
  // characters, and its tail is consumed, so the next call gives "q". A last line without a
  // newline still counts as a line, and a carriage return is kept, unlike in a block.
  const std::vector<LineCase> cases = {
      {"", {LineStatus::EndOfInput}, {""}},
      {"abc\n\nx",
       {LineStatus::Line, LineStatus::Line, LineStatus::Line, LineStatus::EndOfInput},
       {"abc", "", "x", ""}},
      {"12345\n123456\nq\n",
       {LineStatus::Line, LineStatus::TooLong, LineStatus::Line, LineStatus::EndOfInput},
       {"12345", "12345", "q", ""}},
      {"a\r\n", {LineStatus::Line, LineStatus::EndOfInput}, {"a\r", ""}},
      {std::string(100000, 'g'), {LineStatus::TooLong, LineStatus::EndOfInput}, {"ggggg", ""}},
  };
  for (const LineCase& c : cases) {
    std::istringstream in(c.input);
    // Shared by the calls, so the empty text expected at the end of input shows that the previous
    // line is cleared.
    std::string line;
    for (std::size_t i = 0; i < c.statuses.size(); ++i) {
      EXPECT_EQ(readLine(in, line, MAX), c.statuses[i]) << "input " << visible(c.input) << " line " << i;
      EXPECT_EQ(line, c.lines[i]) << "input " << visible(c.input) << " line " << i;
    }
  }
}

TEST(Framing, ReadLineAfterBlockEndedByEndOfInput) {
  std::istringstream in("abc");
  std::string text, line;
  EXPECT_FALSE(readDotTerminatedText(in, text));
  // The unfinished block used up the input; no part of "abc" may come back as a command line.
  EXPECT_EQ(readLine(in, line, 99), LineStatus::EndOfInput);
}

// A stream that a failed read left failing reads no block, and keeps its
// input for the command loop (which clears the failure).
TEST(Framing, ReadDotTerminatedTextFromAFailedStreamReadsNothing) {
  std::istringstream in("a\n.\nrest\n");
  in.setstate(std::ios::failbit);
  std::string text;
  EXPECT_FALSE(readDotTerminatedText(in, text));
  EXPECT_EQ(text, "");
  std::string line;
  EXPECT_EQ(readLine(in, line, 99), LineStatus::Line);
  EXPECT_EQ(line, "a");
}

struct AfterNumberCase {
  std::string input;                 // a handler reads one number from it first
  std::vector<LineStatus> statuses;  // then these lines are read
  std::vector<std::string> lines;
};

// A number that cannot be read fails the stream without ending the
// input: the lines after it are still commands for the loop. A number
// that runs into the end of input leaves nothing more to read.
TEST(Framing, ReadLineAfterNumberReadByHandler) {
  // "abc" fails on its first character and stays whole, but the sign in "-" is consumed before the
  // failure, leaving an empty line. After "12 x" the space is still unread.
  const std::vector<AfterNumberCase> cases = {
      {"abc\nversion\n", {LineStatus::Line, LineStatus::Line, LineStatus::EndOfInput}, {"abc", "version", ""}},
      {"-\n", {LineStatus::Line, LineStatus::EndOfInput}, {"", ""}},
      {"12 x\nquit\n", {LineStatus::Line, LineStatus::Line, LineStatus::EndOfInput}, {" x", "quit", ""}},
      {"12", {LineStatus::EndOfInput}, {""}},
      {"", {LineStatus::EndOfInput}, {""}},
  };
  for (const AfterNumberCase& c : cases) {
    std::istringstream in(c.input);
    int number = 0;
    in >> number;
    std::string line;
    for (std::size_t i = 0; i < c.statuses.size(); ++i) {
      EXPECT_EQ(readLine(in, line, 99), c.statuses[i]) << "input " << visible(c.input) << " line " << i;
      EXPECT_EQ(line, c.lines[i]) << "input " << visible(c.input) << " line " << i;
    }
  }
}

struct Position {
  uint32_t position;
  int32_t offset;
  int32_t line;
  std::string path;
};

// The type is local to this test, so writeDiagnostics has to be a template that finds the fields
// by name; renaming one that it uses breaks the build.
struct Record {
  Position startPosition;
  Position endPosition;
  int32_t startOffset;
  int32_t endOffset;
  std::string message;
};

TEST(Framing, DiagnosticsGiveLinesAndColumnsWithinTheirTexts) {
  const std::vector<Record> records = {
      {{100, 0, 3, "/nta/template[1]/declaration"},
       {110, 10, 4, "/nta/template[1]/declaration"},
       104,
       112,
       "$syntax_error"},
      {{0, 0, 1, ""}, {0, 0, 1, ""}, 0, 0, "text with a dot."},
  };
  std::ostringstream out;
  writeDiagnostics(out, "warning", records.begin(), records.end());
  // A column is the record's offset minus its line's position, plus one: 104 - 100 + 1 = 5 and 112
  // - 110 + 1 = 3, written as line and column of the start, then of the end. Path and message are
  // each dot-terminated, so the empty path leaves a lone dot and the message's own final dot
  // becomes three.
  EXPECT_EQ(out.str(),
            "warning\n/nta/template[1]/declaration.\n3 5 4 3\n$syntax_error.\n"
            "warning\n.\n1 1 1 1\ntext with a dot...\n");
}
}  // namespace
}  // namespace server::testing
