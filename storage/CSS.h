#pragma once
// The coloured state set (CSS): the one store of explored symbolic states
// that every passed list and passed/waiting list of a verification run
// shares, and the inclusion questions on which their elimination rests.
//
// A stored state is a node: the discrete part of a SymbolicState (location
// vector, integer variables, meta variables) as interned DiscreteStorage
// handles, exactly one zone as a ZoneStorage handle, the state's cost, and a
// colour: a small integer that says to which list, and to which part of it,
// the node belongs. Lists take their colours from newSet (1, 2, 3, ... never
// reused; colour 0 means "not in the table"), so lists sharing one CSS keep
// their states apart. Because the storages intern, two nodes have the same
// discrete part exactly when their location and variable handles are equal;
// meta variables are stored but take no part in identity, hashing or lookups.
//
// Node hash: one lookup2 mix of the location hash and the variable hash of
// the state (zone and meta variables excluded), so every zone of one
// discrete state lies in one chain of the table and a lookup touches only
// that chain.
//
// Node layout (64-bit hosts): the table link {next, hash} (16 bytes), the
// colour word and the cost, the four pointer-sized handles, then
// TRAILING_WORDS words that belong to the list owning the node (a waiting
// entry's trace index and keep flag); sizeof(Node) + trailing = 64 bytes,
// 8-byte aligned, from the run's word allocator. Nodes are made and freed by
// newNode/freeNode only, so all have one size and the table can free any.
//
// Zone index: the zones of one discrete state are many under max-bound
// extrapolation (hundreds or thousands), and every new zone is related with
// each of them. Walking their nodes, scattered in memory, and comparing
// with their compact encodings is what such searches would spend their time
// on. So the set also keeps, for each discrete part (its location and
// variable handles) with which a new zone was once related along
// INDEX_THRESHOLD or more nodes, an index of its nodes in the table with
// each node's zone as bound bytes (or, for many clocks, its summary;
// detail/ZonePartIndex.h), in the order in which the chain holds them
// (stored from the last to the first, so that the chain's head, where new
// nodes go, is the index's end; when the table grows it reverses every
// chain, and the indexes are reversed with it). relateWithStored walks that
// index and reads a node only where the bound bytes leave a relation open,
// and its stored zone only where they cannot decide it (clamped bounds):
// the same nodes in the same order as the chain walk, with the same
// answers. Parts with few zones, as lower/upper-bound extrapolation leaves
// them, are walked along the chain and cost no index memory; so is a part
// whose index could not be built for want of memory. An index goes when
// its part's last node is removed (the sweep-line list gives the memory of
// whole layers back).
//
// Colour word: bits 0-27 the colour, bit 28 referenced (a waiting entry of a
// list still points at the node), bits 29-31 the lists' own flags (cleared
// when the node is made).
//
// Invariants: a node is in the table exactly when its colour is not 0; the
// count of colour c is the number of nodes in the table with colour c; a
// node taken out while referenced stays allocated, with colour 0 and no
// storage handles, until its holder frees it; one taken out while not
// referenced is freed at once.
//
// Colour sets: a ColourSet holds up to four colours; the empty set means
// every colour. Positions are node pointers (null at the end).
//
// Whole release: a set's nodes, its discrete records and (unless the zones
// are in a shared table) its zone nodes all come from its one word
// allocator. When removeSets is asked to remove every node of the table and
// nothing outside the set can point into that allocator's pools, the nodes
// are not visited one by one: the tables are emptied and the pools given
// back in one go (a large search's states go in a fraction of the walk's
// time). Who may point into the pools, and how each is ruled out
// (wholeReleaseAllowed):
// - the lists, through the nodes they hold: every node marked referenced
//   is counted (released through releaseReference), and a node made by
//   newNode but not in the table shows as a live node outside it;
// - holders of the storages or of the allocator other than the set itself
//   (their reference counts; the set's two storages hold the allocator);
// - stored zones referenced other than by the set's nodes: the zone table
//   counts every reference, and the set its nodes';
// - other sets on a shared zone table, whose nodes count this set's
//   references: the walk stays for those, one release per node's zone,
//   but the set's own nodes and records still go whole.
// The discrete records are not counted (they are never freed one by one):
// discreteStorage() is for reading what the set stored, and a handle
// stored through it directly does not survive the set's next removal of
// every node. Decoded states (load) are copies and keep nothing of the
// set's.
//
// Threads: a set, its storages and its allocator are used by one thread at
// a time (the holder of the set); a whole release runs on that thread like
// any removal. Only the shared zone table is used by several sets at once,
// under its stripes' locks.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/DataAllocator.h"
#include "base/Object.h"
#include "base/hash.h"
#include "dbm/fed.h"
#include "dbm/summary.h"
#include "runtime/ChainedHashTable.h"
#include "storage/DiscreteStorage.h"
#include "storage/SharedZoneStorage.h"
#include "storage/ZoneStorage.h"
#include "storage/detail/ZonePartIndex.h"

