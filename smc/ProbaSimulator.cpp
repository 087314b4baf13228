#include "smc/ProbaSimulator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "base/Exceptions.h"
#include "base/sysinfo.h"
#include "pipeline/AbstractJob.h"
#include "pipeline/keys.h"
#include "runtime/ConcreteState.h"
#include "runtime/RuntimeErrors.h"
#include "runtime/System.h"

namespace {
// Points closer to the line through the last two than this (as a cross
// product) continue it.
constexpr double COLLINEAR = 1e-9;

// The observed value of `observed` on `state`: a clock's value, or the
// expression's value.
double observedValue(const SimulationRecord::Observed& observed, ConcreteState& state) {
  const int32_t v = observed.expression->evaluate(&state);
  if (!observed.clock) {
    return static_cast<double>(v);
  }
  if (v < 0 || v >= state.clockCount()) {
    throw SystemException("The observed clock " + std::to_string(v) + " is not a clock of the model");
  }
  return state.clockValues()[v];
}

// Offers `state` at abscissa x to `curves`, one per expression observed by
// `record`.
void offerState(const SimulationRecord& record, PendingPoint* slots, std::vector<CurvePoint>* curves, double gap,
                ConcreteState& state, double x) {
  for (std::size_t i = 0; i < record.observed.size(); ++i) {
    const double y = observedValue(record.observed[i], state);
    PendingPoint& slot = slots[i];
    slot.flushed = recordPoint(curves[i], slot, x, y, gap);
    slot.x = x;
    slot.y = y;
  }
}
}  // namespace

namespace {
// The most room the plot text is given ahead on the runs taken so far, and
// the most zeros a region is widened by ahead: beyond them they grow by
// doubling, so that a query of a billion runs that a failure ends early
// takes no gigabytes.
constexpr std::size_t kMostAhead = std::size_t{64} << 20;
constexpr std::size_t kMostZerosAhead = std::size_t{16} << 20;
}  // namespace

void SimulationRecord::beginPlotText(std::size_t runs, RunBound bound) {
  releaseLines();
  linedRuns = runs;
  plot = simulationPlotHeader(runs, bound, std::string());
  headerBytes = plot.size();
  regions.assign(curves.size(), Region{headerBytes, 0});
}

void SimulationRecord::addRunLines(const std::vector<std::string>& texts) {
  const std::size_t series = regions.size();
  if (series == 0) {
    return;
  }
  const std::size_t run = curves.front().runs.size() - 1;
  // The runs to come are taken as long as this one, and a quarter more.
  const std::size_t runsLeft = linedRuns > run ? linedRuns - run : 1;
  auto ahead = [runsLeft](std::size_t bytes) { return std::min(bytes / 4 * 5 * runsLeft, kMostAhead); };
  for (std::size_t k = 0; k < series; ++k) {
    head.clear();
    appendTrajectoryHead(head, curves[k].name, k, series, run, linedRuns);
    const std::size_t bytes = head.size() + texts[k].size();
    Region& region = regions[k];
    const bool last = k + 1 == series;
    // A region but the last, out of room, is widened by its expected rest
    // or doubled; the regions after it move up.
    std::size_t wider = 0;
    if (!last && regions[k + 1].start - region.start - region.used < bytes) {
      wider = std::max({bytes, std::min(ahead(bytes), kMostZerosAhead), region.used});
    }
    const std::size_t needed = plot.size() + wider + (last ? bytes : 0);
    if (plot.capacity() < needed) {
      // Room for the whole plot at once, on huge pages: one growth, not a
      // row of copies through smaller buffers.
      std::size_t rest = 0;
      for (std::size_t i = 0; i < series; ++i) {
        rest += texts[i].size() + head.size();
      }
      std::string larger;
      larger.reserve(std::max({needed, 2 * plot.capacity(), plot.size() + ahead(rest)}));
      base::adviseHugePages(larger.data(), larger.capacity());
      larger.append(plot);
      plot.swap(larger);
    }
    if (last) {
      plot += head;
      plot += texts[k];
    } else {
      if (wider != 0) {
        plot.insert(regions[k + 1].start, wider, '\0');
        for (std::size_t i = k + 1; i < series; ++i) {
          regions[i].start += wider;
        }
      }
      char* at = plot.data() + region.start + region.used;
      std::memcpy(at, head.data(), head.size());
      std::memcpy(at + head.size(), texts[k].data(), texts[k].size());
    }
    region.used += bytes;
  }
}

bool SimulationRecord::linesReady() const {
  bool ready = regions.size() == curves.size();
  for (const Trajectory& curve : curves) {
    ready = ready && curve.runs.size() == linedRuns;
  }
  return ready;
}

std::string SimulationRecord::plotText(RunBound bound, const std::string& boundText) const {
  if (!linesReady()) {
    return simulationPlotText(curves, bound, boundText);
  }
  std::string text = simulationPlotHeader(linedRuns, bound, boundText);
  std::size_t size = text.size();
  for (const Region& region : regions) {
    size += region.used;
  }
  text.reserve(size);
  base::adviseHugePages(text.data(), text.capacity());
  for (const Region& region : regions) {
    text.append(plot, region.start, region.used);
  }
  return text;
}

