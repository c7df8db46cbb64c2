/*
 * Checks RIRAObject's manual strong count and the canary that RIRAWeakPtr shares with an object.
 * Release destroys only at the last strong reference, and a weak pointer keeps the canary after
 * the object dies and reads null from then on. Tracked sets its flag on destruction, so each test
 * sees exactly when deletion happens.
 */
#include "RIRAObject.h"

#include <gtest/gtest.h>

#include <new>

namespace {

// Tells its flag when it is destroyed.
class Tracked : public RIRAObject {
 public:
  explicit Tracked(bool* destroyed) : mDestroyed(destroyed) {}
  ~Tracked() override { *mDestroyed = true; }

 private:
  bool* mDestroyed;
};

TEST(RIRAObject, ReleaseWithoutRetainDoesNothing) {
  bool destroyed = false;
  Tracked* object = new Tracked(&destroyed);
  // With a count of 0, Release neither deletes nor underflows, so the test has to delete the
  // object itself.
  object->Release();
  EXPECT_FALSE(destroyed);
  EXPECT_EQ(object->GetRefCount(), 0u);
  delete object;
}

TEST(RIRAObject, LastStrongReleaseDeletesTheObject) {
  bool destroyed = false;
  Tracked* object = new Tracked(&destroyed);
  object->Retain();
  object->Retain();
  EXPECT_EQ(object->GetRefCount(), 2u);
  object->Release();
  EXPECT_FALSE(destroyed);
  object->Release();
  EXPECT_TRUE(destroyed);
}

TEST(RIRAObject, WeakPointerOutlivesTheObjectAndGivesUpItsCanary) {
  bool destroyed = false;
  Tracked* object = new Tracked(&destroyed);
  RIRAWeakPtr<Tracked> weak;
  weak.Set(object);
  RIRACanary* canary = object->AffirmCanary();
  object->Retain();
  EXPECT_EQ(canary->mRefCount, 2u);
  // The canary count drops from 2 to 1 here, leaving the weak pointer's hold, so the canary can
  // still be read after the object is gone.
  object->Release();
  EXPECT_TRUE(destroyed);
  EXPECT_FALSE(canary->IsValid());
  EXPECT_EQ(canary->mRefCount, 1u);
  EXPECT_EQ(weak.Get(), nullptr);
  EXPECT_FALSE(weak.IsValid());
}

TEST(RIRAObject, WeakPointerSeesALiveObjectWhateverItsStrongCount) {
  bool destroyed = false;
  Tracked* object = new Tracked(&destroyed);
  RIRAWeakPtr<Tracked> weak;
  weak.Set(object);
  EXPECT_EQ(weak.Get(), object);
  object->Retain();
  RIRACanary* canary = object->AffirmCanary();
  // Setting the same object again leaves the canary count unchanged, and mStrongCount follows the
  // single Retain.
  weak.Set(object);
  EXPECT_EQ(canary->mRefCount, 2u);
  EXPECT_EQ(canary->mStrongCount, 1u);
  EXPECT_EQ(weak.Get(), object);
  weak.Clear();
  EXPECT_EQ(canary->mRefCount, 1u);
  object->Release();
  EXPECT_TRUE(destroyed);
}

TEST(RIRAObject, CanaryIsFreedWhenTheLastWeakHolderGoesAndRemadeLater) {
  bool destroyed = false;
  Tracked* object = new Tracked(&destroyed);
  {
    RIRAWeakPtr<Tracked> first;
    RIRAWeakPtr<Tracked> second(first);
    first.Set(object);
    second = first;
    EXPECT_EQ(object->AffirmCanary()->mRefCount, 2u);
  }
  // Leaving the scope dropped both weak holders, so the next Set starts over at a count of 1.
  RIRAWeakPtr<Tracked> later;
  later.Set(object);
  EXPECT_EQ(object->AffirmCanary()->mRefCount, 1u);
  later.Set(nullptr);
  EXPECT_EQ(later.Get(), nullptr);
  delete object;
  EXPECT_TRUE(destroyed);
}

TEST(RIRAObject, WeakPointerTakesANewObjectAtADeadOnesAddress) {
  alignas(Tracked) unsigned char block[sizeof(Tracked)];
  bool destroyed = false;
  Tracked* first = new (block) Tracked(&destroyed);
  RIRAWeakPtr<Tracked> weak;
  weak.Set(first);
  first->~Tracked();
  // The second object is built in the same storage, so the weak pointer has to take a new object
  // at an address it saw before.
  Tracked* second = new (block) Tracked(&destroyed);
  weak.Set(second);
  EXPECT_EQ(weak.Get(), second);
  weak.Clear();
  second->~Tracked();
}

}  // namespace
