/*
 * Gathers, for each scalar set, the items laid out under each of its elements. Three stacks drive
 * this: open dimensions, their current index values, and one collection per dimension keyed by
 * index value. Added items go into the collections first and reach a record only when
 * leaveDimension closes their dimension. Position d in the index stack is matched with dimension
 * d, so each pushed index must be popped before its dimension is left.
 */
#include "compiler/ScalarsetInfo.h"

#include <algorithm>

#include "base/Exceptions.h"
#include "compiler/Compiler.h"
#include "runtime/Variable.h"

using ZYNT::type_t;

namespace {

// Below references, const and meta.
type_t withoutScalarsetWrappers(type_t type) {
  // The child count is tested before type[0] is taken, so a wrapper without children ends the walk
  // instead of being indexed.
  while (!type.isNull() && type.childCount() > 0 &&
         (type.nodeKind() == ZYNT::TYPE_REF || type.nodeKind() == ZYNT::CONSTANT_VALUE ||
          type.nodeKind() == ZYNT::PREFIX_META)) {
    type = type[0];
  }
  return type;
}

void printVariables(std::ostream& out, const std::vector<Variable*>& variables) {
  out << '{';
  for (std::size_t i = 0; i < variables.size(); ++i) {
    out << (i == 0 ? "" : ",") << variables[i]->getName();
  }
  out << '}';
}

void printNumbers(std::ostream& out, const std::vector<int32_t>& numbers) {
  out << '{';
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    out << (i == 0 ? "" : ",") << numbers[i];
  }
  out << '}';
}

template <class T>
void append(std::vector<T>& to, const std::vector<T>& from) {
  to.insert(to.end(), from.begin(), from.end());
}

}  // namespace

bool sameScalarsetType(const type_t& a, const type_t& b) {
  const type_t x = withoutScalarsetWrappers(a);
  const type_t y = withoutScalarsetWrappers(b);
  // Only labelled types can match. A type without a label equals nothing, not even itself, so
  // findOrAddScalarset finds no earlier record for it.
  return x.nodeKind() == ZYNT::TYPE_LABEL && y.nodeKind() == ZYNT::TYPE_LABEL && x.childName(0) == y.childName(0);
}

void ScalarsetInfoBuilder::init(Compiler* compiler) {
  // dimensions_ holds pointers into records_, so both are emptied together; references handed out
  // earlier by findOrAddScalarset become invalid here.
  indices_.clear();
  dimensions_.clear();
  collections_.clear();
  records_.clear();
  compiler_ = compiler;
}

ScalarsetRecord& ScalarsetInfoBuilder::findOrAddScalarset(const type_t& type) {
  for (ScalarsetRecord& record : records_) {
    if (sameScalarsetType(record.type, type)) {
      return record;
    }
  }
  const auto bounds = type.bounds();
  if (bounds.first.isNull() || bounds.second.isNull()) {
    throw Bug("Scalar set without bounds");
  }
  // Both bounds are evaluated before the record is added, so a failing evaluation leaves no
  // half-filled record behind.
  const int32_t lower = compiler_->evaluateConstant(bounds.first);
  const int32_t upper = compiler_->evaluateConstant(bounds.second);
  // Appending to a deque does not move existing elements, which keeps the pointers in dimensions_
  // valid while nested dimensions add records.
  ScalarsetRecord& record = records_.emplace_back();
  record.type = type;
  // Bounds 0 and 3 give size 4 with ids 0 to 3; an upper bound below the lower one gives an empty
  // set.
  record.size = upper < lower ? 0 : upper - lower + 1;
  record.elements.resize(static_cast<std::size_t>(record.size));
  for (int32_t i = 0; i < record.size; ++i) {
    record.elements[static_cast<std::size_t>(i)].id = i;
  }
  return record;
}

void ScalarsetInfoBuilder::enterDimension(const type_t& indexType) {
  // A null entry marks a dimension that is not over a scalar set. It still gets a collection, so
  // both stacks keep equal depth.
  dimensions_.push_back(indexType.hasKind(ZYNT::TYPE_SCALAR) ? &findOrAddScalarset(indexType) : nullptr);
  collections_.emplace_back();
}

