#pragma once
// Locations of the compiled model and the one store that holds them all.
//
// A Location is one location of one process: its flags, invariant, clock
// rates and exponential rate (set by the compiler), the data the process
// set-up derives for the exploration (channels and urgent edges leaving it,
// whether a back edge enters it, extrapolation bounds, live variables,
// active clocks), the work fields of the distance-guided search and the
// statistics counters of concrete runs.
//
// Every location of every process lives by value in the system's
// LocationStore. The store is reserved once for the total number of
// locations before the first one is added and never grows or moves after
// that, so processes, edges, states and location variables hold plain
// pointers into it for the life of the system. Locations are not counted
// and not copyable.

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "runtime/Expression.h"
#include "runtime/ExtrapolationInfo.h"
#include "runtime/IndexSet.h"
#include "runtime/ModelVisitor.h"

class Edge;

// Channels of synchronisations as two bit vectors of equal length, one bit
// per channel position (channel id - 1): `receive` and `send`.
// Positions below size() are the caller's duty (asserted in debug builds).
class ChannelPair {
 public:
  // Both vectors become `channels` zero bits.
  void reset(std::size_t channels);
  std::size_t size() const { return bits_; }

  void markReceive(std::size_t position) { receive_[word(position)] |= mask(position); }
  void markSend(std::size_t position) { send_[word(position)] |= mask(position); }
  void clearReceive(std::size_t position) { receive_[word(position)] &= ~mask(position); }
  void clearSend(std::size_t position) { send_[word(position)] &= ~mask(position); }
  bool receives(std::size_t position) const { return (receive_[word(position)] & mask(position)) != 0; }
  bool sends(std::size_t position) const { return (send_[word(position)] & mask(position)) != 0; }

  // Marks a synchronisation id: -e receives on channel e (receive bit e-1),
  // +e sends on it (send bit e-1). id 0 is not a synchronisation (asserted).
  void markSync(int id);

  // True when this pair's receive bits share a bit with other's send bits or
  // this pair's send bits with other's receive bits. Both pairs must have the
  // same size.
  bool meets(const ChannelPair& other) const;
  // True when some bit of either vector is set.
  bool anySet() const;
  // True when the send bits share a bit with `bits` (bit k of the array, in
  // 32-bit words, stands for position k; at least (size()+31)/32 words).
  bool sendsMeet(const uint32_t* bits) const;

 private:
  std::size_t word(std::size_t position) const;
  static uint32_t mask(std::size_t position) { return 1u << (position % 32); }

  std::size_t bits_ = 0;
  std::vector<uint32_t> receive_;
  std::vector<uint32_t> send_;
};

class Location : public ModelElement {
 public:
  // One clock-rate record of the invariant: clock' == rate.
  struct ClockRate {
    ExpressionRef clock;  // answers a clock number
    ExpressionRef rate;   // real-valued when realRate
    bool realRate;
  };

  // Position in the location store (unique over the whole system).
  int index;
  // Position within its process (the order of the template's locations).
  int localIndex;
  bool committed;
  bool urgent;
  // Set by the process set-up when a back edge of the depth-first search from
  // the initial location enters this location.
  bool loopEntry = false;
  std::string name;

  // Channels of the non-broadcast synchronisations of the outgoing edges, and
  // the urgent ones among them (set-up).
  ChannelPair channels;
  ChannelPair urgentChannels;
  // Outgoing edges with an urgent channel and no broadcast channel, and
  // outgoing edges that send on an urgent broadcast channel (set-up).
  std::vector<ObjectRef<Edge>> urgentEdges;
  std::vector<ObjectRef<Edge>> urgentBroadcastSends;

  // The location's cost rate: an integer expression (the constant 0 when the
  // model gives none).
  ExpressionRef auxiliaryExpression;
  // Clock rates, in the order they were added.
  std::vector<ClockRate> rates;
  // The invariant (the compiler passes the constant true when there is none)
  // and the real-valued exponential rate of leaving the location; either may
  // be null.
  ExpressionRef invariant;
  ExpressionRef exponentialRate;
  std::string invariantText;
  std::string exponentialRateText;
  // pid of the owning process.
  int processIndex;

