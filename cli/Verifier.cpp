#include "cli/Verifier.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <random>
#include <sstream>
#include <utility>

#include "cli/CommandLine.h"
#include "cli/JsonReport.h"
#include "cli/ModelDocument.h"
#include "cli/Plot.h"
#include "cli/QueryInput.h"
#include "cli/TextReport.h"
#include "cli/Verification.h"
#include "server/ThreadCount.h"
#include "smc/RandomSource.h"
#include "verifier/ParallelReachability.h"

namespace cli {
namespace {
/** The whole file; InputError naming it when it cannot be read. */
std::string readModelFile(const std::string& path) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) {
    throw InputError(path + ": cannot read the model: it is a directory");
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    throw InputError(path + ": cannot read the model");
  }
  std::ostringstream text;
  text << file.rdbuf();
  if (file.bad()) {
    throw InputError(path + ": cannot read the model");
  }
  return text.str();
}

/** Makes `directory` (and its parents); InputError naming the flag when it cannot. */
void makeDirectory(const std::string& directory, const char* flag) {
  std::error_code error;
  std::filesystem::create_directories(directory, error);
  if (error || !std::filesystem::is_directory(directory)) {
    throw InputError(std::string(flag) + " " + directory + ": cannot create the directory");
  }
}

/** Writes `write`'s text to `path`; false when the file cannot be written. */
template <class Write>
bool writeFile(const std::string& path, Write&& write) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) {
    return false;
  }
  write(file);
  file.close();
  return static_cast<bool>(file);
}

/** How a query's source names it in an error. */
std::string queryOrigin(const CommandLine& line, const QueryText& query, std::size_t index) {
  if (!line.queryPath.empty()) {
    return line.queryPath + ":" + std::to_string(query.line);
  }
  if (!line.queries.empty()) {
    return "-q";
  }
  return line.modelPath + ": query " + std::to_string(index + 1);
}

int statusOf(const QueryOutcome& outcome) {
  switch (outcome.verdict) {
    case Verdict::Satisfied:
      return EXIT_ALL_SATISFIED;
    case Verdict::NotSatisfied:
    case Verdict::MaybeSatisfied:
    case Verdict::MaybeNotSatisfied:
      return EXIT_NOT_SATISFIED;
    case Verdict::Error:
      return EXIT_INPUT_ERROR;
    case Verdict::OutOfMemory:
      return EXIT_OUT_OF_MEMORY;
  }
  return EXIT_INPUT_ERROR;
}

/**
 * Where the errors of a run go: each a line of text on standard error, or
 * with --json an object on the line of standard output, where the results
 * go, so that a script reads both from one stream.
 */
struct ErrorReport {
  bool json;
  std::ostream& out;
  std::ostream& err;

  /** `text` as the line of text; `source`, `message` and `place` as the object. */
  void error(const std::string& text, const char* source, const std::string& message,
             const ErrorPlace& place = {}) const {
    if (json) {
      out << errorJson(source, message, place) << '\n';
    } else {
      err << text << '\n';
    }
  }
  /** An error of the run as a whole: "zorvel-verify: MESSAGE" as the text. */
  void error(const char* source, const std::string& message) const {
    error("zorvel-verify: " + message, source, message);
  }
};

/** Whether the arguments ask for JSON, read without the rest of the command line (which may be what is wrong). */
bool asksForJson(const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments) {
    if (argument == "--") {
      return false;
    }
    if (argument == "--json") {
      return true;
    }
  }
  return false;
}

/**
 * Writes the plots and trace file of one query, and records in the outcome
 * the files written for each plot; what could not be written is reported.
 */
void writeFiles(const CommandLine& line, QueryOutcome& outcome, std::size_t index, const ErrorReport& report) {
  const std::string stem = "query-" + std::to_string(index + 1);
  if (!line.traceDir.empty() && outcome.trace != nullptr) {
    const std::string path = (std::filesystem::path(line.traceDir) / (stem + ".trace")).string();
    if (!writeFile(path, [&](std::ostream& out) { writeTraceFile(out, outcome.query.text, *outcome.trace); })) {
      report.error(path + ": cannot write the trace", "input", "cannot write the trace", ErrorPlace{path, {}, {}});
    }
  }
  if (!line.plotDir.empty()) {
    // A simulation's plot files hold millions of numbers: read and written
    // on the query's threads.
    const int32_t threads = verifier::searchThreadLimit();
    const std::vector<Plot> plots = parsePlots(outcome.shown.plots, threads);
    outcome.plotFiles.assign(plots.size(), {});
    for (std::size_t k = 0; k < plots.size(); ++k) {
      const std::string name = stem + "-" + std::to_string(k + 1) + "-" + fileNamePart(plots[k].title);
      const std::string base = (std::filesystem::path(line.plotDir) / name).string();
      using PlotWriter = void (*)(std::ostream&, const Plot&, int32_t);
      static constexpr std::pair<const char*, PlotWriter> formats[] = {{".svg", writeSvg}, {".csv", writeCsv}};
      for (const auto& format : formats) {
        // Plain names, not a structured binding: clang 14 does not let a lambda capture one.
        const PlotWriter write = format.second;
        const std::string path = base + format.first;
        if (!writeFile(path, [&](std::ostream& out) { write(out, plots[k], threads); })) {
          report.error(base + ": cannot write the plot", "input", "cannot write the plot", ErrorPlace{base, {}, {}});
          break;
        }
        outcome.plotFiles[k].push_back(path);
      }
    }
  }
}

