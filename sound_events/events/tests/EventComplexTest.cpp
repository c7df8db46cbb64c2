/*
 * Tests layered events and their parts. It covers records read from the events_complex, events_old
 * and tones fixtures, memory accounting, and parameter clamping, seeking, velocity, looping and
 * sustain. It also covers the distance and listener-angle parameters and event and parameter
 * handles. On playing instances it checks how envelopes, pan, reverb, game callbacks, end
 * detection and start offsets reach the sounds' channels. Helpers resolve handles and reach the
 * first layer of a complex event's implementation.
 */
#include "Event.h"
#include "EventEnvelope.h"
#include "EventHandle.h"
#include "EventImplComplex.h"
#include "EventImplSimple.h"
#include "EventLayer.h"
#include "EventParameter.h"
#include "EventSound.h"
#include "EventTestSupport.h"
#include "EventUserProperty.h"
#include "SKMemory.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace eventtest;

namespace {

class EventComplexTest : public EventSystemTest {
 protected:
  // Every test of this fixture starts with events_complex loaded; tests that need other fixtures
  // load them on top.
  void SetUp() override {
    EventSystemTest::SetUp();
    ASSERT_EQ(LoadFixture("events_complex"), SK_OK);
  }

  Event* Resolve(uint32_t handle) {
    Event* event = nullptr;
    EXPECT_EQ(EventHandle::Resolve(handle, &event), SK_OK) << std::hex << handle;
    return event;
  }
  // Mode 0 hands out a playable instance; ES_MODE_INFO_ONLY gives the template, as the last handle
  // test confirms.
  uint32_t Acquire(const char* path, uint32_t mode = 0) {
    uint32_t handle = 0;
    EXPECT_EQ(mSystem->FindEventByPath(path, mode, &handle), SK_OK) << path;
    return handle;
  }
  EventParameter* Parameter(Event* event, const char* name) {
    EventParameter* parameter = nullptr;
    EXPECT_EQ(event->GetParameter(name, &parameter), SK_OK) << name;
    return parameter;
  }
  // Assumes a complex implementation with at least one layer, held at the head of its layer list.
  static EventLayer* FirstLayer(Event* event) {
    auto* impl = static_cast<EventImplComplex*>(event->Implementation());
    return static_cast<EventLayer*>(impl->Layers().mHead->mData);
  }
};

TEST_F(EventComplexTest, RecordsOfLayersParametersAndProperties) {
  Event* empty = Resolve(Acquire("complex/g/empty", ES_MODE_INFO_ONLY));
  Event::Info info;
  ASSERT_EQ(empty->GetInfo(nullptr, nullptr, &info), SK_OK);
  EXPECT_EQ(info.lengthMs, 0);
  int count = -1;
  empty->GetNumParameters(&count);
  EXPECT_EQ(count, 0);

  Event* layered = Resolve(Acquire("complex/g/layered", ES_MODE_INFO_ONLY));
  layered->GetNumParameters(&count);
  EXPECT_EQ(count, 2);
  // Looked up as "RPM" while its name reads back as "rpm" in the handle test, so the lookup
  // ignores case.
  EventParameter* rpm = Parameter(layered, "RPM");
  ASSERT_TRUE(rpm);
  EventParameter* primary = nullptr;
  // Index -1 asks for the event's primary parameter.
  ASSERT_EQ(layered->GetParameterByIndex(-1, &primary), SK_OK);
  EXPECT_EQ(primary, rpm);
  const EventParameterDef* d = rpm->Definition();
  ASSERT_EQ(d->sustainCount, 2);
  EXPECT_FLOAT_EQ(d->sustain[0], 1.0f);  // 1.5 and -0.2 clamped
  EXPECT_FLOAT_EQ(d->sustain[1], 0.0f);
  EXPECT_EQ(Parameter(layered, "(distance)")->Definition()->Kind(), uint32_t{EventParameterDef::KIND_DISTANCE});
  EXPECT_EQ(layered->GetParameter("missing", &primary), SK_ERR_EVENT_NOTFOUND);

  EventLayer* layer = FirstLayer(layered);
  EXPECT_EQ(layer->parameter, rpm);
  LayerEnvelope* level = layer->FindEnvelope(0x10000);
  ASSERT_TRUE(level);
  EXPECT_STREQ(level->definition->name, "Speaker Level");  // kept, and not a DSP envelope
  EXPECT_FALSE(level->definition->IsDSP());
  EXPECT_TRUE(layer->links[1].definition->IsDSP());
  EXPECT_TRUE(layer->flags & EventLayer::FLAG_DSP);
  EXPECT_TRUE(layered->StateFlags() & Event::STATE_OWN_GROUP);

  int index = 0;
  const char* name = "size";
  int32_t type = -1;
  // The name is given and the index is filled in: here, the index of the first user property.
  ASSERT_EQ(layered->GetPropertyInfo(&index, &name, &type), SK_OK);
  EXPECT_EQ(index, EventUserProperty::kFirstIndex);
  layered->GetNumProperties(&count);
  EXPECT_EQ(count, 54);
  ASSERT_EQ(layered->GetInfo(nullptr, nullptr, &info), SK_OK);
  EXPECT_EQ(info.lengthMs, -1);  // a looping sound
}

TEST_F(EventComplexTest, LayersAndEnvelopesCountTheirMemory) {
  Event* layered = Resolve(Acquire("complex/g/layered", ES_MODE_INFO_ONLY));
  SKMemoryTracker tracker;
  // Two links and two envelopes match the layer's two envelope links. The event category holds
  // more than the two parameters alone.
  layered->Implementation()->AccountMemory(&tracker);
  EXPECT_EQ(tracker.Total(0, ES_MEM_LAYER), sizeof(EventLayer));
  EXPECT_EQ(tracker.Total(0, ES_MEM_ENVELOPE_LINK), 2 * sizeof(LayerEnvelope));
  EXPECT_EQ(tracker.Total(0, ES_MEM_ENVELOPE), 2 * sizeof(EventEnvelope));
  EXPECT_GT(tracker.Total(0, ES_MEM_EVENT), 2 * sizeof(EventParameter));
}

TEST_F(EventComplexTest, OldFilesNameTheirEffectsAndParents) {
  ASSERT_EQ(LoadFixture("events_old"), SK_OK);
  Event* legacy = Resolve(Acquire("old/g/legacy", ES_MODE_INFO_ONLY));
  EventParameter* speed = Parameter(legacy, "speed");
  EventLayer* layer = FirstLayer(legacy);
  EXPECT_EQ(layer->parameter, speed);  // by name
  // The low three bits of the envelope flags are masked off before the effect kind is compared.
  // Old files leave the envelope unnamed.
  EXPECT_EQ(layer->links[0].definition->flags & 0xFFF8, uint32_t{EventEnvelope::EFFECT_SPREAD});
  EXPECT_EQ(layer->links[0].definition->name, nullptr);
  EXPECT_EQ(layer->links[1].definition->flags & 0xFFF8, uint32_t{EventEnvelope::EFFECT_VOLUME});
  // The volume envelope's parent is the spread envelope of the same layer.
  EXPECT_EQ(layer->links[1].parent, &layer->links[0]);
  EXPECT_FALSE(layer->flags & EventLayer::FLAG_DSP);
}

TEST_F(EventComplexTest, ParameterValuesClampSeekAndMove) {
  Event* instance = Resolve(Acquire("complex/g/layered"));
  EventParameter* rpm = Parameter(instance, "rpm");
  float value = 0.0f;
  const struct {
    float set, got;
  } clamps[] = {{150.0f, 100.0f}, {25.0f, 25.0f}, {-3.0f, 0.0f}};
  for (const auto& c : clamps) {
    ASSERT_EQ(rpm->SetValue(c.set), SK_OK);
    ASSERT_EQ(rpm->GetValue(&value), SK_OK);
    EXPECT_FLOAT_EQ(value, c.got) << c.set;
  }
  bool inside = false;
  rpm->SetValue(100.0f);
  // At 100 (normalised 1) the value lies inside the window given by 0.5 and 0.5; at 49 (0.49) it
  // does not. A negative second argument is refused.
  rpm->InRange(0.5f, 0.5f, &inside);
  EXPECT_TRUE(inside);
  rpm->SetValue(49.0f);
  rpm->InRange(0.5f, 0.5f, &inside);
  EXPECT_FALSE(inside);
  EXPECT_EQ(rpm->InRange(0.5f, -0.1f, &inside), SK_ERR_INVALID_PARAM);

  // Seeking on a playing event: speed 0.5 runs the whole range in 2000 ms.
  rpm->SetValue(0.0f);
  ASSERT_EQ(instance->Start(), SK_OK);
  ASSERT_EQ(rpm->SetSeekSpeed(0.5f), SK_OK);
  // On a started event with a seek speed, SetValue only sets a target. The value moves 0.5 per
  // 1000 ms of Evaluate, so four 250 ms steps reach 0.5 with seeking on. Four more reach 1.0 and
  // clear the flag.
  ASSERT_EQ(rpm->SetValue(100.0f), SK_OK);
  EXPECT_FLOAT_EQ(rpm->Normalised(), 0.0f);
  for (int i = 0; i < 4; ++i) rpm->Evaluate(250);
  EXPECT_FLOAT_EQ(rpm->Normalised(), 0.5f);
  EXPECT_TRUE(rpm->Flags() & EventParameter::FLAG_SEEKING);
  for (int i = 0; i < 4; ++i) rpm->Evaluate(250);
  EXPECT_FLOAT_EQ(rpm->Normalised(), 1.0f);
  EXPECT_FALSE(rpm->Flags() & EventParameter::FLAG_SEEKING);
  // Reset so later value changes apply at once.
  rpm->SetSeekSpeed(0.0f);
}

TEST_F(EventComplexTest, VelocityLoopsClampsAndHoldsAtSustainPoints) {
  Event* instance = Resolve(Acquire("complex/g/layered"));
  ASSERT_EQ(instance->Start(), SK_OK);
  EventParameter* rpm = Parameter(instance, "rpm");
  EventParameterDef* d = rpm->Definition();
  float* sustain = d->sustain;
  int sustainCount = d->sustainCount;
  // Sustain points are switched off for the loop and clamp cases and restored at the end.
  d->sustainCount = 0;

  // Looping at 0.25 per second: five seconds from 0 wrap once, to 0.25.
  d->flags |= EventParameterDef::FLAG_LOOP;
  rpm->SetVelocity(0.25f);
  rpm->SetValue(0.0f);
  bool wrapped = false;
  for (int i = 0; i < 50; ++i) {
    // Fifty steps of 100 ms are 5 s at 0.25 per second, 1.25 of the range, so the value wraps once
    // and lands at 0.25.
    rpm->Evaluate(100);
    wrapped |= (rpm->Flags() & EventParameter::FLAG_WRAPPED) != 0;
  }
  EXPECT_NEAR(rpm->Normalised(), 0.25f, 1e-4f);
  EXPECT_TRUE(wrapped);

  // Clamped with a signal: passing 0 stops there and tells the event.
  d->flags = (d->flags & ~EventParameterDef::FLAG_LOOP) | EventParameterDef::FLAG_CLAMP_SIGNAL;
  rpm->SetVelocity(-0.5f);
  rpm->SetValue(20.0f);
  // From 20 (0.2), 300 ms at -0.5 per second reaches 0.05. The next 300 ms would go to -0.1, so
  // the value stops at 0 and sets STATE_PARAMETER_END.
  rpm->Evaluate(300);
  EXPECT_NEAR(rpm->Normalised(), 0.05f, 1e-5f);
  EXPECT_FALSE(instance->StateFlags() & Event::STATE_PARAMETER_END);
  rpm->Evaluate(300);
  EXPECT_FLOAT_EQ(rpm->Normalised(), 0.0f);
  EXPECT_TRUE(instance->StateFlags() & Event::STATE_PARAMETER_END);

  // A sustain point at 0.5 holds a value moving up until a key-off.
  float half = 0.5f;
  // sustain now points at a local, so it must be put back before the test returns.
  d->sustain = &half;
  d->sustainCount = 1;
  d->flags &= ~EventParameterDef::FLAG_CLAMP_SIGNAL;
  rpm->SetVelocity(0.5f);
  rpm->SetValue(40.0f);
  // From 40 (0.4), 400 ms at 0.5 per second would reach 0.6 but holds at 0.5, and holds again
  // after another 400 ms.
  rpm->Evaluate(400);
  EXPECT_FLOAT_EQ(rpm->Normalised(), 0.5f);
  rpm->Evaluate(400);
  EXPECT_FLOAT_EQ(rpm->Normalised(), 0.5f);
  ASSERT_EQ(rpm->KeyOff(), SK_OK);
  rpm->Evaluate(400);
  // After the key-off, 400 ms more carry the value from 0.5 to 0.7.
  EXPECT_NEAR(rpm->Normalised(), 0.7f, 1e-5f);
  rpm->SetVelocity(0.0f);
  d->sustain = sustain;
  d->sustainCount = sustainCount;
}

TEST_F(EventComplexTest, TheDistanceParameterFollowsTheListener) {
  Event* instance = Resolve(Acquire("complex/g/layered"));
  EventParameter* distance = Parameter(instance, "(distance)");
  ASSERT_EQ(instance->Start(), SK_OK);
  SKVector position{0.0f, 0.0f, 20.0f};
  ASSERT_EQ(instance->Set3DAttributes(&position, nullptr, nullptr), SK_OK);
  // Evaluate(0) advances no time; placing the event 20 units along z gives a distance of 20.
  distance->Evaluate(0);
  float value = 0.0f;
  distance->GetValue(&value);
  EXPECT_FLOAT_EQ(value, 20.0f);
  // The game's value counts only once the automatic one is off.
  distance->SetValue(5.0f);
  distance->GetValue(&value);
  EXPECT_FLOAT_EQ(value, 20.0f);
  // With the automatic value off, the game's 5 is kept.
  ASSERT_EQ(distance->DisableAutomatic(true), SK_OK);
  distance->SetValue(5.0f);
  distance->GetValue(&value);
  EXPECT_FLOAT_EQ(value, 5.0f);
  // Restores the automatic value.
  distance->DisableAutomatic(false);
}

// The distance parameter spans the event's maximum distance, and an event
// that does not play measures its distance as soon as it is placed.
TEST_F(EventComplexTest, TheDistanceRangeFollowsTheMaximumAndAStoppedEventItsPlace) {
  Event* instance = Resolve(Acquire("complex/g/layered"));
  EventParameter* distance = Parameter(instance, "(distance)");
  float maximum = 50.0f, top = 0.0f, value = 0.0f;
  // Setting property 18 to 50 makes 50 the top of the distance range.
  ASSERT_EQ(instance->SetPropertyByIndex(18, &maximum, true), SK_OK);
  ASSERT_EQ(distance->GetRange(nullptr, &top), SK_OK);
  EXPECT_FLOAT_EQ(top, 50.0f);
  SKVector position{0.0f, 0.0f, 12.0f};
  ASSERT_EQ(instance->Set3DAttributes(&position, nullptr, nullptr), SK_OK);
  // Without Start or Evaluate, placing the event alone already sets the value to 12.
  distance->GetValue(&value);
  EXPECT_FLOAT_EQ(value, 12.0f);
}

TEST(EventParameterAngleTest, ListenerAngles) {
  // A listener at the origin facing +z with +y up: its side vector is -x.
  const struct {
    SKVector at;
    int degrees;
  } cases[] = {{{1, 0, 1}, -45}, {{0, 0, -1}, -180}, {{0, 0, 1}, 0}, {{-1, 0, 0}, 90}, {{0, 0, 0}, 0}};
  for (const auto& c : cases) {
    float length = std::sqrt(c.at.x * c.at.x + c.at.y * c.at.y + c.at.z * c.at.z);
    // forward is the normalised z component and side the negated normalised x; a zero vector gives
    // 0 for both.
    float forward = length ? c.at.z / length : 0.0f, side = length ? -c.at.x / length : 0.0f;
    EXPECT_EQ(EventParameter::ListenerAngle(forward, side), c.degrees) << c.at.x << "," << c.at.z;
  }
}

TEST_F(EventComplexTest, HandlesOfEventsAndParameters) {
  uint32_t handle = Acquire("complex/g/layered");
  Event* instance = Resolve(handle);
  uint32_t parameter = 0;
  // A parameter handle comes from an event handle and a parameter name; it reports index 1 and the
  // name rpm.
  ASSERT_EQ(EventHandle::GetParameterByName(handle, "rpm", &parameter), SK_OK);
  ASSERT_EQ(ParameterHandle::SetValue(parameter, 50.0f), SK_OK);
  float value = 0.0f;
  ASSERT_EQ(ParameterHandle::GetValue(parameter, &value), SK_OK);
  EXPECT_FLOAT_EQ(value, 50.0f);
  const char* name = nullptr;
  int index = -1;
  ASSERT_EQ(ParameterHandle::GetInfo(parameter, &index, &name), SK_OK);
  EXPECT_EQ(index, 1);
  EXPECT_STREQ(name, "rpm");

  // Handing the instance out again makes both handles stale.
  Acquire("complex/g/layered");
  EXPECT_EQ(Resolve(Acquire("complex/g/layered")), instance);
  EXPECT_EQ(EventHandle::Start(handle), SK_ERR_INVALID_HANDLE);
  EXPECT_EQ(ParameterHandle::GetValue(parameter, &value), SK_ERR_INVALID_HANDLE);

  // Handle 0 reaches nothing; the channel-group entry point clears its out value.
  float volume = 0.0f;
  // group starts non-null, pointing at a local, so the check below shows the call cleared it.
  SKChannelGroup* group = reinterpret_cast<SKChannelGroup*>(&volume);
  EXPECT_EQ(EventHandle::Start(0), SK_ERR_INVALID_HANDLE);
  EXPECT_EQ(EventHandle::GetVolume(0, &volume), SK_ERR_INVALID_HANDLE);
  EXPECT_EQ(EventHandle::GetChannelGroup(0, &group), SK_ERR_INVALID_HANDLE);
  EXPECT_EQ(group, nullptr);

  // The slot after the last instance is the template, whatever the serial bits.
  uint32_t templ = Acquire("complex/g/layered", ES_MODE_INFO_ONLY);
  Event* byBoundary = nullptr;
  // The template handle with its serial bits replaced by 0x5A5 still resolves to the template.
  ASSERT_EQ(EventHandle::Resolve(EventHandle::WithSerial(templ, 0x5A5), &byBoundary), SK_OK);
  EXPECT_TRUE(byBoundary->IsTemplate());
}

// Volume and pitch envelopes of a playing layer reach its channel.
class EventEnvelopePlayTest : public EventSystemTest {};

TEST_F(EventEnvelopePlayTest, VolumeAndPitchEnvelopesSetTheChannel) {
  ASSERT_EQ(LoadFixture("tones"), SK_OK);
  uint32_t handle = 0;
  ASSERT_EQ(mSystem->FindEventByPath("tones/sounds/shaped", 0, &handle), SK_OK);
  Event* instance = nullptr;
  ASSERT_EQ(EventHandle::Resolve(handle, &instance), SK_OK);
  ASSERT_EQ(instance->Start(), SK_OK);
  auto* impl = static_cast<EventImplComplex*>(instance->Implementation());
  auto* layer = static_cast<EventLayer*>(impl->Layers().mHead->mData);
  auto* sound = static_cast<EventSound*>(layer->sounds.mHead->mData);
  ASSERT_TRUE(sound->HasChannel());
  float base = 0.0f;
  sound->KitSound()->getDefaults(&base, nullptr, nullptr, nullptr);
  EventParameter* amount = nullptr;
  ASSERT_EQ(instance->GetParameter("amount", &amount), SK_OK);
  // Volume runs 0 -> 1 and pitch 0.5 -> 1 over the parameter's 0..10.
  const struct {
    float value, volume, ratio;
  } cases[] = {{0.0f, 0.0f, 1.0f}, {5.0f, 0.5f, 4.0f}, {10.0f, 1.0f, 16.0f}, {2.5f, 0.25f, 2.0f}};
  for (const auto& c : cases) {
    ASSERT_EQ(amount->SetValue(c.value), SK_OK);
    // Envelope values reach the channel on the system update, so one runs after each SetValue.
    ASSERT_EQ(mSystem->EventSystemUpdate(), SK_OK);
    float volume = -1.0f, frequency = 0.0f;
    sound->Channel().getVolume(&volume);
    sound->Channel().getFrequency(&frequency);
    EXPECT_NEAR(volume, c.volume, 1e-5f) << c.value;
    EXPECT_NEAR(frequency / base, c.ratio, 1e-4f) << c.value;
  }
}

// New envelope points sent to a template reach its playing instances.
TEST_F(EventEnvelopePlayTest, ReplacedPointsReachPlayingInstances) {
  ASSERT_EQ(LoadFixture("tones"), SK_OK);
  uint32_t handle = 0, templ = 0;
  ASSERT_EQ(mSystem->FindEventByPath("tones/sounds/shaped", 0, &handle), SK_OK);
  ASSERT_EQ(mSystem->FindEventByPath("tones/sounds/shaped", ES_MODE_INFO_ONLY, &templ), SK_OK);
  Event* instance = nullptr;
  Event* shaped = nullptr;
  ASSERT_EQ(EventHandle::Resolve(handle, &instance), SK_OK);
  ASSERT_EQ(EventHandle::Resolve(templ, &shaped), SK_OK);
  ASSERT_EQ(instance->Start(), SK_OK);
  // One entry: layer 0, envelope 0 (volume), three points listed out of
  // order; in order, a flat 0.25 over the parameter's range.
  unsigned char block[4 + 6 + 36] = {};
  uint32_t entries = 1, points = 3, linear = 2;
  float values[6] = {1.0f, 0.25f, 0.0f, 0.25f, -1.0f, 1.0f};
  std::memcpy(block, &entries, 4);
  std::memcpy(block + 6, &points, 4);
  for (int i = 0; i < 3; ++i) {
    std::memcpy(block + 10 + 12 * i, &values[2 * i], 8);
    std::memcpy(block + 18 + 12 * i, &linear, 4);
  }
  // Sent to the template; the next system update carries the points to the started instance.
  ASSERT_EQ(shaped->ReplaceEnvelopePoints(block, sizeof(block)), SK_OK);
  ASSERT_EQ(mSystem->EventSystemUpdate(), SK_OK);
  auto* impl = static_cast<EventImplComplex*>(instance->Implementation());
  auto* sound = static_cast<EventSound*>(static_cast<EventLayer*>(impl->Layers().mHead->mData)->sounds.mHead->mData);
  float volume = 0.0f;
  sound->Channel().getVolume(&volume);
  EXPECT_FLOAT_EQ(volume, 0.25f);
  // The same block one byte short is refused.
  EXPECT_EQ(shaped->ReplaceEnvelopePoints(block, sizeof(block) - 1), SK_ERR_INVALID_PARAM);
}

// Speaker levels from a surround pan envelope pair and from a speaker-level envelope.
TEST_F(EventEnvelopePlayTest, SurroundPanAndSpeakerLevelEnvelopes) {
  ASSERT_EQ(LoadFixture("tones"), SK_OK);
  // Starts the event at path and reads its first layer's first sound's speaker mix into out.
  auto levels = [this](const char* path, float out[SK_SPEAKER_MAX]) {
    uint32_t handle = 0;
    ASSERT_EQ(mSystem->FindEventByPath(path, 0, &handle), SK_OK);
    Event* instance = nullptr;
    ASSERT_EQ(EventHandle::Resolve(handle, &instance), SK_OK);
    ASSERT_EQ(instance->Start(), SK_OK);
    auto* impl = static_cast<EventImplComplex*>(instance->Implementation());
    auto* sound = static_cast<EventSound*>(static_cast<EventLayer*>(impl->Layers().mHead->mData)->sounds.mHead->mData);
    ASSERT_TRUE(sound->HasChannel());
    ASSERT_EQ(sound->Channel().getSpeakerMix(out), SK_OK);
  };
  float mix[SK_SPEAKER_MAX] = {};
  levels("tones/sounds/panned", mix);  // x = 1, y = 0: hard right, between front-right and back-right
  EXPECT_LT(mix[0], 0.01f);
  EXPECT_LT(mix[4], 0.01f);
  // At full radius the two active speakers' squared levels sum to 1.
  EXPECT_NEAR(mix[1] * mix[1] + mix[5] * mix[5], 1.0f, 0.01f);
  levels("tones/sounds/mixed", mix);  // front-left at 0.5, the others as they were
  EXPECT_FLOAT_EQ(mix[0], 0.5f);
  EXPECT_FLOAT_EQ(mix[1], 1.0f);
}

// An event's reverb records reach its sounds' channels, one per kit reverb instance.
TEST_F(EventEnvelopePlayTest, ReverbRecordsReachTheChannels) {
  ASSERT_EQ(LoadFixture("tones"), SK_OK);
  SKReverbProperties second;
  second.Instance = 1;
  // Sets up a second kit reverb instance, so the event's record can be read back per instance.
  ASSERT_EQ(mSystem->LowLevelSystem()->setReverbProperties(&second), SK_OK);
  uint32_t handle = 0;
  ASSERT_EQ(mSystem->FindEventByPath("tones/sounds/shaped", 0, &handle), SK_OK);
  Event* instance = nullptr;
  ASSERT_EQ(EventHandle::Resolve(handle, &instance), SK_OK);
  ASSERT_EQ(instance->Start(), SK_OK);
  SKReverbChannelProperties record;
  record.Flags = 0x40;
  // With no record set yet, the call succeeds and leaves Flags as passed in.
  ASSERT_EQ(instance->GetReverbProperties(&record), SK_OK);  // none made yet
  EXPECT_EQ(record.Flags, 0x40u);
  record.Direct = -100;
  record.Room = -200;
  record.Flags = 0x20;
  ASSERT_EQ(instance->SetReverbProperties(&record), SK_OK);
  auto* impl = static_cast<EventImplComplex*>(instance->Implementation());
  auto* sound = static_cast<EventSound*>(static_cast<EventLayer*>(impl->Layers().mHead->mData)->sounds.mHead->mData);
  SKReverbChannelProperties sent;
  sent.Flags = 0x20;
  // Reading with the flags the record was set with returns its direct and room levels.
  ASSERT_EQ(sound->Channel().getReverbProperties(&sent), SK_OK);
  EXPECT_EQ(sent.Direct, -100);
  EXPECT_EQ(sent.Room, -200);
  sent.Flags = 0x10;  // instance 0 shares the direct level only
  ASSERT_EQ(sound->Channel().getReverbProperties(&sent), SK_OK);
  EXPECT_EQ(sent.Direct, -100);
  // Room stays 0 on instance 0.
  EXPECT_EQ(sent.Room, 0);
  EXPECT_EQ(instance->SetReverbProperties(nullptr), SK_ERR_INVALID_PARAM);
}

// The game supplies a sound, or chooses the entry, through the event callback.
struct GameSide {
  SKSystem* kit = nullptr;
  SKSound* bank = nullptr;
  SKSound* given = nullptr;
  int32_t choice = 0;
  std::vector<int> types;
  std::vector<std::string> names;
};

// Records every callback type, plus the name passed in p1 for supply, release and choose
// callbacks.
SKResult GameCallback(uint32_t, int type, void* p1, void* p2, void* data) {
  auto* game = static_cast<GameSide*>(data);
  game->types.push_back(type);
  if (type == Event::CALLBACK_SUPPLY_SOUND || type == Event::CALLBACK_SOUND_RELEASED ||
      type == Event::CALLBACK_CHOOSE_ENTRY)
    game->names.push_back(static_cast<const char*>(p1));
  if (type == Event::CALLBACK_SUPPLY_SOUND) {
    // The bank is opened once, from the steps fixture path with its last four characters replaced
    // by .fsb. Its subsound 1 goes back through the request in p2.
    if (!game->bank) game->kit->createSound(FixturePath("steps").replace(FixturePath("steps").size() - 4, 4, ".fsb").c_str(),
                                            SK_DEFAULT, nullptr, &game->bank);
    if (game->bank) game->bank->getSubSound(1, &game->given);
    static_cast<EventSoundRequest*>(p2)->sound = game->given;
  }
  // The game's choice is written through p2 as an entry index.
  if (type == Event::CALLBACK_CHOOSE_ENTRY) *static_cast<int32_t*>(p2) = game->choice;
  return SK_OK;
}

TEST_F(EventEnvelopePlayTest, TheGameSuppliesSoundsAndChoosesEntries) {
  ASSERT_EQ(LoadFixture("tones"), SK_OK);
  GameSide game;
  game.kit = mSystem->LowLevelSystem();
  auto play = [&](const char* path) {
    uint32_t handle = 0;
    EXPECT_EQ(mSystem->FindEventByPath(path, 0, &handle), SK_OK);
    Event* instance = nullptr;
    EXPECT_EQ(EventHandle::Resolve(handle, &instance), SK_OK);
    instance->SetCallback(GameCallback, &game);
    EXPECT_EQ(instance->Start(), SK_OK);
    return instance;
  };
  Event* given = play("tones/sounds/given");
  EventSound* sound = static_cast<EventImplSimple*>(given->Implementation())->Sound();
  ASSERT_TRUE(sound->HasChannel());
  EXPECT_EQ(sound->KitSound(), game.given);
  ASSERT_EQ(given->Stop(true), SK_OK);
  std::vector<int> order;
  for (int type : game.types) {
    if (type == Event::CALLBACK_SUPPLY_SOUND || type == Event::CALLBACK_SOUND_CREATED ||
        type == Event::CALLBACK_SOUND_RELEASED)
      order.push_back(type);
  }
  // Only the sound's life callbacks are compared: supply, then created, then released at the stop.
  EXPECT_EQ(order, (std::vector<int>{Event::CALLBACK_SUPPLY_SOUND, Event::CALLBACK_SOUND_CREATED,
                                      Event::CALLBACK_SOUND_RELEASED}));
  // The sound's name arrives with the supply callback and again with the release callback.
  EXPECT_EQ(game.names, (std::vector<std::string>{"given", "given"}));
  // After the stop, the event sound no longer holds the supplied sound.
  EXPECT_FALSE(sound->KitSound());

  // A choice past the entries plays the first; -1 plays nothing.
  game.choice = 5;
  Event* chosen = play("tones/sounds/chosen");
  EventSound* picked = static_cast<EventImplSimple*>(chosen->Implementation())->Sound();
  EXPECT_EQ(picked->Choice().current, 0);
  EXPECT_TRUE(picked->HasChannel());
  chosen->Stop(true);
  game.choice = -1;
  chosen = play("tones/sounds/chosen");
  EXPECT_FALSE(static_cast<EventImplSimple*>(chosen->Implementation())->Sound()->HasChannel());
  chosen->Stop(true);
  if (game.bank) game.bank->release();
}

// Whether a layered event ends by itself (property 48): 1 when all its sounds
// are plain one-shots, 2 while a moving parameter sweeps across a looping
// sound's region, 0 when a resting one keeps a loop in its region.
TEST_F(EventEnvelopePlayTest, WhetherALayeredEventEndsByItself) {
  ASSERT_EQ(LoadFixture("tones"), SK_OK);
  auto ends = [this](const char* path, float velocity) {
    uint32_t handle = 0;
    EXPECT_EQ(mSystem->FindEventByPath(path, 0, &handle), SK_OK);
    Event* instance = nullptr;
    EXPECT_EQ(EventHandle::Resolve(handle, &instance), SK_OK);
    int32_t oneShot = 1, answer = -1;
    // Property 35 is set to 1 before property 48 is asked. The parameter at index 0, if there is
    // one, moves at the given velocity only for the question and is reset after.
    EXPECT_EQ(instance->SetPropertyByIndex(35, &oneShot, true), SK_OK);
    EventParameter* parameter = nullptr;
    if (instance->GetParameterByIndex(0, &parameter) == SK_OK) parameter->SetVelocity(velocity);
    EXPECT_EQ(instance->GetPropertyByIndex(48, &answer, true), SK_OK);
    if (parameter) parameter->SetVelocity(0.0f);
    return answer;
  };
  EXPECT_EQ(ends("tones/sounds/chain", 0.0f), 1);
  EXPECT_EQ(ends("tones/sounds/switch", 0.0f), 0);
  EXPECT_EQ(ends("tones/sounds/switch", 0.5f), 2);
}

TEST_F(EventEnvelopePlayTest, SimpleEventsHaveNoParameters) {
  ASSERT_EQ(LoadFixture("tones"), SK_OK);
  uint32_t handle = 0;
  ASSERT_EQ(mSystem->FindEventByPath("tones/sounds/beep", 0, &handle), SK_OK);
  int count = -1;
  ASSERT_EQ(EventHandle::GetNumParameters(handle, &count), SK_OK);
  EXPECT_EQ(count, 0);
  uint32_t parameter = 0;
  // Lookups by name and by index both give EVENT_NOTFOUND.
  EXPECT_EQ(EventHandle::GetParameterByName(handle, "any", &parameter), SK_ERR_EVENT_NOTFOUND);
  EXPECT_EQ(EventHandle::GetParameter(handle, 0, &parameter), SK_ERR_EVENT_NOTFOUND);
}

// A start offset past the sound's end wraps around it.
TEST_F(EventEnvelopePlayTest, StartOffsetsWrapAroundTheSound) {
  ASSERT_EQ(LoadFixture("tones"), SK_OK);
  uint32_t handle = 0;
  ASSERT_EQ(mSystem->FindEventByPath("tones/sounds/shaped", 0, &handle), SK_OK);
  Event* instance = nullptr;
  ASSERT_EQ(EventHandle::Resolve(handle, &instance), SK_OK);
  float offset = 0.7f;  // seconds, on a 500 ms sound
  ASSERT_EQ(instance->SetPropertyByIndex(39, &offset, true), SK_OK);
  ASSERT_EQ(instance->Start(), SK_OK);
  auto* impl = static_cast<EventImplComplex*>(instance->Implementation());
  auto* sound = static_cast<EventSound*>(static_cast<EventLayer*>(impl->Layers().mHead->mData)->sounds.mHead->mData);
  ASSERT_TRUE(sound->HasChannel());
  unsigned int position = 0;
  sound->Channel().getPosition(&position, SK_TIMEUNIT_MS);
  // 700 ms on a 500 ms sound wraps to 200 ms.
  EXPECT_EQ(position, 200u);
}

}  // namespace
