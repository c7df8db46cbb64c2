// Event queues: the order of their entries, interruption, expiry and start
// delays, pausing, and the ducking ramps of their categories.

#include "EventCategory.h"
#include "EventHandle.h"
#include "EventQueue.h"
#include "EventTestSupport.h"

#include <string>
#include <vector>

using namespace eventtest;

namespace {

// Loads "tones" and makes one queue whose callback appends every call to mCalls as its type
// number, the entry's label and a space.
class EventQueueTest : public EventSystemTest {
 protected:
  void SetUp() override {
    EventSystemTest::SetUp();
    ASSERT_EQ(LoadFixture("tones"), SK_OK);
    ASSERT_EQ(mSystem->CreateEventQueue(&mQueue), SK_OK);
    mQueue->SetCallback(Record, &mCalls);
  }

  // Info-only lookup gives the template handle that CreateEventQueueEntry needs; an instance
  // handle is refused, as EntriesAreMadeForTemplatesOnly shows.
  uint32_t Template(const char* name) {
    uint32_t handle = 0;
    EXPECT_EQ(mSystem->FindEventByPath((std::string("tones/sounds/") + name).c_str(), ES_MODE_INFO_ONLY, &handle),
              SK_OK);
    return handle;
  }

  // An entry whose user value is its label.
  EventQueueEntry* Entry(const char* event, const char* label, uint8_t priority = 128, bool interrupt = false) {
    EventQueueEntry* entry = nullptr;
    EXPECT_EQ(mSystem->CreateEventQueueEntry(Template(event), &entry), SK_OK);
    entry->SetPriority(priority);
    entry->SetInterrupt(interrupt);
    // Order and Record read the user value back as a C string, so the label must outlive the
    // entry; the string literals used here do.
    entry->SetUserValue(const_cast<char*>(label));
    return entry;
  }

  // Labels are read from the head to the tail, so "adebc" means a is at the head.
  std::string Order() {
    std::string order;
    EventQueueEntry* entry = nullptr;
    for (mQueue->FindFirstEntry(&entry); entry; mQueue->FindNextEntry(entry, &entry)) {
      void* label = nullptr;
      entry->GetUserValue(&label);
      order += static_cast<const char*>(label);
    }
    return order;
  }

  // In these tests an entry's start gives types 0 then 1, its interruption or end gives 2, and its
  // expiry gives 3.
  static SKResult Record(int type, EventQueue*, EventQueueEntry* entry, void* calls) {
    void* label = nullptr;
    entry->GetUserValue(&label);
    static_cast<std::string*>(calls)->append(std::to_string(type) + static_cast<const char*>(label) + " ");
    return SK_OK;
  }

  static bool Playing(EventQueueEntry* entry) {
    uint32_t instance = 0, state = 0;
    entry->GetStartedInstance(&instance);
    // A zero instance handle means the entry never started, so it counts as not playing.
    return instance && EventHandle::GetPlayState(instance, &state) == SK_OK && (state & 0x8);
  }

  float MusicVolume() {
    // If GetVolume fails, -1 is returned, and no expected volume matches it.
    float volume = -1.0f;
    mSystem->MusicCategory()->GetVolume(&volume);
    return volume;
  }