void ScalarsetInfoBuilder::pushIndex(int32_t value) { indices_.push_back(value); }

void ScalarsetInfoBuilder::popIndex() {
  if (indices_.empty()) {
    throw Bug("ScalarsetInfoBuilder::popIndex() without an index");
  }
  indices_.pop_back();
}

void ScalarsetInfoBuilder::leaveDimension() {
  if (dimensions_.empty()) {
    throw Bug("ScalarsetInfoBuilder::leaveDimension() without a dimension");
  }
  if (ScalarsetRecord* record = dimensions_.back()) {
    // The map yields index values in ascending order, and each list keeps its creation order. If
    // clock 5 was collected under value 1 of a set of size 3, it is appended to the clocks of
    // element 1.
    for (const auto& [value, collected] : collections_.back()) {
      if (value < 0 || value >= record->size) {
        continue;
      }
      ScalarsetElement& element = record->elements[static_cast<std::size_t>(value)];
      append(element.processes, collected.processes);
      append(element.clocks, collected.clocks);
      append(element.variables, collected.variables);
      append(element.metaVariables, collected.metaVariables);
    }
  }
  dimensions_.pop_back();
  collections_.pop_back();
}

void ScalarsetInfoBuilder::addItem(Item kind, int32_t number, Variable* variable) {
  // Only dimensions with an index value being laid out collect.
  const std::size_t open = std::min(collections_.size(), indices_.size());
  for (std::size_t d = 0; d < open; ++d) {
    // The entry is created on first use. Its id stays 0 and is not read, since the map key carries
    // the index value.
    ScalarsetElement& entry = collections_[d][indices_[d]];
    switch (kind) {
      case Item::Process:
        entry.processes.push_back(number);
        break;
      case Item::Clock:
        entry.clocks.push_back(number);
        break;
      case Item::Variable:
        entry.variables.push_back(variable);
        break;
      case Item::MetaVariable:
        entry.metaVariables.push_back(variable);
        break;
    }
  }
}

void ScalarsetInfoBuilder::addClock(int32_t clock) { addItem(Item::Clock, clock, nullptr); }

void ScalarsetInfoBuilder::addProcess(int32_t process) { addItem(Item::Process, process, nullptr); }

// A scalar-typed variable enters its set's data list at once, whereas its place under enclosing
// elements waits for leaveDimension. Inside an array indexed by a scalar set it ends up in both.
void ScalarsetInfoBuilder::addStateVariable(const type_t& type, Variable* variable) {
  if (type.hasKind(ZYNT::TYPE_SCALAR)) {
    findOrAddScalarset(type).data.push_back(variable);
  }
  addItem(Item::Variable, 0, variable);
}

void ScalarsetInfoBuilder::addMetaVariable(const type_t& type, Variable* variable) {
  if (type.hasKind(ZYNT::TYPE_SCALAR)) {
    findOrAddScalarset(type).metadata.push_back(variable);
  }
  addItem(Item::MetaVariable, 0, variable);
}

void ScalarsetInfoBuilder::print(std::ostream& out) const {
  out << "*** Compiled Scalarset Info ***\n"
      << "Number of scalarsets = " << records_.size() << "\n";
  int32_t i = 0;
  for (const ScalarsetRecord& record : records_) {
    out << i++ << ":\tsize =     " << record.size << "\n";
    out << "  \ttype =     " << record.type.text() << "\n";
    out << "  \tdata =     ";
    printVariables(out, record.data);
    out << "\n  \tmetadata = ";
    printVariables(out, record.metadata);
    out << "\n  \telement data:\n";
    for (const ScalarsetElement& element : record.elements) {
      // The numbers printed after "locations:" are the element's process indices.
      out << "  \t\t" << element.id << ":"
          << "  \tlocations: ";
      printNumbers(out, element.processes);
      out << "\n  \t\t\tvariables: ";
      printVariables(out, element.variables);
      out << "\n  \t\t\tmeta vars: ";
      printVariables(out, element.metaVariables);
      out << "\n  \t\t\tclocks:    ";
      printNumbers(out, element.clocks);
      out << "\n";
    }
  }
}
