/*
 * Turns problems, query outcomes and traces into text on a stream the caller passes in. Two forms
 * exist: indented lines to be read on a terminal, and tab-separated records that can be split
 * again. writeQueryText hands an outcome's trace to writeTraceText, while writeTraceFile walks the
 * same TraceLayout on its own. Both walk the steps in order and put the edges leading into a state
 * before that state. The functions share no state and only read what they are given.
 */
#include "cli/TextReport.h"

#include "cli/Plot.h"
#include "cli/ProgressLine.h"

#include <sstream>

namespace cli {
namespace {
/** The lines of `text`, each written after `indent`; a trailing line end adds no empty line. */
void writeIndented(std::ostream& out, const std::string& text, const std::string& indent) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    out << indent << line << '\n';
  }
}

// Labels that are empty are left out, and the braces go with them when none remains: guard "x>=3"
// and sync "c!" without an update give "P: A -> B  {guard x>=3; sync c!}".
std::string edgeText(const TraceEdge& edge) {
  std::string text = edge.process + ": " + edge.source + " -> " + edge.target;
  std::string labels;
  auto add = [&labels](const char* name, const std::string& value) {
    if (!value.empty()) {
      labels += (labels.empty() ? "" : "; ") + std::string(name) + " " + value;
    }
  };
  add("guard", edge.guard);
  add("sync", edge.sync);
  add("update", edge.update);
  return labels.empty() ? text : text + "  {" + labels + "}";
}

/** How a trace that ends in endless delay goes on from its last state, in words. */
std::string endlessWords(const TraceLayout& trace) {
  std::string words = "from here, time can pass without end";
  // The formula is empty when its place in the query text is not known, so the sentence stops
  // before naming it.
  if (trace.formula.empty()) {
    return words;
  }
  // Anything but FormulaHoldsThroughout reads as "never holds", so callers must rule out
  // Endless::None first, as writeTraceText does.
  return words + " and `" + trace.formula + "` " +
         (trace.endless == TraceLayout::Endless::FormulaHoldsThroughout ? "holds throughout" : "never holds");
}

std::string joined(const std::vector<std::string>& items, const char* separator) {
  std::string text;
  for (const std::string& item : items) {
    text += (text.empty() ? "" : separator) + item;
  }
  return text;
}
}  // namespace

void writeProblem(std::ostream& out, const std::string& modelPath, const ModelProblem& problem) {
  out << modelPath << ": " << problem.where << ": " << (problem.error ? "error" : "warning") << ": " << problem.message
      << '\n';
}

std::string valueWords(const std::string& value) {
  // With start position 0, rfind tests only the first character, so a bracket later in the text
  // does not make the value an interval.
  return value.rfind('[', 0) == 0 ? "probability in " + value : "value " + value;
}

void writeQueryText(std::ostream& out, const QueryOutcome& outcome) {
  if (!outcome.query.comment.empty()) {
    // Puts back the slashes that were stripped when the query file was read, on each line of the
    // comment.
    writeIndented(out, outcome.query.comment, "// ");
  }
  out << outcome.query.text << '\n';
  out << "  " << verdictWords(outcome.verdict);
  if (!outcome.error.empty()) {
    out << ": " << outcome.error;
  }
  out << '\n';
  // An error already stands behind the verdict, so feedback is not printed for it.
  if (!outcome.shown.feedback.empty() && outcome.verdict != Verdict::Error) {
    writeIndented(out, outcome.shown.feedback, "    ");
  }
  // The feedback of a statistical result already states its values.
  if (outcome.shown.feedback.empty()) {
    for (const std::string& value : outcome.shown.values) {
      out << "    " << valueWords(value) << '\n';
    }
  }
  const std::vector<std::string> plots = plotTitles(outcome.shown.plots);
  if (!plots.empty()) {
    std::string titles;
    for (const std::string& title : plots) {
      titles += (titles.empty() ? "" : ", ") + title;
    }
    out << "    plots: " << titles << '\n';
  }
  // Only a statistical query that got as far as its run carries a seed.
  if (outcome.seed) {
    out << "    seed " << *outcome.seed << " (--seed " << *outcome.seed << " repeats the runs)\n";
  }
  out << "  ";
  // A negative count means there is none to show, as for statistical queries; zero is a real count
  // and is printed.
  if (outcome.explored >= 0) {
    out << countText(outcome.explored) << " states explored, ";
  }
  if (outcome.stored >= 0) {
    out << countText(outcome.stored) << " stored, ";
  }
  out << durationText(outcome.seconds) << ", " << memoryText(outcome.peakBytes) << " peak\n";
  if (outcome.trace != nullptr) {
    writeTraceText(out, *outcome.trace, "  ");
  } else if (outcome.traceUnavailable) {
    out << "  trace: cannot be rebuilt\n";
  }
}