class SymbolicState;
class System;

namespace storage {

/** A small set of colours; empty means every colour. */
class ColourSet {
 public:
  static constexpr int CAPACITY = 4;

  ColourSet() = default;
  ColourSet(std::initializer_list<int> colours) {
    for (int c : colours) {
      add(c);
    }
  }

  /** Adds a colour (a colour already present, or a fifth one, is a Bug). */
  void add(int colour);
  void clear() { count = 0; }
  bool empty() const { return count == 0; }
  int size() const { return count; }
  int operator[](int i) const { return colours[i]; }
  /** The colour is in the set; every colour is when the set is empty. */
  bool accepts(int colour) const {
    if (count == 0) {
      return true;
    }
    for (int i = 0; i < count; ++i) {
      if (colours[i] == colour) {
        return true;
      }
    }
    return false;
  }
  /** The colour is one of the set's (the empty set holds none). */
  bool holds(int colour) const { return count != 0 && accepts(colour); }

 private:
  int colours[CAPACITY] = {};
  int count = 0;
};

class CSS : public base::Object {
 public:
  static constexpr uint32_t COLOUR_MASK = 0x0fffffff;
  static constexpr uint32_t REFERENCED = 1u << 28;
  /** Bits 29-31 of the colour word: the lists' own flags. */
  static constexpr uint32_t LIST_FLAGS = 0xe0000000u;
  /** Words of list data after every node. */
  static constexpr std::size_t TRAILING_WORDS = 2;
  /** A discrete part gets a zone index once a new zone was related with this many of its nodes. */
  static constexpr std::size_t INDEX_THRESHOLD = 8;

  struct Node : ChainedHashNode {
    uint32_t colourWord;
    int32_t cost;
    DiscreteHandle locations;
    DiscreteHandle variables;
    DiscreteHandle metaVariables;
    StoredZone zone;

    int colour() const { return static_cast<int>(colourWord & COLOUR_MASK); }
    bool referenced() const { return (colourWord & REFERENCED) != 0; }
    /** The list data directly after the node (TRAILING_WORDS words). */
    template <class T>
    T* trailing() {
      static_assert(sizeof(T) <= TRAILING_WORDS * sizeof(uint32_t) && alignof(T) <= alignof(Node));
      return reinterpret_cast<T*>(this + 1);
    }
    template <class T>
    static Node* ofTrailing(T* data) {
      return reinterpret_cast<Node*>(data) - 1;
    }
  };

  /**
   * A colour whose removed nodes a caller of relateWithStored wants to know
   * of: the sweep-line list, whose state becomes persistent when it
   * replaces a persistent node.
   */
  struct Watch {
    int colour = 0;
    bool removed = false;
  };

  /** The lookup key of one state; build it with makeKey and keep the state unchanged while it is used. */
  struct Key {
    uint32_t locationHash;
    uint32_t variableHash;
    const SymbolicState* state;
  };

  /**
   * The set of a run: discrete storage kind 1 (compressed) and zone storage
   * kind 3 (minimal graph on int16) when reduce is set, else kinds 0 (plain
   * copy) and 1 (copy on int16), both on one new word allocator; the slot
   * counts and the location table are taken from the system, which must
   * outlive the set and have all its variables and locations. The tables
   * of both storages start with initialBuckets (a power of two from 1024 to
   * 65536) and grow as the states come. With a shared zone table, the
   * zones go into it (SharedZoneStorage, of the same kind) instead of a
   * table of the set's own.
   */
  CSS(System* system, bool reduce, uint32_t initialBuckets = base::KEPT_HASH_BUCKETS,
      std::shared_ptr<SharedZoneTable> sharedZones = nullptr);
  /** Frees every node of the table (the lists drained and freed theirs before); releases the storages. */
  ~CSS() override;
  CSS(const CSS&) = delete;
  CSS& operator=(const CSS&) = delete;

