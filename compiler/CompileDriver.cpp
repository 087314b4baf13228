// The whole compilation of a model (Compiler::compile), the global lists
// compiled after the processes (progress measures, Gantt charts, channel
// priorities, IO declarations) and the two outputs of the environment
// switches.

#include <cstdlib>
#include <functional>
#include <iostream>

#include "base/Exceptions.h"
#include "compiler/Compiler.h"
#include "runtime/ChannelTable.h"
#include "runtime/RuntimeErrors.h"

using ZYNT::expression_t;
using ZYNT::SourceSpan;

namespace {

// Values of a frame's symbols, walked with the first symbol fastest; each
// combination is visited once, the first one even when a range is empty.
template <class Visit>
void walkCombinations(Compiler& compiler, const ZYNT::FrameRef& frame, Visit visit) {
  // A null frame counts as having no symbols; visit is then called once with an empty vector.
  const int32_t n = frame.isNull() ? 0 : frame.symbolCount();
  std::vector<int32_t> lower(static_cast<std::size_t>(n));
  std::vector<int32_t> upper(static_cast<std::size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    const auto bounds = frame.symbolAt(i).declaredType().bounds();
    if (bounds.first.isNull() || bounds.second.isNull()) {
      throw Bug("Parameter without a range");
    }
    lower[i] = compiler.evaluateConstant(bounds.first);
    upper[i] = compiler.evaluateConstant(bounds.second);
  }
  std::vector<int32_t> current = lower;
  while (true) {
    visit(current);
    int32_t i = 0;
    // Works like an odometer: positions at their upper bound go back to the lower one and carry.
    // Ranges 0..1 and 0..2 give (0,0), (1,0), (0,1), (1,1), (0,2), (1,2). The >= also makes an
    // empty range such as 3..1 carry at once; testing for equality would count on past it.
    while (i < n && current[i] >= upper[i]) {
      current[i] = lower[i];
      ++i;
    }
    if (i >= n) {
      return;
    }
    ++current[i];
  }
}

// Value i replaces symbol i of the frame, one pass over the expression per value, so values must
// not be longer than the frame.
expression_t substituteAll(expression_t e, const ZYNT::FrameRef& frame, const std::vector<int32_t>& values) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    e = substituteSymbol(e, frame.symbolAt(static_cast<int32_t>(i)), values[i]);
  }
  return e;
}

}  // namespace

// The order of steps matters. Globals get their size, initial values and storage before any
// process is compiled, and the IO declarations follow the processes because they look them up by
// name. The flags are copied from the model at the end. In compile-only mode the call does not
// return.
ObjectRef<System> Compiler::compile() {
  try {
    beginCompilation();
    root_->declareFrame(model_->globals().frame);
    bool globalState = false;
    for (Symbol* s = root_->firstChild(); s != nullptr; s = s->nextSibling()) {
      computeSymbolSize(s);
      prepareInitialValues(s);
      // The |= calls allocateVariable for every global; a short-circuiting || would stop
      // allocating after the first one that answers true.
      globalState |= allocateVariable(nullptr, "", s);
    }

    // Counts the locations ahead so that the system can reserve them before compileProcess runs. A
    // template of 4 locations with free parameters ranging over 0..2 and 0..1 counts 4 * 3 * 2 =
    // 24.
    std::size_t locations = 0;
    for (ZYNT::InstanceRecord& instance : model_->processList()) {
      Symbol* symbol = root_->find(instance.symbol);
      // Skipped here because this pass only counts; the loop below throws for a missing symbol.
      if (symbol == nullptr || instance.templateRecord == nullptr) {
        continue;
      }
      std::size_t instances = 1;
      Symbol* level = symbol;
      // Each free parameter is one level of the symbol tree, and the first child stands for its
      // siblings on the way down. An empty range makes the product 0. The difference is taken in
      // 64 bits because the width of an int32_t range may not fit in 32.
      for (int32_t i = 0; i < instance.freeParameterCount && level != nullptr; ++i) {
        instances *=
            level->upper < level->lower ? 0 : static_cast<std::size_t>(int64_t(level->upper) - level->lower + 1);
        level = level->firstChild();
      }
      locations += instance.templateRecord->locationRecords.size() * instances;
    }
    system_->reserveLocations(locations);

    for (ZYNT::InstanceRecord& instance : model_->processList()) {
      Symbol* symbol = root_->find(instance.symbol);
      if (symbol == nullptr) {
        throw Bug("Process without a symbol");
      }
      // A fresh vector for each process, so that no argument values carry over from the one
      // before.
      std::vector<int32_t> arguments;
      compileProcess(symbol->name(), symbol, arguments);
    }

    compileIoDeclarations(model_->globals().ioDeclarations);
    system_->syncStyle = model_->syncStyle;
    compileProgressMeasures(model_->globals().progress);
    compileGanttCharts(model_->globals().ganttCharts);
    if (!model_->beforeUpdateExpression().isNull()) {
      system_->addBeforeUpdate(compileExpressionEntry(model_->beforeUpdateExpression()));
    }
    if (!model_->afterUpdateExpression().isNull()) {
      system_->addAfterUpdate(compileExpressionEntry(model_->afterUpdateExpression()));
    }
    if (model_->declaresPriorities()) {
      compileChannelPriorities();
    }

    system_->globalState = globalState;
    system_->stoppedClocks = model_->usesStoppedClocks();
    system_->strictInvariants = model_->usesStrictInvariants();
    system_->strictControllableGuards = model_->usesStrictControllableGuards();
    system_->urgentClockGuards = model_->clockGuardOnUrgentEdge;
    system_->broadcastClockGuards = model_->clockGuardOnBroadcastReceive;
  } catch (const CannotEvaluateExpression& e) {
    // Callers see one kind of error for a constant that cannot be evaluated, with the position in
    // the model kept.
    throw CompileError(e.what(), e.position());
  }
  // The model's code is complete; queries add little to it.
  program_->shrinkToFit();

  // The debug listing takes precedence: with both switches set, it is written and compile returns
  // as usual.
  if (debugVm()) {
    writeDebugListing(std::cout);
  } else if (compileOnly()) {
    writeDump(std::cout);
    std::cout.flush();
    // Ends the whole program with status 0, so the dump is flushed just before.
    std::exit(0);
  }
  return system_;
}

