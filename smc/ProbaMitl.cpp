#include "smc/ProbaMitl.h"

#include <limits>

#include "base/Exceptions.h"
#include "pipeline/AbstractJob.h"
#include "pipeline/keys.h"
#include "runtime/ConcreteState.h"
#include "runtime/System.h"

namespace {
// The smallest positive lower bound of the active untils that decide a
// formula, through its conjunctions and disjunctions (+infinity: none).
// Until that much time has passed, such an until's right operand does not
// count; once it has, the next state can decide the until although no atom
// changed. The operands of active nodes and next operators are compiled
// subformulas, never active, so the walk does not enter them.
class PendingLowerBound final : public MitlVisitor {
 public:
  double of(const MitlRef& formula) {
    lowest = std::numeric_limits<double>::infinity();
    formula->accept(*this);
    return lowest;
  }

  void visitConj(const ObjectRef<MitlConj>& node) override {
    node->getLeft()->accept(*this);
    node->getRight()->accept(*this);
  }
  void visitDisj(const ObjectRef<MitlDisj>& node) override {
    node->getLeft()->accept(*this);
    node->getRight()->accept(*this);
  }
  void visitUntil(const ObjectRef<MitlUntil>& node) override {
    if (node->isActive() && node->getLower() > 0 && node->getLower() < lowest) {
      lowest = node->getLower();
    }
  }
  // The discrete rewrite of a release does not read its bounds.
  void visitRelease(const ObjectRef<MitlRelease>&) override {}
  void visitAtom(const ObjectRef<MitlAtom>&) override {}
  void visitNext(const ObjectRef<MitlNext>&) override {}
  void visitTrue(const ObjectRef<MitlTrue>&) override {}
  void visitFalse(const ObjectRef<MitlFalse>&) override {}

 private:
  double lowest = 0;
};
}  // namespace

// Runs are not bounded: the frame's guard reads the time clock.
ProbaMitl::ProbaMitl() : StatisticalFrame("MITL checker", false) {
  sink = new SMCDummySink();
  members.add(sink);
  endStage = sink;

  // No query and no stop condition cut the delays: the formula is watched
  // between steps.
  delay->useQueryBound = false;
}

void ProbaMitl::set(const char* key, void* value) {
  if (takeFrameSetting(key, value)) {
    pipeline::give(*delay, verifier::SMCDELAYVARIABLE, &lastDelay);
    auto* mitl = dynamic_cast<MitlExpr*>(job->getFormula(0));
    if (mitl == nullptr) {
      throw Bug("The MITL checker was given a job without an MITL formula");
    }
    formula = mitl;
    atoms.clear();
    formula->collectAtoms(atoms);
    atomValues.assign(atoms.size(), 0);
  }
  pipeline::take(key, value, verifier::EPSILON, epsilon);
  pipeline::take(key, value, verifier::ALPHA, alpha);
  CompoundFilter::set(key, value);
}

void ProbaMitl::prepare() {
  // The formula is checked before the frame adds the time clock, which a
  // failed prepare must leave out of the system.
  requireSystem();
  if (formula == nullptr) {
    throw Bug("The MITL checker was prepared without a formula");
  }
  delay->timeBound = 0;
  StatisticalFrame::prepare();
}

bool ProbaMitl::refreshAtoms(ConcreteState& state) {
  bool changed = false;
  for (std::size_t i = 0; i < atoms.size(); ++i) {
    const uint8_t now = atoms[i]->evaluate(&state) != 0 ? 1 : 0;
    if (now != atomValues[i]) {
      atomValues[i] = now;
      changed = true;
    }
  }
  return changed;
}

void ProbaMitl::rewriteFor(ConcreteState& state) {
  nextUnfolded = current->hasNext();
  current = discreteMonitor.alter(current, state);
  lowerBoundDue = PendingLowerBound().of(current);
}

void ProbaMitl::startRun(ConcreteState& state) {
  lastDelay = 0;
  elapsed = 0;
  current = formula;
  rewriteFor(state);
  // The first step compares with the state the formula was just rewritten
  // for, not with the last state of the previous run.
  refreshAtoms(state);
}

bool ProbaMitl::run(ConcreteState& state) {
  int32_t quiet = 0;
  while (!noTransition && !errorFlag && !current->isTrue() && !current->isFalse()) {
    firstStage->put(&state);
    if (errorFlag) {
      return false;
    }
    if (!guardStep(state)) {
      return false;
    }
    // Every atom is evaluated, so that the values stay those of the state
    // the formula is rewritten for.
    const bool changed = refreshAtoms(state);
    const double passed = elapsed + lastDelay;
    if (changed || nextUnfolded || current->hasNext() || passed >= lowerBoundDue) {
      current = timeMonitor.alter(current, passed);
      rewriteFor(state);
      quiet = 0;
      elapsed = 0;
    } else {
      // Nothing the formula reads changed: only its intervals need the
      // time, which is applied in bulk.
      elapsed = passed;
      if (quiet == kQuietSteps - 1) {
        current = timeMonitor.alter(current, elapsed);
        lowerBoundDue = PendingLowerBound().of(current);
        quiet = 0;
        elapsed = 0;
      } else {
        ++quiet;
      }
    }
    lastDelay = 0;
  }
  return current->isTrue();
}

bool ProbaMitl::simulateRun(int64_t index, const ConcreteState& initial, RunOutcome& outcome, std::string& report) {
  beginRun(index);
  ConcreteState& state = freshState(initial);
  startRun(state);
  outcome.satisfied = run(state);
  // The formula of the run is not kept beyond it.
  current = nullptr;
  if (errorFlag) {
    report = runReport();
    return false;
  }
  return true;
}

bool ProbaMitl::put(ConcreteState* initial) {
  runsDone = 0;
  runsSatisfied = 0;
  runsPlanned = 0;
  runsPlanned = chernoffRunCount(alpha, epsilon);

  WorkerSet<ProbaMitl> workers(*this, workerCountFor(runsPlanned));
  const smc::RunsOutcome outcome = smc::runInOrder<RunOutcome>(
      planFor(runsPlanned, workers.count()),
      [&](int32_t w, int64_t index, RunOutcome& run, std::string& report) {
        return workers.onThread(w).simulateRun(index, *initial, run, report);
      },
      [&](int64_t, const RunOutcome& run) {
        ++runsDone;
        if (run.satisfied) {
          ++runsSatisfied;
        }
        return false;
      },
      [](int64_t, const RunOutcome&) {});
  if (outcome.end == smc::RunsEnd::Failed) {
    takeFailure(outcome.report);
  }

  if (!errorFlag && job != nullptr) {
    job->value = static_cast<double>(runsSatisfied) / runsPlanned;
  }
  reportRunsDone(runsDone);
  return deliver(!errorFlag);
}

ProbaMitl* createProbaMitl(FilterConfiguration&) { return new ProbaMitl(); }