std::string SimulationRecord::takePlotText(RunBound bound, const std::string& boundText) {
  if (!linesReady()) {
    releaseLines();
    return simulationPlotText(curves, bound, boundText);
  }
  std::size_t end = headerBytes;
  for (const Region& region : regions) {
    if (region.start != end) {
      std::memmove(plot.data() + end, plot.data() + region.start, region.used);
    }
    end += region.used;
  }
  plot.resize(end);
  const std::string header = simulationPlotHeader(linedRuns, bound, boundText);
  if (plot.compare(0, headerBytes, header) != 0) {
    plot.replace(0, headerBytes, header);
  }
  std::string text;
  text.swap(plot);
  releaseLines();
  return text;
}

bool recordPoint(std::vector<CurvePoint>& points, const PendingPoint& slot, double x, double y, double gap) {
  if (!std::isfinite(y)) {
    throw CannotEvaluateExpression("Overflow on observed variable", ZYNT::SourceSpan(0, 2147483647));
  }
  const std::size_t n = points.size();
  if (n >= 2) {
    CurvePoint& p1 = points[n - 2];
    CurvePoint& p2 = points[n - 1];
    const double dx = p2.first - p1.first;
    const double dy = p2.second - p1.second;
    const double ex = x - p1.first;
    const double ey = y - p1.second;
    const double cross = dx * ey - dy * ex;
    const bool aligned = (-COLLINEAR < cross && cross < COLLINEAR) || (std::fabs(dx) <= gap && std::fabs(ex) <= gap);
    if (aligned) {
      if (ex * dx + ey * dy >= 0) {
        if (ex * ex + ey * ey <= dx * dx + dy * dy) {
          return false;  // within the last segment
        }
        p2 = {x, y};
        return true;
      }
      // The curve turns back: within one gap of the point before, the last
      // two points shift, keeping the extreme and the latest value.
      if (n >= 3) {
        const double x0 = points[n - 3].first;
        const double span = std::max({std::fabs(p1.first - x0), std::fabs(p2.first - x0), std::fabs(x - x0)});
        if (span <= gap) {
          p1 = p2;
          p2 = {x, y};
          return true;
        }
      }
    }
  }
  if (!slot.flushed) {
    points.emplace_back(slot.x, slot.y);
  }
  points.emplace_back(x, y);
  return true;
}

void PostDelay::set(const char* key, void* value) {
  AbstractJob* job = nullptr;
  if (!pipeline::take(key, value, verifier::JOB, job) || job == nullptr) {
    return;
  }
  record = job->simulationRecord();
  bounded = job->firstBoundKind != 0;
  bound = job->firstBound;
  if (job->firstBoundKind >= 2) {
    boundClock = job->lastFormula();
  }
}

bool PostDelay::put(ConcreteSuccessor* successor) {
  if (record == nullptr) {
    return output->put(successor);
  }
  ConcreteState& state = *successor->state;
  if (!bounded) {
    offerState(*record, slots, curves, gap, state, static_cast<double>(*steps));
    return output->put(successor);
  }
  const double x = boundValue(state);
  switch (start->moveToBound(state, x, static_cast<double>(bound))) {
    case DelaySpan::Within:
      offerState(*record, slots, curves, gap, state, x);
      break;
    case DelaySpan::Crossed:
      offerState(*record, slots, curves, gap, state, static_cast<double>(bound));
      start->restore(state);
      break;
    case DelaySpan::Beyond:
      break;
  }
  return output->put(successor);
}

ProbaSimulator::ProbaSimulator() : StatisticalFrame("simulator", true) {
  recorder = new PostDelay();
  members.add(recorder);
  sink = new SMCDummySink();
  members.add(sink);
  afterDelay = recorder;
  endStage = sink;

  delay->useQueryBound = false;
  recorder->steps = &steps;
  recorder->start = &start;
}

void ProbaSimulator::set(const char* key, void* value) {
  takeFrameSetting(key, value);
  pipeline::take(key, value, verifier::SMCRESOLUTION, resolution);
  CompoundFilter::set(key, value);
}

void ProbaSimulator::prepare() {
  recorder->connect(trans);
  if (runBound.bounded) {
    delay->timeBound = runBound.bound;
  }
  StatisticalFrame::prepare();
}

void ProbaSimulator::recordState(ConcreteState& state, double x) {
  if (record != nullptr) {
    offerState(*record, slots.data(), curves, recorder->gap, state, x);
  }
}

void ProbaSimulator::flushPending() {
  if (record == nullptr) {
    return;
  }
  for (std::size_t i = 0; i < slots.size(); ++i) {
    std::vector<CurvePoint>& points = curves[i];
    // A pending point on the last point written adds nothing to the curve.
    if (!slots[i].flushed && (points.empty() || points.back() != CurvePoint{slots[i].x, slots[i].y})) {
      points.emplace_back(slots[i].x, slots[i].y);
    }
    slots[i].flushed = true;
  }
}

