// The instrumentation that lets the observer see each chart message as it
// is exchanged: the suffix of the observer's channel copies, every send on a
// chart channel split around a committed location that repeats the send on
// the copy, the observer moved onto the copies, the next-commit flag, and
// the source and destination updates of senders and receivers.
#include <algorithm>
#include <map>
#include <stdexcept>

#include "lsc/Translator.h"
#include "zynt/model/Exceptions.h"

namespace lsc {

using ZYNT::expression_t;
using ZYNT::SymbolRef;
using ZYNT::type_t;

namespace {

// The two directions as syncDirection() reports them. A synchronisation that is neither matches no
// branch in setSourceAndDestination() and gets no update there.
constexpr int32_t kReceive = 0;
constexpr int32_t kSend = 1;

// The length test has to come first: for a name shorter than the suffix the subtraction would wrap
// round and compare() would throw. With "c_o" and "_o" the comparison starts at position 1.
bool endsWith(const std::string& name, const std::string& suffix) {
  return name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A null location counts as not committed, so edges that start or end at a branchpoint can be
// tested without a check by the caller.
bool isCommitted(const ZYNT::LocationRecord* location) {
  return location != nullptr && location->symbol.declaredType().hasKind(ZYNT::PREFIX_COMMITTED);
}

// The type with every channel below its array dimensions made a plain
// channel (neither urgent nor broadcast); the dimensions are kept whole.
type_t plainChannelsOf(const type_t& type) {
  const type_t plain = type.withoutQualifiers();
  // An array level is rebuilt around its converted element type: a [2][3] array of urgent channels
  // recurses twice and comes back as a [2][3] array of plain channels.
  if (!plain.isNull() && plain.nodeKind() == ZYNT::ARRAY_INDEXING) {
    return type_t::makeArrayType(plainChannelsOf(plain[0]), plain[1]);
  }
  return type_t::makeBasic(ZYNT::TYPE_CHANNEL);
}

}  // namespace

// ------------------------------------------------------------ expression helpers

expression_t Translator::makeBoolAssign(const std::string& name, bool value) const {
  // The variable must be declared by now, since the result of the lookup is not tested. The passes
  // here call declareFlag() before they build an assignment to its flag.
  SymbolRef variable;
  findSymbol(name, variable);
  const expression_t target = expression_t::makeIdentifier(variable);
  expression_t constant = expression_t::makeInteger(value ? 1 : 0);
  // The literal is an integer node holding 0 or 1; its type is set to bool so that it agrees with
  // the flag it is assigned to.
  constant.setValueType(type_t::makeBasic(ZYNT::TYPE_BOOL));
  return expression_t::makeBinary(ZYNT::ASSIGN, target, constant, currentSpan, target.valueType());
}

expression_t Translator::makeFlagTest(const std::string& name, bool value) const {
  SymbolRef variable;
  findSymbol(name, variable);
  const expression_t flag = expression_t::makeIdentifier(variable);
  // The flag itself serves as the test for true and its negation as the test for false, so no
  // comparison with a constant is built.
  return value ? flag : expression_t::makeUnary(ZYNT::LOGICAL_NOT, flag);
}

expression_t Translator::appendIntAssign(const expression_t& update, const std::string& name, int32_t n) const {
  return appendToUpdate(update, makeIntAssign(name, n));
}

expression_t Translator::appendBoolAssign(const expression_t& update, const std::string& name, bool value) const {
  return appendToUpdate(update, makeBoolAssign(name, value));
}

// ------------------------------------------------------------ declarations

bool Translator::suffixInUse() const {
  for (const ZYNT::VariableRecord& variable : system.globals().variables) {
    const type_t type = variable.symbol.declaredType();
    // The element type is looked at as well, so an array of channels whose name ends in the suffix
    // also makes the suffix unusable.
    if ((type.hasKind(ZYNT::TYPE_CHANNEL) || type.elementType().hasKind(ZYNT::TYPE_CHANNEL)) &&
        endsWith(variable.symbol.name(), channelSuffix)) {
      return true;
    }
  }
  return false;
}

// The suffix already set is tried first, and a new one is built from "_o" and the counter only
// while a global channel ends in the current one. This must run before a copy is declared: a copy
// is itself a global channel with that ending and would make the suffix look taken.
void Translator::chooseChannelSuffix() {
  int32_t counter = 0;
  while (suffixInUse()) {
    channelSuffix = formatStringWithInt("_o", counter);
    ++counter;
  }
}

// The name is changed in place, so the caller's member holds the name really declared and later
// tests and assignments find it. If the model already has mayFire, the flag becomes mayFire_o.
void Translator::declareFlag(std::string& name, bool value) {
  SymbolRef clash;
  while (findSymbol(name, clash)) {
    name += "_o";
  }
  expression_t initialiser = expression_t::makeInteger(value ? 1 : 0);
  initialiser.setValueType(type_t::makeBasic(ZYNT::TYPE_BOOL));
  system.declareVariable(system.globals(), type_t::makeBasic(ZYNT::TYPE_BOOL), name, initialiser);
}

// Declares the copy on first use and returns the same symbol afterwards, so senders and observer
// edges that ask for c_o in turn share one channel.
SymbolRef Translator::declareObserverChannel(const expression_t& sync, const std::string& name) {
  SymbolRef symbol;
  if (findSymbol(name, symbol)) {
    return symbol;
  }
  const expression_t& channel = sync.operand(0);
  type_t type = type_t::makeBasic(ZYNT::TYPE_CHANNEL);
  // For an indexed channel such as c[i] the copy takes the dimensions of the whole array, because
  // the index is kept when the channel is renamed and must still fit.
  if (channel.nodeKind() == ZYNT::ARRAY_INDEXING) {
    const SymbolRef array = channel.referencedSymbol();
    if (!array.isNull() && array.declaredType().denotesArray()) {
      type = plainChannelsOf(array.declaredType());
    }
  }
  system.declareVariable(system.globals(), type, name, expression_t());
  findSymbol(name, symbol);
  return symbol;
}

// ------------------------------------------------------------ passes

void Translator::instrumentSendEdges() {
  // Splitting turns an edge A to B with c! into A to o_id with c!, then o_id to B with c_o!. The
  // flag starts true so that the first send can be taken, and it has to exist before the guards
  // and updates below refer to it.
  declareFlag(mayFireName, true);

  // The edges to split, per process, in order; the records stay in place
  // while new ones are appended to the same lists.
  std::vector<std::pair<ZYNT::InstanceRecord*, std::vector<ZYNT::EdgeRecord*>>> recorded;
  for (ZYNT::InstanceRecord& process : system.processList()) {
    ZYNT::TemplateRecord& tmpl = *process.templateRecord;
    // The observer's own template is left alone, since its edges listen on the copies instead of
    // sending on chart channels.
    if (tmpl.symbol.name() == observerTemplateName || !tmpl.isTimedAutomaton) {
      continue;
    }
    std::vector<ZYNT::EdgeRecord*> edges;
    for (ZYNT::EdgeRecord& edge : tmpl.edgeRecords) {
      if (edge.syncExpr.isNull() || edge.syncExpr.syncDirection() != kSend || edge.toLocation == nullptr ||
          edge.fromLocation == nullptr) {
        continue;
      }
      // The process's arguments are put in first: inside the template the channel may be a
      // parameter, whose name would not match the channel named in the chart.
      if (isChartChannel(substitutedCopy(edge.syncExpr, process).operand(0))) {
        edges.push_back(&edge);
      }
    }
    if (!edges.empty()) {
      recorded.emplace_back(&process, std::move(edges));
    }
  }

  for (auto& [process, edges] : recorded) {
    ZYNT::TemplateRecord& tmpl = *process->templateRecord;
    const ZYNT::FrameRef scope = tmpl.localDeclarations.frame;
    int32_t k = 0;
    for (ZYNT::EdgeRecord* edge : edges) {
      std::string name = formatStringWithInt("o_id", k);
      SymbolRef clash;
      // A taken name gets "o_" in front until the template's scope has no such symbol, so the new
      // location hides nothing declared there.
      while (scope.lookup(name, clash)) {
        name = "o_" + name;
      }
      const ZYNT::LocationRecord& destination = *edge->toLocation;
      // The middle location carries the destination's invariant. Without it the first half could
      // be taken where the whole edge would have been blocked, and the process would then be stuck
      // halfway.
      const expression_t invariant =
          destination.invariantExpr.isNull() ? expression_t() : destination.invariantExpr.deepCopy();
      ZYNT::LocationRecord* middle = nullptr;
      try {
        middle = &system.appendLocation(tmpl, name, invariant, expression_t());
      } catch (const ZYNT::TypeException& e) {
        errorf("%s", e.what());
        continue;
      }
      // Committed means that no time passes here and that the next step must leave a committed
      // location, so the repeat follows the original exchange without delay.
      middle->symbol.assignType(type_t::withQualifier(middle->symbol.declaredType(), ZYNT::PREFIX_COMMITTED));

      const expression_t& sync = edge->syncExpr;
      ZYNT::EdgeRecord& send = system.appendEdge(tmpl, edge->fromLocation->symbol, middle->symbol, false, "SKIP");
      // The first half needs mayFire and clears it, and the second half sets it again. Between the
      // two no other split edge can start, so repeats cannot overlap.
      send.guardExpr = conjoinGuard(edge->guardExpr, makeFlagTest(mayFireName, true));
      send.syncExpr = sync;
      send.updateExpr = appendBoolAssign(edge->updateExpr, mayFireName, false);
      send.probabilityExpr = edge->probabilityExpr;
      // The labels may read the edge's select bindings: the first half
      // keeps them.
      send.selectFrame = edge->selectFrame;

      const SymbolRef channel = sync.operand(0).referencedSymbol();
      const SymbolRef copy = declareObserverChannel(sync, channel.name() + channelSuffix);
      // Only the channel symbol is replaced, so an index survives: c[i]! becomes c_o[i]!.
      expression_t repeatSync = sync.renameSymbol(channel, copy);
      expression_t repeatUpdate = makeBoolAssign(mayFireName, true);
      // The second half has no select bindings: a binding the channel
      // reads travels in a global of the observer's, set by the first half
      // and cleared by the second (one split edge is halfway at a time).
      for (const SymbolRef& binding : selectBindingsIn(sync, edge->selectFrame)) {
        const std::string holder = bindingHolder(binding);
        SymbolRef holderSymbol;
        findSymbol(holder, holderSymbol);
        const expression_t target = expression_t::makeIdentifier(holderSymbol);
        send.updateExpr = appendToUpdate(
            send.updateExpr, expression_t::makeBinary(ZYNT::ASSIGN, target, expression_t::makeIdentifier(binding),
                                                      currentSpan, target.valueType()));
        // For a binding i held in o_i, the first half gains o_i = i, the repeat becomes c_o[o_i]!,
        // and its update sets o_i back to 0.
        repeatSync = repeatSync.renameSymbol(binding, holderSymbol);
        repeatUpdate = appendIntAssign(repeatUpdate, holder, 0);
      }
      ZYNT::EdgeRecord& repeat = system.appendEdge(tmpl, middle->symbol, destination.symbol, false, "SKIP");
      // The original guard was already met by the first half, and its update may have changed what
      // the guard reads, so the repeat must not test it again.
      repeat.guardExpr = makeConstant(1);
      repeat.syncExpr = repeatSync;
      repeat.updateExpr = repeatUpdate;
      repeat.probabilityExpr = makeConstant(1);
      repeat.selectFrame = ZYNT::FrameRef::createChild(currentScope());
      ++k;

      // The serial is copied before the erasure because the record that edge points to is the one
      // being destroyed. The other pointers in edges need the remaining records to keep their
      // addresses.
      const int32_t serial = edge->serial;
      std::erase_if(tmpl.edgeRecords, [&](const ZYNT::EdgeRecord& e) { return e.serial == serial; });
    }
  }
}

// Walks the expression with an explicit stack and compares leaf symbols by identity, so a symbol
// that merely shares a binding's name does not count. A binding used twice, as in c[i][i], is
// returned once.
std::vector<SymbolRef> Translator::selectBindingsIn(const expression_t& e, const ZYNT::FrameRef& selectFrame) {
  std::vector<SymbolRef> bindings;
  if (selectFrame.isNull() || selectFrame.symbolCount() == 0) {
    return bindings;
  }
  std::vector<expression_t> pending = {e};
  while (!pending.empty()) {
    const expression_t node = pending.back();
    pending.pop_back();
    if (node.isNull()) {
      continue;
    }
    const SymbolRef symbol = node.operandCount() == 0 ? node.symbol() : SymbolRef();
    if (!symbol.isNull() && std::find(bindings.begin(), bindings.end(), symbol) == bindings.end()) {
      for (int32_t i = 0; i < selectFrame.symbolCount(); ++i) {
        if (selectFrame.symbolAt(i) == symbol) {
          bindings.push_back(symbol);
          break;
        }
      }
    }
    for (int32_t i = 0; i < node.operandCount(); ++i) {
      pending.push_back(node.operand(i));
    }
  }
  return bindings;
}

// Holders are kept by binding name, so edges that each bind an i share one global. That works
// because mayFire lets one split edge be halfway at a time.
std::string Translator::bindingHolder(const SymbolRef& binding) {
  auto known = bindingHolders.find(binding.name());
  if (known == bindingHolders.end()) {
    std::string name = "o_" + binding.name();
    // The call may lengthen the name to avoid a clash, so the map entry is made only afterwards,
    // with the final name.
    declareIdVariable(name);
    known = bindingHolders.emplace(binding.name(), name).first;
  }
  return known->second;
}

ZYNT::TemplateRecord& Translator::observerTemplate() const { return *observerInstance->templateRecord; }

// An observer edge on c? now waits for c_o?. It therefore reacts to the repeat, when the original
// exchange has already set the source and destination.
void Translator::renameObserverSyncs() {
  for (ZYNT::EdgeRecord& edge : observerTemplate().edgeRecords) {
    if (edge.syncExpr.isNull()) {
      continue;
    }
    const SymbolRef channel = edge.syncExpr.operand(0).referencedSymbol();
    if (channel.isNull()) {
      continue;
    }
    const SymbolRef copy = declareObserverChannel(edge.syncExpr, channel.name() + channelSuffix);
    edge.syncExpr = edge.syncExpr.renameSymbol(channel, copy);
  }
}

// Entering a committed observer location sets the flag and leaving one for an ordinary location
// clears it. The target is tested first, so a step between two committed locations leaves the flag
// true.
void Translator::addNextCommitFlags() {
  declareFlag(nextCommitName, false);
  for (ZYNT::EdgeRecord& edge : observerTemplate().edgeRecords) {
    if (isCommitted(edge.toLocation)) {
      edge.updateExpr = appendBoolAssign(edge.updateExpr, nextCommitName, true);
    } else if (isCommitted(edge.fromLocation)) {
      edge.updateExpr = appendBoolAssign(edge.updateExpr, nextCommitName, false);
    }
  }
  for (ZYNT::InstanceRecord& process : system.processList()) {
    for (ZYNT::EdgeRecord& edge : process.templateRecord->edgeRecords) {
      // isWatchedSync() must come first, as it rejects an empty synchronisation before the
      // direction is read.
      if (!isWatchedSync(edge, process) || edge.syncExpr.syncDirection() != kSend || !isCommitted(edge.fromLocation)) {
        continue;
      }
      // A sender that is itself in a committed location could otherwise step in between the
      // observer's committed steps; the guard holds it back until the observer has finished them.
      edge.guardExpr = conjoinGuard(edge.guardExpr, makeFlagTest(nextCommitName, false));
    }
  }
}

// A split send gets its source on the first half, because the second half's channel carries the
// suffix and is not watched. Sender and receiver thus write both numbers during the original
// exchange, before the repeat.
void Translator::setSourceAndDestination() {
  for (ZYNT::InstanceRecord& process : system.processList()) {
    const int32_t number = processNumbers[process.symbol.name()];
    for (ZYNT::EdgeRecord& edge : process.templateRecord->edgeRecords) {
      if (!isWatchedSync(edge, process)) {
        continue;
      }
      if (edge.syncExpr.syncDirection() == kSend) {
        edge.updateExpr = appendIntAssign(edge.updateExpr, sourceVariableName, number);
      } else if (edge.syncExpr.syncDirection() == kReceive) {
        edge.updateExpr = appendIntAssign(edge.updateExpr, destinationVariableName, number);
      }
    }
  }
}

bool Translator::isWatchedSync(const ZYNT::EdgeRecord& edge, const ZYNT::InstanceRecord& process) const {
  if (edge.syncExpr.isNull() || edge.syncExpr.operandCount() == 0) {
    return false;
  }
  const SymbolRef channel = edge.syncExpr.operand(0).referencedSymbol();
  // Channels with the suffix are the observer's copies. They must be ruled out by name here, or
  // the repeats would be guarded and numbered like original sends.
  if (!channel.isNull() && endsWith(channel.name(), channelSuffix)) {
    return false;
  }
  return isChartChannel(substitutedCopy(edge.syncExpr, process).operand(0));
}

// ------------------------------------------------------------ the whole translation

void Translator::failOnRecordedError() const {
  // The first recorded error becomes the exception; a missing observer instance is reported only
  // when nothing was recorded.
  if (system.anyErrors()) {
    throw std::runtime_error(system.errorList().front().message);
  }
  if (observerInstance == nullptr) {
    throw std::runtime_error("$No_such_process: " + system.observerName);
  }
}

// The order matters: the suffix is fixed before a copy is named, sends are split before sources
// are set so that the updates land on the first halves, and the observer is appended after the
// passes that walk the process list.
void Translator::translate() {
  buildObserver();
  failOnRecordedError();
  chooseChannelSuffix();
  instrumentSendEdges();
  renameObserverSyncs();
  addNextCommitFlags();
  setSourceAndDestination();

  // The passes record some errors and carry on, such as a middle location that could not be added,
  // so the check is repeated before the observer joins the system.
  failOnRecordedError();
  SymbolRef observerSymbol;
  if (!findSymbol(system.observerName, observerSymbol) || observerSymbol.userData() == nullptr) {
    throw ZYNT::TypeException("$No_such_process: " + system.observerName);
  }
  system.appendProcess(*static_cast<ZYNT::InstanceRecord*>(observerSymbol.userData()));
  procPriority(system.observerName.c_str());
}

}  // namespace lsc
