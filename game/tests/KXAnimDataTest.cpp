/*
 * Tests KXAnimData loading of generated .anm files: curve records and key decoding, the refusal of
 * malformed files, a memory bound while inflating, and the Lua load methods. KXAnimInstance time
 * stepping and sync timers are tested on clips built in the test. LoadAnim loads synchronously,
 * retains each object and records it; TearDown releases them all before the base class deletes the
 * engine context.
 */
#include "GameDataTest.h"
#include "KXAnimData.h"
#include "RIRANodeMgr.h"

#include <sys/resource.h>

#include <vector>

namespace {

class KXAnimDataTest : public GameDataTest {
 protected:
  KXAnimData* LoadAnim(const std::string& path) {
    auto* anim = new KXAnimData();
    anim->Retain();
    anim->Load(path.c_str());
    // Sync after Load, so GetState and GetClip reflect the finished load right away.
    anim->Sync();
    mLoaded.push_back(anim);
    return anim;
  }
  void TearDown() override {
    // The releases run before the base TearDown, while the engine context still exists.
    for (KXAnimData* anim : mLoaded) anim->Release();
    GameDataTest::TearDown();
  }

  std::vector<KXAnimData*> mLoaded;
};

// Joint curves in the file's encoding, then per mesh group its visibility
// curve and its subset curves, all with byte codes.
const char* kClip = R"({"start": 1.0, "duration": 2.0, "encoding": 1,
  "joints": [{"joint": 4, "curves": [
      {"attr": 7, "offset": -1.0, "scale": 4.0, "keys": [[0, 0], [65535, 65535], [32768, 16384]]},
      {"attr": 9, "constant": 0.3}]}],
  "meshes": [{"mesh": 2, "visibility": {"offset": 0.0, "scale": 1.0, "keys": [[0, 255], [65535, 0]]},
              "subsets": [{"subset": 5, "offset": 0.5, "scale": 2.0, "keys": []}]}]})";

TEST_F(KXAnimDataTest, ClipDecodesRecordsInFileOrder) {
  Generate("anm", "clip.anm", kClip);
  KXAnimData* anim = LoadAnim("clip.anm");
  ASSERT_EQ(anim->GetState(), KXGameData::STATE_LOADED);
  const KXAnimClip& clip = *anim->GetClip();
  EXPECT_EQ(clip.mStartTime, 1.0f);
  EXPECT_EQ(clip.mEndTime, 3.0f);
  // One record per joint curve, then per mesh its visibility curve and each subset curve: 2 + 1 +
  // 1 = 4.
  ASSERT_EQ(clip.mNumCurves, 4u);

  struct Expected {
    uint32_t kind;
    uint16_t target;
    uint16_t attr;
    std::vector<float> times;
    std::vector<float> values;
  };
  // Key times map start + duration·key/65535, so 0 gives 1, 65535 gives 3 and 32768 gives about
  // 2.0000153.
  const float half = 1.0f + 2.0f * static_cast<float>(32768 / 65535.0);
  // With encoding 1 a joint value is offset + scale·raw/65535: 0 gives -1, 65535 gives 3 and 16384
  // gives about 0.0000610.
  const float quarter = -1.0f + 4.0f * static_cast<float>(16384 / 65535.0);
  const Expected expected[] = {
    {KXAnimCurveRecord::TARGET_JOINT, 4, 7, {1.0f, 3.0f, half}, {-1.0f, 3.0f, quarter}},
    {KXAnimCurveRecord::TARGET_JOINT, 4, 9, {}, {}},
    {KXAnimCurveRecord::TARGET_MESH_VISIBILITY, 2, 0, {1.0f, 3.0f}, {1.0f, 0.0f}},
    {KXAnimCurveRecord::TARGET_SUBSET_VISIBILITY, 2, 5, {}, {}},
  };
  for (uint32_t i = 0; i < 4; ++i) {
    const KXAnimCurveRecord& record = clip.mCurves[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(record.mTargetKind, expected[i].kind);
    EXPECT_EQ(record.mTargetIndex, expected[i].target);
    EXPECT_EQ(record.mAttrIdSubsetIdx, expected[i].attr);
    // A constant curve has no key table, only its constant value.
    if (i == 1) {
      EXPECT_EQ(record.mKeys, nullptr);
      EXPECT_EQ(record.mConstantValue, 0.3f);
      continue;
    }
    // The subset curve with an empty key list still gets a key table, with zero entries.
    ASSERT_NE(record.mKeys, nullptr);
    ASSERT_EQ(record.mKeys->mTimes.Size(), expected[i].times.size());
    for (uint32_t k = 0; k < record.mKeys->mTimes.Size(); ++k) {
      EXPECT_EQ(record.mKeys->mTimes[k], expected[i].times[k]);
      EXPECT_EQ(record.mKeys->mValues[k], expected[i].values[k]);
    }
  }
}

// Encoding 0 stores joint values raw with no offset and scale, while the
// visibility curves of the same file still carry theirs.
TEST_F(KXAnimDataTest, RawJointValuesBesideQuantisedVisibility) {
  Generate("anm", "raw.anm", R"({"encoding": 0,
    "joints": [{"joint": 0, "curves": [{"attr": 1, "keys": [[0, 2.5], [65535, -7.25]]}]}],
    "meshes": [{"mesh": 0, "visibility": {"offset": 0.25, "scale": 0.5, "keys": [[0, 255], [100, 0]]}}]})");
  KXAnimData* anim = LoadAnim("raw.anm");
  ASSERT_TRUE(anim->LoadSucceeded());
  const KXAnimClip& clip = *anim->GetClip();
  EXPECT_EQ(clip.mCurves[0].mKeys->mValues[0], 2.5f);
  EXPECT_EQ(clip.mCurves[0].mKeys->mValues[1], -7.25f);
  // Visibility bytes read offset + scale·byte/255: 0.25 + 0.5·1 = 0.75 for 255, and 0.25 for 0.
  EXPECT_EQ(clip.mCurves[1].mKeys->mValues[0], 0.75f);
  EXPECT_EQ(clip.mCurves[1].mKeys->mValues[1], 0.25f);
}

