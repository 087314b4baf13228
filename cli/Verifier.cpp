#include "cli/Verifier.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <random>
#include <sstream>

#include "cli/CommandLine.h"
#include "cli/JsonReport.h"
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

/** Writes the plots and trace file of one query; the names of what could not be written go to `err`. */
void writeFiles(const CommandLine& line, const QueryOutcome& outcome, std::size_t index, std::ostream& err) {
  const std::string stem = "query-" + std::to_string(index + 1);
  if (!line.traceDir.empty() && outcome.trace != nullptr) {
    const std::string path = (std::filesystem::path(line.traceDir) / (stem + ".trace")).string();
    if (!writeFile(path, [&](std::ostream& out) { writeTraceFile(out, outcome.query.text, *outcome.trace); })) {
      err << path << ": cannot write the trace\n";
    }
  }
  if (!line.plotDir.empty()) {
    const std::vector<Plot> plots = parsePlots(outcome.result.plots);
    for (std::size_t k = 0; k < plots.size(); ++k) {
      const std::string name = stem + "-" + std::to_string(k + 1) + "-" + fileNamePart(plots[k].title);
      const std::filesystem::path base = std::filesystem::path(line.plotDir) / name;
      if (!writeFile(base.string() + ".svg", [&](std::ostream& out) { writeSvg(out, plots[k]); }) ||
          !writeFile(base.string() + ".csv", [&](std::ostream& out) { writeCsv(out, plots[k]); })) {
        err << base.string() << ": cannot write the plot\n";
      }
    }
  }
}
}  // namespace

int runVerifier(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
                ProgressTarget progress, const std::function<void(int)>& reportsWritten) {
  CommandLine line;
  try {
    line = parseCommandLine(arguments);
  } catch (const UsageError& e) {
    err << "zorvel-verify: " << e.what() << '\n';
    return EXIT_INPUT_ERROR;
  }
  if (line.help) {
    out << usageText();
    return EXIT_ALL_SATISFIED;
  }
  // The flag, else the environment, else the cores: settled before anything
  // is read, so a refused value checks nothing.
  try {
    verifier::setSearchThreadLimit(server::chooseThreadCount(line.threads, std::getenv(server::THREADS_VARIABLE)));
  } catch (const server::ThreadCountError& e) {
    err << "zorvel-verify: " << e.what() << '\n';
    return EXIT_INPUT_ERROR;
  }

  try {
    const std::string document = readModelFile(line.modelPath);
    std::vector<QueryText> queries;
    if (!line.queryPath.empty()) {
      queries = readQueryFile(line.queryPath);
    } else if (!line.queries.empty()) {
      for (const std::string& query : line.queries) {
        queries.push_back(QueryText{query, {}, 0});
      }
    } else {
      queries = documentQueries(document);
    }
    if (!line.traceDir.empty()) {
      makeDirectory(line.traceDir, "--trace-dir");
    }
    if (!line.plotDir.empty()) {
      makeDirectory(line.plotDir, "--plot");
    }

    Verification verification(line.options);
    std::vector<ModelProblem> problems;
    const bool usable = verification.load(document, problems);
    for (const ModelProblem& problem : problems) {
      if (line.json) {
        err << problemJson(line.modelPath, problem) << '\n';
      } else {
        writeProblem(err, line.modelPath, problem);
      }
    }
    if (!usable) {
      return EXIT_INPUT_ERROR;
    }
    if (queries.empty()) {
      err << "zorvel-verify: " << line.modelPath << ": no queries to check (give a query file or -q QUERY)\n";
      return EXIT_INPUT_ERROR;
    }
    // Every query must parse before the first one is checked.
    bool queryErrors = false;
    for (std::size_t i = 0; i < queries.size(); ++i) {
      const std::string error = verification.queryError(queries[i].text);
      if (!error.empty()) {
        err << queryOrigin(line, queries[i], i) << ": error in query '" << queries[i].text << "': " << error << '\n';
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
      setRandomSeed(seed);
      QueryOutcome outcome = verification.check(queries[i], withTrace, progress);
      if (line.seed) {
        outcome.seed.reset();
      }
      if (line.json) {
        out << queryJson(outcome) << '\n';
      } else {
        if (i > 0) {
          out << '\n';
        }
        writeQueryText(out, outcome);
      }
      out.flush();
      writeFiles(line, outcome, i, err);
      status = std::max(status, statusOf(outcome));
    }
    if (reportsWritten) {
      reportsWritten(status);
    }
    return status;
  } catch (const InputError& e) {
    err << "zorvel-verify: " << e.what() << '\n';
    return EXIT_INPUT_ERROR;
  } catch (const std::bad_alloc&) {
    err << "zorvel-verify: " << line.modelPath << ": memory ran out while reading the model\n";
    return EXIT_OUT_OF_MEMORY;
  }
}
}  // namespace cli
