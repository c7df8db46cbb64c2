#ifndef AUDIOEVENTS_H
#define AUDIOEVENTS_H

// The audio extension's entry points for the host.
void AudioEventsInit();
void AudioEventsUpdate(float step);

#endif