// Searches the update of every edge, recursing through all operands so that an assignment nested
// in a larger expression is found too. It moves the compiler's scope while searching and puts it
// back on both ways out.
bool Compiler::hasNonZeroClockUpdate() {
  // An assignment to a clock of a real value, or of an integer that can be
  // above 0; copying a clock and resetting to 0 are plain resets.
  std::function<bool(const expression_t&)> test = [&](const expression_t& e) {
    if (e.isNull()) {
      return false;
    }
    if (e.nodeKind() == ZYNT::ASSIGN && e.operand(0).valueType().denotesClock()) {
      const expression_t& value = e.operand(1);
      // A real value counts whatever its size, so x = 0.0 answers true as well.
      if (value.nodeKind() == ZYNT::REAL_LITERAL || value.valueType().hasKind(ZYNT::TYPE_REAL)) {
        return true;
      }
      // Judged by the range, not the actual value: with i in 0..5, x = i answers true, while a
      // range of 0..0 does not. Clocks are excluded first, so getRange is not asked about a clock.
      if (!value.valueType().denotesClock() && analyser_->getRange(value).upper > 0) {
        return true;
      }
    }
    for (int32_t i = 0; i < e.operandCount(); ++i) {
      if (test(e.operand(i))) {
        return true;
      }
    }
    return false;
  };
  // The caller's scope, restored after each process and before the early return.
  Symbol* parent = scope_;
  for (ZYNT::InstanceRecord& instance : model_->processList()) {
    Symbol* symbol = root_->find(instance.symbol);
    if (symbol == nullptr || instance.templateRecord == nullptr) {
      continue;
    }
    // Names resolve in the innermost level, where the declarations are.
    Symbol* level = symbol;
    // Stops at the last level that has children left to enter, so level is never null, unlike in
    // the counting loop of compile.
    for (int32_t i = 0; i < instance.freeParameterCount && level->firstChild() != nullptr; ++i) {
      level = level->firstChild();
    }
    setScope(level);
    for (const ZYNT::EdgeRecord& edge : instance.templateRecord->edgeRecords) {
      if (test(edge.updateExpr)) {
        setScope(parent);
        return true;
      }
    }
    setScope(parent);
  }
  return false;
}

void Compiler::compileProgressMeasures(const std::list<ZYNT::ProgressMeasureRecord>& records) {
  for (const ZYNT::ProgressMeasureRecord& record : records) {
    // Stays null when the measure has no guard; readers of progressMeasures must expect that.
    ExpressionRef guard;
    if (!record.guard.isNull()) {
      guard = compileToExpression(record.guard, false);
    }
    ExpressionRef measure = compileToExpression(record.measure, false);
    system_->progressMeasures.push_back({guard, measure});
  }
}

