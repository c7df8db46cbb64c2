// Changes made to a playing event reach its channels at once; what an event
// reports of itself (info, memory); the system's notify and tool commands.

#include "Event.h"
#include "EventCategory.h"
#include "EventEnvelope.h"
#include "EventGroup.h"
#include "EventHandle.h"
#include "EventImplComplex.h"
#include "EventImplSimple.h"
#include "EventLayer.h"
#include "EventParameter.h"
#include "EventProject.h"
#include "EventSound.h"
#include "EventTestSupport.h"
#include "SKChannelGroup.h"
#include "SKSound.h"

#include <vector>

using namespace eventtest;

namespace {

struct Heard {
  std::vector<uint32_t> handles;
  std::vector<int> types;
};

SKResult Listen(uint32_t handle, int type, void*, void*, void* data) {
  static_cast<Heard*>(data)->handles.push_back(handle);
  static_cast<Heard*>(data)->types.push_back(type);
  return SK_OK;
}

class EventLiveChangesTest : public EventSystemTest {
 protected:
  void SetUp() override {
    EventSystemTest::SetUp();
    ASSERT_EQ(LoadFixture("tones"), SK_OK);
  }

  Event* Play(const char* path, SKVector at = {0.0f, 0.0f, 10.0f}) {
    uint32_t handle = 0;
    Event* instance = nullptr;
    EXPECT_EQ(mSystem->FindEventByPath(path, 0, &handle), SK_OK) << path;
    EXPECT_EQ(EventHandle::Resolve(handle, &instance), SK_OK);
    if (!instance) return nullptr;
    EXPECT_EQ(instance->Set3DAttributes(&at, nullptr, nullptr), SK_OK);
    EXPECT_EQ(instance->Start(), SK_OK);
    return instance;
  }
  Event* Template(const char* path) {
    uint32_t handle = 0;
    Event* templ = nullptr;
    EXPECT_EQ(mSystem->FindEventByPath(path, ES_MODE_INFO_ONLY, &handle), SK_OK) << path;
    EXPECT_EQ(EventHandle::Resolve(handle, &templ), SK_OK);
    return templ;
  }
  static EventSound* FirstSound(Event* event) {
    auto* impl = static_cast<EventImplComplex*>(event->Implementation());
    auto* layer = static_cast<EventLayer*>(impl->Layers().mHead->mData);
    return static_cast<EventSound*>(layer->sounds.mHead->mData);
  }
  template <typename T>
  SKResult Write(Event* event, int index, T value, bool thisInstance = true) {
    return event->SetPropertyByIndex(index, &value, thisInstance);
  }

