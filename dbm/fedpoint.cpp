// Federation points, valuations and delays: the concrete simulator asks
// which delays keep a clock valuation inside a federation.
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "base/hash.h"
#include "dbm/detail/fedlist.h"
#include "dbm/fed.h"
#include "dbm/rawclocks.h"

namespace dbm {

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();

bool isRunning(const uint32_t* stopped, uint32_t i) { return stopped == nullptr || !testBit(stopped, i); }

// p delayed by v: running clocks advance, stopped clocks and clock 0 stay.
void delayPoint(std::vector<double>& out, const double* p, uint32_t dim, double v, const uint32_t* stopped) {
  out[0] = p[0];
  for (uint32_t i = 1; i < dim; ++i) {
    out[i] = isRunning(stopped, i) ? p[i] + v : p[i];
  }
}

// A remaining delay below an exact strict bound r: the nearest double below,
// refined with smaller steps while it would be negative.
double justBelow(double r) {
  double step = 2e-6;
  double below = base::nextDoubleBelow(r, step);
  for (int k = 1; k < 10 && below < 0; ++k) {
    step *= 0.1;
    below = base::nextDoubleBelow(r, step);
  }
  return below;
}

// How long the delayed point q may stay in zone m: the first clock reaching
// the smallest remaining delay decides; with it go its strictness and its
// exact distance from the original point p.
struct Remaining {
  double delay = INF;
  double distance = INF;
  bool strict = true;
};

Remaining remainingDelay(const RawBound* m, uint32_t dim, const double* q, const double* p, const uint32_t* stopped) {
  Remaining best;
  for (uint32_t i = 1; i < dim; ++i) {
    const RawBound upper = m[i * dim];
    if (upper == RAW_INFINITY || !isRunning(stopped, i)) {
      continue;
    }
    const double bound = static_cast<double>(rawValue(upper));
    const double exact = bound - (q[i] - q[0]);
    const double r = isStrict(upper) ? justBelow(exact) : exact;
    if (r < best.delay) {
      best.delay = r;
      best.strict = isStrict(upper);
      best.distance = bound - (p[i] - p[0]);
    }
  }
  return best;
}

}  // namespace

bool fed_t::containsPoint(const double* point, uint32_t dim) const {
  for (const FedNode* node = rec->zones; node != nullptr; node = node->next) {
    if (containsPointRaw(point, node->zone.matrix(), dim)) {
      return true;
    }
  }
  return false;
}

bool fed_t::containsIntPoint(const int32_t* point, uint32_t dim) const {
  for (const FedNode* node = rec->zones; node != nullptr; node = node->next) {
    if (containsIntPointRaw(point, node->zone.matrix(), dim)) {
      return true;
    }
  }
  return false;
}

double* fed_t::pickValuation(double* point, const uint8_t* mask) const {
  if (isEmpty()) {
    throw std::out_of_range("No clock valuation for empty federations");
  }
  return rec->zones->zone.pickValuation(point, mask);
}

bool fed_t::delayToEnter(const double* point, uint32_t dim, double* delay, double* distance, bool* strict,
                         const uint32_t* stopped) const {
  const bool withDistance = distance != nullptr && strict != nullptr;
  if (dim == 1 && !isEmpty()) {
    *delay = 0;
    if (withDistance) {
      *distance = 0;
      *strict = false;
    }
    return true;
  }
  *delay = INF;
  if (withDistance) {
    *distance = INF;
    *strict = true;
  }
  for (const FedNode* node = rec->zones; node != nullptr; node = node->next) {
    double zoneDelay = INF;
    double zoneDistance = INF;
    bool zoneStrict = true;
    node->zone.delayToEnter(point, dim, &zoneDelay, &zoneDistance, &zoneStrict, stopped);
    if (zoneDelay < *delay) {
      *delay = zoneDelay;
      if (withDistance) {
        *distance = zoneDistance;
        *strict = zoneStrict;
      }
    }
  }
  return *delay <= std::numeric_limits<double>::max();
}

bool fed_t::pastToLeave(const double* point, uint32_t dim, double* delay, double limit) const {
  *delay = 0;
  for (const FedNode* node = rec->zones; node != nullptr; node = node->next) {
    double zoneDelay = 0;
    node->zone.pastToLeave(point, dim, &zoneDelay, limit);
    if (zoneDelay > *delay) {
      *delay = zoneDelay;
    }
  }
  return *delay > 0;
}