/** runVerifier alone (no group) or as one process of `group`. */
int run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err, ProgressTarget progress,
        const std::function<void(int)>& reportsWritten, RunGroup* group) {
  CommandLine line;
  try {
    line = parseCommandLine(arguments);
  } catch (const UsageError& e) {
    ErrorReport{asksForJson(arguments), out, err}.error("flags", e.what());
    return EXIT_INPUT_ERROR;
  }
  const ErrorReport report{line.json, out, err};
  if (line.help) {
    out << usageText();
    return EXIT_ALL_SATISFIED;
  }
  if (line.version) {
    out << versionText();
    return EXIT_ALL_SATISFIED;
  }
  // The flag, else the environment, else the cores: settled before anything
  // is read, so a refused value checks nothing.
  try {
    verifier::setSearchThreadLimit(server::chooseThreadCount(line.threads, std::getenv(server::THREADS_VARIABLE)));
  } catch (const server::ThreadCountError& e) {
    report.error("flags", e.what());
    return EXIT_INPUT_ERROR;
  }

  try {
    // Parsed once for the queries section, the well-formedness check and the
    // places of problems; released once the model is loaded.
    auto document = std::make_unique<const ModelDocument>(
        group != nullptr ? group->inputText(line.modelPath, readModelFile) : readModelFile(line.modelPath));
    std::vector<QueryText> queries;
    if (!line.queryPath.empty()) {
      queries = group != nullptr ? parseQueryFile(group->inputText(line.queryPath, readQueryFileText))
                                 : readQueryFile(line.queryPath);
    } else if (!line.queries.empty()) {
      for (const std::string& query : line.queries) {
        queries.push_back(QueryText{query, {}, 0});
      }
    } else {
      queries = documentQueries(*document);
    }
    const bool writes = group == nullptr || group->writes();
    if (!line.traceDir.empty() && writes) {
      makeDirectory(line.traceDir, "--trace-dir");
    }
    if (!line.plotDir.empty() && writes) {
      makeDirectory(line.plotDir, "--plot");
    }

    if (const XmlFault* fault = document->fault()) {
      // Not XML: the model reader would stop at the same place with less to say.
      if (line.json) {
        err << problemJson(line.modelPath, ModelProblem{true, "line " + std::to_string(fault->line), fault->message})
            << '\n';
      } else {
        err << line.modelPath << ':' << fault->line << ": error: " << fault->message << '\n';
      }
      return EXIT_INPUT_ERROR;
    }

    Verification verification(line.options);
    std::vector<ModelProblem> problems;
    const bool usable = verification.load(*document, problems);
    document.reset();
    for (const ModelProblem& problem : problems) {
      if (line.json) {
        out << problemJson(line.modelPath, problem) << '\n';
      } else {
        writeProblem(err, line.modelPath, problem);
      }
    }
    if (!usable) {
      return EXIT_INPUT_ERROR;
    }
    if (queries.empty()) {
      report.error("input", line.modelPath + ": no queries to check (give a query file or -q QUERY)");
      return EXIT_INPUT_ERROR;
    }
    // Every query must parse before the first one is checked.
    bool queryErrors = false;
    for (std::size_t i = 0; i < queries.size(); ++i) {
      const std::string error = verification.queryError(queries[i].text);
      if (!error.empty()) {
        const std::string origin = queryOrigin(line, queries[i], i);
        const std::string file = !line.queryPath.empty() ? line.queryPath : line.queries.empty() ? line.modelPath : "";
        report.error(origin + ": error in query '" + queries[i].text + "': " + error, "query", error,
                     ErrorPlace{file, origin, queries[i].text});
        queryErrors = true;
      }
    }
    if (queryErrors) {
      return EXIT_INPUT_ERROR;
    }

    int status = EXIT_ALL_SATISFIED;
    const bool withTrace = line.options.traceKind != 0;
    // Every query's runs are drawn from the one seed, so that each query
    // repeats alone as well; a seed chosen here is shown with the results.
    const uint32_t seed = line.seed ? *line.seed : std::random_device{}();
    for (std::size_t i = 0; i < queries.size(); ++i) {
      if (group != nullptr && !group->checks(i, verification.queryKind(queries[i].text))) {
        continue;
      }
      setRandomSeed(seed);
      QueryOutcome outcome = verification.check(queries[i], withTrace, progress);
      if (line.seed) {
        outcome.seed.reset();
      }
      if (group != nullptr) {
        group->queryChecked(i, outcome);
      }
      // The files first: the report lists those of the plots.
      if (writes) {
        writeFiles(line, outcome, i, report);
      }
      if (line.json) {
        out << queryJson(outcome) << '\n';
      } else {
        if (i > 0) {
          out << '\n';
        }
        writeQueryText(out, outcome);
      }
      if (group != nullptr) {
        const std::string note = group->queryNote(i);
        if (!note.empty() && line.json) {
          err << "zorvel-verify: query " << i + 1 << ": " << note << '\n';
        } else if (!note.empty()) {
          out << "  " << note << '\n';
        }
      }
      out.flush();
      status = std::max(status, statusOf(outcome));
    }
    if (reportsWritten) {
      reportsWritten(status);
    }
    return status;
  } catch (const InputError& e) {
    report.error("input", e.what());
    return EXIT_INPUT_ERROR;
  } catch (const std::bad_alloc&) {
    report.error("memory", line.modelPath + ": memory ran out while reading the model");
    return EXIT_OUT_OF_MEMORY;
  }
}
}  // namespace

int runVerifier(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
                ProgressTarget progress, const std::function<void(int)>& reportsWritten) {
  return run(arguments, out, err, progress, reportsWritten, nullptr);
}

int runVerifier(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
                ProgressTarget progress, const std::function<void(int)>& reportsWritten, RunGroup& group) {
  return run(arguments, out, err, progress, reportsWritten, &group);
}
}  // namespace cli
