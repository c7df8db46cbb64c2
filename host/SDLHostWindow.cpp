/*
 * Opens the game's single SDL OpenGL window, builds the fullscreen mode list handed to KXVyl, and
 * switches between windowed and fullscreen as KXVyl's mFullscreen asks. Every size change ends in
 * HostResize. HostResize passes the size to the engine, fits the viewport to KXVyl's aspect limits
 * and records the windowed size. sWindow keeps windowed, applied-fullscreen and desktop sizes
 * between calls, and HostState holds the window, context and fullscreen size shared with input.
 * HostAffirmVideo must succeed before a window is opened. HostSyncDisplayMode reconciles the
 * window with what KXVyl asks each time it is called.
 */
#include "SDLHostWindow.h"

#include "AKU.h"
#include "RIRAGfxDevice.h"
#include "RIRALogMessages.h"
#include "SDLHostState.h"
#include "USZip.h"
#include "host_embedded.h"
#include "zl_assert.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const char* const kProductName = "Quillmoor";
const int kIconSize = 128;

// Window sizes and the fullscreen state that goes with them.
struct WindowState {
  int mWindowedWidth = 1;
  int mWindowedHeight = 1;
  // The size ApplyFullscreenMode last set. It is zero when no mode matched, and HostResize also
  // clears it once a windowed resize arrives at that size.
  int mAppliedFullscreenWidth = 1;
  int mAppliedFullscreenHeight = 1;
  int mDesktopWidth = 0;
  int mDesktopHeight = 0;
  int mCachedAspectMin = 133;
  int mCachedAspectMax = 133;
  // Turned off while ReconcileFullscreen leaves fullscreen, so HostResize calls made meanwhile do
  // nothing.
  bool mResizeEnabled = true;
  // Set when leaving fullscreen. The next HostResize then uses the stored windowed size instead of
  // its arguments, and clears the flag.
  bool mRestoreWindowedSize = false;
};

WindowState sWindow;

// Why SDL could not start its video, when it could not.
std::string sNoVideoCause;

bool IsSameSize(const KXDisplayMode& a, const KXDisplayMode& b) {
  return a.mWidth == b.mWidth && a.mHeight == b.mHeight;
}

bool HostCompareDisplayModeArea(const KXDisplayMode& a, const KXDisplayMode& b) {
  // The uint16_t fields promote to int, so 1920*1080 does not overflow.
  return a.mWidth * a.mHeight < b.mWidth * b.mHeight;
}

bool IsAcceptedFormat(uint32_t format) {
  switch (format) {
    case SDL_PIXELFORMAT_ARGB8888:
    case SDL_PIXELFORMAT_RGBX8888:
    case SDL_PIXELFORMAT_RGB888:
    case SDL_PIXELFORMAT_RGBA8888:
    case SDL_PIXELFORMAT_ABGR8888:
    case SDL_PIXELFORMAT_BGR888:
      return true;
    default:
      return false;
  }
}

SDL_Rect DisplayBounds() {
  SDL_Rect bounds = {0, 0, 0, 0};
  SDL_GetDisplayBounds(0, &bounds);
  return bounds;
}

// A mode passes when SDL would give the same size for it in the engine's format.
bool HasClosestMatch(const SDL_DisplayMode& mode) {
  SDL_DisplayMode request = mode;
  request.format = SDL_PIXELFORMAT_RGB888;
  SDL_DisplayMode closest;
  // SDL_GetClosestDisplayMode returns null when nothing matches.
  return SDL_GetClosestDisplayMode(0, &request, &closest) && closest.w == mode.w && closest.h == mode.h;
}

