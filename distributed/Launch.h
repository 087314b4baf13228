#pragma once
// Whether this process was started by the MPI launcher (mpirun), read from
// the environment the launcher gives each process it starts. Nothing here
// touches MPI: a process that was not started so never starts MPI.

#include <cstdint>
#include <functional>
#include <optional>

namespace distributed {
/** A process's place among the processes the launcher started together. */
struct LaunchPlace {
  /** This process's number, 0 .. size - 1; process 0 reads the input and writes the report. */
  int32_t rank = 0;
  /** How many processes the launcher started. */
  int32_t size = 1;
};

/**
 * The place the launcher gave this process (its OMPI_COMM_WORLD_RANK and
 * OMPI_COMM_WORLD_SIZE variables, read through `variable`); none when either
 * is missing or is not a whole decimal number with 0 <= rank < size.
 */
std::optional<LaunchPlace> launchPlace(const std::function<const char*(const char*)>& variable);

/** The same from this process's environment. */
std::optional<LaunchPlace> launchPlace();
}  // namespace distributed
