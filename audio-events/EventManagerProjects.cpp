// Projects, sound groups and pending unloads of the event manager.

#include "Event.h"
#include "EventGroup.h"
#include "EventHandle.h"
#include "EventManager.h"
#include "EventProject.h"
#include "EventSystem.h"
#include "RIRALogMessages.h"
#include "RIRALogMgr.h"

#include <set>

// Loads and releases event projects for the manager and counts loads of sound groups.
// UnloadProject releases a project through the event system, then passes its index to
// ForgetProject, which drops or renumbers cached groups, pending unloads and event properties and
// retires affected live records. Groups are looked up by path and cached in mGroups. LoadGroup and
// UnloadGroup count loads, and the last unload either frees the group's data at once or queues a
// copy in mPendingUnloads. UpdatePendingUnloads counts that queue down on each tick, and
// UnloadPendingNow empties it; UnloadEvent frees one event's data through its parent group.
bool EventManager::LoadProject(const char* name) {
  if (!mStarted || !name) return false;
  EventLoadInfo info;
  info.size = sizeof(EventLoadInfo);
  info.key = ProjectKey();
  EventProject* project = nullptr;
  SKResult result = mSystem->EventSystemLoad(name, &info, &project);
  if (result == SK_ERR_FILE_EOF) {
    RIRALogFormatAtLevel(0, RIRALogMgr::LOG_ERROR,
                         "%s is garbage and will crash the game. Someone probably forgot to check in a wav file.", name);
    RIRAReportUnreadableFile("sound project", name, SKResultString(result));
    return false;
  }
  if (result != SK_OK) {
    RIRALogFormatAtLevel(0, RIRALogMgr::LOG_WARNING, "Sound project %s failed to load, '%s'", name,
                         SKResultString(result));
    RIRAReportUnreadableFile("sound project", name, SKResultString(result));
    return false;
  }
  EventProject::Info projectInfo;
  return project->GetInfo(&projectInfo) == SK_OK;
}

bool EventManager::UnloadProject(const char* name) {
  // Before start nothing is loaded, so an unload counts as done.
  if (!mStarted) return true;
  if (!name) return false;
  EventProject* project = nullptr;
  if (mSystem->FindProject(name, &project) != SK_OK || !project) return false;
  EventProject::Info info;
  if (project->GetInfo(&info) != SK_OK) return false;
  if (project->Release() != SK_OK) return false;
  // The index is read before Release because ForgetProject needs it afterwards.
  ForgetProject(info.index);
  return true;
}

// What the manager knew of a released project names nothing now, and the
// projects after it moved up one place: cached group records, event
// properties and resolved ids are dropped or renumbered so that no name can
// reach another project's event.
void EventManager::ForgetProject(int32_t index) {
  // Raising the generation makes every SoundEvent resolve its name again on its next IsValid call.
  ++mProjectGeneration;
  for (auto it = mGroups.begin(); it != mGroups.end();) {
    if (it->second.mProjectIndex == index) {
      it = mGroups.erase(it);
      continue;
    }
    // Projects after the released one move up one place: when index 1 is released, index 3 becomes
    // 2.
    if (it->second.mProjectIndex > index) --it->second.mProjectIndex;
    ++it;
  }
  for (auto it = mPendingUnloads.begin(); it != mPendingUnloads.end();) {
    if (it->mProjectIndex == index) {
      it = mPendingUnloads.erase(it);
      continue;
    }
    if (it->mProjectIndex > index) --it->mProjectIndex;
    ++it;
  }
  // Names of the released project's events, used below to find the live records that played them.
  std::set<std::string> released;
  for (auto it = mEventProperties.begin(); it != mEventProperties.end();) {
    if (it->second.mProjectIndex == index) {
      released.insert(it->first);
      it = mEventProperties.erase(it);
      continue;
    }
    if (it->second.mProjectIndex > index) --it->second.mProjectIndex;
    ++it;
  }
  // The released project's instances went with it: their records end at the next tick.
  for (EventInstance* record : mLive) {
    if (!released.count(record->mEvent.mName)) continue;
    // With keep-alive, delay and unload-on-silence cleared, and the handle zeroed, the next upkeep
    // retires each of these records.
    record->mInternalData = 0;
    record->Set(EventInstance::FLAG_KEEP_ALIVE | EventInstance::FLAG_DELAYED | EventInstance::FLAG_UNLOAD_ON_SILENCE,
                false);
    RemoveDuckingRequest(record->mDuckingId);
    DetachVoice(*record);
  }
}

GroupData* EventManager::GetGroupData(const std::string& path) {
  auto cached = mGroups.find(path);
  // Cached records are returned even before start; new ones are only made once the manager has
  // started.
  if (cached != mGroups.end()) return &cached->second;
  if (!mStarted) return nullptr;
  EventGroup* group = nullptr;
  if (mSystem->FindGroupByPath(path.c_str(), false, &group) != SK_OK || !group) return nullptr;
  int groupIndex = -1;
  EventProject* project = nullptr;
  EventProject::Info info;
  if (group->GetInfo(&groupIndex, nullptr) != SK_OK || group->GetParentProject(&project) != SK_OK || !project ||
      project->GetInfo(&info) != SK_OK)
    return nullptr;
  GroupData& data = mGroups[path];
  // A new group starts with no loads and no unload countdown.
  data = GroupData{path, 0, info.index, 0.0f, groupIndex};
  return &data;
}

