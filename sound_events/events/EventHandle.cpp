/*
 * Turns 32-bit event and parameter handles back into objects and forwards each handle call to the
 * Event or EventParameter found. An event handle is either project-scoped, naming a project, an
 * event of that project and a pooled instance's serial, or system-scoped, naming an event table
 * index and an instance slot with a serial. A handle whose serial no longer matches the instance's
 * fails to resolve, which is how HandOut's new serial turns old handles away. Parameter handles
 * pack the event's index, slot and serial with the parameter's position, and are made only for
 * system-scoped events.
 */
#include "EventHandle.h"

#include "Event.h"
#include "EventImpl.h"
#include "EventInstancePool.h"
#include "EventParameter.h"
#include "EventProject.h"
#include "EventSystem.h"

SKResult EventHandle::Resolve(uint32_t handle, Event** event) {
  EventSystem* system = EventSystem::Instance();
  if (!handle || !event || !system) return SK_ERR_INVALID_HANDLE;
  // Project-scoped fields: bits 24 to 30 hold the project id, bits 12 to 23 the event's index in
  // the project, and the bits under kProjectSerialMask the serial looked up among the pool's
  // in-use instances.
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
  // A slot equal to the instance count stands for the template itself. Example: with four
  // instances, slot 4 resolves to the template, while slot 2 resolves to instance 2 only if its
  // serial matches.
  if (slot == templ->InstanceCount()) {
    *event = templ;
    return SK_OK;
  }
  Event* instance = templ->InstanceAt(slot);
  if (!instance || instance->Serial() != Serial(handle)) return SK_ERR_INVALID_HANDLE;
  *event = instance;
  return SK_OK;
}

namespace {

template <typename F>
SKResult WithEvent(uint32_t handle, F&& call) {
  Event* event = nullptr;
  SKResult result = EventHandle::Resolve(handle, &event);
  return result == SK_OK ? call(event) : result;
}

template <typename F>
SKResult WithParameter(uint32_t handle, F&& call) {
  EventParameter* parameter = nullptr;
  SKResult result = ParameterHandle::Resolve(handle, &parameter);
  return result == SK_OK ? call(parameter) : result;
}

// A zero handle means the parameter cannot be addressed by handle, which callers see as an invalid
// handle.
SKResult HandleOf(Event* event, EventParameter* parameter, uint32_t* handle) {
  *handle = ParameterHandle::Of(event, parameter);
  return *handle ? SK_OK : SK_ERR_INVALID_HANDLE;
}

}  // namespace

SKResult EventHandle::GetInfo(uint32_t handle, int* index, const char** name, void* info) {
  return WithEvent(handle, [&](Event* e) { return e->GetInfo(index, name, static_cast<Event::Info*>(info)); });
}
SKResult EventHandle::Start(uint32_t handle) {
  return WithEvent(handle, [](Event* e) { return e->Start(); });
}
SKResult EventHandle::Stop(uint32_t handle, bool immediate) {
  return WithEvent(handle, [&](Event* e) { return e->Stop(immediate); });
}
SKResult EventHandle::GetParameter(uint32_t handle, int index, uint32_t* parameter) {
  return WithEvent(handle, [&](Event* e) -> SKResult {
    EventParameter* p = nullptr;
    // The event handle is checked first, so a bad handle is reported before a null output pointer.
    if (!parameter) return SK_ERR_INVALID_PARAM;
    SKResult result = e->GetParameterByIndex(index, &p);
    return result == SK_OK ? HandleOf(e, p, parameter) : result;
  });
}
SKResult EventHandle::GetParameterByName(uint32_t handle, const char* name, uint32_t* parameter) {
  return WithEvent(handle, [&](Event* e) -> SKResult {
    EventParameter* p = nullptr;
    if (!parameter) return SK_ERR_INVALID_PARAM;
    SKResult result = e->GetParameter(name, &p);
    return result == SK_OK ? HandleOf(e, p, parameter) : result;
  });
}
SKResult EventHandle::GetNumParameters(uint32_t handle, int* count) {
  return WithEvent(handle, [&](Event* e) { return e->GetNumParameters(count); });
}
SKResult EventHandle::GetPropertyByIndex(uint32_t handle, int index, void* value, bool thisInstance) {
  return WithEvent(handle, [&](Event* e) { return e->GetPropertyByIndex(index, value, thisInstance); });
}
SKResult EventHandle::GetPropertyInfo(uint32_t handle, int* index, const char** name, int32_t* type) {
  return WithEvent(handle, [&](Event* e) { return e->GetPropertyInfo(index, name, type); });
}
SKResult EventHandle::GetNumProperties(uint32_t handle, int* count) {
  return WithEvent(handle, [&](Event* e) { return e->GetNumProperties(count); });
}
SKResult EventHandle::SetCallback(uint32_t handle, EventCallback callback, void* userData) {
  return WithEvent(handle, [&](Event* e) { return e->SetCallback(callback, userData); });
}
SKResult EventHandle::SetVolume(uint32_t handle, float volume) {
  return WithEvent(handle, [&](Event* e) { return e->SetVolume(volume); });
}
SKResult EventHandle::GetVolume(uint32_t handle, float* volume) {
  return WithEvent(handle, [&](Event* e) { return e->GetVolume(volume); });
}
SKResult EventHandle::SetPitch(uint32_t handle, float pitch, int units) {
  return WithEvent(handle, [&](Event* e) { return e->SetPitch(pitch, units); });
}
SKResult EventHandle::GetPitch(uint32_t handle, float* pitch, int units) {
  return WithEvent(handle, [&](Event* e) { return e->GetPitch(pitch, units); });
}
SKResult EventHandle::SetPaused(uint32_t handle, bool paused) {
  return WithEvent(handle, [&](Event* e) { return e->SetPaused(paused); });
}
SKResult EventHandle::GetPaused(uint32_t handle, bool* paused) {
  return WithEvent(handle, [&](Event* e) { return e->GetPaused(paused); });
}
SKResult EventHandle::SetMute(uint32_t handle, bool mute) {
  return WithEvent(handle, [&](Event* e) { return e->SetMute(mute); });
}
SKResult EventHandle::Set3DAttributes(uint32_t handle, const SKVector* position, const SKVector* velocity,
                                      const SKVector* orientation) {
  return WithEvent(handle, [&](Event* e) { return e->Set3DAttributes(position, velocity, orientation); });
}
SKResult EventHandle::Get3DAttributes(uint32_t handle, SKVector* position, SKVector* velocity, SKVector* orientation) {
  return WithEvent(handle, [&](Event* e) { return e->Get3DAttributes(position, velocity, orientation); });
}
SKResult EventHandle::GetPlayState(uint32_t handle, uint32_t* state) {
  return WithEvent(handle, [&](Event* e) { return e->GetPlayState(state); });
}
SKResult EventHandle::GetParentGroup(uint32_t handle, EventGroup** group) {
  return WithEvent(handle, [&](Event* e) { return e->GetParentGroup(group); });
}
SKResult EventHandle::GetChannelGroup(uint32_t handle, SKChannelGroup** group) {
  // Only an invalid handle clears the output; other errors leave it as the event call left it.
  SKResult result = WithEvent(handle, [&](Event* e) { return e->GetChannelGroup(group); });
  if (result == SK_ERR_INVALID_HANDLE && group) *group = nullptr;
  return result;
}

