#include "verifier/LeadsToChecker.h"

#include "base/Exceptions.h"
#include "pipeline/AbstractJob.h"
#include "pipeline/keys.h"
#include "runtime/Expression.h"
#include "runtime/SymbolicState.h"
#include "runtime/System.h"
#include "verifier/LivenessChecker.h"

namespace {
/** The job's formula `i`, counted; the constant true where the job has none. */
ExpressionRef formulaOf(const AbstractJob& job, int32_t i) {
  Expression* formula = job.getFormula(i);
  return formula != nullptr ? ExpressionRef(formula) : ExpressionRef(new Constant(1));
}
}  // namespace

bool LeadsToChecker::Gate::put(Successor* item) {
  if (item == nullptr) {
    return true;
  }
  if (stopped) {
    System::releaseState(item->state);
    return false;
  }
  return output->put(item);
}

LeadsToChecker::LeadsToChecker(pipeline::Filter<Successor, Successor>* search, FilterConfiguration& configuration)
    : search(search) {
  liveness = createLivenessChecker(configuration);
  if (liveness != nullptr) {
    members.add(liveness);
  }
}

LeadsToChecker::~LeadsToChecker() = default;

void LeadsToChecker::set(const char* key, void* value) {
  if (key == verifier::JOB && value != nullptr) {
    const auto& job = *static_cast<const AbstractJob*>(value);
    if (search != nullptr) {
      pipeline::give(*search, verifier::SUP_FEEDBACK, nullptr);
      const ExpressionRef p = formulaOf(job, 0);
      pipeline::give(*search, verifier::EXPRESSION, p.get());
    }
    if (liveness != nullptr) {
      const ExpressionRef notQ = formulaOf(job, 1);
      pipeline::give(*liveness, verifier::EXPRESSION, notQ.get());
    }
  }
  if (key == verifier::STOP) {
    gate.stopped = true;
  }
  if (search != nullptr) {
    search->set(key, value);
  }
  // The check's figures are the outer search's: the inner searches neither
  // register statistics nor count their states as progress.
  if (key == verifier::STATISTICS) {
    return;
  }
  if (key == verifier::SILENT) {
    bool silent = true;
    CompoundFilter::set(key, &silent);
    return;
  }
  CompoundFilter::set(key, value);
}

void LeadsToChecker::prepare() {
  if (search == nullptr) {
    throw Bug("The leads-to checker has no reachability search");
  }
  if (liveness == nullptr || !liveness->complete()) {
    throw Bug("The leads-to checker lacks a complete liveness checker");
  }
  if (output == nullptr) {
    throw Bug("The leads-to checker has no result sink");
  }
  search->connect(&gate);
  gate.connect(liveness);
  liveness->connect(output);
  search->prepare();
  CompoundFilter::prepare();
}

bool LeadsToChecker::put(Successor* initial) {
  if (search == nullptr) {
    System::releaseState(initial->state);
    throw Bug("The leads-to checker has no reachability search");
  }
  gate.stopped = false;
  return search->put(initial);
}

void LeadsToChecker::finish() {
  if (search != nullptr) {
    search->finish();
  }
  CompoundFilter::finish();
}

LeadsToChecker* createLeadsToChecker(pipeline::Filter<Successor, Successor>* search,
                                     FilterConfiguration& configuration) {
  return new LeadsToChecker(search, configuration);
}
