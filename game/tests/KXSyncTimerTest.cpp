/*
 * Tests the sync timer through the Lua state of the data test fixture. Each test builds a
 * shot-location curve in Lua and hands it to the timer, then reads back the cut times it found. It
 * then checks the time the timer reports, its blackout flag and the offset to the nearest cut. A
 * last test covers a sync anim that follows the timer.
 */
#include "GameDataTest.h"
#include "KXSyncTimer.h"
#include "RIRANodeMgr.h"

#include <string>

namespace {

class KXSyncTimerTest : public GameDataTest {
 protected:
  void SetUp() override {
    GameDataTest::SetUp();
    // Each key is {time, value}, set at its 1-based ipairs index with linear easing, so x moves in
    // straight lines between keys; the timer spans 0 to 100.
    Run(R"(
      function curve(keys)
        local c = RIRAAnimCurve.new()
        c:setSampleFrequency(1000)
        c:reserveKeys(#keys)
        for i, k in ipairs(keys) do c:setKey(i, k[1], k[2], RIRAEaseType.LINEAR) end
        return c
      end
      timer = KXSyncTimer.new()
      timer:setSpan(0, 100))");
    mTimer = Global<KXSyncTimer>("timer");
  }

  template <typename T>
  T* Global(const char* name) {
    lua_getglobal(L(), name);
    T* object = RIRALuaState(L()).GetLuaObject<T>(-1, false);
    lua_pop(L(), 1);
    return object;
  }

  // Shot location x over time; y and z missing.
  const std::vector<float>& Track(const std::string& keys) {
    // Only the x track is given, so cuts here come from x alone.
    Run("timer:setShotLocTracks(curve(" + keys + "), nil, nil)");
    return mTimer->GetShotTimes();
  }

  KXSyncTimer* mTimer = nullptr;
};

// Samples fall at (i + 0.25) / 30 s: the first after 1 s is at 30.25 / 30, the next at 31.25 / 30.
constexpr float kSampleAfterOne = 30.25f / 30.0f;
constexpr float kSecondSampleAfterOne = 31.25f / 30.0f;

TEST_F(KXSyncTimerTest, CutsAreJumpsOrSuddenChangesOfSpeed) {
  EXPECT_TRUE(Track("{{0, 500}, {3, 500}}").empty());
  // 1800 units between two samples.
  const std::vector<float>& jump = Track("{{0, 0}, {1, 0}, {1.0001, 1800}, {3, 1800}}");
  ASSERT_EQ(jump.size(), 1u);
  EXPECT_NEAR(jump[0], kSampleAfterOne, 1e-4f);
  // 100 units per sample, then 400: the sample across 1 s moves 175, the next 400, which cuts; the one after compares nothing.
  const std::vector<float>& faster = Track("{{0, 0}, {1, 3000}, {2, 15000}}");
  ASSERT_EQ(faster.size(), 1u);
  EXPECT_NEAR(faster[0], kSecondSampleAfterOne, 1e-4f);
}

TEST_F(KXSyncTimerTest, TimeHoldsStillJustBeforeACut) {
  const float shot = Track("{{0, 0}, {1, 0}, {1.0001, 1800}, {3, 1800}}").at(0);
  // Inside the blackout the reported time is held two 30 Hz samples before the cut, about 0.067 s
  // earlier.
  const float held = shot - 2.0f / 30.0f;
  struct Case {
    float time;
    float reported;
    bool blackout;
  } cases[] = {
    {shot - 0.05f, held, true},
    {shot - 0.1f, shot - 0.1f, false},
    {shot, held, true},
    {shot + 0.01f, shot + 0.01f, false},
  };
  // The times 0.05 s before the cut and the cut itself report the held time in blackout, while 0.1
  // s before and 0.01 s after report themselves.
  for (const Case& c : cases) {
    mTimer->SetTime(c.time);
    EXPECT_FLOAT_EQ(mTimer->GetTime(), c.reported) << c.time;
    EXPECT_EQ(Eval("timer:isInBlackoutRange()"), c.blackout ? "true" : "false") << c.time;
  }
  float offset = 0.0f;
  mTimer->SetTime(shot - 0.5f);
  ASSERT_TRUE(mTimer->GetNearestShotOffset(offset));
  // The offset runs forward from the set time to the cut, so 0.5 s before it gives 0.5.
  EXPECT_FLOAT_EQ(offset, 0.5f);
}

TEST_F(KXSyncTimerTest, WithoutShotsTheTimeIsPlain) {
  mTimer->SetTime(4.0f);
  float offset = 1.0f;
  EXPECT_FALSE(mTimer->GetNearestShotOffset(offset));
  EXPECT_EQ(mTimer->GetTime(), 4.0f);
  EXPECT_EQ(Eval("timer:isInBlackoutRange()"), "false");
}

TEST_F(KXSyncTimerTest, SyncAnimFollowsItsTimerFromItsStartUntilTheTimerGoes) {
  mTimer->SetTime(10.0f);
  Run("anim = KXSyncAnim.new() anim:setSpan(0, 100) anim:setSyncTimer(timer) anim:start()");
  // The anim counts from the timer's time at its start, 10, so it reads 0 and then 2.5 after the
  // step.
  EXPECT_EQ(Eval("anim:getTime()"), "0");
  mTimer->Step(2.5f);
  EXPECT_EQ(Eval("anim:getTime()"), "2.5");
  // Nodes waiting for their update are held until it runs.
  RIRANodeMgr::Get()->Update();
  // Once the timer has been collected, the anim reads 0 rather than keeping 2.5.
  Run("timer = nil collectgarbage('collect') collectgarbage('collect')");
  EXPECT_EQ(Eval("anim:getTime()"), "0");
}

}  // namespace
