#pragma once

// Replays builder callback sequences written as a compact script and dumps
// the parsed model they built, so that tests read as "calls -> model".
//
// Script: one call per line, "callback arg arg ...". Arguments are integers,
// reals, true/false, node kind names (SUBTRACT, LESS_EQUAL, ...), words, or
// quoted strings ("" is the empty string); procCondition's anchor list is
// written [a,b,c]. Lines starting with '#' and empty lines are skipped.
// Directives:
//   depth E T F     the expression, type and scope stacks hold E, T and F
//                   entries (a mismatch is recorded as a failure)
//   blocks B        the statement builder holds B open blocks
// Every call runs under the handler that the readers put around callbacks:
// a TypeException or NotSupportedException is reported as a model error at
// the current span and the script goes on.

#include <string>
#include <vector>

#include "zynt/model/System.h"
#include "zynt/reader/SystemBuilder.h"

namespace builder_test {

// Runs the script on the builder; returns its transcript: "show" and
// "type" lines of the show directives, "bug ..." for a Bug raised by a call
// (the script goes on), and "SCRIPT FAILURE ..." for failed depth
// directives and malformed lines.
//   show            the top expression: text, type text, span and kind
//   showkind        the top expression's kind, span and type text
//   showtype        the top type: text and span
std::vector<std::string> runScript(ZYNT::ExpressionBuilder& builder, const std::string& script);

// The model as text: declarations, templates with their locations and
// edges, instances, processes, priorities, IO declarations, Gantt charts,
// progress measures, updates, then "error"/"warning" lines with their spans.
std::string dumpModel(ZYNT::TimedAutomataSystem& system);

// The stack depths "E T F" of a builder.
std::string depths(const ZYNT::ExpressionBuilder& builder);

// A system builder over its own model with one position entry recorded.
struct Fixture {
  ZYNT::TimedAutomataSystem system;
  ZYNT::SystemBuilder builder{system};

  Fixture() { builder.recordSourcePosition(0, 0, 1, ""); }
  // Runs the script; returns the dump followed by the transcript.
  std::string run(const std::string& script);
};

// One replayed callback sequence and lines its dump must hold.
struct Case {
  std::string name;
  std::string script;
  std::vector<std::string> lines;
};

// Runs the case on a fresh Fixture and expects each line in the dump (and
// transcript) and no script failure; a failure prints the script and dump.
void expectCase(const Case& c);

// The lines of `expected` that are not whole lines of `dump`.
std::vector<std::string> missingLines(const std::string& dump, const std::vector<std::string>& expected);

}  // namespace builder_test
