#ifndef KXVYL_H
#define KXVYL_H

#include "RIRAEventSource.h"
#include "RIRALuaClass.h"
#include "USLeanArray.h"
#include "USLeanList.h"
#include "USSemaphore.h"

#include <cstdint>
#include <memory>
#include <vector>

class KXAnimController;
class KXDynamicMesh;
class KXLuaTag;
class KXSyncAnim;
class KXSyncTimer;
struct KXDynamicMeshReindexState;
class RIRAIndexBuffer;
class RIRAVertexBuffer;
class USThreadPool;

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
  // Reading the modes may start the display: the host lists them on the first ask.
  using DisplayModeReader = void (*)();
  void SetDisplayModeReader(DisplayModeReader reader) { mDisplayModeReader = reader; }
  void AffirmDisplayModes();
  bool GetCurrentFullscreenDisplayMode(KXDisplayMode& mode) const;
  bool GetDesktopDisplayMode(KXDisplayMode& mode) const;
  bool FindSmallerDisplayMode(KXDisplayMode& mode, uint16_t width, uint16_t height) const;
  void SelectFullscreenDisplayMode(int width, int height);
  uint32_t GetDisplayModeCount() const { return mDisplayModes.Size(); }
  uint32_t GetCurrentDisplayModeIndex() const { return mCurrentDisplayMode; }
  const KXDisplayMode& GetDisplayMode(uint32_t index) const { return mDisplayModes[index]; }

  // Every live object of these kinds, in update order; adding moves an object to the end.
  void AddLuaTag(KXLuaTag* tag);
  void RemoveLuaTag(KXLuaTag* tag);
  void AddSyncAnim(KXSyncAnim* anim);
  void RemoveSyncAnim(KXSyncAnim* anim);
  void AddSyncTimer(KXSyncTimer* timer);
  void RemoveSyncTimer(KXSyncTimer* timer);
  void AddAnimController(KXAnimController* controller);
  void RemoveAnimController(KXAnimController* controller);
  void AddDynamicMesh(KXDynamicMesh* mesh);
  void RemoveDynamicMesh(KXDynamicMesh* mesh);
  uint32_t GetAnimControllerCount() const { return mAnimControllers.mCount; }
  uint32_t GetDynamicMeshCount() const { return mDynamicMeshes.mCount; }

  // Logs the name of every live Lua tag, oldest first.
  void PrintLuaTags() const;
  // One simulation step of the listed objects, as the simulation's before-step callback runs it.
  void Step(USThreadPool& pool, float step);
  // The sync timers, then the sync anims, by one simulation step.
  void StepSyncObjects(float step);

  // The controllers' step: main-thread phases around one pool job per controller.
  void StepControllers(USThreadPool& pool, float step);
  // Refreshes every mesh's bounds and pushes one draw-list job per mesh.
  void PrepareMeshes(USThreadPool& pool);
  // Until every pushed draw-list job has finished.
  void WaitForMeshJobs();
  KXDynamicMeshReindexState* AffirmReindexState();
  void ClearReindexBuffer();

  // Fills a band of quads around a polygon; false, leaving both buffers
  // unchanged, for inputs that do not make a band.
  static bool FillHighlightBand(RIRAVertexBuffer* vertices, RIRAIndexBuffer* indices, float innerScale,
                                float outerScale, uint32_t subdivisions, float smoothing, bool radial,
                                const float* points, uint32_t count);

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
  static int _fillInteractionHighlightBuffers(lua_State* L);
  static int _setTextureLod(lua_State* L);
  static int _texDbg_ToggleMipMapping(lua_State* L);
  static int _texDbg_ToggleFiltering(lua_State* L);
  static int _texDbg_IncBaseMipLevel(lua_State* L);
  static int _texDbg_DecBaseMipLevel(lua_State* L);
  static int _printLuaTags(lua_State* L);

  static void OnSimStep(void* self);
  static void OnBeforeRender(void* self);

  USLeanList mLuaTags;
  USLeanList mSyncAnims;
  USLeanList mSyncTimers;
  USLeanList mDynamicMeshes;
  USLeanList mAnimControllers;
  struct ControllerJob {
    KXVyl* mVyl;
    KXAnimController* mController;
  };

  std::vector<ControllerJob> mControllerJobs;
  USSemaphore mJobSemaphore;
  std::unique_ptr<KXDynamicMeshReindexState> mReindexState;

  USLeanArray<KXDisplayMode> mDisplayModes;
  uint32_t mCurrentDisplayMode = 0;
  DisplayModeReader mDisplayModeReader = nullptr;
};

#endif
