/*
 * Stores channels in the order they are added, so that an id is found at index id - 1, and counts
 * the urgent ones along the way; clear() resets both together.
 */
#include "runtime/ChannelTable.h"

#include <cassert>
#include <utility>

ChannelTable& ChannelTable::global() {
  static ChannelTable table;
  return table;
}

int ChannelTable::add(bool urgent, bool broadcast, std::string name) {
  const int id = static_cast<int>(channels_.size()) + 1;
  channels_.push_back(ChannelEntry{id, urgent, broadcast, std::move(name)});
  if (urgent) {
    ++urgentCount_;
  }
  return id;
}

void ChannelTable::clear() {
  channels_.clear();
  urgentCount_ = 0;
}

const ChannelEntry& ChannelTable::channel(int id) const {
  assert(id >= 1 && static_cast<std::size_t>(id) <= channels_.size());
  return channels_[static_cast<std::size_t>(id) - 1];
}

void ChannelTable::print(std::ostream& out) const {
  out << "Number of channels: " << channels_.size() << '\n';
  for (std::size_t i = 0; i < channels_.size(); ++i) {
    // Prints the position, not the id: the channel with id 3 shows 2.
    out << "  " << channels_[i].name << " (" << (channels_[i].urgent ? "true" : "false") << ", " << i << ")\n";
  }
}