// Parameter handles.

uint32_t ParameterHandle::Of(Event* event, const EventParameter* parameter) {
  uint32_t handle = event->Handle();
  // Pooled instances with project-scoped handles, and events with no handle, get no parameter
  // handle.
  if (!handle || EventHandle::IsProjectScope(handle)) return 0;
  int position = event->Implementation()->ParameterPosition(parameter);
  // The position must fit the handle's four bits, so only parameters at positions 0 to 15 get a
  // handle.
  if (position < 0 || position > 0xF) return 0;
  return Make(EventHandle::Index(handle), EventHandle::Slot(handle), static_cast<uint32_t>(position), event->Serial());
}

SKResult ParameterHandle::Resolve(uint32_t handle, EventParameter** parameter) {
  EventSystem* system = EventSystem::Instance();
  if (!system || !parameter) return SK_ERR_INVALID_PARAM;
  // Layout: bits 19 and up hold the event table index, bits 12 to 18 the slot, bits 8 to 11 the
  // parameter position and bits 0 to 7 the low byte of the event's serial.
  int index = static_cast<int>(handle >> 19);
  Event* templ = index < system->EventTableLimit() ? system->EventAtIndex(index) : nullptr;
  if (!templ) return SK_ERR_INVALID_HANDLE;
  // An index inside the table limit but past the total event count is rejected as a bad parameter
  // rather than a bad handle.
  if (index >= system->EventCountTotal()) return SK_ERR_INVALID_PARAM;
  int slot = static_cast<int>((handle >> 12) & 0x7F);
  // As with event handles, a slot equal to the instance count means the template; a larger slot
  // resolves to nothing.
  Event* event = slot == templ->InstanceCount() ? templ : (slot < templ->InstanceCount() ? templ->InstanceAt(slot) : nullptr);
  if (!event) return SK_ERR_INVALID_HANDLE;
  // Only the serial's low eight bits are stored, so only those are compared.
  if ((event->Serial() & 0xFF) != (handle & 0xFF)) return SK_ERR_INVALID_HANDLE;
  *parameter = nullptr;
  // The output is cleared first so a failed lookup leaves it null.
  return event->Implementation()->ParameterForHandle(static_cast<int>((handle >> 8) & 0xF), parameter);
}

SKResult ParameterHandle::GetInfo(uint32_t handle, int* index, const char** name) {
  return WithParameter(handle, [&](EventParameter* p) { return p->GetInfo(index, name); });
}
SKResult ParameterHandle::SetValue(uint32_t handle, float value) {
  return WithParameter(handle, [&](EventParameter* p) { return p->SetValue(value); });
}
SKResult ParameterHandle::GetValue(uint32_t handle, float* value) {
  return WithParameter(handle, [&](EventParameter* p) { return p->GetValue(value); });
}
SKResult ParameterHandle::KeyOff(uint32_t handle) {
  return WithParameter(handle, [](EventParameter* p) { return p->KeyOff(); });
}
