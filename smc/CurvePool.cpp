/*
 * Serves requests by moving a cursor through the current block; when one does not fit, a new block
 * becomes current and the rest of the old one is abandoned.
 */
#include "smc/CurvePool.h"

#include <cstdint>
#include <new>

#include "base/sysinfo.h"

namespace {
constexpr std::size_t kHugePage = std::size_t{2} << 20;
}  // namespace

CurvePool::~CurvePool() {
  for (const Block& block : blocks) {
    if (block.large) {
      ::operator delete(block.data, std::align_val_t{kHugePage});
    } else {
      ::operator delete(block.data);
    }
  }
}

void CurvePool::addBlock(std::size_t bytes) {
  const bool large = reservedBytes >= kSmallTotal || bytes > kSmallBlock;
  std::size_t size = large ? kLargeBlock : kSmallBlock;
  if (size < bytes) {
    // Reached only for large blocks, since a request over 64 KB is already large: 9 MB becomes 10
    // MB.
    size = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  }
  // Growing the vector first means the later push_back cannot throw and leak the new block.
  blocks.reserve(blocks.size() + 1);
  void* data = large ? ::operator new(size, std::align_val_t{kHugePage}) : ::operator new(size);
  blocks.push_back(Block{data, large});
  if (large) {
    base::adviseHugePages(data, size);
  }
  next = static_cast<std::byte*>(data);
  end = next + size;
  reservedBytes += size;
}

void* CurvePool::do_allocate(std::size_t bytes, std::size_t alignment) {
  auto aligned = [&] {
    const auto at = reinterpret_cast<std::uintptr_t>(next);
    return next + ((alignment - at % alignment) % alignment);
  };
  std::byte* at = next != nullptr ? aligned() : nullptr;
  if (at == nullptr || at > end || static_cast<std::size_t>(end - at) < bytes) {
    // The padding is at most alignment - 1 bytes, so the request fits after aligning.
    addBlock(bytes + alignment);
    at = aligned();
  }
  next = at + bytes;
  return at;
}
