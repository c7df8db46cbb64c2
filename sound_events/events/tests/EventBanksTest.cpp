/*
 * Tests how groups, projects and instances open and close the banks their events use. It covers
 * per-subsound reference counts, language-specific bank files, hash checks and the stream
 * instances a stream bank lends. It also covers sounds registered in place of bank files and the
 * 32-bank limit. Each test loads a fixture project into the system that EventSystemTest sets up.
 */
#include "Event.h"
#include "EventGroup.h"
#include "EventHandle.h"
#include "EventProject.h"
#include "EventTestSupport.h"
#include "SKSound.h"
#include "SoundBank.h"

#include <string>

using namespace eventtest;

namespace {

class EventBanksTest : public EventSystemTest {
 protected:
  // EXPECT rather than ASSERT, so a missing group records a failure and returns null instead of
  // ending the test.
  EventGroup* Group(const char* path) {
    EventGroup* group = nullptr;
    EXPECT_EQ(mSystem->FindGroupByPath(path, false, &group), SK_OK) << path;
    return group;
  }
  SoundBank* Bank(EventProject* project, int index) {
    SoundBank* bank = nullptr;
    EXPECT_EQ(project->BankAt(static_cast<uint32_t>(index), &bank), SK_OK);
    return bank;
  }
  // Counts the subsounds of the sound the bank lends with mode 0, or 0 when nothing is lent.
  int Subsounds(SoundBank* bank) {
    SKSound* sound = nullptr;
    EXPECT_EQ(bank->LendSound(0, &sound), SK_OK);
    int count = 0;
    if (sound) sound->getNumSubSounds(&count);
    return count;
  }
  // True only when the lent sound can hand out the subsound at that index.
  bool SubsoundLoaded(SoundBank* bank, int index) {
    SKSound* sound = nullptr;
    SKSound* subsound = nullptr;
    bank->LendSound(0, &sound);
    return sound && sound->getSubSound(index, &subsound) == SK_OK && subsound;
  }
};

TEST_F(EventBanksTest, SubsoundCountsRiseAndFallWithTheEventsThatUseThem) {
  EventProject* project = nullptr;
  ASSERT_EQ(LoadFixture("events", &project), SK_OK);
  SoundBank* sfx = Bank(project, 0);
  EventGroup* weapons = Group("game/weapons");
  // Loading the whole group with no flags opens every subsound its events use.
  ASSERT_EQ(weapons->LoadEventData(0, 0), SK_OK);
  // Nine events (one in a subgroup) use subsounds 0 and 2; subsound 1 is left out.
  EXPECT_EQ(sfx->SubsoundRefs(0), 9);
  EXPECT_EQ(sfx->SubsoundRefs(2), 9);
  EXPECT_EQ(sfx->SubsoundRefs(1), 0);
  EXPECT_TRUE(SubsoundLoaded(sfx, 0));
  EXPECT_FALSE(SubsoundLoaded(sfx, 1));
  uint32_t handle = 0;
  ASSERT_EQ(project->GetEventByPath("weapons/shot", ES_MODE_INFO_ONLY, &handle), SK_OK);
  Event* shot = nullptr;
  EventHandle::Resolve(handle, &shot);
  uint32_t state = 0;
  shot->GetPlayState(&state);
  EXPECT_EQ(state, Event::PLAY_INFO_ONLY);  // every bank open

  // Freeing the subgroup drops only its one event's reference. Freeing the parent then releases
  // the remaining eight and closes the bank.
  ASSERT_EQ(Group("game/weapons/heavy")->FreeEventData(0, true), SK_OK);
  EXPECT_EQ(sfx->SubsoundRefs(0), 8);
  ASSERT_EQ(weapons->FreeEventData(0, true), SK_OK);
  EXPECT_EQ(sfx->SubsoundRefs(0), 0);
  EXPECT_FALSE(sfx->IsLoaded());
  shot->GetPlayState(&state);
  // The template now reports its banks missing beside the info-only bit.
  EXPECT_EQ(state, Event::PLAY_INFO_ONLY | Event::PLAY_BANKS_MISSING);

  // Taking an instance loads what that one event needs.
  ASSERT_EQ(mSystem->FindEventByPath("game/weapons/shot", 0, &handle), SK_OK);
  EXPECT_EQ(sfx->SubsoundRefs(0), 1);
  EXPECT_EQ(sfx->SubsoundRefs(2), 1);
  // Freeing just this instance's data removes the only references, so the bank closes again.
  ASSERT_EQ(weapons->FreeEventData(handle, false), SK_OK);
  EXPECT_FALSE(sfx->IsLoaded());
}

TEST_F(EventBanksTest, ProjectLoadSoundDataLoadsWhatTheListedEventsNeed) {
  EventProject* project = nullptr;
  ASSERT_EQ(LoadFixture("events", &project), SK_OK);
  SoundBank* sfx = Bank(project, 0);
  const int events[] = {0, 1};
  // Events 0 and 1 by index, with no group names and no flags.
  ASSERT_EQ(project->LoadSoundData(events, 2, nullptr, 0, 0), SK_OK);
  EXPECT_TRUE(SubsoundLoaded(sfx, 0));
  EXPECT_TRUE(SubsoundLoaded(sfx, 2));
  // Events whose banks are all open leave nothing to do.
  EXPECT_EQ(project->LoadSoundData(events, 2, nullptr, 0, 0), SK_OK);
  const char* groups[] = {"weapons/heavy"};
  // Group names here are relative to the project, unlike the system-wide paths used with mSystem.
  EXPECT_EQ(project->LoadSoundData(nullptr, 0, groups, 1, 0), SK_OK);
  const int bad[] = {11};
  // An event index of 11 is refused, as is a call naming neither events nor groups.
  EXPECT_EQ(project->LoadSoundData(bad, 1, nullptr, 0, 0), SK_ERR_INVALID_PARAM);
  EXPECT_EQ(project->LoadSoundData(nullptr, 0, nullptr, 0, 0), SK_ERR_INVALID_PARAM);
}

TEST_F(EventBanksTest, LanguagesPickTheirBankFiles) {
  // The language is set before the project loads, so each language bank resolves to that
  // language's file.
  ASSERT_EQ(mSystem->SetLanguage("french"), SK_OK);
  EventProject* project = nullptr;
  ASSERT_EQ(LoadFixture("languages", &project), SK_OK);
  ASSERT_EQ(Group("voices/talk")->LoadEventData(0, 0), SK_OK);
  EXPECT_EQ(Subsounds(Bank(project, 0)), 2);  // speech_fr.fsb holds two samples, speech_en.fsb one
  ASSERT_EQ(Group("voices/talk")->FreeEventData(0, true), SK_OK);
  // German has no file: the bank is missing.
  ASSERT_EQ(mSystem->SetLanguage("german"), SK_OK);
  // After the data is freed and the language switched, the next load looks for a file that is not
  // there.
  EXPECT_EQ(Group("voices/talk")->LoadEventData(0, 0), SK_ERR_FILE_NOTFOUND);
}

TEST_F(EventBanksTest, HashesAndMissingBanksGiveTheirCodes) {
  ASSERT_EQ(LoadFixture("hashes"), SK_OK);
  EXPECT_EQ(Group("hashes/right")->LoadEventData(0, 0), SK_OK);
  EXPECT_EQ(Group("hashes/wrong")->LoadEventData(0, 0), SK_ERR_EVENT_MISMATCH);
  EXPECT_EQ(Group("hashes/absent")->LoadEventData(0, 0), SK_ERR_FILE_NOTFOUND);
  // With LOAD_NO_FILES the same absent bank gives FILE_UNWANTED instead of FILE_NOTFOUND.
  EXPECT_EQ(Group("hashes/absent")->LoadEventData(0, SoundBank::LOAD_NO_FILES), SK_ERR_FILE_UNWANTED);
}

TEST_F(EventBanksTest, AStreamBankAtItsMaximumRefusesALoan) {
  EventProject* project = nullptr;
  ASSERT_EQ(LoadFixture("events", &project), SK_OK);
  SoundBank* music = Bank(project, 1);
  EventGroup* ambience = Group("game/ambience");
  // Two loads for the ambience group; the info at the end reports two open stream instances.
  ASSERT_EQ(music->Load(SK_2D | SK_SOFTWARE, 0, nullptr, ambience), SK_OK);
  ASSERT_EQ(music->Load(SK_2D | SK_SOFTWARE, 0, nullptr, ambience), SK_OK);
  SKSound* first = nullptr;
  SKSound* second = nullptr;
  SKSound* third = nullptr;
  ASSERT_EQ(music->LendSound(SK_2D | SK_SOFTWARE, &first), SK_OK);
  ASSERT_EQ(music->LendSound(SK_2D | SK_SOFTWARE, &second), SK_OK);
  EXPECT_TRUE(first && second && first != second);
  // With both instances lent, a third loan fails and leaves its out pointer null.
  EXPECT_EQ(music->LendSound(SK_2D | SK_SOFTWARE, &third), SK_ERR_TOOMANYCHANNELS);
  EXPECT_EQ(third, nullptr);
  ASSERT_EQ(music->ReturnStreamInstance(first), SK_OK);
  EXPECT_EQ(music->LendSound(SK_2D | SK_SOFTWARE, &third), SK_OK);
  // The returned instance is lent again instead of a new one being opened.
  EXPECT_EQ(third, first);
  EXPECT_EQ(music->ReturnStreamInstance(nullptr), SK_ERR_INVALID_PARAM);
  SoundBank::Info info;
  music->GetInfo(&info);
  // Second and third are both out, so every open stream is in use.
  EXPECT_EQ(info.openStreams, 2);
  EXPECT_EQ(info.streamsInUse, 2);
  EXPECT_EQ(info.type, 0);
}

TEST_F(EventBanksTest, RegisteredBanksStandInForTheirFilesAndKeepOpenOnesSafe) {
  EventProject* project = nullptr;
  ASSERT_EQ(LoadFixture("events", &project), SK_OK);
  SKSound* sound = nullptr;
  SKCreateSoundInfo info;
  info.suggestedSoundType = SK_SOUND_TYPE_BANK;
  std::string path = std::string(EVENT_FIXTURE_DIR) + "sfx.fsb";
  // Opens sfx.fsb directly as a bank sound, to be registered in place of the project's file.
  ASSERT_EQ(mSystem->LowLevelSystem()->createSound(path.c_str(), SK_CREATESAMPLE, &info, &sound), SK_OK);
  ASSERT_EQ(Group("game/weapons")->LoadEventData(0, 0), SK_OK);
  // Registering while the project's bank is open fails with false as the last argument. With true
  // it succeeds, and the open bank ends up closed.
  EXPECT_EQ(mSystem->PreloadBank("SFX", 0, sound, false), SK_ERR_EVENT_ALREADYLOADED);
  ASSERT_EQ(mSystem->PreloadBank("sfx", 0, sound, true), SK_OK);
  SoundBank* sfx = Bank(project, 0);
  EXPECT_FALSE(sfx->IsLoaded());
  ASSERT_EQ(mSystem->PreloadBank(path.c_str(), 0, sound, true), SK_OK);
  ASSERT_EQ(Group("game/weapons")->LoadEventData(0, 0), SK_OK);
  SKSound* lent = nullptr;
  sfx->LendSound(0, &lent);
  // The next group load lends the registered sound itself.
  EXPECT_EQ(lent, sound);
  EXPECT_EQ(mSystem->UnloadPreloadedBank(path.c_str(), 0), SK_OK);
  // The path registration is gone after one unload. The registration by name is removed
  // separately, before the sound is released.
  EXPECT_EQ(mSystem->UnloadPreloadedBank(path.c_str(), 0), SK_ERR_FILE_NOTFOUND);
  EXPECT_EQ(mSystem->UnloadPreloadedBank("sfx", 0), SK_OK);
  sound->release();
}

TEST_F(EventBanksTest, EventsOfThirtyTwoBanksAndFarWavesAreRefused) {
  // Each event keeps one bit per bank in 32-bit masks.
  EXPECT_EQ(LoadFixture("banks_32"), SK_ERR_INVALID_PARAM);
  EXPECT_EQ(LoadFixture("banks_31"), SK_OK);
  EventProject* project = nullptr;
  ASSERT_EQ(LoadFixture("far_wave", &project), SK_OK);
  const int events[] = {0};
  // far_wave loads, but loading its event's sound data is refused.
  EXPECT_EQ(project->LoadSoundData(events, 1, nullptr, 0, 0), SK_ERR_INVALID_PARAM);
}

}  // namespace
