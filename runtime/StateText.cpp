/*
 * Turns a symbolic state into the client's protocol text or into readable diagnostic text, and
 * maps clock numbers to variable names. Both forms walk a zone's matrix, whose entry i * dim + j
 * bounds x_i - x_j. The protocol form writes only the first zone of the federation, with clock
 * numbers; the diagnostic form writes every zone, joined by "or", with names from the system's
 * clock table. SystemClockAccessor instead looks names up through a map it builds once from a
 * state.
 */
#include "runtime/StateText.h"

#include <string>

#include "base/Exceptions.h"
#include "dbm/encoding.h"
#include "runtime/Location.h"
#include "runtime/SymbolicState.h"
#include "runtime/System.h"
#include "runtime/Variable.h"
#include "runtime/detail/StackBuffer.h"

int tauClockIndex = -1;

namespace {

// The returned reference is scratch itself, so the name lasts only until the caller's string is
// written again.
const std::string& clockVariableName(const System& system, std::size_t clock, std::string& scratch) {
  scratch = system.variables()[static_cast<std::size_t>(system.clocks()[clock])]->getName();
  return scratch;
}

// The protocol line of one entry: the client reads the strictness bit the
// other way round.
void writeEntry(std::ostream& out, uint32_t i, uint32_t j, dbm::RawBound bound) {
  // For example, x_i - x_j <= 5 has the raw bound 11 and is sent as 10, while < 5 has the raw
  // bound 10 and is sent as 11.
  out << i << ' ' << j << ' ' << (bound ^ 1) << "\n.\n";
}

}  // namespace

void SymbolicState::writeZone(std::ostream& out, bool minimal) const {
  assertZoneAssigned();
  if (zone.isEmpty()) {
    throw Bug("SymbolicState::writeZone() of a state without zones");
  }
  for (int p = 0; p < processCount; ++p) {
    out << locations[p]->localIndex << ' ';
  }
  out << "\n.\n";

  const dbm::dbmref_t& first = zone.firstNode()->zone;
  const uint32_t dim = first.dim();
  const bool hasHidden = tauClockIndex >= 0 && static_cast<uint32_t>(tauClockIndex) < dim;
  // Without a hidden clock this is dim, a value no index reaches, so the tests below leave nothing
  // out.
  const uint32_t hidden = hasHidden ? static_cast<uint32_t>(tauClockIndex) : dim;
  if (!minimal) {
    const dbm::RawBound* m = first.matrix();
    for (uint32_t i = 0; i < dim; ++i) {
      for (uint32_t j = 0; j < dim; ++j) {
        const dbm::RawBound bound = m[i * dim + j];
        if (i != hidden && j != hidden && dbm::isFinite(bound)) {
          writeEntry(out, i, j, bound);
        }
      }
    }
  } else {
    // The copy shares the block until the hidden clock's bounds go.
    dbm::dbmref_t copy = first;
    if (hasHidden) {
      // This must precede the analysis: the minimal graph could otherwise express a bound between
      // two visible clocks through the hidden one, and skipping the hidden row and column would
      // then lose that bound.
      copy.unconstrainClock(hidden);
    }
    // Taken only after the change above, since changing a shared block can give the copy a block
    // of its own.
    const dbm::RawBound* m = copy.matrix();
    runtime::detail::StackBuffer<uint32_t, 64> bits(dbm::bitWords(dim * dim));
    dbm::analyzeMinimalGraph(m, dim, bits.data());
    for (uint32_t i = 0; i < dim; ++i) {
      for (uint32_t j = 0; j < dim; ++j) {
        if (i != hidden && j != hidden && dbm::testBit(bits.data(), i * dim + j)) {
          writeEntry(out, i, j, m[i * dim + j]);
        }
      }
    }
  }
  out << ".\n";

  // The variables' getValue takes the writable interface; nothing is written.
  auto* self = const_cast<SymbolicState*>(this);
  for (int index : system->stateVariables()) {
    out << system->variables()[static_cast<std::size_t>(index)]->getValue(self) << ' ';
  }
  for (int index : system->metaVariables()) {
    const Variable& variable = *system->variables()[static_cast<std::size_t>(index)];
    if (variable.getName().rfind('#', 0) != 0) {
      out << variable.getValue(self) << ' ';
    }
  }
  out << "\n.\n";
}

void SymbolicState::print(std::ostream& out, const uint8_t* mask) const {
  out << "\n";
  printLocations(out, mask);
  out << "\n";
  printZone(out);
  out << " ";
  printVariableValues(out);
  out << "\n";
}

void SymbolicState::printZone(std::ostream& out) const {
  assertZoneAssigned();
  const bool several = zone.size() > 1;
  std::string left;
  std::string right;
  for (const dbm::FedNode* node = zone.firstNode(); node != nullptr; node = node->next) {
    if (node != zone.firstNode()) {
      out << " or ";
    }
    if (several) {
      out << "(";
    }
    const uint32_t dim = node->zone.dim();
    const dbm::RawBound* m = node->zone.matrix();
    bool firstConstraint = true;
    auto separate = [&] {
      if (!firstConstraint) {
        out << ", ";
      }
      firstConstraint = false;
    };
    for (uint32_t i = 0; i < dim; ++i) {
      for (uint32_t j = 0; j < dim; ++j) {
        const dbm::RawBound bound = m[i * dim + j];
        if (i == j || !dbm::isFinite(bound)) {
          continue;
        }
        const int32_t c = dbm::rawValue(bound);
        const bool weak = dbm::isNonStrict(bound);
        if (i > 0) {
          separate();
          out << clockVariableName(*system, i, left);
          if (j > 0) {
            out << "-" << clockVariableName(*system, j, right);
          }
          out << (weak ? "<=" : "<") << c;
        } else if (c != 0 || !weak) {
          // A lower bound; x >= 0 holds for every clock and is left out.
          separate();
          // Row 0 bounds 0 - x_j, so the sign and the relation turn round: an entry < -3 prints as
          // x>3. A strict zero bound also gets here and prints as x>0.
          out << clockVariableName(*system, j, right) << (weak ? ">=" : ">") << -c;
        }
      }
    }
    if (several) {
      out << ")";
    }
  }
}

SystemClockAccessor::SystemClockAccessor(const System* system, PublicState* state)
    : system(system), map(system->clockCount(), -1) {
  for (std::size_t i = 0; i < map.size(); ++i) {
    const int32_t clock = system->variables()[static_cast<std::size_t>(system->clocks()[i])]->getValue(state);
    if (clock >= 0) {
      map[i] = clock;
    }
  }
}

std::string SystemClockAccessor::clockName(uint32_t clock) const {
  // The first test guards the map reads in the other two; the last keeps a clock value beyond the
  // system's table from indexing it below.
  if (clock >= map.size() || map[clock] < 0 || static_cast<std::size_t>(map[clock]) >= system->clockCount()) {
    throw Bug("SystemClockAccessor: clock " + std::to_string(clock) + " has no name");
  }
  const std::size_t designated = static_cast<std::size_t>(map[clock]);
  return system->variables()[static_cast<std::size_t>(system->clocks()[designated])]->getName();
}
