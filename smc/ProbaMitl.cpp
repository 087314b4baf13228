#include "smc/ProbaMitl.h"

#include <cmath>
#include <limits>

#include "base/Exceptions.h"
#include "pipeline/AbstractJob.h"
#include "pipeline/keys.h"
#include "runtime/ConcreteState.h"
#include "runtime/System.h"

namespace {
// The most runs a query may plan (either sign: a ceiling outside the int
// range cannot be converted).
constexpr double MAX_RUNS = 2147483647.0;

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

ProbaMitl::ProbaMitl() {
  delay = new ConcreteDelay();
  members.add(delay);
  trans = new ConcreteTrans();
  members.add(trans);
  progress = new JobProgressFilter<ConcreteState>();
  members.add(progress);
  sink = new SMCDummySink();
  members.add(sink);

  // No query and no stop condition cut the delays: the formula is watched
  // between steps.
  delay->error = &errorFlag;
  delay->stopFlag = &stopFlag;
  delay->useQueryBound = false;
  trans->error = &errorFlag;
  trans->noTransition = &noTransition;
  trans->steps = &steps;
}

void ProbaMitl::set(const char* key, void* value) {
  pipeline::take(key, value, verifier::SYSTEM, system);
  pipeline::take(key, value, verifier::SILENT, silent);
  if (pipeline::take(key, value, verifier::JOB, job) && job != nullptr) {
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
  pipeline::take(key, value, verifier::FEEDBACK, feedback);
  pipeline::take(key, value, verifier::EPSILON, epsilon);
  pipeline::take(key, value, verifier::ALPHA, alpha);
  CompoundFilter::set(key, value);
}

void ProbaMitl::prepare() {
  if (system == nullptr) {
    throw Bug("The MITL checker was prepared without a system");
  }
  if (formula == nullptr) {
    throw Bug("The MITL checker was prepared without a formula");
  }
  firstStage = silent ? static_cast<pipeline::Sink<ConcreteState>*>(delay) : progress;
  progress->connect(delay);
  delay->connect(trans);
  trans->connect(sink);
  system->addTimeClock();
  system->resetLocationStatistics();
  delay->timeBound = 0;
  trans->delayCacheValid = delay->delayCacheFlags();
  CompoundFilter::prepare();
}

void ProbaMitl::finish() {
  if (system != nullptr) {
    system->removeTimeClock();
  }
  CompoundFilter::finish();
}

int32_t ProbaMitl::getValue(int32_t id) { return id == kRunsLeft ? runsPlanned - runsDone : 0; }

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
  guard.reset();
  int32_t quiet = 0;
  while (!noTransition && !errorFlag && !current->isTrue() && !current->isFalse()) {
    firstStage->put(&state);
    if (errorFlag) {
      return false;
    }
    if (!guard.allowStep([&] { return boundValue(state); })) {
      reportRunBound(feedback);
      errorFlag = true;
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

bool ProbaMitl::put(ConcreteState* initial) {
  runsDone = 0;
  runsSatisfied = 0;
  runsPlanned = 0;
  const double n = std::log(2 / alpha) / (epsilon * (epsilon + epsilon));
  if (!(n >= -MAX_RUNS && n <= MAX_RUNS)) {
    throw RuntimeException("Overflow in the number of runs: %g", n);
  }
  runsPlanned = static_cast<int32_t>(std::ceil(n));

  // One working copy, reset from the initial state before every run.
  ConcreteState state(*initial);
  while (runsDone < runsPlanned) {
    noTransition = false;
    stopFlag = false;
    steps = 0;
    delay->resetDelayCache();
    if (runsDone > 0) {
      state = *initial;
    }
    startRun(state);
    const bool satisfied = run(state);
    if (errorFlag) {
      break;
    }
    ++runsDone;
    if (satisfied) {
      ++runsSatisfied;
    }
  }
  // The formula of the last run is not kept beyond the query.
  current = nullptr;

  bool verdict = !errorFlag;
  if (verdict) {
    if (job != nullptr) {
      job->value = static_cast<double>(runsSatisfied) / runsPlanned;
    }
    if (feedback != nullptr) {
      *feedback = runsDoneText(runsDone);
    }
  }
  if (output != nullptr) {
    output->put(&verdict);
  }
  return verdict;
}

ProbaMitl* createProbaMitl(FilterConfiguration&) { return new ProbaMitl(); }
