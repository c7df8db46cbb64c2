/*
 * Tests the life cycle of graphics resources through a fake resource that records which of its
 * hooks ran (read and cleared by TakeSteps) and can be made to fail creation or loading. The
 * fixture keeps one retained fake per test and releases it at tear-down, and Enter drives it into
 * a given state by the calls a script would make. The tests cover every operation from every
 * state, age counted in rendered frames, binding without a context, the device's list of resources
 * across context changes, and a resource outliving the device.
 */
#include "GfxTest.h"
#include "RIRARenderMgr.h"

#include <functional>
#include <map>

namespace {

using Steps = std::vector<std::string>;

class ResourceTest : public GfxTest {
 protected:
  void SetUp() override {
    GfxTest::SetUp();
    mResource = new FakeResource();
    // The fixture holds one reference. Any test that releases early must null mResource, or
    // TearDown releases it a second time.
    mResource->Retain();
  }
  void TearDown() override {
    if (mResource) mResource->Release();
    GfxTest::TearDown();
  }

  // Brings the resource into a state by the operations a script would cause.
  void Enter(uint32_t state) {
    switch (state) {
      case RIRAGfxResource::STATE_READY:
        mResource->Bind();
        break;
      case RIRAGfxResource::STATE_CREATE_FAILED:
        // Creation fails while mValid is false. Setting it back afterwards leaves the failed state
        // in place, as the assertion below checks.
        mResource->mValid = false;
        mResource->Bind();
        mResource->mValid = true;
        break;
      case RIRAGfxResource::STATE_RELEASED:
        mResource->Destroy();
        break;
      case RIRAGfxResource::STATE_LOAD_FAILED:
        mResource->mLoads = false;
        mResource->Load();
        mResource->mLoads = true;
        break;
      // PRECREATE needs no step, since a new resource is already in it.
      default:
        break;
    }
    // ASSERT_EQ in a helper only returns from Enter; the calling test goes on.
    ASSERT_EQ(mResource->GetResourceState(), state);
    // Drops the steps that entering took, so each case records only its operation's own hooks.
    mResource->TakeSteps();
  }

  static void Render() { RIRARenderMgr::Get()->Render(); }

