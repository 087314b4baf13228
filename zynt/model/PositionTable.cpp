/*
 * Implements a compact, append-only table that turns running document positions back into offset,
 * line and element path. add() compares each entry with the previous one, kept in the last*
 * members, and stores only what cannot be derived: the position, a run when the sequence breaks,
 * and path components not shared with the previous path. find() goes the other way, searching
 * positions, then runs, then run starts, and rebuilds offset, line and path by arithmetic and a
 * walk up the component tree. All arrays are BlockArrays, whose tail, room and last pointers must
 * agree with count after every change.
 */
#include "zynt/model/PositionTable.h"

#include <algorithm>
#include <bit>
#include <iostream>
#include <limits>
#include <stdexcept>
#include <utility>

namespace ZYNT {

// ---------------------------------------------------------------------------
// Block arrays

namespace {

// Blocks 0 … geometricBlocks-1 double from firstBlock up to below
// blockLimit; they hold geometricSpan elements together.
template <size_t firstBlock, size_t blockLimit>
struct BlockLayout {
  // Powers of two are required because locate() finds the block from the bit width of a quotient.
  static_assert(std::has_single_bit(firstBlock) && std::has_single_bit(blockLimit) && firstBlock <= blockLimit);
  static constexpr size_t geometricBlocks = std::bit_width(blockLimit / firstBlock) - 1;
  static constexpr size_t geometricSpan = firstBlock * ((size_t(1) << geometricBlocks) - 1);

