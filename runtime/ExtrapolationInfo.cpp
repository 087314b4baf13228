/*
 * Gathers, by walking expression trees, the largest constants clocks are compared with and the
 * constraints between pairs of clocks. Visits of a location or edge go through collect into the
 * expression's accept, which calls back the visit operations here; these feed the two bound maps
 * and the difference set. transfer rewrites one object's contents for the far side of an
 * assignment, and mergeExcept folds one object into another. Merging only raises bounds or adds
 * constraints, so a repeated propagation can stop once mergeExcept returns false.
 */
#include "runtime/ExtrapolationInfo.h"

#include <algorithm>

#include "dbm/print.h"
#include "runtime/ClockConstraints.h"
#include "runtime/Edge.h"
#include "runtime/Expression.h"
#include "runtime/Location.h"

namespace {
bool raise(std::map<int, int32_t>& bounds, int clock, int32_t value) {
  auto it = bounds.find(clock);
  if (it == bounds.end()) {
    // A value of NO_BOUND or less is not stored, since operator== compares the maps and would tell
    // such an entry from a missing one.
    if (value > dbm::NO_BOUND) {
      bounds.emplace(clock, value);
      return true;
    }
    return false;
  }
  if (it->second < value) {
    it->second = value;
    return true;
  }
  return false;
}

// Raw bound of x_a - x_b < k (strict) or <= k, and of its negation
// x_b - x_a <= -k (strict) or < -k.
dbm::RawBound termBound(int32_t k, bool strict) { return dbm::rawBound(k, strict); }
dbm::RawBound negatedTermBound(int32_t k, bool strict) { return dbm::rawBound(-k, !strict); }
}  // namespace

ExtrapolationInfo::ExtrapolationInfo() : lower{{0, 0}}, upper{{0, 0}} {}

bool ExtrapolationInfo::raiseUpperBound(int clock, int32_t value) { return raise(upper, clock, value); }

bool ExtrapolationInfo::raiseLowerBound(int clock, int32_t value) { return raise(lower, clock, value); }

void ExtrapolationInfo::raiseToLargerSide() {
  for (const auto& [clock, bound] : lower) {
    raise(upper, clock, bound);
  }
  // The upper map already holds the larger values here, so this pass only has to bring lower up to
  // them. With lower {1:3} and upper {1:7, 2:4}, the first pass changes nothing and this one gives
  // lower {1:7, 2:4}.
  for (const auto& [clock, bound] : upper) {
    raise(lower, clock, bound);
  }
}

void ExtrapolationInfo::raiseBoth(int clock, int32_t value) {
  raise(lower, clock, value);
  raise(upper, clock, value);
}

bool ExtrapolationInfo::mergeExcept(const ExtrapolationInfo& other, const std::set<int>& excluded) {
  bool changed = false;
  for (const auto& [clock, bound] : other.lower) {
    if (!excluded.contains(clock)) {
      // raise stands left of || so that it runs for every clock let through; on the right it would
      // be skipped once changed is true.
      changed = raise(lower, clock, bound) || changed;
    }
  }
  for (const auto& [clock, bound] : other.upper) {
    if (!excluded.contains(clock)) {
      changed = raise(upper, clock, bound) || changed;
    }
  }
  const bool covered = std::includes(differences.begin(), differences.end(), other.differences.begin(),
                                     other.differences.end(), ConstraintOrder());
  if (!covered) {
    differences.insert(other.differences.begin(), other.differences.end());
    changed = true;
  }
  return changed;
}

// With lower {1:10}, assigned {1} and read {2,3}, the result gets lower bound 10 for clocks 2 and
// 3. An empty read set leaves just the constructor's entries for clock 0.
ExtrapolationInfo ExtrapolationInfo::transfer(const std::set<int>& assigned, const std::set<int>& read) const {
  ExtrapolationInfo result;
  for (const auto& [clock, bound] : lower) {
    if (assigned.contains(clock)) {
      for (int r : read) {
        raise(result.lower, r, bound);
      }
    }
  }
  for (const auto& [clock, bound] : upper) {
    if (assigned.contains(clock)) {
      for (int r : read) {
        raise(result.upper, r, bound);
      }
    }
  }
  for (const dbm::Constraint& c : differences) {
    const bool iAssigned = assigned.contains(c.i);
    const bool jAssigned = assigned.contains(c.j);
    // Either side may come from any read clock, so each ordered pair is entered: for read {2,3},
    // both x2-x3 and x3-x2 with the same bound. A single read clock yields nothing.
    if (iAssigned && jAssigned) {
      for (int e : read) {
        for (int f : read) {
          if (e != f) {
            result.differences.insert({e, f, c.bound});
          }
        }
      }
    } else if (iAssigned) {
      for (int e : read) {
        if (e != c.j) {
          result.differences.insert({e, c.j, c.bound});
        }
      }
    } else if (jAssigned) {
      for (int e : read) {
        if (e != c.i) {
          result.differences.insert({c.i, e, c.bound});
        }
      }
    }
  }
  return result;
}

void ExtrapolationInfo::collect(const Expression* expression) {
  if (expression != nullptr) {
    expression->accept(*this);
  }
}

