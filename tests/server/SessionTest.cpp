// The session: what a new one holds and how it lets go of its driver and model.
#include "FakeChecker.h"
#include "server/ProtocolError.h"
#include "server/Session.h"

#include <gtest/gtest.h>

#include <memory>

namespace server::testing {
namespace {
TEST(Session, StartsWithoutModelOrDriver) {
  Session session;
  EXPECT_EQ(session.model, nullptr);
  EXPECT_EQ(session.checker, nullptr);
  EXPECT_EQ(session.zoneFormat, 1);
  EXPECT_FALSE(session.oldSyntax);
  EXPECT_TRUE(Session(true).oldSyntax);
  EXPECT_THROW(session.ensureModelChecker(), ProtocolError);
  try {
    session.ensureModelChecker();
  } catch (const ProtocolError& e) {
    EXPECT_STREQ(e.what(), "No system received");
  }
}

TEST(Session, DroppingTheDriverKeepsTheModel) {
  int destroyed = 0;  // outlives the session
  Session session;
  session.model = std::make_unique<ZYNT::TimedAutomataSystem>();
  session.checker = new FakeChecker(destroyed);
  session.ensureModelChecker();  // a driver exists: nothing to do
  session.dropModelChecker();
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(session.checker, nullptr);
  EXPECT_NE(session.model, nullptr);
  session.dropModelChecker();  // dropping no driver is harmless
  EXPECT_EQ(destroyed, 1);
}

TEST(Session, DroppingTheModelDropsTheDriverToo) {
  int destroyed = 0;  // outlives the session
  Session session;
  session.model = std::make_unique<ZYNT::TimedAutomataSystem>();
  session.checker = new FakeChecker(destroyed);
  session.dropModel();
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(session.checker, nullptr);
  EXPECT_EQ(session.model, nullptr);
}

TEST(Session, ReleasesItsDriverWhenItEnds) {
  int destroyed = 0;
  ObjectRef<ModelChecker> kept;
  {
    Session session;
    session.checker = new FakeChecker(destroyed);
    kept = session.checker;
  }
  EXPECT_EQ(destroyed, 0) << "another holder keeps the driver";
  EXPECT_EQ(kept->referenceCount(), 1);
  kept = nullptr;
  EXPECT_EQ(destroyed, 1);
}
}  // namespace
}  // namespace server::testing