void writeTraceText(std::ostream& out, const TraceLayout& trace, const std::string& indent) {
  // Step 0 is the initial state with no transition into it, so 6 steps make 5 transitions.
  const int32_t transitions = static_cast<int32_t>(trace.steps.size()) - 1;
  out << indent << "trace, " << transitions << (transitions == 1 ? " transition" : " transitions");
  if (trace.loopLength > 0) {
    out << ", the last " << trace.loopLength << " forming a loop";
  }
  out << ":\n";
  const std::string inner = indent + "    ";
  // The last state closes the loop: with 6 steps and a loop of 2, 6 - 1 - 2 = 3, so transitions 3
  // -> 4 and 4 -> 5 form it. Without a loop this is the last index, which is why the marker below
  // also tests loopLength.
  const std::size_t loopStart = trace.steps.size() - 1 - static_cast<std::size_t>(trace.loopLength);
  for (std::size_t i = 0; i < trace.steps.size(); ++i) {
    const TraceStep& step = trace.steps[i];
    // One transition can hold several edges, one for each process that takes part, and each gets
    // its own line.
    for (const TraceEdge& edge : step.transition) {
      out << indent << "  --> " << edgeText(edge) << '\n';
    }
    out << indent << "  state " << i << (trace.loopLength > 0 && i == loopStart ? " (the loop starts here)" : "");
    if (i + 1 == trace.steps.size() && trace.endless != TraceLayout::Endless::None) {
      out << " (" << endlessWords(trace) << ")";
    }
    out << ":\n";
    out << inner << "locations: " << joined(step.locations, " ") << '\n';
    if (!step.variables.empty()) {
      out << inner << "variables: " << joined(step.variables, " ") << '\n';
    }
    out << inner << "clocks:    " << step.zone << '\n';
  }
}

void writeTraceFile(std::ostream& out, const std::string& query, const TraceLayout& trace) {
  // Fields are separated by tabs; a field never holds a tab or a line end.
  auto field = [](const std::string& text) {
    std::string clean = text;
    for (char& c : clean) {
      if (c == '\t' || c == '\n' || c == '\r') {
        c = ' ';
      }
    }
    return clean;
  };
  out << "query\t" << field(query) << '\n';
  for (std::size_t i = 0; i < trace.steps.size(); ++i) {
    const TraceStep& step = trace.steps[i];
    for (const TraceEdge& edge : step.transition) {
      // Empty labels are written too, unlike on the terminal, so an edge record has six fields
      // after its keyword and a reader can go by position.
      out << "edge\t" << field(edge.process) << '\t' << field(edge.source) << '\t' << field(edge.target) << '\t'
          << field(edge.guard) << '\t' << field(edge.sync) << '\t' << field(edge.update) << '\n';
    }
    out << "state\t" << i << '\n';
    for (const std::string& location : step.locations) {
      out << "location\t" << field(location) << '\n';
    }
    for (const std::string& variable : step.variables) {
      out << "variable\t" << field(variable) << '\n';
    }
    out << "zone\t" << field(step.zone) << '\n';
  }
  if (trace.loopLength > 0) {
    // The same index as loopStart in writeTraceText, counted like the "state" records: 6 steps
    // with a loop of 2 give "loop" and 3.
    out << "loop\t" << trace.steps.size() - 1 - static_cast<std::size_t>(trace.loopLength) << '\n';
  }
  if (trace.endless != TraceLayout::Endless::None) {
    // The formula may be empty; the tab before it is still written.
    out << "endless\t" << (trace.endless == TraceLayout::Endless::FormulaHoldsThroughout ? "holds" : "never") << '\t'
        << field(trace.formula) << '\n';
  }
}
}  // namespace cli