// A payload shorter than its header says still parses: what is missing reads as zero.
TEST_F(KXAnimDataTest, ShortPayloadReadsMissingFieldsAsZero) {
  Generate("anm", "short.anm", R"({"encoding": 0,
    "joints": [{"joint": 0, "curves": [{"attr": 1, "keys": [[0, 2.5], [65535, 4.0]]}]}]})",
           "--drop-payload 6");
  KXAnimData* anim = LoadAnim("short.anm");
  ASSERT_TRUE(anim->LoadSucceeded());
  const KXAnimKeys& keys = *anim->GetClip()->mCurves[0].mKeys;
  EXPECT_EQ(keys.mValues[0], 2.5f);
  EXPECT_EQ(keys.mValues[1], 0.0f);
}

TEST_F(KXAnimDataTest, UnsoundFilesFail) {
  const char* oneCurve = R"({"joints": [{"joint": 0, "curves": [{"attr": 1, "constant": 1.0}]}]})";
  struct Case {
    const char* name;
    const char* description;
    const char* options;
  } cases[] = {
    {"wrong tag", oneCurve, "--tag 'RIG '"},
    {"more curves than the count", R"({"count": 1, "joints": [{"joint": 0, "curves": [
        {"attr": 1, "constant": 1.0}, {"attr": 2, "constant": 2.0}, {"attr": 3, "constant": 3.0}]}]})", ""},
    {"fewer curves than the count", R"({"count": 3, "joints": [{"joint": 0, "curves": [{"attr": 1, "constant": 1.0}]}]})", ""},
    {"a count no payload can hold", R"({"count": 4000000000})", ""},
    {"payload longer than stated", oneCurve, "--size-delta -1"},
    // Refused before the payload is allocated: no deflate stream this short inflates to 100 MB.
    {"a size the file cannot hold", oneCurve, "--size-delta 100000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Generate("anm", "bad.anm", c.description, c.options);
    KXAnimData* anim = LoadAnim("bad.anm");
    // Each case ends in the failed state with no clip, whether the tag, the curve count or the
    // stated size is wrong.
    EXPECT_EQ(anim->GetState(), KXGameData::STATE_FAILED);
    EXPECT_EQ(anim->GetClip(), nullptr);
  }
}

long PeakMemoryKB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // On Linux ru_maxrss is the peak resident size in kilobytes; a peak never falls, so a difference
  // measures growth.
  return usage.ru_maxrss;
}

// The inflation stops one byte past the stated size.
TEST_F(KXAnimDataTest, FileThatInflatesFarBeyondItsSizeFailsWithLittleMemory) {
  Generate("anm", "bomb.anm", R"({"joints": [{"joint": 0, "curves": [{"attr": 1, "constant": 1.0}]}]})",
           "--trailing-zeros 300000000");
  long before = PeakMemoryKB();
  KXAnimData* anim = LoadAnim("bomb.anm");
  EXPECT_EQ(anim->GetState(), KXGameData::STATE_FAILED);
  // The peak may grow by less than 32 MB (32·1024 KB), far less than the inflated data would need.
  EXPECT_LT(PeakMemoryKB() - before, 32 * 1024);
}

