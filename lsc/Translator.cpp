// The translator's frame: construction, the observer's outline, and the
// expression helpers every pass builds guards and updates with.
#include "lsc/Translator.h"

#include <sstream>
#include <stdexcept>

#include "compiler/Compiler.h"
#include "zynt/model/Exceptions.h"

namespace lsc {

using ZYNT::expression_t;

std::string formatStringWithInt(const std::string& text, int32_t n) {
  std::ostringstream out;
  out << text << n;
  return out.str();
}

Translator::Translator(ZYNT::TimedAutomataSystem& model, Compiler* compiler, ZYNT::InstanceRecord* scenarioInstance,
                       const ObjectRef<System>& compiledSystem)
    : ZYNT::SystemBuilder(model),
      compiler(compiler),
      scenarioInstance(scenarioInstance),
      compiledSystem(compiledSystem) {}

Translator::~Translator() = default;

Composer::~Composer() = default;

void Translator::buildObserver() {
  prepareModel();
  ZYNT::SymbolRef clash;
  // Each pass tests the lengthened name again, so if obsTATemplate and obsTATemplate_o are both
  // taken, the result is obsTATemplate_o_o. The name has to be settled before beginTemplateCopy
  // registers it.
  while (findSymbol(observerTemplateName, clash)) {
    observerTemplateName += "_o";
  }
  // The template stays open from here to procEnd, and the passes in between add their locations
  // and edges to it. unfoldObserver goes first because the later passes work on the locations and
  // edges it creates.
  beginTemplateCopy(chart(), observerTemplateName);
  unfoldObserver();
  addMessageSelfLoops();
  addColdConditionExits();
  if (chartHasPrechart()) {
    addPrechartAborts();
    if (chart().isInvariantMode()) {
      addInvariantRestart();
    }
  }
  addErrorLocation();
  procEnd();

  std::string instanceName = "obsTA";
  while (findSymbol(instanceName, clash)) {
    instanceName += "_o";
  }
  system.observerName = instanceName;
  // The observer takes the chart instance's arguments; its template has
  // the chart's parameter frame, so they are keyed by the same symbols.
  std::vector<expression_t> arguments;
  // Walking the frame instead of the binding map yields the arguments in parameter order, which
  // instantiate relies on to match them up. The deep copies keep the observer's arguments separate
  // from the chart instance's.
  const ZYNT::FrameRef& parameters = chart().parameterFrame;
  for (int32_t i = 0; i < parameters.symbolCount(); ++i) {
    auto bound = scenarioInstance->argumentBindings.find(parameters.symbolAt(i));
    if (bound != scenarioInstance->argumentBindings.end()) {
      arguments.push_back(bound->second.deepCopy());
    }
  }
  observerInstance = instantiate(instanceName, observerTemplateName, arguments, scenarioInstance->freeParameterCount);
}

void Translator::refuseChart(const std::string& key) {
  const std::string text = key + ": " + chart().symbol.name();
  reportError(text);
  throw std::runtime_error(text);
}

void Translator::declareLocation(const std::string& name) {
  try {
    // A TypeException from procState becomes a recorded error and the build carries on; translate
    // later throws the first recorded error.
    procState(name.c_str(), false, false);
  } catch (const ZYNT::TypeException& e) {
    // The message goes through "%s" so that a percent sign in it is not read as a format
    // directive.
    errorf("%s", e.what());
  }
}

// ------------------------------------------------------------ expressions

expression_t Translator::conjoinGuard(const expression_t& a, const expression_t& b) {
  // The kind is tested before intValue is read. A constant 0 is kept, giving 0 && b, because
  // dropping it would enable an edge that must stay disabled.
  if (a.isNull() || (a.nodeKind() == ZYNT::CONSTANT_VALUE && a.intValue() == 1)) {
    return b;
  }
  return expression_t::makeBinary(ZYNT::LOGICAL_AND, a, b);
}

expression_t Translator::appendToUpdate(const expression_t& a, const expression_t& b) const {
  // Unlike in conjoinGuard, a constant of any value is dropped, since it changes nothing as an
  // update. With b as src = 0, an update of 1 becomes src = 0, while x = 2 becomes x = 2, src = 0.
  if (a.isNull() || a.nodeKind() == ZYNT::CONSTANT_VALUE) {
    return b;
  }
  return expression_t::makeBinary(ZYNT::SEQUENCE, a, b, currentSpan, b.valueType());
}

expression_t Translator::makeEquals(const std::string& name, int32_t n) const {
  ZYNT::SymbolRef variable;
  // The lookup result is not tested, so the name must already be declared in the current scope.
  findSymbol(name, variable);
  return expression_t::makeBinary(ZYNT::EQUAL, expression_t::makeIdentifier(variable), expression_t::makeInteger(n));
}

expression_t Translator::makeIntAssign(const std::string& name, int32_t n) const {
  ZYNT::SymbolRef variable;
  findSymbol(name, variable);
  const expression_t target = expression_t::makeIdentifier(variable);
  return expression_t::makeBinary(ZYNT::ASSIGN, target, expression_t::makeInteger(n), currentSpan, target.valueType());
}

expression_t Translator::resetIdsUpdate() const {
  return appendToUpdate(makeIntAssign(sourceVariableName, 0), makeIntAssign(destinationVariableName, 0));
}

expression_t Translator::substitutedCopy(const expression_t& e, const ZYNT::InstanceRecord& instance) const {
  if (e.isNull() || instance.argumentBindings.empty()) {
    return e.isNull() ? e : e.deepCopy();
  }
  // The value of a leaf that names a bound parameter, or null.
  auto valueOf = [&](const expression_t& leaf) -> expression_t {
    if (leaf.operandCount() != 0) {
      return expression_t();
    }
    const ZYNT::SymbolRef symbol = leaf.symbol();
    if (symbol.isNull()) {
      return expression_t();
    }
    const std::string name = symbol.name();
    for (const auto& [parameter, argument] : instance.argumentBindings) {
      // Names are compared, not symbols, so a leaf bound to a different frame's symbol still
      // matches its parameter.
      if (parameter.name() == name) {
        return expression_t::makeInteger(compiler->evaluateConstant(argument));
      }
    }
    return expression_t();
  };

  expression_t root = e.deepCopy();
  // The root sits in no operand slot, so a bare parameter is handled here: n bound to 3 returns
  // the constant 3.
  if (expression_t value = valueOf(root); !value.isNull()) {
    return value;
  }
  // The copy is private: its operand slots are replaced in place, with a
  // work list instead of recursion.
  std::vector<expression_t*> pending;
  for (int32_t i = 0; i < root.operandCount(); ++i) {
    pending.push_back(root.operandSlot(i));
  }
  // With n bound to 2, x < n + 1 becomes x < 2 + 1: the sum is popped and its operands pushed, n
  // is overwritten, and x stays. Nothing is folded.
  while (!pending.empty()) {
    expression_t* slot = pending.back();
    pending.pop_back();
    if (slot->isNull()) {
      continue;
    }
    if (expression_t value = valueOf(*slot); !value.isNull()) {
      *slot = value;
      continue;
    }
    for (int32_t i = 0; i < slot->operandCount(); ++i) {
      pending.push_back(slot->operandSlot(i));
    }
  }
  return root;
}

}  // namespace lsc
