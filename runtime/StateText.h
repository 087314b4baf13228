#pragma once
// How states are turned into text.
//
// The protocol form of a symbolic state (SymbolicState::writeZone) is what
// the server sends the client in simulation and trace replies; the client
// parses it, so every number and separator is fixed. "\n" is a line feed.
//   1. Per process, the location's index within its process and a blank;
//      then "\n.\n".
//   2. The constraints of the first zone, each as "i j b\n.\n" with i the
//      row clock, j the column clock and b the client's bound encoding: the
//      zone library's raw bound XOR 1 (x_i - x_j <= c is 2c, < c is 2c + 1).
//      Full format (minimal false): every finite entry, row by row, the
//      diagonal included. Minimal format: on a copy of the zone from which
//      every bound of the hidden clock was removed, exactly the entries the
//      zone library's minimal-graph analysis marks. In both formats no entry
//      in the hidden clock's row or column is written. Then ".\n".
//   3. The value of every state variable (the system's stateVariables, in
//      order) and of every meta variable whose name does not begin with "#",
//      each followed by a blank; then "\n.\n".
// The state itself is never changed.
//
// The diagnostic forms (SymbolicState::print and printZone, the discrete
// state's printers) serve debugging output; SystemClockAccessor names the
// model's clocks for the zone library's printers.

#include <cstdint>
#include <string>
#include <vector>

#include "dbm/ClockAccessor.h"

class PublicState;
class System;

// The clock that state output leaves out: the auxiliary clock "#tau" the
// verification driver adds for fastest traces, or -1 when there is none.
// Process-wide; written by the driver only.
extern int tauClockIndex;

class SystemClockAccessor : public dbm::ClockAccessor {
 public:
  // Entry i of the map is the clock number the clock variable of clock i
  // evaluates to on the state (entries that evaluate negative stay unset).
  // The system must outlive the accessor.
  SystemClockAccessor(const System* system, PublicState* state);

  // The name of the clock variable that map[clock] designates. Bug for a
  // clock outside the system or an unset entry.
  std::string clockName(uint32_t clock) const override;

 private:
  const System* system;
  std::vector<int> map;
};
