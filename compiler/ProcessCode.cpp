// Processes, locations and edges of the system line (see
// Compiler::compileProcess).

#include <algorithm>
#include <set>
#include <sstream>

#include "base/Exceptions.h"
#include "compiler/Compiler.h"
#include "runtime/RuntimeErrors.h"
#include "zynt/model/System.h"

using ZYNT::EdgeRecord;
using ZYNT::expression_t;
using ZYNT::SourceSpan;

namespace {

// The offset of the location variable of a template location.
int32_t locationCell(const ZYNT::LocationRecord* record, const Symbol* processSymbol) {
  // An index of -1 means that the process has no such symbol. The result is used for the dump
  // lines.
  const Symbol* s = processSymbol->find(record->symbol);
  return s == nullptr ? -1 : s->getOffset();
}

// Edge records carry no span of their own: the span of the first label the
// edge has, else no position.
SourceSpan edgeSpan(const EdgeRecord& edge) {
  for (const expression_t* label : {&edge.guardExpr, &edge.syncExpr, &edge.updateExpr, &edge.probabilityExpr}) {
    if (!label->isNull()) {
      return label->sourceSpan();
    }
  }
  return SourceSpan();
}

}  // namespace

// Recurses through one level of Symbols for each unbound parameter and builds a process once all
// have a value. The arguments vector is shared by the whole recursion and must be restored after
// every step. The offset is the variable count on entry and the size is the growth since then.
void Compiler::compileProcess(const std::string& name, Symbol* symbol, std::vector<int32_t>& arguments) {
  auto* instance = static_cast<ZYNT::InstanceRecord*>(symbol->userData);
  symbol->setOffset(static_cast<int32_t>(system_->variables().size()));

  if (static_cast<int32_t>(arguments.size()) < instance->freeParameterCount) {
    // One process per value of the next unbound parameter; the first
    // parameter varies slowest.
    const ZYNT::SymbolRef parameter = instance->parameterFrame.symbolAt(static_cast<int32_t>(arguments.size()));
    scalarsets_.enterDimension(parameter.declaredType());
    // The counter has 64 bits so that an upper bound of INT32_MAX ends the loop. With two
    // parameters over 0..1 the processes are created in the order (0,0), (0,1), (1,0), (1,1).
    for (int64_t v = symbol->lower; v <= symbol->upper; ++v) {
      arguments.push_back(static_cast<int32_t>(v));
      scalarsets_.pushIndex(static_cast<int32_t>(v));
      compileProcess(name, symbol->firstChild(), arguments);
      scalarsets_.popIndex();
      arguments.pop_back();
    }
    scalarsets_.leaveDimension();
    // Counts the cells of all instances together, so it has to be computed after the loop. An
    // empty range gives size 0.
    symbol->size = static_cast<int32_t>(system_->variables().size()) - symbol->getOffset();
    return;
  }

  Symbol* parent = scope_;
  // Identifiers in this process are resolved through its own scope, so the edges must be compiled
  // before the parent scope is restored at the end.
  setScope(symbol);
  std::string fullName = name;
  if (!arguments.empty()) {
    fullName += "(";
    for (std::size_t k = 0; k < arguments.size(); ++k) {
      fullName += (k == 0 ? "" : ",") + std::to_string(arguments[k]);
    }
    fullName += ")";
  }

  ZYNT::TemplateRecord* templ = instance->templateRecord;
  ObjectRef<Process> process = new Process(templ->locationRecords.size(), fullName);
  process->templateName = templ->symbol.name();
  // Added before its variables and locations are built, because compileLocation takes the last
  // process in the system as its own.
  system_->addProcess(process.get());
  int32_t priority = model_->processPriority(fullName);
  // Priority 0 counts as not given for this instance, so P(0,1) falls back to the priority set for
  // P.
  if (priority == 0 && fullName != name) {
    priority = model_->processPriority(name);
  }
  process->priority = priority;

  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const ZYNT::SymbolRef parameter = instance->parameterFrame.symbolAt(static_cast<int32_t>(i));
    if (Symbol* bound = symbol->find(parameter)) {
      // The parameter becomes a constant of this instance. This precedes the loop that sizes,
      // initialises and allocates the symbols, so they see the value.
      bound->value = expression_t::makeInteger(arguments[i]);
    }
  }

  std::vector<std::pair<std::string, std::string>> bindings;
  for (Symbol* child = symbol->firstChild(); child != nullptr; child = child->nextSibling()) {
    computeSymbolSize(child);
    if (child->parameter && child->bound) {
      bindings.emplace_back(child->name(), child->value.text());
    }
    prepareInitialValues(child);
    allocateVariable(process.get(), fullName + ".", child);
  }
  process->parameterBindings = std::move(bindings);

  std::vector<ObjectRef<Edge>> edges;
  // Edges come after the allocation loop, since compileEdge looks up its end locations in the
  // process. An edge that starts at a branchpoint is skipped here and is compiled together with
  // each edge that leads to that branchpoint.
  for (EdgeRecord& edge : templ->edgeRecords) {
    if (edge.fromLocation == nullptr) {
      continue;
    }
    if (edge.toLocation != nullptr) {
      for (EdgeRecord& instanceEdge : expandSelect(edge)) {
        ObjectRef<Edge> compiled = compileEdge(process.get(), instanceEdge);
        compiled->clientIds.push_front(edge.serial);
        compiled->branchGroup = 0;
        edges.push_back(compiled);
      }
      continue;
    }
    for (EdgeRecord& branch : templ->edgeRecords) {
      if (branch.fromBranchpoint != edge.toBranchpoint) {
        continue;
      }
      if (branch.toLocation == nullptr) {
        throw CompileError("Nested branchpoints are not supported", edgeSpan(branch));
      }
      // The selections of both halves multiply: 2 instances before the branchpoint and 3 after it
      // give 6 edges.
      for (EdgeRecord& first : expandSelect(edge)) {
        for (EdgeRecord& second : expandSelect(branch)) {
          ObjectRef<Edge> compiled = compileBranchEdge(process.get(), first, second);
          compiled->clientIds.push_front(edge.serial);
          // Both serials are pushed to the front, so the branch ends up ahead of the edge that
          // leads to it.
          compiled->clientIds.push_front(branch.serial);
          // Adding 1 keeps group 0 for edges without a branchpoint: serial 0 gives group 1. Edges
          // that share their first half share the group.
          compiled->branchGroup = edge.serial + 1;
          edges.push_back(compiled);
        }
      }
    }
  }
  process->setEdges(edges);

  const auto* initial = static_cast<const ZYNT::LocationRecord*>(templ->initialLocationSymbol.userData());
  if (initial != nullptr) {
    process->initialLocation = process->locations.at(static_cast<std::size_t>(initial->index));
    if (dumpRecording_) {
      dumpInitial_.push_back(locationCell(initial, symbol));
    }
  }

  setScope(parent);
  // The process was the last one added, so its index is the count less one.
  scalarsets_.addProcess(static_cast<int32_t>(system_->processes().size()) - 1);
  symbol->size = static_cast<int32_t>(system_->variables().size()) - symbol->getOffset();
}

