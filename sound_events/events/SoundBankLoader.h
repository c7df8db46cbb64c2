#ifndef SOUNDBANKLOADER_H
#define SOUNDBANKLOADER_H

// Bank loads that run without the caller waiting: opening one more stream
// instance of a stream bank, or loading the subsounds of a sample bank for an
// event, a group or a plain list. Requests wait in one queue per loader
// thread index (load flags 0x10000 to 0x80000 pick threads 1 to 4, else 0);
// the kit's loader threads serve them and report each result to the waiting
// event or group. A failed load never stops a queue: the requests behind it
// are served in the same pass, so waiting for banks and shutting down always
// end.

#include "EventTypes.h"

class Event;
class EventGroup;
class EventProject;
class SoundBank;

class SoundBankLoader {
 public:
  enum Kind : int { KIND_STREAM = 0, KIND_SUBSOUNDS = 1 };
  enum : uint32_t { LOAD_QUEUED = 0x1 };
  static constexpr int kQueues = 5;

  // Queues a request; the list (kind 1 without event or group) is copied.
  static SKResult Queue(SoundBank* bank, int kind, Event* event, EventGroup* group, uint32_t instanceMode,
                        uint32_t loadFlags, const int32_t* list, int count);
  // Whether a request of the banks (all when none are given) is queued; with
  // cancel, their reads are cancelled instead of answering at the first.
  static bool IsLoading(SoundBank* const* banks, int count, bool cancel);
  // Completes the project's requests that are not running yet with SK_ERR_FILE_DISKEJECTED.
  static void CancelProject(EventProject* project);
  // Cancels the banks' queued reads and waits until none is queued.
  static void WaitForBanks(SoundBank* const* banks, int count);
  // Stops the loader once no callback runs; queued requests end cancelled.
  static void Shutdown();
  static int QueuedCount(int queue);

  static int QueueOf(uint32_t loadFlags);
};

#endif
