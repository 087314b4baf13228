// The observer's core: one location per cut of the chart reachable from the
// empty cut by adding enabled regions one at a time, and one edge per cut
// and region enabled in it. Locations are numbered in depth-first discovery
// order; their names appear in traces, so the order is kept.
#include <algorithm>

#include "lsc/Translator.h"

namespace lsc {

using ZYNT::expression_t;
using ZYNT::LscCut;
using ZYNT::LscRegion;

namespace {

bool containsRegion(const std::vector<LscRegion>& list, int32_t number) {
  return std::any_of(list.begin(), list.end(), [&](const LscRegion& r) { return r.regionNumber == number; });
}

}  // namespace

// The flag alone is not enough: a prechart without regions counts as absent, and the initial
// location is then called lmin.
bool Translator::chartHasPrechart() const {
  return chart().prechartPresent &&
         std::any_of(regions.begin(), regions.end(), [](const LscRegion& r) { return r.isInPrechart(); });
}

std::string Translator::initialLocationName() const { return chartHasPrechart() ? "lpmin" : "lmin"; }

// Must give the same names as newLocationName, because edges refer to their ends by name. Zero is
// tested first: lminNumber and lmaxNumber are 0 until their locations are created, and 0 itself
// belongs to the initial location.
std::string Translator::locationName(int32_t number) const {
  if (number == 0) {
    return initialLocationName();
  }
  if (number == lminNumber) {
    return "lmin";
  }
  if (number == lmaxNumber) {
    return "lmax";
  }
  if (number == errNumber) {
    return "Err";
  }
  return formatStringWithInt("id", number);
}

// The number is the count of locations declared so far, so the caller must declare this one before
// asking for another, or two would share a number. A complete cut is called lmax even if
// prechartEnd is set too.
std::string Translator::newLocationName(bool prechartEnd, bool complete, int32_t& number) {
  number = static_cast<int32_t>(currentTemplate->locationRecords.size());
  if (complete) {
    lmaxNumber = number;
    return "lmax";
  }
  if (prechartEnd) {
    lminNumber = number;
    return "lmin";
  }
  return formatStringWithInt("id", number);
}

void Translator::unfoldObserver() {
  if (regions.empty()) {
    refuseChart("$Scenario_chart_is_empty");
  }
  // all_of is also true for an empty list, which is why emptiness is tested first, with its own
  // message.
  if (std::all_of(regions.begin(), regions.end(), [](const LscRegion& r) { return r.isInPrechart(); })) {
    refuseChart("$Scenario_chart_has_no_main_chart");
  }
  lminNumber = 0;
  lmaxNumber = 0;
  const std::string initial = initialLocationName();
  declareLocation(initial);
  procStateInit(initial.c_str());
  if (cutTable.find(0) == cutTable.end()) {
    cutTable[0] = CutEntry{LscCut(), 0};
  }
  // The empty cut belongs to the initial location, the first one declared. exploreCut looks it up
  // here for the source of its first edges.
  cutTable[0].locationNumber = 0;

  WorkingCut working;
  exploreCut(working);

  // The full cut leads straight back to the start, so the observer can follow the chart again. The
  // name lmax exists by now because exploreCut gives it to the cut that holds all regions.
  procEdgeBegin("lmax", initial.c_str(), false, "SKIP");
  procEdgeEnd("lmax", initial.c_str());
  procStateCommit("lmax");
}

// Depth-first search with one shared working cut: a region is pushed, the new cut explored, and
// the region erased again, so the cut has its old content on return. With two unordered message
// regions 1 and 2, the empty cut is location 0, {1} is 1, the full cut is lmax with number 2, and
// {2} is 3, whose edge leads to the existing lmax.
void Translator::exploreCut(WorkingCut& working) {
  if (working.cut.regions.size() == regions.size()) {
    return;
  }
  const std::vector<LscRegion> enabled = enabledRegions(working.cut);
  if (enabled.empty()) {
    refuseChart("$Scenario_chart_orders_contradict");
  }
  int32_t source = 0;
  for (const auto& [key, entry] : cutTable) {
    if (entry.cut.equals(working.cut)) {
      source = entry.locationNumber;
      break;
    }
  }
  const std::string sourceName = locationName(source);

  for (const LscRegion& region : enabled) {
    working.cut.regions.push_back(region);
    std::string destinationName;
    const CutEntry* known = nullptr;
    for (const auto& [key, entry] : cutTable) {
      if (entry.cut.equals(working.cut)) {
        known = &entry;
        break;
      }
    }
    if (known != nullptr) {
      destinationName = locationName(known->locationNumber);
    } else {
      // A region without a message is taken at once: its source location
      // lets no time pass.
      if (region.regionNumber == enabled.front().regionNumber && !region.hasMessage()) {
        procStateCommit(sourceName.c_str());
      }
      const bool complete = working.cut.regions.size() == regions.size();
      bool prechartEnd = false;
      if (!complete) {
        const std::vector<LscRegion> next = enabledRegions(working.cut);
        // enabledRegions never mixes prechart and main chart regions, so the first one speaks for
        // the whole list.
        prechartEnd = working.cut.isInPrechart() && !next.empty() && !next.front().isInPrechart();
      }
      int32_t number = 0;
      destinationName = newLocationName(prechartEnd, complete, number);
      declareLocation(destinationName);
      const auto key = static_cast<int32_t>(cutTable.size());
      // Has to be stored before the recursive call, which finds its source location by searching
      // the table for this cut; without the entry the source would stay 0.
      cutTable[key] = CutEntry{working.cut, number};
      working.key = key;
      exploreCut(working);
    }
    // The edge is opened only after the recursion, which opens and closes edges of its own. The
    // labels go on between begin and end, while openEdge refers to this edge.
    procEdgeBegin(sourceName.c_str(), destinationName.c_str(), false, "SKIP");
    setRegionLabels(region);
    procEdgeEnd(sourceName.c_str(), destinationName.c_str());
    working.cut.erase(region.regionNumber);
  }
}

// Takes the first pending region of each instance line, then drops those that are not yet first on
// another line that holds them. With lines [1, 3] and [3, 2], the candidates 1 and 3 shrink to 1,
// as 3 waits behind it. Lines [1, 2] and [2, 1] block each other, so the result is empty and
// exploreCut refuses the chart.
std::vector<LscRegion> Translator::enabledRegions(const LscCut& cut) {
  std::vector<LscRegion> remaining;
  for (const LscRegion& r : regions) {
    if (!cut.contains(r.regionNumber)) {
      remaining.push_back(r);
    }
  }
  std::vector<std::vector<LscRegion>> pending;
  for (const ZYNT::InstanceLineRecord& line : chart().instanceLineRecords) {
    pending.push_back(system.regionsOfInstance(line, remaining));
  }
  std::vector<LscRegion> candidates;
  for (const auto& list : pending) {
    // A region shared by several lines can head several lists; a second copy would give the cut a
    // duplicate edge.
    if (!list.empty() && !containsRegion(candidates, list.front().regionNumber)) {
      candidates.push_back(list.front());
    }
  }
  // A candidate that some line still has below another pending region
  // must wait for that region.
  std::erase_if(candidates, [&](const LscRegion& candidate) {
    return std::any_of(pending.begin(), pending.end(), [&](const std::vector<LscRegion>& list) {
      // Skips the head of the list, which waits for nothing on that line; the offset 0 keeps the
      // iterator valid for an empty list.
      return std::any_of(list.begin() + (list.empty() ? 0 : 1), list.end(),
                         [&](const LscRegion& r) { return r.regionNumber == candidate.regionNumber; });
    });
  });
  // Main chart regions wait as long as a prechart region can be taken.
  if (std::any_of(candidates.begin(), candidates.end(), [](const LscRegion& r) { return r.isInPrechart(); })) {
    std::erase_if(candidates, [](const LscRegion& r) { return !r.isInPrechart(); });
  }
  // Regions without a message go before those with one, so the returned list is all of one kind.
  if (std::any_of(candidates.begin(), candidates.end(), [](const LscRegion& r) { return !r.hasMessage(); })) {
    std::erase_if(candidates, [](const LscRegion& r) { return r.hasMessage(); });
  }
  return candidates;
}

// Requires the two id variables to match the numbers of the sending and receiving lines, with 0
// standing for an absent line. The constant 1 is a neutral start for the conjunction.
expression_t Translator::messageGuard(const ZYNT::LscMessageRecord& message) {
  const int32_t from = message.fromLine != nullptr ? processNumbers[message.fromLine->symbol.name()] : 0;
  const int32_t to = message.toLine != nullptr ? processNumbers[message.toLine->symbol.name()] : 0;
  return conjoinGuard(conjoinGuard(makeConstant(1), makeEquals(sourceVariableName, from)),
                      makeEquals(destinationVariableName, to));
}

void Translator::setRegionLabels(const LscRegion& region) {
  if (openEdge == nullptr) {
    return;  // the builder reported the edge's ends
  }
  // Chart labels name the chart's symbols; the observer has its own copies
  // of the chart's functions, found by name.
  const ZYNT::FrameRef frame = currentTemplate->localDeclarations.frame;
  auto rebound = [&](const expression_t& e) { return e.rebindSymbols(frame, ZYNT::FrameRef()); };
  if (region.hasCondition()) {
    openEdge->guardExpr = rebound(region.condition->labelExpr);
  }
  if (region.hasUpdate()) {
    openEdge->updateExpr = rebound(region.update->labelExpr);
  }
  // Comes last because it extends the guard and update set above; done earlier, its additions
  // would be overwritten by those assignments. The id reset is appended after the region's own
  // update.
  if (region.hasMessage()) {
    openEdge->guardExpr = rebound(conjoinGuard(openEdge->guardExpr, messageGuard(*region.message)));
    openEdge->syncExpr = rebound(region.message->labelExpr);
    openEdge->updateExpr = rebound(appendToUpdate(openEdge->updateExpr, resetIdsUpdate()));
  }
}

}  // namespace lsc