// Belongs to the process added last and fails if there is none. An absent invariant is compiled as
// the constant 1 and an absent cost rate as 0, while an absent exponential rate is left unset.
void Compiler::compileLocation(Symbol* symbol) {
  auto* record = static_cast<ZYNT::LocationRecord*>(symbol->userData);
  if (record == nullptr || system_->processes().empty()) {
    throw Bug("Location outside a process");
  }
  Process* process = system_->processes().back().get();
  const bool committed = symbol->type.hasKind(ZYNT::PREFIX_COMMITTED);
  const bool urgent = symbol->type.hasKind(ZYNT::PREFIX_URGENT);
  Location& location = system_->locations().add(process->pid, record->index, symbol->name(), committed, urgent);
  // Must be set before the invariant is compiled, since the clock rates found there are recorded
  // on the current location.
  currentLocation_ = &location;

  const expression_t invariant = record->invariantExpr.isNull() ? expression_t::makeInteger(1) : record->invariantExpr;
  location.setInvariant(compileClockConstraint(invariant, ExpressionRef()), invariant.text(true));
  if (!record->expRateExpr.isNull()) {
    location.setExponentialRate(compileToExpression(record->expRateExpr, true), record->expRateExpr.text());
  }
  location.setAuxiliaryExpression(record->costRateExpr.isNull() ? constantExpression(0)
                                                                : compileToExpression(record->costRateExpr, false));
  system_->addLocationVariable(process->pid, &location);
  process->setLocationAt(static_cast<std::size_t>(record->index), &location);

  if (dumpRecording_) {
    // The invariant once more, so that the dump can give its address.
    // Its clock rates go to a scratch location: the real one has them.
    const int32_t address = program_->label();
    Location scratch(0, 0, 0, "", false, false);
    currentLocation_ = &scratch;
    compileClockConstraint(invariant, ExpressionRef());
    std::ostringstream line;
    line << symbol->getOffset() << ':' << process->pid << ':' << address << '\n';
    dumpLocations_ += line.str();
  }
  // Also clears the pointer to the scratch location, which no longer exists after the block above.
  currentLocation_ = nullptr;
}

