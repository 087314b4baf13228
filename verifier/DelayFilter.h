#pragma once
// DelayFilter: the stage "delay-filter". It turns the state reached by a
// discrete step into the state after every possible delay: time passes on
// the zone unless a selected process is in an urgent or committed location or
// an urgent synchronisation is enabled among the selected processes, and then
// the invariants of the selected processes' current locations cut the zone.
// A successor whose invariants cannot hold is dropped. Extrapolation comes
// after this stage.

#include <cstdint>

#include "pipeline/stage.h"
#include "storage/Successor.h"

class FilterConfiguration;

class DelayFilter : public pipeline::AbstractFilter<Successor, Successor> {
 public:
  /**
   * verifier:ACTIVEPROC: a byte per process (non-zero selects it), kept
   * as given (not copied, not owned; it must outlive the run), or null for
   * every process. Every other key is ignored.
   */
  void set(const char* key, void* value) override;

  /**
   * Delays the successor's zone in place (unless time may not pass) and
   * applies the invariants. Invariants hold: the successor goes on and its
   * answer is the answer. Violated: the state goes back to its system's
   * pool and the answer is false. An exception from the delay (a clock
   * rate other than 0 or 1) or from the invariants gives the state back
   * before it passes; one from the next stage passes as it is (the state
   * is the next stage's by then). A null item is not forwarded (true).
   */
  bool put(Successor* successor) override;

 private:
  const uint8_t* activeProcesses = nullptr;
};

/** A new DelayFilter selecting every process; owned by the caller. */
pipeline::Connectable* createDelayFilter(FilterConfiguration& configuration, const char* name);
