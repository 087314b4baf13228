#include "storage/CSS.h"

#include <algorithm>
#include <cassert>
#include <new>

#include "base/Exceptions.h"
#include "base/hash.h"
#include "runtime/Location.h"
#include "runtime/SymbolicState.h"
#include "runtime/System.h"

namespace storage {

namespace {

constexpr uint32_t NODE_WORDS =
    static_cast<uint32_t>((sizeof(CSS::Node) + CSS::TRAILING_WORDS * sizeof(uint32_t)) / sizeof(uint32_t));
static_assert(sizeof(CSS::Node) % sizeof(uint32_t) == 0);
static_assert((sizeof(CSS::Node) + CSS::TRAILING_WORDS * sizeof(uint32_t)) % alignof(CSS::Node) == 0);

// Marks a freed node in debug builds, so that freeing it again is caught.
constexpr uint32_t FREED_MARK = 0xdeadbeefu;

/** The summary of a federation's zone; an empty zone lies inside every other. */
dbm::ZoneSummary summaryOf(const dbm::dbmref_t& zone) {
  return zone.isEmpty() ? dbm::summaryOfEmptyZone() : dbm::summarizeRaw(zone.matrix(), zone.dim());
}

/** Writes the zone's bound bytes (width of them); true when they are exact. */
bool boundsOf(const dbm::dbmref_t& zone, uint32_t width, int8_t* out) {
  if (width == 0) {
    return false;
  }
  if (zone.isEmpty()) {
    dbm::boundBytesOfEmptyZone(out, width);
    return false;
  }
  return dbm::boundBytesRaw(zone.matrix(), zone.dim(), out);
}

uint32_t zoneHash(const dbm::dbmref_t& zone) {
  if (zone.isEmpty()) {
    return static_cast<uint32_t>(zone.word());
  }
  const uint32_t dim = zone.dim();
  return base::hashWords(zone.matrix(), std::size_t{dim} * dim, 0);
}

}  // namespace

void ColourSet::add(int colour) {
  if (holds(colour) || count == CAPACITY) {
    throw Bug("ColourSet::add: colour present or set full");
  }
  colours[count++] = colour;
}

void CSS::FederationFacts::erase(std::size_t i) noexcept {
  const auto at = static_cast<std::ptrdiff_t>(i);
  if (width != 0) {
    bounds.erase(bounds.begin() + at * width, bounds.begin() + (at + 1) * width);
    exact.erase(exact.begin() + at);
  } else {
    summaries.erase(summaries.begin() + at);
  }
  --count;
}

namespace {

ObjectRef<ZoneStorage> makeZoneStorage(base::DataAllocator* allocator, bool reduce, uint32_t initialBuckets,
                                       std::shared_ptr<SharedZoneTable> sharedZones) {
  if (sharedZones != nullptr) {
    return ObjectRef<ZoneStorage>(new SharedZoneStorage(std::move(sharedZones), allocator, reduce, true));
  }
  return createZoneStorage(allocator, 0, reduce ? ZoneStorage::MINIMAL_INT16 : ZoneStorage::COPY_INT16, initialBuckets);
}

}  // namespace

CSS::CSS(System* system, bool reduce, uint32_t initialBuckets, std::shared_ptr<SharedZoneTable> sharedZones)
    : system(system),
      reducing(reduce),
      intSlots(system->stateSlots()),
      metaSlots(system->metaSlots()),
      counts(1, 0),
      allocator(new base::DataAllocator()),
      discrete(createDiscreteStorage(allocator.get(), 0, reduce ? DiscreteStorage::COMPRESS : DiscreteStorage::COPY,
                                     initialBuckets)),
      zones(makeZoneStorage(allocator.get(), reduce, initialBuckets, std::move(sharedZones))) {}

CSS::~CSS() {
  if (table.count() != 0 && nothingHeldOutside()) {
    releaseWhole();
  }
  for (auto it = table.begin(); it != table.end();) {
    Node* node = static_cast<Node*>(*it);
    ++it;
    zones->release(node->zone);
    node->colourWord = 0;
    freeNode(node);
  }
  table.clearBuckets();
  assert(live == 0 && "a list kept a node of the state set beyond its life");
}

const SharedZoneTable* CSS::sharedZoneTable() const {
  const auto* view = dynamic_cast<const SharedZoneStorage*>(zones.get());
  return view != nullptr ? view->sharedTable() : nullptr;
}

int CSS::newSet() {
  counts.push_back(0);
  return nextColour++;
}

CSS::Key CSS::makeKey(const SymbolicState& state) {
  const std::size_t n = static_cast<std::size_t>(state.processCount);
  locationScratch.resize(n);
  const Location* base = system->locations().begin();
  for (std::size_t p = 0; p < n; ++p) {
    locationScratch[p] = static_cast<uint32_t>(state.locations[p] - base);
  }
  return Key{base::hashWords(locationScratch.data(), n, 0),
             base::hashWords(state.variables.values, static_cast<std::size_t>(intSlots), 0), &state};
}

uint32_t CSS::nodeHash(uint32_t a, uint32_t b) {
  uint32_t c = 0;
  // clang-format off
  a -= b; a -= c; a ^= c >> 13;
  b -= c; b -= a; b ^= a << 8;
  c -= a; c -= b; c ^= b >> 13;
  a -= b; a -= c; a ^= c >> 12;
  b -= c; b -= a; b ^= a << 16;
  c -= a; c -= b; c ^= b >> 5;
  a -= b; a -= c; a ^= c >> 3;
  b -= c; b -= a; b ^= a << 10;
  c -= a; c -= b; c ^= b >> 15;
  // clang-format on
  return c;
}

CSS::Node* CSS::newNode() {
  Node* node = reinterpret_cast<Node*>(allocator->allocate(NODE_WORDS, base::DataAllocator::Alignment::pointer));
  node->colourWord = 0;
  ++live;
  return node;
}

void CSS::freeNode(Node* node) noexcept {
  assert(node->colourWord != FREED_MARK && "node freed twice");
  assert(node->colour() == 0 && "freeing a node that is still in the table");
  if (node->referenced()) {
    --referencedNodes;  // its holder frees it instead of releasing its reference
  }
  node->colourWord = FREED_MARK;
  --live;
  allocator->deallocate(reinterpret_cast<uint32_t*>(node), NODE_WORDS);
}

PointerTable CSS::locationTable() const { return PointerTable{system->locations().begin(), sizeof(Location)}; }

void CSS::insertNode(const Key& key, const dbm::dbmref_t& zone, int colour, Node* node) {
  const SymbolicState& state = *key.state;
  const uint32_t metaHash = base::hashWords(state.metaVariables.values, static_cast<std::size_t>(metaSlots), 0);
  node->variables = discrete->store(state.variables.values, static_cast<uint32_t>(intSlots), key.variableHash);
  node->metaVariables = discrete->store(state.metaVariables.values, static_cast<uint32_t>(metaSlots), metaHash);
  node->locations =
      discrete->storePointers(reinterpret_cast<const void* const*>(state.locations),
                              static_cast<uint32_t>(state.processCount), key.locationHash, locationTable());
  // Room for the node in its discrete part's zone index, if it has one, is
  // made before anything is linked: past this point only linking can fail.
  detail::ZonePartIndex* entries = nullptr;
  if (const auto indexed = zoneIndex.empty() ? zoneIndex.end() : zoneIndex.find(discreteKeyOf(node));
      indexed != zoneIndex.end()) {
    entries = &indexed->second;
    entries->reserveOne();
    boundScratch.resize(entries->width());
  }
  node->zone = zones->store(zone, zoneHash(zone));
  node->hash = nodeHash(key.locationHash, key.variableHash);
  // The node goes to the head of its chain, the end of its index.
  if (entries != nullptr) {
    pushToIndex(*entries, zone, node);
  }
  const std::size_t buckets = table.bucketCount();
  try {
    table.insert(node);
  } catch (...) {
    // The discrete records stay interned (they are never freed one by
    // one); the zone's reference and the index entry go, so the node is as
    // newNode made it. A table that cannot grow is left as it was.
    if (entries != nullptr) {
      entries->popLast();
    }
    zones->release(node->zone);
    throw;
  }
  if (table.bucketCount() != buckets) {
    // Growing reversed every chain.
    for (auto& [discrete, indexEntries] : zoneIndex) {
      indexEntries.reverse();
    }
  }
  node->cost = SymbolicState::costOf(state);
  node->colourWord = (static_cast<uint32_t>(colour) & COLOUR_MASK) | REFERENCED;
  ++counts[static_cast<std::size_t>(colour)];
  ++referencedNodes;
  if (node->zone != nullptr) {
    ++zoneReferences;
  }
}

CSS::Node* CSS::storeNode(const Key& key, const dbm::dbmref_t& zone, int colour) {
  Node* node = newNode();
  try {
    insertNode(key, zone, colour, node);
  } catch (...) {
    freeNode(node);
    throw;
  }
  return node;
}

bool CSS::sameDiscrete(const Key& key, const Node* node) const {
  const SymbolicState& state = *key.state;
  return discrete->equalPointers(reinterpret_cast<const void* const*>(state.locations),
                                 static_cast<uint32_t>(state.processCount), locationTable(), node->locations) &&
         discrete->equal(state.variables.values, static_cast<uint32_t>(intSlots), node->variables);
}

CSS::Node* CSS::find(const Key& key, const ColourSet& colours) const {
  const uint32_t hash = nodeHash(key.locationHash, key.variableHash);
  for (ChainedHashNode* n = table.chainOf(hash); n != nullptr; n = n->next) {
    Node* node = static_cast<Node*>(n);
    if (node->hash == hash && colours.accepts(node->colour()) && sameDiscrete(key, node)) {
      return node;
    }
  }
  return nullptr;
}

CSS::Node* CSS::nextSameDiscrete(const Node* node, const ColourSet& colours) const {
  for (ChainedHashNode* n = node->next; n != nullptr; n = n->next) {
    Node* other = static_cast<Node*>(n);
    if (other->locations == node->locations && other->variables == node->variables &&
        colours.accepts(other->colour())) {
      return other;
    }
  }
  return nullptr;
}

CSS::Node* CSS::first(const ColourSet& colours) const {
  for (std::size_t b = 0; b < table.bucketCount(); ++b) {
    for (ChainedHashNode* n = table.bucket(b); n != nullptr; n = n->next) {
      if (colours.accepts(static_cast<Node*>(n)->colour())) {
        return static_cast<Node*>(n);
      }
    }
  }
  return nullptr;
}

CSS::Node* CSS::next(const Node* node, const ColourSet& colours) const {
  for (ChainedHashNode* n = node->next; n != nullptr; n = n->next) {
    if (colours.accepts(static_cast<Node*>(n)->colour())) {
      return static_cast<Node*>(n);
    }
  }
  for (std::size_t b = table.bucketOf(node->hash) + 1; b < table.bucketCount(); ++b) {
    for (ChainedHashNode* n = table.bucket(b); n != nullptr; n = n->next) {
      if (colours.accepts(static_cast<Node*>(n)->colour())) {
        return static_cast<Node*>(n);
      }
    }
  }
  return nullptr;
}

void CSS::load(const Node* node, SymbolicState& state) {
  discrete->loadPointers(static_cast<const void**>(static_cast<void*>(state.locations)), node->locations,
                         locationTable());
  discrete->load(state.variables.values, node->variables);
  const uint32_t metaCount = discrete->load(state.metaVariables.values, node->metaVariables);
  for (uint32_t i = metaCount; i < static_cast<uint32_t>(metaSlots); ++i) {
    state.metaVariables.values[i] = 0;
  }
  dbm::dbmref_t zone;
  zones->load(zone, node->zone);
  state.zone.assignZone(zone);
}

bool CSS::relationWithNode(const dbm::fed_t& federation, int32_t cost, const Node* node) {
  if (node->cost > cost) {
    return false;
  }
  for (const dbm::FedNode* z = federation.firstNode(); z != nullptr; z = z->next) {
    switch (zones->relation(z->zone, node->zone)) {
      case dbm::RELATION_DIFFERENT:
      case dbm::RELATION_SUPERSET:
        break;
      case dbm::RELATION_SUBSET:
      case dbm::RELATION_EQUAL:
        return true;
      default:
        throw Bug("Invalid relation in CSS::relationWithNode");
    }
  }
  return false;
}

int CSS::relateAndEliminate(dbm::fed_t& federation, int32_t cost, const Node* node) {
  return relateAndEliminate(federation, cost, node, nullptr, nullptr);
}

int CSS::relateAndEliminate(dbm::fed_t& federation, int32_t cost, const Node* node, FederationFacts* facts,
                            const ZoneFacts* nodeFacts) {
  const dbm::FederationRecord* shared = federation.record();
  federation.unshare();
  dbm::FederationRecord* record = federation.record();
  if (facts != nullptr && record != shared) {
    // Unsharing made a new zone list, whose order need not be the one the
    // facts were taken in: they are taken again, zone by zone.
    collectFederationFacts(federation, facts->width, *facts);
  }
  dbm::FedNode** link = &record->zones;
  std::size_t index = 0;
  while (*link != nullptr) {
    bool remove = false;
    dbm::Relation relation;
    if (facts == nullptr) {
      relation = zones->relation((*link)->zone, node->zone);
    } else {
      // Bound bytes rule out at least what summaries do, and when both
      // are exact they are the relation.
      const ZoneFacts zone = facts->facts(index);
      if (facts->width == 0) {
        relation = dbm::relationAllowedBySummaries(zone.summary, nodeFacts->summary) == dbm::RELATION_DIFFERENT
                       ? dbm::RELATION_DIFFERENT
                       : zones->relation((*link)->zone, node->zone);
      } else {
        relation = dbm::relationOfBoundBytes(zone.bounds, nodeFacts->bounds, facts->width);
        if (relation != dbm::RELATION_DIFFERENT && !(zone.exact && nodeFacts->exact)) {
          relation = zones->relation((*link)->zone, node->zone);
        } else if (!facts->exactRelations) {
          // As the storage answers then: inclusion in the stored zone only.
          relation = (relation & dbm::RELATION_SUBSET) != 0 ? dbm::RELATION_SUBSET : dbm::RELATION_DIFFERENT;
        }
      }
    }
    switch (relation) {
      case dbm::RELATION_DIFFERENT:
        break;
      case dbm::RELATION_SUPERSET:
        if (node->cost >= cost) {
          return 1;
        }
        break;
      case dbm::RELATION_SUBSET:
        remove = cost >= node->cost;
        break;
      case dbm::RELATION_EQUAL:
        if (cost < node->cost) {
          return 1;
        }
        remove = true;
        break;
      default:
        throw Bug("Invalid relation in CSS::relateAndEliminate");
    }
    if (remove) {
      dbm::removeFedNode(record, link);
      if (facts != nullptr) {
        facts->erase(index);
      }
    } else {
      link = &(*link)->next;
      ++index;
    }
  }
  return federation.isEmpty() ? 2 : 0;
}

void CSS::pushToIndex(detail::ZonePartIndex& entries, const dbm::dbmref_t& zone, Node* node) noexcept {
  if (entries.width() != 0) {
    const bool exact = boundsOf(zone, entries.width(), boundScratch.data());
    entries.push(dbm::ZoneSummary(), boundScratch.data(), exact, node);
  } else {
    entries.push(summaryOf(zone), nullptr, false, node);
  }
}

void CSS::collectFederationFacts(const dbm::fed_t& federation, uint32_t width, FederationFacts& facts) {
  facts.width = width;
  facts.exactRelations = zones->isExact();
  facts.count = 0;
  facts.summaries.clear();
  facts.bounds.clear();
  facts.exact.clear();
  for (const dbm::FedNode* z = federation.firstNode(); z != nullptr; z = z->next) {
    if (width != 0) {
      facts.bounds.resize(facts.bounds.size() + width);
      facts.exact.push_back(boundsOf(z->zone, width, facts.bounds.data() + facts.bounds.size() - width) ? 1 : 0);
    } else {
      facts.summaries.push_back(summaryOf(z->zone));
    }
    ++facts.count;
  }
}

bool CSS::relateWithStored(const Key& key, dbm::fed_t& federation, const ColourSet& removable, const ColourSet& colours,
                           Watch* watch) {
  const int32_t cost = SymbolicState::costOf(*key.state);
  Node* any = find(key, ColourSet());
  if (any == nullptr) {
    return false;
  }
  const auto indexed = zoneIndex.find(discreteKeyOf(any));
  if (indexed == zoneIndex.end()) {
    return relateAlongChain(key, any, federation, cost, removable, colours, watch);
  }
  detail::ZonePartIndex& entries = indexed->second;
  entries.tidy();
  collectFederationFacts(federation, entries.width(), federationFacts);
  // The chain's nodes of the discrete part in chain order: from the last
  // position down. A node removed here leaves its position dead.
  // With one zone of bound bytes, the index finds the open positions.
  const bool oneZone = federationFacts.count == 1 && entries.width() != 0;
  for (std::size_t position = entries.size(); position-- > 0;) {
    // A dead position keeps its zone's facts: the node array is read only
    // where they leave a relation open.
    if (oneZone) {
      position = entries.previousOpen(federationFacts.bounds.data(), position + 1);
      if (position == detail::ZonePartIndex::NO_POSITION) {
        break;
      }
    } else if (!federationFacts.mayRelate(entries, position)) {
      continue;
    }
    Node* node = static_cast<Node*>(entries.node(position));
    if (node == nullptr || !colours.accepts(node->colour())) {
      continue;
    }
    const ZoneFacts nodeFacts = entries.width() != 0
                                    ? ZoneFacts{dbm::ZoneSummary(), entries.bounds(position), entries.exact(position)}
                                    : ZoneFacts{entries.summary(position), nullptr, false};
    switch (relateAndEliminate(federation, cost, node, &federationFacts, &nodeFacts)) {
      case 1:
        if (removable.holds(node->colour())) {
          if (watch != nullptr && node->colour() == watch->colour) {
            watch->removed = true;
          }
          // The node before it in the chain is mostly the next live
          // position's, whose next field then links it.
          ChainedHashNode** link = nullptr;
          if (const std::size_t after = entries.nextLive(position);
              after != detail::ZonePartIndex::NO_POSITION && entries.node(after)->next == node) {
            link = &entries.node(after)->next;
          }
          removeNode(node, link, &entries, position);
        }
        break;
      case 2:
        forgetEmptyIndex(indexed);
        return true;
      default:
        break;
    }
  }
  forgetEmptyIndex(indexed);
  return false;
}

bool CSS::relateAlongChain(const Key& key, Node* node, dbm::fed_t& federation, int32_t cost, const ColourSet& removable,
                           const ColourSet& colours, Watch* watch) {
  if (!colours.accepts(node->colour())) {
    node = nextSameDiscrete(node, colours);
  }
  std::size_t related = 0;
  while (node != nullptr) {
    Node* following = nextSameDiscrete(node, colours);
    ++related;
    switch (relateAndEliminate(federation, cost, node)) {
      case 1:
        if (removable.holds(node->colour())) {
          if (watch != nullptr && node->colour() == watch->colour) {
            watch->removed = true;
          }
          removeNode(node);
        }
        break;
      case 2:
        return true;
      default:
        break;
    }
    node = following;
  }
  if (related >= INDEX_THRESHOLD) {
    indexDiscretePart(key);
  }
  return false;
}

void CSS::indexDiscretePart(const Key& key) {
  try {
    buildIndex(key);
  } catch (const std::bad_alloc&) {
    // The index only spares work: without one, the part is walked along its
    // chain, and the nodes and zones already removed stay removed.
  }
}

void CSS::buildIndex(const Key& key) {
  std::vector<Node*> chain;
  for (Node* node = find(key, ColourSet()); node != nullptr; node = nextSameDiscrete(node, ColourSet())) {
    chain.push_back(node);
  }
  if (chain.empty()) {
    return;
  }
  // Made whole before it joins the index: a failure leaves no partial index.
  dbm::dbmref_t zone;
  zones->load(zone, chain.front()->zone);
  detail::ZonePartIndex entries(zone.dim());
  boundScratch.resize(entries.width());
  for (auto node = chain.rbegin(); node != chain.rend(); ++node) {
    zones->load(zone, (*node)->zone);
    entries.reserveOne();
    pushToIndex(entries, zone, *node);
  }
  zoneIndex.emplace(discreteKeyOf(chain.front()), std::move(entries));
}

void CSS::moveToSet(Node* node, int colour) noexcept {
  if (colour == 0) {
    removeNode(node);
    return;
  }
  const int old = node->colour();
  if (old == colour) {
    return;
  }
  --counts[static_cast<std::size_t>(old)];
  ++counts[static_cast<std::size_t>(colour)];
  node->colourWord = (node->colourWord & ~COLOUR_MASK) | (static_cast<uint32_t>(colour) & COLOUR_MASK);
}

void CSS::removeNode(Node* node) noexcept { removeNode(node, nullptr); }

void CSS::removeNode(Node* node, ChainedHashNode** link) noexcept {
  const auto indexed = zoneIndex.empty() ? zoneIndex.end() : zoneIndex.find(discreteKeyOf(node));
  if (indexed == zoneIndex.end()) {
    removeNode(node, link, nullptr, 0);
    return;
  }
  detail::ZonePartIndex& entries = indexed->second;
  const std::size_t position = entries.find(node);
  assert(position != detail::ZonePartIndex::NO_POSITION && "a node of an indexed part is missing from its index");
  if (link == nullptr) {
    // The node before it in the chain is mostly the one at the next live
    // position, which spares the table a walk down a long chain.
    if (const std::size_t after = entries.nextLive(position);
        after != detail::ZonePartIndex::NO_POSITION && entries.node(after)->next == node) {
      link = &entries.node(after)->next;
    }
  }
  removeNode(node, link, &entries, position);
  entries.trimDead();
  forgetEmptyIndex(indexed);
}

void CSS::forgetEmptyIndex(ZoneIndex::iterator indexed) noexcept {
  if (indexed->second.live() == 0) {
    zoneIndex.erase(indexed);
  }
}

void CSS::removeNode(Node* node, ChainedHashNode** link, detail::ZonePartIndex* entries, std::size_t index) noexcept {
  --counts[static_cast<std::size_t>(node->colour())];
  if (link != nullptr) {
    table.removeAt(link);
  } else {
    table.remove(node);
  }
  if (entries != nullptr) {
    entries->kill(index);
  }
  discrete->release(node->variables);
  discrete->release(node->metaVariables);
  discrete->release(node->locations);
  if (node->zone != nullptr) {
    --zoneReferences;
  }
  zones->release(node->zone);
  node->variables = node->metaVariables = node->locations = 0;
  node->zone = nullptr;
  node->colourWord &= ~COLOUR_MASK;
  if (!node->referenced()) {
    freeNode(node);
  }
}

void CSS::removeSets(const ColourSet& colours, int replacement) {
  if (colours.empty()) {
    throw Bug("CSS::removeSets: empty colour set");
  }
  if (replacement == 0 && wholeReleaseAllowed(colours)) {
    releaseWhole();
    return;
  }
  if (replacement != 0) {
    for (auto it = table.begin(); it != table.end(); ++it) {
      if (Node* node = static_cast<Node*>(*it); colours.holds(node->colour())) {
        moveToSet(node, replacement);
      }
    }
    return;
  }
  // Walking the chains, the place that points at a node is at hand: no
  // removal walks a chain again.
  for (std::size_t b = 0; b < table.bucketCount(); ++b) {
    ChainedHashNode* before = nullptr;
    for (ChainedHashNode* n = table.bucket(b); n != nullptr;) {
      ChainedHashNode* following = n->next;
      if (Node* node = static_cast<Node*>(n); colours.holds(node->colour())) {
        // The head of a chain is unlinked without a walk.
        removeNode(node, before != nullptr ? &before->next : nullptr);
      } else {
        before = n;
      }
      n = following;
    }
  }
}

bool CSS::wholeReleaseAllowed(const ColourSet& colours) const {
  if (colours.empty()) {
    throw Bug("CSS::wholeReleaseAllowed: empty colour set");
  }
  std::size_t covered = 0;
  for (int i = 0; i < colours.size(); ++i) {
    covered += static_cast<std::size_t>(count(colours[i]));
  }
  return covered == table.count() && nothingHeldOutside();
}

bool CSS::nothingHeldOutside() const {
  // Every live node is in the table and none is marked: no list can reach
  // one. The set holds each storage once, and the allocator is held by the
  // set and its two storages: no one else can have stored into it. Its
  // own zone table counts no reference beyond the nodes' (a zone stored
  // through zoneStorage() directly would be one); a shared table's
  // references are released one by one, so other sets' do not matter.
  if (live != table.count() || referencedNodes != 0 || discrete->referenceCount() != 1 ||
      zones->referenceCount() != 1 || allocator->referenceCount() != 3) {
    return false;
  }
  const uint64_t counted = zones->references();
  return counted == zoneReferences || (counted == ZoneStorage::UNCOUNTED && sharedZoneTable() != nullptr);
}

void CSS::releaseWhole() noexcept {
  if (!zones->forgetAll()) {
    // The zones are in a table that other sets share: each node's
    // reference to its zone counts there, and is released as the walk
    // would; the node itself is not unlinked or freed.
    for (auto it = table.begin(); it != table.end(); ++it) {
      zones->release(static_cast<Node*>(*it)->zone);
    }
  }
  table.clearBuckets();
  zoneIndex.clear();
  std::fill(counts.begin(), counts.end(), 0);
  live = 0;
  zoneReferences = 0;
  discrete->clear();
  allocator->reset();
}

void CSS::dropMetaVariables(Node* node) noexcept {
  discrete->release(node->metaVariables);
  node->metaVariables = 0;
}

void CSS::widenWithNode(dbm::fed_t& federation, const Node* node) {
  federation.replaceByHull();
  if (federation.isEmpty()) {
    return;
  }
  federation.unshare();
  zones->hull(federation.firstNode()->zone, node->zone);
}

}  // namespace storage
