#pragma once
// Names the clocks in zone and federation texts. The runtime model implements
// it over the compiled system's clocks.

#include <cstdint>
#include <string>

#include "base/Object.h"

namespace dbm {

class ClockAccessor : public base::Object {
 public:
  // The text name of clock `clock` (clock 0 is the reference clock).
  virtual std::string clockName(uint32_t clock) const = 0;
};

}  // namespace dbm
