// Query texts against a small fixed model: the text is read as one
// expression over the model's names, then as a list of queries by the
// server's query builder, which types each completed query, refuses what
// no engine checks and classifies the rest. Problems become errors in the
// model, never exceptions; a list that leaves no error yields one valid
// record per query.
#include "fuzz/FuzzTarget.h"
#include "server/PropertyBuilder.h"
#include "zynt/load/ModelEntryPoints.h"

#include <cstdio>
#include <cstdlib>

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

void loadModel(ZYNT::TimedAutomataSystem& system) {
  if (!ZYNT::loadTextModelBuffer(kModel, system, true)) {
    for (const ZYNT::ErrorRecord& error : system.errorList())
      std::fprintf(stderr, "query target: the fixed model has an error: %s\n", error.text().c_str());
    std::abort();
  }
}

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "query target: %s\n", what);
  std::abort();
}

void checkQueryList(ZYNT::TimedAutomataSystem& system, const char* text) {
  ObjectRef<server::PropertyBuilder> builder(new server::PropertyBuilder(system));
  const int result = builder->parseQueries(text);
  if (result != 0 && result != -1)
    fail("the parse answered neither 0 nor -1");
  if (system.anyErrors())
    return;
  // Without errors every record is valid: numbered in order, with a
  // formula, and the deadlock predicate only inside E<> and A[].
  int32_t index = 0;
  for (const server::QueryRecord& record : *builder) {
    if (record.index != index++ || record.formula.isNull() || record.line < 1)
      fail("a record of an error-free list is not valid");
    if (server::containsDeadlock(record.formula) && record.kind != server::PROPERTY_EXISTS_EVENTUALLY &&
        record.kind != server::PROPERTY_ALWAYS_GLOBALLY)
      fail("the deadlock predicate was accepted outside E<> and A[]");
  }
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
