#pragma once
// CurvePool: the memory of the curves one simulator records into a
// simulation record, taken from the system in large blocks and given back
// all at once when the pool dies.
//
// A simulation of thousands of runs keeps tens of megabytes of points, a
// few kilobytes per run and curve. Taken from the heap one curve at a
// time, each of those kilobytes lands on fresh pages that fault one by
// one, and on a virtual machine a page fault costs more than writing the
// page; with several workers the faults also wait for one another. The
// pool hands out its blocks in order instead: after a few small blocks
// (a short simulation stays small), every block is large and backed by huge
// pages, so that a worker's curves take a few faults in all.

#include <cstddef>
#include <memory_resource>
#include <vector>

/**
 * A memory resource handing out consecutive stretches of large blocks to one
 * thread at a time (not synchronised). Deallocation does nothing; every
 * block is freed when the pool is destroyed, so everything allocated from
 * it must be gone or no longer used by then.
 */
class CurvePool final : public std::pmr::memory_resource {
 public:
  CurvePool() = default;
  ~CurvePool() override;
  CurvePool(const CurvePool&) = delete;
  CurvePool& operator=(const CurvePool&) = delete;

  /** Bytes taken from the system so far, in all blocks. */
  std::size_t reserved() const { return reservedBytes; }

  /** The first blocks' size, on ordinary pages, until kSmallTotal bytes are reserved. */
  static constexpr std::size_t kSmallBlock = std::size_t{64} << 10;
  static constexpr std::size_t kSmallTotal = std::size_t{256} << 10;
  /** The size of every later block, aligned to and advised to huge pages (2 MB). */
  static constexpr std::size_t kLargeBlock = std::size_t{8} << 20;

 private:
  void* do_allocate(std::size_t bytes, std::size_t alignment) override;
  void do_deallocate(void*, std::size_t, std::size_t) override {}
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }

  struct Block {
    void* data;
    bool large;  // allocated aligned to a huge page
  };
  // Makes a block of at least `bytes` the current one.
  void addBlock(std::size_t bytes);

  std::vector<Block> blocks;
  std::byte* next = nullptr;  // the current block's first free byte
  std::byte* end = nullptr;   // one past the current block
  std::size_t reservedBytes = 0;
};
