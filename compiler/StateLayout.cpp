// The state layout: every declared name becomes a run of consecutive variables
// of the System, in declaration order, records field by field and arrays
// element by element.
//
// Kinds of declaration and what they register:
//   reference            an unnamed constant holding the referred variable's
//                        index
//   clock                a clock (number = clocks so far; "t(0)" is 0)
//   channel              a channel of the process-wide table, and an unnamed
//                        constant holding its id
//   const int/bool/scalar  an unnamed constant holding the value
//   meta int/bool/scalar   a meta variable
//   int/bool/scalar      a state variable
//   bool array           one packed bit array (meta with a meta element),
//                        unless constant
//   function             its entry constant, "return" slot and static slots
//   cost                 nothing
// Names are the prefix handed down plus the symbol's name: "P." inside a
// process, "r." for a record's fields, "a[i]" for an array's elements;
// constants and references are unnamed.

#include <climits>
#include <new>
#include <string>
#include <vector>

#include "base/Exceptions.h"
#include "compiler/Compiler.h"
#include "runtime/ChannelTable.h"
#include "runtime/RuntimeErrors.h"

using ZYNT::expression_t;
using ZYNT::SourceSpan;
using ZYNT::type_t;

namespace {

// The span of the range node below a type's wrappers, which holds the
// range's text; the type's own span when that one has none.
SourceSpan rangeSpan(const type_t& type) {
  type_t t = type;
  while (!t.isNull() && t.nodeKind() != ZYNT::TYPE_RANGE && t.childCount() > 0) {
    t = t[0];
  }
  if (!t.isNull() && t.nodeKind() == ZYNT::TYPE_RANGE && !t.sourceSpan().isUnset()) {
    return t.sourceSpan();
  }
  return type.sourceSpan();
}

std::string elementName(const std::string& array, int32_t index) { return array + "[" + std::to_string(index) + "]"; }

// (upper - lower + 1) * width as a variable count; a layout beyond the
// 32-bit range cannot be held, like any other exhaustion of memory.
int32_t layoutSize(int32_t lower, int32_t upper, int32_t width) {
  if (upper < lower) {
    return 0;
  }
  const int64_t size = (int64_t(upper) - lower + 1) * int64_t(width);
  if (size > INT32_MAX) {
    throw std::bad_alloc();
  }
  return static_cast<int32_t>(size);
}

}  // namespace

void Compiler::computeSymbolSize(Symbol* symbol) {
  const type_t& type = symbol->type;
  if (type.hasKind(ZYNT::TYPE_REF)) {
    if (Symbol* shape = symbol->firstChild()) {
      computeSymbolSize(shape);
    }
    symbol->size = 1;
  } else if (type.hasKind(ZYNT::TYPE_STRUCT)) {
    int64_t size = 0;
    for (Symbol* field = symbol->firstChild(); field != nullptr; field = field->nextSibling()) {
      computeSymbolSize(field);
      field->offset = static_cast<int32_t>(size);
      size += field->size;
      if (size > INT32_MAX) {
        throw std::bad_alloc();
      }
    }
    symbol->size = static_cast<int32_t>(size);
  } else if (type.hasKind(ZYNT::ARRAY_INDEXING)) {
    Symbol* element = symbol->firstChild();
    computeSymbolSize(element);
    if (!evaluateRange(type.indexType(), symbol->lower, symbol->upper)) {
      throw Bug("Array without an index range");
    }
    element->offset = 0;
    symbol->size = layoutSize(symbol->lower, symbol->upper, element->size);
  } else if (type.hasKind(ZYNT::TYPE_PROCESS_COPY)) {
    const auto* instance = static_cast<const ZYNT::InstanceRecord*>(symbol->userData);
    Symbol* level = symbol;
    for (int32_t i = 0; i < instance->freeParameterCount && level != nullptr; ++i) {
      if (!evaluateRange(instance->parameterFrame.symbolAt(i).declaredType(), level->lower, level->upper)) {
        throw Bug("Unbound process parameter without a range");
      }
      level = level->firstChild();
    }
  } else if (symbol->firstChild() == nullptr) {
    symbol->size = 1;
  }
}

void Compiler::prepareInitialValues(Symbol* symbol) {
  initialValues_.clear();
  cursor_ = 0;
  const expression_t initialiser = symbol->value.isNull() ? defaultInitialiser(symbol) : symbol->value;
  std::vector<int32_t> values;
  const bool designates = evaluateInitialiser(initialiser, values, symbol->reference);
  const SourceSpan position = initialiser.sourceSpan();
  if (symbol->reference && !designates) {
    // The reference points at fresh constants holding the values.
    const auto first = static_cast<int32_t>(system_->variables().size());
    for (int32_t value : values) {
      system_->addConstantVariable(value);
    }
    initialValues_.push_back({first, position});
    return;
  }
  for (int32_t value : values) {
    initialValues_.push_back({value, position});
  }
}

