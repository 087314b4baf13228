// The README shows what zorvel-verify prints for its example commands; this
// runs each of them from the repository root and compares the output with
// the README's block, times and memory figures aside.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {
/** One example of the README: the command line and the block shown under it. */
struct Example {
  std::string command;
  std::string output;
};

const char* const PROGRAM = "./build/server/zorvel-verify";

/**
 * Every shell block of the README whose one line runs the program, with the
 * next text block after it.
 */
std::vector<Example> readmeExamples(const std::string& readme) {
  std::vector<Example> examples;
  std::istringstream lines(readme);
  std::vector<std::string> all;
  for (std::string line; std::getline(lines, line);) {
    all.push_back(line);
  }
  for (std::size_t i = 0; i + 2 < all.size(); ++i) {
    if (all[i] != "```sh" || all[i + 1].rfind(std::string(PROGRAM) + " ", 0) != 0 || all[i + 2] != "```") {
      continue;
    }
    Example example{all[i + 1], {}};
    std::size_t k = i + 3;
    while (k < all.size() && all[k] != "```text" && all[k] != "```sh") {
      ++k;
    }
    if (k == all.size() || all[k] != "```text") {
      ADD_FAILURE() << "no output shown for " << example.command;
      continue;
    }
    for (++k; k < all.size() && all[k] != "```"; ++k) {
      example.output += all[k] + "\n";
    }
    examples.push_back(example);
  }
  return examples;
}

/** Standard output of `command` run by the shell, and its exit status. */
std::string run(const std::string& command, int& status) {
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    status = -1;
    return {};
  }
  std::string out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    out.append(buffer, n);
  }
  status = ::pclose(pipe);
  return out;
}

/** The text with its times and memory figures replaced by placeholders. */
std::string withoutFigures(const std::string& text) {
  static const std::regex time(R"(\b([0-9]+ min [0-9]+ s|[0-9]+\.[0-9]+ s)\b)");
  static const std::regex memory(R"(\b[0-9]+\.[0-9]+ [MG]B peak\b)");
  return std::regex_replace(std::regex_replace(text, time, "TIME"), memory, "MEMORY peak");
}

TEST(ReadmeExampleTest, TheProgramPrintsWhatTheReadmeShows) {
  std::ifstream file(std::string(ZORVEL_SOURCE_DIR) + "/README.md");
  ASSERT_TRUE(file) << "README.md not found";
  std::stringstream readme;
  readme << file.rdbuf();
  const std::vector<Example> examples = readmeExamples(readme.str());
  ASSERT_FALSE(examples.empty()) << "the README shows no example command";
  // One thread, and the thread count the program chooses itself.
  for (const std::string threads : {"ZORVEL_THREADS=1 ", ""}) {
    for (const Example& example : examples) {
      SCOPED_TRACE(threads + example.command);
      const std::string command = "cd '" + std::string(ZORVEL_SOURCE_DIR) + "' && " + threads +
                                  std::string(ZORVEL_VERIFY_PATH) + example.command.substr(std::string(PROGRAM).size());
      int status = 0;
      const std::string out = run(command, status);
      EXPECT_EQ(withoutFigures(out), withoutFigures(example.output));
      EXPECT_EQ(status, 0);
    }
  }
}
}  // namespace
