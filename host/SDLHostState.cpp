/*
 * Gives every host part the same SDLHostState, created on first use.
 */
#include "SDLHostState.h"

SDLHostState& HostState() {
  static SDLHostState sState;
  return sState;
}