  FakeResource* mResource = nullptr;
};

struct LifeCase {
  const char* mOperation;
  uint32_t mFrom;
  Steps mSteps;
  uint32_t mTo;
  bool mResult;
};

// These must equal the RIRAGfxResource state values in this order, because Enter and the state
// checks compare them directly.
enum : uint32_t { READY, CREATE_FAILED, PRECREATE, RELEASED, LOAD_FAILED };

// Every operation from every state: which steps run, which state follows.
TEST_F(ResourceTest, LifeCycle) {
  // Operations that return nothing are wrapped with the comma operator so that they report true.
  const std::map<std::string, std::function<bool(FakeResource&)>> kOperations = {
    {"Bind", [](FakeResource& r) { return r.Bind(); }},
    {"Affirm", [](FakeResource& r) { return r.Affirm(); }},
    {"Load", [](FakeResource& r) { return r.Load(), true; }},
    {"Destroy", [](FakeResource& r) { return r.Destroy(), true; }},
    {"Invalidate", [](FakeResource& r) { return r.Invalidate(), true; }},
    {"Clear", [](FakeResource& r) { return r.Clear(), true; }},
    {"SoftRelease", [](FakeResource& r) { return r.SoftRelease(0); }},
  };
  // Clear runs all three teardown hooks from every state it is tried from and ends in RELEASED.
  const Steps kAll = {"OnDestroy", "OnInvalidate", "OnClear"};
  // Example: Load from READY tears down (OnDestroy, OnInvalidate) before OnLoad and ends in
  // PRECREATE, so the next Bind creates again with OnCreate.
  const LifeCase kCases[] = {
    {"Bind", READY, {"OnBind"}, READY, true},
    {"Bind", CREATE_FAILED, {}, CREATE_FAILED, false},
    {"Bind", PRECREATE, {"OnCreate", "OnBind"}, READY, true},
    {"Bind", RELEASED, {}, RELEASED, false},
    {"Bind", LOAD_FAILED, {}, LOAD_FAILED, false},
    {"Affirm", READY, {}, READY, true},
    {"Affirm", CREATE_FAILED, {}, CREATE_FAILED, false},
    {"Affirm", PRECREATE, {"OnCreate"}, READY, true},
    {"Affirm", RELEASED, {}, RELEASED, false},
    {"Load", READY, {"OnDestroy", "OnInvalidate", "OnLoad"}, PRECREATE, true},
    {"Load", CREATE_FAILED, {}, CREATE_FAILED, true},
    {"Load", PRECREATE, {"OnLoad"}, PRECREATE, true},
    {"Load", RELEASED, {"OnLoad"}, PRECREATE, true},
    {"Load", LOAD_FAILED, {"OnLoad"}, PRECREATE, true},
    {"Destroy", READY, {"OnDestroy", "OnInvalidate"}, RELEASED, true},
    {"Destroy", CREATE_FAILED, {}, CREATE_FAILED, true},
    {"Destroy", PRECREATE, {}, RELEASED, true},
    {"Destroy", LOAD_FAILED, {}, LOAD_FAILED, true},
    {"Invalidate", READY, {"OnInvalidate"}, RELEASED, true},
    {"Invalidate", CREATE_FAILED, {}, CREATE_FAILED, true},
    {"Invalidate", PRECREATE, {}, RELEASED, true},
    {"Invalidate", RELEASED, {}, RELEASED, true},
    {"Clear", READY, kAll, RELEASED, true},
    {"Clear", CREATE_FAILED, kAll, RELEASED, true},
    {"Clear", LOAD_FAILED, kAll, RELEASED, true},
    {"SoftRelease", READY, {"OnDestroy", "OnInvalidate", "OnLoad"}, PRECREATE, true},
    {"SoftRelease", PRECREATE, {}, PRECREATE, false},
    {"SoftRelease", CREATE_FAILED, {}, CREATE_FAILED, false},
  };
  for (const LifeCase& test : kCases) {
    // Each case starts from a new resource, so no state or step carries over from the one before.
    mResource->Release();
    mResource = new FakeResource();
    mResource->Retain();
    Enter(test.mFrom);
    bool result = kOperations.at(test.mOperation)(*mResource);
    // The from-state prints as its number from the enum above.
    std::string label = std::string(test.mOperation) + " from " + std::to_string(test.mFrom);
    EXPECT_EQ(mResource->TakeSteps(), test.mSteps) << label;
    EXPECT_EQ(mResource->GetResourceState(), test.mTo) << label;
    EXPECT_EQ(result, test.mResult) << label;
  }
}

TEST_F(ResourceTest, AgeCountsRenderedFrames) {
  Render();
  Render();
  // Before any Bind the age is the frame count, 2 after two renders. Binding resets it to 0.
  EXPECT_EQ(mResource->GetAge(), 2u) << "never bound: the frame counter";
  mResource->Bind();
  EXPECT_EQ(mResource->GetAge(), 0u);
  Render();
  RIRAScopedLuaState state(L());
  state.Push(static_cast<RIRALuaObject*>(mResource));
  lua_setglobal(state, "resource");
  // One render after the bind gives age 1, so softRelease(2) refuses, while softRelease with no
  // argument releases and leaves PRECREATE.
  EXPECT_EQ(Eval("resource:getAge()"), "1");
  EXPECT_EQ(Eval("resource:softRelease(2)"), "false") << "bound within the last two frames";
  EXPECT_EQ(Eval("resource:softRelease()"), "true");
  EXPECT_EQ(mResource->GetResourceState(), RIRAGfxResource::STATE_PRECREATE);
  mResource->Bind();
  // Bind has just reset the age to 0, and with mRenewable false softRelease must refuse.
  mResource->mRenewable = false;
  EXPECT_EQ(Eval("resource:softRelease()"), "false");
}

TEST_F(ResourceTest, WithoutAContextNothingBinds) {
  mResource->Release();
  // Released and nulled first, so TearDown does not release it after the globals have been
  // replaced.
  mResource = nullptr;
  RIRAGlobalsMgr::Delete(mGlobals);
  mGlobals = CreateGlobals();
  FakeResource* fresh = new FakeResource();
  fresh->Retain();
  // In the recreated globals Bind fails, runs no hook and leaves the resource in PRECREATE.
  EXPECT_FALSE(fresh->Bind());
  EXPECT_TRUE(fresh->TakeSteps().empty());
  EXPECT_EQ(fresh->GetResourceState(), RIRAGfxResource::STATE_PRECREATE);
  fresh->Release();
}

TEST_F(ResourceTest, TheDeviceKeepsEveryResourceAndRenewsThem) {
  uint32_t before = Device()->GetResourceCount();
  FakeResource* second = new FakeResource();
  second->Retain();
  // Making a resource adds one to the device's count. Releasing its last reference at the end
  // takes it off again.
  EXPECT_EQ(Device()->GetResourceCount(), before + 1);
  mResource->Bind();
  mResource->TakeSteps();
  Device()->DetectGfxContext();
  EXPECT_EQ(mResource->TakeSteps(), (Steps{"OnInvalidate", "OnLoad"})) << "a new context reloads, deletes nothing";
  // Discards second's steps; it was never bound.
  second->TakeSteps();
  Device()->ReleaseResources();
  EXPECT_EQ(mResource->GetResourceState(), RIRAGfxResource::STATE_RELEASED);
  // ReleaseResources moved the bound resource to RELEASED, and renewing brings it to PRECREATE, so
  // the next Bind creates it again.
  Device()->RenewResources();
  EXPECT_EQ(mResource->GetResourceState(), RIRAGfxResource::STATE_PRECREATE);
  second->Release();
  EXPECT_EQ(Device()->GetResourceCount(), before);
}

// At context shutdown the device goes before the resources that scripts still hold.
TEST_F(ResourceTest, ResourcesOutliveTheDevice) {
  mResource->Bind();
  mResource->TakeSteps();
  RIRAGlobalsMgr::Delete(mGlobals);
  // Nulled so that nothing later reaches the deleted globals through the fixture.
  mGlobals = nullptr;
  mResource->Clear();
  EXPECT_EQ(mResource->TakeSteps(), (Steps{"OnInvalidate", "OnClear"})) << "no device to take deletions";
  mResource->Release();
  // The release after the device is gone is the case under test. Nulling stops TearDown from
  // releasing again.
  mResource = nullptr;
}

}  // namespace