  static size_t blockSize(size_t block) { return block < geometricBlocks ? firstBlock << block : blockLimit; }
  // The block holding element i and i's place in it.
  static std::pair<size_t, size_t> locate(size_t i) {
    if (i < geometricSpan) {
      // With firstBlock 16, the blocks start at 0, 16, 48, 112 and so on. For i = 50, 50 / 16 + 1
      // is 4, whose bit width 3 gives block 2, and the place is 50 - 16 * 3 = 2.
      const size_t block = std::bit_width(i / firstBlock + 1) - 1;
      return {block, i - firstBlock * ((size_t(1) << block) - 1)};
    }
    // With 16 and 4096 there are 8 doubling blocks holding 4080 elements, so i = 5000 leaves 920,
    // which is place 920 of block 8.
    const size_t rest = i - geometricSpan;
    return {geometricBlocks + rest / blockLimit, rest % blockLimit};
  }
};

}  // namespace

template <typename T>
size_t PositionTable::BlockArray<T>::blockSize(size_t block) {
  return BlockLayout<firstBlock, blockLimit>::blockSize(block);
}

template <typename T>
T* PositionTable::BlockArray<T>::slot(size_t i) {
  const auto [block, place] = BlockLayout<firstBlock, blockLimit>::locate(i);
  return &blocks[block][place];
}

template <typename T>
void PositionTable::BlockArray<T>::addBlock() {
  const auto [block, place] = BlockLayout<firstBlock, blockLimit>::locate(count);
  // After truncate() the block for the next element may still be there and is used again.
  // Otherwise block equals blocks.size() and one is allocated; tail and room are set only
  // afterwards, so a failed allocation leaves the array as it was.
  if (block >= blocks.size()) {
    blocks.reserve(blocks.size() + 1);
    blocks.push_back(std::make_unique_for_overwrite<T[]>(blockSize(blocks.size())));
  }
  tail = &blocks[block][place];
  room = blockSize(block) - place;
}

template <typename T>
void PositionTable::BlockArray<T>::placeTail() noexcept {
  const auto [block, place] = BlockLayout<firstBlock, blockLimit>::locate(count);
  if (block < blocks.size()) {
    tail = &blocks[block][place];
    room = blockSize(block) - place;
  } else {
    // The next element falls in a block that does not exist yet, for example count 16 with one
    // block of 16. Room 0 makes the next reserveOne() call addBlock().
    tail = nullptr;
    room = 0;
  }
  last = count > 0 ? slot(count - 1) : nullptr;
}

template <typename T>
void PositionTable::BlockArray<T>::append(const T* data, size_t n) {
  while (n > 0) {
    reserveOne();
    // After reserveOne() room is at least 1, so each pass copies something and the loop ends.
    // Count is brought up to date in each pass, which keeps the array consistent if a later block
    // cannot be allocated.
    const size_t part = std::min(n, room);
    std::copy(data, data + part, tail);
    last = tail + part - 1;
    tail += part;
    room -= part;
    count += part;
    data += part;
    n -= part;
  }
}

template <typename T>
void PositionTable::BlockArray<T>::truncate(size_t size) noexcept {
  if (size < count) {
    count = size;
    placeTail();
  }
}

template <typename T>
void PositionTable::BlockArray<T>::swap(BlockArray& other) noexcept {
  blocks.swap(other.blocks);
  std::swap(count, other.count);
  std::swap(tail, other.tail);
  std::swap(room, other.room);
  std::swap(last, other.last);
}

template <typename T>
PositionTable::BlockArray<T>::BlockArray(const BlockArray& other) : count(other.count) {
  blocks.reserve(other.blocks.size());
  size_t left = other.count;
  for (size_t b = 0; b < other.blocks.size(); ++b) {
    const size_t size = blockSize(b);
    blocks.push_back(std::make_unique_for_overwrite<T[]>(size));
    // Blocks kept by truncate() can lie wholly or partly beyond count; only the elements in use
    // are copied, as the rest may never have been written.
    const size_t used = std::min(left, size);
    std::copy(other.blocks[b].get(), other.blocks[b].get() + used, blocks[b].get());
    left -= used;
  }
  // The pointers of other lead into its own blocks, so they are worked out anew for this array's
  // blocks.
  placeTail();
}

template <typename T>
PositionTable::BlockArray<T>& PositionTable::BlockArray<T>::operator=(const BlockArray& other) {
  if (this != &other) {
    // Copying first means that an allocation failure leaves this array untouched; the old blocks
    // go with copy.
    BlockArray copy(other);
    swap(copy);
  }
  return *this;
}

// The member templates are defined in this source, so every element type the table stores is
// instantiated here for code elsewhere that uses the header's inline functions or copies a table.
// A new element type needs its own line.
template class PositionTable::BlockArray<uint32_t>;
template class PositionTable::BlockArray<PositionTable::Run>;
template class PositionTable::BlockArray<PositionTable::RunStart>;
template class PositionTable::BlockArray<PositionTable::PathNode>;
template class PositionTable::BlockArray<char>;

// ---------------------------------------------------------------------------
// Adding entries

void PositionTable::add(uint32_t position, int32_t offset, int32_t line, std::string_view path) {
  if (!positions.empty() && position < positions.back()) {
    throw std::logic_error("Positions must be monotonically increasing");
  }
  // Runs store entry indexes in 32 bits, which this limit keeps from wrapping.
  if (positions.size() >= std::numeric_limits<uint32_t>::max()) {
    throw std::length_error("position table: too many entries");
  }
  // The first entry counts as a new path even when its path is empty and so equals the initial
  // lastPath.
  const bool newPath = positions.empty() || path != lastPath;
  if (newPath) {
    internPath(path);
  }
  // The lines of one text: the offset advances with the position, the line
  // by one.
  const bool extendsRun = !newPath && int64_t(offset) - lastOffset == int64_t(position) - int64_t(positions.back()) &&
                          int64_t(line) == int64_t(lastLine) + 1;

  // Everything that may throw happens before the table changes.
  positions.reserveOne();
  const bool startsText = offset == 0 && line == 1;
  if (!extendsRun) {
    runs.reserveOne();
    if (!startsText) {
      runStarts.reserveOne();
    }
  }
  if (newPath) {
    // This assignment is the last step that can throw. The swaps make the path prepared by
    // internPath() the current one and leave the old buffers, with their capacity, for the next
    // path.
    nextPath.assign(path);
    std::swap(lastPath, nextPath);
    std::swap(lastChain, nextChain);
    std::swap(lastEnds, nextEnds);
    ++pathChanges;
  }
  if (!extendsRun) {
    // runs.size() is the index of the run about to be pushed, and positions.size() below that of
    // the entry, so each push must come before the one it refers to. It also keeps runStarts
    // sorted by run, as startOf() needs.
    if (!startsText) {
      runStarts.push({uint32_t(runs.size()), offset, line});
    }
    runs.push({uint32_t(positions.size()), lastChain.empty() ? -1 : lastChain.back()});
  }
  positions.push(position);
  lastOffset = offset;
  lastLine = line;
}

// Components end before every '/' but a leading one, and at the path's end:
// "/nta/template[2]" is "/nta" then "/template[2]".
void PositionTable::internPath(std::string_view path) {
  // The number of leading characters that path and lastPath have in common.
  const size_t common =
      size_t(std::mismatch(path.begin(), path.end(), lastPath.begin(), lastPath.end()).first - path.begin());
  size_t shared = 0;
  // A component is shared only if it also ends at that place in the new path. From "/nta/template"
  // to "/nta/templates", 13 characters agree, but path[13] is 's', so only "/nta" is shared.
  while (shared < lastEnds.size() && lastEnds[shared] <= common &&
         (lastEnds[shared] == path.size() || path[lastEnds[shared]] == '/')) {
    ++shared;
  }
  nextChain.assign(lastChain.begin(), lastChain.begin() + ptrdiff_t(shared));
  nextEnds.assign(lastEnds.begin(), lastEnds.begin() + ptrdiff_t(shared));
  size_t start = shared > 0 ? lastEnds[shared - 1] : 0;
  int32_t parent = shared > 0 ? lastChain[shared - 1] : -1;
  // A component's characters start where the previous node's end: on a
  // failure the pool goes back to its last node.
  const size_t nodesBefore = nodes.size();
  const size_t charactersBefore = characters.size();
  try {
    appendComponents(path, start, parent);
  } catch (...) {
    // The half-built nextChain and nextEnds need no repair, as the next call assigns them afresh.
    nodes.truncate(nodesBefore);
    characters.truncate(charactersBefore);
    throw;
  }
}

void PositionTable::appendComponents(std::string_view path, size_t start, int32_t parent) {
  while (start < path.size()) {
    // Searching from start + 1 skips the component's own leading '/', so every component has at
    // least one character and the loop moves on.
    size_t end = path.find('/', start + 1);
    if (end == std::string_view::npos) {
      end = path.size();
    }
    if (characters.size() + (end - start) > std::numeric_limits<uint32_t>::max() ||
        nodes.size() >= size_t(std::numeric_limits<int32_t>::max())) {
      throw std::length_error("position table: too many path characters");
    }
    // The characters go in before their node because the node records the pool size after them. A
    // first path "/nta/template[2]" gives nodes {-1, 4} and {0, 16}.
    characters.append(path.data() + start, end - start);
    nodes.reserveOne();
    nodes.push({parent, uint32_t(characters.size())});
    parent = int32_t(nodes.size() - 1);
    nextChain.push_back(parent);
    nextEnds.push_back(uint32_t(end));
    start = end;
  }
}

// ---------------------------------------------------------------------------
// Finding entries

PositionEntry PositionTable::find(uint32_t position) const {
  if (positions.empty()) {
    throw std::logic_error("No positions have been added");
  }
  size_t lo = 0;
  size_t hi = positions.size();
  // Entries from hi on lie above position, and entry lo does not unless lo is 0. Among equal
  // positions the last wins: in 0, 10, 10, 30 a search for 10 ends at index 2.
  while (lo + 1 < hi) {
    size_t mid = (lo + hi) / 2;
    if (position >= positions[mid]) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return entry(lo, runOf(lo));
}

// The first entry always opens run 0, so for a valid entry index the search ends at the run
// containing it.
size_t PositionTable::runOf(size_t entry) const {
  size_t lo = 0;
  size_t hi = runs.size();
  while (lo + 1 < hi) {
    size_t mid = (lo + hi) / 2;
    if (entry >= runs[mid].firstEntry) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return lo;
}

PositionTable::RunStart PositionTable::startOf(size_t run) const {
  size_t lo = 0;
  size_t hi = runStarts.size();
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (runStarts[mid].run < run) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (lo < runStarts.size() && runStarts[lo].run == run) {
    return runStarts[lo];
  }
  return {uint32_t(run), 0, 1};
}

// A run's entries were only admitted while these sums held exactly.
int32_t PositionTable::offsetOf(size_t i, size_t run, const RunStart& start) const {
  return int32_t(int64_t(start.offset) + (int64_t(positions[i]) - int64_t(positions[runs[run].firstEntry])));
}

int32_t PositionTable::lineOf(size_t i, size_t run, const RunStart& start) const {
  return int32_t(int64_t(start.line) + int64_t(i - runs[run].firstEntry));
}

PositionEntry PositionTable::entry(size_t i, size_t run) const {
  const RunStart start = startOf(run);
  return {positions[i], offsetOf(i, run, start), lineOf(i, run, start), pathText(runs[run].path)};
}

std::string PositionTable::pathText(int32_t node) const {
  std::string text;
  appendPath(node, text);
  return text;
}

// Walks up to the root, then writes the components from there down.
void PositionTable::appendPath(int32_t node, std::string& out) const {
  std::vector<int32_t> chain;
  // A parent is always added before its children, so the indexes fall at each step and the walk
  // ends at -1. For the empty path, node is -1 and nothing is written.
  for (int32_t n = node; n >= 0; n = nodes[size_t(n)].parent) {
    chain.push_back(n);
  }
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const size_t n = size_t(*it);
    // The characters begin where the node numbered one lower ends, which need not be the parent.
    const size_t begin = n == 0 ? 0 : nodes[n - 1].end;
    for (size_t c = begin; c < nodes[n].end; ++c) {
      out.push_back(characters[c]);
    }
  }
}

void PositionTable::dump(std::ostream& out) const {
  std::string path;
  for (size_t run = 0; run < runs.size(); ++run) {
    // Path and run start are the same for a whole run, so they are looked up once per run rather
    // than through entry().
    path.clear();
    appendPath(runs[run].path, path);
    const size_t end = run + 1 < runs.size() ? runs[run + 1].firstEntry : positions.size();
    const RunStart start = startOf(run);
    for (size_t i = runs[run].firstEntry; i < end; ++i) {
      out << positions[i] << ' ' << offsetOf(i, run, start) << ' ' << lineOf(i, run, start) << ' ' << path << '\n';
    }
  }
}

void PositionTable::dump() const { dump(std::cout); }

}  // namespace ZYNT