bool EventManager::LoadGroup(const std::string& path) {
  GroupData* group = GetGroupData(path);
  if (!group) {
    if (mStarted) RIRALogFormatAtLevel(0, RIRALogMgr::LOG_WARNING, "Tried to load non-extant sound group %s", path.c_str());
    return false;
  }
  // Loading a group that is waiting to unload cancels the unload and counts as a load, since its
  // data has not been freed yet.
  for (auto it = mPendingUnloads.begin(); it != mPendingUnloads.end(); ++it) {
    if (it->mPath != path) continue;
    mPendingUnloads.erase(it);
    RIRALogFormatAtLevel(0, RIRALogMgr::LOG_STATUS, "Load soundgroup %s while it was pending unload", path.c_str());
    ++group->mLoadCount;
    return true;
  }
  // Only the first load fetches the group from its project.
  if (group->mLoadCount == 0 && mStarted) {
    RIRALogFormatAtLevel(0, RIRALogMgr::LOG_STATUS, "Attempting to load group %s", path.c_str());
    EventProject* project = nullptr;
    EventGroup* fetched = nullptr;
    if (mSystem->ProjectAtIndex(group->mProjectIndex, &project) == SK_OK)
      project->GetGroupByIndex(group->mGroupIndex, false, &fetched);
  }
  ++group->mLoadCount;
  return true;
}

bool EventManager::UnloadGroup(const std::string& path, bool immediate) {
  if (path.empty()) return true;
  GroupData* group = GetGroupData(path);
  if (!group) {
    if (mStarted)
      RIRALogFormatAtLevel(0, RIRALogMgr::LOG_WARNING, "Tried to unload non-extant sound group %s", path.c_str());
    return true;
  }
  // An unload without a matching load changes nothing.
  if (group->mLoadCount <= 0) {
    RIRALogFormatAtLevel(0, RIRALogMgr::LOG_WARNING,
                         "Called UnloadGroup on %s without matching LoadGroup. This is very likely an audio memory leak.",
                         path.c_str());
    return true;
  }
  // Other loads remain, so the group stays.
  if (--group->mLoadCount > 0) return false;
  // A successful immediate free skips the queue. A failed one is queued with a zero countdown and
  // retried on the next tick.
  if (immediate && FreeGroupData(*group, false)) return true;
  RIRALogFormatAtLevel(0, RIRALogMgr::LOG_STATUS, "Adding %s to PendingUnloads list", path.c_str());
  // A copy goes into the queue, and the mGroups record stays cached with a count of zero.
  GroupData pending = *group;
  pending.mUnloadCountdown = immediate ? 0.0f : kPendingUnloadSeconds;
  mPendingUnloads.push_back(pending);
  return false;
}

bool EventManager::FreeGroupData(const GroupData& data, bool wait) {
  // Before start, freeing counts as done, so callers drop their entry.
  if (!mStarted) return true;
  RIRALogFormatAtLevel(0, RIRALogMgr::LOG_STATUS, "Attempting to unload group %s", data.mPath.c_str());
  EventProject* project = nullptr;
  EventGroup* group = nullptr;
  // A group that can no longer be found counts as freed.
  if (mSystem->ProjectAtIndex(data.mProjectIndex, &project) != SK_OK ||
      project->GetGroupByIndex(data.mGroupIndex, false, &group) != SK_OK || !group)
    return true;
  return group->FreeEventData(0, wait) == SK_OK;
}

void EventManager::UpdatePendingUnloads(float step) {
  for (auto it = mPendingUnloads.begin(); it != mPendingUnloads.end();) {
    it->mUnloadCountdown -= step;
    // An entry whose free fails stays in the queue and is tried again on each tick.
    if (it->mUnloadCountdown <= 0.0f && FreeGroupData(*it, false)) {
      RIRALogFormatAtLevel(0, RIRALogMgr::LOG_STATUS, "Removing %s from PendingUnloads list", it->mPath.c_str());
      it = mPendingUnloads.erase(it);
    } else {
      ++it;
    }
  }
}

void EventManager::UnloadPendingNow(bool wait) {
  if (!mStarted) return;
  for (auto it = mPendingUnloads.begin(); it != mPendingUnloads.end();) {
    it->mUnloadCountdown = 0.0f;
    if (FreeGroupData(*it, wait)) {
      it = mPendingUnloads.erase(it);
    } else {
      ++it;
    }
  }
}

bool EventManager::UnloadEvent(SoundEvent& event, bool wait) {
  // A manager not started, or an event that does not resolve, counts as already unloaded.
  if (!mStarted || !event.IsValid()) return true;
  RIRALogFormatAtLevel(0, RIRALogMgr::LOG_STATUS, "Attempting to unload %s", event.mName.c_str());
  uint32_t handle = 0;
  EventGroup* group = nullptr;
  // A failed lookup returns false, so UpdateInstance leaves FLAG_UNLOADED clear and tries again
  // later.
  if (mSystem->EventAtSystemIndex(event.mSystemIndex, ES_MODE_INFO_ONLY, &handle) != SK_OK ||
      EventHandle::GetParentGroup(handle, &group) != SK_OK || !group)
    return false;
  return group->FreeEventData(handle, wait) == SK_OK;
}
