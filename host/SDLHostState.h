#ifndef SDLHOSTSTATE_H
#define SDLHOSTSTATE_H

#include <SDL.h>

#include <cstdint>
#include <map>

// State the host's parts share; main thread only.
struct SDLHostState {
  SDL_Window* mWindow = nullptr;
  SDL_GLContext mContext = nullptr;
  bool mWindowActive = true;
  bool mMouseInputEnabled = true;
  // The display-mode size fullscreen renders at; also the virtual cursor's range.
  uint16_t mFullscreenWidth = 0;
  uint16_t mFullscreenHeight = 0;
  // Pointer position in relative mouse mode.
  uint16_t mVirtualCursorX = 0;
  uint16_t mVirtualCursorY = 0;
  // The left button went down and its release has not reached the engine yet.
  bool mLeftButtonHeld = false;
  // The code each held character key went down with, by scancode.
  std::map<int, int> mHeldKeyCodes;
};

SDLHostState& HostState();

#endif
