/*
 * Implements the channel bit vectors of a location, the operations that fill a location's data,
 * and the store that constructs all locations in one mapped block. The store must be reserved
 * before the first add, because a location's address has to stay valid until the store dies. Live
 * variables and active clocks are computed here from sets and bounds that callers supply.
 */
#include "runtime/Location.h"

#include <sys/mman.h>

#include <algorithm>
#include <cassert>
#include <iterator>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "base/Exceptions.h"
#include "dbm/bounds.h"
#include "runtime/Edge.h"
#include "runtime/RuntimeErrors.h"

// ---- ChannelPair

void ChannelPair::reset(std::size_t channels) {
  bits_ = channels;
  // Rounds up to whole words: 32 channels take one word, 33 take two, 0 none.
  receive_.assign((channels + 31) / 32, 0);
  send_.assign((channels + 31) / 32, 0);
}

std::size_t ChannelPair::word(std::size_t position) const {
  assert(position < bits_);
  return position / 32;
}

void ChannelPair::markSync(int id) {
  assert(id != 0);
  if (id < 0) {
    // Widened to 64 bits before negating, since the smallest int has no positive counterpart in 32
    // bits. Id -3 marks receive bit 2, and id 3 marks send bit 2.
    markReceive(static_cast<std::size_t>(-static_cast<int64_t>(id) - 1));
  } else {
    markSend(static_cast<std::size_t>(id) - 1);
  }
}

// Compares 32 channels per step. The loop runs over this pair's words and indexes the other's with
// the same number, so a smaller other pair would be read past its end.
bool ChannelPair::meets(const ChannelPair& other) const {
  assert(other.bits_ == bits_);
  for (std::size_t w = 0; w < receive_.size(); ++w) {
    if ((receive_[w] & other.send_[w]) != 0 || (send_[w] & other.receive_[w]) != 0) {
      return true;
    }
  }
  return false;
}

bool ChannelPair::anySet() const {
  for (std::size_t w = 0; w < receive_.size(); ++w) {
    if ((receive_[w] | send_[w]) != 0) {
      return true;
    }
  }
  return false;
}

bool ChannelPair::sendsMeet(const uint32_t* bits) const {
  for (std::size_t w = 0; w < send_.size(); ++w) {
    if ((send_[w] & bits[w]) != 0) {
      return true;
    }
  }
  return false;
}

// ---- Location

Location::Location(int index, int processIndex, int localIndex, std::string name, bool committed, bool urgent)
    : index(index),
      localIndex(localIndex),
      committed(committed),
      urgent(urgent),
      name(std::move(name)),
      processIndex(processIndex) {}

Location::~Location() = default;

void Location::accept(ModelVisitor& visitor) { visitor.visitLocation(*this); }

void Location::setInvariant(ExpressionRef expression, std::string text) {
  invariant = std::move(expression);
  invariantText = std::move(text);
  // A null invariant is stored as it is and adds no live variables.
  if (invariant != nullptr) {
    liveVariables.insert(invariant->reads);
  }
}

void Location::setExponentialRate(ExpressionRef expression, std::string text) {
  exponentialRate = std::move(expression);
  exponentialRateText = std::move(text);
}

void Location::setAuxiliaryExpression(ExpressionRef expression) { auxiliaryExpression = std::move(expression); }

void Location::addClockRate(ExpressionRef clock, ExpressionRef rate, bool realRate) {
  rates.push_back(ClockRate{std::move(clock), std::move(rate), realRate});
}

void Location::resetChannelPairs(std::size_t channelCount) {
  channels.reset(channelCount);
  urgentChannels.reset(channelCount);
}

void Location::addUrgentEdge(Edge* edge) { urgentEdges.emplace_back(edge); }

void Location::addUrgentBroadcastSend(Edge* edge) { urgentBroadcastSends.emplace_back(edge); }

bool Location::addLiveVariables(const std::set<int>& variables) {
  return liveVariables.insert(variables.begin(), variables.end());
}

