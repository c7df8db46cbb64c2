#ifndef RIRAMESH_H
#define RIRAMESH_H

#include "RIRADeck.h"
#include "RIRAGLCalls.h"
#include "RIRAIndexBuffer.h"
#include "RIRAVertexBuffer.h"
#include "USAffine3D.h"
#include "USLeanArray.h"

#include <cstdint>

class RIRAGfxDevice;

// A deck whose one item is a vertex buffer drawn with one GL primitive,
// whole or through an index buffer.
class RIRAMesh : public RIRADeck {
  RIRA_LUA_FACTORY(RIRAMesh)

 public:
  RIRAMesh();
  ~RIRAMesh() override;

  USBox ComputeMaxBounds() override { return GetItemBounds(0); }
  void DrawIndex(uint32_t index, float xOff, float yOff, float zOff, float xScl, float yScl, float zScl) override;
  USBox GetItemBounds(uint32_t index) override;

  void SetVertexBuffer(RIRAVertexBuffer* buffer);
  void SetIndexBuffer(RIRAIndexBuffer* buffer);
  void SetPrimType(uint32_t primType) { mPrimType = primType; }
  uint32_t GetPrimType() const { return mPrimType; }
  RIRAVertexBuffer* GetVertexBuffer() const { return mVertexBuffer.Get(); }
  RIRAIndexBuffer* GetIndexBuffer() const { return mIndexBuffer.Get(); }

  void RegisterLuaClass(RIRALuaState& state) override;
  void RegisterLuaFuncs(RIRALuaState& state) override;

 protected:
  virtual void OnDrawIndexed(RIRAGfxDevice& device, uint32_t index);
  // One GL draw of count indices from the byte offset into the index buffer.
  void DrawElements(RIRAGfxDevice& device, uint32_t count, uint32_t offset, const char* label);

 private:
  static int _setIndexBuffer(lua_State* L);
  static int _setPenWidth(lua_State* L);
  static int _setPointSize(lua_State* L);
  static int _setPrimType(lua_State* L);
  static int _setVertexBuffer(lua_State* L);

  float mPenWidth = 1.0f;
  // Kept for scripts only: nothing draws points at a size.
  float mPointSize = 1.0f;
  uint32_t mPrimType = GL_POINTS;
  RIRALuaSharedPtr<RIRAIndexBuffer> mIndexBuffer;
  RIRALuaSharedPtr<RIRAVertexBuffer> mVertexBuffer;
};

// One item of a mesh deck: a range of the index buffer with its own UV transform.
struct RIRAMeshDeckItem {
  USAffine3D mUVTransform;
  uint32_t mFirst = 0;
  uint32_t mLast = 0;
  USBox mBounds;
};

// A mesh whose items are ranges of its index buffer, so that one vertex
// buffer serves many items.
class RIRAMeshDeck : public RIRAMesh {
  RIRA_LUA_FACTORY(RIRAMeshDeck)

 public:
  RIRAMeshDeck();

  USBox ComputeMaxBounds() override;
  USBox GetItemBounds(uint32_t index) override;

  void ReserveItems(uint32_t count);
  // False, with nothing changed, unless first is below last and last is an index.
  bool SetIndexRange(uint32_t item, uint32_t first, uint32_t last);
  void SetItemUVTransform(uint32_t item, const USAffine3D& transform);
  uint32_t GetItemCount() const { return mItems.Size(); }

  void RegisterLuaFuncs(RIRALuaState& state) override;

 protected:
  void OnDrawIndexed(RIRAGfxDevice& device, uint32_t index) override;

 private:
  static int _reserve(lua_State* L);
  static int _setIndexRange(lua_State* L);
  static int _setUVTransform(lua_State* L);

  USLeanArray<RIRAMeshDeckItem> mItems;
};

#endif
