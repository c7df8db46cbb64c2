#include "KXVyl.h"

#include "KXFileRedirect.h"
#include "zl_system.h"

#include <cstdio>
#include <cstdlib>

namespace {

int PushModeSize(RIRALuaState& state, const KXDisplayMode& mode) {
  state.Push(static_cast<int>(mode.mWidth));
  state.Push(static_cast<int>(mode.mHeight));
  return 2;
}

bool IsSize(const KXDisplayMode& mode, int width, int height) {
  return mode.mWidth == width && mode.mHeight == height;
}

}  // namespace

KXVyl::KXVyl() {
  RTTI_BEGIN(KXVyl)
    RTTI_EXTEND(RIRAGlobalEventSource)
  RTTI_END
}

KXVyl::~KXVyl() = default;

void KXVyl::RegisterLuaClass(RIRALuaState& state) {
  RIRAGlobalEventSource::RegisterLuaClass(state);
  static const luaL_Reg kFunctions[] = {
    {"clearFileCaches", _clearFileCaches},
    {"setLanguageCode", _setLanguageCode},
    {"exitGame", _exitGame},
    {"enableConstraintAspectRatio", _enableConstraintAspectRatio},
    {"getFullscreenDisplayModeCount", _getFullscreenDisplayModeCount},
    {"getFullscreenDisplayMode", _getFullscreenDisplayMode},
    {"getCurrentFullscreenDisplayMode", _getCurrentFullscreenDisplayMode},
    {"setCurrentFullscreenDisplayMode", _setCurrentFullscreenDisplayMode},
    {"getFullscreenState", _getFullscreenState},
    {"setFullscreenState", _setFullscreenState},
    {"enableGamePauseBehavior", _enableGamePauseBehavior},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

// The selection survives a new list when a mode of the same size is still in it;
// otherwise the last mode flagged as the desktop's is selected.
void KXVyl::SetFullscreenDisplayModes(const KXDisplayMode* modes, uint32_t count) {
  KXDisplayMode selected;
  bool hadSelection = GetCurrentFullscreenDisplayMode(selected);
  mDisplayModes.Init(count);
  mCurrentDisplayMode = count;
  uint32_t desktop = 0;
  for (uint32_t i = 0; i < count; ++i) {
    mDisplayModes[i] = modes[i];
    if (modes[i].mDesktop) desktop = i;
    if (hadSelection && IsSize(modes[i], selected.mWidth, selected.mHeight)) mCurrentDisplayMode = i;
  }
  if (mCurrentDisplayMode >= count) mCurrentDisplayMode = desktop;
}

bool KXVyl::GetCurrentFullscreenDisplayMode(KXDisplayMode& mode) const {
  mode = KXDisplayMode();
  if (mCurrentDisplayMode >= mDisplayModes.Size()) return false;
  mode = mDisplayModes[mCurrentDisplayMode];
  return true;
}

bool KXVyl::GetDesktopDisplayMode(KXDisplayMode& mode) const {
  mode = KXDisplayMode();
  for (uint32_t i = 0; i < mDisplayModes.Size(); ++i) {
    if (mDisplayModes[i].mDesktop) {
      mode = mDisplayModes[i];
      return true;
    }
  }
  return false;
}

// The nearest listed mode no larger in either direction, never the size asked for itself.
bool KXVyl::FindSmallerDisplayMode(KXDisplayMode& mode, uint16_t width, uint16_t height) const {
  int best = -1;
  int bestDistance = 0;
  for (uint32_t i = 0; i < mDisplayModes.Size(); ++i) {
    const KXDisplayMode& candidate = mDisplayModes[i];
    if (candidate.mWidth > width || candidate.mHeight > height) continue;
    int distance = std::abs(candidate.mHeight - height) + std::abs(candidate.mWidth - width);
    if (distance == 0 || (best >= 0 && distance >= bestDistance)) continue;
    best = static_cast<int>(i);
    bestDistance = distance;
  }
  if (best < 0) return false;
  mode = mDisplayModes[static_cast<uint32_t>(best)];
  return true;
}

// Without a mode of that size the last mode stays selected.
void KXVyl::SelectFullscreenDisplayMode(int width, int height) {
  if (width == 0 || height == 0) return;
  uint32_t count = mDisplayModes.Size();
  mCurrentDisplayMode = count ? count - 1 : 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (IsSize(mDisplayModes[i], width, height)) {
      mCurrentDisplayMode = i;
      return;
    }
  }
}

int KXVyl::_clearFileCaches(lua_State*) {
  ClearFileCaches();
  return 0;
}

// A number is taken as its text; anything else but a string clears the language.
int KXVyl::_setLanguageCode(lua_State* L) {
  SetLanguageCode(lua_isstring(L, 1) ? lua_tostring(L, 1) : nullptr);
  return 0;
}

// Ends at once, without finalising the engine; what scripts printed is kept.
int KXVyl::_exitGame(lua_State*) {
  std::fflush(nullptr);
  zl_exit_now(0);
}

int KXVyl::_enableConstraintAspectRatio(lua_State* L) {
  RIRALuaState state(L);
  KXVyl* vyl = Get();
  vyl->mAspectMin = state.GetValue<int>(1, 0);
  vyl->mAspectMax = state.GetValue<int>(2, 0);
  return 0;
}

int KXVyl::_getFullscreenDisplayModeCount(lua_State* L) {
  RIRALuaState(L).Push(Get()->GetDisplayModeCount());
  return 1;
}

int KXVyl::_getFullscreenDisplayMode(lua_State* L) {
  RIRALuaState state(L);
  KXVyl* vyl = Get();
  uint32_t index = state.GetValue<uint32_t>(1, 1);
  if (index == 0 || index > vyl->GetDisplayModeCount()) return 0;
  return PushModeSize(state, vyl->GetDisplayMode(index - 1));
}

int KXVyl::_getCurrentFullscreenDisplayMode(lua_State* L) {
  RIRALuaState state(L);
  KXDisplayMode mode;
  if (!Get()->GetCurrentFullscreenDisplayMode(mode)) return 0;
  return PushModeSize(state, mode);
}

int KXVyl::_setCurrentFullscreenDisplayMode(lua_State* L) {
  RIRALuaState state(L);
  Get()->SelectFullscreenDisplayMode(state.GetValue<int>(1, 0), state.GetValue<int>(2, 0));
  return 0;
}

int KXVyl::_getFullscreenState(lua_State* L) {
  RIRALuaState(L).Push(Get()->mFullscreen);
  return 1;
}

int KXVyl::_setFullscreenState(lua_State* L) {
  Get()->mFullscreen = RIRALuaState(L).GetValue<bool>(1, true);
  return 0;
}

int KXVyl::_enableGamePauseBehavior(lua_State* L) {
  Get()->mGamePauseBehavior = RIRALuaState(L).GetValue<bool>(1, true);
  return 0;
}