// Works in two stages. Charts with parameters are first expanded into one instance per
// combination, then every instance is compiled into a row, where entries with parameters of their
// own are expanded in turn. A chart P over 0..1 gives the rows P(0) and P(1).
void Compiler::compileGanttCharts(const std::list<ZYNT::GanttChartRecord>& charts) {
  struct Instance {
    std::string name;
    std::list<ZYNT::GanttMapRecord> entries;
  };
  std::vector<Instance> instances;
  for (const ZYNT::GanttChartRecord& chart : charts) {
    if (chart.parameters.isNull() || chart.parameters.symbolCount() == 0) {
      instances.push_back({chart.name, chart.mapping});
      continue;
    }
    walkCombinations(*this, chart.parameters, [&](const std::vector<int32_t>& values) {
      Instance instance{chart.name + "(", {}};
      for (std::size_t i = 0; i < values.size(); ++i) {
        instance.name += (i == 0 ? "" : ",") + std::to_string(values[i]);
      }
      instance.name += ")";
      for (const ZYNT::GanttMapRecord& entry : chart.mapping) {
        // Only the chart's parameters are replaced here. The entry keeps its own frame, which the
        // second stage walks.
        instance.entries.push_back({entry.parameters, substituteAll(entry.predicate, chart.parameters, values),
                                    substituteAll(entry.mapping, chart.parameters, values)});
      }
      instances.push_back(std::move(instance));
    });
  }

  // Rows are numbered through all charts together, in the order of the instances.
  int row = 0;
  for (const Instance& instance : instances) {
    GanttRow compiled{instance.name, row++, {}};
    for (const ZYNT::GanttMapRecord& entry : instance.entries) {
      auto add = [&](const expression_t& condition, const expression_t& colour) {
        ExpressionRef colourCode = compileToExpression(colour, false);
        // The condition may compare clocks, so it is compiled as a clock constraint. The null
        // deadlock expression makes a deadlock predicate that gets there a CompileError.
        ExpressionRef conditionCode = compileClockConstraint(condition, ExpressionRef());
        compiled.entries.emplace_back(conditionCode, colourCode);
      };
      if (entry.parameters.isNull() || entry.parameters.symbolCount() == 0) {
        add(entry.predicate, entry.mapping);
      } else {
        // All combinations land in the same row: a parameter over 0..3 adds four pairs of
        // condition and colour.
        walkCombinations(*this, entry.parameters, [&](const std::vector<int32_t>& values) {
          add(substituteAll(entry.predicate, entry.parameters, values),
              substituteAll(entry.mapping, entry.parameters, values));
        });
      }
    }
    system_->ganttCharts.push_back(std::move(compiled));
  }
}

// Numbers the channels of a possibly nested array consecutively from id and answers the next
// unused id. A 2 by 3 array starting at 5 appends 5 to 10 to level and answers 11.
int32_t Compiler::collectChannelIds(int32_t id, const ZYNT::type_t& type, std::vector<int>& level,
                                    std::vector<bool>& mentioned) {
  if (type.denotesArray()) {
    int32_t lower = 0;
    int32_t upper = -1;
    if (!evaluateRange(type.indexType(), lower, upper)) {
      throw Bug("Channel array without an index range");
    }
    // Only the number of indices matters: an array indexed 3..4 still begins at the id passed in.
    for (int64_t k = lower; k <= upper; ++k) {
      id = collectChannelIds(id, type.elementOf(), level, mentioned);
    }
    return id;
  }
  if (id >= 0 && static_cast<std::size_t>(id) < mentioned.size()) {
    mentioned[static_cast<std::size_t>(id)] = true;
  }
  level.push_back(id);
  return id + 1;
}

void Compiler::addPriorityEntry(const expression_t& entry, std::vector<int>& level, std::vector<bool>& mentioned) {
  // A null entry stands for id 0, the extra slot that mentioned has besides the n channels.
  if (entry.isNull()) {
    mentioned[0] = true;
    level.push_back(0);
    return;
  }
  std::vector<int32_t> values;
  // Only the first value is used, as the id of the first channel; the ids of the rest follow from
  // the type. An empty array gives no value and adds nothing to the level.
  evaluateInitialiser(entry, values, false);
  if (values.empty()) {
    return;
  }
  collectChannelIds(values.front(), entry.valueType(), level, mentioned);
}

