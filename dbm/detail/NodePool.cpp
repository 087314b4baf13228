#include "dbm/detail/NodePool.h"

#include <cstdlib>
#include <new>

namespace dbm {

void NodePool::grow() {
  constexpr std::size_t header = sizeof(void*);
  void* chunk = std::calloc(1, header + refill_ * itemSize_);
  if (chunk == nullptr)
    throw std::bad_alloc();
  *static_cast<void**>(chunk) = chunks_;
  chunks_ = chunk;
  char* first = static_cast<char*>(chunk) + header;
  for (std::size_t k = 0; k + 1 < refill_; ++k) {
    *reinterpret_cast<void**>(first + k * itemSize_) = first + (k + 1) * itemSize_;
  }
  *reinterpret_cast<void**>(first + (refill_ - 1) * itemSize_) = nullptr;
  free_ = first;
  allocated_ += refill_;
}

void NodePool::releaseChunks() {
  if (outstanding_ != 0)
    return;
  while (chunks_ != nullptr) {
    void* next = *static_cast<void**>(chunks_);
    std::free(chunks_);
    chunks_ = next;
  }
  free_ = nullptr;
  allocated_ = 0;
}

}  // namespace dbm
