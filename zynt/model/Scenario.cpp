/*
 * Builds the records of a chart and groups them into regions, the units that cuts are made of. The
 * append functions number the records and tie them to instance lines; computeLscRegions then joins
 * messages, conditions and updates that share a chart location and a line, and regionsOfInstance
 * picks out and orders those touching one line. Regions point into the chart's record lists
 * instead of copying the records, so the chart must outlive them and keep those records. Cuts
 * compare regions by number alone, which has meaning only among regions from one computeLscRegions
 * call.
 */
#include "zynt/model/System.h"

#include <algorithm>

namespace ZYNT {

namespace {

// Lines are compared by index, not by address, and null anchors are passed over. Indexes count
// within one chart, so both sides must belong to the same chart.
bool anchoredOn(const LscConditionRecord& c, int32_t lineIndex) {
  for (const InstanceLineRecord* l : c.anchorLines) {
    if (l != nullptr && l->index == lineIndex) {
      return true;
    }
  }
  return false;
}

bool anchoredOn(const LscUpdateRecord& u, int32_t lineIndex) {
  return u.anchorLine != nullptr && u.anchorLine->index == lineIndex;
}

// Counts on from the last record rather than from the size: with serials 0 and 2 left after a
// removal, the next is 3, not 2. Each kind of record has its own sequence, so a message and a
// condition can both have serial 0.
template <class Record>
int32_t nextSerial(const std::list<Record>& records) {
  return records.empty() ? 0 : records.back().serial + 1;
}

// The casts are unchecked: the symbol's user data must be an InstanceRecord that is really an
// InstanceLineRecord. Null user data stays null, which is why the lookups test lines for null.
InstanceLineRecord* lineOf(const SymbolRef& symbol) {
  return static_cast<InstanceLineRecord*>(static_cast<InstanceRecord*>(const_cast<SymbolRef&>(symbol).userData()));
}

template <class Record>
Record* firstWithSerial(std::list<Record>& records, int32_t serial) {
  for (Record& r : records) {
    if (r.serial == serial) {
      return &r;
    }
  }
  return nullptr;
}

// A serial that is no longer pending is ignored, which happens when a record already placed in one
// region is attached to another.
void eraseFirst(std::vector<int32_t>& pending, int32_t serial) {
  auto it = std::find(pending.begin(), pending.end(), serial);
  if (it != pending.end()) {
    pending.erase(it);
  }
}

}  // namespace

// ------------------------------------------------------------------ records

InstanceLineRecord& TimedAutomataSystem::appendInstanceLine(TemplateRecord& chart) {
  InstanceLineRecord& l = chart.instanceLineRecords.emplace_back();
  // The new line is already counted, so its index is the size less one and the first line gets 0.
  l.index = static_cast<int32_t>(chart.instanceLineRecords.size()) - 1;
  return l;
}

LscMessageRecord& TimedAutomataSystem::appendLscMessage(TemplateRecord& chart, const SymbolRef& from,
                                                        const SymbolRef& to, int32_t chartLocation, bool inPrechart) {
  // The serial must be taken before emplace_back, after which back() would be the new, still
  // unnumbered record. The same holds for updates and conditions below.
  int32_t serial = nextSerial(chart.messageRecords);
  LscMessageRecord& m = chart.messageRecords.emplace_back();
  m.serial = serial;
  m.chartLocation = chartLocation;
  m.fromLine = lineOf(from);
  m.toLine = lineOf(to);
  m.inPrechart = inPrechart;
  return m;
}

LscUpdateRecord& TimedAutomataSystem::appendLscUpdate(TemplateRecord& chart, const SymbolRef& line,
                                                      int32_t chartLocation, bool inPrechart) {
  int32_t serial = nextSerial(chart.updateRecords);
  LscUpdateRecord& u = chart.updateRecords.emplace_back();
  u.serial = serial;
  u.chartLocation = chartLocation;
  u.anchorLine = lineOf(line);
  u.inPrechart = inPrechart;
  return u;
}

LscConditionRecord& TimedAutomataSystem::appendLscCondition(TemplateRecord& chart, const std::vector<SymbolRef>& lines,
                                                            int32_t chartLocation, bool inPrechart, bool hot) {
  int32_t serial = nextSerial(chart.conditionRecords);
  LscConditionRecord& c = chart.conditionRecords.emplace_back();
  c.serial = serial;
  c.chartLocation = chartLocation;
  for (const SymbolRef& s : lines) {
    // A symbol without a line adds a null, so anchorLines keeps the length and order of lines.
    c.anchorLines.push_back(lineOf(s));
  }
  c.inPrechart = inPrechart;
  c.isHot = hot;
  return c;
}

// ----------------------------------------------------------------- lookups

bool TemplateRecord::isInvariantMode() const { return !isTimedAutomaton && chartMode == "invariant"; }

// The first match in list order wins. When nothing matches, out is left as it was, so callers can
// try one line after another with the same variable.
bool TemplateRecord::findConditionOnLine(const InstanceLineRecord& line, int32_t chartLocation,
                                         LscConditionRecord*& out) {
  for (LscConditionRecord& c : conditionRecords) {
    if (c.chartLocation == chartLocation && anchoredOn(c, line.index)) {
      out = &c;
      return true;
    }
  }
  return false;
}

bool TemplateRecord::findUpdateOnLine(const InstanceLineRecord& line, int32_t chartLocation, LscUpdateRecord*& out) {
  for (LscUpdateRecord& u : updateRecords) {
    if (u.chartLocation == chartLocation && anchoredOn(u, line.index)) {
      out = &u;
      return true;
    }
  }
  return false;
}

// The order of lines decides before the order of the updates: an update on the first line is taken
// even if one on the second line comes earlier in updateRecords.
bool TemplateRecord::findUpdateOnLines(const std::vector<InstanceLineRecord*>& lines, int32_t chartLocation,
                                       LscUpdateRecord*& out) {
  for (const InstanceLineRecord* line : lines) {
    if (line != nullptr && findUpdateOnLine(*line, chartLocation, out)) {
      return true;
    }
  }
  return false;
}

// ----------------------------------------------------------------- regions

LscMessageRecord* LscRegion::noMessage() {
  // One shared object stands for "no message" in every region that has none, so it must not be
  // written to through a region. The condition and update placeholders work the same way.
  static LscMessageRecord none;
  return &none;
}

LscConditionRecord* LscRegion::noCondition() {
  static LscConditionRecord none;
  return &none;
}

LscUpdateRecord* LscRegion::noUpdate() {
  static LscUpdateRecord none;
  return &none;
}

LscRegion::LscRegion() : message(noMessage()), condition(noCondition()), update(noUpdate()) {}

// The order of the tests does not matter for regions from computeLscRegions, which joins only
// records with equal chartLocation. A region with no record gives -1.
int32_t LscRegion::location() const {
  if (hasMessage()) {
    return message->chartLocation;
  }
  if (hasCondition()) {
    return condition->chartLocation;
  }
  if (hasUpdate()) {
    return update->chartLocation;
  }
  return -1;
}

// Here the order does matter: records are joined without comparing inPrechart, so the message
// decides first, then the condition, then the update.
bool LscRegion::isInPrechart() const {
  if (hasMessage()) {
    return message->inPrechart;
  }
  if (hasCondition()) {
    return condition->inPrechart;
  }
  if (hasUpdate()) {
    return update->inPrechart;
  }
  return false;
}

std::string LscRegion::text() const {
  std::string result = "s(";
  if (hasMessage()) {
    result += "m:" + message->labelExpr.text(false) + " ";
  }
  if (hasCondition()) {
    result += std::string("c:") + (condition->isHot ? " HOT " : "") + condition->labelExpr.text(false) + " ";
  }
  if (hasUpdate()) {
    result += "u:" + update->labelExpr.text(false) + " ";
  }
  result.pop_back();
  return result + ")";
}

// If no record has the serial, the region keeps what it had, so a new region still points at the
// placeholder rather than at null. The other two attach functions do likewise.
void LscRegion::attachMessage(std::list<LscMessageRecord>& messages, int32_t serial) {
  if (LscMessageRecord* m = firstWithSerial(messages, serial)) {
    message = m;
  }
}

void LscRegion::attachCondition(std::list<LscConditionRecord>& conditions, int32_t serial) {
  if (LscConditionRecord* c = firstWithSerial(conditions, serial)) {
    condition = c;
  }
}

void LscRegion::attachUpdate(std::list<LscUpdateRecord>& updates, int32_t serial) {
  if (LscUpdateRecord* u = firstWithSerial(updates, serial)) {
    update = u;
  }
}

std::vector<LscRegion> TimedAutomataSystem::computeLscRegions(TemplateRecord& chart) {
  // Serials of records not yet placed. Each loop below removes entries only from the lists of
  // later loops, never from the one it is walking, so its iterators stay valid.
  std::vector<int32_t> pendingMessages, pendingConditions, pendingUpdates;
  for (const LscMessageRecord& m : chart.messageRecords) {
    pendingMessages.push_back(m.serial);
  }
  for (const LscConditionRecord& c : chart.conditionRecords) {
    pendingConditions.push_back(c.serial);
  }
  for (const LscUpdateRecord& u : chart.updateRecords) {
    pendingUpdates.push_back(u.serial);
  }

  std::vector<LscRegion> regions;
  // Numbers run on through all three loops, so a region's number is also its index in the result.
  // A message and a condition joined at location 3 and a lone update at location 5 give region 0
  // with the first two and region 1 with the update.
  int32_t number = 0;
  for (int32_t serial : pendingMessages) {
    LscRegion r;
    r.regionNumber = number++;
    r.attachMessage(chart.messageRecords, serial);
    const LscMessageRecord& m = *r.message;
    // A condition or update at the message's location, on the receiving
    // line first, else on the sending line; placed ones count as well.
    LscConditionRecord* c = nullptr;
    if ((m.toLine != nullptr && chart.findConditionOnLine(*m.toLine, m.chartLocation, c)) ||
        (m.fromLine != nullptr && chart.findConditionOnLine(*m.fromLine, m.chartLocation, c))) {
      r.condition = c;
      eraseFirst(pendingConditions, c->serial);
    }
    // The update is looked up on the message's own two lines, whether or not a condition was
    // found.
    LscUpdateRecord* u = nullptr;
    if ((m.toLine != nullptr && chart.findUpdateOnLine(*m.toLine, m.chartLocation, u)) ||
        (m.fromLine != nullptr && chart.findUpdateOnLine(*m.fromLine, m.chartLocation, u))) {
      r.update = u;
      eraseFirst(pendingUpdates, u->serial);
    }
    regions.push_back(r);
  }
  // Only conditions that no message took are left here; each may still bring an update from any of
  // its anchor lines.
  for (int32_t serial : pendingConditions) {
    LscRegion r;
    r.regionNumber = number++;
    r.attachCondition(chart.conditionRecords, serial);
    LscUpdateRecord* u = nullptr;
    if (chart.findUpdateOnLines(r.condition->anchorLines, r.condition->chartLocation, u)) {
      r.update = u;
      eraseFirst(pendingUpdates, u->serial);
    }
    regions.push_back(r);
  }
  // What remains are updates joined to neither a message nor a condition, and each becomes a
  // region of its own.
  for (int32_t serial : pendingUpdates) {
    LscRegion r;
    r.regionNumber = number++;
    r.attachUpdate(chart.updateRecords, serial);
    regions.push_back(r);
  }
  return regions;
}

std::vector<LscRegion> TimedAutomataSystem::regionsOfInstance(const InstanceLineRecord& line,
                                                              const std::vector<LscRegion>& regions) {
  std::vector<LscRegion> kept;
  for (const LscRegion& r : regions) {
    // A region belongs to the line if any of its records touches it, so a message between two
    // lines appears in the results for both.
    bool involved = (r.hasMessage() && ((r.message->fromLine != nullptr && r.message->fromLine->index == line.index) ||
                                        (r.message->toLine != nullptr && r.message->toLine->index == line.index))) ||
                    (r.hasUpdate() && anchoredOn(*r.update, line.index)) ||
                    (r.hasCondition() && anchoredOn(*r.condition, line.index));
    if (involved) {
      kept.push_back(r);
    }
  }
  // Stability keeps regions at the same location in the order in which they were passed in.
  std::stable_sort(kept.begin(), kept.end(),
                   [](const LscRegion& a, const LscRegion& b) { return a.location() < b.location(); });
  return kept;
}

// -------------------------------------------------------------------- cuts

void LscCut::erase(int32_t regionNumber) {
  for (auto it = regions.begin(); it != regions.end(); ++it) {
    if (it->regionNumber == regionNumber) {
      // Erasing may invalidate the iterator, so the function returns at once. At most one region
      // goes, and an unknown number changes nothing.
      regions.erase(it);
      return;
    }
  }
}

bool LscCut::contains(int32_t regionNumber) const {
  for (const LscRegion& r : regions) {
    if (r.regionNumber == regionNumber) {
      return true;
    }
  }
  return false;
}

// An empty cut counts as lying in the prechart, as no region speaks against it.
bool LscCut::isInPrechart() const {
  for (const LscRegion& r : regions) {
    if (!r.isInPrechart()) {
      return false;
    }
  }
  return true;
}

// Tells whether the cut would still lie wholly in the prechart with region added; the cut itself
// is not changed.
bool LscCut::staysInPrechart(const LscRegion& region) const { return isInPrechart() && region.isInPrechart(); }

// Order does not matter, but repeats do: numbers 1, 1, 2 differ from 1, 2, 2, because the second 1
// finds no unused partner. With equal sizes, a partner for each region here leaves none over in
// the other cut.
bool LscCut::equals(const LscCut& other) const {
  if (regions.size() != other.regions.size()) {
    return false;
  }
  // Match each number of this cut with a distinct region of the other.
  std::vector<bool> used(other.regions.size(), false);
  for (const LscRegion& r : regions) {
    bool matched = false;
    for (size_t i = 0; i < other.regions.size(); ++i) {
      if (!used[i] && other.regions[i].regionNumber == r.regionNumber) {
        used[i] = true;
        matched = true;
        break;
      }
    }
    if (!matched) {
      return false;
    }
  }
  return true;
}

}  // namespace ZYNT
