// The checker object, compile-time computable symbols, declared types,
// variables and initialisers.

#include "zynt/checker/TypeChecker.h"
#include "zynt/checker/SymbolWalks.h"
#include "zynt/checker/TypeClasses.h"

#include <algorithm>
#include <boost/container/small_vector.hpp>
#include <exception>
#include <iostream>
#include <vector>

namespace ZYNT {

void CompileTimeComputableValues::onVariable(VariableRecord& variable) {
  const type_t type = variable.symbol.declaredType();
  if (!type.isNull() && type.denotesConstant()) {
    symbols.push_back(variable.symbol);
    sorted = false;
  }
}

void CompileTimeComputableValues::onInstance(InstanceRecord& instance) {
  // Templates reach this slot too, so their parameters are covered.
  const FrameRef& parameters = instance.parameterFrame;
  if (parameters.isNull()) {
    return;
  }
  for (int32_t i = 0; i < parameters.symbolCount(); ++i) {
    const SymbolRef parameter = parameters.symbolAt(i);
    const type_t type = parameter.declaredType();
    if (!type.hasKind(TYPE_REF) && !type.isNull() && type.denotesConstant()) {
      symbols.push_back(parameter);
      sorted = false;
    }
  }
}

bool CompileTimeComputableValues::contains(const SymbolRef& symbol) const {
  if (!sorted) {
    std::sort(symbols.begin(), symbols.end());
    symbols.erase(std::unique(symbols.begin(), symbols.end()), symbols.end());
    sorted = true;
  }
  return std::binary_search(symbols.begin(), symbols.end(), symbol);
}

TypeChecker::TypeChecker(TimedAutomataSystem& checked, bool refinement)
    : arenaScope(checked.nodeArena()),
      system(&checked),
      currentFunction(nullptr),
      refinementChecking(false),
      syncKind(0) {
  system->walk(compileTimeComputableValues);
  typeExpression(system->beforeUpdateExpression());
  typeExpression(system->afterUpdateExpression());
  currentFunction = nullptr;
  refinementChecking = refinement;
}

TypeChecker::~TypeChecker() = default;

void TypeChecker::reportError(const expression_t& e, const std::string& message) {
  reportError(e.isNull() ? SourceSpan() : e.sourceSpan(), message);
}

void TypeChecker::reportError(const SourceSpan& span, const std::string& message) {
  system->recordError(span.start, span.end, message);
}

void TypeChecker::reportWarning(const SourceSpan& span, const std::string& message) {
  system->recordWarning(span.start, span.end, message);
}

bool TypeChecker::isConstantAtCompileTime(const expression_t& e) const {
  if (e.isNull()) {
    return true;
  }
  // A call contributes the read set of the function; the function's own
  // symbol is not a value.
  return readsOnly(e, [&](const SymbolRef& symbol) {
    return compileTimeComputableValues.contains(symbol) || symbol.declaredType().hasKind(TYPE_FUNCTION);
  });
}

void TypeChecker::verifyTypeDeclaration(const type_t& declared, bool restrictedAtTop) {
  // A declared type nests once per type name it is built from (a typedef
  // wraps its type in a label, a record or an array), so a model can chain
  // names arbitrarily deep: the tree is walked with a work list, in the
  // same pre-order (children left to right) that fixes the order of errors.
  struct Pending {
    type_t type;
    bool restricted;
  };
  boost::container::small_vector<Pending, 16> pending;
  pending.push_back({declared, restrictedAtTop});
  while (!pending.empty()) {
    const type_t type = pending.back().type;
    const bool restricted = pending.back().restricted;
    pending.pop_back();
    if (type.isNull()) {
      continue;
    }
    switch (type.nodeKind()) {
      case CONSTANT_VALUE:
      case PREFIX_META:
        pending.push_back({type[0], true});
        break;
      case ARRAY_INDEXING: {
        const type_t size = type.indexType();
        pending.push_back({type[0], restricted});
        if (!size.hasKind(TYPE_RANGE)) {
          reportError(type.sourceSpan(), "$Invalid_array_size");
        } else {
          pending.push_back({size, false});
        }
        break;
      }
      case TYPE_INT:
      case TYPE_BOOL:
        break;
      case TYPE_RANGE: {
        const type_t base = type[0];
        if (!base.hasKind(TYPE_INT) && !base.hasKind(TYPE_SCALAR)) {
          reportError(type.sourceSpan(), "$Range_over_this_type_not_allowed");
        }
        const auto [lower, upper] = type.bounds();
        for (const expression_t& bound : {lower, upper}) {
          if (bound.isNull()) {
            continue;
          }
          // A literal (every plain int's implicit bounds among them) has
          // its type from the builder and reads nothing: only its type is
          // in question.
          const bool literal = bound.nodeKind() == CONSTANT_VALUE;
          if (!literal && !typeExpression(bound)) {
            continue;
          }
          if (!bound.valueType().hasKind(TYPE_INT)) {
            reportError(bound, "$Integer_expected");
          }
          if (!literal && !isConstantAtCompileTime(bound)) {
            reportError(bound, "$Must_be_computable_at_compile_time");
          }
        }
        break;
      }
      case TYPE_LABEL:
        pending.push_back({type[0], restricted});
        break;
      case TYPE_STRUCT:
        for (int32_t i = type.childCount() - 1; i >= 0; --i) {
          pending.push_back({type[i], true});
        }
        break;
      case TYPE_REF: {
        const type_t referenced = type[0];
        if (!referenced.hasKind(TYPE_INT) && !referenced.hasKind(TYPE_BOOL) && !referenced.hasKind(ARRAY_INDEXING) &&
            !referenced.hasKind(TYPE_STRUCT) && !referenced.hasKind(TYPE_CHANNEL) && !referenced.hasKind(TYPE_CLOCK) &&
            !referenced.hasKind(TYPE_SCALAR)) {
          reportError(type.sourceSpan(), "$Reference_to_this_type_not_allowed");
        }
        pending.push_back({referenced, restricted});
        break;
      }
      case PREFIX_URGENT:
        if (!type.hasKind(TYPE_LOCATION) && !type.hasKind(TYPE_CHANNEL)) {
          reportError(type.sourceSpan(), "$Prefix_urgent_only_allowed_for_locations_and_channels");
        }
        pending.push_back({type[0], restricted});
        break;
      case PREFIX_COMMITTED:
        if (!type.hasKind(TYPE_LOCATION)) {
          reportError(type.sourceSpan(), "$Prefix_committed_only_allowed_for_locations");
        }
        pending.push_back({type[0], restricted});
        break;
      case PREFIX_BROADCAST:
        if (!type.hasKind(TYPE_CHANNEL)) {
          reportError(type.sourceSpan(), "$Prefix_broadcast_only_allowed_for_channels");
        }
        pending.push_back({type[0], restricted});
        break;
      default:
        // Clocks, scalar sets, channels, locations, costs and the rest
        // may be declared, but never constant, meta or as a record field.
        if (restricted) {
          reportError(type.sourceSpan(), "$This_type_cannot_be_declared_const_or_meta");
        }
        break;
    }
  }
}

void TypeChecker::onVariable(VariableRecord& variable) {
  const type_t declared = variable.symbol.declaredType();
  verifyTypeDeclaration(declared, false);
  expression_t initialiser = variable.initialiser;
  if (initialiser.isNull() || !typeExpression(initialiser)) {
    return;
  }
  // Global and template variables are initialised before the model runs.
  if (isConstantAtCompileTime(initialiser)) {
    if (writesSomeSymbol(initialiser)) {
      reportError(initialiser, "$Initialiser_must_be_side-effect_free");
      return;
    }
    variable.initialiser = verifyInitialiser(declared, initialiser);
    return;
  }
  try {
    std::cerr << initialiser << '\n';
  } catch (const std::exception&) {
    // The diagnostic text is a courtesy; the error below is what counts.
  }
  reportError(initialiser, "$Must_be_computable_at_compile_time");
}

// Recurses once per level of list nesting in the initialiser, not per level
// of the declared type: the reader bounds how deep braces nest in the text.
expression_t TypeChecker::verifyInitialiser(const type_t& declared, const expression_t& init) {
  if (init.isNull()) {
    return init;
  }
  const type_t initType = init.valueType();
  if (areAssignmentCompatible(declared, initType)) {
    return init;
  }
  const bool isList = init.nodeKind() == EXPRESSION_LIST;
  const int32_t elements = isList ? init.operandCount() : 0;
  // The builder labels every element of a list with its field name (empty
  // for a positional element) in the list's record type.
  static const std::string noLabel;
  const int32_t labels = initType.isNull() ? 0 : initType.childCount();
  auto labelOf = [&](int32_t i) -> const std::string& { return i < labels ? initType.childName(i) : noLabel; };

  if (declared.hasKind(ARRAY_INDEXING) && isList) {
    const type_t element = declared.elementOf();
    // An integer or boolean element takes every integral value as it is
    // (see areAssignmentCompatible): asked once per list, not per element.
    const bool elementTakesIntegers = element.denotesInteger();
    std::vector<expression_t> checked;
    checked.reserve(elements);
    for (int32_t i = 0; i < elements; ++i) {
      const expression_t& value = init.operand(i);
      if (!labelOf(i).empty()) {
        reportError(value, "$Field_name_not_allowed_in_array_initialiser");
      }
      if (elementTakesIntegers && !value.isNull() && value.valueType().denotesInteger()) {
        checked.push_back(value);
      } else {
        checked.push_back(verifyInitialiser(element, value));
      }
    }
    return expression_t::makeVariadic(EXPRESSION_LIST, std::move(checked), init.sourceSpan(), declared);
  }

  if (declared.hasKind(TYPE_STRUCT) || isList) {
    const int32_t fields = declared.hasKind(TYPE_STRUCT) ? declared.fieldCount() : 0;
    std::vector<expression_t> slots(fields);
    int32_t position = 0;
    for (int32_t j = 0; j < elements; ++j) {
      const expression_t& element = init.operand(j);
      const std::string& label = labelOf(j);
      if (!label.empty()) {
        position = declared.hasKind(TYPE_STRUCT) ? declared.fieldPosition(label) : -1;
        if (position < 0) {
          reportError(element, "$Unknown_field");
          break;
        }
      }
      if (position >= fields) {
        reportError(element, "$Too_many_elements_in_initialiser");
        break;
      }
      if (slots[position].isNull()) {
        slots[position] = verifyInitialiser(declared.child(position), element);
      } else {
        reportError(element, "$Multiple_initialisers_for_field");
      }
      ++position;
    }
    for (int32_t p = 0; p < fields; ++p) {
      if (slots[p].isNull()) {
        reportError(init, "$Incomplete_initialiser");
      }
    }
    return expression_t::makeVariadic(EXPRESSION_LIST, std::move(slots), init.sourceSpan(), declared);
  }

  reportError(init, "$Invalid_initialiser");
  return init;
}

}  // namespace ZYNT
