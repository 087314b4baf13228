// The observer's completion: the edges that make it a monitor of the whole
// model rather than of the chart alone. Self-loops absorb chart-channel
// messages between processes the chart does not connect, failing cold
// conditions and out-of-order prechart messages return to the start, and
// out-of-order main-chart messages and failing hot conditions lead to the
// committed location Err.
#include <algorithm>

#include "compiler/Compiler.h"
#include "compiler/ExpressionAnalyser.h"
#include "lsc/Translator.h"

namespace lsc {

using ZYNT::expression_t;
using ZYNT::LscCut;
using ZYNT::LscRegion;

namespace {

// An absent guard does not count as the constant 1, and neither does an expression that merely
// evaluates to 1.
bool isConstantOne(const expression_t& e) {
  return !e.isNull() && e.nodeKind() == ZYNT::CONSTANT_VALUE && e.intValue() == 1;
}

// The comparison that holds exactly when `kind` does not; -1 for a kind
// that is no comparison.
int32_t oppositeComparison(ZYNT::NodeKind kind) {
  switch (kind) {
    case ZYNT::LESS:
      return ZYNT::GREATER_EQUAL;
    case ZYNT::LESS_EQUAL:
      return ZYNT::GREATER;
    case ZYNT::EQUAL:
      return ZYNT::NOT_EQUAL;
    case ZYNT::NOT_EQUAL:
      return ZYNT::EQUAL;
    case ZYNT::GREATER_EQUAL:
      return ZYNT::LESS;
    case ZYNT::GREATER:
      return ZYNT::LESS_EQUAL;
    default:
      // No node kind is negative here, so the caller can tell this result from a real comparison
      // by its sign.
      return -1;
  }
}

// The disjuncts of the negation of e, in disjunctive normal form:
// !(a && b) is the disjuncts of !a followed by those of !b; !(a || b) is
// x && y for every disjunct x of !a and y of !b; a negated comparison is
// the opposite comparison over the same operands; anything else is !(e).
std::vector<expression_t> negatedDisjunctsOf(const expression_t& e) {
  // Worked through: for (a < 1 && b < 2) || c == 3 the left side gives a >= 1 and b >= 2, the
  // right side gives c != 3, and the result is a >= 1 && c != 3 followed by b >= 2 && c != 3.
  const ZYNT::NodeKind kind = e.nodeKind();
  if (kind == ZYNT::LOGICAL_AND) {
    std::vector<expression_t> result = negatedDisjunctsOf(e.operand(0));
    for (const expression_t& t : negatedDisjunctsOf(e.operand(1))) {
      result.push_back(t);
    }
    return result;
  }
  if (kind == ZYNT::LOGICAL_OR) {
    const std::vector<expression_t> right = negatedDisjunctsOf(e.operand(1));
    const std::vector<expression_t> left = negatedDisjunctsOf(e.operand(0));
    std::vector<expression_t> result;
    for (const expression_t& x : left) {
      // Each pair of disjuncts makes one result, so a disjunction of conjunctions multiplies: two
      // on the left and three on the right give six.
      for (const expression_t& y : right) {
        result.push_back(expression_t::makeBinary(ZYNT::LOGICAL_AND, x, y, ZYNT::SourceSpan(), e.valueType()));
      }
    }
    return result;
  }
  if (const int32_t opposite = oppositeComparison(kind); opposite >= 0) {
    return {expression_t::makeBinary(static_cast<ZYNT::NodeKind>(opposite), e.operand(0), e.operand(1),
                                     ZYNT::SourceSpan(), e.valueType())};
  }
  // A negation inside the condition is not unfolded: the negation of !a is built as !(!a).
  return {expression_t::makeUnary(ZYNT::LOGICAL_NOT, e, ZYNT::SourceSpan(), e.valueType())};
}

}  // namespace

// A negation with several disjuncts has no single expression to return, so the result is then
// empty and the caller must read the list. For x < 3 && y < 4 the list gains x >= 3 and y >= 4.
expression_t Translator::negateCondition(const expression_t& condition, bool addToList) {
  if (condition.isNull()) {
    return expression_t();
  }
  const std::vector<expression_t> disjuncts = negatedDisjunctsOf(condition);
  if (addToList) {
    // Appends without clearing, so a caller that wants the disjuncts of one condition has to empty
    // the list first.
    negatedDisjuncts.insert(negatedDisjuncts.end(), disjuncts.begin(), disjuncts.end());
  }
  return disjuncts.size() == 1 ? disjuncts.front() : expression_t();
}

// ------------------------------------------------------------ predicates

bool Translator::isSyncListed(const std::deque<expression_t>& list, const expression_t& sync) const {
  // Only the channel's text is compared, so c! and c? count as the same entry. The synchronisation
  // must have an operand.
  const std::string channel = sync.operand(0).text();
  return std::any_of(list.begin(), list.end(), [&](const expression_t& s) { return s.operand(0).text() == channel; });
}

// Expects the process's arguments to be put in already, since names are compared as text.
bool Translator::isChartChannel(const expression_t& channel) const {
  if (channel.isNull()) {
    return false;
  }
  const ZYNT::SymbolRef symbol = channel.referencedSymbol();
  const bool isArray = !symbol.isNull() && symbol.declaredType().denotesArray();
  const std::string text = channel.text();
  for (const ZYNT::LscMessageRecord& message : chart().messageRecords) {
    if (message.labelExpr.isNull() || message.labelExpr.operandCount() == 0) {
      continue;
    }
    const expression_t& messageChannel = message.labelExpr.operand(0);
    // For an array the name alone decides: if the chart uses c[1], then c[2] is a chart channel
    // too. An index may be a variable, so its text could not settle the question.
    if (isArray) {
      const ZYNT::SymbolRef named = messageChannel.referencedSymbol();
      if (!named.isNull() && named.name() == symbol.name()) {
        return true;
      }
    }
    if (messageChannel.text() == text) {
      return true;
    }
  }
  return false;
}

// Lines are compared by process number, so two messages between the same processes count as one
// pair even if their line records differ.
bool Translator::isFreshPair(const ZYNT::LscMessageRecord& message, const std::vector<ZYNT::LscMessageRecord*>& group) {
  const int32_t from = lineNumber(message.fromLine);
  const int32_t to = lineNumber(message.toLine);
  return std::none_of(group.begin(), group.end(), [&](const ZYNT::LscMessageRecord* m) {
    return lineNumber(m->fromLine) == from && lineNumber(m->toLine) == to;
  });
}

// The same label between the same two processes. A chart may repeat such a message, and the
// observer cannot tell the occurrences apart by the event.
bool Translator::isSameEvent(const ZYNT::LscMessageRecord& a, const ZYNT::LscMessageRecord& b) {
  return expression_t::structurallyEquals(a.labelExpr, b.labelExpr) &&
         lineNumber(a.fromLine) == lineNumber(b.fromLine) && lineNumber(a.toLine) == lineNumber(b.toLine);
}

// The address test accepts a message that is itself in the list without comparing its label.
bool Translator::isSameEventAsAny(const ZYNT::LscMessageRecord& message,
                                  const std::vector<const ZYNT::LscMessageRecord*>& list) {
  return std::any_of(list.begin(), list.end(),
                     [&](const ZYNT::LscMessageRecord* m) { return m == &message || isSameEvent(message, *m); });
}

std::vector<const ZYNT::LscMessageRecord*> Translator::enabledMessages(const std::vector<LscRegion>& enabled) {
  std::vector<const ZYNT::LscMessageRecord*> messages;
  for (const LscRegion& r : enabled) {
    if (r.hasMessage()) {
      messages.push_back(r.message);
    }
  }
  return messages;
}

// Real numbers start at 1, so 0 means that there is no line. The subscript adds an entry of 0 for
// an unknown name, so the lines must carry the final process names by now.
int32_t Translator::lineNumber(const ZYNT::InstanceLineRecord* line) {
  return line != nullptr ? processNumbers[line->symbol.name()] : 0;
}

// With an empty sync an edge between the two locations is enough. Otherwise the label must match
// and the guard must be the constant 1, so an edge that is taken only under a condition does not
// count.
bool Translator::hasEdge(const std::string& from, const std::string& to, const expression_t& sync) const {
  return std::any_of(
      currentTemplate->edgeRecords.begin(), currentTemplate->edgeRecords.end(), [&](const ZYNT::EdgeRecord& e) {
        if (e.fromLocation == nullptr || e.toLocation == nullptr || e.fromLocation->symbol.name() != from ||
            e.toLocation->symbol.name() != to) {
          return false;
        }
        return sync.isNull() || (expression_t::structurallyEquals(e.syncExpr, sync) && isConstantOne(e.guardExpr));
      });
}

// The counterpart of hasEdge(): it drops the edges with this label whose guard is not the constant
// 1 and keeps the unconditional one.
void Translator::removeGuardedEdges(const std::string& from, const std::string& to, const expression_t& sync) {
  std::erase_if(currentTemplate->edgeRecords, [&](const ZYNT::EdgeRecord& e) {
    return e.fromLocation != nullptr && e.toLocation != nullptr && e.fromLocation->symbol.name() == from &&
           e.toLocation->symbol.name() == to && expression_t::structurallyEquals(e.syncExpr, sync) &&
           !isConstantOne(e.guardExpr);
  });
}

// ------------------------------------------------------------ synchronisations

std::deque<expression_t> Translator::collectSyncs() {
  std::deque<expression_t> list;
  auto add = [&](const expression_t& sync) {
    // The first synchronisation found for a channel stays in the list, so the direction of an
    // entry depends on the order of processes and edges.
    if (!isSyncListed(list, sync)) {
      list.push_back(sync);
    }
  };
  for (const ZYNT::InstanceRecord& process : system.processList()) {
    for (const ZYNT::EdgeRecord& edge : process.templateRecord->edgeRecords) {
      if (edge.syncExpr.isNull() || edge.syncExpr.operandCount() == 0) {
        continue;
      }
      // Arguments are put in per process, so a template used with channels a and b yields an entry
      // for each of them.
      const expression_t sync = substitutedCopy(edge.syncExpr, process);
      const expression_t& channel = sync.operand(0);
      if (channel.nodeKind() == ZYNT::ARRAY_INDEXING && channel.operand(1).valueType().hasKind(ZYNT::TYPE_RANGE)) {
        // An index over a range (a select binding, a ranged variable): one
        // entry per value it can take.
        ZYNT::IntInterval range;
        bool known = true;
        try {
          // Only the array's own elements can synchronise (an index beyond
          // them fails when the edge is taken), so an index over a wide
          // range, such as a plain int, gives no more entries than the
          // array has.
          range = compiler->analyser()
                      .getRange(channel.operand(1))
                      .overlap(compiler->analyser().getRange(channel.operand(0).valueType().indexType()));
        } catch (const std::exception&) {
          known = false;
        }
        if (known) {
          // An index over int[0,2] into an array with indices 0 and 1 overlaps in 0 to 1 and gives
          // two entries. The 64-bit counter can step past the largest 32-bit value, so the loop
          // still ends there.
          for (int64_t v = range.lower; v <= range.upper; ++v) {
            const expression_t element = expression_t::makeBinary(ZYNT::ARRAY_INDEXING, channel.operand(0),
                                                                  expression_t::makeInteger(static_cast<int32_t>(v)),
                                                                  channel.sourceSpan(), channel.valueType());
            add(expression_t::makeSynchronisation(element, sync.syncDirection(), sync.sourceSpan()));
          }
          // The elements replace the general entry; if the range could not be found, the
          // synchronisation is added below as it is.
          continue;
        }
      }
      add(sync);
    }
  }
  return list;
}

// ------------------------------------------------------------ completion passes

void Translator::addObserverEdge(const std::string& from, const std::string& to, const expression_t& guard,
                                 const expression_t& sync, const expression_t& update) {
  // Expects the observer's template to be the current one. Parts left empty keep what the edge was
  // opened with.
  procEdgeBegin(from.c_str(), to.c_str(), false, "SKIP");
  if (openEdge != nullptr) {
    const ZYNT::FrameRef frame = currentTemplate->localDeclarations.frame;
    // Labels come from the chart or from other processes, so they are bound again by name to the
    // observer template's own scope.
    auto rebound = [&](const expression_t& e) { return e.rebindSymbols(frame, ZYNT::FrameRef()); };
    if (!guard.isNull()) {
      openEdge->guardExpr = rebound(guard);
    }
    if (!sync.isNull()) {
      openEdge->syncExpr = rebound(sync);
    }
    if (!update.isNull()) {
      openEdge->updateExpr = rebound(update);
    }
  }
  procEdgeEnd(from.c_str(), to.c_str());
}

// For each chart channel in use, gathers the chart messages on it and adds a loop that is taken
// when none of them is the event. For messages m1 and m2 the guard is !g1 && !g2, g being what
// messageGuard() gives.
void Translator::addMessageSelfLoops() {
  for (const expression_t& entry : collectSyncs()) {
    const expression_t channel = entry.operand(0);
    if (!isChartChannel(channel)) {
      continue;
    }
    const std::string channelText = channel.text();
    std::vector<ZYNT::LscMessageRecord*> group;
    for (ZYNT::LscMessageRecord& message : chart().messageRecords) {
      if (message.labelExpr.isNull() || message.labelExpr.operandCount() == 0) {
        continue;
      }
      const expression_t label = substitutedCopy(message.labelExpr, *scenarioInstance);
      // Messages between the same pair would add the same negated term again, so one message per
      // pair is enough.
      if (label.operand(0).text() == channelText && isFreshPair(message, group)) {
        group.push_back(&message);
      }
    }
    expression_t guard;
    expression_t update;
    // An array element that no chart message names leaves the group empty; its loop then has
    // neither a guard nor a reset of the ids.
    if (!group.empty()) {
      for (ZYNT::LscMessageRecord* m : group) {
        guard = conjoinGuard(guard, expression_t::makeUnary(ZYNT::LOGICAL_NOT, messageGuard(*m)));
      }
      update = resetIdsUpdate();
    }
    const expression_t receive = expression_t::makeSynchronisation(channel, 0);
    // The names are gathered before edges are added, so the location list is not being walked
    // while the builder callbacks change the template. Committed locations get no loop.
    std::vector<std::string> open;
    for (const ZYNT::LocationRecord& location : currentTemplate->locationRecords) {
      if (!location.symbol.declaredType().hasKind(ZYNT::PREFIX_COMMITTED)) {
        open.push_back(location.symbol.name());
      }
    }
    for (const std::string& name : open) {
      addObserverEdge(name, name, guard, receive, update);
    }
  }
}

// The region must have a condition. Its negation may have several disjuncts, and each gets its own
// edge: a failing x < 3 && y < 4 leaves by one edge with x >= 3 and another with y >= 4.
void Translator::addConditionExits(const std::string& from, const std::string& to, const LscRegion& region) {
  negatedDisjuncts.clear();
  negateCondition(region.condition->labelExpr, true);
  // A copy is walked, so the loop does not depend on the shared list staying unchanged while edges
  // are added.
  const std::vector<expression_t> disjuncts = negatedDisjuncts;
  for (const expression_t& t : disjuncts) {
    if (region.hasMessage()) {
      // With a message in the region the exit is taken on that message and needs its guard as
      // well. An exit to Err carries no update, while an exit to another location resets the ids.
      addObserverEdge(from, to, conjoinGuard(t, messageGuard(*region.message)), region.message->labelExpr,
                      to == "Err" ? expression_t() : resetIdsUpdate());
    } else {
      addObserverEdge(from, to, t, expression_t(), expression_t());
    }
  }
}

// Applies to every cut in the table, in the prechart or after it; hot conditions are left to
// addErrorLocation().
void Translator::addColdConditionExits() {
  const std::string initial = initialLocationName();
  for (const auto& [key, entry] : cutTable) {
    const std::string from = locationName(entry.locationNumber);
    for (const LscRegion& region : enabledRegions(entry.cut)) {
      if (region.hasCondition() && !region.condition->isHot) {
        addConditionExits(from, initial, region);
      }
    }
  }
}

void Translator::addPrechartAborts() {
  for (const auto& [key, entry] : cutTable) {
    const std::vector<LscRegion> enabled = enabledRegions(entry.cut);
    // The test for an empty list must precede front(). A cut without regions, or one whose first
    // enabled region leads out of the prechart, has no aborts.
    if (entry.cut.regions.empty() || enabled.empty() || !entry.cut.staysInPrechart(enabled.front())) {
      continue;
    }
    const std::string from = locationName(entry.locationNumber);
    // An event that an enabled message also is moves the observer forward,
    // and one event aborts once.
    std::vector<const ZYNT::LscMessageRecord*> taken = enabledMessages(enabled);
    for (ZYNT::LscMessageRecord& message : chart().messageRecords) {
      if (!isSameEventAsAny(message, taken)) {
        addObserverEdge(from, "lpmin", messageGuard(message), message.labelExpr, resetIdsUpdate());
        // Added to the taken events so that a later repetition of the same message in the chart
        // does not give a second abort edge.
        taken.push_back(&message);
      }
    }
  }
}

// Gives the start location an unconditional loop for each message region. The loop is added before
// the guarded ones go, and it survives their removal if its guard is the constant 1.
void Translator::addInvariantRestart() {
  for (const LscRegion& region : regions) {
    if (!region.hasMessage()) {
      continue;
    }
    const expression_t& label = region.message->labelExpr;
    if (!hasEdge("lpmin", "lpmin", label)) {
      addObserverEdge("lpmin", "lpmin", expression_t(), label, expression_t());
    }
    // The scenario's arguments are put in because addMessageSelfLoops() builds its loops from such
    // channels. A guarded loop added after this pass would stay, so that pass has to run earlier.
    removeGuardedEdges("lpmin", "lpmin", substitutedCopy(label, *scenarioInstance));
  }
}

void Translator::addErrorLocation() {
  declareLocation("Err");
  // The location just declared is the last in the list, so its index is the size less one.
  errNumber = static_cast<int32_t>(currentTemplate->locationRecords.size()) - 1;
  procStateCommit("Err");
  for (const auto& [key, entry] : cutTable) {
    if (entry.locationNumber == lmaxNumber) {
      continue;
    }
    const std::vector<LscRegion> enabled = enabledRegions(entry.cut);
    // Cuts that stay in the prechart are passed over: there an out-of-order message returns to the
    // start through addPrechartAborts(). A cut with nothing enabled is not skipped, so its
    // messages do lead to Err.
    if (!enabled.empty() && entry.cut.staysInPrechart(enabled.front())) {
      continue;
    }
    const std::string from = locationName(entry.locationNumber);
    // A message the chart repeats is out of order only when no enabled
    // message is the same event: the observer must not guess Err for an
    // event that moves it forward. One event leads to Err once.
    std::vector<const ZYNT::LscMessageRecord*> taken = enabledMessages(enabled);
    for (const LscRegion& region : regions) {
      if (region.hasMessage() && !isSameEventAsAny(*region.message, taken)) {
        addObserverEdge(from, "Err", messageGuard(*region.message), region.message->labelExpr, expression_t());
        taken.push_back(region.message);
      }
    }
    for (const LscRegion& region : enabled) {
      // Only the enabled regions matter here, as a condition is checked when the observer stands
      // right before it. Cold conditions have their exits from addColdConditionExits().
      if (region.hasCondition() && region.condition->isHot) {
        addConditionExits(from, "Err", region);
      }
    }
  }
}

}  // namespace lsc
