#include "pipeline/ConnectableCollection.h"

#include <memory>

namespace pipeline {
ConnectableCollection::~ConnectableCollection() { clear(); }

void ConnectableCollection::add(Connectable* stage) {
  if (stage != nullptr) {
    // The stage is the collection's from the call on, also when it cannot
    // be listed: it is deleted then.
    std::unique_ptr<Connectable> owned(stage);
    head = new Node{head, stage};
    owned.release();
  }
}

void ConnectableCollection::broadcastSet(const char* key, void* value) {
  for (Node* node = head; node != nullptr; node = node->next) {
    node->member->set(key, value);
  }
}

void ConnectableCollection::broadcastPrepare() {
  for (Node* node = head; node != nullptr; node = node->next) {
    node->member->prepare();
  }
}

void ConnectableCollection::broadcastFinish() {
  for (Node* node = head; node != nullptr; node = node->next) {
    node->member->finish();
  }
}

void ConnectableCollection::clear() {
  // Unlink before deleting, so a member whose destructor looks at the
  // collection never sees a node of a deleted stage.
  while (head != nullptr) {
    Node* node = head;
    head = node->next;
    delete node->member;
    delete node;
  }
}
}  // namespace pipeline
