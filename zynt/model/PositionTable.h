#pragma once

// The position table of a model: running document positions mapped back to
// element path, line and column for diagnostics.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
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
// search. Entries are handed out as PositionEntry copies, path included.
//
// Storage, sized for one entry per line of every text of a large document:
// - an entry is its 4-byte position; consecutive entries of one path whose
//   offsets advance with their positions and whose lines count up by one
//   (the lines of one text) form a run that records the first entry's
//   path once, and its offset and line only when they are not those of a
//   text's start (0 and 1);
// - paths form a prefix tree of their components ("/nta", "/template[2]",
//   …): a path shares with the previous one the components they have in
//   common, so each element adds only its own component's characters;
// - every array grows in blocks, so the table holds no more than one
//   partly filled block per array and never copies what it holds.
// Any entry values are accepted; entries that break a run start a new one.
class PositionTable {
 public:
  // Throws std::logic_error "Positions must be monotonically increasing"
  // for a position below the last entry's; the table is then unchanged.
  // Throws std::length_error when the table cannot hold more paths or
  // entries (beyond 4 GB of path characters or 2^32 entries).
  void add(uint32_t position, int32_t offset, int32_t line, std::string_view path);
  // The last entry whose position is at most the given one (the first
  // entry when all are above). Throws std::logic_error "No positions have
  // been added" on an empty table.
  PositionEntry find(uint32_t position) const;
  bool empty() const { return positions.empty(); }
  size_t size() const { return positions.size(); }
  // The position of the last entry; the table must not be empty.
  uint32_t lastPosition() const { return positions.back(); }
  // The number of times an entry's path differed from the previous entry's
  // (the first entry counts): the paths kept, consecutive repeats once.
  size_t pathCount() const { return pathChanges; }
  // One line per entry: position, offset, line and path.
  void dump(std::ostream& out) const;
  void dump() const;

 private:
  // A growing array kept in blocks: the first blocks double in size, later
  // ones hold blockLimit elements each. Appending never moves an element.
  template <typename T>
  class BlockArray {
   public:
    BlockArray() = default;
    BlockArray(const BlockArray& other);
    BlockArray& operator=(const BlockArray& other);
    BlockArray(BlockArray&& other) noexcept { swap(other); }
    BlockArray& operator=(BlockArray&& other) noexcept {
      BlockArray moved;
      moved.swap(other);
      swap(moved);
      return *this;
    }

    size_t size() const { return count; }
    bool empty() const { return count == 0; }
    T& operator[](size_t i) { return *slot(i); }
    const T& operator[](size_t i) const { return *const_cast<BlockArray*>(this)->slot(i); }
    // The last element; the array must not be empty.
    const T& back() const { return *last; }
    // Makes room for one more element (may throw); push then cannot fail.
    void reserveOne() {
      if (room == 0) {
        addBlock();
      }
    }
    void push(const T& value) noexcept {
      last = tail;
      *tail++ = value;
      --room;
      ++count;
    }
    // Appends n elements. On a failure the elements appended so far stay.
    void append(const T* data, size_t n);
    // Forgets the elements from size on (keeps their blocks).
    void truncate(size_t size) noexcept;
    void swap(BlockArray& other) noexcept;

   private:
    static constexpr size_t firstBlock = 16;
    static constexpr size_t blockLimit = 4096;
    static size_t blockSize(size_t block);
    T* slot(size_t i);
    // Points tail at the next free slot, taking a new block when none is left.
    void addBlock();
    // Recomputes tail, room and last from count.
    void placeTail() noexcept;
    std::vector<std::unique_ptr<T[]>> blocks;
    size_t count = 0;
    T* tail = nullptr;  // the next free slot, room slots left in its block
    size_t room = 0;
    T* last = nullptr;
  };

  // Entries [firstEntry, next run's firstEntry) with one path whose offset
  // and line are the first entry's + (position - first position) and
  // + (index - firstEntry). A run that starts a text (offset 0, line 1)
  // says no more; others have a RunStart.
  struct Run {
    uint32_t firstEntry;
    int32_t path;  // the path's last component, -1 for the empty path
  };
  struct RunStart {
    uint32_t run;
    int32_t offset;
    int32_t line;
  };
  // One path component: the characters [previous node's end, end) of the
  // character pool, under the component of parent (-1 at the root).
  struct PathNode {
    int32_t parent;
    uint32_t end;
  };

  size_t runOf(size_t entry) const;
  // The first entry's offset and line of a run.
  RunStart startOf(size_t run) const;
  PositionEntry entry(size_t i, size_t run) const;
  int32_t offsetOf(size_t i, size_t run, const RunStart& start) const;
  int32_t lineOf(size_t i, size_t run, const RunStart& start) const;
  std::string pathText(int32_t node) const;
  void appendPath(int32_t node, std::string& out) const;
  // Adds to the tree the components of path that it does not share with
  // lastPath and describes path in nextChain/nextEnds; the last entry's
  // path stays as it is.
  void internPath(std::string_view path);
  // Adds the components of path from start on below parent.
  void appendComponents(std::string_view path, size_t start, int32_t parent);

  BlockArray<uint32_t> positions;
  BlockArray<Run> runs;
  BlockArray<RunStart> runStarts;  // by run
  BlockArray<PathNode> nodes;
  BlockArray<char> characters;
  size_t pathChanges = 0;
  // The last entry's path, its components' nodes and their ends in it.
  std::string lastPath;
  std::vector<int32_t> lastChain;
  std::vector<uint32_t> lastEnds;
  // Buffers for the next path's description, swapped with the above.
  std::vector<int32_t> nextChain;
  std::vector<uint32_t> nextEnds;
  std::string nextPath;
  // The last entry's offset and line (the run it extends or ends).
  int32_t lastOffset = 0;
  int32_t lastLine = 0;
};

}  // namespace ZYNT
