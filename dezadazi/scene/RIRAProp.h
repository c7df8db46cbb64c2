#ifndef RIRAPROP_H
#define RIRAPROP_H

#include "RIRABlendMode.h"
#include "RIRALuaSharedPtr.h"
#include "RIRAColor.h"
#include "RIRAGridSpace.h"
#include "RIRARenderable.h"
#include "RIRATransform.h"
#include "USAffine3D.h"
#include "USBox.h"
#include "USColorVec.h"
#include "USLeanList.h"

#include <cstdint>

class RIRADeck;
class RIRADeckRemapper;
class RIRAGfxState;
class RIRAGrid;
class RIRAMaterial;
class RIRAPartition;
class RIRAPartitionLevel;
class RIRAPartitionResultBuffer;
class RIRAScissorRect;
class RIRAShader;
class RIRATransformBase;
class USSurfaceSampler2D;

// The drawable scene object: draws one item of its deck through the graphics
// device with its own render settings (shader, texture, blend, cull and depth
// state), and keeps its world bounds for whoever culls and sorts it.
class RIRAProp : public virtual RIRARenderable, public virtual RIRATransform, public virtual RIRAColor {
  RIRA_LUA_FACTORY(RIRAProp)

 public:
  enum : uint32_t {
    ATTR_INDEX,
    ATTR_PARTITION,
    ATTR_SHADER,
    ATTR_BLEND_MODE,
    ATTR_VISIBLE,
    INHERIT_FRAME,
    FRAME_TRAIT,
  };

  enum : uint32_t {
    FLAGS_OVERRIDE_BOUNDS = 0x01,
    FLAGS_VISIBLE = 0x02,
    FLAGS_EXPAND_FOR_SORT = 0x04,
    FLAGS_BILLBOARD = 0x08,
    // Drawn into reflection layers, and being drawn as a reflection.
    FLAGS_REFLECTABLE = 0x10,
    FLAGS_REFLECTION = 0x20,
  };

  enum : uint32_t { BOUNDS_EMPTY, BOUNDS_GLOBAL, BOUNDS_OK };

  static constexpr int32_t UNSET_PRIORITY = static_cast<int32_t>(0x80000000);

  RIRAProp();
  ~RIRAProp() override;

  void Render() override { Draw(-1); }
  virtual uint32_t GetPropBounds(USBox& bounds);
  virtual void Draw(int32_t subPrimID);
  // Bounds boxes in the debug-line styles that are shown.
  virtual void DrawDebug(int32_t subPrimID);
  virtual void GatherSurfaces(USSurfaceSampler2D& sampler);
  virtual bool Inside(const USVec3D& point, float pad);

  void SetDeck(RIRADeck* deck);
  void SetMaterial(RIRAMaterial* material);
  void SetShader(RIRAShader* shader);
  void SetTexture(RIRAGfxState* texture);
  void SetIndex(uint32_t index) { mIndex = index; }
  void SetVisible(bool visible);
  bool IsVisible() const { return (mFlags & FLAGS_VISIBLE) != 0; }
  bool HasFlag(uint32_t flag) const { return (mFlags & flag) != 0; }
  void SetFlag(uint32_t flag, bool on);
  uint32_t GetFlags() const { return mFlags; }
  void SetFlags(uint32_t flags) { mFlags = flags; }
  RIRADeck* GetDeck() const { return mDeck.Get(); }
  RIRAMaterial* GetMaterial() const { return mMaterial.Get(); }
  // With a grid the prop draws one deck item per cell, the cell's tile word.
  void SetGrid(RIRAGrid* grid);
  RIRAGrid* GetGrid() const { return mGrid.Get(); }
  RIRADeckRemapper* GetRemapper() const { return mRemapper.Get(); }
  void SetRemapper(RIRADeckRemapper* remapper);
  // Its local-to-world matrix becomes the UV matrix of every draw.
  void SetUVTransform(RIRATransformBase* transform);
  RIRATransformBase* GetUVTransform() const { return mUVTransform.Get(); }
  void SetScissorRect(RIRAScissorRect* scissorRect);
  RIRAScissorRect* GetScissorRect() const { return mScissorRect.Get(); }
  // The layer whose insertProp took the prop; its scissor rectangle serves a
  // prop without one of its own.
  void SetOwner(RIRAProp* owner) { mOwner.Set(owner); }
  RIRAProp* GetOwner() { return mOwner.IsValid() ? mOwner.Get() : nullptr; }
  RIRAPartition* GetPartition() const { return mPartition; }
  // Into the partition, or out of the current one for null.
  void SetPartition(RIRAPartition* partition);
  int32_t GetPriority() const { return mPriority; }
  void SetPriority(int32_t priority) { mPriority = priority; }
  void AddToSortBuffer(RIRAPartitionResultBuffer& buffer, uint32_t key);
  // The world bounds anew, left in their partition cell until the next node update.
  void RefreshWorldBounds();
  void LoadScissorRect();
  uint32_t GetIndex() const { return mIndex; }
  const RIRABlendMode& GetBlendMode() const { return mBlendMode; }
  void SetBlendMode(const RIRABlendMode& blendMode) { mBlendMode = blendMode; }
  RIRAShader* GetShader() const { return mShader.Get(); }
  const USBox& GetWorldBounds() const { return mWorldBounds; }
  uint32_t GetBoundsStatus() const { return mBoundsStatus; }
  uint32_t GetQueryMask() const { return mQueryMask; }
  void SetQueryMask(uint32_t mask) { mQueryMask = mask; }

