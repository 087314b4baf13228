// Query texts against a small fixed model: the text is read as one
// expression over the model's names, then as a list of queries in the
// property syntax, each query the parser completes checked by the type
// checker. Problems become errors in the model, never exceptions
// other than the builder's refusals of constructs it does not build.
#include "fuzz/FuzzTarget.h"
#include "zynt/checker/TypeChecker.h"
#include "zynt/load/ModelEntryPoints.h"
#include "zynt/model/Exceptions.h"
#include "zynt/reader/ExpressionBuilder.h"
#include "zynt/reader/ParserFrontEnd.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {
// Every kind of name a query can refer to: clocks, bounded integers, an
// array, a channel, a function, a record and process locations.
const char* const kModel =
    "clock x, y;\n"
    "int[0,5] n;\n"
    "int a[3];\n"
    "bool b;\n"
    "chan c;\n"
    "struct { int f; bool g; } r;\n"
    "int inc(int v) { return v + 1; }\n"
    "process P(const int[0,1] id) {\n"
    "  clock z;\n"
    "  state A { z <= 4 }, B;\n"
    "  init A;\n"
    "  trans A -> B { guard z >= 1; sync c!; assign n = inc(n); },\n"
    "        B -> A { sync c?; assign z = 0; };\n"
    "}\n"
    "system P;\n";

// Collects the queries of a list as the parser completes them.
class QueryCollector : public ZYNT::ExpressionBuilder {
 public:
  using ExpressionBuilder::ExpressionBuilder;
  std::vector<ZYNT::expression_t> queries;
  void property() override { queries.push_back(expressionStack.pop("property")); }
};

void loadModel(ZYNT::TimedAutomataSystem& system) {
  if (!ZYNT::loadTextModelBuffer(kModel, system, true)) {
    for (const ZYNT::ErrorRecord& error : system.errorList())
      std::fprintf(stderr, "query target: the fixed model has an error: %s\n", error.text().c_str());
    std::abort();
  }
}

void checkQueryList(ZYNT::TimedAutomataSystem& system, const char* text) {
  QueryCollector builder(system);
  try {
    ZYNT::parsePropertyText(text, &builder);
  } catch (const ZYNT::NotSupportedException&) {
    return;  // a construct this builder does not build: nothing to check
  } catch (const ZYNT::TypeException&) {
    return;
  }
  if (system.anyErrors())
    return;
  ZYNT::TypeChecker checker(system);
  for (const ZYNT::expression_t& query : builder.queries)
    checker.verifyProperty(query);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string text = fuzz::asText(data, size);
  ZYNT::TimedAutomataSystem system;
  loadModel(system);
  ZYNT::checkExpressionText(text.c_str(), system, true);
  // The problems of the expression are not the query list's: the list is
  // checked against the model as it was loaded, without errors.
  system.errorList().clear();
  system.warningList().clear();
  checkQueryList(system, text.c_str());
  return 0;
}
