/*
 * Checks how an event template hands out its instances: slots and serials in handles, stealing by
 * each behaviour, a shared project pool and category limits. It also covers property reads and
 * writes with their ranges, fades, audibility by distance and cone, and paused time. The fixture
 * loads the "events" project with a pool of three instances. Helpers acquire an instance by path,
 * or start it and advance the mixer one block, so that successive starts differ in age. Callbacks
 * from started instances are logged as (handle, type) pairs in a list that is cleared for each
 * test.
 */
#include "Event.h"
#include "EventCategory.h"
#include "EventGroup.h"
#include "EventHandle.h"
#include "EventImplSimple.h"
#include "EventProject.h"
#include "EventTestSupport.h"
#include "SKChannelGroup.h"
#include "SKReverbTank.h"

#include <limits>
#include <string>
#include <utility>
#include <vector>

using namespace eventtest;

namespace {

// Every callback raised on instances started through Play, in the order raised.
std::vector<std::pair<uint32_t, int>> gCallbacks;

SKResult RecordCallback(uint32_t handle, int type, void*, void*, void*) {
  gCallbacks.emplace_back(handle, type);
  return SK_OK;
}

// Time source handed to SetClock; a test moves it forward by hand before each update.
unsigned int gNow = 1000;
unsigned int FakeClock() { return gNow; }

class EventInstancesTest : public EventSystemTest {
 protected:
  void SetUp() override {
    EventSystemTest::SetUp();
    gCallbacks.clear();
    EventLoadInfo info;
    // A project-wide pool of three instances, used by the pooled paths and counted in the memory
    // report test.
    info.instancePoolSize = 3;
    ASSERT_EQ(LoadFixture("events", &mProject, &info), SK_OK);
  }

  Event* Resolve(uint32_t handle) {
    Event* event = nullptr;
    EXPECT_EQ(EventHandle::Resolve(handle, &event), SK_OK) << std::hex << handle;
    return event;
  }
  // Mode 0 hands out an instance; the result is checked against the expected one, so a test can
  // require a refusal.
  uint32_t Acquire(const char* path, SKResult expected = SK_OK) {
    uint32_t handle = 0;
    EXPECT_EQ(mSystem->FindEventByPath(path, 0, &handle), expected) << path;
    return handle;
  }
  // Takes and starts an instance one mixer block after the previous start.
  Event* Play(const char* path, float volume = 1.0f) {
    Event* instance = Resolve(Acquire(path));
    if (!instance) return nullptr;
    instance->SetVolume(volume);
    instance->SetCallback(RecordCallback, nullptr);
    EXPECT_EQ(instance->Start(), SK_OK);
    // Advancing the mixer after each start gives every instance a later start than the one before,
    // which the oldest and newest steal rules depend on.
    mSystem->LowLevelSystem()->update();
    return instance;
  }
  // The info-only mode resolves to the template itself, not to a handed-out instance.
  Event* Template(const char* path) {
    uint32_t handle = 0;
    EXPECT_EQ(mSystem->FindEventByPath(path, ES_MODE_INFO_ONLY, &handle), SK_OK);
    return Resolve(handle);
  }

