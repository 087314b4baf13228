#pragma once
// The fan-out stage: hands each item to several sinks in turn until one
// refuses it.

#include <vector>

#include "pipeline/stage.h"

namespace pipeline {
/**
 * Fan-out stage: hands each item to its sinks in connection order and
 * stops at the first refusal. The sinks are not owned. prepare, finish
 * and set are not passed on to the sinks: their owner drives them.
 */
template <class T>
class While : public Filter<T, T> {
 public:
  /** Appends `sink` to the sinks (null is ignored). */
  void connect(Sink<T>* sink) override {
    if (sink != nullptr) {
      sinks.push_back(sink);
    }
  }

  /** Forgets every sink, so the owner can connect a new set. */
  void disconnectAll() { sinks.clear(); }

  /**
   * True when every sink accepted the item (also with no sink); false
   * at the first refusal, and the sinks after it do not see the item.
   */
  bool put(T* item) override {
    for (Sink<T>* sink : sinks) {
      if (!sink->put(item)) {
        return false;
      }
    }
    return true;
  }

 protected:
  std::vector<Sink<T>*> sinks;
};
}  // namespace pipeline