// Propagates liveness backwards over an assignment: live {2, 5, 7} with written {5} carries {2,
// 7}. set_difference needs both inputs sorted. The result goes to a separate vector first, so the
// insertion never reads from the set it changes, even when `live` is this location's own.
bool Location::addLiveFrom(const IndexSet& live, const std::set<int>& written) {
  std::vector<int> carried;
  std::set_difference(live.begin(), live.end(), written.begin(), written.end(), std::back_inserter(carried));
  return liveVariables.insert(carried.begin(), carried.end());
}

void Location::computeActiveClocks(int clocks) {
  const std::size_t count = clocks > 0 ? static_cast<std::size_t>(clocks) : 0;
  // assign also clears bits left by an earlier computation, so the loop only has to set bits.
  activeClocks.assign((count + 31) / 32, 0);
  auto boundOf = [](const std::map<int, int32_t>& bounds, int clock) {
    auto found = bounds.find(clock);
    // A clock missing from a map counts as unbounded there; one missing from both stays inactive.
    return found == bounds.end() ? dbm::NO_BOUND : found->second;
  };
  for (int k = 0; k < clocks; ++k) {
    if (std::max(boundOf(extrapolation.lower, k), boundOf(extrapolation.upper, k)) > dbm::NO_BOUND) {
      // With 40 clocks there are two words, and a bound on clock 33 sets bit 1 of the second.
      activeClocks[static_cast<std::size_t>(k) / 32] |= 1u << (k % 32);
    }
  }
}

void Location::dump(std::ostream& out) const { out << "{ " << invariantText << "}\n"; }

// ---- LocationStore

// The store's memory is mapped as address space only: pages are committed as
// locations are constructed in them, so the reservation for a whole model
// costs nothing until the locations exist.
namespace {

Location* mapLocations(std::size_t n) {
  // mmap rejects a length of zero, so an empty reservation is a null pointer, which unmapLocations
  // ignores.
  if (n == 0) {
    return nullptr;
  }
  void* memory =
      mmap(nullptr, n * sizeof(Location), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  // mmap reports failure with MAP_FAILED, which is not null.
  if (memory == MAP_FAILED) {
    throw std::bad_alloc();
  }
  return static_cast<Location*>(memory);
}

void unmapLocations(Location* items, std::size_t n) {
  if (items != nullptr) {
    munmap(items, n * sizeof(Location));
  }
}

}  // namespace

LocationStore::~LocationStore() {
  // The destructors read the locations' members, so they must run while the memory is still
  // mapped.
  destroyAll();
  unmapLocations(items_, capacity_);
}

void LocationStore::reserve(std::size_t n) {
  if (n > MAX_LOCATIONS) {
    throw RuntimeError("Cannot handle systems with more than 16777216 locations");
  }
  if (size_ != 0) {
    throw Bug("LocationStore::reserve() after locations were added");
  }
  if (n == capacity_) {
    return;
  }
  // Maps the new block before releasing the old one: if mapping throws, the store keeps its
  // previous reservation. No location needs moving, as size_ is 0 here.
  Location* fresh = mapLocations(n);
  unmapLocations(items_, capacity_);
  items_ = fresh;
  capacity_ = n;
}

Location& LocationStore::add(int processIndex, int localIndex, std::string name, bool committed, bool urgent) {
  if (size_ == capacity_) {
    throw Bug("LocationStore::add() beyond the reserved number of locations");
  }
  // The index is the slot number; it fits an int because reserve caps the capacity. size_ grows
  // only after construction succeeds, so destroyAll never touches a slot whose constructor threw.
  Location* location = std::construct_at(items_ + size_, static_cast<int>(size_), processIndex, localIndex,
                                         std::move(name), committed, urgent);
  ++size_;
  return *location;
}

Location& LocationStore::at(std::size_t i) {
  assert(i < size_);
  return items_[i];
}

const Location& LocationStore::at(std::size_t i) const {
  assert(i < size_);
  return items_[i];
}

void LocationStore::destroyAll() {
  for (std::size_t i = 0; i < size_; ++i) {
    std::destroy_at(items_ + i);
  }
  size_ = 0;
}
