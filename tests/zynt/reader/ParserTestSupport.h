#pragma once

// Helpers of the parser tests: one text read against the recording builder,
// a description of the parse for failure messages, and a whole textual model
// read into a parsed model by the system builder.

#include <ostream>
#include <string>

#include "tests/support/RecordingBuilder.h"
#include "zynt/model/Exceptions.h"
#include "zynt/model/System.h"
#include "zynt/reader/ParserFrontEnd.h"
#include "zynt/reader/SystemBuilder.h"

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

// Reads a whole textual model into system with the system builder, as the
// upload entry does before its type check (which the reader's tests leave
// out): a builder failure that ends the parse becomes an error at the
// builder's span. True when the model holds no error.
inline bool readTextModel(const std::string& text, ZYNT::TimedAutomataSystem& system, bool newSyntax = true) {
  ZYNT::SystemBuilder builder(system);
  try {
    ZYNT::parseDocumentText(text.c_str(), &builder, newSyntax);
  } catch (const ZYNT::TypeException& e) {
    builder.errorf("%s", e.what());
  } catch (const ZYNT::NotSupportedException& e) {
    builder.errorf("%s", e.what());
  }
  return !system.anyErrors();
}

}  // namespace parser_test
