/*
 * Keeps a fixed ring of preallocated instance events for one project. Get hands out the next slot
 * after the cursor that lacks the in-use template bit, and falls back to Event::ChooseVictim when
 * every slot is busy. ReleaseInstancesOf stops a template's instances, clears that bit and bumps
 * their serials, so old serials no longer match in FindInUse.
 */
#include "EventInstancePool.h"

#include "Event.h"
#include "EventProject.h"
#include "SKMemory.h"

#include <new>

bool EventInstancePool::InUse(const Event* instance) {
  return instance->TemplateFlags() & Event::TEMPLATE_POOL_IN_USE;
}

SKResult EventInstancePool::Create(EventProject* project, int size, EventInstancePool** out) {
  // A project has at most one pool.
  if (project->InstancePool()) return SK_ERR_INITIALIZED;
  if (size > kMaxSize || size < 1) return SK_ERR_INVALID_PARAM;
  void* memory = SKAlloc(sizeof(EventInstancePool));
  if (!memory) return SK_ERR_MEMORY;
  auto* pool = new (memory) EventInstancePool();
  pool->mInstances = static_cast<Event**>(SKCalloc(sizeof(Event*) * size));
  if (!pool->mInstances) {
    pool->Destroy();
    return SK_ERR_MEMORY;
  }
  pool->mSize = size;
  // Starting the cursor at size makes the first search begin at index 1, for example with size 4.
  pool->mCursor = size;
  for (int i = 0; i < size; ++i) {
    SKResult result = Event::Create(Event::CREATE_INSTANCE_HEAD, 0, nullptr, &pool->mInstances[i]);
    if (result != SK_OK) {
      pool->Destroy();
      return result;
    }
    // Each instance points back to its pool.
    pool->mInstances[i]->mRuntime->pool = pool;
  }
  *out = pool;
  return SK_OK;
}

void EventInstancePool::AccountMemory(SKMemoryTracker* tracker) const {
  if (tracker) tracker->AddEvent(ES_MEM_EVENT, sizeof(EventInstancePool) + sizeof(Event*) * mSize);
  for (int i = 0; i < mSize; ++i) mInstances[i]->AccountOnce(tracker);
}

void EventInstancePool::Destroy() {
  // Also undoes a partly built pool: the array may be null and unfilled slots stay null from
  // SKCalloc.
  for (int i = 0; mInstances && i < mSize; ++i) {
    if (mInstances[i]) mInstances[i]->Unload(true, true);
  }
  SKFree(mInstances);
  this->~EventInstancePool();
  SKFree(this);
}

SKResult EventInstancePool::Get(Event* templ, Event** instance, bool* inUse) {
  // Each slot is checked once, wrapping round; Get does not mark the slot, so the caller must set
  // the in-use bit.
  for (int step = 1; step <= mSize; ++step) {
    int index = (mCursor + step) % mSize;
    if (InUse(mInstances[index])) continue;
    mCursor = index;
    *instance = mInstances[index];
    *inUse = false;
    return SK_OK;
  }
  *inUse = true;
  // The victim may still be playing, which *inUse reports.
  return Event::ChooseVictim(templ, mInstances, mSize, true, instance);
}

void EventInstancePool::ReleaseInstancesOf(Event* templ) {
  for (int i = 0; i < mSize; ++i) {
    Event* instance = mInstances[i];
    if (!InUse(instance) || instance->TemplateOf() != templ) continue;
    instance->StopEvent(true, false);
    instance->mRuntime->serial = instance->mRuntime->serial + 1;
    instance->mTemplateFlags &= static_cast<uint16_t>(~Event::TEMPLATE_POOL_IN_USE);
  }
}

void EventInstancePool::ForEachInUse(Event* templ, void (*visit)(Event* instance, void* context), void* context) {
  for (int i = 0; i < mSize; ++i) {
    if (InUse(mInstances[i]) && mInstances[i]->TemplateOf() == templ) visit(mInstances[i], context);
  }
}

Event* EventInstancePool::FindInUse(Event* templ, uint32_t serial) const {
  for (int i = 0; i < mSize; ++i) {
    Event* instance = mInstances[i];
    // Only the low 12 bits of the serial are compared, so a serial of 0x1005 matches 5.
    if (InUse(instance) && instance->TemplateOf() == templ && (instance->Serial() & 0xFFF) == serial) return instance;
  }
  return nullptr;
}
