#pragma once
// The waiting-list form of a stage: a sink and a source sharing one stage.

#include <cstdint>

#include "pipeline/stage.h"

namespace pipeline {
/**
 * A waiting list: put() stores an item of type A (the derived class
 * decides whether it takes it), next() hands out a stored item as B,
 * false when empty. Sink and source share one Connectable part.
 */
template <class A, class B>
class Buffer : public Sink<A>, public Source<B> {
 public:
  /** The number of stored items. */
  virtual int32_t size() = 0;
};
}  // namespace pipeline