// Returns one copy of the edge for each combination of selected values, with the values
// substituted into all four labels, so the callers need not treat selections further. An edge
// without a selection is returned as it is.
std::vector<EdgeRecord> Compiler::expandSelect(const EdgeRecord& record) {
  std::vector<EdgeRecord> result;
  const int32_t n = record.selectFrame.isNull() ? 0 : record.selectFrame.symbolCount();
  if (n == 0) {
    result.push_back(record);
    return result;
  }
  std::vector<int32_t> lower(static_cast<std::size_t>(n));
  std::vector<int32_t> upper(static_cast<std::size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    if (!evaluateRange(record.selectFrame.symbolAt(i).declaredType(), lower[i], upper[i])) {
      throw Bug("Select without a range");
    }
  }
  std::vector<int32_t> current = lower;
  while (true) {
    EdgeRecord copy = record;
    for (int32_t i = 0; i < n; ++i) {
      const ZYNT::SymbolRef s = record.selectFrame.symbolAt(i);
      copy.guardExpr = substituteSymbol(copy.guardExpr, s, current[i]);
      copy.updateExpr = substituteSymbol(copy.updateExpr, s, current[i]);
      copy.syncExpr = substituteSymbol(copy.syncExpr, s, current[i]);
      copy.probabilityExpr = substituteSymbol(copy.probabilityExpr, s, current[i]);
    }
    result.push_back(copy);
    // Odometer with the first symbol fastest.
    int32_t i = 0;
    // With i over 0..1 and j over 0..2, the step after (1,0) resets i to 0 and raises j, giving
    // (0,1). When every position has wrapped, i equals n and all 6 combinations are done. A value
    // is raised only while it is below its upper bound, so it cannot overflow.
    while (i < n && current[i] >= upper[i]) {
      current[i] = lower[i];
      ++i;
    }
    if (i == n) {
      break;
    }
    ++current[i];
  }
  return result;
}

// Reads the values without a state, and channels with equal values are merged by the set.
std::set<int> Compiler::collectChannelValues(const std::set<int>& indices) const {
  std::set<int> values;
  for (int index : indices) {
    values.insert(variableAt(index)->getValue(nullptr));
  }
  return values;
}

// Only records from position first onwards belong to this update; earlier ones are left alone. For
// x = y with both clocks known, written and read, the record is dropped. A copy into one of
// several clocks stays, because its target is not certain.
void Compiler::keepUntracedCopies(std::size_t first, const Expression& update) {
  // The backward flow along the edge moves the bounds of the clocks the
  // update certainly writes to every clock the edge reads: it follows a
  // copy into one known clock that the update always makes.
  std::vector<System::ClockCopy>& copies = system_->untracedClockCopies;
  if (copies.size() == first) {
    return;
  }
  const std::set<int> written = system_->clocksOf(update.writes.toSet());
  const std::set<int> read = system_->clocksOf(update.reads.toSet());
  auto traced = [&](const System::ClockCopy& copy) {
    // An empty source list would pass all_of, but recordClockCopy sets anyFrom in that case, so
    // the copy is kept.
    return !copy.anyInto && !copy.anyFrom && copy.into.size() == 1 && written.contains(copy.into.front()) &&
           std::all_of(copy.from.begin(), copy.from.end(), [&](int clock) { return read.contains(clock); });
  };
  copies.erase(std::remove_if(copies.begin() + static_cast<std::ptrdiff_t>(first), copies.end(), traced), copies.end());
}

