#include "EventImpl.h"

#include "Event.h"

SKResult EventImpl::FrameStep(unsigned int elapsedMs) { return mEvent->Update(elapsedMs); }

int EventImpl::SoundPriority(const EventSound*) const { return mEvent->Priority(); }

SKChannelGroup* EventImpl::ChannelGroupFor(const EventSound*) const { return mEvent->InstanceGroup(); }

float EventImpl::StartOffsetSeconds(const EventSound*) const { return mEvent->TimeOffset(); }
