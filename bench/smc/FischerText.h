// Fischer's mutual exclusion protocol in the text syntax, for the
// statistical benchmarks: n processes with a shared or (sharedId false)
// a per-process id variable.
#pragma once

#include <string>

namespace smcbench {

inline std::string fischer(int n, bool sharedId) {
  std::string text = sharedId ? "int[0," + std::to_string(n) + "] id;\n" : "";
  text += "process P(const int i) { clock x;";
  if (!sharedId) {
    text += " int[0," + std::to_string(n) + "] id;";
  }
  text +=
      " state A[1], req { x <= 10 }, wait[2], cs[1]; init A;"
      " trans A -> req { guard id == 0; assign x = 0; },"
      " req -> wait { guard x <= 10; assign x = 0, id = i; },"
      " wait -> req { guard id == 0; assign x = 0; },"
      " wait -> cs { guard x > 10 && id == i; },"
      " cs -> A { assign id = 0; }; }\n";
  std::string system = "system ";
  for (int k = 1; k <= n; ++k) {
    text += "P" + std::to_string(k) + " = P(" + std::to_string(k) + ");\n";
    system += (k > 1 ? ", P" : "P") + std::to_string(k);
  }
  return text + system + ";";
}

}  // namespace smcbench