  void OnDepNodeUpdate() override;
  bool ApplyAttrOp(uint32_t attrID, RIRAAttrOp& op, uint32_t opCode) override;
  void RegisterLuaClass(RIRALuaState& state) override;
  void RegisterLuaFuncs(RIRALuaState& state) override;
  void SerializeIn(RIRALuaState& state, RIRADeserializer& serializer) override;
  void SerializeOut(RIRALuaState& state, RIRASerializer& serializer) override;

 protected:
  friend class RIRAPartition;

  void LoadGfxState();
  // The UV transform's matrix, or none, as the device's UV matrix.
  void LoadUVTransform();
  // The prop's colour as pen colour, and its cull, depth and blend settings.
  void LoadRenderSettings();
  // The world transform of an item: local-to-world, or facing the camera.
  void LoadWorldTransform();
  void DrawItem();
  void DrawGrid(int32_t subPrimID);
  // The cells whose tiles may show in the device's view volume; false when none can.
  bool GetGridBoundsInView(RIRACellCoord& c0, RIRACellCoord& c1);
  void UpdateWorldBounds();
  void UpdateBounds(const USBox& bounds, uint32_t status);
  void StoreBounds(const USBox& bounds, uint32_t status);
  void DrawPartitionCells();

 private:
  static int _getBounds(lua_State* L);
  static int _getDims(lua_State* L);
  static int _getGrid(lua_State* L);
  static int _getIndex(lua_State* L);
  static int _getPriority(lua_State* L);
  static int _getWorldBounds(lua_State* L);
  static int _inside(lua_State* L);
  static int _setBillboard(lua_State* L);
  static int _setBlendMode(lua_State* L);
  static int _setBounds(lua_State* L);
  static int _setCullMode(lua_State* L);
  static int _setDeck(lua_State* L);
  static int _setDepthMask(lua_State* L);
  static int _setDepthTest(lua_State* L);
  static int _setExpandForSort(lua_State* L);
  static int _setGrid(lua_State* L);
  static int _setGridScale(lua_State* L);
  static int _setIndex(lua_State* L);
  static int _setMaterial(lua_State* L);
  static int _setParent(lua_State* L);
  static int _setPriority(lua_State* L);
  static int _setRemapper(lua_State* L);
  static int _setScissorRect(lua_State* L);
  static int _setShader(lua_State* L);
  static int _setTexture(lua_State* L);
  static int _setUVTransform(lua_State* L);
  static int _setVisible(lua_State* L);

  uint32_t mQueryMask = 0xffffffff;
  USBox mWorldBounds;
  uint32_t mBoundsStatus = BOUNDS_EMPTY;
  int32_t mPriority = UNSET_PRIORITY;
  uint32_t mFlags = FLAGS_VISIBLE;
  RIRALuaSharedPtr<RIRADeck> mDeck;
  uint32_t mIndex = 1;
  RIRALuaSharedPtr<RIRAGrid> mGrid;
  // Kept for scripts; nothing draws by it.
  float mGridScale[2] = {1.0f, 1.0f};
  RIRALuaSharedPtr<RIRAMaterial> mMaterial;
  RIRALuaSharedPtr<RIRAShader> mShader;
  RIRALuaSharedPtr<RIRAGfxState> mTexture;
  uint32_t mCullMode = 0;
  uint32_t mDepthTest = 0;
  bool mDepthMask = true;
  RIRABlendMode mBlendMode;
  USBox mBoundsOverride;
  RIRALuaSharedPtr<RIRADeckRemapper> mRemapper;
  RIRALuaSharedPtr<RIRAScissorRect> mScissorRect;
  RIRALuaSharedPtr<RIRATransformBase> mUVTransform;
  RIRAWeakPtr<RIRAProp> mOwner;
  RIRAPartition* mPartition = nullptr;
  RIRAPartitionLevel* mLevel = nullptr;
  USLeanLink mCellLink{this};
};

#endif
