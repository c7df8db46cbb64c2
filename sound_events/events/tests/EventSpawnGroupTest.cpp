#include "Event.h"
#include "EventHandle.h"
#include "EventProject.h"
#include "EventTestSupport.h"
#include "ProjectFileReader.h"
#include "SKFile.h"
#include "SKMemory.h"
#include "SoundDef.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

using namespace eventtest;

namespace {

// The project's spawn groups take some 130 MB when every instance is built,
// so it lies with the large projects, out of the fuzz corpus.
SKResult LoadSpawns(EventSystem* system, EventProject** project = nullptr) {
  return system->EventSystemLoad((std::string(EVENT_LARGE_FIXTURE_DIR) + "spawns.fev").c_str(), nullptr, project);
}

class EventSpawnGroupTest : public EventSystemTest {};

TEST_F(EventSpawnGroupTest, SpawnCountsAreHeldToTheKitsChannelLimitAsTheyAreRead) {
  EventProject* project = nullptr;
  ASSERT_EQ(LoadSpawns(mSystem, &project), SK_OK);
  const struct {
    uint32_t stored, held;
  } cases[] = {{0, 0}, {1, 1}, {300, 300}, {4096, 4096}, {4097, 4096}, {0xFFFFFFFFu, 4096}};
  for (uint32_t i = 0; i < std::size(cases); ++i) {
    SoundDef* definition = nullptr;
    ASSERT_EQ(project->SoundDefAt(i, &definition), SK_OK);
    EXPECT_EQ(definition->Properties()->maxSpawned, cases[i].held) << cases[i].stored;
  }
}

// Projects of versions 0x220000 to 0x25FFFF store a spawn rate r for times of
// 500 / r and 1500 / r ms; a time past the s32 field is held at its largest.
TEST(SpawnRateTest, OldProjectsTurnTheirSpawnRateIntoSpawnTimes) {
  const struct {
    float rate;
    int32_t min, max;
  } cases[] = {{0.0f, 0, 0},
               {-1.0f, 0, 0},
               {2.0f, 250, 750},
               {0x1p-21f, 1048576000, INT32_MAX},
               {1e-30f, INT32_MAX, INT32_MAX},
               {1e-45f, INT32_MAX, INT32_MAX}};
  for (const auto& c : cases) {
    std::string record(64, '\0');  // play mode 0, the rate, then zeros
    std::memcpy(&record[4], &c.rate, sizeof(c.rate));
    SKFile* file = nullptr;
    ASSERT_EQ(SKFile::OpenMemory(record.data(), static_cast<uint32_t>(record.size()), &file), SK_OK);
    ProjectFileReader reader(file, file->GetSize());
    SoundDefProperties properties;
    EXPECT_EQ(ReadSoundDefProperties(reader, 0x220000, &properties), SK_OK);
    SKFile::Close(file);
    EXPECT_EQ(properties.spawnMin, c.min) << c.rate;
    EXPECT_EQ(properties.spawnMax, c.max) << c.rate;
  }
}

// The kit allocates inside a block of the budget's size, so a spawn group
// sized by the file's count alone fails to load instead of taking the machine.
class EventSpawnBudgetTest : public EventSystemTest {
 protected:
  static constexpr unsigned int kBudget = 256u << 20;

  void SetUp() override {
    mBlock.reset(new unsigned char[kBudget]);
    ASSERT_EQ(SKMemoryInitialize(mBlock.get(), kBudget), SK_OK);
    EventSystemTest::SetUp();
  }
  void TearDown() override {
    EventSystemTest::TearDown();
    EXPECT_EQ(SKMemoryRelease(), SK_OK);
  }

  std::unique_ptr<unsigned char[]> mBlock;
};

TEST_F(EventSpawnBudgetTest, EveryInstanceOfTheLargestSpawnGroupPlaysWithinTheBudget) {
  ASSERT_EQ(LoadSpawns(mSystem), SK_OK);
  for (int i = 0; i < Event::kMaxInstances; ++i) {
    uint32_t handle = 0;
    ASSERT_EQ(mSystem->FindEventByPath("spawns/g/swarm", 0, &handle), SK_OK) << i;
    Event* instance = nullptr;
    ASSERT_EQ(EventHandle::Resolve(handle, &instance), SK_OK);
    ASSERT_EQ(instance->Start(), SK_OK) << i;
  }
  ASSERT_EQ(mSystem->EventSystemUpdate(), SK_OK);
  int current = 0, peak = 0;
  SKMemoryGetStats(&current, &peak);
  RecordProperty("kit_peak_bytes", peak);
  EXPECT_LT(static_cast<unsigned int>(peak), kBudget);
}

}  // namespace
