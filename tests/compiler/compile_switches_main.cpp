// A small program for the tests of the environment switches, which are read
// once when a process starts: compiles the model text in the file named by
// its argument and then writes "compiled" to standard error.

#include <fstream>
#include <iostream>
#include <sstream>

#include "compiler/Compiler.h"
#include "zynt/load/ModelEntryPoints.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: compile_switches MODEL\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  std::stringstream text;
  text << in.rdbuf();
  ZYNT::TimedAutomataSystem model;
  if (!ZYNT::loadTextModelBuffer(text.str().c_str(), model, true)) {
    std::cerr << "model rejected\n";
    return 3;
  }
  ObjectRef<Compiler> compiler = new Compiler(model);
  compiler->compile();
  std::cerr << "compiled\n";
  return 0;
}