long double fed_t::pastDelayInside(const double* point, uint32_t dim) const {
  if (dim < 2) {
    return 0;
  }
  // The delay back in time that zone m allows from point q.
  auto inside = [dim](const RawBound* m, const double* q) {
    long double d = INFINITY;
    for (uint32_t i = 1; i < dim; ++i) {
      const RawBound lower = m[i];
      long double li = q[i] - static_cast<long double>(-rawValue(lower));
      if (isStrict(lower)) {
        li -= 0.5L;
      }
      d = std::min(d, li);
    }
    return d;
  };
  const FedNode* current = nullptr;
  for (const FedNode* node = rec->zones; node != nullptr && current == nullptr; node = node->next) {
    if (containsPointRaw(point, node->zone.matrix(), dim)) {
      current = node;
    }
  }
  if (current == nullptr) {
    return 0;
  }
  long double delay = inside(current->zone.matrix(), point);
  if (!(delay > 0)) {
    return 0;
  }
  // Continue into zones whose upper bounds reach the current zone's lower
  // bounds, while the delay grows.
  std::vector<double> moved(dim);
  for (bool grown = true; grown;) {
    grown = false;
    const RawBound* z = current->zone.matrix();
    for (const FedNode* g = rec->zones; g != nullptr; g = g->next) {
      if (g == current) {
        continue;
      }
      const RawBound* gm = g->zone.matrix();
      bool reaches = true;
      for (uint32_t i = 2; i < dim && reaches; ++i) {
        reaches = gm[i * dim] >= 1 - z[i] && (gm[i * dim] == RAW_INFINITY || point[i] <= rawValue(gm[i * dim]) + 0.5);
      }
      if (!reaches) {
        continue;
      }
      moved[0] = point[0];
      for (uint32_t i = 1; i < dim; ++i) {
        moved[i] = static_cast<double>(point[i] - delay);
      }
      if (!containsPointRaw(moved.data(), gm, dim)) {
        continue;
      }
      const long double further = delay + inside(gm, moved.data());
      if (further > delay) {
        delay = further;
        current = g;
        grown = true;
        break;
      }
    }
  }
  return delay;
}

bool fed_t::delayRange(const double* point, uint32_t dim, double* entry, double* exit, double* entryDistance,
                       bool* entryStrict, double* exitDistance, bool* exitStrict, const uint32_t* stopped) const {
  const bool entryPair = entryDistance != nullptr && entryStrict != nullptr;
  const bool exitPairGiven = exitDistance != nullptr && exitStrict != nullptr;
  const bool exitPair = entryPair && exitPairGiven;
  if (!delayToEnter(point, dim, entry, entryPair ? entryDistance : nullptr, entryPair ? entryStrict : nullptr,
                    stopped)) {
    *exit = 0;
    if (exitPairGiven) {
      *exitDistance = 0;
      *exitStrict = false;
    }
    return false;
  }
  *exit = *entry;
  double lastDistance = 0;
  if (exitPair) {
    *exitStrict = *entryStrict;
    *exitDistance = *entryStrict ? base::nextDoubleAbove(*entryDistance, 2e-6) : *entryDistance;
    lastDistance = *entryDistance;
  }
  auto setUnbounded = [&] {
    *exit = INF;
    if (exitPair) {
      *exitDistance = INF;
      *exitStrict = true;
    }
  };

  // v: the delay reached so far, where the last zone ends. A zone that
  // continues that one across its boundary need not contain the point
  // delayed by v: after a strict upper bound v stops just below the bound and
  // the next zone may start exactly at it; after a non-strict bound the next
  // zone may start just above it. `probe` is that second delay to try.
  double v = *entry;
  double probe = 0;
  bool haveProbe = false;
  const FedNode* last = nullptr;
  std::vector<double> q(dim);
  for (const FedNode* node = rec->zones; node != nullptr;) {
    if (node == last) {
      node = node->next;
      continue;
    }
    const RawBound* m = node->zone.matrix();
    double from = v;
    delayPoint(q, point, dim, v, stopped);
    if (!containsPointRaw(q.data(), m, dim)) {
      if (!haveProbe) {
        node = node->next;
        continue;
      }
      delayPoint(q, point, dim, probe, stopped);
      if (!containsPointRaw(q.data(), m, dim)) {
        node = node->next;
        continue;
      }
      from = probe;
    }
    if (dim < 2) {
      setUnbounded();
      return true;
    }
    const Remaining r = remainingDelay(m, dim, q.data(), point, stopped);
    if (r.delay == INF) {
      setUnbounded();
      return true;
    }
    const double c = from + r.delay;
    if (!(c > *exit)) {
      node = node->next;
      continue;
    }
    *exit = c;
    if (exitPair && r.distance >= lastDistance) {
      *exitDistance = r.distance;
      *exitStrict = r.strict;
      lastDistance = r.distance;
    }
    v = c;
    probe = r.strict ? r.distance : base::nextDoubleAbove(r.distance, 2e-6);
    haveProbe = true;
    last = node;
    node = rec->zones;
  }
  return true;
}

}  // namespace dbm