  EventQueue* mQueue = nullptr;
  std::string mCalls;
};

// a is already playing at the head, so later entries go behind it whatever their priority. d (200)
// and e (129) then go ahead of b and c (128), and b stays ahead of c because equals keep the order
// they were added in.
TEST_F(EventQueueTest, EntriesKeepOrderAmongEqualsAndNeverOvertakeThePlayingHead) {
  EventQueueEntry* a = Entry("beep", "a");
  ASSERT_EQ(mQueue->Add(a, true), SK_OK);
  ASSERT_EQ(mQueue->Update(0), SK_OK);
  EXPECT_TRUE(Playing(a));
  ASSERT_EQ(mQueue->Add(Entry("beep", "b"), true), SK_OK);
  ASSERT_EQ(mQueue->Add(Entry("hum", "c"), true), SK_OK);
  ASSERT_EQ(mQueue->Add(Entry("beep", "d", 200), true), SK_OK);
  ASSERT_EQ(mQueue->Add(Entry("hum", "e", 129), true), SK_OK);
  EXPECT_EQ(Order(), "adebc");
  EventQueueEntry* duplicate = Entry("hum", "x", 255);
  ASSERT_EQ(mQueue->Add(duplicate, false), SK_OK);  // hum is queued already: not added
  EXPECT_EQ(Order(), "adebc");
  EXPECT_EQ(duplicate->Queue(), nullptr);
  // The refused entry belongs to no queue, so the caller still owns it and must release it.
  duplicate->Release();
  // Only a started, so only a's two start calls were made.
  EXPECT_EQ(mCalls, "0a 1a ");
}

// An interrupting entry is placed right behind the head and its priority is raised from 10 to 255.
// The next update stops the head (call "2a"), removes it and starts x.
TEST_F(EventQueueTest, AnInterruptingEntryStopsTheHeadAtTheNextUpdateAndPlaysNext) {
  EventQueueEntry* a = Entry("hum", "a");
  ASSERT_EQ(mQueue->Add(a, true), SK_OK);
  ASSERT_EQ(mQueue->Add(Entry("beep", "b"), true), SK_OK);
  ASSERT_EQ(mQueue->Update(0), SK_OK);
  uint32_t first = 0;
  a->GetStartedInstance(&first);
  EventQueueEntry* x = Entry("beep", "x", 10, true);
  ASSERT_EQ(mQueue->Add(x, true), SK_OK);
  EXPECT_EQ(Order(), "axb");
  uint8_t priority = 0;
  x->GetPriority(&priority);
  EXPECT_EQ(priority, 255);
  ASSERT_EQ(mQueue->Update(10), SK_OK);
  EXPECT_EQ(Order(), "xb");
  EXPECT_TRUE(Playing(x));
  EXPECT_EQ(mCalls, "0a 1a 2a 0x 1x ");
  uint32_t state = 0;
  // The interrupted instance was stopped.
  EXPECT_EQ(EventHandle::GetPlayState(first, &state) == SK_OK && (state & 0x8), false);
}

// Each update subtracts its elapsed milliseconds from start delay and expiry. After 60 ms, 100
// becomes 40 and 150 becomes 90. The next 50 ms use up a's delay, so a starts while b has 40 left.
// The following 100 ms pass that, so b is dropped with call "3b" and a keeps the head.
TEST_F(EventQueueTest, ExpiryAndStartDelayCountDownWithTheUpdates) {
  EventQueueEntry* a = Entry("hum", "a");
  a->SetStartDelay(100);
  EventQueueEntry* b = Entry("beep", "b");
  b->SetExpiryTime(150);
  ASSERT_EQ(mQueue->Add(a, true), SK_OK);
  ASSERT_EQ(mQueue->Add(b, true), SK_OK);
  ASSERT_EQ(mQueue->Update(60), SK_OK);
  int32_t delay = 0, expiry = 0;
  a->GetStartDelay(&delay);
  b->GetExpiryTime(&expiry);
  EXPECT_EQ(delay, 40);
  EXPECT_EQ(expiry, 90);
  EXPECT_FALSE(a->IsPlaying());
  ASSERT_EQ(mQueue->Update(50), SK_OK);
  EXPECT_TRUE(Playing(a));
  ASSERT_EQ(mQueue->Update(100), SK_OK);
  EXPECT_EQ(Order(), "a");
  EXPECT_EQ(mCalls, "0a 1a 3b ");
}

TEST_F(EventQueueTest, DuckingFollowsItsRampAndTurnsBackFromWhereItIs) {
  EventCategory* music = mSystem->MusicCategory();
  // A ducked volume equal to the normal volume is refused and adds no ducking.
  EXPECT_EQ(mQueue->IncludeDuckingCategory(music, 1.0f, 1.0f, 10, 10), SK_ERR_INVALID_PARAM);
  EXPECT_EQ(mQueue->FirstDucking(), nullptr);
  ASSERT_EQ(mQueue->IncludeDuckingCategory(music, 0.2f, 1.0f, 1000, 2000), SK_OK);
  EventQueueEntry* a = Entry("hum", "a");
  ASSERT_EQ(mQueue->Add(a, true), SK_OK);
  const EventQueue::Ducking* duck = mQueue->FirstDucking();
  // The ramp covers the whole gap of 0.8 in its time. Ducking over 1000 ms drops 0.2 every 250 ms,
  // giving 1.0, 0.8 and then 0.6. Unducking from 0.6 needs 0.4 of the 0.8, which is half of 2000
  // ms, so 1000 ms remain rather than 2000.
  const struct {
    uint32_t elapsed;
    bool stopFirst;
    float volume;
    int state;
    uint32_t remaining;
  } steps[] = {
    {0, false, 1.0f, EventQueue::Ducking::DUCKING, 1000},    // the update that starts the entry
    {250, false, 0.8f, EventQueue::Ducking::DUCKING, 750},
    {250, false, 0.6f, EventQueue::Ducking::DUCKING, 500},
    {0, true, 0.6f, EventQueue::Ducking::UNDUCKING, 1000},   // the entry ends with 500 ms of duck left
    {500, false, 0.8f, EventQueue::Ducking::UNDUCKING, 500},
    {500, false, 1.0f, EventQueue::Ducking::NORMAL, 0},
  };
  for (const auto& s : steps) {
    if (s.stopFirst) {
      uint32_t instance = 0;
      a->GetStartedInstance(&instance);
      // Stopping the instance lets the next update end the entry ("2a"), and that is when the
      // ducking turns back from its current volume.
      ASSERT_EQ(EventHandle::Stop(instance, true), SK_OK);
    }
    ASSERT_EQ(mQueue->Update(s.elapsed), SK_OK);
    EXPECT_NEAR(MusicVolume(), s.volume, 1e-5) << s.elapsed;
    EXPECT_EQ(duck->State(), s.state) << s.elapsed;
    EXPECT_EQ(duck->remaining, s.remaining) << s.elapsed;
  }
  EXPECT_EQ(mCalls, "0a 1a 2a ");
}

TEST_F(EventQueueTest, AZeroDuckTimeReachesTheDuckedVolumeAtTheNextUpdate) {
  ASSERT_EQ(mQueue->IncludeDuckingCategory(mSystem->MusicCategory(), 0.25f, 1.0f, 0, 0), SK_OK);
  ASSERT_EQ(mQueue->Add(Entry("hum", "a"), true), SK_OK);
  ASSERT_EQ(mQueue->Update(0), SK_OK);
  ASSERT_EQ(mQueue->Update(10), SK_OK);
  EXPECT_FLOAT_EQ(MusicVolume(), 0.25f);
  EXPECT_EQ(mQueue->FirstDucking()->State(), EventQueue::Ducking::DUCKED);
}

TEST_F(EventQueueTest, EntriesAreMadeForTemplatesOnly) {
  uint32_t instance = 0;
  ASSERT_EQ(mSystem->FindEventByPath("tones/sounds/beep", 0, &instance), SK_OK);
  // This non-null value shows that the failing call writes null to its output.
  EventQueueEntry* entry = reinterpret_cast<EventQueueEntry*>(1);
  EXPECT_EQ(mSystem->CreateEventQueueEntry(instance, &entry), SK_ERR_INVALID_PARAM);
  EXPECT_EQ(entry, nullptr);
  // A zero handle is reported as a bad handle rather than a bad parameter.
  EXPECT_EQ(mSystem->CreateEventQueueEntry(0, &entry), SK_ERR_INVALID_HANDLE);
  ASSERT_EQ(mSystem->CreateEventQueueEntry(Template("beep"), &entry), SK_OK);
  EXPECT_EQ(entry->Queue(), nullptr);
  unsigned int used = 7;
  EXPECT_EQ(entry->GetMemoryInfo(&used), SK_OK);
  EXPECT_EQ(used, 0u);
  // Removing an entry from a queue it is not in is refused.
  EXPECT_EQ(mQueue->Remove(entry), SK_ERR_INVALID_PARAM);
  EXPECT_EQ(entry->GetPriority(nullptr), SK_ERR_INVALID_PARAM);
  entry->Release();
  EXPECT_EQ(mSystem->CreateEventQueue(nullptr), SK_ERR_INVALID_PARAM);
}

// While paused, the head's instance is paused and updates do not advance the queue, even across
// 1000 ms. After the instance is stopped and handed out again by the next lookup, the entry no
// longer owns it. SetPaused(true) then drops the entry, leaving the queue empty.
TEST_F(EventQueueTest, PausingPausesTheHeadAndAGoneInstanceEndsItsEntry) {
  EventQueueEntry* a = Entry("hum", "a");
  ASSERT_EQ(mQueue->Add(a, true), SK_OK);
  ASSERT_EQ(mQueue->Update(0), SK_OK);
  uint32_t instance = 0;
  a->GetStartedInstance(&instance);
  ASSERT_EQ(mQueue->SetPaused(true), SK_OK);
  bool paused = false;
  ASSERT_EQ(EventHandle::GetPaused(instance, &paused), SK_OK);
  EXPECT_TRUE(paused);
  ASSERT_EQ(mQueue->Update(1000), SK_OK);  // a paused queue waits
  EXPECT_EQ(Order(), "a");
  ASSERT_EQ(mQueue->SetPaused(false), SK_OK);
  ASSERT_EQ(EventHandle::Stop(instance, true), SK_OK);
  uint32_t other = 0;  // the instance goes back to its group and is handed out again
  ASSERT_EQ(mSystem->FindEventByPath("tones/sounds/hum", 0, &other), SK_OK);
  ASSERT_EQ(mQueue->SetPaused(true), SK_OK);
  EXPECT_EQ(Order(), "");
}

}  // namespace
