// The check of one job: the refusals of queries the compiled model cannot
// answer, the preparation, the property's check, and the verdict, traces
// and result text derived from the checker's answer.

#include "server/Job.h"
#include "server/ModelChecker.h"
#include "server/PropertyBuilder.h"

#include "base/Exceptions.h"
#include "runtime/RuntimeErrors.h"
#include "verifier/ReachabilityFilter.h"

#include <new>
#include <vector>

namespace server {
void ModelChecker::run(AbstractJob& job) {
  ensureCompilation();
  prepareProperty(job);
  // The clock constants of the query, for the extrapolation.
  ExtrapolationInfo constants;
  for (int32_t i = 0; i < job.formulaCount(); ++i) {
    job.getFormula(i)->accept(constants);
  }
  checkJob(constants, job);
}

void runReportingProgress(ModelChecker& checker, Job& job, bool progressReports) {
  checker.setProgressReports(progressReports);
  if (progressReports) {
    job.readFigures();
    job.printProgress();
  }
  checker.run(job);
  if (progressReports) {
    job.readFigures();
    job.printProgress();
  }
}

void ModelChecker::checkJob(ExtrapolationInfo& constants, AbstractJob& abstractJob) {
  Job& job = serverJob(abstractJob);
  const int32_t kind = job.getKind();
  const bool statistical = isStatisticalKind(kind);
  if (system != nullptr && !statistical) {
    if (!system->symbolicCheckable) {
      throw SystemException("$Property_cannot_be_checked_on_this_system");
    }
    if (system->urgentClockGuards) {
      throw SystemException("$Clock_guards_are_not_allowed_on_urgent_edges");
    }
  }

  // The job belongs to the query command and dies with it: the driver
  // forgets it when the check ends, also when the check fails, so that a
  // later compilation (the next query's, a simulation command's) never
  // reads a job that is gone.
  struct ForgetJob {
    AbstractJob*& slot;
    ~ForgetJob() { slot = nullptr; }
  } forget{currentJob};
  try {
    currentJob = &job;
    job.setStatus(JOB_RUNNING);
    // A deadlock query neither reuses the present compilation nor lets the
    // next query reuse its own. (A query reading meta variables is kept
    // from reusing by the reuse rule itself.)
    const bool deadlock = containsDeadlock(job.getFormulaExpression());
    if (deadlock) {
      compiledKind = -1;
    }
    supInfBounds.reset();
    feedbackText.clear();

    const bool lowerUpper = (kind == 0 || kind == 1 || kind == 5 || kind == 6) && !deadlock;
    // The job's formulas are compiled (run compiled them), so the deadlock
    // predicate can be recognised before the compilation is made.
    const bool coarseFirst = deadlock && deadlockSearchMayBeCoarse(job);
    const bool coarseLiveness = livenessSearchMayBeCoarse(job, deadlock);
    CheckResult result;
    const bool answered = checkSupInfAtClockConstants(lowerUpper, deadlock, result);
    if (!answered) {
      // The coarse liveness search keeps a trace, to replay its witness from.
      struct TraceForReplay {
        bool& flag;
        ~TraceForReplay() { flag = false; }
      } keepTrace{traceForReplay};
      traceForReplay = coarseLiveness;
      prepareSystem(coarseLiveness ? coarseLivenessConstants(constants) : ExtrapolationInfo(constants),
                    lowerUpper || coarseFirst || coarseLiveness);
      if (deadlock) {
        compiledKind = -1;
      }
      prepareProperty(job);
    }

    SearchApproximation search =
        searchApproximation(kind, hasDifferenceConstraints, hasNonZeroClockUpdates, options.extrapolation, luAllowed,
                            options.representation, traceStore != nullptr);
    if (options.representation == 2 && search.approximate) {
      job.Job::error(
          "$Cannot_use_under-approximation_for_system_with_expressions_over_clock_differences_and_non-zero_"
          "assignments_to_clocks");
    }

    if (!answered) {
      if (coarseFirst) {
        result = checkDeadlockCoarseFirst(constants);
      } else if (coarseLiveness) {
        result = checkLivenessCoarseFirst(constants);
      } else {
        result = checkProperty();
      }
    }
    if (result.failed) {
      job.setStatus(JOB_ERROR);
      return;
    }

    if (result.first != -1 && !search.approximate && traceStore != nullptr) {
      job.firstTrace = traceStore->getTrace(result.first);
      job.secondTrace = traceStore->createTrace(result.first, result.second);
    }
    if (!search.uncertain && !statistical) {
      search.uncertain = system->stoppedClockMet || result.unconfirmed;
    }
    const int32_t verdict = verdictCode(kind, result.found, search.uncertain, options.representation);

    if (kind == PROPERTY_SUPREMUM || kind == PROPERTY_INFIMUM) {
      std::vector<BoundLine> bounds;
      for (int32_t i = 1; i < job.formulaCount(); ++i) {
        const ZYNT::expression_t source = job.getFormulaSource(i);
        const SupInfRecord& record = supInfBounds[i - 1];
        bounds.push_back(BoundLine{source.text(), source.valueType().hasKind(ZYNT::TYPE_CLOCK), record.low, record.high,
                                   record.seen});
      }
      feedbackText = supInfResultText(kind == PROPERTY_SUPREMUM, job.getFormulaSource(0).text(), bounds);
    } else if (statistical && kind != PROPERTY_SIMULATION) {
      feedbackText += statisticalResultText(kind, verdict, job.value, job.maximum, options);
    }
    job.setStatus(statusOfVerdict(verdict));
  } catch (const CannotEvaluateExpression& e) {
    // The model's error list is emptied when the query command ends: the
    // result text carries the reason to the client.
    document->recordError(e.position().start, e.position().end, e.what());
    feedbackText += failureResultText(e.what());
    job.setStatus(JOB_ERROR);
  } catch (const CompileError& e) {
    document->recordError(e.position().start, e.position().end, e.what());
    feedbackText += failureResultText(e.what());
    job.setStatus(JOB_ERROR);
  } catch (const std::bad_alloc&) {
    // The search stopped halfway: what it stored must not answer the next
    // query, and its memory is better given back now.
    compiledKind = -1;
    reachabilityChecker.reset();
    throw;
  }
}
}  // namespace server
