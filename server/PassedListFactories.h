#pragma once
// The stage-table entries "passed-list" and "passed-waiting-list": the
// factories that choose the state storage of a search from the
// representation, the search order and the sweep-line method.
//
// Factories receive only the table and the stage name, so these read the
// driver's process-wide settings (server/ModelChecker.h): `stageOptions`
// (representation, searchOrder), `currentSystem` (its progress measures)
// and `disableSweepline`. ModelChecker::prepareSystem refreshes them before
// any checker asks for a list.

#include <cstdint>

#include "pipeline/stage.h"

class FilterConfiguration;

namespace server {
/**
 * A new passed list, owned by the caller: representation 0 and 1 keep zones
 * exactly (CSSPassedList), 2 by bit-state hashing (BitStatePassedList), 3 as
 * convex hulls (CHPassedList); any other raises Bug "Representation not
 * supported".
 */
pipeline::Connectable* createPassedList(FilterConfiguration& configuration, const char* name);

/**
 * A new passed/waiting list, owned by the caller, with its state order set
 * (verifier::STATE_ORDER, see passedWaitingOrder). The sweep-line kind
 * is taken when the current compiled model declares progress measures and
 * the sweep line is not disabled; bit-state hashing (representation 2) has
 * no sweep-line kind. Bug "Order not supported" for an order outside 0..5
 * (before anything is made), Bug "Representation not supported" for a
 * representation outside 0..3.
 */
pipeline::Connectable* createPassedWaitingList(FilterConfiguration& configuration, const char* name);

/**
 * The state order of a search order: 0 (breadth first) a queue (0); 1, 2
 * and 4 a stack (1; 2 and 4 differ only by their sorting stage); 3 and 5 the
 * priority order (2). Bug "Order not supported" for any other.
 */
int32_t passedWaitingOrder(int32_t searchOrder);
}  // namespace server
