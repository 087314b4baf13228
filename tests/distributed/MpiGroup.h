#pragma once
// The one group of processes of a test program that the MPI launcher runs
// on several processes: MPI starts once per process, with the first case
// that asks for it.

#include "distributed/ProcessGroup.h"

namespace testsupport {
inline distributed::ProcessGroup& mpiGroup() {
  static distributed::ProcessGroup group;
  return group;
}
}  // namespace testsupport
