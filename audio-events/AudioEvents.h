#ifndef AUDIOEVENTS_H
#define AUDIOEVENTS_H

// The audio extension's entry points for the host: AudioEventsInit once during
// set-up, after the engine's classes are registered (it publishes the
// extension's Lua classes; scripts start the sound system with
// RIRAAudioEventMgr.init), and AudioEventsUpdate once per frame with the step
// in seconds, which does nothing until the sound system runs.
void AudioEventsInit();
void AudioEventsUpdate(float step);

#endif
