#pragma once
// An owning group of stages that broadcasts prepare, finish and set to its
// members.

#include "pipeline/stage.h"

namespace pipeline {
/**
 * An owning group of stages that broadcasts the lifecycle calls to them.
 * New members go in front, so every broadcast reaches the most recently
 * added member first. A stage belongs to at most one collection and is
 * added once: the collection deletes every member it holds.
 */
class ConnectableCollection {
 public:
  ConnectableCollection() = default;
  ConnectableCollection(const ConnectableCollection&) = delete;
  ConnectableCollection& operator=(const ConnectableCollection&) = delete;
  /** Deletes every member, newest first. */
  virtual ~ConnectableCollection();

  /**
   * Takes ownership of `stage` and puts it in front; a null stage is
   * ignored. Should the collection fail to list it (std::bad_alloc), the
   * stage is deleted before the failure passes on.
   */
  void add(Connectable* stage);

  /** set(key, value) on every member, newest first. */
  void broadcastSet(const char* key, void* value);
  /** prepare() on every member, newest first. */
  void broadcastPrepare();
  /** finish() on every member, newest first. */
  void broadcastFinish();

  /** Deletes every member, newest first, and leaves the collection empty. */
  void clear();

  bool empty() const noexcept { return head == nullptr; }

 private:
  struct Node {
    Node* next;
    Connectable* member;
  };

  Node* head = nullptr;
};
}  // namespace pipeline
