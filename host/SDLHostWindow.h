#ifndef SDLHOSTWINDOW_H
#define SDLHOSTWINDOW_H

#include "KXVyl.h"

#include <vector>

// The window, its viewport and fullscreen presentation, and the display modes.
// SDL's video, started on first need (false: no display); without it opening the window ends the game.
bool HostAffirmVideo();
void HostOpenWindow(const char* title, int width, int height);
void HostResize(int width, int height);
void HostEnterFullscreen(bool exclusive);
void HostLeaveFullscreen();
void HostRefreshDisplayModes();
// The display modes are listed when a script or the window first needs them.
void HostListDisplayModesOnFirstAsk();
void HostSyncDisplayMode();
bool HostIsFullscreen();

struct HostViewport {
  int mWidth;
  int mHeight;
  int mX;
  int mY;
};

// The part of a window of that size that the picture takes, within the aspect limits (0: none).
HostViewport HostFitViewport(int width, int height, int aspectMin, int aspectMax);

// The window size for a requested size, given the desktop mode (none: 640 x 480).
void HostInitialWindowSize(const KXDisplayMode* desktop, int width, int height, int& outWidth, int& outHeight);

// Builds the offered list from SDL's candidates: the accepted aspect ratios, one
// record per size (the best refresh rate or depth), the desktop flag, sorted by area.
std::vector<KXDisplayMode> HostBuildDisplayModeList(const std::vector<KXDisplayMode>& candidates);

#endif
