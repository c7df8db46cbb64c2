/*
 * Defines the start-up entry point as doing nothing.
 */
#include "KXEffectsStartup.h"

void KXEffects::Startup() {}