  /** The next colour (1, 2, 3, ...), with a zero count. */
  int newSet();
  /** Number of nodes of the colour in the table (the colour must have been allocated). */
  int32_t count(int colour) const { return counts[static_cast<std::size_t>(colour)]; }

  /** The key of the state: hashWords of its location indices and of its variables, initial 0. */
  Key makeKey(const SymbolicState& state);
  /** The node hash of a key: c after one lookup2 mix of (location hash, variable hash, 0). */
  static uint32_t nodeHash(uint32_t locationHash, uint32_t variableHash);

  /** A node with room for the trailing list data; fields undefined until insertNode. */
  Node* newNode();
  /** Gives a node that is not in the table (colour 0) back; every node is freed exactly once. Allocates nothing. */
  void freeNode(Node* node) noexcept;
  /**
   * A list lets go of a node it held: a node already taken out of the
   * table (colour 0) is freed, one still in it is only unmarked as
   * referenced. A node no longer marked is left as it is.
   */
  void releaseReference(Node* node) noexcept {
    if (node->referenced()) {
      node->colourWord &= ~REFERENCED;
      --referencedNodes;
    }
    if (node->colour() == 0) {
      freeNode(node);
    }
  }

  /**
   * Stores the key's state with the one zone (non-empty, of the state's
   * dimension) under the colour (allocated, not 0) in the node and links
   * it; the node starts referenced, list flags clear. On std::bad_alloc
   * nothing is linked or counted and the node is still the caller's to
   * free.
   */
  void insertNode(const Key& key, const dbm::dbmref_t& zone, int colour, Node* node);

  /**
   * newNode and insertNode in one: the new node, linked and referenced. On
   * std::bad_alloc nothing is stored and no node is left over.
   */
  Node* storeNode(const Key& key, const dbm::dbmref_t& zone, int colour);
  /**
   * Takes back a node that storeNode just made and no list entry holds yet
   * (the list could not make its entry): removed and freed. Allocates
   * nothing.
   */
  void withdrawNode(Node* node) noexcept {
    removeNode(node);
    releaseReference(node);
  }

  /** The first node of the key's discrete part with a colour in the set, or null. */
  Node* find(const Key& key, const ColourSet& colours) const;
  /** The next node down the chain with the same discrete part and a colour in the set, or null. */
  Node* nextSameDiscrete(const Node* node, const ColourSet& colours) const;
  /** Iteration over every node with a colour in the set, bucket by bucket; null at the end. */
  Node* first(const ColourSet& colours) const;
  /** The node after this one (which must still be in the table) in iteration order, or null. */
  Node* next(const Node* node, const ColourSet& colours) const;

  /**
   * Decodes the node (in the table) into the state: locations, variables
   * and meta variables (zeros when dropped), and the zone as the state's
   * whole federation. The search words are the caller's.
   */
  void load(const Node* node, SymbolicState& state);

  /**
   * The node's cost is at most the cost and some zone of the federation is
   * included in or equal to the node's zone. Raises Bug "Invalid relation
   * in CSS::relationWithNode" on a relation outside 0..3.
   */
  bool relationWithNode(const dbm::fed_t& federation, int32_t cost, const Node* node);
  /**
   * Relates every zone of the federation (made unshared) with the node's zone
   * at the given cost: 1 as soon as the node is found covered, otherwise the
   * covered zones leave the federation and the answer is 2 when it is then
   * empty, else 0. Raises Bug "Invalid relation in CSS::relateAndEliminate"
   * on a relation outside 0..3; zones removed so far stay removed.
   */
  int relateAndEliminate(dbm::fed_t& federation, int32_t cost, const Node* node);
  /**
   * Relates the key's state (its federation given separately) with every
   * stored node of its discrete part and a colour in the set: nodes it
   * covers go when their colour is removable, its covered zones leave the
   * federation. True when the state is covered (some node relates as 2).
   * A part with many nodes is walked through its zone index, which spares
   * the nodes and the zone storage most of the pairs. With a watch, its
   * removed flag is set when a node of its colour was among the removed
   * ones (it is left as it was otherwise).
   */
  bool relateWithStored(const Key& key, dbm::fed_t& federation, const ColourSet& removable, const ColourSet& colours,
                        Watch* watch = nullptr);

