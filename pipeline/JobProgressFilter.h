#pragma once
// The progress stage: reports every passing item to the running job, then
// forwards it.

#include "pipeline/AbstractJob.h"
#include "pipeline/keys.h"
#include "pipeline/stage.h"

/**
 * Reports every passing item to the running job (verifier::JOB), then
 * forwards it. Reacts to no other key and passes no key on. Without a job
 * the items pass unreported.
 */
template <class T>
class JobProgressFilter : public pipeline::AbstractFilter<T, T> {
 public:
  void set(const char* key, void* value) override { pipeline::take(key, value, verifier::JOB, job); }

  bool put(T* item) override {
    if (job != nullptr) {
      job->progress();
    }
    return this->output->put(item);
  }

 protected:
  AbstractJob* job = nullptr;  // not counted: the job outlives the run
};
