#ifndef SDLHOSTWINDOW_H
#define SDLHOSTWINDOW_H

#include "KXVyl.h"

#include <vector>

// The window, its viewport and fullscreen presentation, and the display modes.
void HostOpenWindow(const char* title, int width, int height);
void HostResize(int width, int height);
void HostEnterFullscreen(bool exclusive);
void HostLeaveFullscreen();
void HostRefreshDisplayModes();
void HostSyncDisplayMode();
bool HostIsFullscreen();

// The window size for a requested size, given the desktop mode (none: 640 x 480).
void HostInitialWindowSize(const KXDisplayMode* desktop, int width, int height, int& outWidth, int& outHeight);

// Builds the offered list from SDL's candidates: the accepted aspect ratios, one
// record per size (the best refresh rate or depth), the desktop flag, sorted by area.
std::vector<KXDisplayMode> HostBuildDisplayModeList(const std::vector<KXDisplayMode>& candidates);

#endif