  // What callbacks heard; it outlives the system's release, which may still call back.
  Heard mHeard;
};

// Every check below reads the same channel object taken once after Start, so each value seen there
// was pushed to a channel that was already playing, not set up by a restart.
TEST_F(EventLiveChangesTest, PropertyWritesReachThePlayingChannelsAtOnce) {
  Event* instance = Play("tones/sounds/placed");
  ASSERT_TRUE(instance);
  SKChannel channel = FirstSound(instance)->Channel();
  ASSERT_FALSE(channel.isNull());
  float a = 0.0f, b = 0.0f, c = 0.0f;
  uint32_t mode = 0;

  // Each distance write takes the other distance from the template.
  ASSERT_EQ(Write(instance, 18, 50.0f), SK_OK);
  channel.get3DMinMaxDistance(&a, &b);
  EXPECT_FLOAT_EQ(b, 50.0f);
  ASSERT_EQ(Write(instance, 17, 5.0f), SK_OK);
  channel.get3DMinMaxDistance(&a, &b);
  EXPECT_FLOAT_EQ(a, 5.0f);
  // The earlier 50 was not kept: writing the minimum of 5 took the maximum from the template
  // again, which is 10000, so the two distances cannot be set on an instance one after the other
  // and both kept.
  EXPECT_FLOAT_EQ(b, 10000.0f);
  // A write to the template and its instances reaches the playing instance's channel too.
  ASSERT_EQ(Write(instance, 17, 7.0f, false), SK_OK);
  channel.get3DMinMaxDistance(&a, &b);
  EXPECT_FLOAT_EQ(a, 7.0f);

  // The three cone values are written one property at a time and then read back together, so each
  // write must leave the other two cone values of the channel as they were.
  ASSERT_EQ(Write(instance, 20, 60.0f), SK_OK);
  ASSERT_EQ(Write(instance, 21, 120.0f), SK_OK);
  ASSERT_EQ(Write(instance, 22, 0.5f), SK_OK);
  channel.get3DConeSettings(&a, &b, &c);
  EXPECT_FLOAT_EQ(a, 60.0f);
  EXPECT_FLOAT_EQ(b, 120.0f);
  EXPECT_FLOAT_EQ(c, 0.5f);

  ASSERT_EQ(Write(instance, 23, 2.5f), SK_OK);
  channel.get3DDopplerLevel(&a);
  EXPECT_FLOAT_EQ(a, 2.5f);

  // Reverb sends of instance 0: the wet level is the room level, the dry one the direct level.
  ASSERT_EQ(Write(instance, 34, -10000.0f), SK_OK);
  // The two sends are stored on different scales: the room write of -10000 reads back as -10000,
  // while the direct write of -3.0 reads back as -300, a factor of 100.
  ASSERT_EQ(Write(instance, 38, -3.0f), SK_OK);
  SKReverbChannelProperties send;
  // Flags pick which reverb instance's send is read, so they have to be set before the call fills
  // in the rest of the structure.
  send.Flags = SK_REVERB_CHANNELFLAGS_INSTANCE0;
  ASSERT_EQ(channel.getReverbProperties(&send), SK_OK);
  EXPECT_EQ(send.Room, -10000);
  EXPECT_EQ(send.Direct, -300);

  // Linear rolloff, then 2D: the looping channel keeps its loop setting.
  channel.getMode(&mode);
  // The loop bits are saved before any mode write, so the last check can show that neither the
  // rolloff write nor the 2D write touched them.
  uint32_t loop = mode & SK_LOOP_MASK;
  // Mode properties are integers, and Write passes a pointer to a T, so the value is built as
  // int32_t rather than left as an untyped enum constant.
  ASSERT_EQ(Write(instance, 16, int32_t{SK_3D_LINEARROLLOFF}), SK_OK);
  channel.getMode(&mode);
  EXPECT_EQ(mode & SK_3D_ROLLOFF_MASK, uint32_t{SK_3D_LINEARROLLOFF});
  ASSERT_EQ(Write(instance, 14, int32_t{SK_2D}), SK_OK);
  channel.getMode(&mode);
  // Both the 2D and 3D bits are masked, so the check fails if 2D was added while 3D stayed set.
  EXPECT_EQ(mode & (SK_2D | SK_3D), uint32_t{SK_2D});
  EXPECT_EQ(mode & SK_LOOP_MASK, loop);
}

TEST_F(EventLiveChangesTest, PositionAndOrientationReachTheChannelsAtOnce) {
  Event* instance = Play("tones/sounds/placed");
  ASSERT_TRUE(instance);
  SKChannel channel = FirstSound(instance)->Channel();
  SKVector position{3.0f, 0.0f, 4.0f}, velocity{1.0f, 0.0f, 0.0f}, facing{0.0f, 0.0f, -1.0f}, seen;
  ASSERT_EQ(instance->Set3DAttributes(&position, &velocity, &facing), SK_OK);
  // Passing nullptr for one output reads only the other, so position and velocity are read in two
  // separate calls.
  channel.get3DAttributes(&seen, nullptr);
  EXPECT_FLOAT_EQ(seen.x, 3.0f);
  EXPECT_FLOAT_EQ(seen.z, 4.0f);
  channel.get3DAttributes(nullptr, &seen);
  EXPECT_FLOAT_EQ(seen.x, 1.0f);
  // The facing vector given to Set3DAttributes is what comes out as the channel's cone
  // orientation.
  channel.get3DConeOrientation(&seen);
  EXPECT_FLOAT_EQ(seen.z, -1.0f);
}

TEST_F(EventLiveChangesTest, AConeWriteGoesOutWithTheNextUpdateOnly) {
  Event* instance = Play("tones/sounds/placed");
  ASSERT_TRUE(instance);
  SKChannel channel = FirstSound(instance)->Channel();
  float inside = 0.0f;
  ASSERT_EQ(Write(instance, 20, 45.0f), SK_OK);
  // Setting the channel directly is not seen by the event, so its own pending cone value of 45 is
  // still waiting to be sent.
  channel.set3DConeSettings(10.0f, 180.0f, 0.25f);  // changed behind the event's back
  // The first update after the write sends 45 and overwrites the 10 that was set on the channel
  // directly.
  ASSERT_EQ(mSystem->EventSystemUpdate(), SK_OK);
  channel.get3DConeSettings(&inside, nullptr, nullptr);
  EXPECT_FLOAT_EQ(inside, 45.0f);
  // With nothing pending, the next update leaves the direct change of 10 in place, so an update
  // does not resend the cone settings every time.
  channel.set3DConeSettings(10.0f, 180.0f, 0.25f);
  ASSERT_EQ(mSystem->EventSystemUpdate(), SK_OK);
  channel.get3DConeSettings(&inside, nullptr, nullptr);
  EXPECT_FLOAT_EQ(inside, 10.0f);
}

TEST_F(EventLiveChangesTest, InfoCountsChannelsAndAudibilityFallsWithDistance) {
  // The duet starts 2 units away; the move to 20 below makes it ten times as far.
  Event* instance = Play("tones/sounds/duet", {0.0f, 0.0f, 2.0f});
  ASSERT_TRUE(instance);
  // Each call runs one update before reading, so every call also moves the mix forward; Info is
  // returned by value so the near and far readings can be compared.
  auto info = [this, instance]() {
    EXPECT_EQ(mSystem->EventSystemUpdate(), SK_OK);  // the kit hears the channels as it mixes them
    Event::Info info;
    EXPECT_EQ(instance->GetInfo(nullptr, nullptr, &info), SK_OK);
    return info;
  };
  Event::Info near = info();
  EXPECT_EQ(near.channels, 2);
  EXPECT_GT(near.audibility, 0.0f);
  SKVector far{0.0f, 0.0f, 20.0f};
  ASSERT_EQ(instance->Set3DAttributes(&far, nullptr, nullptr), SK_OK);
  Event::Info distant = info();
  EXPECT_EQ(distant.channels, 2);
  // Moving from 2 to 20 is a factor of 10 in distance, so audibility is expected to fall to a
  // tenth of the near reading, within 1% of that reading.
  EXPECT_NEAR(distant.audibility, near.audibility / 10.0f, near.audibility * 0.01f);  // logarithmic rolloff
  ASSERT_EQ(instance->Stop(true), SK_OK);
  // After Stop(true) the event reports no channels at the next update.
  EXPECT_EQ(info().channels, 0);
}

TEST_F(EventLiveChangesTest, RandomisationInEveryPitchUnit) {
  Event* templ = Template("tones/sounds/beep");
  float value = 0.0f;
  ASSERT_EQ(templ->SetVolumeRandomization(0.25f), SK_OK);
  ASSERT_EQ(templ->GetVolumeRandomization(&value), SK_OK);
  EXPECT_FLOAT_EQ(value, 0.25f);
  // 12 semitones read back in octaves is exactly 1.0, and in raw units it is 0.25, so one stored
  // value can be read in any unit.
  ASSERT_EQ(templ->SetPitchRandomization(12.0f, EventCategory::UNITS_SEMITONES), SK_OK);
  ASSERT_EQ(templ->GetPitchRandomization(&value, EventCategory::UNITS_OCTAVES), SK_OK);
  EXPECT_FLOAT_EQ(value, 1.0f);
  ASSERT_EQ(templ->GetPitchRandomization(&value, EventCategory::UNITS_RAW), SK_OK);
  EXPECT_FLOAT_EQ(value, 0.25f);
  // A units value of 4 is refused, and so is a null output pointer.
  EXPECT_EQ(templ->SetPitchRandomization(1.0f, 4), SK_ERR_INVALID_PARAM);
  EXPECT_EQ(templ->GetPitchRandomization(nullptr, 0), SK_ERR_INVALID_PARAM);
}

TEST_F(EventLiveChangesTest, NotifyReachesATemplateAndItsLiveInstances) {
  Event* templ = Template("tones/sounds/beep");
  Event* instance = Play("tones/sounds/beep");
  ASSERT_TRUE(instance);
  Heard& heard = mHeard;
  // The callback is set on the template only, yet the expected list shows the playing instance's
  // callback called too, and called before the template's.
  ASSERT_EQ(templ->SetCallback(Listen, &heard), SK_OK);
  // The last argument true sends the notice to the template's live instances as well; with false,
  // at the second call, only the template hears it.
  ASSERT_EQ(mSystem->Notify(templ, 5, nullptr, nullptr, true), SK_OK);
  EXPECT_EQ(heard.handles, (std::vector<uint32_t>{instance->Handle(), templ->Handle()}));
  EXPECT_EQ(heard.types, (std::vector<int>{5, 5}));
  // Heard is reset between the calls so the second list holds only what the second Notify caused.
  heard = Heard();
  ASSERT_EQ(mSystem->Notify(templ, 5, nullptr, nullptr, false), SK_OK);
  EXPECT_EQ(heard.handles, (std::vector<uint32_t>{templ->Handle()}));
  EXPECT_EQ(mSystem->Notify(nullptr, 5, nullptr, nullptr, true), SK_ERR_INVALID_PARAM);
}

TEST_F(EventLiveChangesTest, ToolCommandsChangeEventsParametersPresetsAndCategories) {
  Event* instance = Play("tones/sounds/switch");
  ASSERT_TRUE(instance);
  Event* templ = Template("tones/sounds/switch");
  Heard& heard = mHeard;
  // The callback is set on the instance so that the notice caused by the property command can be
  // seen.
  instance->SetCallback(Listen, &heard);
  float half = 0.5f, value = 0.0f;
  // Command 53 with a bare event path is checked through property 1 of the playing instance, which
  // reads back 0.5.
  ASSERT_EQ(mSystem->ToolCommand(53, "tones/sounds/switch", &half), SK_OK);
  EXPECT_EQ(instance->GetPropertyByIndex(1, &value, true), SK_OK);
  EXPECT_FLOAT_EQ(value, 0.5f);
  int32_t priority = 7;
  // The suffix after the colon names the property index, here 11, and the template reads back 7.
  ASSERT_EQ(mSystem->ToolCommand(63, "tones/sounds/switch:11", &priority), SK_OK);
  int32_t read = 0;
  // The return value is not checked; read starts at 0, so if the call fails the EXPECT below fails
  // instead.
  templ->GetPropertyByIndex(11, &read, true);
  EXPECT_EQ(read, 7);
  // Only one notice of type 5 arrived, although two commands have run, so command 53 raised no
  // notice on the instance.
  EXPECT_EQ(heard.types, std::vector<int>{5});  // the property notice
  float quarter = 0.75f;
  // Command 76 with ":tone" names a parameter, and the instance's parameter of that name then
  // reads 0.75.
  ASSERT_EQ(mSystem->ToolCommand(76, "tones/sounds/switch:tone", &quarter), SK_OK);
  EventParameter* tone = nullptr;
  ASSERT_EQ(instance->GetParameter("tone", &tone), SK_OK);
  tone->GetValue(&value);
  EXPECT_FLOAT_EQ(value, 0.75f);
  // Command 31 takes a category name, and "master" changes the master category's volume.
  ASSERT_EQ(mSystem->ToolCommand(31, "master", &half), SK_OK);
  mSystem->MasterCategory()->GetVolume(&value);
  EXPECT_FLOAT_EQ(value, 0.5f);

  // The failures are an unknown event; 63 without an index after a colon; command 45, which is not
  // supported; an unknown preset name for 78; command 100; and a null path.
  EXPECT_EQ(mSystem->ToolCommand(53, "tones/sounds/none", &half), SK_ERR_EVENT_NOTFOUND);
  EXPECT_EQ(mSystem->ToolCommand(63, "tones/sounds/switch", &half), SK_ERR_INVALID_PARAM);
  EXPECT_EQ(mSystem->ToolCommand(45, "tones/sounds/switch", &half), SK_ERR_UNSUPPORTED);
  EXPECT_EQ(mSystem->ToolCommand(78, "no such preset", &half), SK_ERR_INVALID_PARAM);
  EXPECT_EQ(mSystem->ToolCommand(100, "tones/sounds/switch", &half), SK_ERR_INVALID_PARAM);
  EXPECT_EQ(mSystem->ToolCommand(53, nullptr, &half), SK_ERR_INVALID_PARAM);
}

TEST_F(EventLiveChangesTest, ParametersAndSoundsByDefinitionPositionAndId) {
  Event* instance = Play("tones/sounds/switch");
  ASSERT_TRUE(instance);
  EventParameter* tone = nullptr;
  EventParameter* found = nullptr;
  ASSERT_EQ(instance->GetParameter("tone", &tone), SK_OK);
  EventParameter* templTone = nullptr;
  ASSERT_EQ(Template("tones/sounds/switch")->GetParameter("tone", &templTone), SK_OK);
  EventImpl* impl = instance->Implementation();
  // A parameter of the instance is found through the template parameter's definition, and it is
  // the same object GetParameter returns by name.
  ASSERT_EQ(impl->ParameterOfDefinition(templTone->Definition(), &found), SK_OK);
  EXPECT_EQ(found, tone);
  // The switch has one parameter, so handle 0 finds it and handle 1 is refused.
  ASSERT_EQ(impl->ParameterForHandle(0, &found), SK_OK);
  EXPECT_EQ(found, tone);
  EXPECT_EQ(impl->ParameterForHandle(1, &found), SK_ERR_INVALID_PARAM);

  // Definitions of the project: a440 0, low 1, high 2; the duet's second layer plays "high".
  Event* duet = Play("tones/sounds/duet");
  auto* layers = &static_cast<EventImplComplex*>(duet->Implementation())->Layers();
  // The second layer's first sound, reached through the list nodes, is the object SoundAt must
  // return.
  auto* second = static_cast<EventSound*>(static_cast<EventLayer*>(layers->mHead->mNext->mData)->sounds.mHead->mData);
  EventSound* sound = nullptr;
  // SoundAt(1, 2) is layer 1 and definition 2 ("high"); layer 0 plays no sound of that definition,
  // so SoundAt(0, 2) is refused.
  ASSERT_EQ(duet->Implementation()->SoundAt(1, 2, &sound), SK_OK);
  EXPECT_EQ(sound, second);
  EXPECT_EQ(duet->Implementation()->SoundAt(0, 2, &sound), SK_ERR_INVALID_PARAM);

  // A simple event has no parameters and one sound.
  Event* beep = Play("tones/sounds/beep");
  // A simple event answers a parameter lookup by definition with SK_ERR_INTERNAL, and one by
  // handle with SK_ERR_INVALID_PARAM.
  EXPECT_EQ(beep->Implementation()->ParameterOfDefinition(templTone->Definition(), &found), SK_ERR_INTERNAL);
  EXPECT_EQ(beep->Implementation()->ParameterForHandle(0, &found), SK_ERR_INVALID_PARAM);
  // Any indices, here 3 and 7, give the one sound of a simple event.
  ASSERT_EQ(beep->Implementation()->SoundAt(3, 7, &sound), SK_OK);
  EXPECT_EQ(sound, static_cast<EventImplSimple*>(beep->Implementation())->Sound());
}

// The chain: a 0.25 s square, then one that starts on its last sample; both
// one-shots, played by the first child of their spawn groups.
TEST_F(EventLiveChangesTest, PitchWritesRescheduleChainedStartsAndReferencesMove) {
  Event* instance = Play("tones/sounds/chain");
  ASSERT_TRUE(instance);
  // Three updates give both links of the chain time to be scheduled, so the chained sound has a
  // channel before the checks below.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(mSystem->EventSystemUpdate(), SK_OK);
  auto* layer =
    static_cast<EventLayer*>(static_cast<EventImplComplex*>(instance->Implementation())->Layers().mHead->mData);
  // Each entry of the layer's sound list is a spawn group, and the sound that plays is its first
  // child, as the comment above the test says.
  auto child = [](USLeanLink* head) {
    return static_cast<EventSound*>(static_cast<EventSound*>(head->mData)->Children().mHead->mData);
  };
  EventSound* first = child(layer->sounds.mHead);
  EventSound* chained = child(layer->sounds.mHead->mNext);
  // The spawn group entry itself, not its child, is used below as the replacement that follows now
  // points to.
  auto* chainedHead = static_cast<EventSound*>(layer->sounds.mHead->mNext->mData);
  ASSERT_TRUE(chained->HasChannel());
  ASSERT_EQ(chained->play.follows, first);
  // end is read before the pitch write, so the start delay can be checked against it after the
  // write has rescheduled the chain.
  uint64_t start = 0, end = first->ScheduledEnd();
  ASSERT_GT(end, 0u);
  EXPECT_EQ(chainedHead->FindEarliestStart(), chained);
  // The start delay is set to 1 first, so only a recomputation by the pitch write can bring it
  // back to end.
  chained->Channel().setStartDelay(1);
  float pitch = 0.0f;
  // Property 3 is written with pitch 0.0, and the chained sound's start delay is then expected to
  // equal the first sound's scheduled end.
  ASSERT_EQ(instance->SetPropertyByIndex(3, &pitch, true), SK_OK);
  chained->Channel().getStartDelay(&start);
  EXPECT_EQ(start, end);
  // ReplaceSoundReference redirects every reference to first in the event, here the chained
  // sound's follows, to chainedHead.
  ASSERT_EQ(instance->Implementation()->ReplaceSoundReference(first, chainedHead), SK_OK);
  EXPECT_EQ(chained->play.follows, chainedHead);
  // A null sound to replace is refused.
  EXPECT_EQ(instance->Implementation()->ReplaceSoundReference(nullptr, chainedHead), SK_ERR_INVALID_PARAM);
}

// A bank sound plays once for a one-shot and loops for a looping sound,
// whichever played it before; a hardware sound keeps its length.
TEST_F(EventLiveChangesTest, StartingASoundSetsItsLoopCountAndKeepsItsLength) {
  Event* beep = Play("tones/sounds/beep");
  ASSERT_TRUE(beep);
  EventSound* head = static_cast<EventImplSimple*>(beep->Implementation())->Sound();
  auto* once = static_cast<EventSound*>(head->Children().mHead->mData);  // a one-shot plays in its spawn group
  ASSERT_TRUE(once->KitSound());
  SKSound* shared = once->KitSound();
  // count starts at 5 so that a getLoopCount which writes nothing cannot pass the check for 0 by
  // chance.
  int count = 5;
  shared->getLoopCount(&count);
  EXPECT_EQ(count, 0);
  // The one-shot's expected length is 500 ms, the length checked as kept.
  EXPECT_EQ(once->play.expectedLengthMs, 500);
  Event* placed = Play("tones/sounds/placed");
  // The placed event plays the same kit sound, and starting it changed the shared sound's loop
  // count from 0 to -1, so the count follows the last sound that started it.
  ASSERT_EQ(FirstSound(placed)->KitSound(), shared);
  shared->getLoopCount(&count);
  EXPECT_EQ(count, -1);
  EXPECT_EQ(FirstSound(placed)->play.expectedLengthMs, 0);  // a software layer's sound
}

// Without names a tool names an event by its project and the positions of its groups and itself.
class EventToolWithoutNamesTest : public EventSystemTest {
 protected:
  void SetUp() override {
    // The flag must be set before the base SetUp initialises the system, because names are chosen
    // at init.
    mInitFlags = ES_INIT_NO_NAMES;
    EventSystemTest::SetUp();
    ASSERT_EQ(LoadFixture("tally"), SK_OK);
  }
};

TEST_F(EventToolWithoutNamesTest, EventsByPositions) {
  float half = 0.5f, volume = 0.0f;
  // Positions after the project are group 0, its subgroup 0 and event 0.
  ASSERT_EQ(mSystem->ToolCommand(53, "tally/0/0/0", &half), SK_OK);  // g/sub/three
  uint32_t handle = 0;
  Event* three = nullptr;
  EventGroup* sub = nullptr;
  EventProject* project = nullptr;
  ASSERT_EQ(mSystem->FindProject("tally", &project), SK_OK);
  // The same three positions are walked through the API; sub is both the source and the output of
  // the second lookup.
  ASSERT_EQ(project->GetGroupByIndex(0, false, &sub), SK_OK);
  ASSERT_EQ(sub->GetGroupByIndex(0, false, &sub), SK_OK);
  ASSERT_EQ(sub->GetEventByIndex(0, ES_MODE_INFO_ONLY, &handle), SK_OK);
  ASSERT_EQ(EventHandle::Resolve(handle, &three), SK_OK);
  // The template's property 1 reads 0.5, so the command reached the template and not only an
  // instance.
  three->GetPropertyByIndex(1, &volume, true);
  EXPECT_FLOAT_EQ(volume, 0.5f);
  // Group 7 is out of range, and a project with no positions names no event; both are refused.
  EXPECT_EQ(mSystem->ToolCommand(53, "tally/0/7", &half), SK_ERR_INVALID_PARAM);
  EXPECT_EQ(mSystem->ToolCommand(53, "tally", &half), SK_ERR_INVALID_PARAM);
}

// Every kind of object of a project appears in the memory report once per
// object. The figures counted here come from the "tally" description:
// g/one, simple, two instances; g/two, two layers (two envelopes of 2 and 3
// points on the first), one instance; g/sub/three, one layer with an envelope
// of 1 point, never played.
TEST_F(EventSystemTest, TheMemoryReportCountsEveryObjectOfAProject) {
  EventProject* project = nullptr;
  ASSERT_EQ(LoadFixture("tally", &project), SK_OK);
  uint32_t handle = 0;
  // Each lookup in mode 0 makes an instance; handle keeps the last one, "two", for the check at
  // the end.
  ASSERT_EQ(mSystem->FindEventByPath("tally/g/one", 0, &handle), SK_OK);
  ASSERT_EQ(mSystem->FindEventByPath("tally/g/two", 0, &handle), SK_OK);
  // The counts come from the description above: simple = g/one's template + its 2 instances = 3;
  // complex = the templates of two and three + the one instance of two = 3.
  const int templates = 3, instances = 3, simple = 1 + 2, complex = 2 + 1;
  // Layers are 2 (two) + 1 (three) on templates and 2 on two's instance, so 5; envelope links are
  // 2 + 1 on templates and 2 on the instance, so 5; points are 2 + 3 + 1 = 6 over 3 definitions.
  const int layers = 3 + 2, links = 3 + 2, definitions = 3, points = 2 + 3 + 1;
  SKMemoryTracker report;
  ASSERT_EQ(mSystem->GetMemoryInfo(0, 0, nullptr, &report), SK_OK);
  // Each ES_MEM_ kind is a single-bit flag, while EventBytes is indexed by bit position, so the
  // lambda turns the flag into its index; a flag of 0x8 gives index 3.
  auto bytes = [&report](uint32_t kind) {
    int bit = 0;
    while (!(kind & (1u << bit))) ++bit;
    return report.EventBytes(bit);
  };
  EXPECT_EQ(bytes(ES_MEM_IMPL_SIMPLE), simple * sizeof(EventImplSimple));
  EXPECT_EQ(bytes(ES_MEM_IMPL_COMPLEX), complex * sizeof(EventImplComplex));
  EXPECT_EQ(bytes(ES_MEM_LAYER), layers * sizeof(EventLayer));
  EXPECT_EQ(bytes(ES_MEM_ENVELOPE_LINK), links * sizeof(LayerEnvelope));
  // Envelope memory is each definition plus one pointer for each point.
  EXPECT_EQ(bytes(ES_MEM_ENVELOPE), definitions * sizeof(EventEnvelope) + points * sizeof(void*));
  // Only a lower bound is checked for events, since each event may hold more than an Event and one
  // EventSound.
  EXPECT_GE(bytes(ES_MEM_EVENT), (templates + instances) * (sizeof(Event) + sizeof(EventSound)));
  for (uint32_t kind : {ES_MEM_SYSTEM, ES_MEM_STRING, ES_MEM_PROJECT, ES_MEM_GROUP, ES_MEM_BANK, ES_MEM_BANK_LIST,
                        ES_MEM_SOUNDDEF, ES_MEM_SOUNDDEF_PROPERTIES, ES_MEM_CATEGORY})
    EXPECT_GT(bytes(kind), 0u) << std::hex << kind;

  // A second report counts the same; the group and the event report their own part.
  unsigned int total = 0, again = 0, group = 0, event = 0;
  // The mask limits the count to layers and complex implementations; the same query is run twice
  // to show a report does not change what is counted.
  ASSERT_EQ(mSystem->GetMemoryInfo(0, ES_MEM_LAYER | ES_MEM_IMPL_COMPLEX, &total, nullptr), SK_OK);
  ASSERT_EQ(mSystem->GetMemoryInfo(0, ES_MEM_LAYER | ES_MEM_IMPL_COMPLEX, &again, nullptr), SK_OK);
  EXPECT_EQ(again, total);
  EventGroup* g = nullptr;
  ASSERT_EQ(project->GetGroupByPath("g", false, &g), SK_OK);
  // Group g holds all three events, including the one in its subgroup, so its count equals the
  // system's total.
  ASSERT_EQ(g->GetMemoryInfo(0, ES_MEM_LAYER | ES_MEM_IMPL_COMPLEX, &group, nullptr), SK_OK);
  EXPECT_EQ(group, total);
  Event* two = nullptr;
  ASSERT_EQ(EventHandle::Resolve(handle, &two), SK_OK);
  // The instance of two counts only its own two layers.
  ASSERT_EQ(two->GetMemoryInfo(0, ES_MEM_LAYER, &event, nullptr), SK_OK);
  EXPECT_EQ(event, 2 * sizeof(EventLayer));
}

}  // namespace
