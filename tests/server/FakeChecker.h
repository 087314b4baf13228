#pragma once
// A stand-in for the verification driver in the session's slot, for tests
// that check when the server drops its driver.

#include "server/ModelChecker.h"

namespace server::testing {
/** Counts its destructions in the given counter. */
class FakeChecker : public ModelChecker {
 public:
  explicit FakeChecker(int& destroyed) : destroyed(destroyed) {}
  ~FakeChecker() override { ++destroyed; }

 private:
  int& destroyed;
};
}  // namespace server::testing