// Turns each group into levels of channel ids and hands each level to the system together with all
// the levels before it. The completion, the check and the test for a total order come last because
// they need every relation in place.
void Compiler::compileChannelPriorities() {
  const std::size_t n = ChannelTable::global().size();
  system_->prioritiesDeclared = true;
  system_->resetChannelPriorities(n);
  std::vector<bool> mentioned(n + 1, false);
  const auto& groups = model_->channelPriorities();
  // Nothing relates the levels of one group to those of another, so a forced full order allows a
  // single group only.
  if (forceFullPriorityOrder() && groups.size() > 1) {
    throw CompileError("$Priority_declaration_must_be_on_single_line", SourceSpan());
  }
  for (const ZYNT::ChanPriorityRecord& group : groups) {
    std::vector<int> current;
    std::vector<int> earlier;
    addPriorityEntry(group.headChannel, current, mentioned);
    for (const ZYNT::ChanPriorityEntry& entry : group.entries) {
      // Only '<' closes a level; any other separator adds to the current one. For a < b, c < d the
      // calls are ({a}, {}), ({b, c}, {a}) and ({d}, {a, b, c}).
      if (entry.separator == '<') {
        system_->orderChannels(current, earlier);
        earlier.insert(earlier.end(), current.begin(), current.end());
        current.clear();
      }
      addPriorityEntry(entry.channel, current, mentioned);
    }
    // The last level has no '<' after it and is handed over here.
    system_->orderChannels(current, earlier);
  }
  // With a full order forced and id 0 named nowhere, id 0 is passed as the level before the head
  // channel of the first group. Marking it as mentioned makes the completion below run.
  if (forceFullPriorityOrder() && !mentioned[0] && !groups.empty()) {
    std::vector<int> first;
    addPriorityEntry(groups.front().headChannel, first, mentioned);
    system_->orderChannels(first, {0});
    mentioned[0] = true;
  }
  if (mentioned[0]) {
    system_->completeChannelPriorities(mentioned);
  }
  std::string message;
  if (!system_->checkChannelPriorities(message)) {
    throw CompileError(message, SourceSpan());
  }
  if (forceFullPriorityOrder() && !system_->layeredPriorities) {
    // The model asked for a total order and does not give one.
    throw CompileError("Priority-order not total", SourceSpan());
  }
}

// Finds each process by its printed name, so the text built here must match Process::name exactly,
// down to the comma without a space, as in P(1,2). A declaration that matches no process is passed
// over without an error.
void Compiler::compileIoDeclarations(const std::list<ZYNT::IODeclRecord>& declarations) {
  for (const ZYNT::IODeclRecord& declaration : declarations) {
    std::string name = declaration.instanceName;
    if (!declaration.arguments.empty()) {
      name += "(";
      for (std::size_t i = 0; i < declaration.arguments.size(); ++i) {
        name += (i == 0 ? "" : ",") + std::to_string(evaluateConstant(declaration.arguments[i]));
      }
      name += ")";
    }
    Process* process = nullptr;
    for (const ObjectRef<Process>& p : system_->processes()) {
      if (p->name == name) {
        process = p.get();
        break;
      }
    }
    if (process == nullptr) {
      continue;
    }
    for (const expression_t& channel : declaration.receiveChannels) {
      process->setIoChannelBit1(evaluateConstant(channel));
    }
    for (const expression_t& channel : declaration.sendChannels) {
      process->setIoChannelBit2(evaluateConstant(channel));
    }
    for (const expression_t& channel : declaration.undirectedChannels) {
      process->setIoChannelBit3(evaluateConstant(channel));
    }
  }
}

// Writes the sections in a fixed order, each under header lines that start with #. Variables,
// instructions and process names come from the finished system and program; the texts of
// locations, edges and expressions were collected earlier in the dump members.
void Compiler::writeDump(std::ostream& out) const {
  out << "layout\n"
      << "#index:const:value\n"
      << "#index:clock:nr:name\n"
      << "#index:var:min:max:init:nr:name\n"
      << "#index:meta:min:max:init:nr:name\n"
      << "#index:cost\n"
      << "#index:location:flags:name\n"
      << "#index:static:min:max:name\n";
  system_->printVariables(out);
  out << '\n';
  out << "instructions\n"
      << "#address: opcode\n";
  program_->print(out);
  out << '\n';
  out << "processes\n"
      << "#index:initial:name\n";
  const auto& processes = system_->processes();
  for (std::size_t i = 0; i < processes.size(); ++i) {
    // Prints -1 for a process that has no entry in dumpInitial_, which may be shorter than the
    // process list.
    const int32_t initial = i < dumpInitial_.size() ? dumpInitial_[i] : -1;
    out << i << ':' << initial << ':' << processes[i]->name << '\n';
  }
  out << '\n';
  out << "locations\n"
      << "#index:process:invariant\n"
      << dumpLocations_ << '\n';
  out << "edges\n"
      << "#process:source:target:guard:sync:update\n"
      << dumpEdges_ << '\n';
  out << "expressions\n"
      << "#address:reads:writes:text\n"
      << dumpExpressions_;
}

// Unlike writeDump it prints the symbol tree first and has no section headers.
void Compiler::writeDebugListing(std::ostream& out) const {
  root_->print(out, "");
  system_->printVariables(out);
  out << '\n';
  program_->print(out);
  out << '\n';
}
