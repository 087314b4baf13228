#pragma once
// A pass-through stage whose items an observer may refuse and whose answers
// it may reinterpret.

#include "pipeline/stage.h"

namespace pipeline {
/**
 * A pass-through stage whose traffic an observer may veto before an item
 * goes on and may reinterpret the successor's answer afterwards.
 */
template <class T>
class ObservableFilter : public AbstractFilter<T, T> {
 public:
  class Observer {
   public:
    virtual ~Observer() = default;

    /** Asked before forwarding; false refuses the item (default: true). */
    virtual bool beforePut(T* item) {
      (void)item;
      return true;
    }

    /** Gets the successor's answer and returns the filter's answer (default: unchanged). */
    virtual bool afterPut(bool result) { return result; }
  };

  /** The observer is not owned; without one the filter only forwards. */
  explicit ObservableFilter(Observer* observer) : observer(observer) {}

  /**
   * beforePut refuses: false, nothing forwarded, afterPut not called.
   * Otherwise: afterPut applied to the successor's answer.
   */
  bool put(T* item) override {
    if (observer == nullptr) {
      return this->output->put(item);
    }
    if (!observer->beforePut(item)) {
      return false;
    }
    return observer->afterPut(this->output->put(item));
  }

 protected:
  Observer* observer;
};
}  // namespace pipeline
