// The session: what a new one holds and how it lets go of its driver and model.
#include "FakeChecker.h"
#include "server/ProtocolError.h"
#include "server/Session.h"
#include "zynt/load/ModelEntryPoints.h"
#include "zynt/model/NodeArena.h"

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

// The next model is read before the current one goes: the chunks of the
// model dropped (and of any arena released earlier) must not stay cached
// for a reading that has already happened, while the next model compiles.
TEST(Session, ReplacingOrDroppingTheModelEmptiesTheNodeCache) {
  const char* text = "int a[4] = {1, 2, 3, 4}; process P() { state A; init A; } system P;";
  struct Case {
    const char* name;
    void (*release)(Session&);
  };
  const Case cases[] = {
      {"dropModel", [](Session& session) { session.dropModel(); }},
      {"replaceModel",
       [](Session& session) { session.replaceModel(std::make_unique<ZYNT::TimedAutomataSystem>()); }},
  };
  for (const Case& c : cases) {
    Session session;
    session.model = std::make_unique<ZYNT::TimedAutomataSystem>();
    ASSERT_TRUE(ZYNT::loadTextModelBuffer(text, *session.model, true)) << c.name;
    // A model released elsewhere left chunks in the cache.
    std::make_unique<ZYNT::TimedAutomataSystem>().reset();
    ASSERT_GT(ZYNT::NodeArena::cachedChunkBytes(), 0u) << c.name;
    c.release(session);
    EXPECT_EQ(ZYNT::NodeArena::cachedChunkBytes(), 0u) << c.name;
  }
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
