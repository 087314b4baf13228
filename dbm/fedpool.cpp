// Pools of federation records and list nodes, and the list primitives.
//
// Every explored state creates and drops federations, so records and nodes are
// taken from free lists refilled in chunks (200 records, 600 nodes at a time)
// and never go back to the heap while the server runs. A chunk starts with one
// pointer-sized word that links the pool's chunks; the items follow, 8-byte
// aligned, and a free item links the free list through its first word.
#include <cstdlib>
#include <cstring>
#include <new>

#include "dbm/fed.h"
#include "dbm/fedzone.h"

namespace dbm {

namespace {

class ItemPool
{
public:
    constexpr ItemPool(size_t itemSize, size_t refill) : itemSize(itemSize), refill(refill) {}

    void* take()
    {
        if (freeList == nullptr) {
            grow();
        }
        void* item = freeList;
        freeList = *static_cast<void**>(item);
        ++outstanding;
        return item;
    }

    void give(void* item)
    {
        *static_cast<void**>(item) = freeList;
        freeList = item;
        --outstanding;
    }

    size_t allocatedItems() const { return allocated; }

    // Frees the chunks at exit, unless some item is still held (a federation
    // with static storage that outlives this pool keeps its memory).
    void releaseChunks()
    {
        if (outstanding != 0) {
            return;
        }
        while (chunks != nullptr) {
            void* next = *static_cast<void**>(chunks);
            std::free(chunks);
            chunks = next;
        }
        freeList = nullptr;
        allocated = 0;
    }

private:
    static constexpr size_t header = sizeof(void*);

    void grow()
    {
        void* chunk = std::calloc(1, header + refill * itemSize);
        if (chunk == nullptr) {
            throw std::bad_alloc();
        }
        *static_cast<void**>(chunk) = chunks;
        chunks = chunk;
        char* first = static_cast<char*>(chunk) + header;
        for (size_t k = 0; k + 1 < refill; ++k) {
            *reinterpret_cast<void**>(first + k * itemSize) = first + (k + 1) * itemSize;
        }
        *reinterpret_cast<void**>(first + (refill - 1) * itemSize) = nullptr;
        freeList = first;
        allocated += refill;
    }

    size_t itemSize;
    size_t refill;
    void* chunks = nullptr;
    void* freeList = nullptr;
    size_t allocated = 0;
    long outstanding = 0;
};

static_assert(sizeof(FederationRecord) % 8 == 0 && sizeof(FedNode) % 8 == 0, "pool items keep 8-byte alignment");

constinit ItemPool recordPool(sizeof(FederationRecord), 200);
constinit ItemPool nodePool(sizeof(FedNode), 600);

struct PoolCleanup
{
    ~PoolCleanup()
    {
        nodePool.releaseChunks();
        recordPool.releaseChunks();
    }
} poolCleanup;

}  // namespace

bool mergeHeuristic = true;

void setMergeHeuristic(bool on)
{
    mergeHeuristic = on;
}

FederationRecord* newFederationRecord(uint32_t dim, int32_t size, FedNode* zones)
{
    return new (recordPool.take()) FederationRecord{size, zones, 1, dim};
}

FederationRecord* newEmptyFederationRecord(uint32_t dim)
{
    return new (recordPool.take()) FederationRecord{0, nullptr, 1, dim};
}

void freeFederationRecord(FederationRecord* rec)
{
    freeFedNodes(rec->zones);
    recordPool.give(rec);
}

FedNode* allocFedNode(FedNode* next)
{
    return new (nodePool.take()) FedNode{next, emptyZone(1)};
}

void freeFedNode(FedNode* node)
{
    // A node in the free list holds the empty handle of dimension 1.
    node->zone = dbmref_t();
    nodePool.give(node);
}

FedNode* copyFedNodes(const FedNode* src, FedNode* dst)
{
    for (; src != nullptr; src = src->next) {
        dst = allocFedNode(dst);
        dst->zone = src->zone;
    }
    return dst;
}

void freeFedNodes(FedNode* list)
{
    while (list != nullptr) {
        FedNode* next = list->next;
        freeFedNode(list);
        list = next;
    }
}

FedNode* appendFedNodes(FedNode* a, FedNode* b)
{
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

FedPoolFigures fedPoolFigures()
{
    return {recordPool.allocatedItems(), nodePool.allocatedItems()};
}

}  // namespace dbm