std::vector<KXDisplayMode> CollectCandidates() {
  std::vector<KXDisplayMode> candidates;
  bool desktopFound = false;
  for (int display = 0; display < SDL_GetNumVideoDisplays(); ++display) {
    SDL_DisplayMode desktop;
    SDL_GetDesktopDisplayMode(display, &desktop);
    for (int index = 0; index < SDL_GetNumDisplayModes(display); ++index) {
      SDL_DisplayMode mode;
      if (SDL_GetDisplayMode(display, index, &mode) != 0 || mode.w < 640 || mode.h < 480) continue;
      if (!HasClosestMatch(mode) || !IsAcceptedFormat(mode.format)) continue;
      KXDisplayMode record;
      record.mWidth = static_cast<uint16_t>(mode.w);
      record.mHeight = static_cast<uint16_t>(mode.h);
      record.mRefreshRate = static_cast<uint16_t>(mode.refresh_rate);
      // Higher classes win when HostBuildDisplayModeList picks among modes of one size.
      record.mFormatClass = mode.format == SDL_PIXELFORMAT_RGB888 ? 3 : 4;
      bool isDesktop = mode.w == desktop.w && mode.h == desktop.h && mode.format == desktop.format;
      // Only the first mode matching the desktop, across all displays, is flagged.
      record.mDesktop = (isDesktop && !desktopFound) ? 1 : 0;
      desktopFound = desktopFound || isDesktop;
      candidates.push_back(record);
    }
  }
  return candidates;
}

void SetWindowIcon() {
  USLeanArray<uint8_t> pixels;
  if (USZip::InflateBuffer(kWindowIcon, kWindowIcon_size, pixels) != 0) return;
  // Two bytes per pixel: 128*128*2 = 32768 bytes at least.
  if (pixels.Size() < kIconSize * kIconSize * 2) return;
  SDL_Surface* icon = SDL_CreateRGBSurfaceFrom(pixels.Data(), kIconSize, kIconSize, 16, kIconSize * 2, 0x0F00,
                                               0x00F0, 0x000F, 0xF000);
  if (!icon) return;
  SDL_SetWindowIcon(HostState().mWindow, icon);
  SDL_FreeSurface(icon);
}

bool CheckGLFeatures() {
  if (!GLEW_EXT_texture_compression_s3tc) {
    RIRALogPrintf("[ERROR] Missing OpenGL feature: S3TC");
    return false;
  }
  if (!GLEW_EXT_framebuffer_object) {
    RIRALogPrintf("[ERROR] Missing OpenGL feature: Framebuffer object");
    return false;
  }
  if (!glCreateShader || !glShaderSource || !glCreateProgram || !glUseProgram) {
    RIRALogPrintf("[ERROR] Missing OpenGL feature: Shader program");
    return false;
  }
  return true;
}

// Nobody may be there to dismiss a message box (test runs, servers): the
// message always goes to the standard error stream, and the box only when
// the run is attended.
void ReportMissingGLFeatures() {
  const char* message =
      "Quillmoor can't run because required OpenGL features aren't available.\n"
      "Make sure the latest graphics card drivers are installed.";
  std::fprintf(stderr, "%s\n", message);
  // The variable's presence, with any value, suppresses the box.
  if (std::getenv("RIRA_UNATTENDED")) return;
  SDL_MessageBoxButtonData button = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 0, "Exit"};
  SDL_MessageBoxData box = {SDL_MESSAGEBOX_ERROR, nullptr, "Error", message, 1, &button, nullptr};
  int pressed = 0;
  SDL_ShowMessageBox(&box, &pressed);
}

void SetGLAttributes() {
  SDL_GL_SetAttribute(SDL_GL_ACCELERATED_VISUAL, 1);
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
}

void EnterRelativeMouseMode(int width, int height) {
  SDLHostState& host = HostState();
  host.mVirtualCursorX = static_cast<uint16_t>(width / 2);
  host.mVirtualCursorY = static_cast<uint16_t>(height / 2);
  SDL_WarpMouseInWindow(host.mWindow, host.mVirtualCursorX, host.mVirtualCursorY);
  SDL_SetRelativeMouseMode(SDL_TRUE);
  // Device 0, sensor 1 are HOST_INPUT_DEVICE and HOST_SENSOR_POINTER, so scripts see the cursor
  // jump to the centre.
  if (host.mMouseInputEnabled) AKUEnqueuePointerEvent(0, 1, host.mVirtualCursorX, host.mVirtualCursorY);
}

