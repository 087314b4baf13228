// Model preparation: the process-identification variables, the chart's
// instance lines tied to compiled processes, explicit processes for process
// families, process numbers, regions, private templates, and the template
// and instance copies made through the builder callbacks.
#include <algorithm>
#include <sstream>
#include <stdexcept>

#include "compiler/Compiler.h"
#include "lsc/Translator.h"
#include "zynt/model/Exceptions.h"
#include "zynt/reader/ParserFrontEnd.h"

namespace lsc {

using ZYNT::expression_t;
using ZYNT::FrameRef;
using ZYNT::SymbolRef;
using ZYNT::TemplateRecord;

namespace {

const char* const kMappingError = "Error in Translator::getMapping().";

// One of the two must be non-null: without a location the branchpoint is dereferenced unchecked.
std::string nameOf(const ZYNT::LocationRecord* location, const ZYNT::BranchpointRecord* branchpoint) {
  return location != nullptr ? location->symbol.name() : branchpoint->symbol.name();
}

}  // namespace

// Instance lines are resolved while compiled names such as P(1,2) still apply, since the family
// expansion looks lines up by those names and renames them. Numbers are given after the expansion,
// when the process list has its final members.
void Translator::prepareModel() {
  observerTemplateName = "obsTATemplate";
  sourceVariableName = "src";
  destinationVariableName = "dst";
  nextCommitName = "nxtCmt";
  mayFireName = "mayFire";
  channelSuffix = "_o";

  // Passed by reference: if the model already uses src, the member changes to the longer name that
  // was declared, and later updates use that one.
  declareIdVariable(sourceVariableName);
  declareIdVariable(destinationVariableName);
  resolveInstanceLines();
  system.setHasObserver(true);
  expandProcessFamilies();

  processNumbers.clear();
  // Numbering starts at 1, which leaves 0 for a message end without an instance line, as
  // lineNumber() returns it.
  int32_t number = 1;
  for (const ZYNT::InstanceRecord& process : system.processList()) {
    processNumbers[process.symbol.name()] = number++;
  }

  regions = system.computeLscRegions(chart());

  // Later passes change process templates edge by edge: every process but
  // the last of those sharing a template gets its own copy.
  for (ZYNT::InstanceRecord& process : system.processList()) {
    const auto sharing = std::count_if(
        system.processList().begin(), system.processList().end(),
        [&](const ZYNT::InstanceRecord& other) { return other.templateRecord == process.templateRecord; });
    // The count is taken afresh for each process. With A, B and C on one template, A sees 3 and
    // copies, B sees 2 and copies, and C sees 1 and keeps the original.
    if (sharing >= 2) {
      process.templateRecord = &copyTemplate(*process.templateRecord, process.symbol.name());
    }
  }
}

// Appends "_o" until the name is free, so src may become src_o and then src_o_o. The caller must
// go on using the changed name.
void Translator::declareIdVariable(std::string& name) {
  SymbolRef clash;
  while (findSymbol(name, clash)) {
    name += "_o";
  }
  // The bounds -32767 and 32767 are written out because the type is built by hand here and not
  // taken from a parsed declaration.
  const ZYNT::type_t plainInt = ZYNT::type_t::makeBounded(
      ZYNT::type_t::makeBasic(ZYNT::TYPE_INT), expression_t::makeInteger(-32767), expression_t::makeInteger(32767));
  system.declareVariable(system.globals(), plainInt, name, expression_t());
}

// Gives each line the name of a compiled process or throws. A line without a template record is
// matched exactly as written.
void Translator::resolveInstanceLines() {
  const auto& processes = compiledSystem->processes();
  for (ZYNT::InstanceLineRecord& line : chart().instanceLineRecords) {
    const std::string written = line.symbol.name();
    std::string text = written;
    if (line.templateRecord != nullptr) {
      // Written name(arguments): the compiled member is named after the
      // instance with the argument values in the instance's parameter
      // order, "P(1,2)".
      const std::string base = written.substr(0, written.find('('));
      SymbolRef instanceSymbol;
      const auto* instance = system.globals().frame.lookup(base, instanceSymbol)
                                 ? static_cast<const ZYNT::InstanceRecord*>(instanceSymbol.userData())
                                 : nullptr;
      if (instance != nullptr && line.argumentCount > 0) {
        text = base + "(";
        // Stops at the shorter of the argument count and the parameter list, so a parameter is not
        // read beyond the instance's frame.
        for (int32_t i = 0; i < line.argumentCount && i < instance->parameterFrame.symbolCount(); ++i) {
          auto bound = line.argumentBindings.find(instance->parameterFrame.symbolAt(i));
          if (bound == line.argumentBindings.end()) {
            continue;
          }
          // An argument may use the scenario's own parameters, so their values are put in before
          // it is evaluated. With x bound to 0, P(x+1,2) becomes the text P(1,2).
          const expression_t value = substitutedCopy(bound->second, *scenarioInstance);
          text += (i == 0 ? "" : ",") + std::to_string(compiler->evaluateConstant(value));
        }
        text += ")";
      }
    }
    // The comparison is on the exact text, so the spelling built above must agree with the
    // compiled name down to commas and the absence of spaces.
    const bool known = std::any_of(processes.begin(), processes.end(),
                                   [&](const ObjectRef<Process>& process) { return process->name == text; });
    if (!known) {
      throw std::runtime_error("$No_such_TA_process: " + text);
    }
    // The symbol itself is renamed, which is what lets expandProcessFamilies() find the line under
    // the compiled name.
    line.symbol.rename(text);
  }
}

// Replaces each family by one explicit process per compiled member. The families go first and the
// members are then taken from the compiled system, which lists them with their argument values.
void Translator::expandProcessFamilies() {
  auto& processList = system.processList();
  // The search starts again from the beginning after each removal, because dropping a process
  // changes the list that the iterator points into.
  for (;;) {
    auto family = std::find_if(processList.begin(), processList.end(), [](const ZYNT::InstanceRecord& process) {
      return process.symbol.declaredType().nodeKind() == ZYNT::TYPE_PROCESS_COPY;
    });
    if (family == processList.end()) {
      break;
    }
    system.dropProcess(family->symbol);
  }

  for (const ObjectRef<Process>& process : compiledSystem->processes()) {
    std::string name = process->name;
    // Only members of a family have a parenthesis in their name; a plain process is already in the
    // list and needs no new instance.
    if (name.find('(') == std::string::npos) {
      continue;
    }
    SymbolRef templateSymbol;
    if (!findSymbol(process->templateName, templateSymbol) || templateSymbol.userData() == nullptr) {
      throw std::runtime_error(kMappingError);
    }
    const auto& tmpl = *static_cast<const TemplateRecord*>(templateSymbol.userData());
    ZYNT::InstanceLineRecord* line = nullptr;
    // The line is looked up before the name is rewritten, since it still carries the compiled
    // form. A member the chart does not mention leaves it null.
    for (ZYNT::InstanceLineRecord& candidate : chart().instanceLineRecords) {
      if (candidate.symbol.name() == name) {
        line = &candidate;
        break;
      }
    }
    // P(1,2) becomes P1_2.
    std::replace(name.begin(), name.end(), ',', '_');
    // The parentheses are removed because the result has to serve as an identifier for the new
    // instance.
    name.erase(name.find('('), 1);
    if (const auto close = name.find(')'); close != std::string::npos) {
      name.erase(close, 1);
    }
    // The bindings are turned into arguments in the template's parameter order, and no parameter
    // is left free. The instance must exist before the next call makes a process of its name.
    instantiate(name, process->templateName, getMapping(tmpl, process->parameterBindings), 0);
    this->process(name.c_str());
    // The member's level came from the family's name, which the new
    // process no longer carries.
    if (process->priority != 0) {
      system.assignProcessPriority(name, process->priority);
    }
    if (line != nullptr) {
      // The line follows the process to its new name; otherwise lineNumber() would look up P(1,2)
      // while the number is stored under P1_2.
      line->symbol.rename(name);
    }
  }
}

// Walks the template's parameters and not the bindings, so the values come out in the order an
// instantiation expects. A parameter without a binding is an error, while a surplus binding is
// ignored.
std::vector<expression_t> Translator::getMapping(const TemplateRecord& tmpl,
                                                 const std::vector<std::pair<std::string, std::string>>& bindings) {
  std::vector<expression_t> values;
  const FrameRef& parameters = tmpl.parameterFrame;
  for (int32_t i = 0; i < parameters.symbolCount(); ++i) {
    const std::string name = parameters.symbolAt(i).name();
    auto bound = std::find_if(bindings.begin(), bindings.end(), [&](const auto& b) { return b.first == name; });
    if (bound == bindings.end()) {
      throw std::runtime_error(kMappingError);
    }
    std::istringstream in(bound->second);
    int32_t value = 0;
    char rest = 0;
    // The whole text must be one integer: "12" gives 12, whereas "1.5" leaves a point behind and
    // throws. A number too large for the type fails in the first extraction and throws as well.
    if (!(in >> value) || (in >> rest)) {
      throw std::runtime_error(kMappingError);
    }
    values.push_back(makeConstant(value));
  }
  return values;
}

// Plays the part of the parser: the arguments go on the expression stack in order, and the closing
// callback is told how many there are. Returns null if the name does not end up denoting an
// instance.
ZYNT::InstanceRecord* Translator::instantiate(const std::string& name, const std::string& templateName,
                                              const std::vector<expression_t>& arguments, int32_t freeParameterCount) {
  instantiationBegin(name.c_str(), 0, templateName.c_str());
  for (const expression_t& argument : arguments) {
    expressionStack.push(argument.deepCopy());
  }
  instantiationEnd(name.c_str(), 0, templateName.c_str(), static_cast<int>(arguments.size()));
  SymbolRef symbol;
  if (!findSymbol(name, symbol) || symbol.declaredType().nodeKind() != ZYNT::TYPE_INSTANCE ||
      symbol.userData() == nullptr) {
    return nullptr;
  }
  auto* instance = static_cast<ZYNT::InstanceRecord*>(symbol.userData());
  instance->freeParameterCount = freeParameterCount;
  return instance;
}

// Opens the copy and leaves it open as currentTemplate; the caller adds locations and edges and
// must close it with procEnd(). The parameters have to be pending before procBegin() is called.
void Translator::beginTemplateCopy(TemplateRecord& source, const std::string& name) {
  pendingParameters = source.parameterFrame;
  procBegin(name.c_str(), true, "", "");
  TemplateRecord& copy = *currentTemplate;
  // Variables come before functions, because the function text parsed below refers to them by
  // name.
  system.copyVariables(source, copy);
  std::string functions;
  for (const ZYNT::FunctionRecord& function : source.localDeclarations.functions) {
    // Functions are copied as source text and parsed again, so their bodies bind to the copy's
    // variables and not to those of the source.
    functions += ZYNT::functionDefinitionText(function) + "\n";
  }
  if (!functions.empty()) {
    ZYNT::parseLabelText(functions.c_str(), this, true, ZYNT::SYNTAX_DECLARATION, "");
  }
  copy.freeParameterCount = source.freeParameterCount;
}

// Rebuilds the template in dependency order: declarations, then locations and branchpoints, then
// the edges that name them. Labels are rebound by name to the copy's symbols, so later changes to
// the copy leave the source's expressions alone.
TemplateRecord& Translator::copyTemplate(TemplateRecord& source, const std::string& processName) {
  const std::string name = processName + "Template";
  TemplateRecord* const enclosing = currentTemplate;
  beginTemplateCopy(source, name);
  TemplateRecord& copy = *currentTemplate;
  const FrameRef frame = copy.localDeclarations.frame;

  for (const ZYNT::LocationRecord& location : source.locationRecords) {
    const std::string locationName = location.symbol.name();
    const expression_t invariant =
        location.invariantExpr.isNull() ? expression_t() : location.invariantExpr.rebindSymbols(frame, FrameRef());
    try {
      system.appendLocation(copy, locationName, invariant, expression_t());
    } catch (const ZYNT::TypeException& e) {
      errorf("%s", e.what());
    }
    if (location.symbol == source.initialLocationSymbol) {
      // The initial location is recognised by its symbol in the source and set by name in the
      // copy, where the symbol is a different one.
      procStateInit(locationName.c_str());
    }
    const ZYNT::type_t type = location.symbol.declaredType();
    // The new location is added without its qualifiers, so they are applied again here. Committed
    // is tested first and wins if a location carries both.
    if (type.hasKind(ZYNT::PREFIX_COMMITTED)) {
      procStateCommit(locationName.c_str());
    } else if (type.hasKind(ZYNT::PREFIX_URGENT)) {
      procStateUrgent(locationName.c_str());
    }
  }
  for (const ZYNT::BranchpointRecord& branchpoint : source.branchpointRecords) {
    try {
      procBranchpoint(branchpoint.symbol.name().c_str());
    } catch (const ZYNT::TypeException& e) {
      errorf("%s", e.what());
    }
  }

  for (const ZYNT::EdgeRecord& edge : source.edgeRecords) {
    const std::string from = nameOf(edge.fromLocation, edge.fromBranchpoint);
    const std::string to = nameOf(edge.toLocation, edge.toBranchpoint);
    procEdgeBegin(from.c_str(), to.c_str(), edge.isControllable, edge.actionLabel.c_str());
    // Without an open edge there is nothing to label, so the labels are skipped, but the closing
    // callback is still made to keep the calls paired.
    if (openEdge != nullptr) {
      // Every select binding: a label may read any of them.
      for (int32_t i = 0; i < edge.selectFrame.symbolCount(); ++i) {
        const SymbolRef select = edge.selectFrame.symbolAt(i);
        typeStack.push(select.declaredType());
        procSelect(select.name().c_str());
      }
      // Taken after the selects are declared, so that labels can be bound to the new select
      // symbols as well as to the copy's declarations.
      const FrameRef scope = openEdge->selectFrame;
      auto rebound = [&](const expression_t& label, const expression_t& absent) {
        return label.isNull() ? absent : label.rebindSymbols(scope, FrameRef());
      };
      // An absent guard, update or probability keeps the default the edge was opened with. An
      // absent synchronisation has no default and stays empty.
      openEdge->guardExpr = rebound(edge.guardExpr, openEdge->guardExpr);
      openEdge->updateExpr = rebound(edge.updateExpr, openEdge->updateExpr);
      openEdge->syncExpr = rebound(edge.syncExpr, expression_t());
      openEdge->probabilityExpr = rebound(edge.probabilityExpr, openEdge->probabilityExpr);
    }
    procEdgeEnd(from.c_str(), to.c_str());
  }

  if (!source.compileTimeSymbols.empty() && &source != &copy) {
    copy.compileTimeSymbols = source.compileTimeSymbols;
  }
  for (const ZYNT::ProgressMeasureRecord& measure : source.localDeclarations.progress) {
    copy.localDeclarations.progress.push_back(measure);
  }
  procEnd();
  // procBegin() replaced the current template, so the one that was open on entry is put back for
  // the caller.
  currentTemplate = enclosing;
  return copy;
}

}  // namespace lsc