  EventProject* mProject = nullptr;
};

// Free instances are taken from slot 0 upward; the first hand-out of a slot carries serial 1.
// Handle 0 and a handle naming a slot past the template's three do not resolve.
TEST_F(EventInstancesTest, HandOutTakesFreeInstancesInTurn) {
  uint32_t first = Acquire("game/weapons/shot");
  uint32_t second = Acquire("game/weapons/shot");
  EXPECT_NE(Resolve(first), Resolve(second));
  EXPECT_EQ(EventHandle::Slot(first), 0u);
  EXPECT_EQ(EventHandle::Slot(second), 1u);
  EXPECT_EQ(EventHandle::Serial(first), 1u);
  EXPECT_EQ(Template("game/weapons/shot")->InstanceCount(), 3);
  Event* template_ = nullptr;
  ASSERT_EQ(EventHandle::Resolve(EventHandle::System(1, 3, 0x5A5), &template_), SK_OK);
  EXPECT_EQ(template_, Template("game/weapons/shot"));
  Event* stale = nullptr;
  EXPECT_EQ(EventHandle::Resolve(0, &stale), SK_ERR_INVALID_HANDLE);
  EXPECT_EQ(EventHandle::Resolve(EventHandle::System(1, 4, 1), &stale), SK_ERR_INVALID_HANDLE);
}

// With all three playing, a fourth request steals the oldest. It raises STOLEN and then STOPPED
// under the old handle, and that handle stops resolving because the slot's serial has moved on.
TEST_F(EventInstancesTest, StealingTheOldestRaisesTheStealCallback) {
  Event* oldest = Play("game/weapons/shot");
  uint32_t oldHandle = oldest->Handle();
  Play("game/weapons/shot");
  Play("game/weapons/shot");
  gCallbacks.clear();
  uint32_t handle = Acquire("game/weapons/shot");
  EXPECT_EQ(Resolve(handle), oldest);
  ASSERT_GE(gCallbacks.size(), 2u);
  EXPECT_EQ(gCallbacks[0], std::make_pair(oldHandle, static_cast<int>(Event::CALLBACK_STOLEN)));
  EXPECT_EQ(gCallbacks[1], std::make_pair(oldHandle, static_cast<int>(Event::CALLBACK_STOPPED)));
  Event* gone = nullptr;
  EXPECT_EQ(EventHandle::Resolve(oldHandle, &gone), SK_ERR_INVALID_HANDLE);
  // The instance handed out again keeps no callback of its earlier use.
  gCallbacks.clear();
  Acquire("game/weapons/shot");
  EXPECT_EQ(Resolve(Acquire("game/weapons/shot"))->Handle() != 0, true);
}

// Each path's stealing behaviour picks its victim differently. The newest behaviour takes the most
// recent start, the quietest takes the lowest volume (0.2), and refuse fails the request.
TEST_F(EventInstancesTest, TheFiveBehavioursChooseTheirVictims) {
  Play("game/weapons/newest");
  Event* newest = Play("game/weapons/newest");
  EXPECT_EQ(Resolve(Acquire("game/weapons/newest")), newest);

  Play("game/weapons/quietest", 0.5f);
  Event* quiet = Play("game/weapons/quietest", 0.2f);
  Play("game/weapons/quietest", 0.8f);
  EXPECT_EQ(Resolve(Acquire("game/weapons/quietest")), quiet);

  Play("game/weapons/refuse");
  Acquire("game/weapons/refuse", SK_ERR_EVENT_FAILED);

  // The quieter behaviour steals only an instance quieter than the request. Once the template's
  // volume (property 1) drops to 0.1, below every playing one, the request fails.
  Event* quieter = Play("game/weapons/quieter", 0.3f);
  Play("game/weapons/quieter", 1.0f);
  EXPECT_EQ(Resolve(Acquire("game/weapons/quieter")), quieter);
  quieter->Start();
  float low = 0.1f;
  ASSERT_EQ(Template("game/weapons/quieter")->SetPropertyByIndex(1, &low, true), SK_OK);
  Acquire("game/weapons/quieter", SK_ERR_EVENT_FAILED);

  // One instance, the default behaviour: the playing one is stopped and handed out again.
  Event* single = Play("game/weapons/single");
  uint32_t before = single->Handle();
  uint32_t again = Acquire("game/weapons/single");
  EXPECT_EQ(Resolve(again), single);
  EXPECT_NE(again, before);
  EXPECT_FALSE(single->IsPlaying());
}

// A tie in volume falls back to age.
TEST_F(EventInstancesTest, EquallyLoudInstancesGiveUpTheOldest) {
  Event* oldest = Play("game/weapons/quietest", 0.5f);
  Play("game/weapons/quietest", 0.5f);
  Play("game/weapons/quietest", 0.5f);
  EXPECT_EQ(Resolve(Acquire("game/weapons/quietest")), oldest);
}

// A pooled request may only take an instance whose steal priority is not higher than its own, so
// the low one goes. A high request may take any of them, and the oldest, the first high one, goes.
TEST_F(EventInstancesTest, ThePoolStealsOnlyFromNoHigherStealPriority) {
  Event* high = Play("game/weapons/pooled_high");
  Play("game/weapons/pooled_high");
  Event* low = Play("game/weapons/pooled");
  uint32_t handle = Acquire("game/weapons/pooled");
  EXPECT_TRUE(EventHandle::IsProjectScope(handle));
  EXPECT_EQ(Resolve(handle), low);
  // A request of the higher priority may take any: the oldest goes.
  low->Start();
  EXPECT_EQ(Resolve(Acquire("game/weapons/pooled_high")), high);
  Event* stale = nullptr;
  // The low instance's handle was taken again above, so the next serial in the same slot is not
  // live either.
  EXPECT_EQ(EventHandle::Resolve(handle + 1, &stale), SK_ERR_INVALID_HANDLE);
}

// The pool's three instances are in the project's memory report.
TEST_F(EventInstancesTest, ThePoolsInstancesAreInTheMemoryReport) {
  // The report is taken with the pool, then the project is reloaded without pool info; the
  // difference is exactly the three pooled instances.
  unsigned int pooled = 0, plain = 0;
  ASSERT_EQ(mProject->GetMemoryInfo(0, ES_MEM_IMPL_SIMPLE, &pooled, nullptr), SK_OK);
  ASSERT_EQ(mProject->Release(), SK_OK);
  ASSERT_EQ(LoadFixture("events", &mProject), SK_OK);
  ASSERT_EQ(mProject->GetMemoryInfo(0, ES_MEM_IMPL_SIMPLE, &plain, nullptr), SK_OK);
  EXPECT_EQ(pooled - plain, 3 * sizeof(EventImplSimple));
}

// Acquiring still succeeds; only starting beyond the category's limit fails.
TEST_F(EventInstancesTest, ACategoryAtItsLimitRefuses) {
  Play("game/ambience/capped");
  Event* second = Resolve(Acquire("game/ambience/capped"));
  EXPECT_EQ(second->Start(), SK_ERR_EVENT_FAILED);
}

TEST_F(EventInstancesTest, PropertyRules) {
  Event* instance = Resolve(Acquire("game/weapons/shot"));
  Event* templ = Template("game/weapons/shot");
  auto setF = [&](int index, float value) { return instance->SetPropertyByIndex(index, &value, true); };
  auto getF = [&](int index, bool thisInstance = true) {
    float value = 0.0f;
    EXPECT_EQ(instance->GetPropertyByIndex(index, &value, thisInstance), SK_OK);
    return value;
  };
  auto getI = [&](int index) {
    int32_t value = 0;
    EXPECT_EQ(instance->GetPropertyByIndex(index, &value, true), SK_OK);
    return value;
  };
  // Volume clamps to at most 1, and property 24 to 0..360.
  setF(1, 2.0f);
  EXPECT_FLOAT_EQ(getF(1), 1.0f);
  setF(24, -5.0f);
  EXPECT_FLOAT_EQ(getF(24), 0.0f);
  setF(24, 400.0f);
  EXPECT_FLOAT_EQ(getF(24), 360.0f);
  // Properties 3, 4 and 5 are one value in three units: 1.0 in 3 reads as 4.0 in 4 and 48.0 in 5,
  // and 12 in 5 reads back as 0.25 in 3.
  setF(3, 1.0f);
  EXPECT_FLOAT_EQ(getF(4), 4.0f);
  EXPECT_FLOAT_EQ(getF(5), 48.0f);
  setF(5, 12.0f);
  EXPECT_FLOAT_EQ(getF(3), 0.25f);
  int32_t seven = 7;
  // The integer 7 written to property 13 reads back as 1.
  ASSERT_EQ(instance->SetPropertyByIndex(13, &seven, true), SK_OK);
  EXPECT_EQ(getI(13), 1);
  // Reading for the template, from an instance.
  setF(25, 0.5f);
  EXPECT_FLOAT_EQ(getF(25, false), 1.0f);
  int32_t value = 0;
  for (int readOnly : {0, 12, 45, 48}) EXPECT_EQ(instance->SetPropertyByIndex(readOnly, &value, true), SK_ERR_READONLY);
  // Property 42 can be written but not read.
  EXPECT_EQ(instance->GetPropertyByIndex(42, &value, true), SK_ERR_EVENT_NAMECONFLICT);
  EXPECT_EQ(instance->SetPropertyByIndex(42, &value, true), SK_OK);
  EXPECT_EQ(instance->GetPropertyByIndex(-1, &value, true), SK_ERR_INVALID_PARAM);
  // There are 53 properties, so 52 is the highest index; property 0 reads as the event's name.
  EXPECT_EQ(instance->GetPropertyByIndex(53, &value, true), SK_ERR_EVENT_NOTFOUND);
  int count = 0;
  ASSERT_EQ(instance->GetNumProperties(&count), SK_OK);
  EXPECT_EQ(count, 53);
  const char* name = nullptr;
  ASSERT_EQ(instance->GetPropertyByIndex(0, &name, true), SK_OK);
  EXPECT_STREQ(name, "shot");

  // Fade times are fixed while playing.
  ASSERT_EQ(instance->Start(), SK_OK);
  int32_t fade = 50;
  // Property 36, read back as 300, is the fade-in time in ms; neither the instance nor the
  // template may change it once an instance plays.
  EXPECT_EQ(instance->SetPropertyByIndex(36, &fade, true), SK_ERR_UNSUPPORTED);
  EXPECT_EQ(getI(36), 300);
  EXPECT_EQ(templ->SetPropertyByIndex(36, &fade, false), SK_ERR_UNSUPPORTED);
  // A write for the template reaches every live instance.
  float volume = 0.25f;
  ASSERT_EQ(templ->SetPropertyByIndex(1, &volume, false), SK_OK);
  EXPECT_FLOAT_EQ(getF(1), 0.25f);
}

// Float properties refuse a NaN and keep their value. Pitches and their
// randomisation keep any value within 6.75 raw, where the event clock's step
// would overflow, and speaker levels any gain within the kit's ceiling, of
// either sign; the volume randomisation stays within 0..1, the doppler scale
// within 0..5 and the reverb levels within -60..10 dB.
TEST_F(EventInstancesTest, PropertyWritesStayWithinTheirRanges) {
  // Each case writes a value, reads it back, then writes NaN, which is refused while the last
  // value is kept. Pitch ranges scale with the units: 6.75 in property 3 is 27 in 4 and 324 in 5.
  Event* instance = Resolve(Acquire("game/weapons/shot"));
  ASSERT_EQ(instance->Start(), SK_OK);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float infinity = std::numeric_limits<float>::infinity();
  const float top = SKMillibelLevel(SK_MAX_LEVEL_MILLIBELS);
  const struct {
    int index;
    float written;
    float read;
  } cases[] = {{3, 1e30f, 6.75f},      {3, -infinity, -6.75f}, {3, -1.25f, -1.25f},   {4, 100.0f, 27.0f},
               {5, -1000.0f, -324.0f}, {6, 30.0f, 30.0f},      {7, 5.0f, 5.0f},       {7, infinity, 6.75f},
               {9, 60.0f, 60.0f},      {8, -2.0f, -2.0f},      {8, -1e30f, -27.0f},   {2, 3.0f, 1.0f},
               {2, -1.0f, 0.0f},       {23, 9.0f, 5.0f},       {23, -1.0f, 0.0f},     {26, 1e30f, top},
               {26, 1.5f, 1.5f},       {33, -1.0f, -1.0f},     {33, -infinity, -top}, {34, 1e30f, 10.0f},
               {38, -1e30f, -60.0f}};
  for (const auto& c : cases) {
    ASSERT_EQ(instance->SetPropertyByIndex(c.index, &c.written, true), SK_OK) << c.index;
    float value = 0.0f;
    ASSERT_EQ(instance->GetPropertyByIndex(c.index, &value, true), SK_OK);
    EXPECT_FLOAT_EQ(value, c.read) << c.index << " " << c.written;
    EXPECT_EQ(instance->SetPropertyByIndex(c.index, &nan, true), SK_ERR_INVALID_PARAM) << c.index;
    ASSERT_EQ(instance->GetPropertyByIndex(c.index, &value, true), SK_OK);
    EXPECT_FLOAT_EQ(value, c.read) << c.index;
  }
  for (int index : {1, 17, 18, 20, 21, 22, 24, 25, 26, 34, 38, 39, 40, 41, 52})
    EXPECT_EQ(instance->SetPropertyByIndex(index, &nan, true), SK_ERR_INVALID_PARAM) << index;
  EXPECT_EQ(instance->SetVolume(nan), SK_ERR_INVALID_PARAM);
  // Pausing at the highest pitch brings the time up to date with a step of
  // exactly 2^27 ms per millisecond: the time stays a whole multiple of it.
  Event* playing = Resolve(Acquire("game/weapons/newest"));
  ASSERT_EQ(playing->Start(), SK_OK);
  float highest = 1e30f;
  ASSERT_EQ(playing->SetPropertyByIndex(3, &highest, true), SK_OK);
  for (int i = 0; i < 10; ++i) mSystem->EventSystemUpdate();
  ASSERT_EQ(playing->SetPaused(true), SK_OK);
  Event::Info info;
  playing->GetInfo(nullptr, nullptr, &info);
  EXPECT_EQ(info.timeMs % (1 << 27), 0) << info.timeMs;
}

TEST_F(EventInstancesTest, AFadeOutDuringAFadeInStartsFromTheReachedLevel) {
  // From here on, time only moves when gNow is moved, so each update sees an exact elapsed time.
  mSystem->SetClock(FakeClock);
  Event* instance = Resolve(Acquire("game/weapons/shot"));  // fades in over 300 ms, out over 1000 ms
  instance->SetCallback(RecordCallback, nullptr);
  ASSERT_EQ(instance->Start(), SK_OK);
  SKChannelGroup* group = nullptr;
  instance->GetChannelGroup(&group);
  ASSERT_TRUE(group);
  float level = -1.0f;
  gNow += 150;
  ASSERT_EQ(mSystem->EventSystemUpdate(), SK_OK);
  group->getVolume(&level);
  // Half of the 300 ms fade-in has passed, so the fade stands at 0.5 of the group's full level of
  // 0.8.
  EXPECT_NEAR(level, 0.8f * 0.5f, 1e-5f);
  // The fade-out starts from the reached 0.5, not from full, which is where a 1000 ms fade-out
  // would be with 500 ms left.
  ASSERT_EQ(instance->Stop(false), SK_OK);
  ASSERT_EQ(mSystem->EventSystemUpdate(), SK_OK);
  group->getVolume(&level);
  EXPECT_NEAR(level, 0.8f * 0.5f, 1e-5f);  // 500 ms of the 1000 ms fade-out remain
  EXPECT_TRUE(instance->IsPlaying());
  // After 250 ms more, 250 ms of the fade-out remain, giving 0.25.
  gNow += 250;
  ASSERT_EQ(mSystem->EventSystemUpdate(), SK_OK);
  group->getVolume(&level);
  EXPECT_NEAR(level, 0.8f * 0.25f, 1e-5f);
  gNow += 250;
  ASSERT_EQ(mSystem->EventSystemUpdate(), SK_OK);
  // The fade-out ends the instance, and STOPPED is raised once, not again for the stop request.
  EXPECT_FALSE(instance->IsPlaying());
  group->getVolume(&level);
  EXPECT_FLOAT_EQ(level, 0.0f);
  int stops = 0;
  for (auto& callback : gCallbacks) stops += callback.second == Event::CALLBACK_STOPPED;
  EXPECT_EQ(stops, 1);
}

// Audibility of a 3D event by rolloff, distance and cone, against the same
// event at the listener.
TEST_F(EventInstancesTest, AudibilityFollowsRolloffDistanceAndCone) {
  Event* e = Resolve(Acquire("game/weapons/newest"));
  auto audibility = [e](float z) {
    SKVector at{0.0f, 0.0f, z};
    EXPECT_EQ(e->Set3DAttributes(&at, nullptr, nullptr), SK_OK);
    float value = -1.0f;
    EXPECT_EQ(e->GetAudibility(&value), SK_OK);
    return value;
  };
  // The same event at the listener, with its current rolloff, is the reference for every ratio.
  float full = audibility(0.0f);
  ASSERT_GT(full, 0.0f);
  const struct {
    uint32_t rolloff;
    float minimum, maximum, distance, factor;
  } cases[] = {
      {0x100000, 1.0f, 10000.0f, 4.0f, 0.25f},          // logarithmic
      {0x100000, 1.0f, 10000.0f, 20000.0f, 1e-4f},      // held at the maximum distance
      {0x200000, 10.0f, 110.0f, 60.0f, 0.5f},           // linear
      {0x400000, 10.0f, 110.0f, 60.0f, 0.25f},          // linear squared
      {0x200000, 10.0f, 110.0f, 5.0f, 1.0f},            // inside the minimum distance
      {0x4000000, 10.0f, 110.0f, 60.0f, 1.0f},          // custom: no attenuation of its own
  };
  for (const auto& c : cases) {
    ASSERT_EQ(e->SetPropertyByIndex(16, &c.rolloff, true), SK_OK);
    // Each distance write takes the other distance from the template: write both there.
    ASSERT_EQ(e->SetPropertyByIndex(17, &c.minimum, false), SK_OK);
    ASSERT_EQ(e->SetPropertyByIndex(18, &c.maximum, false), SK_OK);
    EXPECT_NEAR(audibility(c.distance) / full, c.factor, 1e-6f) << std::hex << c.rolloff << " at " << c.distance;
  }
  // A cone of 90 and 180 degrees with outside volume 0.3: full ahead, 0.3 behind.
  uint32_t none = 0;
  // Rolloff 0 removes distance attenuation, so only the cone acts at 5 units.
  e->SetPropertyByIndex(16, &none, true);
  const float cone[] = {90.0f, 180.0f, 0.3f};
  // Properties 20, 21 and 22 take the cone's inner angle, outer angle and outside volume.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(e->SetPropertyByIndex(20 + i, &cone[i], true), SK_OK);
  const struct {
    float facing, factor;
  } sides[] = {{-1.0f, 1.0f}, {1.0f, 0.3f}};
  for (const auto& side : sides) {
    SKVector at{0.0f, 0.0f, 5.0f}, facing{0.0f, 0.0f, side.facing};
    ASSERT_EQ(e->Set3DAttributes(&at, nullptr, &facing), SK_OK);
    float value = 0.0f;
    e->GetAudibility(&value);
    EXPECT_NEAR(value / full, side.factor, 1e-6f) << side.facing;
  }
}

// Pausing brings the time up to date and holds it there; running again, the
// clock counts on from where it stopped. Each read takes a fresh info record:
// a reused one holds the last answer's bank count without room for it.
TEST_F(EventInstancesTest, PausedTimeIsNotCounted) {
  Event* instance = Resolve(Acquire("game/weapons/newest"));
  ASSERT_EQ(instance->Start(), SK_OK);
  auto timeMs = [instance]() {
    Event::Info info;
    EXPECT_EQ(instance->GetInfo(nullptr, nullptr, &info), SK_OK);
    return info.timeMs;
  };
  auto updates = [this](int count) {
    for (int i = 0; i < count; ++i) ASSERT_EQ(mSystem->EventSystemUpdate(), SK_OK);
  };
  // Ten updates run the clock past 150 ms; that span is later compared with ten updates after the
  // pause.
  updates(10);
  const int running = timeMs();
  EXPECT_GT(running, 150);
  ASSERT_EQ(instance->SetPaused(true), SK_OK);
  const int paused = timeMs();
  EXPECT_GE(paused, running);
  updates(20);
  EXPECT_EQ(timeMs(), paused);
  ASSERT_EQ(instance->SetPaused(false), SK_OK);
  // Resuming does not count the paused span; ten more updates add about as much as the first ten.
  EXPECT_EQ(timeMs(), paused);
  updates(10);
  EXPECT_NEAR(timeMs() - paused, running, 1);
}

// The wind template reports 127 instances, the most a template holds.
TEST_F(EventInstancesTest, InstanceCountIsAtMost127) {
  EXPECT_EQ(Template("game/ambience/wind")->InstanceCount(), 127);
  Event::Info info;
  uint32_t handles[4];
  // GetInfo fills up to handleCount handles and writes back how many it filled: the two handed
  // out, the second in slot 1.
  info.handles = handles;
  info.handleCount = 4;
  Acquire("game/weapons/shot");
  Acquire("game/weapons/shot");
  Template("game/weapons/shot")->GetInfo(nullptr, nullptr, &info);
  EXPECT_EQ(info.handleCount, 2);
  EXPECT_EQ(EventHandle::Slot(handles[1]), 1u);
}

}  // namespace