// Brings the window into fullscreen at the selected mode, stepping down to smaller
// listed modes that SDL can match; false when none matches.
bool ApplyFullscreenMode(KXVyl* vyl, const KXDisplayMode& selected, bool selectedIsDesktop, int& width,
                         int& height) {
  SDLHostState& host = HostState();
  // A refresh rate of 0 leaves the rate to SDL.
  SDL_DisplayMode request = {SDL_PIXELFORMAT_RGB888, selected.mWidth, selected.mHeight, 0, nullptr};
  for (;;) {
    SDL_DisplayMode mode;
    // Each miss asks KXVyl for a listed mode smaller than the last request. The loop ends at the
    // first match, or with false when none is smaller.
    if (SDL_GetClosestDisplayMode(0, &request, &mode)) {
      SDL_SetWindowDisplayMode(host.mWindow, &mode);
      sWindow.mAppliedFullscreenWidth = width = mode.w;
      sWindow.mAppliedFullscreenHeight = height = mode.h;
      host.mFullscreenWidth = static_cast<uint16_t>(mode.w);
      host.mFullscreenHeight = static_cast<uint16_t>(mode.h);
      // Not exclusive when the selected mode is the desktop size.
      HostEnterFullscreen(!selectedIsDesktop);
      return true;
    }
    KXDisplayMode smaller;
    if (!vyl->FindSmallerDisplayMode(smaller, static_cast<uint16_t>(request.w), static_cast<uint16_t>(request.h))) {
      sWindow.mAppliedFullscreenWidth = sWindow.mAppliedFullscreenHeight = 0;
      return false;
    }
    request.w = smaller.mWidth;
    request.h = smaller.mHeight;
  }
}

// Leaves and enters fullscreen as the game asks; true when the window changed.
bool ReconcileFullscreen(KXVyl* vyl, int& width, int& height) {
  bool is = HostIsFullscreen();
  bool want = vyl->mFullscreen;
  bool mismatch = is != want;
  // Windowed and meant to stay windowed: nothing to reconcile.
  if (!is && !mismatch) return false;
  KXDisplayMode selected, desktop;
  if (!vyl->GetCurrentFullscreenDisplayMode(selected) || !vyl->GetDesktopDisplayMode(desktop)) return false;
  bool appliedIsDesktop =
      sWindow.mAppliedFullscreenWidth == desktop.mWidth && sWindow.mAppliedFullscreenHeight == desktop.mHeight;
  bool selectedIsDesktop = IsSameSize(selected, desktop);
  bool appliedIsSelected =
      sWindow.mAppliedFullscreenWidth == selected.mWidth && sWindow.mAppliedFullscreenHeight == selected.mHeight;
  // Already fullscreen at the selected mode, with the same desktop relation: no change.
  if (!mismatch && appliedIsDesktop == selectedIsDesktop && appliedIsSelected) return false;
  bool changed = false;
  if (is) {
    width = sWindow.mWindowedWidth;
    height = sWindow.mWindowedHeight;
    // With resizing off, HostResize inside HostLeaveFullscreen is skipped. The caller resizes
    // once, with the windowed size set above.
    sWindow.mResizeEnabled = false;
    HostLeaveFullscreen();
    sWindow.mResizeEnabled = true;
    changed = true;
  }
  // Success returns false because HostEnterFullscreen has already called HostResize for the new
  // mode.
  if (want && ApplyFullscreenMode(vyl, selected, selectedIsDesktop, width, height)) return false;
  return changed;
}

// SDL's video drivers but those that show nothing.
std::string VisibleVideoDrivers() {
  std::string list;
  for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
    std::string name = SDL_GetVideoDriver(i);
    if (name == "offscreen" || name == "dummy" || name == "evdev") continue;
    list += (list.empty() ? "" : ",") + name;
  }
  return list;
}

}  // namespace

// Without a display SDL would fall back to a driver that shows nothing, and a
// windowed game would run on unseen: only drivers that show a window are
// tried, unless the user names one. A game that opens no window runs without,
// and never pays for starting it (the X driver reads the whole compose table).
bool HostAffirmVideo() {
  // One attempt per process. A failure stays a failure, and its cause is kept for HostOpenWindow's
  // message.
  static bool tried = false;
  if (!tried) {
    tried = true;
    if (!SDL_getenv("SDL_VIDEODRIVER")) SDL_SetHint(SDL_HINT_VIDEODRIVER, VisibleVideoDrivers().c_str());
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) sNoVideoCause = SDL_GetError();
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  }
  return SDL_WasInit(SDL_INIT_VIDEO) != 0;
}