  /** Colour 0 removes the node; another colour recolours it, moving one count. Allocates nothing. */
  void moveToSet(Node* node, int colour) noexcept;
  /**
   * Takes the node out of the table: its count goes, its handles are
   * released; a referenced node stays allocated with colour 0, any other is
   * freed. Allocates nothing. In a part with a zone index the node's
   * position is looked up, not searched for, so emptying a part of n zones
   * costs O(n) in any order; the index goes with the part's last node.
   */
  void removeNode(Node* node) noexcept;
  /**
   * Every node with a colour in the set (which must not be empty) is
   * removed (replacement 0) or recoloured; one walk over the chains. A
   * removal of every node of the table is a whole release when
   * wholeReleaseAllowed says so: the tables emptied and the allocator's
   * pools given back without a visit to the nodes (only to their zones,
   * when a shared zone table holds those), leaving the set as if newly
   * made but for its colours, which stay allocated.
   */
  void removeSets(const ColourSet& colours, int replacement);
  /**
   * Whether removing the colours (not empty) would take every node at once:
   * every node in the table has one of them, no node is held (marked
   * referenced, or made and not yet in the table), no one but the set
   * holds its storages or its allocator, and its zone table (unless shared)
   * counts no reference but its nodes'.
   */
  bool wholeReleaseAllowed(const ColourSet& colours) const;
  /** Releases the node's meta variables; its identity is unchanged. */
  void dropMetaVariables(Node* node) noexcept;
  /** The federation becomes the convex hull of its zones and the node's zone (nothing when it has no zone). */
  void widenWithNode(dbm::fed_t& federation, const Node* node);

  /** Nodes in the table. */
  std::size_t size() const { return table.count(); }
  /** Buckets of the table (tests). */
  std::size_t bucketCount() const { return table.bucketCount(); }
  /** Growth limit of the table (tests). */
  std::size_t limit() const { return table.limit(); }
  /** Discrete parts that have a zone index (tests and benchmarks). */
  std::size_t indexedParts() const { return zoneIndex.size(); }
  /** Nodes made by newNode and not yet freed, in the table or held by lists. */
  std::size_t liveNodes() const { return live; }
  /** Nodes marked referenced: held by a list, in the table or out of it. */
  std::size_t heldNodes() const { return referencedNodes; }
  /** The word allocator of the storages (memory figures). */
  const base::DataAllocator& wordAllocator() const { return *allocator; }

  /** The system of the run. */
  System* owner() const { return system; }
  /**
   * A new empty set over the same system and of the same kinds, whose
   * tables start with initialBuckets (a parallel search gives one to each
   * worker), storing its zones into the shared zone table if one is given.
   */
  CSS* emptyCopy(uint32_t initialBuckets = base::KEPT_HASH_BUCKETS,
                 std::shared_ptr<SharedZoneTable> sharedZones = nullptr) const {
    return new CSS(system, reducing, initialBuckets, std::move(sharedZones));
  }
  /** The shared table this set keeps its zones in, or null when it keeps them in a table of its own. */
  const SharedZoneTable* sharedZoneTable() const;
  DiscreteStorage& discreteStorage() { return *discrete; }
  ZoneStorage& zoneStorage() { return *zones; }

 private:
  bool sameDiscrete(const Key& key, const Node* node) const;
  /**
   * What the zone index keeps of one zone (detail/ZonePartIndex.h): its
   * bound bytes with their exactness, or where the index keeps no bound
   * bytes (width 0), its summary.
   */
  struct ZoneFacts {
    dbm::ZoneSummary summary;
    const int8_t* bounds;
    bool exact;
  };
  /** The facts of a federation's zones, in order, for one discrete part's index. */
  struct FederationFacts {
    uint32_t width = 0;
    bool exactRelations = true;  // the zone storage's setting
    std::size_t count = 0;
    std::vector<dbm::ZoneSummary> summaries;  // width 0
    std::vector<int8_t> bounds;               // width bytes per zone
    std::vector<uint8_t> exact;

