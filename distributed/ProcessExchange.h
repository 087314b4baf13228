#pragma once
// The search's exchange (SearchExchange.h) between the processes of an MPI
// run: the level count and the stop signal are the group's collectives.

#include <cstdint>

#include "distributed/ProcessGroup.h"
#include "distributed/SearchExchange.h"

namespace distributed {
/** The exchange between the processes of an MPI run, over its ProcessGroup (which must outlive it). */
class ProcessExchange final : public SearchExchange {
 public:
  explicit ProcessExchange(ProcessGroup& group) : group(group) {}
  int32_t processes() const override { return group.size(); }
  int32_t process() const override { return group.rank(); }
  int64_t levelCount(int64_t count) override { return group.sum(count); }
  bool stopAny(bool stop) override { return group.any(stop); }

 private:
  ProcessGroup& group;
};
}  // namespace distributed
