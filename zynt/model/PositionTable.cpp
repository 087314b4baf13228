#include "zynt/model/PositionTable.h"

#include <iostream>
#include <stdexcept>

namespace ZYNT {

void PositionTable::add(uint32_t position, int32_t offset, int32_t line, const std::string& path) {
  if (!entries.empty() && position < entries.back().position) {
    throw std::logic_error("Positions must be monotonically increasing");
  }
  entries.push_back({position, offset, line, path});
}

const PositionEntry& PositionTable::find(uint32_t position) const {
  if (entries.empty()) {
    throw std::logic_error("No positions have been added");
  }
  size_t lo = 0;
  size_t hi = entries.size();
  while (lo + 1 < hi) {
    size_t mid = (lo + hi) / 2;
    if (position >= entries[mid].position) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return entries[lo];
}

void PositionTable::dump(std::ostream& out) const {
  for (const PositionEntry& e : entries) {
    out << e.position << ' ' << e.offset << ' ' << e.line << ' ' << e.path << '\n';
  }
}

void PositionTable::dump() const { dump(std::cout); }

}  // namespace ZYNT
