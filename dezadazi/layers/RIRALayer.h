/*
 * Declares the layer: a prop that draws other props through its own viewport, camera, partition
 * and optional frame buffer. The four shared references are held for the layer's lifetime, and the
 * matrix getters build on one another, from view to world-to-window. The sort mode and flags
 * chosen here are read on every Draw call.
 */
#ifndef RIRALAYER_H
#define RIRALAYER_H

#include "RIRALuaSharedPtr.h"
#include "RIRAProp.h"
#include "USMatrix4x4.h"

#include <cstdint>

// Forward declarations suffice because the header holds these types only through shared pointers
// and references.
class RIRACamera;
class RIRAFrameBuffer;
class RIRAPartition;
class RIRAPartitionResultBuffer;
class RIRAViewport;

// The unit of the render table: a prop that owns a viewport, a camera and a
// partition of props, and each frame draws the props its view can see,
// sorted by its sort mode. Being a prop, a layer can sit in another layer.
class RIRALayer : public virtual RIRAProp {
  RIRA_LUA_FACTORY(RIRALayer)

 public:
  // High bit ORed onto any ascending sort mode to reverse its order.
  static constexpr uint32_t SORT_DESCENDING = 0x80000000;
  enum : uint32_t {
    SORT_NONE,
    SORT_ISO,
    SORT_PRIORITY_ASCENDING,
    SORT_X_ASCENDING,
    SORT_Y_ASCENDING,
    SORT_Z_ASCENDING,
    SORT_VECTOR_ASCENDING,
  };
  // Bits of mLayerFlags. 2D culling tests the view box alone; global tint turns on device tinting
  // in Render.
  enum : uint16_t { FLAGS_PARTITION_CULL_2D = 0x01, FLAGS_GLOBAL_TINT = 0x02 };

  RIRALayer();
  ~RIRALayer() override;

  void Render() override;
  uint32_t GetPropBounds(USBox& bounds) override;
  void Draw(int32_t subPrimID) override;
  // Virtual so a subclass can change how the sorted results are drawn; count is the number of
  // results that survived sorting.
  virtual void DrawProps(RIRAPartitionResultBuffer& buffer, uint32_t count);
  // Each gathered prop's debug lines, over the props.
  void DrawPropsDebug(RIRAPartitionResultBuffer& buffer, uint32_t count);

  USMatrix4x4 GetViewMtx() const;
  USMatrix4x4 GetProjMtx() const;
  USMatrix4x4 GetBillboardMtx() const;
  USMatrix4x4 GetViewProjMtx() const;
  USMatrix4x4 GetWorldToWndMtx() const;
  USMatrix4x4 GetWndToWorldMtx() const;
  // True while a frame buffer is set; Draw then skips the layer-matrix move of the viewport.
  bool IsOffscreen() const { return mFrameBuffer.Get() != nullptr; }

  void InsertProp(RIRAProp& prop);
  void RemoveProp(RIRAProp& prop);
  RIRAPartition* GetPartition() const { return mPartition.Get(); }
  void SetCamera(RIRACamera* camera);
  void SetViewport(RIRAViewport* viewport);
  void SetPartition(RIRAPartition* partition);
  void SetSortMode(uint32_t mode) { mSortMode = mode; }
  uint32_t GetSortMode() const { return mSortMode; }

  void RegisterLuaClass(RIRALuaState& state) override;
  void RegisterLuaFuncs(RIRALuaState& state) override;

 private:
  RIRAPartition* AffirmPartition();
  void SetFlag(uint16_t flag, bool on);

  static int _clear(lua_State* L);
  static int _enableGlobalTintColor(lua_State* L);
  static int _getDebugMode(lua_State* L);
  static int _getFitting(lua_State* L);
  static int _getPartition(lua_State* L);
  static int _getSortMode(lua_State* L);
  static int _getSortScale(lua_State* L);
  static int _insertProp(lua_State* L);
  static int _removeProp(lua_State* L);
  static int _setCamera(lua_State* L);
  static int _setDebugMode(lua_State* L);
  static int _setFrameBuffer(lua_State* L);
  static int _setIgnored(lua_State* L);
  static int _setParallax(lua_State* L);
  static int _setPartition(lua_State* L);
  static int _setPartitionCull2D(lua_State* L);
  static int _setSortMode(lua_State* L);
  static int _setSortScale(lua_State* L);
  static int _setViewport(lua_State* L);
  static int _showDebugLines(lua_State* L);
  static int _worldToWnd(lua_State* L);
  static int _wndToWorld(lua_State* L);

  RIRALuaSharedPtr<RIRACamera> mCamera;
  RIRALuaSharedPtr<RIRAViewport> mViewport;
  RIRALuaSharedPtr<RIRAPartition> mPartition;
  RIRALuaSharedPtr<RIRAFrameBuffer> mFrameBuffer;
  // Per-axis factor applied to the camera view matrix by GetViewMtx.
  USVec3D mParallax = {1.0f, 1.0f, 1.0f};
  bool mShowDebugLines = false;
  uint32_t mSortMode = SORT_PRIORITY_ASCENDING;
  // Passed in order to GenerateKeys for the current sort mode.
  float mSortScale[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  // Starts with 2D culling on and global tint off.
  uint16_t mLayerFlags = FLAGS_PARTITION_CULL_2D;
  uint16_t mDebugMode = 3;
};

#endif