void ExtrapolationInfo::visitLocation(Location& location) { collect(location.invariant); }

void ExtrapolationInfo::visitEdge(Edge& edge) {
  collect(edge.clockGuard);
  collect(edge.update);
}

void ExtrapolationInfo::visitSimpleConstraintExpr(const SimpleConstraintExpr& expression) {
  const dbm::Constraint& c = expression.constraint;
  const int32_t value = dbm::rawValue(c.bound);
  if (c.i == 0) {
    // A lower bound on x_j: only a bound that excludes 0 or below matters.
    if (c.bound <= 0) {
      // x_j >= 5 arrives as x_0 - x_j <= -5, so value is -5 and the bound raised to is 5.
      raise(lower, c.j, -value);
    }
  } else if (c.j == 0) {
    if (value >= 0) {
      raise(upper, c.i, value);
    }
  } else if (c.i != c.j) {
    // The sign picks the clock that must run ahead: x_i - x_j <= 5 raises clock i to 5, while x_i
    // - x_j <= -3 raises clock j to 3.
    if (value > 0) {
      raiseBoth(c.i, value);
    } else if (value < 0) {
      raiseBoth(c.j, -value);
    } else {
      raiseBoth(c.i, 0);
      raiseBoth(c.j, 0);
    }
    differences.insert(c);
  }
}

void ExtrapolationInfo::visitClockExpr(const ClockExpr& expression) {
  for (const ClockConstraint& term : expression.getTerms()) {
    const int32_t lo = term.boundMin;
    const int32_t hi = term.boundMax;
    // Nothing is evaluated here, so the term stands for each bound from boundMin to boundMax, and
    // the extremes decide which clocks are raised and how far.
    const int32_t mn = std::min(lo, hi);
    const int32_t mx = std::max(lo, hi);
    const bool strict = term.strict != 0;
    if (!term.clocksI.empty() && !term.clocksJ.empty()) {
      if (mx >= 0) {
        for (int a : term.clocksI) {
          raiseBoth(a, mx);
        }
        for (int a : term.clocksI) {
          for (int b : term.clocksJ) {
            if (a != b) {
              // The 64-bit counter can step past hi even when hi is the largest int32_t. A range
              // 3..5 records the pair with 3, 4 and 5, so the set can grow by one entry per pair
              // and bound.
              for (int64_t k = lo; k <= hi; ++k) {
                differences.insert({a, b, termBound(static_cast<int32_t>(k), strict)});
              }
            }
          }
        }
      }
      // A range that spans zero passes both blocks: for -2..4 the clocks in clocksI were raised to
      // 4 above, and those in clocksJ are raised to 2 here.
      if (mn <= 0) {
        if (strict || mn != 0) {
          for (int b : term.clocksJ) {
            raiseBoth(b, -mn);
          }
        }
        for (int a : term.clocksI) {
          for (int b : term.clocksJ) {
            if (a != b) {
              for (int64_t k = lo; k <= hi; ++k) {
                differences.insert({b, a, negatedTermBound(static_cast<int32_t>(k), strict)});
              }
            }
          }
        }
      }
    } else if (!term.clocksI.empty()) {
      for (int a : term.clocksI) {
        raise(upper, a, mx);
      }
    } else if (strict || mn < 0) {
      // The smallest bound gives the largest constant: a range -5..-1 raises the lower bound to 5.
      // A non-strict range starting at 0 excludes no clock value and does not get here.
      for (int b : term.clocksJ) {
        raise(lower, b, -mn);
      }
    }
  }
}

void ExtrapolationInfo::addSupremumClocks(const std::set<int>& clocks) {
  for (int k : clocks) {
    // try_emplace leaves a present entry alone, where raise would replace a finite one.
    lower.try_emplace(k, dbm::BOUND_VALUE_INFINITY);
    upper.try_emplace(k, dbm::BOUND_VALUE_INFINITY);
  }
}

void ExtrapolationInfo::visitClockSupExpr(const ClockSupExpr& expression) { addSupremumClocks(expression.clocks); }

void ExtrapolationInfo::visitClockInfExpr(const ClockInfExpr& expression) { addSupremumClocks(expression.clocks); }

bool ExtrapolationInfo::operator==(const ExtrapolationInfo& other) const {
  auto sameConstraint = [](const dbm::Constraint& a, const dbm::Constraint& b) {
    return a.i == b.i && a.j == b.j && a.bound == b.bound;
  };
  return lower == other.lower && upper == other.upper &&
         std::equal(differences.begin(), differences.end(), other.differences.begin(), other.differences.end(),
                    sameConstraint);
}

std::ostream& operator<<(std::ostream& out, const ExtrapolationInfo& info) {
  out << "Maximum lower bounds: ";
  for (const auto& [clock, bound] : info.lower) {
    out << '(' << clock << ',' << bound << ") ";
  }
  out << std::endl;
  out << "Maximum upper bounds: ";
  for (const auto& [clock, bound] : info.upper) {
    out << '(' << clock << ',' << bound << ") ";
  }
  out << std::endl;
  out << "Difference constraints: ";
  for (const dbm::Constraint& c : info.differences) {
    dbm::printConstraint(out, c);
    out << ' ';
  }
  out << std::endl;
  return out;
}
