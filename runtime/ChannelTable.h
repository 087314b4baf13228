#pragma once

// ChannelTable: the channels of the current model with their urgent and
// broadcast properties. A channel's id is its position plus one;
// synchronisation expressions (+id sends, -id receives), priorities and IO
// declarations name channels by that id.
//
// The table is process-wide (ChannelTable::global()): the compiler adds the
// channels of a model, every engine reads them, and the driver clears the
// table when it drops its compiled model. Searches only read it, so
// concurrent searches share it without a lock; adding and clearing belong to
// the one thread that compiles or drops the model while no search runs.

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

struct ChannelEntry {
  int id;  // position + 1
  bool urgent;
  bool broadcast;
  std::string name;
};

class ChannelTable {
 public:
  /** The process-wide table of the current model. */
  static ChannelTable& global();

  /** Appends a channel and answers its id (1 + the number of channels before it). */
  int add(bool urgent, bool broadcast, std::string name);

  /** Removes every channel; the next one added gets id 1 again. */
  void clear();

  /** Number of channels. */
  std::size_t size() const { return channels_.size(); }

  /** The channel of the id; 1 <= id <= size() is the caller's duty (asserted in debug builds). */
  const ChannelEntry& channel(int id) const;

  /**
   * Number of urgent channels; the urgency tests of the states skip their
   * channel search when it is 0.
   */
  int urgentCount() const { return urgentCount_; }

  /**
   * A listing for debugging: "Number of channels: " and the count, then one
   * line per channel: "  " name " (" urgent flag as true/false ", " position ")".
   */
  void print(std::ostream& out) const;

 private:
  std::vector<ChannelEntry> channels_;
  int urgentCount_ = 0;
};
