/*
 * Filters each successor's zones against a table of hash bits and forwards what remains. Testing
 * and marking are separate, so put recognises a zone only once add has set its bit.
 */
#include "storage/BitStatePassedList.h"

#include "pipeline/keys.h"
#include "runtime/SymbolicState.h"
#include "runtime/System.h"

namespace storage {

void BitStatePassedList::set(const char* key, void* value) {
  int32_t exponent = bits.exponent();
  if (pipeline::take(key, value, verifier::PASSEDSIZE, exponent)) {
    bits.setExponent(exponent);
  }
}

bool BitStatePassedList::put(Successor* item) {
  // The state is ours until it is passed on.
  SymbolicStateHandle owned(item->state);
  SymbolicState* s = owned.get();
  const uint32_t discrete = bits.discreteHash(*s);
  // Zones are unlinked in place below, so the record is fetched after unsharing, which can replace
  // it.
  s->zone.unshare();
  dbm::FederationRecord* record = s->zone.record();
  for (dbm::FedNode** link = &record->zones; *link != nullptr;) {
    if (bits.test(bits.indexOf(discrete, (*link)->zone))) {
      // link stays where it is, as it now leads to the following zone.
      dbm::removeFedNode(record, link);
    } else {
      link = &(*link)->next;
    }
  }
  if (s->zone.isEmpty()) {
    return false;
  }
  owned.release();
  output->put(item);
  return true;
}

void BitStatePassedList::add(SymbolicState* state) {
  const uint32_t discrete = bits.discreteHash(*state);
  for (const dbm::FedNode* z = state->zone.firstNode(); z != nullptr; z = z->next) {
    bits.set(bits.indexOf(discrete, z->zone));
  }
}

PassedList* createBitStatePassedList() { return new BitStatePassedList(); }

}  // namespace storage
