/*
 * Checks how the event records of loaded projects are numbered, found and read. Project indices
 * and system indices follow different orders. Freed system indices are reused and the table has a
 * cap. Paths and GUID text both resolve to the same handles, and stored fields are clamped as they
 * are read. It also checks categories, group user properties and the play state of templates. The
 * fixture keeps GUIDs, and the helpers resolve handles to events through info-only lookups,
 * expecting each step to succeed.
 */
#include "Event.h"
#include "EventCategory.h"
#include "EventGroup.h"
#include "EventHandle.h"
#include "EventProject.h"
#include "EventTestSupport.h"
#include "EventUserProperty.h"
#include "SKReverbTank.h"
#include "SKSystem.h"

#include <cstring>
#include <iterator>
#include <string>

using namespace eventtest;

namespace {

class EventRecordsTest : public EventSystemTest {
 protected:
  // Set in the constructor so it is already in place when SetUp initialises the system.
  EventRecordsTest() { mInitFlags = ES_INIT_KEEP_GUIDS; }

  Event* Resolve(uint32_t handle) {
    Event* event = nullptr;
    EXPECT_EQ(EventHandle::Resolve(handle, &event), SK_OK) << std::hex << handle;
    return event;
  }
  Event* Template(const char* path) {
    uint32_t handle = 0;
    EXPECT_EQ(mSystem->FindEventByPath(path, ES_MODE_INFO_ONLY, &handle), SK_OK) << path;
    // If the lookup left the handle at zero, this returns null without resolving it.
    return handle ? Resolve(handle) : nullptr;
  }
  float Property(Event* event, int index, bool thisInstance = true) {
    float value = 0.0f;
    EXPECT_EQ(event->GetPropertyByIndex(index, &value, thisInstance), SK_OK) << index;
    return value;
  }
  int32_t IntProperty(Event* event, int index) {
    int32_t value = 0;
    EXPECT_EQ(event->GetPropertyByIndex(index, &value, true), SK_OK) << index;
    return value;
  }
};

TEST_F(EventRecordsTest, EventsListWithSystemIndicesAndPaths) {
  EventProject* project = nullptr;
  ASSERT_EQ(LoadFixture("events", &project), SK_OK);
  int events = 0;
  project->GetNumEvents(&events);
  // The expected orders below follow the existing comment: cannon sits in a subgroup, so it is
  // read first and gets system index 0 although its project index is 8.
  EXPECT_EQ(events, 11);
  // Project indices: groups in file order, each group's own events before its
  // subgroups'. System indices: the order the records are read in, subgroups first.
  const char* order[] = {"shot", "newest", "quietest", "refuse", "quieter", "single", "pooled", "pooled_high",
                         "cannon", "wind", "capped"};
  const uint32_t systemIndex[] = {1, 2, 3, 4, 5, 6, 7, 8, 0, 9, 10};
  for (int i = 0; i < events; ++i) {
    uint32_t handle = 0;
    ASSERT_EQ(project->GetEventByProjectIndex(i, ES_MODE_INFO_ONLY, &handle), SK_OK);
    Event* event = Resolve(handle);
    EXPECT_STREQ(event->Name(), order[i]);
    EXPECT_EQ(event->SystemIndex(), systemIndex[i]) << order[i];
    uint32_t bySystem = 0;
    ASSERT_EQ(mSystem->EventAtSystemIndex(static_cast<int>(systemIndex[i]), ES_MODE_INFO_ONLY, &bySystem), SK_OK);
    // Both routes must give the very same handle, not just the same event.
    EXPECT_EQ(bySystem, handle);
  }

  // Project paths may start with a slash and ignore case. A system-wide path adds the project name
  // in front, here "Game" or "game".
  uint32_t absolute = 0, relative = 0, system = 0;
  ASSERT_EQ(project->GetEventByPath("/weapons/heavy/cannon", ES_MODE_INFO_ONLY, &absolute), SK_OK);
  ASSERT_EQ(project->GetEventByPath("WEAPONS/heavy/Cannon", ES_MODE_INFO_ONLY, &relative), SK_OK);
  ASSERT_EQ(mSystem->FindEventByPath("Game/weapons/heavy/cannon", ES_MODE_INFO_ONLY, &system), SK_OK);
  EXPECT_EQ(absolute, relative);
  EXPECT_EQ(absolute, system);

  uint32_t handle = 0;
  EventGroup* group = nullptr;
  // These fail as "not found": a wrong group, a missing event, an event given without its group,
  // and an unknown project. A group path with an unknown project, and an event path naming only a
  // group, are refused as bad parameters instead.
  EXPECT_EQ(project->GetEventByPath("weapons/light/cannon", ES_MODE_INFO_ONLY, &handle), SK_ERR_EVENT_NOTFOUND);
  EXPECT_EQ(project->GetEventByPath("weapons/gone", ES_MODE_INFO_ONLY, &handle), SK_ERR_EVENT_NOTFOUND);
  EXPECT_EQ(project->GetEventByPath("shot", ES_MODE_INFO_ONLY, &handle), SK_ERR_EVENT_NOTFOUND);
  EXPECT_EQ(mSystem->FindEventByPath("nowhere/weapons/shot", ES_MODE_INFO_ONLY, &handle), SK_ERR_EVENT_NOTFOUND);
  EXPECT_EQ(mSystem->FindGroupByPath("nowhere/weapons", false, &group), SK_ERR_INVALID_PARAM);
  EXPECT_EQ(mSystem->FindEventByPath("weapons", ES_MODE_INFO_ONLY, &handle), SK_ERR_INVALID_PARAM);
  ASSERT_EQ(mSystem->FindGroupByPath("game/weapons/heavy", false, &group), SK_OK);
  const char* name = nullptr;
  group->GetInfo(nullptr, &name);
  EXPECT_STREQ(name, "heavy");
  // With 11 events, the valid system indices are 0 to 10.
  EXPECT_EQ(mSystem->EventAtSystemIndex(11, ES_MODE_INFO_ONLY, &handle), SK_ERR_INVALID_PARAM);
}

// The first project takes indices 0 to 10. The failed load keeps none, so the next project's first
// event gets 11. Releasing the first project frees 0 to 10, and the clashing project can then
// load, because its GUID owner is gone. Its event takes 0, the lowest freed index.
TEST_F(EventRecordsTest, FreedSystemIndicesAreReusedFirst) {
  EventProject* first = nullptr;
  ASSERT_EQ(LoadFixture("events", &first), SK_OK);
  ASSERT_EQ(LoadFixture("events_missing_category"), SK_ERR_EVENT_NOTFOUND);
  EventProject* second = nullptr;
  ASSERT_EQ(LoadFixture("events_fields", &second), SK_OK);
  EXPECT_EQ(Template("fields/g/loud")->SystemIndex(), 11u);
  ASSERT_EQ(first->Release(), SK_OK);
  uint32_t handle = 0;
  EXPECT_EQ(mSystem->EventAtSystemIndex(0, ES_MODE_INFO_ONLY, &handle), SK_ERR_INVALID_PARAM);
  ASSERT_EQ(LoadFixture("events_guid_clash"), SK_OK);
  EXPECT_EQ(Template("clash/g/twin")->SystemIndex(), 0u);
  int count = 0;
  mSystem->GetNumEvents(&count);
  // The count now covers only the two projects still loaded.
  EXPECT_EQ(count, 3);
}

// 5000 events load, but a second 5000 would pass 8191, so that load fails with SK_ERR_MEMORY and
// adds nothing. The 11-event fixture still fits, and its first event read gets index 5000.
TEST_F(EventRecordsTest, TheEventTableHoldsAtMost8191Events) {
  ASSERT_EQ(mSystem->EventSystemLoad((std::string(EVENT_LARGE_FIXTURE_DIR) + "bulk_5000.fev").c_str(), nullptr,
                                     nullptr),
            SK_OK);
  EXPECT_EQ(mSystem->EventSystemLoad((std::string(EVENT_LARGE_FIXTURE_DIR) + "bulk_5000b.fev").c_str(), nullptr,
                                     nullptr),
            SK_ERR_MEMORY);
  int count = 0;
  mSystem->GetNumEvents(&count);
  EXPECT_EQ(count, 5000);
  ASSERT_EQ(LoadFixture("events"), SK_OK);
  EXPECT_EQ(Template("game/weapons/heavy/cannon")->SystemIndex(), 5000u);
}

TEST_F(EventRecordsTest, EventsByGuid) {
  ASSERT_EQ(LoadFixture("events"), SK_OK);
  Event* shot = Template("game/weapons/shot");
  uint32_t handle = 0;
  ASSERT_EQ(mSystem->EventByGuidText("{1b4e28ba-2fa1-11d2-883f-0016d3cca427}", ES_MODE_INFO_ONLY, &handle), SK_OK);
  EXPECT_EQ(handle, shot->Handle());
  // The separators are not examined, and digits may be of either case.
  ASSERT_EQ(mSystem->EventByGuidText("{1B4E28BAx2FA1x11D2x883Fx0016D3CCA427}", ES_MODE_INFO_ONLY, &handle), SK_OK);
  EXPECT_EQ(handle, shot->Handle());
  for (const char* bad : {"{1b4e28ba-2fa1-11d2-883f-0016d3cca42}", "{1b4e28ba-2fa1-11d2-883f-0016d3cca4271}",
                          "{1b4e28ba-2fa1-11d2-883f-0016d3cca42g}", "(1b4e28ba-2fa1-11d2-883f-0016d3cca427)"})
    EXPECT_EQ(mSystem->EventByGuidText(bad, ES_MODE_INFO_ONLY, &handle), SK_ERR_INVALID_PARAM) << bad;
  EXPECT_EQ(mSystem->EventByGuidText("{00000000-2fa1-11d2-883f-0016d3cca427}", ES_MODE_INFO_ONLY, &handle),
            SK_ERR_EVENT_NOTFOUND);
  // A project whose GUID clashes is refused as a whole.
  EXPECT_EQ(LoadFixture("events_guid_clash"), SK_ERR_EVENT_GUIDCONFLICT);
  // The refused project left nothing behind: the first one's GUIDs still resolve.
  ASSERT_EQ(mSystem->EventByGuidText("{1b4e28ba-2fa1-11d2-883f-0016d3cca427}", ES_MODE_INFO_ONLY, &handle), SK_OK);
  EXPECT_EQ(handle, shot->Handle());
}

TEST_F(EventRecordsTest, WithoutTheGuidFlagGuidLookupsAreRefused) {
  // This test replaces the fixture's system with one started without ES_INIT_KEEP_GUIDS. The old
  // handle is released first, and mSystem is pointed at the new one.
  EventSystem_Release(mHandle);
  mHandle = nullptr;
  ASSERT_EQ(EventSystemCreate(&mHandle), SK_OK);
  mSystem = EventSystem::FromHandle(mHandle);
  mSystem->LowLevelSystem()->setOutput(SK_OUTPUT_NRT);
  ASSERT_EQ(mSystem->EventSystemInit(32, 0, nullptr, 0), SK_OK);
  ASSERT_EQ(LoadFixture("events"), SK_OK);
  // Without the flag, clashing GUIDs do not stop a load, and GUID lookups answer
  // SK_ERR_UNINITIALIZED.
  EXPECT_EQ(LoadFixture("events_guid_clash"), SK_OK);
  uint32_t handle = 0;
  EXPECT_EQ(mSystem->EventByGuidText("{1b4e28ba-2fa1-11d2-883f-0016d3cca427}", ES_MODE_INFO_ONLY, &handle),
            SK_ERR_UNINITIALIZED);
}

TEST_F(EventRecordsTest, RecordFields) {
  ASSERT_EQ(LoadFixture("events_fields"), SK_OK);
  Event* loud = Template("fields/g/loud");
  Event* still = Template("fields/g/still");
  EXPECT_FLOAT_EQ(Property(loud, 23), 5.0f);  // doppler 7.5 clamped
  EXPECT_FLOAT_EQ(Property(still, 23), 0.0f);
  EXPECT_EQ(IntProperty(loud, 12), 1);  // max playbacks 0 becomes 1
  EXPECT_EQ(IntProperty(loud, 13), 5);
  EXPECT_EQ(IntProperty(still, 13), 1);  // an unknown behaviour steals the oldest
  EXPECT_FLOAT_EQ(Property(loud, 2), 0.25f);
  // 2D events note speaker levels that differ from the default pair.
  EXPECT_TRUE(loud->StateFlags() & Event::STATE_SPEAKER_LEVELS);
  EXPECT_FALSE(still->StateFlags() & Event::STATE_SPEAKER_LEVELS);
  EXPECT_FLOAT_EQ(Property(loud, 30), 0.5f);  // side-right
  // A file's extra state flags set settings, never playing, callback or unloading.
  EXPECT_FALSE(still->StateFlags() & (Event::STATE_PLAYING | Event::STATE_IN_CALLBACK | Event::STATE_UNLOADING));
}

// Levels and pitch read as NaN take the field's default; values beyond their
// range take its nearest end; values within it stay exactly as stored. Speaker
// levels reach the kit's ceiling for a gain either way, pitch and its
// randomisation 6.75 raw either way.
TEST_F(EventRecordsTest, LevelsAndPitchAreHeldToTheirRangesAsTheyAreRead) {
  ASSERT_EQ(LoadFixture("events_levels_broken"), SK_OK);
  const float top = SKMillibelLevel(SK_MAX_LEVEL_MILLIBELS);
  // Volume, volume and pitch randomisation, pitch, cone outside volume, doppler,
  // spread, 3D pan level, the speaker levels in property order, reverb wet and dry.
  const int indices[] = {1, 2, 7, 3, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 38};
  // Each row holds the 18 expected values in the order of indices. "huge" shows the clamps: pitch
  // and its randomisation stop at 6.75, doppler at 5, spread at 360, and speaker levels at plus or
  // minus top. "kept" shows in-range values read back unchanged.
  const struct {
    const char* event;
    float read[18];
  } cases[] = {
    {"nan", {1, 0, 0, 0, 1, 1, 0, 1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
    {"huge", {1, 0, 6.75f, 6.75f, 1, 5, 360, 0, top, top, -top, -0.5f, 1, 0.25f, 1.5f, -top, 10, -60}},
    {"kept", {0.75f, 0.5f, 0.125f, -0.5f, 0.5f, 2.5f, 90, 0.5f, 0.5f, 0, 0.25f, 0, 0.125f, 0, 0, 0, -12, -6}},
    {"wide", {1, 0, 2.5f, -1.25f, 1, 1, 0, 1, 1.5f, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    Event* event = Template((std::string("levels/g/") + c.event).c_str());
    ASSERT_TRUE(event);
    for (size_t i = 0; i < std::size(indices); ++i)
      EXPECT_EQ(Property(event, indices[i]), c.read[i]) << c.event << " property " << indices[i];
  }
  // The override flag follows the levels as stored: NaN ones, and a 1.5 where
  // the default has 1, differ from the default pair.
  for (const char* event : {"nan", "huge", "kept", "wide"}) {
    EXPECT_TRUE(Template((std::string("levels/g/") + event).c_str())->StateFlags() & Event::STATE_SPEAKER_LEVELS)
      << event;
  }
}

TEST_F(EventRecordsTest, CategoriesAndImplementations) {
  ASSERT_EQ(LoadFixture("events"), SK_OK);
  EventCategory* category = nullptr;
  // Cannon names sfx/ui, and it is the only event in that category, so index 0 gives cannon and
  // index 1 is refused.
  Template("game/weapons/heavy/cannon")->GetCategory(&category);
  EventCategory* ui = nullptr;
  mSystem->FindCategory("sfx/ui", &ui);
  EXPECT_EQ(category, ui);
  int count = 0;
  ui->GetNumEvents(&count);
  EXPECT_EQ(count, 1);
  uint32_t handle = 0;
  ASSERT_EQ(ui->GetEventByIndex(0, ES_MODE_INFO_ONLY, &handle), SK_OK);
  EXPECT_STREQ(Resolve(handle)->Name(), "cannon");
  EXPECT_EQ(ui->GetEventByIndex(1, ES_MODE_INFO_ONLY, &handle), SK_ERR_INVALID_PARAM);
  // Events that name no category belong to "master".
  Template("game/weapons/newest")->GetCategory(&category);
  EXPECT_EQ(category, mSystem->MasterCategory());

  // A project that names a missing category fails to load and is not counted, so only the first
  // project remains.
  EXPECT_EQ(LoadFixture("events_missing_category"), SK_ERR_EVENT_NOTFOUND);
  int projects = 0;
  mSystem->GetNumProjects(&projects);
  EXPECT_EQ(projects, 1);
}

TEST_F(EventRecordsTest, GroupUserProperties) {
  ASSERT_EQ(LoadFixture("events"), SK_OK);
  EventGroup* group = nullptr;
  ASSERT_EQ(mSystem->FindGroupByPath("game/weapons", false, &group), SK_OK);
  // Property lookups go by name or by position, and a string property is read through value.s.
  EventUserProperty::Value value{};
  ASSERT_EQ(group->GetPropertyByName("maxretriggerinstances", &value), SK_OK);
  EXPECT_EQ(value.i, 3);
  ASSERT_EQ(group->GetPropertyByIndex(1, &value), SK_OK);
  EXPECT_STREQ(value.s, "gun");
  // The sentinel 77 shows that reading a property of unknown type leaves the value untouched.
  value.i = 77;
  ASSERT_EQ(group->GetPropertyByName("ODD", &value), SK_OK);
  EXPECT_EQ(value.i, 77);  // a property of an unknown type carries no value
  EXPECT_EQ(group->GetPropertyByName("missing", &value), SK_ERR_INVALID_PARAM);
  int count = 0;
  group->GetNumProperties(&count);
  EXPECT_EQ(count, 3);
}

// Shot is the first event in project order but second in read order, so its project index is 0 and
// its system index is 1. Its GUID parts match the text form used in EventsByGuid: data1 is the
// first group and data4[7] is the last byte.
TEST_F(EventRecordsTest, InfoAndPlayStateOfATemplate) {
  EventProject* project = nullptr;
  ASSERT_EQ(LoadFixture("events", &project), SK_OK);
  Event* shot = Template("game/weapons/shot");
  int index = -1;
  const char* name = nullptr;
  EventGuid guid;
  Event::Info info;
  // GetInfo fills a GUID only through this pointer.
  info.guid = &guid;
  ASSERT_EQ(shot->GetInfo(&index, &name, &info), SK_OK);
  EXPECT_EQ(index, 0);
  EXPECT_STREQ(name, "shot");
  EXPECT_EQ(info.systemIndex, 1);
  EXPECT_EQ(info.bankInfoCount, 1);
  EXPECT_EQ(guid.data1, 0x1b4e28bau);
  EXPECT_EQ(guid.data4[7], 0x27);
  uint32_t state = 0;
  ASSERT_EQ(shot->GetPlayState(&state), SK_OK);
  // A template is info-only and has no banks loaded, so starting and stopping it are refused.
  EXPECT_EQ(state, Event::PLAY_INFO_ONLY | Event::PLAY_BANKS_MISSING);
  EXPECT_EQ(shot->Start(), SK_ERR_EVENT_INFOONLY);
  EXPECT_EQ(shot->Stop(false), SK_ERR_EVENT_INFOONLY);
  uint32_t handle = 0;
  // Project index 11 equals the event count, so it is out of range.
  EXPECT_EQ(project->GetEventByProjectIndex(11, ES_MODE_INFO_ONLY, &handle), SK_ERR_INVALID_PARAM);
}

}  // namespace
