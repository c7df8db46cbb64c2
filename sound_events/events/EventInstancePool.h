#ifndef EVENTINSTANCEPOOL_H
#define EVENTINSTANCEPOOL_H

// A project-wide pool of pre-built instances that events flagged for it
// share: an instance is bound to the requesting template while in use, and a
// full pool steals by the requester's max-playbacks behaviour.

#include "EventTypes.h"

class Event;
class EventProject;
class SKMemoryTracker;

class EventInstancePool {
 public:
  static constexpr int kMaxSize = 50000;

  static SKResult Create(EventProject* project, int size, EventInstancePool** pool);
  void Destroy();

  // A free instance in turn, else a victim; *inUse tells which.
  SKResult Get(Event* templ, Event** instance, bool* inUse);
  // Stops and frees for reuse every in-use instance bound to `templ`.
  void ReleaseInstancesOf(Event* templ);
  void ForEachInUse(Event* templ, void (*visit)(Event* instance, void* context), void* context);
  Event* FindInUse(Event* templ, uint32_t serial) const;
  int Size() const { return mSize; }
  // The pool and every instance in it (a null tracker clears their counted marks).
  void AccountMemory(SKMemoryTracker* tracker) const;

 private:
  EventInstancePool() = default;
  static bool InUse(const Event* instance);

  int mSize = 0;
  int mCursor = 0;
  Event** mInstances = nullptr;
};

#endif
