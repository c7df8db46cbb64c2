#ifndef KXVYL_H
#define KXVYL_H

#include "RIRAEventSource.h"
#include "RIRALuaClass.h"
#include "USLeanArray.h"

#include <cstdint>

// One fullscreen display mode the game offers, as the host lists it.
struct KXDisplayMode {
  uint16_t mWidth = 0;
  uint16_t mHeight = 0;
  uint16_t mRefreshRate = 0;
  uint8_t mFormatClass = 0;
  uint8_t mDesktop = 0;
};

// The game's singleton: the window and display-mode requests that scripts make
// and the host applies, and the window state the host reports back.
class KXVyl : public RIRAGlobalClass<KXVyl, RIRAGlobalEventSource> {
  RIRA_LUA_SINGLETON(KXVyl)

 public:
  KXVyl();
  ~KXVyl() override;
  void RegisterLuaClass(RIRALuaState& state) override;

  void SetFullscreenDisplayModes(const KXDisplayMode* modes, uint32_t count);
  bool GetCurrentFullscreenDisplayMode(KXDisplayMode& mode) const;
  bool GetDesktopDisplayMode(KXDisplayMode& mode) const;
  bool FindSmallerDisplayMode(KXDisplayMode& mode, uint16_t width, uint16_t height) const;
  void SelectFullscreenDisplayMode(int width, int height);
  uint32_t GetDisplayModeCount() const { return mDisplayModes.Size(); }
  const KXDisplayMode& GetDisplayMode(uint32_t index) const { return mDisplayModes[index]; }

  // Width over height times 100; the host applies the limits only when both are above 0.
  int32_t mAspectMin = 0;
  int32_t mAspectMax = 0;
  int32_t mWindowWidth = 0;
  int32_t mWindowHeight = 0;
  bool mFullscreen = false;
  bool mGamePauseBehavior = false;

 private:
  static int _clearFileCaches(lua_State* L);
  static int _setLanguageCode(lua_State* L);
  static int _exitGame(lua_State* L);
  static int _enableConstraintAspectRatio(lua_State* L);
  static int _getFullscreenDisplayModeCount(lua_State* L);
  static int _getFullscreenDisplayMode(lua_State* L);
  static int _getCurrentFullscreenDisplayMode(lua_State* L);
  static int _setCurrentFullscreenDisplayMode(lua_State* L);
  static int _getFullscreenState(lua_State* L);
  static int _setFullscreenState(lua_State* L);
  static int _enableGamePauseBehavior(lua_State* L);

  USLeanArray<KXDisplayMode> mDisplayModes;
  uint32_t mCurrentDisplayMode = 0;
};

#endif
