// What an authoring tool changes in a running game: notifications of events
// and the tool's setting commands.
//
// Tool commands (id, target text, value pointer):
//   53, 55    event volume, pitch (raw units)    "project/group/event", float
//   63        event property N, then a notify    "project/group/event:N", the property's 4 bytes
//             of type 5 (N, value) to the event and its instances
//   76, 77    parameter value, velocity          "project/group/event:parameter", float
//   78        copies properties into a preset    "preset", SKReverbProperties
//   79        makes a preset the global reverb   "preset", unused
//   31, 33    category volume, pitch (raw units) "category path", float
// Templates and every live instance change. Events of a project read without
// names are named "project/groupIndex/.../eventIndex". The other ids of the
// ranges 26-36 and 44-71 answer SK_ERR_UNSUPPORTED, ids outside them SK_ERR_INVALID_PARAM.

#include "EventSystem.h"

#include "Event.h"
#include "EventCategory.h"
#include "EventGroup.h"
#include "EventHandle.h"
#include "EventParameter.h"
#include "EventProject.h"
#include "EventReverb.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kToolNotifyProperty = 5;

float FloatAt(const void* value) {
  float f;
  std::memcpy(&f, value, 4);
  return f;
}

// The part of `target` after its last ':' (null without one).
const char* Suffix(const char* target) {
  const char* colon = std::strrchr(target, ':');
  return colon ? colon + 1 : nullptr;
}

}  // namespace

SKResult EventSystem::Notify(Event* event, int type, void* parameter1, void* parameter2, bool recursive) {
  if (!event) return SK_ERR_INVALID_PARAM;
  if (recursive && event->IsTemplate()) {
    struct Call {
      int type;
      void* parameter1;
      void* parameter2;
    } call{type, parameter1, parameter2};
    event->ForEachLiveInstance(
      [](Event* instance, void* context) {
        auto* c = static_cast<Call*>(context);
        instance->InvokeCallback(c->type, c->parameter1, c->parameter2);
      },
      &call);
  }
  event->InvokeCallback(type, parameter1, parameter2);
  return SK_OK;
}

SKResult EventSystem::ToolCommand(int id, const char* target, const void* value) {
  if (!IsInitialised()) return SK_ERR_UNINITIALIZED;
  if (!target || (!value && id != 79)) return SK_ERR_INVALID_PARAM;
  if (id >= 44 && id <= 71) return ToolEventCommand(id, target, value);
  if (id == 76 || id == 77) return ToolParameterCommand(id, target, FloatAt(value));
  if (id == 78 || id == 79) return ToolReverbCommand(id, target, value);
  if (id >= 26 && id <= 36) return ToolCategoryCommand(id, target, FloatAt(value));
  return SK_ERR_INVALID_PARAM;
}

SKResult EventSystem::FindToolEvent(const char* path, size_t length, Event** event) {
  std::string text(path, length);
  uint32_t handle = 0;
  if (!(mStateFlags & ES_STATE_NO_NAMES)) {
    SKResult result = FindEventByPath(text.c_str(), ES_MODE_INFO_ONLY, &handle);
    return result == SK_OK ? EventHandle::Resolve(handle, event) : result;
  }
  size_t slash = text.find('/');
  EventProject* project = nullptr;
  SKResult result =
    slash == std::string::npos ? SK_ERR_INVALID_PARAM : FindProject(text.substr(0, slash).c_str(), &project);
  EventGroup* group = nullptr;
  while (result == SK_OK) {
    size_t next = text.find('/', slash + 1);
    int index = std::atoi(text.c_str() + slash + 1);
    if (next == std::string::npos) {
      result = group ? group->GetEventByIndex(index, ES_MODE_INFO_ONLY, &handle) : SK_ERR_EVENT_NOTFOUND;
      return result == SK_OK ? EventHandle::Resolve(handle, event) : result;
    }
    result = group ? group->GetGroupByIndex(index, false, &group) : project->GetGroupByIndex(index, false, &group);
    slash = next;
  }
  return result;
}

SKResult EventSystem::ToolEventCommand(int id, const char* target, const void* value) {
  if (id != 53 && id != 55 && id != 63) return SK_ERR_UNSUPPORTED;
  const char* suffix = id == 63 ? Suffix(target) : nullptr;
  if (id == 63 && !suffix) return SK_ERR_INVALID_PARAM;
  Event* event = nullptr;
  SKResult result = FindToolEvent(target, suffix ? suffix - 1 - target : std::strlen(target), &event);
  if (result != SK_OK) return result;
  int index = id == 53 ? 1 : id == 55 ? 3 : std::atoi(suffix);
  result = event->SetPropertyByIndex(index, value, false);
  if (result != SK_OK || id != 63) return result;
  return Notify(event, kToolNotifyProperty, reinterpret_cast<void*>(static_cast<intptr_t>(index)),
                const_cast<void*>(value), true);
}

SKResult EventSystem::ToolParameterCommand(int id, const char* target, float value) {
  const char* name = Suffix(target);
  if (!name) return SK_ERR_INVALID_PARAM;
  Event* event = nullptr;
  SKResult result = FindToolEvent(target, name - 1 - target, &event);
  if (result != SK_OK) return result;
  struct Change {
    const char* name;
    bool velocity;
    float value;
    SKResult result;
  } change{name, id == 77, value, SK_OK};
  auto apply = [](Event* e, void* context) {
    auto* c = static_cast<Change*>(context);
    EventParameter* parameter = nullptr;
    SKResult r = e->GetParameter(c->name, &parameter);
    if (r == SK_OK) r = c->velocity ? parameter->SetVelocity(c->value) : parameter->SetValue(c->value);
    if (c->result == SK_OK) c->result = r;
  };
  apply(event, &change);
  event->ForEachLiveInstance(apply, &change);
  return change.result;
}

SKResult EventSystem::ToolReverbCommand(int id, const char* target, const void* value) {
  ReverbPreset* preset = nullptr;
  SKResult result = FindReverbPreset(target, &preset, nullptr);
  if (result != SK_OK) return result;
  if (id == 79) return SetReverbProperties(&preset->Properties());
  preset->SetProperties(*static_cast<const SKReverbProperties*>(value));
  return SK_OK;
}

SKResult EventSystem::ToolCategoryCommand(int id, const char* target, float value) {
  if (id != 31 && id != 33) return SK_ERR_UNSUPPORTED;
  EventCategory* category = nullptr;
  SKResult result = FindCategory(target, &category);
  if (result != SK_OK) return result;
  return id == 31 ? category->SetVolume(value) : category->SetPitch(value, EventCategory::UNITS_RAW);
}
