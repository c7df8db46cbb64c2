// Fuzz target: any bytes as a project image; the reverb presets a project
// brings are mixed with, and its first events are started and mixed. The
// event system is made anew every few inputs, since the categories a project
// brings outlive it.

#include "Event.h"
#include "EventHandle.h"
#include "EventProject.h"
#include "EventSystem.h"
#include "SKSystem.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr int kInputsPerSystem = 64;
EventSystemHandle gHandle = nullptr;

void ReleaseSystem() {
  if (gHandle) EventSystem_Release(gHandle);
  gHandle = nullptr;
}

EventSystem* FreshSystem() {
  static int inputs = 0;
  if (gHandle && ++inputs % kInputsPerSystem == 0) ReleaseSystem();
  if (!gHandle) {
    static const int registered = std::atexit(ReleaseSystem);
    (void)registered;
    if (EventSystemCreate(&gHandle) != SK_OK) return nullptr;
    EventSystem* system = EventSystem::FromHandle(gHandle);
    system->LowLevelSystem()->setOutput(SK_OUTPUT_NRT);
    system->EventSystemInit(4, 0, nullptr, ES_INIT_KEEP_GUIDS);
  }
  return EventSystem::FromHandle(gHandle);
}

// The first presets a project brought, each through the kit's reverb for a block.
void MixReverbPresets(EventSystem* system) {
  constexpr int kMostPresets = 4;
  int count = 0;
  system->GetNumReverbPresets(&count);
  for (int i = 0; i < count && i < kMostPresets; ++i) {
    SKReverbProperties properties;
    if (system->ReverbPresetAtIndex(i, &properties, nullptr) == SK_OK &&
        system->SetReverbProperties(&properties) == SK_OK)
      system->LowLevelSystem()->update();
  }
}

// The first events of a project, each started on an instance, then one block mixed.
void PlayFirstEvents(EventSystem* system, EventProject* project) {
  constexpr int kMostEvents = 4;
  int count = 0;
  project->GetNumEvents(&count);
  for (int i = 0; i < count && i < kMostEvents; ++i) {
    uint32_t handle = 0;
    Event* instance = nullptr;
    if (project->GetEventByProjectIndex(i, 0, &handle) == SK_OK && EventHandle::Resolve(handle, &instance) == SK_OK)
      instance->Start();
  }
  system->EventSystemUpdate();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  EventSystem* system = FreshSystem();
  if (!size || !system) return 0;
  EventLoadInfo info;
  info.memoryLength = static_cast<uint32_t>(size);
  info.instancePoolSize = 4;
  EventProject* project = nullptr;
  if (system->EventSystemLoad(reinterpret_cast<const char*>(data), &info, &project) == SK_OK) {
    EventProject::Info report;
    project->GetInfo(&report);
    MixReverbPresets(system);
    PlayFirstEvents(system, project);
    project->Release();
  }
  return 0;
}
