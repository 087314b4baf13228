// Pools of federation records and list nodes, and the list primitives.
//
// Records and nodes come from two node pools, refilled 200 records and 600
// nodes at a time. Every thread has its own pair of pools (thread-locals: no
// lock on any take or give-back); a worker thread that ends hands its chunks
// and free items to the two shelves, where later threads find them (see
// dbm/detail/NodePool.h).
#include <new>

#include "base/ThreadExit.h"
#include "dbm/detail/NodePool.h"
#include "dbm/detail/fedlist.h"
#include "dbm/fed.h"

namespace dbm {

namespace {

static_assert(sizeof(FederationRecord) % 8 == 0 && sizeof(FedNode) % 8 == 0, "pool items keep 8-byte alignment");

void retireAtThreadExit();

constinit NodePoolShelf recordShelf(retireAtThreadExit);
constinit NodePoolShelf nodeShelf(retireAtThreadExit);
constinit thread_local NodePool recordPool(sizeof(FederationRecord), 200, &recordShelf);
constinit thread_local NodePool nodePool(sizeof(FedNode), 600, &nodeShelf);

// Hands the thread's pools to the shelves when the thread ends. Armed
// whenever a pool of the thread grows, so that take and give-back test
// nothing.
void retirePools() {
  nodePool.retire();
  recordPool.retire();
}

void retireAtThreadExit() {
  static base::ThreadExit exit(retirePools);
  exit.arm();
}

// The main thread's pools free their chunks when the process ends, unless
// some item is still held.
struct PoolCleanup {
  ~PoolCleanup() {
    nodePool.releaseChunks();
    recordPool.releaseChunks();
  }
} poolCleanup;

}  // namespace

bool mergeHeuristic = true;

void setMergeHeuristic(bool on) { mergeHeuristic = on; }

FederationRecord* newFederationRecord(uint32_t dim, int32_t size, FedNode* zones) {
  return new (recordPool.take()) FederationRecord{size, zones, 1, dim};
}

FederationRecord* newEmptyFederationRecord(uint32_t dim) {
  return new (recordPool.take()) FederationRecord{0, nullptr, 1, dim};
}

void freeFederationRecord(FederationRecord* rec) {
  freeFedNodes(rec->zones);
  recordPool.giveBack(rec);
}

FedNode* allocFedNode(FedNode* next) { return new (nodePool.take()) FedNode{next, dbmref_t(1)}; }

void freeFedNode(FedNode* node) {
  // A node in the free list holds the empty handle of dimension 1.
  node->zone = dbmref_t();
  nodePool.giveBack(node);
}

FedNode* copyFedNodes(const FedNode* src, FedNode* dst) {
  FedNode* const tail = dst;
  try {
    for (; src != nullptr; src = src->next) {
      dst = allocFedNode(dst);
      dst->zone = src->zone;
    }
  } catch (...) {
    // The copies made so far go back; the given list is as it was.
    while (dst != tail) {
      FedNode* next = dst->next;
      freeFedNode(dst);
      dst = next;
    }
    throw;
  }
  return dst;
}

void freeFedNodes(FedNode* list) {
  while (list != nullptr) {
    FedNode* next = list->next;
    freeFedNode(list);
    list = next;
  }
}

FedNode* appendFedNodes(FedNode* a, FedNode* b) {
  if (a == nullptr) {
    return b;
  }
  if (b != nullptr) {
    FedNode* last = a;
    while (last->next != nullptr) {
      last = last->next;
    }
    last->next = b;
  }
  return a;
}

FedPoolFigures fedPoolFigures() { return {recordPool.allocatedItems(), nodePool.allocatedItems()}; }

}  // namespace dbm
