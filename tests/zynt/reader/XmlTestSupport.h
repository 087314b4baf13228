#pragma once

// Helpers of the model document reader tests: fixture files, documents read
// into a parsed model, diagnostics in the form the client is shown, and a
// builder that records the scenario chart callbacks besides everything the
// recording builder keeps.

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/RecordingBuilder.h"
#include "zynt/model/System.h"
#include "zynt/reader/SystemBuilder.h"
#include "zynt/reader/XmlReader.h"

namespace xml_test {

inline std::string fixturePath(const std::string& name) { return std::string(ZORVEL_TEST_DATA) + "/xml/" + name; }

inline std::string readFixture(const std::string& name) {
  std::ifstream in(fixturePath(name), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A model document in memory, respectively a document file, read into system
// with the system builder, as the upload entry does before its type check
// (which the reader's tests leave out). Answers the reader's result.
inline int readXmlModel(const std::string& text, ZYNT::TimedAutomataSystem& system, bool newSyntax = true) {
  ZYNT::SystemBuilder builder(system);
  return ZYNT::readXmlDocumentBuffer(text.c_str(), &builder, newSyntax);
}

inline int readXmlModelFile(const std::string& path, ZYNT::TimedAutomataSystem& system) {
  ZYNT::SystemBuilder builder(system);
  return ZYNT::readXmlDocumentFile(path.c_str(), &builder, true);
}

// One diagnostic as "kind path startLine:startColumn-endLine:endColumn
// message", lines and columns counted from 1 within the text that holds
// them.
inline std::string describe(const char* kind, const ZYNT::ErrorRecord& record) {
  const long startColumn = long(record.startOffset) - long(record.startPosition.position) + 1;
  const long endColumn = long(record.endOffset) - long(record.endPosition.position) + 1;
  return std::string(kind) + " " + record.startPosition.path + " " + std::to_string(record.startPosition.line) + ":" +
         std::to_string(startColumn) + "-" + std::to_string(record.endPosition.line) + ":" + std::to_string(endColumn) +
         " " + record.message;
}

inline std::vector<std::string> diagnostics(ZYNT::TimedAutomataSystem& system, bool withWarnings = false) {
  std::vector<std::string> lines;
  for (const ZYNT::ErrorRecord& record : system.errorList()) {
    lines.push_back(describe("error", record));
  }
  if (withWarnings) {
    for (const ZYNT::ErrorRecord& record : system.warningList()) {
      lines.push_back(describe("warning", record));
    }
  }
  return lines;
}

inline std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line + "\n";
  }
  return text;
}

// Records the chart callbacks too, in the recording builder's trace.
class ChartRecordingBuilder : public ZYNT::RecordingBuilder {
 public:
  using ZYNT::RecordingBuilder::procCondition;
  using ZYNT::RecordingBuilder::procLscUpdate;
  using ZYNT::RecordingBuilder::procMessage;

  void procInstanceLine() override { note("procInstanceLine()"); }
  void hasPrechart(bool flag) override { note(std::string("hasPrechart(") + (flag ? "true" : "false") + ")"); }
  void procMessage(const char* source, const char* target, int location, bool inPrechart) override {
    note("procMessage(" + std::string(source) + ", " + target + ", " + std::to_string(location) + ", " +
         (inPrechart ? "true" : "false") + ")");
  }
  void procCondition(const std::vector<std::string>& anchors, int location, bool inPrechart, bool hot) override {
    std::string names;
    for (const std::string& anchor : anchors) {
      names += (names.empty() ? "" : " ") + anchor;
    }
    note("procCondition([" + names + "], " + std::to_string(location) + ", " + (inPrechart ? "true" : "false") + ", " +
         (hot ? "hot" : "cold") + ")");
  }
  void procLscUpdate(const char* anchor, int location, bool inPrechart) override {
    note("procLscUpdate(" + std::string(anchor) + ", " + std::to_string(location) + ", " +
         (inPrechart ? "true" : "false") + ")");
  }

 private:
  void note(std::string text) {
    calls.push_back({std::move(text), currentSpan});
    ++callCount;
  }
};

}  // namespace xml_test
