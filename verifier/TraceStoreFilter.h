#pragma once
// TraceStoreFilter: the stage of the successor chain that records, for every
// successor the rest of the chain keeps, one record in the trace store
// (verifier/TraceStore.h): the successor's transition and the record of its
// source state (the state's `traceIndex`, which the copy stage carried over
// from the source). The state's `traceIndex` becomes the new record's index.
// A successor the next stage refuses leaves no record behind: the stage
// drops the record again, so the store costs nothing per discarded
// successor. The index then left in the refused state is stale, but that
// state has gone back to its pool. (In a parallel search another worker may
// have stored since; the record then stays behind, see TraceStore::drop.)
//
// Items follow the Successor conventions (storage/Successor.h).

#include "pipeline/stage.h"
#include "storage/Successor.h"
#include "verifier/FilterConfiguration.h"
#include "verifier/TraceStore.h"

class TraceStoreFilter : public pipeline::AbstractFilter<Successor, Successor> {
 public:
  /** verifier:TRACESTORE: the store to write to (counted; null for none). Other keys are ignored. */
  void set(const char* key, void* value) override;

  /**
   * Records the successor, passes it on and answers what the next stage
   * answered, after dropping the record again on false. Without a store the
   * successor passes unrecorded. A null item is neither recorded nor
   * forwarded (no null item travels this far down the chain); the answer is
   * true. A failure of the store (std::bad_alloc, or Bug for a state whose
   * `traceIndex` names no record) gives the state back to its pool before it
   * leaves; a failure of the next stage passes through and keeps the record,
   * since the successor may have been stored before the failure.
   */
  bool put(Successor* successor) override;

  /** The store written to, or null (for tests and diagnostics). */
  TraceStore* traceStore() const { return store; }

 private:
  ObjectRef<TraceStore> store;
};

/** The factory of "tracestore-filter": a new TraceStoreFilter without a store. */
pipeline::Connectable* createTraceStoreFilter(FilterConfiguration& configuration, const char* name);