  // Maximal lower and upper clock bounds and difference constraints that
  // matter from this location on (set-up).
  ExtrapolationInfo extrapolation;
  // One bit per clock with a finite bound here ((clocks+31)/32 words; empty
  // before the set-up).
  std::vector<uint32_t> activeClocks;
  // Indices of the variables that may be read from here on before they are
  // written. After the set-up, locations of a process with equal live sets
  // share one array (runtime/IndexSet.h).
  IndexSet liveVariables;

  // Work fields of the distance-guided search.
  int distance = -1;
  bool distanceMark = false;
  // Statistics of concrete runs.
  int entries = 0;
  double timeSpent = 0.0;

  Location(int index, int processIndex, int localIndex, std::string name, bool committed, bool urgent);
  ~Location() override;
  Location(const Location&) = delete;
  Location& operator=(const Location&) = delete;

  // Calls visitLocation(*this).
  void accept(ModelVisitor& visitor) override;

  // Stores the invariant and its text and adds every variable the invariant
  // reads to the live variables.
  void setInvariant(ExpressionRef expression, std::string text);
  void setExponentialRate(ExpressionRef expression, std::string text);
  void setAuxiliaryExpression(ExpressionRef expression);
  void addClockRate(ExpressionRef clock, ExpressionRef rate, bool realRate);

  // Both channel pairs become `channels` zero bits each.
  void resetChannelPairs(std::size_t channels);
  void addUrgentEdge(Edge* edge);
  void addUrgentBroadcastSend(Edge* edge);

  // Adds every element to the live variables; true when something was new.
  // Locations that shared the old set with this one keep it unchanged.
  bool addLiveVariables(const std::set<int>& variables);
  // Adds every element of `live` that is not in `written`; true when
  // something was new. `live` may be this location's own set (nothing is
  // then new).
  bool addLiveFrom(const IndexSet& live, const std::set<int>& written);

  // activeClocks := (clocks+31)/32 words with bit k set for every clock
  // k < clocks whose larger extrapolation bound (lower or upper) is above
  // "no bound" (-1073741823). Clock 0 always has the bound 0, so it is active.
  void computeActiveClocks(int clocks);
  bool isClockActive(int clock) const {
    return (activeClocks[static_cast<std::size_t>(clock) / 32] & (1u << (clock % 32))) != 0;
  }

  // Debugging dump: "{ " invariantText "}" and a newline.
  void dump(std::ostream& out) const;
};

// All locations of a system, by value, at stable addresses. The reservation
// takes address space only; memory is committed page by page as locations
// are added, so reserving for the limit costs nothing until used.
class LocationStore {
 public:
  static constexpr std::size_t MAX_LOCATIONS = 16777216;

  LocationStore() = default;
  ~LocationStore();
  LocationStore(const LocationStore&) = delete;
  LocationStore& operator=(const LocationStore&) = delete;

  // Room for n locations. Raises RuntimeError "Cannot handle systems with more
  // than 16777216 locations" for n > MAX_LOCATIONS, and Bug once a location
  // was added (reserving again would move them).
  void reserve(std::size_t n);

  // Constructs a location at index size() with the given fields (every other
  // member at its initial value) and answers it. Raises Bug beyond the
  // reservation: locations are referenced by address and must never move.
  Location& add(int processIndex, int localIndex, std::string name, bool committed, bool urgent);

  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  // i < size() (asserted in debug builds).
  Location& at(std::size_t i);
  const Location& at(std::size_t i) const;

  Location* begin() { return items_; }
  Location* end() { return items_ + size_; }
  const Location* begin() const { return items_; }
  const Location* end() const { return items_ + size_; }

 private:
  void destroyAll();

  Location* items_ = nullptr;  // raw storage for capacity_ locations
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};
