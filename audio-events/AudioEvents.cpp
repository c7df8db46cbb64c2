#include "AudioEvents.h"

#include "EventManager.h"
#include "RIRAAudioEventInstance.h"
#include "RIRAAudioEventMgr.h"
#include "RIRAAudioMicrophone.h"

namespace {

// The extension's Lua classes, in the order every context registers them.
const auto kAudioClasses = {
  Register<RIRAAudioEventMgr>,
  Register<RIRAAudioEventInstance>,
  Register<RIRAAudioMicrophone>,
};

}  // namespace

void AudioEventsInit() {
  RIRAAudioEventMgr::Affirm();
  for (auto registerClass : kAudioClasses) registerClass();
}

void AudioEventsUpdate(float step) {
  EventManager::Get().Update(step);
}
