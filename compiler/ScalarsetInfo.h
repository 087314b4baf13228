#pragma once
// Scalar-set information: which processes, variables and clocks belong to
// which element of each scalar set of the model, collected while the compiler
// lays out variables and instantiates processes, and read by symmetry
// reduction.
//
// The compiler announces, in layout order: every array dimension and process
// parameter with its index type (enterDimension), each index value around
// what is laid out for it (pushIndex/popIndex), every clock, process, state
// and meta variable it creates, and the end of each dimension
// (leaveDimension). Whatever is created while a dimension whose index type is
// a scalar set is open belongs to the element given by that dimension's
// current index value; a dimension over an integer range collects too but
// hands nothing on. Lists of an element are in creation order, so entry k of
// two elements of one scalar set are images of each other under exchanging
// the two elements.
//
// Records are created on the first announcement of a scalar set and live as
// long as the builder; their addresses never change. Variables are not
// counted: the compiled system holds them.

#include <cstdint>
#include <deque>
#include <map>
#include <ostream>
#include <vector>

#include "zynt/model/Type.h"

class Compiler;
class Variable;

struct ScalarsetElement {
  // The element's value, 0 .. size - 1 (its position).
  int32_t id = 0;
  // Indices into the system's process list.
  std::vector<int32_t> processes;
  std::vector<Variable*> variables;
  std::vector<Variable*> metaVariables;
  // Clock numbers (the zone's clock indices).
  std::vector<int32_t> clocks;
};

struct ScalarsetRecord {
  int32_t size = 0;
  ZYNT::type_t type;
  // State (meta) variables whose values are elements of the set, in the
  // order announced (increasing variable index).
  std::vector<Variable*> data;
  std::vector<Variable*> metadata;
  std::vector<ScalarsetElement> elements;
};

// Two types denote the same scalar set: after looking through references,
// const and meta on either side, both are named types with equal names.
bool sameScalarsetType(const ZYNT::type_t& a, const ZYNT::type_t& b);

class ScalarsetInfoBuilder {
 public:
  // An empty builder that evaluates the bounds of scalar-set types with
  // `compiler`, which must outlive it.
  explicit ScalarsetInfoBuilder(Compiler* compiler) { init(compiler); }
  ScalarsetInfoBuilder(const ScalarsetInfoBuilder&) = delete;
  ScalarsetInfoBuilder& operator=(const ScalarsetInfoBuilder&) = delete;

  // Empties stacks and records and remembers the compiler.
  void init(Compiler* compiler);
  bool isEmpty() const { return records_.empty(); }
  const std::deque<ScalarsetRecord>& records() const { return records_; }

  // The record of the type's scalar set; a new one when none matches, whose
  // size comes from the type's bounds evaluated by the compiler (failures of
  // that evaluation pass through).
  ScalarsetRecord& findOrAddScalarset(const ZYNT::type_t& type);

  // Opens a dimension over `indexType` (an array dimension or a process
  // parameter).
  void enterDimension(const ZYNT::type_t& indexType);
  // Bracket what is laid out for one index value of the innermost open
  // dimension.
  void pushIndex(int32_t value);
  void popIndex();
  // Closes the innermost dimension; over a scalar set, what each index value
  // collected is appended to that element of the set's record (values
  // outside the set are dropped).
  void leaveDimension();

  // Record a new item under the current index value of every open
  // dimension.
  void addClock(int32_t clock);
  void addProcess(int32_t process);
  // Also add the variable to the data (metadata) list of the type's set when
  // its type is a scalar set.
  void addStateVariable(const ZYNT::type_t& type, Variable* variable);
  void addMetaVariable(const ZYNT::type_t& type, Variable* variable);

  // A diagnostic listing of the records.
  void print(std::ostream& out) const;

 private:
  // Which list of a collection an item goes to.
  enum class Item { Process, Clock, Variable, MetaVariable };
  void addItem(Item kind, int32_t number, Variable* variable);

  std::vector<int32_t> indices_;
  std::vector<ScalarsetRecord*> dimensions_;
  std::vector<std::map<int32_t, ScalarsetElement>> collections_;
  std::deque<ScalarsetRecord> records_;
  Compiler* compiler_ = nullptr;
};
