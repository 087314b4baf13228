/*
 * Checks the intrusive reference count of base::Object together with its handle ObjectRef: each
 * handle adds one to the count and the last one to go deletes the object. Destruction is observed
 * from outside through an int that the destructor increments, so that int must outlive the object.
 * Null handles, self-assignment, moves, const objects, a second-base layout and concurrent copies
 * are run through the same two checks, count and deaths.
 */
#include "base/Object.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {
// Counts destructions so the tests can see when an object really dies.
struct Tracked : base::Object {
  explicit Tracked(int* deaths) : deaths(deaths) {}
  ~Tracked() override { ++*deaths; }
  int* deaths;
};

// With a virtual function and a data member of its own, this base keeps the base::Object part of
// SecondBase from being its only content, and padding shows whether the whole object is still
// reached.
struct Interface {
  virtual ~Interface() = default;
  int padding = 7;
};

// base::Object is the second base, as in the property builder.
struct SecondBase : Interface, base::Object {
  explicit SecondBase(int* deaths) : deaths(deaths) {}
  ~SecondBase() override { ++*deaths; }
  int* deaths;
};
}  // namespace

TEST(ObjectRefTest, NullHandleReleasesNothing) {
  ObjectRef<Tracked> empty;
  ObjectRef<Tracked> copy = empty;
  copy = nullptr;
  EXPECT_EQ(empty.get(), nullptr);
  EXPECT_FALSE(copy);
}

TEST(ObjectRefTest, LastOfTwoHoldersDeletes) {
  int deaths = 0;
  auto* object = new Tracked(&deaths);
  {
    ObjectRef<Tracked> first(object);
    {
      ObjectRef<Tracked> second = first;
      EXPECT_EQ(object->referenceCount(), 2);
    }
    EXPECT_EQ(deaths, 0);
    EXPECT_EQ(object->referenceCount(), 1);
  }
  EXPECT_EQ(deaths, 1);
}

TEST(ObjectRefTest, SelfAssignmentKeepsObjectAndCount) {
  int deaths = 0;
  ObjectRef<Tracked> ref(new Tracked(&deaths));
  ObjectRef<Tracked>& alias = ref;
  ref = alias;
  // Releasing the old pointer before taking the new one would drop the count from 1 to 0 and
  // delete the object being assigned.
  ref = ref.get();
  EXPECT_EQ(deaths, 0);
  EXPECT_EQ(ref->referenceCount(), 1);
}

TEST(ObjectRefTest, ReassignmentReleasesOldObject) {
  int deathsA = 0;
  int deathsB = 0;
  ObjectRef<Tracked> ref(new Tracked(&deathsA));
  ref = new Tracked(&deathsB);
  EXPECT_EQ(deathsA, 1);
  EXPECT_EQ(deathsB, 0);
  ObjectRef<Tracked> other(std::move(ref));
  EXPECT_EQ(ref.get(), nullptr);
  // A move hands the reference over without raising the count.
  EXPECT_EQ(other->referenceCount(), 1);
}

TEST(ObjectRefTest, ObjectAsSecondBaseIsDestroyedWhole) {
  int deaths = 0;
  {
    ObjectRef<SecondBase> ref(new SecondBase(&deaths));
    ObjectRef<base::Object> asObject = ref;
    ObjectRef<const base::Object> assigned;
    assigned = ref;
    EXPECT_EQ(ref->referenceCount(), 3);
    EXPECT_TRUE(asObject == assigned);
    EXPECT_EQ(ref->padding, 7);
  }
  EXPECT_EQ(deaths, 1);  // LeakSanitizer would report a partial delete
}

TEST(ObjectRefTest, CopyOfCountedObjectStartsAtZero) {
  int deaths = 0;
  ObjectRef<Tracked> ref(new Tracked(&deaths));
  Tracked copy(*ref);
  // No handle holds the copy yet, so an inherited count of 1 would be wrong. It is a local and
  // must not be given to an ObjectRef, which would delete it.
  EXPECT_EQ(copy.referenceCount(), 0);
  EXPECT_EQ(ref->referenceCount(), 1);
}

TEST(ObjectRefTest, ConstObjectsAreCountedAndDeleted) {
  int deaths = 0;
  {
    ObjectRef<const Tracked> shared(new Tracked(&deaths));
    ObjectRef<const Tracked> second = shared;
    EXPECT_EQ(shared->referenceCount(), 2);
  }
  EXPECT_EQ(deaths, 1);
}

// Stages of concurrent searches copy and drop handles to one shared object at
// once: no count is lost, and the object dies with its last holder only.
TEST(ObjectRefTest, CountsSurviveConcurrentHolders) {
  int deaths = 0;
  ObjectRef<Tracked> shared(new Tracked(&deaths));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The threads only copy from shared and never assign to it, so the count is the one thing they
    // contend for: 4 x 200000 x 2 = 1.6 million increments and as many decrements.
    threads.emplace_back([&] {
      for (int k = 0; k < 200000; ++k) {
        ObjectRef<Tracked> copy = shared;
        ObjectRef<Tracked> another = copy;
      }
    });
  }
  // Joining comes before the checks, since a running thread may still hold copies.
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(shared->referenceCount(), 1);
  EXPECT_EQ(deaths, 0);
  shared = nullptr;
  EXPECT_EQ(deaths, 1);
}
