/*
 * Implements a mesh that draws its vertex buffer with one GL primitive, either as a plain array
 * draw or, when an index buffer is set, through the virtual OnDrawIndexed hook. It also implements
 * a mesh deck that overrides that hook to draw one index range per item, with that item's UV
 * transform. Both hold their buffers through shared pointers with the mesh as holder and release
 * them in the destructor. Every draw first sets the device's vertex matrix span, UV mode, texture
 * and pen width, and DrawElements wraps the GL call between the device's draw-call bracket after
 * applying render state. The Lua bindings take 1-based item and index numbers and convert them to
 * 0-based before calling the setters.
 */
#include "RIRAMesh.h"

#include "RIRAGfxDevice.h"
#include "RIRALogMessages.h"
#include "RIRARenderState.h"
#include "RIRAShaderMgr.h"
#include "RIRATransform.h"

namespace {

// The all-zero box at the origin, returned for a missing buffer or an empty deck.
USBox ZeroBox() {
  USBox box;
  box.Init(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
  return box;
}

USAffine3D IdentityAffine() {
  USAffine3D affine;
  // Ones at positions 0, 4 and 8, with the last three entries zero.
  const float kIdentity[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  std::copy(kIdentity, kIdentity + 12, affine.m);
  return affine;
}

}  // namespace

RIRAMesh::RIRAMesh() {
  RTTI_BEGIN(RIRAMesh)
    RTTI_EXTEND(RIRADeck)
  RTTI_END
  mDefaultShaderID = RIRAShaderMgr::MESH_SHADER;
  mContentMask = 1;
}

RIRAMesh::~RIRAMesh() {
  // Releases both buffers and the texture, with this mesh as the holder.
  mIndexBuffer.Set(*this, nullptr);
  mVertexBuffer.Set(*this, nullptr);
  SetTexture(nullptr);
}

// The index is ignored: a plain mesh has one item, bounded by its vertex buffer.
USBox RIRAMesh::GetItemBounds(uint32_t) {
  RIRAVertexBuffer* buffer = mVertexBuffer.Get();
  return buffer ? buffer->GetBounds() : ZeroBox();
}

void RIRAMesh::SetVertexBuffer(RIRAVertexBuffer* buffer) {
  mVertexBuffer.Set(*this, buffer);
  // New vertices change the bounds, so any cached bounds are marked stale.
  SetBoundsDirty();
}

void RIRAMesh::SetIndexBuffer(RIRAIndexBuffer* buffer) {
  mIndexBuffer.Set(*this, buffer);
}

// Positions reach GL as stored: the shader applies the transforms.
void RIRAMesh::DrawIndex(uint32_t index, float, float, float, float, float, float) {
  RIRAVertexBuffer* vertices = mVertexBuffer.Get();
  if (!vertices || !vertices->HasData() || !vertices->Bind()) return;
  RIRAGfxDevice* device = RIRAGfxDevice::Get();
  device->SetVertexMtxSpan(0, 0);
  device->SetUVTransformMode(RIRAGfxDevice::UV_STAGE_MODEL, RIRAGfxDevice::UV_STAGE_TEXTURE);
  device->SetGfxState(GetTexture());
  device->SetPenWidth(mPenWidth);
  // With an index buffer, drawing goes to OnDrawIndexed, which the deck overrides to pick one
  // item's range.
  if (mIndexBuffer.Get()) {
    OnDrawIndexed(*device, index);
    return;
  }
  if (!device->CanDraw()) return;
  device->BeginDrawCall("RIRAMesh::DrawIndex");
  // Clears the tracked element-array binding before the state is applied, then draws every vertex
  // in order.
  RIRARenderState::SetBufferBinding(GL_ELEMENT_ARRAY_BUFFER, 0);
  RIRARenderState::ApplyState();
  RIRAGL().DrawArrays(mPrimType, 0, static_cast<GLsizei>(vertices->GetVertexCount()));
  device->EndDrawCall();
}

void RIRAMesh::OnDrawIndexed(RIRAGfxDevice& device, uint32_t) {
  RIRAIndexBuffer* indices = mIndexBuffer.Get();
  // Draws the whole index buffer from byte offset 0.
  if (indices->Bind()) DrawElements(device, indices->GetIndexCount(), 0, "RIRAMesh::OnDrawIndexed");
}

void RIRAMesh::DrawElements(RIRAGfxDevice& device, uint32_t count, uint32_t offset, const char* label) {
  // A zero count returns before the draw-call bracket opens, so no empty draw is recorded.
  if (count == 0 || !device.CanDraw()) return;
  device.BeginDrawCall(label);
  RIRARenderState::ApplyState();
  // Indices are read as 16-bit, so offset is a byte offset at 2 bytes per index.
  RIRAGL().DrawElements(mPrimType, static_cast<GLsizei>(count), GL_UNSIGNED_SHORT,
                        reinterpret_cast<const void*>(static_cast<uintptr_t>(offset)));
  device.EndDrawCall();
}

void RIRAMesh::RegisterLuaClass(RIRALuaState& state) {
  RIRALuaObject::RegisterLuaClass(state);
  // Publishes these names on the class table as 0 to 6, which are GL's own values for these
  // primitive types, so scripts can pass them straight to setPrimType.
  static const char* const kNames[] = {"GL_POINTS",    "GL_LINES",          "GL_LINE_LOOP",     "GL_LINE_STRIP",
                                       "GL_TRIANGLES", "GL_TRIANGLE_STRIP", "GL_TRIANGLE_FAN"};
  for (uint32_t i = 0; i < 7; ++i) {
    state.Push(i);
    lua_setfield(state, -2, kNames[i]);
  }
}

void RIRAMesh::RegisterLuaFuncs(RIRALuaState& state) {
  RIRADeck::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"setIndexBuffer", _setIndexBuffer},
    {"setPenWidth", _setPenWidth},
    {"setPointSize", _setPointSize},
    {"setPrimType", _setPrimType},
    {"setVertexBuffer", _setVertexBuffer},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

namespace {

template <typename T>
T* Self(RIRALuaState& state, const char* signature) {
  if (!state.CheckParams(1, signature)) return nullptr;
  return state.GetLuaObject<T>(1, true);
}

}  // namespace

int RIRAMesh::_setIndexBuffer(lua_State* L) {
  RIRALuaState state(L);
  if (RIRAMesh* self = Self<RIRAMesh>(state, "U")) self->SetIndexBuffer(state.GetLuaObject<RIRAIndexBuffer>(2, true));
  return 0;
}

int RIRAMesh::_setVertexBuffer(lua_State* L) {
  RIRALuaState state(L);
  RIRAMesh* self = Self<RIRAMesh>(state, "U");
  if (self) self->SetVertexBuffer(state.GetLuaObject<RIRAVertexBuffer>(2, true));
  return 0;
}

int RIRAMesh::_setPenWidth(lua_State* L) {
  RIRALuaState state(L);
  if (RIRAMesh* self = Self<RIRAMesh>(state, "UN")) self->mPenWidth = state.GetValue<float>(2, 1.0f);
  return 0;
}

int RIRAMesh::_setPointSize(lua_State* L) {
  RIRALuaState state(L);
  if (RIRAMesh* self = Self<RIRAMesh>(state, "UN")) self->mPointSize = state.GetValue<float>(2, 1.0f);
  return 0;
}

int RIRAMesh::_setPrimType(lua_State* L) {
  RIRALuaState state(L);
  // A missing argument falls back to GL_POINTS.
  if (RIRAMesh* self = Self<RIRAMesh>(state, "UN")) self->mPrimType = state.GetValue<uint32_t>(2, GL_POINTS);
  return 0;
}

RIRAMeshDeck::RIRAMeshDeck() {
  RTTI_BEGIN(RIRAMeshDeck)
    RTTI_EXTEND(RIRAMesh)
  RTTI_END
  mDefaultShaderID = RIRAShaderMgr::MESH_DECK_SHADER;
}

// Starts from the zero box, so the result always holds the origin.
USBox RIRAMeshDeck::ComputeMaxBounds() {
  USBox bounds = ZeroBox();
  // Deck items are numbered from 1, so the loop runs from 1 through the item count.
  for (uint32_t item = 1; item <= mItems.Size(); ++item) bounds.GrowByBox(GetItemBounds(item));
  return bounds;
}

USBox RIRAMeshDeck::GetItemBounds(uint32_t index) {
  if (mItems.Size() == 0) return ZeroBox();
  // Wraps 1-based indices: with 3 items, index 3 maps to slot 2 and index 4 back to slot 0.
  return mItems[(index - 1) % mItems.Size()].mBounds;
}

void RIRAMeshDeck::ReserveItems(uint32_t count) {
  // Each item starts with an identity UV transform and zero bounds until a range is set.
  mItems.Init(count);
  for (uint32_t i = 0; i < mItems.Size(); ++i) {
    mItems[i].mUVTransform = IdentityAffine();
    mItems[i].mBounds = ZeroBox();
  }
}

bool RIRAMeshDeck::SetIndexRange(uint32_t item, uint32_t first, uint32_t last) {
  RIRAVertexBuffer* vertices = GetVertexBuffer();
  RIRAIndexBuffer* indices = GetIndexBuffer();
  if (!vertices || !indices || item >= mItems.Size()) return false;
  // The range is inclusive. With 6 indices, first 0 and last 5 pass, but last 6 fails and nothing
  // is changed.
  if (!(first < last) || last >= indices->GetIndexCount()) return false;
  RIRAMeshDeckItem& entry = mItems[item];
  entry.mFirst = first;
  entry.mLast = last;
  // Bounds come from the vertices that the last - first + 1 indices of the range refer to.
  entry.mBounds = vertices->ComputeIndexedBounds(indices->GetIndices() + first, last - first + 1);
  return true;
}

void RIRAMeshDeck::SetItemUVTransform(uint32_t item, const USAffine3D& transform) {
  if (item < mItems.Size()) mItems[item].mUVTransform = transform;
}

// Deck indices count from 1 and wrap past the last item. A range past the
// indices the buffer holds now draws nothing.
void RIRAMeshDeck::OnDrawIndexed(RIRAGfxDevice& device, uint32_t index) {
  if (mItems.Size() == 0) return;
  const RIRAMeshDeckItem& item = mItems[(index - 1) % mItems.Size()];
  device.SetUVTransform(item.mUVTransform);
  RIRAIndexBuffer* indices = GetIndexBuffer();
  if (!indices->Bind() || item.mLast >= indices->GetIndexCount()) return;
  // The count is inclusive and the offset is in 16-bit units: first 3 and last 8 draw 6 indices
  // from byte 6.
  DrawElements(device, item.mLast - item.mFirst + 1, item.mFirst * 2, "RIRAMeshDeck::OnDrawIndexed");
}

void RIRAMeshDeck::RegisterLuaFuncs(RIRALuaState& state) {
  RIRAMesh::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"reserve", _reserve},
    {"setIndexRange", _setIndexRange},
    {"setUVTransform", _setUVTransform},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

int RIRAMeshDeck::_reserve(lua_State* L) {
  RIRALuaState state(L);
  if (RIRAMeshDeck* self = Self<RIRAMeshDeck>(state, "UN")) self->ReserveItems(state.GetValue<uint32_t>(2, 0));
  return 0;
}

int RIRAMeshDeck::_setIndexRange(lua_State* L) {
  RIRALuaState state(L);
  RIRAMeshDeck* self = Self<RIRAMeshDeck>(state, "UNNN");
  if (!self) return 0;
  // Lua numbers are 1-based, so subtracting 1 makes item 1 slot 0. The index check then runs on
  // the 0-based value.
  uint32_t item = state.GetValue<uint32_t>(2, 1) - 1;
  if (!RIRALogMessages::CheckIndexPlusOne(item, self->GetItemCount(), state)) return 0;
  self->SetIndexRange(item, state.GetValue<uint32_t>(3, 1) - 1, state.GetValue<uint32_t>(4, 1) - 1);
  return 0;
}

// A copy of the transform's matrix as it is now: later moves do not reach the item.
int RIRAMeshDeck::_setUVTransform(lua_State* L) {
  RIRALuaState state(L);
  RIRAMeshDeck* self = Self<RIRAMeshDeck>(state, "UNU");
  if (!self) return 0;
  uint32_t item = state.GetValue<uint32_t>(2, 1) - 1;
  if (!RIRALogMessages::CheckIndexPlusOne(item, self->GetItemCount(), state)) return 0;
  RIRATransform* transform = state.GetLuaObject<RIRATransform>(3, true);
  if (!transform) return 0;
  // Brings the transform's matrix up to date before it is copied.
  transform->ForceUpdate();
  self->SetItemUVTransform(item, transform->GetLocalToWorldMtx());
  return 0;
}