const InitialValue& Compiler::nextInitialValue() {
  if (cursor_ >= initialValues_.size()) {
    throw Bug("Initialiser has fewer values than the declaration");
  }
  return initialValues_[cursor_++];
}

bool Compiler::allocateVariable(Process* process, const std::string& prefix, Symbol* symbol) {
  const std::string name = prefix + symbol->name();
  const type_t& type = symbol->type;
  const bool global = process == nullptr;
  symbol->setOffset(static_cast<int32_t>(system_->variables().size()));
  bool globalState = false;

  if (symbol->reference) {
    system_->addConstantVariable(nextInitialValue().value);
  } else if (type.hasKind(ZYNT::TYPE_CLOCK)) {
    auto* clock = static_cast<ClockVariable*>(system_->addClockVariable(name));
    if (process != nullptr) {
      process->ownClocks.push_back(clock);
    }
    scalarsets_.addClock(clock->clock);
    globalState = global && name != "t(0)";
  } else if (type.hasKind(ZYNT::TYPE_CHANNEL)) {
    const int id =
        ChannelTable::global().add(type.hasKind(ZYNT::PREFIX_URGENT), type.hasKind(ZYNT::PREFIX_BROADCAST), name);
    system_->addConstantVariable(id);
  } else if (type.hasKind(ZYNT::TYPE_INT) || type.hasKind(ZYNT::TYPE_SCALAR) || type.hasKind(ZYNT::TYPE_BOOL)) {
    const InitialValue initial = nextInitialValue();
    int32_t value = initial.value;
    int32_t lower = INT32_MIN;
    int32_t upper = INT32_MAX;
    if (type.hasKind(ZYNT::TYPE_BOOL)) {
      // Booleans are never range-tested: any non-zero value is true.
      value = value != 0 ? 1 : 0;
      lower = 0;
      upper = 1;
    } else if (type.hasKind(ZYNT::TYPE_RANGE)) {
      evaluateRange(type, lower, upper);
      if (lower > upper) {
        throw CompileError("$Upper_bound_must_be_larger_than_lower_bound", rangeSpan(type));
      }
      if (value < lower || value > upper) {
        throw CompileError("$Initial_value_out_of_range", initial.position);
      }
    }
    if (type.hasKind(ZYNT::CONSTANT_VALUE)) {
      system_->addConstantVariable(value);
    } else if (type.hasKind(ZYNT::PREFIX_META)) {
      scalarsets_.addMetaVariable(type, system_->addMetaVariable(name, lower, upper, value));
      globalState = global;
    } else {
      scalarsets_.addStateVariable(type, system_->addStateVariable(name, lower, upper, value));
      globalState = global;
    }
  } else if (type.hasKind(ZYNT::TYPE_STRUCT)) {
    for (Symbol* field = symbol->firstChild(); field != nullptr; field = field->nextSibling()) {
      globalState |= allocateVariable(process, name + ".", field);
    }
  } else if (type.hasKind(ZYNT::ARRAY_INDEXING)) {
    Symbol* element = symbol->firstChild();
    const type_t indexType = type.indexType();
    if (element->type.hasKind(ZYNT::TYPE_BOOL) && !type.denotesConstant()) {
      std::vector<bool> bits;
      for (int64_t i = symbol->lower; i <= symbol->upper; ++i) {
        bits.push_back(nextInitialValue().value != 0);
      }
      const bool meta = element->type.hasKind(ZYNT::PREFIX_META);
      const std::vector<Variable*> elements = meta ? system_->addMetaBitArray(name, symbol->lower, bits)
                                                   : system_->addStateBitArray(name, symbol->lower, bits);
      scalarsets_.enterDimension(indexType);
      for (std::size_t k = 0; k < elements.size(); ++k) {
        scalarsets_.pushIndex(static_cast<int32_t>(symbol->lower + static_cast<int64_t>(k)));
        if (meta) {
          scalarsets_.addMetaVariable(element->type, elements[k]);
        } else {
          scalarsets_.addStateVariable(element->type, elements[k]);
        }
        scalarsets_.popIndex();
      }
      scalarsets_.leaveDimension();
      globalState = global && !elements.empty();
    } else {
      scalarsets_.enterDimension(indexType);
      for (int64_t i = symbol->lower; i <= symbol->upper; ++i) {
        scalarsets_.pushIndex(static_cast<int32_t>(i));
        globalState |= allocateVariable(process, elementName(name, static_cast<int32_t>(i)), element);
        scalarsets_.popIndex();
      }
      scalarsets_.leaveDimension();
    }
  } else if (type.hasKind(ZYNT::TYPE_LOCATION)) {
    compileLocation(symbol);
  } else if (type.hasKind(ZYNT::TYPE_FUNCTION)) {
    compileFunction(symbol, name);
  }
  // Costs, type definitions, templates and processes take no variable here.

  symbol->size = static_cast<int32_t>(system_->variables().size()) - symbol->getOffset();
  return globalState;
}
