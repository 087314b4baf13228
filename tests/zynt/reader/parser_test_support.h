#pragma once

#include <ostream>
#include <string>

#include "zynt/reader/ParserFrontEnd.h"
#include "zynt/reader/RecordingBuilder.h"

namespace parser_test {

// One text read in one syntax kind against a recording builder.
struct Parsed {
  int result = 0;
  ZYNT::RecordingBuilder builder;
};

inline void parseInto(Parsed& out, int kind, const std::string& text, bool newSyntax = true, const char* path = "") {
  if (kind == ZYNT::SYNTAX_PROPERTY)
    out.result = ZYNT::parsePropertyText(text.c_str(), &out.builder);
  else
    out.result = ZYNT::parseLabelText(text.c_str(), &out.builder, newSyntax, kind, path);
}

// Describes a parse for failure messages: input, result, trace and errors.
inline std::string describe(const std::string& text, const Parsed& p) {
  std::string out = "input: \"" + text + "\"\nresult: " + std::to_string(p.result) + "\ntrace: " + p.builder.trace() +
                    "\nerrors: " + p.builder.errorText();
  return out;
}

}  // namespace parser_test