    ZoneFacts facts(std::size_t i) const {
      return width != 0 ? ZoneFacts{dbm::ZoneSummary(), bounds.data() + i * width, exact[i] != 0}
                        : ZoneFacts{summaries[i], nullptr, false};
    }
    /** Whether the zone at the position may include or lie inside one of the zones (always, for none). */
    bool mayRelate(const detail::ZonePartIndex& part, std::size_t position) const {
      if (count == 0) {
        return true;
      }
      for (std::size_t i = 0; i < count; ++i) {
        const bool open = width != 0 ? dbm::relationOfBoundBytes(bounds.data() + i * width, part.bounds(position),
                                                                 width) != dbm::RELATION_DIFFERENT
                                     : dbm::relationAllowedBySummaries(summaries[i], part.summary(position)) !=
                                           dbm::RELATION_DIFFERENT;
        if (open) {
          return true;
        }
      }
      return false;
    }
    void erase(std::size_t i) noexcept;
  };
  struct DiscreteKey {
    DiscreteHandle locations;
    DiscreteHandle variables;
    bool operator==(const DiscreteKey& other) const {
      return locations == other.locations && variables == other.variables;
    }
  };
  struct DiscreteKeyHash {
    std::size_t operator()(const DiscreteKey& key) const {
      return std::hash<DiscreteHandle>()(key.locations * 31 + key.variables);
    }
  };
  static DiscreteKey discreteKeyOf(const Node* node) { return DiscreteKey{node->locations, node->variables}; }
  using ZoneIndex = std::unordered_map<DiscreteKey, detail::ZonePartIndex, DiscreteKeyHash>;
  /** removeNode with the place in its chain that points at the node, or null when unknown. */
  void removeNode(Node* node, ChainedHashNode** link) noexcept;
  /**
   * removeNode for relateWithStored: the node is (*entries)[index] of its
   * index unless entries is null, and link, when not null, the place in its
   * chain that points at it. The index keeps its positions (a dead one for
   * the node), even when it has no live one left.
   */
  void removeNode(Node* node, ChainedHashNode** link, detail::ZonePartIndex* entries, std::size_t index) noexcept;
  /** Whether nothing outside the set holds a node, a storage or the allocator (the walk is needed otherwise). */
  bool nothingHeldOutside() const;
  /**
   * Drops every node at once (nothingHeldOutside holds): the zones of a
   * shared table released one by one, then the tables, the zone index and
   * the counts emptied and the allocator reset.
   */
  void releaseWhole() noexcept;
  /** Erases the index when its part has no node left. */
  void forgetEmptyIndex(ZoneIndex::iterator indexed) noexcept;
  /**
   * relateWithStored for a discrete part without an index, along the chain
   * from its first node (of any colour); a part found with INDEX_THRESHOLD
   * or more nodes to relate is indexed at the end.
   */
  bool relateAlongChain(const Key& key, Node* node, dbm::fed_t& federation, int32_t cost, const ColourSet& removable,
                        const ColourSet& colours, Watch* watch);
  /**
   * Builds the zone index of the key's discrete part from its chain; when
   * memory runs out the part stays without one (nothing else changes).
   */
  void indexDiscretePart(const Key& key);
  /** indexDiscretePart, raising std::bad_alloc with no index made. */
  void buildIndex(const Key& key);

  /**
   * relateAndEliminate; with the facts of the federation's zones (in order,
   * kept in step as zones leave, and taken again when unsharing gives the
   * federation a new zone list) and those of the node's zone, a zone whose
   * summary rules out both inclusions with the node's is not related, and
   * exact bound bytes answer the relation without reading the node's zone.
   */
  int relateAndEliminate(dbm::fed_t& federation, int32_t cost, const Node* node, FederationFacts* facts,
                         const ZoneFacts* nodeFacts);
  /**
   * Appends the node with what the index keeps of its zone; room must have
   * been made, and boundScratch must hold the index's width.
   */
  void pushToIndex(detail::ZonePartIndex& entries, const dbm::dbmref_t& zone, Node* node) noexcept;
  /** The facts of the federation's zones, in its list order. */
  void collectFederationFacts(const dbm::fed_t& federation, uint32_t width, FederationFacts& facts);
  /** The node's stored locations as pointers (the location store is the table). */
  PointerTable locationTable() const;

  System* system;
  bool reducing;
  int nextColour = 1;
  int32_t intSlots;
  int32_t metaSlots;
  ChainedHashTable table;
  std::vector<int32_t> counts;
  ObjectRef<base::DataAllocator> allocator;
  ObjectRef<DiscreteStorage> discrete;
  ObjectRef<ZoneStorage> zones;
  std::vector<uint32_t> locationScratch;
  FederationFacts federationFacts;
  std::vector<int8_t> boundScratch;
  ZoneIndex zoneIndex;
  std::size_t live = 0;
  std::size_t referencedNodes = 0;
  uint64_t zoneReferences = 0;  // the nodes' references to stored zones (not null)
};

}  // namespace storage
