#pragma once
// The compound stage: a filter that owns inner stages and passes prepare,
// finish and set on to them.

#include "pipeline/ConnectableCollection.h"
#include "pipeline/stage.h"

namespace pipeline {
/**
 * A filter built from inner stages. The derived class creates its inner
 * stages in its constructor, adds each to `members` as soon as it exists
 * and wires them among themselves; from then on prepare, finish and set
 * reach every inner stage (newest first). The compound keeps no setting
 * itself: a derived class that needs a key overrides set(), reads its
 * keys and then calls CompoundFilter::set. connect() sets only the
 * compound's own output, which the derived class's code feeds. The
 * inner stages die with the compound.
 */
template <class A, class B>
class CompoundFilter : public AbstractFilter<A, B> {
 public:
  void prepare() override { members.broadcastPrepare(); }
  void finish() override { members.broadcastFinish(); }
  void set(const char* key, void* value) override { members.broadcastSet(key, value); }

 protected:
  ConnectableCollection members;
};
}  // namespace pipeline
