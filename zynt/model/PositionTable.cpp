#include "zynt/model/PositionTable.h"

#include <iostream>
#include <stdexcept>

namespace ZYNT {

void PositionTable::add(uint32_t position, int32_t offset, int32_t line, std::string_view path) {
  if (!rows.empty() && position < rows.back().position) {
    throw std::logic_error("Positions must be monotonically increasing");
  }
  if (paths.empty() || paths.back() != path) {
    paths.emplace_back(path);
  }
  rows.push_back({position, offset, line, static_cast<int32_t>(paths.size() - 1)});
}

PositionEntry PositionTable::find(uint32_t position) const {
  if (rows.empty()) {
    throw std::logic_error("No positions have been added");
  }
  size_t lo = 0;
  size_t hi = rows.size();
  while (lo + 1 < hi) {
    size_t mid = (lo + hi) / 2;
    if (position >= rows[mid].position) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return entry(lo);
}

PositionEntry PositionTable::entry(size_t i) const {
  const Row& r = rows[i];
  return {r.position, r.offset, r.line, paths[r.path]};
}

void PositionTable::dump(std::ostream& out) const {
  for (const Row& r : rows) {
    out << r.position << ' ' << r.offset << ' ' << r.line << ' ' << paths[r.path] << '\n';
  }
}

void PositionTable::dump() const { dump(std::cout); }

}  // namespace ZYNT
