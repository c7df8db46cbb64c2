#include "AudioEvents.h"

void AudioEventsInit() {}

void AudioEventsUpdate(float) {}
