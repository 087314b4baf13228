#pragma once

// The position table of a model: running document positions mapped back to
// element path, line and column for diagnostics.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace ZYNT {

// Where a running document position lies: where its text (or a line of it)
// starts in the running document position, its offset within its own text,
// its line there (1 for the first) and the path of the document element
// holding it.
struct PositionEntry {
  uint32_t position;
  int32_t offset;
  int32_t line;
  std::string path;
};

// Maps running document positions back to element path, line and column.
// Entries are appended in non-decreasing position order and found by binary
// search. The table keeps each element path once: an entry holds the index
// of its path, and an entry whose path equals the previous entry's (the
// lines of one text) shares it. Entries are handed out as PositionEntry
// copies, path included.
class PositionTable {
 public:
  // Throws std::logic_error "Positions must be monotonically increasing"
  // for a position below the last entry's; the table is then unchanged.
  void add(uint32_t position, int32_t offset, int32_t line, std::string_view path);
  // The last entry whose position is at most the given one (the first
  // entry when all are above). Throws std::logic_error "No positions have
  // been added" on an empty table.
  PositionEntry find(uint32_t position) const;
  bool empty() const { return rows.empty(); }
  size_t size() const { return rows.size(); }
  // The position of the last entry; the table must not be empty.
  uint32_t lastPosition() const { return rows.back().position; }
  // The distinct paths kept (consecutive repeats stored once).
  size_t pathCount() const { return paths.size(); }
  // One line per entry: position, offset, line and path.
  void dump(std::ostream& out) const;
  void dump() const;

 private:
  struct Row {
    uint32_t position;
    int32_t offset;
    int32_t line;
    int32_t path;  // index into paths
  };
  PositionEntry entry(size_t i) const;
  std::vector<Row> rows;
  std::vector<std::string> paths;
};

}  // namespace ZYNT
