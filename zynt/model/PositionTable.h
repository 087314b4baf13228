#pragma once

// The position table of a model: running document positions mapped back to
// element path, line and column for diagnostics.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace ZYNT {

// One entry of the position table: where a text (or a line of it) starts in
// the running document position, its offset within its own text, its line
// there (1 for the first) and the path of the document element holding it.
struct PositionEntry {
  uint32_t position;
  int32_t offset;
  int32_t line;
  std::string path;
};

// Maps running document positions back to element path, line and column.
// Entries are appended in non-decreasing position order and found by binary
// search.
class PositionTable {
 public:
  // Throws std::logic_error "Positions must be monotonically increasing"
  // for a position below the last entry's; the table is then unchanged.
  void add(uint32_t position, int32_t offset, int32_t line, const std::string& path);
  // The last entry whose position is at most the given one (the first
  // entry when all are above). Throws std::logic_error "No positions have
  // been added" on an empty table.
  const PositionEntry& find(uint32_t position) const;
  bool empty() const { return entries.empty(); }
  size_t size() const { return entries.size(); }
  const std::vector<PositionEntry>& all() const { return entries; }
  // One line per entry: position, offset, line and path.
  void dump(std::ostream& out) const;
  void dump() const;

 private:
  std::vector<PositionEntry> entries;
};

}  // namespace ZYNT
