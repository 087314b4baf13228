#pragma once
// A system's only process, with one location "l0" that is also its initial
// location: the smallest discrete part around which the storage benchmarks
// and tests build their zones.

#include "runtime/Location.h"
#include "runtime/Process.h"
#include "runtime/System.h"

namespace benchmodels {

// Adds process 1 "P" with its location to `system` (whose clocks and
// variables are already added) and returns it; the system holds it.
inline Process* addOneLocationProcess(System& system) {
  system.reserveLocations(1);
  Process* process = new Process(1, "P");
  system.addProcess(process);
  Location& location = system.locations().add(process->pid, 0, "l0", false, false);
  process->setLocationAt(0, &location);
  system.addLocationVariable(process->pid, &location);
  process->initialLocation = process->locations[0];
  return process;
}

}  // namespace benchmodels