bool ProbaSimulator::run(ConcreteState& state) {
  while (!noTransition) {
    if (errorFlag) {
      return false;
    }
    // Unlike withinRunBound, the state that ends a step-bounded run is
    // still recorded, and the guard is asked only after the recording.
    const double x = boundMeasure(state);
    if (runBound.bounded && runBound.timeExceeded(x)) {
      break;  // past the bound: not recorded
    }
    recordState(state, x);
    if (!runBound.bounded && runBound.stepsExhausted(steps)) {
      break;
    }
    if (runBound.bounded) {
      if (!guardStep(state)) {
        return false;
      }
      start.keep(state, x);
    }
    firstStage->put(&state);
  }
  return !errorFlag;
}

bool ProbaSimulator::simulateRun(int64_t index, const ConcreteState& initial, RunCurves& outcome,
                                 std::string& report) {
  record = job != nullptr ? job->simulationRecord() : nullptr;
  const std::size_t observed = record != nullptr ? record->observed.size() : 0;
  scratch.resize(observed);
  for (std::vector<CurvePoint>& points : scratch) {
    points.clear();
  }
  curves = scratch.data();
  slots.assign(observed, PendingPoint{});
  recorder->slots = slots.data();
  recorder->curves = curves;
  recorder->gap = static_cast<double>(runBound.bound) / static_cast<double>(static_cast<uint32_t>(resolution));
  beginRun(index);
  bool completed = false;
  try {
    completed = run(freshState(initial));
  } catch (...) {
    // The points recorded before the failure stay, as they were.
    takeCurves(outcome, false);
    throw;
  }
  // The curve of an interrupted run still ends at the last state seen.
  flushPending();
  takeCurves(outcome, true);
  recorder->slots = nullptr;
  recorder->curves = nullptr;
  curves = nullptr;
  if (!completed) {
    report = runReport();
  }
  return completed;
}

void ProbaSimulator::takeCurves(RunCurves& outcome, bool withTexts) {
  std::pmr::memory_resource* const memory = pool != nullptr ? pool : std::pmr::get_default_resource();
  outcome.curves.clear();
  for (const std::vector<CurvePoint>& points : scratch) {
    outcome.curves.emplace_back(points.begin(), points.end(), memory);
  }
  outcome.withTexts = withTexts;
  if (!withTexts) {
    return;
  }
  outcome.texts.resize(scratch.size());
  for (std::size_t i = 0; i < scratch.size(); ++i) {
    outcome.texts[i].clear();
    appendTrajectoryPoints(outcome.texts[i], scratch[i]);
  }
}

bool ProbaSimulator::put(ConcreteState* initial) {
  record = job != nullptr ? job->simulationRecord() : nullptr;
  runsPlanned = job != nullptr ? job->simulationRunCount : 0;
  runsDone = 0;
  // Each run adds its own curves when it is taken, so a huge run count
  // costs nothing before its runs are made.
  if (record != nullptr) {
    record->restartPools(0);
    const RunBound bound = job->firstBoundKind == 0   ? RunBound::Steps
                           : job->firstBoundKind == 1 ? RunBound::Time
                                                      : RunBound::Clock;
    record->beginPlotText(runsPlanned > 0 ? static_cast<std::size_t>(runsPlanned) : 0, bound);
  }
  SimulationRecord* const kept = record;
  auto keep = [&](RunCurves& run) {
    if (kept == nullptr) {
      return;
    }
    const std::size_t series = run.curves.size();
    if (!run.withTexts) {
      run.texts.resize(series);
      for (std::size_t i = 0; i < series; ++i) {
        run.texts[i].clear();
        appendTrajectoryPoints(run.texts[i], run.curves[i]);
      }
      run.withTexts = true;
    }
    for (std::size_t i = 0; i < series; ++i) {
      kept->curves[i].runs.push_back(std::move(run.curves[i]));
    }
    kept->addRunLines(run.texts);
  };

  bool verdict = true;
  if (runsPlanned > 0) {
    WorkerSet<ProbaSimulator> workers(*this, workerCountFor(runsPlanned));
    if (record != nullptr) {
      record->restartPools(static_cast<std::size_t>(workers.count()));
      for (int32_t w = 0; w < workers.count(); ++w) {
        workers.at(w).pool = record->pools[static_cast<std::size_t>(w)].get();
      }
    }
    const smc::RunsOutcome outcome = smc::runInOrder<RunCurves>(
        planFor(runsPlanned, workers.count()),
        [&](int32_t w, int64_t index, RunCurves& run, std::string& report) {
          return workers.onThread(w).simulateRun(index, *initial, run, report);
        },
        [&](int64_t, RunCurves& run) {
          keep(run);
          ++runsDone;
          return false;
        },
        [&](int64_t, RunCurves& run) { keep(run); });
    pool = nullptr;
    if (outcome.end == smc::RunsEnd::Failed) {
      takeFailure(outcome.report);
      verdict = false;
    }
  }
  record = kept;
  return deliver(verdict);
}

ProbaSimulator* createProbaSimulator(FilterConfiguration&) { return new ProbaSimulator(); }
