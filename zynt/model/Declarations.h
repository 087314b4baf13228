#pragma once

// What a scope declares besides types: variable, function, progress
// measure, IO and Gantt chart records with the frame of their names, and the
// model text printers of declarations.

#include "zynt/model/Expression.h"
#include "zynt/model/RecordMemory.h"
#include "zynt/model/Symbols.h"

#include <list>
#include <string>
#include <vector>

namespace ZYNT {

class BlockStatement;

// A declared variable. Its symbol's user data points at this record.
struct VariableRecord {
  SymbolRef symbol;
  expression_t initialiser;  // null when none
};

// A declared function. Its symbol's declared type is a TYPE_FUNCTION type
// (child 0 the return type, then the labelled parameters) and its user data
// points at this record.
struct FunctionRecord {
  SymbolRef symbol;
  // Symbols the body may write / read, other than its own locals and
  // parameters; filled by the type checker.
  SymbolSet writes;
  SymbolSet reads;
  // Every local variable in declaration order, whatever block declared it
  // (iteration variables included). Each is declared in the frame of the
  // block (or iteration) that holds it.
  std::list<VariableRecord, RecordAllocator<VariableRecord>> locals;
  // Owned; null until the body is created.
  BlockStatement* body = nullptr;

  FunctionRecord() = default;
  FunctionRecord(const FunctionRecord&) = delete;
  FunctionRecord& operator=(const FunctionRecord&) = delete;
  ~FunctionRecord();
};

struct ProgressMeasureRecord {
  expression_t guard;  // null when none
  expression_t measure;
};

struct IODeclRecord {
  std::string instanceName;
  std::vector<expression_t> arguments;
  std::list<expression_t> receiveChannels;     // direction 0
  std::list<expression_t> sendChannels;        // direction 1
  std::list<expression_t> undirectedChannels;  // direction 2
};

struct GanttMapRecord {
  FrameRef parameters;  // the entry's own bindings
  expression_t predicate;
  expression_t mapping;
};

struct GanttChartRecord {
  std::string name;
  FrameRef parameters;
  std::list<GanttMapRecord> mapping;
};

// Everything a scope declares besides types, with the frame of its names.
// Records never move once appended (symbols point at them), and the
// container owns them all. Variable and function records (and the locals of
// functions) sit on record blocks: in the model's arena while it is read.
struct declarations_t {
  FrameRef frame;  // null in a statement block
  std::list<VariableRecord, RecordAllocator<VariableRecord>> variables;
  std::list<FunctionRecord, RecordAllocator<FunctionRecord>> functions;
  std::list<ProgressMeasureRecord> progress;
  std::list<IODeclRecord> ioDeclarations;
  std::list<GanttChartRecord> ganttCharts;

  // Releases the functions first, see Declarations.cpp.
  ~declarations_t();
};

// ---- Model text. Texts that are parsed again (function definitions and
// variable declarations, re-read by the scenario translator) read back to
// the same meaning.

// "int[0,10] a[3] = {...}" (no terminating ";").
std::string variableDeclarationText(const VariableRecord& v);
// The whole definition: header, body with each local declared at the start
// of the block that declares it, closing "}".
std::string functionDefinitionText(const FunctionRecord& f);
// "// constants\n" then each constant's declaration and ";\n"; "" without
// variables.
std::string constantsText(const declarations_t& d);
// Each type definition of the frame and ";\n" after "// type definitions\n".
std::string typeDefinitionsText(const declarations_t& d);
// Non-constant variables after "// variables\n"; skipFirst leaves out the
// first variable (the built-in clock of the global declarations).
std::string variablesText(const declarations_t& d, bool skipFirst);
// Each function's definition and "\n\n" after "// functions\n".
std::string functionsText(const declarations_t& d);
// Every constant, type definition, variable and function of the scope in
// declaration order (the order of its frame), so that the text reads back
// with each name declared before its uses. A section header of the kind
// above ("// constants\n" ...) starts each run of declarations of one kind,
// after a "\n" except at the start; "" when the scope declares nothing.
// skipFirst leaves out the first variable, as variablesText does.
std::string declarationsText(const declarations_t& d, bool skipFirst);

}  // namespace ZYNT
