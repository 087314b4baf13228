/*
 * Drives the query grammar over a parsed model and turns each accepted formula into a record. A
 * parse entry empties the records, moves the positions past the model's texts and runs the parser,
 * which calls back into scenario() for a chart name and property() for a finished formula. The
 * model's error list is the shared state: the type checker and the refusals both end there, and
 * property() reads it to decide whether to go on.
 */
#include "server/PropertyBuilder.h"

#include "zynt/load/ModelEntryPoints.h"
#include "zynt/model/Exceptions.h"
#include "zynt/model/NodeKind.h"
#include "zynt/model/Type.h"
#include "zynt/reader/ParserFrontEnd.h"

namespace server {

using ZYNT::expression_t;
using ZYNT::NodeKind;
using ZYNT::TypeException;

namespace {

// The kind of every formula node that is a query.
struct KindEntry {
  NodeKind node;
  PropertyKind kind;
};

// kindOf() searches this table by root node, and a node without a row is refused. Two nodes share
// PROPERTY_SCENARIO: the query as written and the observer check. A new kind also needs a case in
// ModelChecker::prepareProperty and checkProperty, which throw Bug for kinds they do not list.
constexpr KindEntry kKinds[] = {
    {ZYNT::ALWAYS_GLOBALLY, PROPERTY_ALWAYS_GLOBALLY},
    {ZYNT::EXISTS_EVENTUALLY, PROPERTY_EXISTS_EVENTUALLY},
    {ZYNT::EXISTS_GLOBALLY, PROPERTY_EXISTS_GLOBALLY},
    {ZYNT::ALWAYS_EVENTUALLY, PROPERTY_ALWAYS_EVENTUALLY},
    {ZYNT::LEADS_TO, PROPERTY_LEADS_TO},
    {ZYNT::ALWAYS_GLOBALLY_STAR, PROPERTY_ROBUST_ALWAYS_GLOBALLY},
    {ZYNT::EXISTS_EVENTUALLY_STAR, PROPERTY_ROBUST_EXISTS_EVENTUALLY},
    {ZYNT::PROBABILITY_BOX_THRESHOLD, PROPERTY_PROBABILITY_BOX_THRESHOLD},
    {ZYNT::PROBABILITY_DIAMOND_THRESHOLD, PROPERTY_PROBABILITY_DIAMOND_THRESHOLD},
    {ZYNT::PROBABILITY_BOX_ESTIMATE, PROPERTY_PROBABILITY_BOX_ESTIMATE},
    {ZYNT::PROBABILITY_DIAMOND_ESTIMATE, PROPERTY_PROBABILITY_DIAMOND_ESTIMATE},
    {ZYNT::PROBABILITY_COMPARISON, PROPERTY_PROBABILITY_COMPARISON},
    {ZYNT::EXPECTED_VALUE, PROPERTY_EXPECTED_VALUE},
    {ZYNT::SIMULATION_RUNS, PROPERTY_SIMULATION},
    {ZYNT::SUPREMUM_QUERY, PROPERTY_SUPREMUM},
    {ZYNT::INFIMUM_QUERY, PROPERTY_INFIMUM},
    {ZYNT::SCENARIO_CHECK, PROPERTY_SCENARIO},
    {ZYNT::OBSERVER_BOUNDS_CHECK, PROPERTY_SCENARIO},
    {ZYNT::MITL_FORMULA, PROPERTY_MITL},
};

// Formulas that only the plain symbolic search answers, and which the
// engines cannot check when priorities or guarded broadcast receivers cut
// transitions away.
bool needsUnrestrictedTransitions(NodeKind kind) {
  return kind == ZYNT::EXISTS_EVENTUALLY_STAR || kind == ZYNT::ALWAYS_GLOBALLY_STAR || kind == ZYNT::SCENARIO_CHECK ||
         kind == ZYNT::OBSERVER_BOUNDS_CHECK;
}

// Whether a declared type holds a channel without broadcast semantics,
// seen through arrays (each element is one channel of the compiled model)
// and record fields.
bool holdsPlainChannel(const ZYNT::type_t& type) {
  // One rejected part makes allPartsOf false, which the negation turns into "holds a plain
  // channel". For an array of plain channels the walk descends from the array to its element,
  // finds a channel without the broadcast prefix and rejects it.
  return !ZYNT::allPartsOf(type, [](const ZYNT::type_t& part) {
    if (part.isNull()) {
      return ZYNT::PartVerdict::Accept;
    }
    if (part.hasKind(ZYNT::TYPE_CHANNEL)) {
      return part.hasKind(ZYNT::PREFIX_BROADCAST) ? ZYNT::PartVerdict::Accept : ZYNT::PartVerdict::Reject;
    }
    if (part.hasKind(ZYNT::ARRAY_INDEXING)) {
      return ZYNT::PartVerdict::Descend;
    }
    if (part.hasKind(ZYNT::TYPE_STRUCT)) {
      return ZYNT::PartVerdict::DescendAll;
    }
    // Types such as integers and clocks hold no channel, so they never count against the
    // declaration.
    return ZYNT::PartVerdict::Accept;
  });
}

bool declaresPlainChannel(const ZYNT::declarations_t& declarations) {
  for (const ZYNT::VariableRecord& variable : declarations.variables) {
    if (holdsPlainChannel(variable.symbol.declaredType())) {
      return true;
    }
  }
  return false;
}

// The channels that a compilation of the model makes: the global ones and
// those local to the template of every process (one set per process).
bool hasPlainChannel(ZYNT::TimedAutomataSystem& system) {
  if (declaresPlainChannel(system.globals())) {
    return true;
  }
  // Walks processes, not templates, so a plain channel in a template that no process uses does not
  // count.
  for (const ZYNT::InstanceRecord& process : system.processList()) {
    if (process.templateRecord != nullptr && declaresPlainChannel(process.templateRecord->localDeclarations)) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool isSimulatedKind(PropertyKind kind) {
  // Relies on the enum's numbering: 7 to 13 are all simulated, so 12 passes and 39 does not, while
  // 43 lies outside the range and is tested by itself. A kind numbered into that range becomes
  // simulated too.
  return (kind >= PROPERTY_PROBABILITY_BOX_THRESHOLD && kind <= PROPERTY_SIMULATION) || kind == PROPERTY_MITL;
}

bool containsDeadlock(const expression_t& expression) {
  // The visitor answers false at a deadlock node, which makes the whole walk false; the negation
  // reports that as found.
  return !ZYNT::visitPreOrder(expression,
                              [](const expression_t& e, int32_t) { return e.nodeKind() != ZYNT::DEADLOCK_PREDICATE; });
}

PropertyBuilder::PropertyBuilder(ZYNT::TimedAutomataSystem& system)
    : ZYNT::StatementBuilder(system), checker(system, false) {}

PropertyBuilder::~PropertyBuilder() = default;

template <typename Parse>
int PropertyBuilder::runParse(Parse&& parse) {
  // Comes before anything that can fail, so a failed parse never shows the records of the one
  // before.
  clear();
  // The grammar reports builder refusals itself; what still leaves the
  // parser is a construct that has no place in a query, or document
  // positions used up. Either is a problem of the text, not of the server.
  try {
    ZYNT::continueAfterModelTexts(*this, system);
    return parse();
  } catch (const TypeException& e) {
    // The message is passed as an argument, not as the format, because it can carry a name from
    // the query text and a percent sign there would be read as a directive.
    errorf("%s", e.what());
  } catch (const ZYNT::NotSupportedException& e) {
    errorf("%s", e.what());
  }
  // Reached only after a caught exception. Records appended before it stay in the list.
  return -1;
}

int PropertyBuilder::parseQueries(const char* text) {
  return runParse([&] { return ZYNT::parsePropertyText(text != nullptr ? text : "", this); });
}

int PropertyBuilder::parseQueries(std::FILE* stream) {
  return runParse([&] { return ZYNT::parsePropertyFile(stream, this); });
}

void PropertyBuilder::parse(const char* text) { parseQueries(text); }

void PropertyBuilder::property() {
  // Popped before any check, so a refused formula does not stay on the stack for the next query.
  const expression_t formula = expressionStack.pop("property");
  checker.verifyProperty(formula);
  // Looks at the model's whole error list, so an error left by an earlier query of the same text
  // also keeps this one from being recorded.
  if (system.anyErrors()) {
    return;
  }
  if (formula.isNull()) {
    throw TypeException("$Invalid_property_type");
  }
  const NodeKind node = formula.nodeKind();
  // The formula's kind is tested before its deadlock use: on such a model, A[]* over a deadlock
  // predicate gets the message about the formula.
  if (system.declaresPriorities() || system.clockGuardOnBroadcastReceive) {
    if (needsUnrestrictedTransitions(node)) {
      throw TypeException("$Cannot_handle_this_formula_for_models_with_priorities_or_guarded_broadcast_receivers");
    }
    if (containsDeadlock(formula)) {
      throw TypeException(
          "$Cannot_handle_deadlock_predicate_for_models_with_priorities_or_guarded_broadcast_receivers");
    }
  }
  // Applies to every model. A<> over a deadlock predicate on a model without priorities or guarded
  // receivers passes the block above and is refused here.
  if (node != ZYNT::EXISTS_EVENTUALLY && node != ZYNT::ALWAYS_GLOBALLY && containsDeadlock(formula)) {
    throw TypeException("$Cannot_handle_this_deadlock_predicate");
  }

  QueryRecord& record = records.emplace_back();
  record.line = system.findPosition(currentSpan.start).line;
  // The new record is already counted, so the first one gets 1 - 1 = 0.
  record.index = static_cast<int32_t>(records.size()) - 1;
  record.formula = formula;
  record.kind = kindOf(formula);

  if (isSimulatedKind(record.kind)) {
    refuseUnsimulatable();
  }
  // A simulated kind on a model with priorities has already been refused above, so this message
  // reaches only the other kinds.
  if (system.syncStyle == 2 && system.declaresPriorities()) {
    throw TypeException("CSP synchronization is not implemented with priorities.");
  }
}

PropertyKind PropertyBuilder::kindOf(const expression_t& formula) {
  for (const KindEntry& entry : kKinds) {
    if (entry.node == formula.nodeKind()) {
      return entry.kind;
    }
  }
  throw TypeException("$Invalid_property_type");
}

// Priorities are tested first, so a model with both obstacles reports only them. The answer is a
// string literal, which the caller must not free.
const char* simulationRefusal(ZYNT::TimedAutomataSystem& system) {
  if (system.declaresPriorities()) {
    return "Priorities are not yet supported";
  }
  if (hasPlainChannel(system)) {
    return "All channels must be broadcast";
  }
  return nullptr;
}

void PropertyBuilder::refuseUnsimulatable() const {
  if (const char* refusal = simulationRefusal(system)) {
    throw TypeException(refusal);
  }
}

// Only a gate: the symbol found is dropped, and returning normally lets the grammar go on. The
// type is read only after the lookup has succeeded.
void PropertyBuilder::scenario(const char* name) {
  ZYNT::SymbolRef symbol;
  if (!findSymbol(name, symbol)) {
    throw TypeException("$No_such_scenario: " + std::string(name));
  }
  if (!symbol.declaredType().hasKind(ZYNT::TYPE_LSC_INSTANCE)) {
    throw TypeException("$Not_a_LSC_template: " + std::string(name));
  }
}

bool PropertyBuilder::isPropertyBuilder() { return true; }

// The override throws instead of answering null, so a declaration inside a query ends as an error
// of the model.
ZYNT::VariableRecord* PropertyBuilder::addVariable(const ZYNT::type_t&, const std::string&, const ZYNT::expression_t&) {
  throw ZYNT::NotSupportedException("addVariable is not supported");
}

bool PropertyBuilder::addFunction(const ZYNT::type_t&, const std::string&) {
  throw ZYNT::NotSupportedException("addFunction is not supported");
}

void PropertyBuilder::typeCheck(const expression_t& formula) { checker.verifyProperty(formula); }

// Runs at the start of each parse too, so references and iterators taken from queries() do not
// outlive the next one.
void PropertyBuilder::clear() { records.clear(); }

}  // namespace server