TEST_F(KXAnimDataTest, LuaLoadingMethods) {
  Generate("anm", "clip.anm", kClip);
  Run("fresh = KXAnimData.new()");
  EXPECT_EQ(Eval("fresh:isLoaded()"), "false");
  // A fresh object with nothing requested reports not loaded, and its sync returns false.
  EXPECT_EQ(Eval("fresh:sync()"), "false");

  Run("missing = KXAnimData.new() missing:load('none.anm')");
  // A missing file still counts as loaded, but as failed.
  EXPECT_EQ(Eval("missing:isLoaded()"), "true");
  EXPECT_EQ(Eval("missing:loadSucceeded()"), "false");

  Run("clip = KXAnimData.new() clip:load('clip.anm')");
  EXPECT_EQ(Eval("clip:loadSucceeded()"), "true");

  // sync after loadAsync returns true once the load has finished.
  Run("later = KXAnimData.new() later:loadAsync('clip.anm') result = later:sync()");
  EXPECT_EQ(Eval("result"), "true");
  EXPECT_EQ(Eval("later:loadSucceeded()"), "true");
  EXPECT_EQ(Eval("KXAnimData.new():getClassName()"), "KXAnimData");
}

TEST(KXAnimInstanceTest, AdvanceClampsOrWrapsByLoopMode) {
  KXAnimClip clip;
  clip.mStartTime = 1.0f;
  clip.mEndTime = 3.0f;
  struct Case {
    int32_t mode;
    float speed;
    float step;
    float time;
    int32_t loops;
    bool outside;
  } cases[] = {
    {KXAnimInstance::LOOP_NORMAL, 1.0f, 0.5f, 1.5f, 0, false},
    {KXAnimInstance::LOOP_NORMAL, 1.0f, 6.0f, 3.0f, 0, true},
    {KXAnimInstance::LOOP_CONTINUE, 1.0f, 6.5f, 1.5f, 3, false},
    {KXAnimInstance::LOOP_LOOP, 2.0f, 1.0f, 1.0f, 1, false},
    {KXAnimInstance::LOOP_REVERSE, 1.0f, 2.0f, 3.0f, 0, false},
    {KXAnimInstance::LOOP_REVERSE, 1.0f, 0.0f, 1.0f, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode * 100 + c.step);
    KXAnimInstance instance(&clip);
    instance.mLoopMode = c.mode;
    instance.mSpeed = c.speed;
    // Before Start, Advance leaves the time at 0.
    instance.Advance(1.0f);
    EXPECT_EQ(instance.mTime, 0.0f);
    instance.Start();
    instance.Advance(c.step);
    EXPECT_EQ(instance.GetTime(), c.time);
    EXPECT_EQ(instance.mLoopCount, c.loops);
    EXPECT_EQ(instance.IsOutside(), c.outside);
    EXPECT_EQ(instance.IsPlaying(), !c.outside);
  }
}

// The timer's shot location jumps just after 1 s: its first cut is at 30.25 / 30 s.
TEST_F(KXAnimDataTest, SyncTimerDrivesTheTimeWhileItLives) {
  KXAnimClip clip;
  clip.mStartTime = 2.0f;
  clip.mEndTime = 4.0f;
  KXAnimInstance instance(&clip);
  // Without a timer the sync distance reads -10.
  EXPECT_EQ(instance.GetSyncDistance(), -10.0f);
  Run("timer = KXSyncTimer.new() timer:setSpan(0, 100) timer:setTime(7)");
  lua_getglobal(L(), "timer");
  KXSyncTimer* timer = RIRALuaState(L()).GetLuaObject<KXSyncTimer>(-1, false);
  lua_pop(L(), 1);
  instance.SetSyncTimer(timer);
  instance.Start();
  EXPECT_TRUE(instance.HasSyncTimer());
  // Start puts the instance at the clip's start, 2.0, not at the timer's 7.
  EXPECT_EQ(instance.GetTime(), 2.0f);
  timer->Step(0.5f);
  // The instance follows the timer's step of 0.5, not its value, reaching 2.5.
  EXPECT_EQ(instance.GetTime(), 2.5f);
  EXPECT_EQ(instance.GetSyncDistance(), -10.0f);
  Run("local x = RIRAAnimCurve.new() x:setSampleFrequency(1000) x:reserveKeys(4) "
      "for i, k in ipairs({ { 0, 0 }, { 1, 0 }, { 1.0001, 1800 }, { 3, 1800 } }) do "
      "x:setKey(i, k[1], k[2], RIRAEaseType.LINEAR) end timer:setShotLocTracks(x)");
  // Once shot-location tracks exist the distance becomes the timer's 7.5 minus its first cut at
  // 30.25 / 30 s.
  EXPECT_NEAR(instance.GetSyncDistance(), 7.5f - 30.25f / 30.0f, 1e-4f);
  instance.SetSyncTimer(nullptr);
  // Clearing the timer does not take effect at once: the old timer still counts.
  EXPECT_TRUE(instance.HasSyncTimer());
  RIRANodeMgr::Get()->Update();
  Run("timer = nil collectgarbage('collect') collectgarbage('collect')");
  // Once the node manager has updated and the Lua timer has been collected, the instance has no
  // timer and its time reads the clip start, 2.0.
  EXPECT_FALSE(instance.HasSyncTimer());
  EXPECT_EQ(instance.GetTime(), 2.0f);
}

}  // namespace
