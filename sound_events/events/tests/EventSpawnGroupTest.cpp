#include "Event.h"
#include "EventHandle.h"
#include "EventProject.h"
#include "EventTestSupport.h"
#include "SKMemory.h"
#include "SoundDef.h"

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