// The size given to SDL here is the drawable area, not the frame around it:
// the window opens at the asked size, within the display.
void HostInitialWindowSize(const KXDisplayMode* desktop, int width, int height, int& outWidth, int& outHeight) {
  if (!desktop) {
    outWidth = 640;
    outHeight = 480;
    return;
  }
  // A 2560x1440 request on a 1920x1080 desktop gives 1920x1080. The 256 floor applies last, so
  // 100x100 gives 256x256 even on a smaller desktop.
  outWidth = std::max(std::min(width, static_cast<int>(desktop->mWidth)), 256);
  outHeight = std::max(std::min(height, static_cast<int>(desktop->mHeight)), 256);
}

std::vector<KXDisplayMode> HostBuildDisplayModeList(const std::vector<KXDisplayMode>& candidates) {
  std::vector<KXDisplayMode> list;
  const KXDisplayMode* desktop = nullptr;
  for (size_t c = 0; c < candidates.size(); ++c) {
    const KXDisplayMode& candidate = candidates[c];
    if (candidate.mDesktop) desktop = &candidate;
    // 1920x1080 gives 177 and is kept. 1024x768 gives 133 and is kept. 1280x1024 gives 125 and is
    // dropped.
    int aspect = (candidate.mWidth * 100) / candidate.mHeight;
    if (aspect < 132 || aspect > 178) continue;
    auto listed = [&](const KXDisplayMode& mode) { return IsSameSize(mode, candidate); };
    // Each size is listed once, when its first candidate appears.
    if (std::any_of(list.begin(), list.end(), listed)) continue;
    const KXDisplayMode* best = nullptr;
    // A later same-size mode replaces the pick when either its refresh rate or its format class is
    // higher.
    for (size_t other = c; other < candidates.size(); ++other) {
      const KXDisplayMode& next = candidates[other];
      if (!IsSameSize(next, candidate)) continue;
      if (!best || next.mRefreshRate > best->mRefreshRate || next.mFormatClass > best->mFormatClass) best = &next;
    }
    list.push_back(*best);
  }
  bool matched = false;
  // Clears the flag on entries up to the first one of the desktop's size, which gets it. The scan
  // stops there.
  for (size_t i = 0; desktop && i < list.size() && !matched; ++i) {
    matched = IsSameSize(list[i], *desktop);
    list[i].mDesktop = matched ? 1 : 0;
  }
  // With no listed mode of the desktop's size (a 5:4 desktop, say), the first listed mode, taken
  // before sorting, is flagged.
  if (!matched && !list.empty()) list[0].mDesktop = 1;
  // The stable sort keeps discovery order among modes of equal area.
  std::stable_sort(list.begin(), list.end(), HostCompareDisplayModeArea);
  return list;
}

// Outside the aspect limits (width x 100 / height) the picture is pillarboxed
// or letterboxed in the middle of the window.
HostViewport HostFitViewport(int width, int height, int aspectMin, int aspectMax) {
  HostViewport view = {width, height, 0, 0};
  // Missing limits or a zero height leave the whole window as the viewport.
  if (aspectMin <= 0 || aspectMax <= 0 || height <= 0) return view;
  // A 2560x1080 window with max 178 has aspect 237. Its width becomes 178*1080/100 = 1922 at x =
  // 1280 - 961 = 319. A 1000x1000 window with min 133 gets height 100000/133 = 751 at y = 500 -
  // 375 = 125.
  int aspect = (width * 100) / height;
  if (aspect > aspectMax) {
    view.mWidth = (aspectMax * height) / 100;
    view.mX = width / 2 - view.mWidth / 2;
  } else if (aspect < aspectMin) {
    view.mHeight = (width * 100) / aspectMin;
    view.mY = height / 2 - view.mHeight / 2;
  }
  return view;
}

