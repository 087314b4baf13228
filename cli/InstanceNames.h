#pragma once
// Process instances named as queries name them. The model's expressions
// print an instance of a template with parameters as an array element,
// "P[1].x" or "P[1][0].x", which the query language refuses; a query
// writes "P(1).x" and "P(1,0).x", as the system's processes are named.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace cli {
class InstanceNames {
 public:
  /** No instance has arguments: rewrite answers its text as it is. */
  InstanceNames() = default;

  /**
   * From the names of the system's processes: "P(1,0)" makes P an instance
   * name with two arguments; a name without parentheses ("Q") has none.
   */
  explicit InstanceNames(const std::vector<std::string>& processNames);

  /**
   * `text` with every "P[a][b]" of an instance name P with two arguments
   * written "P(a,b)" (the index texts kept, brackets inside them
   * included). A name after a "." or inside a longer identifier is a
   * member of a process or another name, and an instance name followed by
   * fewer index groups than its arguments is not a process: both stay as
   * they are, as every array does.
   */
  std::string rewrite(const std::string& text) const;

 private:
  /** Instance name -> number of arguments (at least 1). */
  std::map<std::string, int32_t, std::less<>> argumentCounts;
};
}  // namespace cli
