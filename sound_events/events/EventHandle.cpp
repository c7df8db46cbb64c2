#include "EventHandle.h"

#include "Event.h"
#include "EventInstancePool.h"
#include "EventProject.h"
#include "EventSystem.h"

SKResult EventHandle::Resolve(uint32_t handle, Event** event) {
  EventSystem* system = EventSystem::Instance();
  if (!handle || !event || !system) return SK_ERR_INVALID_HANDLE;
  if (IsProjectScope(handle)) {
    EventProject* project = nullptr;
    if (system->ProjectById(static_cast<int>((handle >> 24) & 0x7F), &project) != SK_OK) return SK_ERR_INVALID_HANDLE;
    Event* templ = nullptr;
    SKResult result = project->EventAt(static_cast<int>((handle >> 12) & 0xFFF), &templ);
    if (result != SK_OK) return result;
    EventInstancePool* pool = project->InstancePool();
    Event* found = pool ? pool->FindInUse(templ, handle & kProjectSerialMask) : nullptr;
    if (!found) return SK_ERR_INVALID_HANDLE;
    *event = found;
    return SK_OK;
  }
  if (static_cast<int>(Index(handle)) >= system->EventTableLimit()) return SK_ERR_INVALID_HANDLE;
  Event* templ = system->EventAtIndex(static_cast<int>(Index(handle)));
  if (!templ) return SK_ERR_INVALID_HANDLE;
  int slot = static_cast<int>(Slot(handle));
  if (slot == templ->InstanceCount()) {
    *event = templ;
    return SK_OK;
  }
  Event* instance = templ->InstanceAt(slot);
  if (!instance || instance->Serial() != Serial(handle)) return SK_ERR_INVALID_HANDLE;
  *event = instance;
  return SK_OK;
}