bool HostIsFullscreen() {
  SDL_Window* window = HostState().mWindow;
  ZL_ASSERT_MSG(window, "sWindow");
  return (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
}

// The mode list keeps only screens of common shapes: a 5:4 desktop is not in
// it, yet windows on it are still clamped to its size.
static bool ReadDesktopSize(KXDisplayMode& desktop) {
  SDL_DisplayMode mode;
  // Used only when KXVyl has no desktop mode.
  if (SDL_GetDesktopDisplayMode(0, &mode) != 0 || mode.w <= 0 || mode.h <= 0) return false;
  desktop.mWidth = static_cast<uint16_t>(std::min(mode.w, 65535));
  desktop.mHeight = static_cast<uint16_t>(std::min(mode.h, 65535));
  return true;
}

void HostOpenWindow(const char*, int width, int height) {
  if (!HostAffirmVideo()) {
    std::fprintf(stderr, "Unable to open the window: no display (%s)\n", sNoVideoCause.c_str());
    std::exit(-1);
  }
  SDLHostState& host = HostState();
  SetGLAttributes();
  KXVyl::Get()->AffirmDisplayModes();
  KXDisplayMode desktop;
  bool hasDesktop = KXVyl::Get()->GetDesktopDisplayMode(desktop) || ReadDesktopSize(desktop);
  int w, h;
  HostInitialWindowSize(hasDesktop ? &desktop : nullptr, width, height, w, h);
  sWindow.mWindowedWidth = w;
  sWindow.mWindowedHeight = h;
  // A game opens one window: asking again resizes the one it has.
  if (host.mWindow) {
    SDL_SetWindowSize(host.mWindow, w, h);
    SDL_SetWindowPosition(host.mWindow, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    // A fullscreen window keeps its size: only the stored windowed size changes.
    if (!HostIsFullscreen()) HostResize(w, h);
    return;
  }
  host.mWindow = SDL_CreateWindow(kProductName, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                                  SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
  if (!host.mWindow) {
    std::fprintf(stderr, "Unable to create the window: %s\n", SDL_GetError());
    std::exit(-1);
  }
  host.mContext = SDL_GL_CreateContext(host.mWindow);
  SetWindowIcon();
  AKUDetectGfxContext();
  // Scripts read the view size at once: it must be what the window draws.
  SDL_GL_GetDrawableSize(host.mWindow, &w, &h);
  HostResize(w, h);
  // The window exists by now, so it is hidden before the message and the exit.
  if (!host.mContext || !CheckGLFeatures()) {
    SDL_HideWindow(host.mWindow);
    ReportMissingGLFeatures();
    std::exit(-1);
  }
}

void HostResize(int width, int height) {
  // Sizes under 32 in either direction are ignored.
  if (!sWindow.mResizeEnabled || width < 32 || height < 32) return;
  if (sWindow.mRestoreWindowedSize) {
    width = sWindow.mWindowedWidth;
    height = sWindow.mWindowedHeight;
    sWindow.mRestoreWindowedSize = false;
  } else if (!HostIsFullscreen()) {
    // A windowed resize at the applied fullscreen size is not stored as the windowed size. It only
    // clears the applied size.
    if (width == sWindow.mAppliedFullscreenWidth && height == sWindow.mAppliedFullscreenHeight) {
      sWindow.mAppliedFullscreenWidth = sWindow.mAppliedFullscreenHeight = 0;
    } else {
      sWindow.mWindowedWidth = width;
      sWindow.mWindowedHeight = height;
    }
  }
  AKUSetScreenSize(width, height);
  KXVyl* vyl = KXVyl::Get();
  vyl->mWindowWidth = width;
  vyl->mWindowHeight = height;
  // Cached so HostSyncDisplayMode can notice when the game changes the limits.
  sWindow.mCachedAspectMin = vyl->mAspectMin;
  sWindow.mCachedAspectMax = vyl->mAspectMax;
  HostViewport view = HostFitViewport(width, height, vyl->mAspectMin, vyl->mAspectMax);
  AKUSetViewport(view.mWidth, view.mHeight, view.mX, view.mY);
}

void HostEnterFullscreen(bool exclusive) {
  SDLHostState& host = HostState();
  if (host.mWindow && !HostIsFullscreen()) {
    SDL_Rect bounds = DisplayBounds();
    bool larger = host.mFullscreenWidth > bounds.w || host.mFullscreenHeight > bounds.h;
    sWindow.mRestoreWindowedSize = false;
    int w, h;
    // Exclusive fullscreen changes the display mode only when the mode exceeds the display's
    // bounds. Otherwise the window covers the bounds in desktop fullscreen, the graphics device is
    // given the bounds, and the engine is sized to mFullscreenWidth and mFullscreenHeight.
    if (exclusive && larger) {
      SDL_SetWindowFullscreen(host.mWindow, SDL_WINDOW_FULLSCREEN);
      SDL_GetWindowSize(host.mWindow, &w, &h);
    } else {
      bounds = DisplayBounds();
      // A window on a display other than the first is moved into the first display's bounds before
      // it is sized.
      if (SDL_GetWindowDisplayIndex(host.mWindow) > 0) SDL_SetWindowPosition(host.mWindow, bounds.x + 50, bounds.y + 50);
      SDL_SetWindowSize(host.mWindow, bounds.w, bounds.h);
      SDL_SetWindowFullscreen(host.mWindow, SDL_WINDOW_FULLSCREEN_DESKTOP);
      if (RIRAGfxDevice* device = RIRAGlobals::GetPtr<RIRAGfxDevice>()) {
        device->SetScreenSize(static_cast<uint32_t>(bounds.w), static_cast<uint32_t>(bounds.h));
      }
      w = host.mFullscreenWidth;
      h = host.mFullscreenHeight;
    }
    HostResize(w, h);
    EnterRelativeMouseMode(w, h);
  }
  // Set even when the window was already fullscreen or does not exist.
  KXVyl::Get()->mFullscreen = true;
}

void HostLeaveFullscreen() {
  SDLHostState& host = HostState();
  if (host.mWindow && HostIsFullscreen()) {
    // Set first, so the HostResize below restores the stored windowed size whatever SDL reports.
    sWindow.mRestoreWindowedSize = true;
    SDL_SetWindowFullscreen(host.mWindow, 0);
    SDL_SetWindowSize(host.mWindow, sWindow.mWindowedWidth, sWindow.mWindowedHeight);
    if (RIRAGfxDevice* device = RIRAGlobals::GetPtr<RIRAGfxDevice>()) device->SetScreenSize(0, 0);
    host.mFullscreenWidth = host.mFullscreenHeight = 0;
    int w, h;
    SDL_GetWindowSize(host.mWindow, &w, &h);
    HostResize(w, h);
    SDL_SetRelativeMouseMode(SDL_FALSE);
    SDL_WarpMouseInWindow(host.mWindow, sWindow.mWindowedWidth / 2, sWindow.mWindowedHeight / 2);
  }
  KXVyl::Get()->mFullscreen = false;
}

void HostListDisplayModesOnFirstAsk() {
  // The mode list is built only when KXVyl first asks, bringing video up first if needed.
  KXVyl::Get()->SetDisplayModeReader([] {
    HostAffirmVideo();
    HostRefreshDisplayModes();
  });
}

void HostRefreshDisplayModes() {
  std::vector<KXDisplayMode> list = HostBuildDisplayModeList(CollectCandidates());
  KXVyl::Get()->SetFullscreenDisplayModes(list.data(), static_cast<uint32_t>(list.size()));
  SDL_Rect bounds = DisplayBounds();
  // Kept so HostSyncDisplayMode can notice a change in the display's bounds.
  sWindow.mDesktopWidth = bounds.w;
  sWindow.mDesktopHeight = bounds.h;
}

void HostSyncDisplayMode() {
  int width = sWindow.mWindowedWidth;
  int height = sWindow.mWindowedHeight;
  if (HostIsFullscreen()) {
    width = sWindow.mAppliedFullscreenWidth;
    height = sWindow.mAppliedFullscreenHeight;
  } else {
    SDL_Rect bounds = DisplayBounds();
    // While windowed, a change in the display's bounds rebuilds the mode list.
    if (bounds.w != sWindow.mDesktopWidth || bounds.h != sWindow.mDesktopHeight) HostRefreshDisplayModes();
  }
  KXVyl* vyl = KXVyl::Get();
  // True only when fullscreen was left and not re-entered. width and height then hold the windowed
  // size.
  if (ReconcileFullscreen(vyl, width, height)) {
    HostResize(width, height);
    return;
  }
  // Changed aspect limits need a new viewport even when the size is unchanged.
  if (sWindow.mCachedAspectMin != vyl->mAspectMin || sWindow.mCachedAspectMax != vyl->mAspectMax) {
    HostResize(width, height);
  }
}
