#pragma once
// The running job of one query, as the stages see it: the receiver of
// progress calls.

#include "base/Object.h"

/**
 * The running job of one query, as the stages see it. The verification
 * driver creates the job before building the pipeline and destroys it after
 * the pipeline is finished; stages hold it without counting it.
 */
class AbstractJob : public base::Object {
 public:
  /**
   * Called once for every item that passes a progress stage. The job
   * counts the calls and now and then sends a progress report to the
   * client. Never fails.
   */
  virtual void progress() = 0;
};