ObjectRef<Edge> Compiler::compileEdge(Process* process, const EdgeRecord& record) {
  ObjectRef<Edge> edge = new Edge();
  edge->source = process->locations.at(static_cast<std::size_t>(record.fromLocation->index));
  edge->target = process->locations.at(static_cast<std::size_t>(record.toLocation->index));
  edge->controllable = record.isControllable;

  if (!record.probabilityExpr.isNull()) {
    edge->setWeight(compileToExpression(record.probabilityExpr, false),
                    edgeTexts_.share(record.probabilityExpr.text(true)));
  }

  const expression_t guard = record.guardExpr.isNull() ? expression_t::makeInteger(1) : record.guardExpr;
  // The guard is compiled twice, once whole as an expression and once with just its clock part as
  // a constraint. A guard without clocks yields no clock part, and the constant 1 takes its place.
  expression_t clockPart = extractClockGuard(guard);
  if (clockPart.isNull()) {
    clockPart = expression_t::makeInteger(1);
  }
  const int32_t guardAddress = program_->label();
  ExpressionRef guardCode = compileToExpression(guard, false);
  ExpressionRef clockGuard = compileClockConstraint(clockPart, ExpressionRef());
  edge->setGuard(guardCode, clockGuard, edgeTexts_.share(record.guardExpr.text(true)));

  const expression_t update = record.updateExpr.isNull() ? expression_t::makeInteger(1) : record.updateExpr;
  const int32_t updateAddress = program_->label();
  // Compiling the update may append copy records, so the count is taken before it. The pruning
  // comes after setUpdate because it needs the reads and writes of the finished update.
  const std::size_t copiesBefore = system_->untracedClockCopies.size();
  edge->setUpdate(compileExpressionEntry(update), edgeTexts_.share(record.updateExpr.text(true)));
  keepUntracedCopies(copiesBefore, *edge->update);

  int32_t syncAddress = 0;
  if (record.syncExpr.isNull()) {
    syncAddress = program_->label();
    edge->setSync(constantExpression(0), {}, edgeTexts_.share("tau"));
  } else {
    LocationSet locations;
    analyser_->collectPossibleIndex(record.syncExpr.operand(0), locations);
    std::set<int> indices;
    for (const PossibleLocation& l : locations) {
      indices.insert(static_cast<int>(l.index));
    }
    std::set<int> ids;
    const int32_t direction = record.syncExpr.syncDirection();
    for (int id : collectChannelValues(indices)) {
      // Signs follow the SYNCHRONISATION case of emitExpression: channel values 3 and 4 become -3
      // and -4 for direction 0 and stay positive for 1 and 2.
      if (direction == 0) {
        ids.insert(-id);
      } else if (direction == 1 || direction == 2) {
        ids.insert(id);
      }
    }
    syncAddress = program_->label();
    edge->setSync(compileToExpression(record.syncExpr, false), ids, edgeTexts_.share(record.syncExpr.text(true)));
  }

  if (dumpRecording_) {
    std::ostringstream line;
    // The dump gives the addresses as guard, sync, update, although the update is compiled before
    // the sync. Each was taken just before its code was emitted.
    line << system_->processes().size() - 1 << ':' << locationCell(record.fromLocation, scope_) << ':'
         << locationCell(record.toLocation, scope_) << ':' << guardAddress << ':' << syncAddress << ':' << updateAddress
         << '\n';
    dumpEdges_ += line.str();
  }
  return edge;
}

// Source, guard and synchronisation come from the first half, target and probability from the
// second. The updates run in that order, so if the first sets x to 1 and the second to 2, x ends
// as 2. Both halves must already have been through expandSelect, because compileEdge does not look
// at selections.
ObjectRef<Edge> Compiler::compileBranchEdge(Process* process, const EdgeRecord& first, const EdgeRecord& second) {
  EdgeRecord joined = first;
  joined.toLocation = second.toLocation;
  joined.toBranchpoint = nullptr;
  joined.probabilityExpr = second.probabilityExpr;
  if (first.updateExpr.isNull()) {
    joined.updateExpr = second.updateExpr;
  } else if (!second.updateExpr.isNull()) {
    joined.updateExpr = expression_t::makeBinary(ZYNT::SEQUENCE, first.updateExpr, second.updateExpr);
  }
  return compileEdge(process, joined);
}
