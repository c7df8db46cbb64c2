/*
 * Ties together a transform, a colour and a drawable deck item, plus optional grid, material,
 * shader, texture, remapper, UV transform and scissor rectangle, and files the result in a
 * partition by its world bounds. When the node manager updates the prop, OnDepNodeUpdate refreshes
 * colour and transform, then rebuilds the world bounds from the model bounds, which come from the
 * override box, the grid frame or the deck item, in that order. Only the remapper, UV transform
 * and shader are linked as dependency nodes, so only their changes reschedule the prop. Drawing
 * loads the graphics state, the UV transform and the world transform, then draws either one deck
 * item or each cell of the grid. The Lua bindings at the end each check for a prop as their first
 * argument and return nothing when it is missing.
 */
#include "RIRAProp.h"

#include "RIRADebugLines.h"
#include "RIRADeck.h"
#include "RIRADeckRemapper.h"
#include "RIRADeserializer.h"
#include "RIRADraw.h"
#include "RIRAGfxDevice.h"
#include "RIRAGrid.h"
#include "RIRAMaterial.h"
#include "RIRAPartition.h"
#include "RIRAPartitionResultBuffer.h"
#include "RIRAScissorRect.h"
#include "RIRASerializer.h"
#include "RIRAShader.h"
#include "RIRATexture.h"
#include "USSurfaceSampler2D.h"

#include <algorithm>
#include <cmath>

namespace {

// A box collapsed to the origin, used as the starting value wherever GetPropBounds may return
// without writing the box.
USBox ZeroBox() {
  USBox box;
  box.Init(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
  return box;
}

// Each axis is ordered on its own: min x 5 with max x 2 becomes 2 and 5, while y and z are left as
// they are.
void SortAxes(USBox& box) {
  if (box.mMin.mX > box.mMax.mX) std::swap(box.mMin.mX, box.mMax.mX);
  if (box.mMin.mY > box.mMax.mY) std::swap(box.mMin.mY, box.mMax.mY);
  if (box.mMin.mZ > box.mMax.mZ) std::swap(box.mMin.mZ, box.mMax.mZ);
}

// Turns one of the prop's own attribute indices into a full id, as used by the Lua constants and
// by the visibility link in _setParent.
uint32_t Attr(uint32_t index) {
  return RIRAAttrClass<RIRAProp>::Pack(index);
}

// A node the prop depends on: its changes reschedule the prop, the old one's
// no longer do. Given the node it holds, the prop still updates: the node may
// have changed without telling it.
template <typename T>
void ReplaceNodeRef(RIRAProp& prop, RIRALuaSharedPtr<T>& ref, T* node) {
  T* old = ref.Get();
  // Links change only when the node differs, with the old link cleared before the new one is set;
  // the update below is scheduled either way.
  if (old != node) {
    if (old) prop.ClearNodeLink(*old);
    if (node) prop.SetNodeLink(*node);
    ref.Set(prop, node);
  }
  prop.ScheduleUpdate();
}

}  // namespace

// Both boxes start as a point at the origin until the first bounds update.
RIRAProp::RIRAProp() {
  RTTI_BEGIN(RIRAProp)
    RTTI_EXTEND(RIRARenderable)
    RTTI_EXTEND(RIRATransform)
    RTTI_EXTEND(RIRAColor)
  RTTI_END
  mWorldBounds = ZeroBox();
  mBoundsOverride = ZeroBox();
}

RIRAProp::~RIRAProp() {
  // Each held reference is dropped through the same owner-aware Set that the setters use.
  mRemapper.Set(*this, nullptr);
  mUVTransform.Set(*this, nullptr);
  mScissorRect.Set(*this, nullptr);
  mDeck.Set(*this, nullptr);
  mGrid.Set(*this, nullptr);
  mMaterial.Set(*this, nullptr);
  mShader.Set(*this, nullptr);
  mTexture.Set(*this, nullptr);
}

// For example, flags 0b101 with flag 0b100 turned off gives 0b001.
void RIRAProp::SetFlag(uint32_t flag, bool on) {
  mFlags = on ? (mFlags | flag) : (mFlags & ~flag);
}

void RIRAProp::SetVisible(bool visible) {
  SetFlag(FLAGS_VISIBLE, visible);
}

void RIRAProp::SetDeck(RIRADeck* deck) {
  // The deck is held but not linked as a dependency, and no update is scheduled, so the world
  // bounds wait for the next update of the prop.
  mDeck.Set(*this, deck);
  // Without a deck the query mask is 0.
  mQueryMask = deck ? deck->GetContentMask() : 0;
}

void RIRAProp::SetGrid(RIRAGrid* grid) {
  mGrid.Set(*this, grid);
}

void RIRAProp::SetMaterial(RIRAMaterial* material) {
  mMaterial.Set(*this, material);
}

void RIRAProp::SetRemapper(RIRADeckRemapper* remapper) {
  ReplaceNodeRef(*this, mRemapper, remapper);
}

void RIRAProp::SetUVTransform(RIRATransformBase* transform) {
  ReplaceNodeRef(*this, mUVTransform, transform);
}

void RIRAProp::SetScissorRect(RIRAScissorRect* scissorRect) {
  mScissorRect.Set(*this, scissorRect);
}

void RIRAProp::SetPartition(RIRAPartition* partition) {
  // Null to null returns here, so mPartition is never dereferenced while null. mPartition is not
  // assigned in this method: the new partition is asked to insert the prop, or the current one to
  // remove it.
  if (partition == mPartition) return;
  if (partition) {
    partition->InsertProp(*this);
  } else {
    mPartition->RemoveProp(*this);
  }
}

// Expanded for sort, a grid prop sorts each cell that holds a tile on its
// own. A cell's bounds are its item's as drawn: scaled to the cell.
void RIRAProp::AddToSortBuffer(RIRAPartitionResultBuffer& buffer, uint32_t key) {
  RIRAGrid* grid = mGrid.Get();
  RIRADeck* deck = mDeck.Get();
  // Without the flag, a grid or a deck, the whole prop is a single result with sub id -1 at its
  // world position.
  if (!(mFlags & FLAGS_EXPAND_FOR_SORT) || !grid || !deck) {
    buffer.PushResult(*this, key, -1, mPriority, GetLocalToWorldMtx().GetTranslation(), mWorldBounds);
    return;
  }
  RIRACellCoord c0, c1;
  // A view that does not cross the prop's plane pushes nothing at all.
  if (!GetGridBoundsInView(c0, c1)) return;
  const USAffine3D& localToWorld = GetLocalToWorldMtx();
  USVec3D scale;
  scale.Init(grid->GetCellWidth(), grid->GetCellHeight(), 1.0f);
  for (int32_t y = c0.mY; y <= c1.mY; ++y) {
    for (int32_t x = c0.mX; x <= c1.mX; ++x) {
      // The tile is looked up at the wrapped cell, but the position uses the unwrapped one, so a
      // repeating grid yields one result per visible copy.
      RIRACellCoord wrapped = grid->WrapCellCoord(x, y);
      uint32_t tile = grid->GetTile(wrapped.mX, wrapped.mY);
      // Read as signed, tile 0 and any value with its top bit set are skipped.
      if (static_cast<int32_t>(tile) <= 0) continue;
      USVec2D center = grid->GetTilePoint(x, y, RIRAGridSpace::TILE_CENTER);
      USVec3D loc;
      loc.Init(center.mX, center.mY, 0.0f);
      // Scaled by the cell size, moved to the cell's centre, then taken to world space; for
      // example, a unit box in a 32 by 16 cell centred at (48, 8) spans 32 to 64 in x and 0 to 16
      // in y before the transform.
      USBox bounds = deck->GetBounds(tile, mRemapper.Get());
      bounds.ScaleByVec(scale);
      bounds.Offset(loc);
      bounds.Transform(localToWorld);
      localToWorld.Transform(loc);
      // The cell address becomes the sub id, which DrawGrid turns back into a cell.
      buffer.PushResult(*this, key, static_cast<int32_t>(grid->GetCellAddr(x, y)), mPriority, loc, bounds);
    }
  }
}

void RIRAProp::SetShader(RIRAShader* shader) {
  ReplaceNodeRef(*this, mShader, shader);
}

void RIRAProp::SetTexture(RIRAGfxState* texture) {
  mTexture.Set(*this, texture);
}

uint32_t RIRAProp::GetPropBounds(USBox& bounds) {
  // Override first, then grid, then deck; a prop with none of them has empty bounds and the box is
  // left untouched.
  if (mFlags & FLAGS_OVERRIDE_BOUNDS) {
    bounds = mBoundsOverride;
    return BOUNDS_OK;
  }
  if (RIRAGrid* grid = mGrid.Get()) {
    // A repeating grid covers everything, so no box is written.
    if (grid->GetRepeat()) return BOUNDS_GLOBAL;
    USRect frame = grid->GetFrame();
    // The grid frame has zero depth in z.
    bounds.Init(frame.mXMin, frame.mYMax, frame.mXMax, frame.mYMin, 0.0f, 0.0f);
    return BOUNDS_OK;
  }
  if (RIRADeck* deck = mDeck.Get()) {
    bounds = deck->GetBounds(mIndex, mRemapper.Get());
    return BOUNDS_OK;
  }
  return BOUNDS_EMPTY;
}

// RefreshWorldBounds only stores the bounds; this also refiles the prop in its partition under the
// new status.
void RIRAProp::UpdateWorldBounds() {
  RefreshWorldBounds();
  if (mPartition) mPartition->UpdateProp(*this, mBoundsStatus);
}

void RIRAProp::RefreshWorldBounds() {
  // For BOUNDS_GLOBAL the zero box passes through unchanged apart from the transform, and is
  // stored along with that status.
  USBox bounds = ZeroBox();
  uint32_t status = GetPropBounds(bounds);
  bounds.Transform(GetLocalToWorldMtx());
  StoreBounds(bounds, status);
}

// A box that is a single point holds nothing.
void RIRAProp::StoreBounds(const USBox& bounds, uint32_t status) {
  mWorldBounds = bounds;
  SortAxes(mWorldBounds);
  // Only an OK box is demoted: for example, a zero-size deck item transforms to a single point and
  // is filed as empty, while a grid frame, flat only in z, stays OK.
  if (status == BOUNDS_OK && mWorldBounds.mMin.mX == mWorldBounds.mMax.mX &&
      mWorldBounds.mMin.mY == mWorldBounds.mMax.mY && mWorldBounds.mMin.mZ == mWorldBounds.mMax.mZ) {
    status = BOUNDS_EMPTY;
  }
  mBoundsStatus = status;
}

// The given box is stored as world bounds without any transform.
void RIRAProp::UpdateBounds(const USBox& bounds, uint32_t status) {
  StoreBounds(bounds, status);
  if (mPartition) mPartition->UpdateProp(*this, mBoundsStatus);
}

void RIRAProp::OnDepNodeUpdate() {
  RIRAColor::OnDepNodeUpdate();
  RIRATransform::OnDepNodeUpdate();
  // Runs last because the bounds read the local-to-world matrix that the transform update has just
  // refreshed.
  UpdateWorldBounds();
}

bool RIRAProp::Inside(const USVec3D& point, float pad) {
  // The point is brought into model space, so it is tested against the untransformed bounds.
  USVec3D local = point;
  GetWorldToLocalMtx().Transform(local);
  USBox bounds = ZeroBox();
  uint32_t status = GetPropBounds(bounds);
  // Global always contains the point, empty never does.
  if (status == BOUNDS_GLOBAL) return true;
  if (status == BOUNDS_EMPTY) return false;
  SortAxes(bounds);
  // For example, bounds 0 to 10 with pad 1 accept a point at x -0.5.
  bounds.Inflate(pad);
  return bounds.Contains(local);
}

void RIRAProp::Draw(int32_t subPrimID) {
  // An invisible or deckless prop draws nothing and loads no device state.
  if (!IsVisible() || !mDeck.Get()) return;
  LoadGfxState();
  LoadUVTransform();
  if (mGrid.Get()) {
    DrawGrid(subPrimID);
  } else {
    DrawItem();
  }
}

// The deck's state first (a prop that draws without a deck has none), the
// prop's own material, shader and texture over it. A material with a shader
// decides texture, colour and render settings, each defaulting to the prop's,
// and binds its shader itself.
void RIRAProp::LoadGfxState() {
  RIRADeckGfxState state;
  if (RIRADeck* deck = mDeck.Get()) deck->GetGfxState(state);
  state.SetMaterial(mMaterial.Get());
  state.SetShader(mShader.Get());
  state.SetTexture(mTexture.Get());
  RIRAGfxDevice* device = RIRAGfxDevice::Get();
  RIRAMaterial* material = state.mMaterial;
  if (material && material->HasShader()) {
    // The device shader is cleared before the material's own state is applied.
    device->SetShader(nullptr, false);
    device->SetTextureOrNone(material->GetTexture(state.mTexture));
    device->SetPenColor(material->GetColor(GetFinalColor()));
    device->SetCullFunc(material->GetCullMode(mCullMode));
    device->SetDepthFunc(material->GetDepthTest(mDepthTest));
    device->SetDepthMask(material->GetDepthWrite(mDepthMask));
    device->SetBlendMode(material->GetBlendMode(mBlendMode));
    device->SetGfxState(material);
  } else {
    device->SetGfxState(state.mShader);
    device->SetTextureOrNone(state.mTexture);
    LoadRenderSettings();
  }
  // Loaded on both paths, so a prop never inherits the previous prop's rectangle.
  LoadScissorRect();
}

void RIRAProp::LoadUVTransform() {
  RIRAGfxDevice* device = RIRAGfxDevice::Get();
  if (RIRATransformBase* transform = mUVTransform.Get()) {
    device->SetUVTransform(transform->GetLocalToWorldMtx());
  } else {
    // Without a UV transform the device's is reset, so an earlier prop's UV transform is not
    // carried over.
    device->ResetUVTransform();
  }
}

void RIRAProp::LoadRenderSettings() {
  RIRAGfxDevice* device = RIRAGfxDevice::Get();
  // The pen colour is the final colour, after any inherited colour has been applied.
  device->SetPenColor(GetFinalColor());
  device->SetCullFunc(mCullMode);
  device->SetDepthFunc(mDepthTest);
  device->SetDepthMask(mDepthMask);
  device->SetBlendMode(mBlendMode);
}

// The prop's own rectangle, else the first one up the chain of owner layers.
void RIRAProp::LoadScissorRect() {
  RIRAGfxDevice* device = RIRAGfxDevice::Get();
  RIRAScissorRect* scissorRect = mScissorRect.Get();
  // The walk stops at the first rectangle it finds, so the nearest owner wins.
  for (RIRAProp* owner = GetOwner(); !scissorRect && owner; owner = owner->GetOwner()) {
    scissorRect = owner->mScissorRect.Get();
  }
  if (!scissorRect) {
    device->ClearScissorRect();
    return;
  }
  // The device's view-projection ends in window pixels, which its scissor takes.
  device->SetScissorRect(scissorRect->GetScissorRect(device->GetViewProjMtx()));
}

// A billboard keeps its place and turns to face the camera.
void RIRAProp::LoadWorldTransform() {
  RIRAGfxDevice* device = RIRAGfxDevice::Get();
  // Without the flag the plain local-to-world matrix is used.
  if (!(mFlags & FLAGS_BILLBOARD)) {
    device->SetVertexTransformAffine(RIRAGfxDevice::VTX_WORLD_TRANSFORM, GetLocalToWorldMtx());
    return;
  }
  const USMatrix4x4& camera = device->GetBillboardMtx();
  USAffine3D facing;
  for (uint32_t column = 0; column < 4; ++column) {
    // Copies the top three rows of each of the four columns of the camera matrix into the 3 by 4
    // affine, dropping each column's fourth row; for example, column 3 row 0 goes from camera
    // index 12 to facing index 9.
    for (uint32_t row = 0; row < 3; ++row) facing.m[column * 3 + row] = camera.m[column * 4 + row];
  }
  device->SetVertexTransformAffine(RIRAGfxDevice::VTX_WORLD_TRANSFORM, GetBillboardMtx(facing));
}

void RIRAProp::DrawItem() {
  LoadWorldTransform();
  // Draws the item at mIndex, passed through the remapper when one is set.
  mDeck.Get()->Draw(mIndex, mRemapper.Get());
}

// Each cell's tile drawn at the cell's centre, at the size of a cell; -1
// draws every cell in view, any other id the cell of that address.
void RIRAProp::DrawGrid(int32_t subPrimID) {
  RIRAGrid& grid = *mGrid.Get();
  RIRADeck& deck = *mDeck.Get();
  // The world transform is loaded once; each cell is placed by the offset and scaled to the cell
  // size in the deck call.
  LoadWorldTransform();
  float width = grid.GetCellWidth();
  float height = grid.GetCellHeight();
  RIRADeckRemapper* remapper = mRemapper.Get();
  // Any id other than -1 is read as a cell address, as pushed by AddToSortBuffer.
  if (subPrimID != -1) {
    RIRACellCoord coord = grid.GetCellCoord(static_cast<uint32_t>(subPrimID));
    USVec2D center = grid.GetTilePoint(coord.mX, coord.mY, RIRAGridSpace::TILE_CENTER);
    deck.DrawWithOffset(grid.GetTile(coord.mX, coord.mY), remapper, center.mX, center.mY, 0.0f, width, height, 1.0f);
    return;
  }
  RIRACellCoord c0, c1;
  if (!GetGridBoundsInView(c0, c1)) return;
  for (int32_t y = c0.mY; y <= c1.mY; ++y) {
    for (int32_t x = c0.mX; x <= c1.mX; ++x) {
      RIRACellCoord wrapped = grid.WrapCellCoord(x, y);
      USVec2D center = grid.GetTilePoint(x, y, RIRAGridSpace::TILE_CENTER);
      // Every cell in range is handed to the deck, including those whose tile is 0.
      deck.DrawWithOffset(grid.GetTile(wrapped.mX, wrapped.mY), remapper, center.mX, center.mY, 0.0f, width, height,
                          1.0f);
    }
  }
}

bool RIRAProp::GetGridBoundsInView(RIRACellCoord& c0, RIRACellCoord& c1) {
  USRect viewRect;
  // False when the view volume does not cross the prop's plane in model space; c0 and c1 are then
  // not written.
  if (!RIRAGfxDevice::Get()->GetViewVolume().GetXYSectRect(GetWorldToLocalMtx(), viewRect)) return false;
  USBox itemBounds = mDeck.Get()->GetMaxBounds();
  // The deck's largest item, in x and y only, is given to the grid together with the view
  // rectangle.
  USRect itemRect = {itemBounds.mMin.mX, itemBounds.mMax.mX, itemBounds.mMin.mY, itemBounds.mMax.mY};
  mGrid.Get()->GetBoundsInRect(viewRect, c0, c1, itemRect);
  return true;
}

void RIRAProp::DrawDebug(int32_t) {
  RIRADebugLines* lines = RIRADebugLines::Get();
  RIRAGfxDevice* device = RIRAGfxDevice::Get();
  RIRADraw::Bind();
  USBox bounds = ZeroBox();
  // Model bounds are drawn in the prop's space and only when they are a real box.
  if (lines->Bind(RIRADebugLines::PROP_MODEL_BOUNDS) && GetPropBounds(bounds) == BOUNDS_OK) {
    device->SetVertexTransformAffine(RIRAGfxDevice::VTX_WORLD_TRANSFORM, GetLocalToWorldMtx());
    RIRADraw::DrawBoxOutline(bounds);
  }
  if (lines->Bind(RIRADebugLines::PROP_WORLD_BOUNDS)) {
    // World bounds are already in world space, so the vertex transform is reset.
    device->ResetVertexTransform(RIRAGfxDevice::VTX_WORLD_TRANSFORM);
    RIRADraw::DrawBoxOutline(mWorldBounds);
  }
  if (mLevel) DrawPartitionCells();
}

// The sampler's local part becomes the prop's model space; no deck item hands
// it edges, with or without a grid.
void RIRAProp::GatherSurfaces(USSurfaceSampler2D& sampler) {
  if (mDeck.Get()) sampler.SetTransform(this);
}

namespace {

// A rectangle of a partition's plane, outlined in world space.
void DrawPlaneRect(const USRect& rect, uint32_t plane) {
  // A rectangle with zero width or height draws nothing.
  if ((rect.mXMax - rect.mXMin) * (rect.mYMax - rect.mYMin) == 0.0f) return;
  const float corners[4][2] = {
    {rect.mXMin, rect.mYMin}, {rect.mXMax, rect.mYMin}, {rect.mXMax, rect.mYMax}, {rect.mXMin, rect.mYMax}};
  USVec3D points[4];
  for (uint32_t i = 0; i < 4; ++i) {
    float a = corners[i][0], b = corners[i][1];
    switch (plane) {
      // In-plane coordinates (a, b) map to (a, 0, b) for XZ and (0, a, b) for YZ; any other plane
      // is taken as XY.
      case RIRAPartition::PLANE_XZ: points[i].Init(a, 0.0f, b); break;
      case RIRAPartition::PLANE_YZ: points[i].Init(0.0f, a, b); break;
      default: points[i].Init(a, b, 0.0f); break;
    }
  }
  for (uint32_t i = 0; i < 4; ++i) RIRADraw::DrawLine(points[i], points[(i + 1) % 4]);
}

}  // namespace

// The cell of the level that holds the centre of the world bounds, and the
// same grown by half a cell: what a gather of the level may reach.
void RIRAProp::DrawPartitionCells() {
  RIRADebugLines* lines = RIRADebugLines::Get();
  uint32_t plane = mPartition->GetPlane();
  USRect bounds = mPartition->Project(mWorldBounds);
  float size = mLevel->GetCellSize();
  int32_t x, y;
  // The centre is that of the world bounds projected onto the partition's plane.
  mLevel->LocToCell((bounds.mXMin + bounds.mXMax) * 0.5f, (bounds.mYMin + bounds.mYMax) * 0.5f, x, y);
  // For example, with cell size 4 and cell x 2 this spans 8 to 12, and the padded rectangle below
  // spans 6 to 14.
  USRect cell = {x * size, (x + 1) * size, y * size, (y + 1) * size};
  // Cells are drawn in world space, so the vertex transform is reset.
  RIRAGfxDevice::Get()->ResetVertexTransform(RIRAGfxDevice::VTX_WORLD_TRANSFORM);
  if (lines->Bind(RIRADebugLines::PARTITION_CELLS)) DrawPlaneRect(cell, plane);
  if (lines->Bind(RIRADebugLines::PARTITION_PADDED_CELLS)) {
    float half = size * 0.5f;
    DrawPlaneRect({cell.mXMin - half, cell.mXMax + half, cell.mYMin - half, cell.mYMax + half}, plane);
  }
}

bool RIRAProp::ApplyAttrOp(uint32_t attrID, RIRAAttrOp& op, uint32_t opCode) {
  // Colour ids go to the colour, ids that are not the prop's go to the transform, and only the
  // prop's own are handled below.
  if (RIRAAttrClass<RIRAColor>::Owns(attrID)) return RIRAColor::ApplyAttrOp(attrID, op, opCode);
  if (!RIRAAttrClass<RIRAProp>::Owns(attrID)) return RIRATransform::ApplyAttrOp(attrID, op, opCode);
  switch (RIRAAttrOp::GetIndex(attrID)) {
    case ATTR_PARTITION: {
      // Moving to the same partition returns early inside SetPartition.
      RIRAPartition* partition = op.Apply(mPartition, opCode, RIRAAttrOp::ATTR_READ_WRITE);
      SetPartition(partition);
      return true;
    }
    case ATTR_INDEX: {
      float index = op.Apply(static_cast<float>(mIndex), opCode, RIRAAttrOp::ATTR_READ_WRITE);
      // The index travels as a float and is truncated, so 3.7 gives 3.
      mIndex = static_cast<uint32_t>(static_cast<int64_t>(index));
      return true;
    }
    case ATTR_SHADER: {
      RIRAShader* shader = op.Apply(mShader.Get(), opCode, RIRAAttrOp::ATTR_READ_WRITE);
      // Set directly, without the dependency link that SetShader would add.
      mShader.Set(*this, shader);
      return true;
    }
    case ATTR_BLEND_MODE:
      mBlendMode = op.Apply(mBlendMode, opCode, RIRAAttrOp::ATTR_READ_WRITE);
      return true;
    case ATTR_VISIBLE: {
      float visible = op.Apply(IsVisible() ? 1.0f : 0.0f, opCode, RIRAAttrOp::ATTR_READ_WRITE);
      // Any nonzero value counts as visible.
      SetVisible(visible != 0.0f);
      return true;
    }
    default:
      return false;
  }
}

void RIRAProp::RegisterLuaClass(RIRALuaState& state) {
  RIRATransform::RegisterLuaClass(state);
  RIRAColor::RegisterLuaClass(state);
  // Attribute constants are packed ids, GL enums are exposed as they are, and 0 stands for
  // disabled depth testing and for no culling.
  state.SetConstants({
    {"ATTR_INDEX", Attr(ATTR_INDEX)},
    {"ATTR_PARTITION", Attr(ATTR_PARTITION)},
    {"ATTR_BLEND_MODE", Attr(ATTR_BLEND_MODE)},
    {"ATTR_VISIBLE", Attr(ATTR_VISIBLE)},
    {"INHERIT_FRAME", Attr(INHERIT_FRAME)},
    {"FRAME_TRAIT", Attr(FRAME_TRAIT)},
    {"BLEND_OPAQUE", RIRABlendMode::BLEND_OPAQUE},
    {"BLEND_NORMAL", RIRABlendMode::BLEND_NORMAL},
    {"BLEND_ADD", RIRABlendMode::BLEND_ADD},
    {"BLEND_MULTIPLY", RIRABlendMode::BLEND_MULTIPLY},
    {"BLEND_PREMULTIPLIED", RIRABlendMode::BLEND_PREMULTIPLIED},
    {"GL_ZERO", GL_ZERO},
    {"GL_ONE", GL_ONE},
    {"GL_SRC_COLOR", GL_SRC_COLOR},
    {"GL_ONE_MINUS_SRC_COLOR", GL_ONE_MINUS_SRC_COLOR},
    {"GL_SRC_ALPHA", GL_SRC_ALPHA},
    {"GL_ONE_MINUS_SRC_ALPHA", GL_ONE_MINUS_SRC_ALPHA},
    {"GL_DST_ALPHA", GL_DST_ALPHA},
    {"GL_ONE_MINUS_DST_ALPHA", GL_ONE_MINUS_DST_ALPHA},
    {"GL_DST_COLOR", GL_DST_COLOR},
    {"GL_ONE_MINUS_DST_COLOR", GL_ONE_MINUS_DST_COLOR},
    {"GL_SRC_ALPHA_SATURATE", GL_SRC_ALPHA_SATURATE},
    {"DEPTH_TEST_DISABLE", 0},
    {"DEPTH_TEST_NEVER", GL_NEVER},
    {"DEPTH_TEST_LESS", GL_LESS},
    {"DEPTH_TEST_EQUAL", GL_EQUAL},
    {"DEPTH_TEST_LESS_EQUAL", GL_LEQUAL},
    {"DEPTH_TEST_GREATER", GL_GREATER},
    {"DEPTH_TEST_NOTEQUAL", GL_NOTEQUAL},
    {"DEPTH_TEST_GREATER_EQUAL", GL_GEQUAL},
    {"DEPTH_TEST_ALWAYS", GL_ALWAYS},
    {"CULL_NONE", 0},
    {"CULL_ALL", GL_FRONT_AND_BACK},
    {"CULL_BACK", GL_BACK},
    {"CULL_FRONT", GL_FRONT},
  });
}

// The prop's functions are registered after the transform and colour functions.
void RIRAProp::RegisterLuaFuncs(RIRALuaState& state) {
  RIRATransform::RegisterLuaFuncs(state);
  RIRAColor::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"getBounds", _getBounds},
    {"getDims", _getDims},
    {"getGrid", _getGrid},
    {"getIndex", _getIndex},
    {"getPriority", _getPriority},
    {"getWorldBounds", _getWorldBounds},
    {"inside", _inside},
    {"setBillboard", _setBillboard},
    {"setBlendMode", _setBlendMode},
    {"setBounds", _setBounds},
    {"setCullMode", _setCullMode},
    {"setDeck", _setDeck},
    {"setDepthMask", _setDepthMask},
    {"setDepthTest", _setDepthTest},
    {"setExpandForSort", _setExpandForSort},
    {"setGrid", _setGrid},
    {"setGridScale", _setGridScale},
    {"setIndex", _setIndex},
    {"setMaterial", _setMaterial},
    {"setParent", _setParent},
    {"setPriority", _setPriority},
    {"setRemapper", _setRemapper},
    {"setScissorRect", _setScissorRect},
    {"setShader", _setShader},
    {"setTexture", _setTexture},
    {"setUVTransform", _setUVTransform},
    {"setVisible", _setVisible},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

// Deck and grid go by their member ids; nothing else of the prop is saved.
void RIRAProp::SerializeIn(RIRALuaState& state, RIRADeserializer& serializer) {
  // A missing field reads as id 0.
  RIRALuaObject* deck = serializer.MemberIDToObject(state.GetFieldValue<uint32_t>(-1, "mDeck", 0));
  // Set directly, so the query mask that SetDeck derives is not refreshed here.
  mDeck.Set(*this, deck ? deck->AsType<RIRADeck>() : nullptr);
  RIRALuaObject* grid = serializer.MemberIDToObject(state.GetFieldValue<uint32_t>(-1, "mGrid", 0));
  mGrid.Set(*this, grid ? grid->AsType<RIRAGrid>() : nullptr);
}

void RIRAProp::SerializeOut(RIRALuaState& state, RIRASerializer& serializer) {
  // Each id is pushed, then stored into the table that sits just below it on the stack.
  state.Push(serializer.AffirmMemberID(static_cast<RIRALuaObject*>(mDeck.Get())));
  lua_setfield(state, -2, "mDeck");
  state.Push(serializer.AffirmMemberID(static_cast<RIRALuaObject*>(mGrid.Get())));
  lua_setfield(state, -2, "mGrid");
}

namespace {

RIRAProp* Self(RIRALuaState& state) {
  // The first argument must be userdata; otherwise every binding returns no results.
  if (!state.CheckParams(1, "U")) return nullptr;
  return state.GetLuaObject<RIRAProp>(1, true);
}

// An object argument of class T: nil (or none) gives null, an object of the
// class itself; anything else answers false, and the reference stays as it is.
template <typename T>
bool ObjectArg(RIRALuaState& state, int index, T*& object) {
  object = state.GetLuaObject<T>(index, true);
  // For example, setDeck(nil) clears the deck, while setDeck(5) is refused and leaves it
  // unchanged.
  return object || lua_isnoneornil(state, index);
}

// setDeck and the other setters of one object reference.
template <typename T, void (RIRAProp::*kSet)(T*)>
int SetObjectRef(lua_State* L) {
  // The setter is chosen at compile time; the binding always returns no results.
  RIRALuaState state(L);
  RIRAProp* self = Self(state);
  T* object;
  if (self && ObjectArg(state, 2, object)) (self->*kSet)(object);
  return 0;
}

// The bounds of the prop's item, when it has a box.
bool ValidBounds(RIRAProp& prop, USBox& bounds) {
  bounds = ZeroBox();
  return prop.GetPropBounds(bounds) == RIRAProp::BOUNDS_OK;
}

}  // namespace

int RIRAProp::_getBounds(lua_State* L) {
  RIRALuaState state(L);
  RIRAProp* self = Self(state);
  USBox bounds;
  // Nothing is returned unless the model bounds are a real box.
  if (!self || !ValidBounds(*self, bounds)) return 0;
  // Model-space min x, y, z, then max x, y, z.
  for (float value : {bounds.mMin.mX, bounds.mMin.mY, bounds.mMin.mZ, bounds.mMax.mX, bounds.mMax.mY,
                      bounds.mMax.mZ}) {
    state.Push(value);
  }
  return 6;
}

int RIRAProp::_getDims(lua_State* L) {
  RIRALuaState state(L);
  RIRAProp* self = Self(state);
  USBox bounds;
  if (!self || !ValidBounds(*self, bounds)) return 0;
  // Extents per axis; for example, min 1 and max 4 give 3.
  state.Push(bounds.mMax.mX - bounds.mMin.mX);
  state.Push(bounds.mMax.mY - bounds.mMin.mY);
  state.Push(bounds.mMax.mZ - bounds.mMin.mZ);
  return 3;
}

int RIRAProp::_getGrid(lua_State* L) {
  RIRALuaState state(L);
  RIRAProp* self = Self(state);
  if (!self || !self->mGrid.Get()) return 0;
  state.Push(static_cast<RIRALuaObject*>(self->mGrid.Get()));
  return 1;
}

int RIRAProp::_getIndex(lua_State* L) {
  RIRALuaState state(L);
  RIRAProp* self = Self(state);
  if (!self) return 0;
  state.Push(self->mIndex);
  return 1;
}

int RIRAProp::_getPriority(lua_State* L) {
  RIRALuaState state(L);
  RIRAProp* self = Self(state);
  // An unset priority returns nothing instead of the marker value.
  if (!self || self->mPriority == UNSET_PRIORITY) return 0;
  state.Push(self->mPriority);
  return 1;
}

// Only for a prop in a partition, and not while it is filed as global or empty.
int RIRAProp::_getWorldBounds(lua_State* L) {
  RIRALuaState state(L);
  RIRAProp* self = Self(state);
  if (!self || !self->mPartition) return 0;
  // Forced first so the bounds reflect any change still waiting in the scheduler.
  self->ForceUpdate();
  if (self->mPartition->IsGlobal(*self) || self->mPartition->IsEmpty(*self)) return 0;
  const USBox& bounds = self->mWorldBounds;
  for (float value : {bounds.mMin.mX, bounds.mMin.mY, bounds.mMin.mZ, bounds.mMax.mX, bounds.mMax.mY, bounds.mMax.mZ}) {
    state.Push(value);
  }
  return 6;
}

int RIRAProp::_inside(lua_State* L) {
  RIRALuaState state(L);
  RIRAProp* self = Self(state);
  if (!self) return 0;
  USVec3D point;
  // Missing coordinates default to 0, as does the pad below.
  point.Init(state.GetValue<float>(2, 0.0f), state.GetValue<float>(3, 0.0f), state.GetValue<float>(4, 0.0f));
  state.Push(self->Inside(point, state.GetValue<float>(5, 0.0f)));
  return 1;
}

int RIRAProp::_setBillboard(lua_State* L) {
  RIRALuaState state(L);
  if (RIRAProp* self = Self(state)) self->SetFlag(FLAGS_BILLBOARD, state.GetValue<bool>(2, false));
  return 0;
}

// Two numbers are factors; one is a preset; none is normal blending.
int RIRAProp::_setBlendMode(lua_State* L) {
  RIRALuaState state(L);
  RIRAProp* self = Self(state);
  if (!self) return 0;
  // Two numbers are used as source and destination factors.
  if (state.IsType(2, LUA_TNUMBER) && state.IsType(3, LUA_TNUMBER)) {
    self->mBlendMode.SetBlend(state.GetValue<uint32_t>(2, 0), state.GetValue<uint32_t>(3, 0));
  } else {
    self->mBlendMode.SetPreset(state.GetValue<uint32_t>(2, RIRABlendMode::BLEND_NORMAL));
  }
  // Scheduled so the change is picked up by the next update.
  self->ScheduleUpdate();
  return 0;
}

int RIRAProp::_setBounds(lua_State* L) {
  RIRALuaState state(L);
  RIRAProp* self = Self(state);
  if (!self) return 0;
  // Six numbers set the override; anything else turns it off, so the bounds come from grid or deck
  // again.
  if (state.CheckLuaParams(2, "NNNNNN", false)) {
    float v[6];
    for (int i = 0; i < 6; ++i) v[i] = state.GetValue<float>(2 + i, 0.0f);
    self->mBoundsOverride.mMin.Init(v[0], v[1], v[2]);
    self->mBoundsOverride.mMax.Init(v[3], v[4], v[5]);
    self->SetFlag(FLAGS_OVERRIDE_BOUNDS, true);
  } else {
    self->SetFlag(FLAGS_OVERRIDE_BOUNDS, false);
  }
  // Scheduled so the world bounds are rebuilt from the new source.
  self->ScheduleUpdate();
  return 0;
}

int RIRAProp::_setCullMode(lua_State* L) {
  RIRALuaState state(L);
  // The default 0 matches the CULL_NONE constant.
  if (RIRAProp* self = Self(state)) self->mCullMode = state.GetValue<uint32_t>(2, 0);
  return 0;
}

int RIRAProp::_setDeck(lua_State* L) {
  return SetObjectRef<RIRADeck, &RIRAProp::SetDeck>(L);
}

int RIRAProp::_setDepthMask(lua_State* L) {
  RIRALuaState state(L);
  // With no argument, depth writes are on.
  if (RIRAProp* self = Self(state)) self->mDepthMask = state.GetValue<bool>(2, true);
  return 0;
}

int RIRAProp::_setDepthTest(lua_State* L) {
  RIRALuaState state(L);
  // The default 0 matches DEPTH_TEST_DISABLE.
  if (RIRAProp* self = Self(state)) self->mDepthTest = state.GetValue<uint32_t>(2, 0);
  return 0;
}

int RIRAProp::_setExpandForSort(lua_State* L) {
  RIRALuaState state(L);
  if (RIRAProp* self = Self(state)) self->SetFlag(FLAGS_EXPAND_FOR_SORT, state.GetValue<bool>(2, false));
  return 0;
}

// Nil or anything but a grid leaves the grid as it was.
int RIRAProp::_setGrid(lua_State* L) {
  RIRALuaState state(L);
  RIRAProp* self = Self(state);
  RIRAGrid* grid = self ? state.GetLuaObject<RIRAGrid>(2, true) : nullptr;
  if (grid) self->SetGrid(grid);
  return 0;
}

int RIRAProp::_setGridScale(lua_State* L) {
  RIRALuaState state(L);
  RIRAProp* self = Self(state);
  if (!self) return 0;
  // Both factors default to 1; no update is scheduled.
  self->mGridScale[0] = state.GetValue<float>(2, 1.0f);
  self->mGridScale[1] = state.GetValue<float>(3, 1.0f);
  return 0;
}

int RIRAProp::_setIndex(lua_State* L) {
  RIRALuaState state(L);
  RIRAProp* self = Self(state);
  if (!self) return 0;
  // With no argument the index is 1; the update is scheduled because the bounds depend on the item
  // index.
  self->mIndex = state.GetValue<uint32_t>(2, 1);
  self->ScheduleUpdate();
  return 0;
}

int RIRAProp::_setMaterial(lua_State* L) {
  return SetObjectRef<RIRAMaterial, &RIRAProp::SetMaterial>(L);
}

// Transform, colour and visibility all follow the parent; nil unlinks them.
int RIRAProp::_setParent(lua_State* L) {
  RIRALuaState state(L);
  RIRAProp* self = Self(state);
  RIRANode* parent;
  if (!self || !ObjectArg(state, 2, parent)) return 0;
  // Each pair links the prop's inherit attribute to the parent's trait; visibility links to the
  // parent's visibility attribute.
  const uint32_t links[][2] = {
    {RIRAColor::AttrID(RIRAColor::INHERIT_COLOR), RIRAColor::AttrID(RIRAColor::COLOR_TRAIT)},
    {RIRATransform::AttrID(RIRATransform::INHERIT_TRANSFORM),
     RIRATransformBase::AttrID(RIRATransformBase::TRANSFORM_TRAIT)},
    {Attr(ATTR_VISIBLE), Attr(ATTR_VISIBLE)},
  };
  for (const auto& link : links) {
    // The parent is null only for nil; an argument that is not a node was already refused above.
    if (parent) {
      self->SetAttrLink(link[0], parent, link[1]);
    } else {
      self->ClearAttrLink(link[0]);
    }
  }
  return 0;
}

int RIRAProp::_setPriority(lua_State* L) {
  RIRALuaState state(L);
  RIRAProp* self = Self(state);
  if (!self) return 0;
  // A non-number argument resets the priority to unset.
  self->mPriority = state.IsType(2, LUA_TNUMBER) ? state.GetValue<int>(2, 0) : UNSET_PRIORITY;
  return 0;
}

int RIRAProp::_setShader(lua_State* L) {
  return SetObjectRef<RIRAShader, &RIRAProp::SetShader>(L);
}

// Returns the texture that is set, if any.
int RIRAProp::_setTexture(lua_State* L) {
  RIRALuaState state(L);
  RIRAProp* self = Self(state);
  if (!self) return 0;
  // Argument 2 is turned into a texture by AffirmTexture; whatever it returns, null included,
  // replaces the current texture.
  self->SetTexture(RIRATexture::AffirmTexture(state, 2));
  if (!self->mTexture.Get()) return 0;
  state.Push(static_cast<RIRALuaObject*>(self->mTexture.Get()));
  return 1;
}

int RIRAProp::_setVisible(lua_State* L) {
  RIRALuaState state(L);
  // With no argument the prop becomes visible.
  if (RIRAProp* self = Self(state)) self->SetVisible(state.GetValue<bool>(2, true));
  return 0;
}

int RIRAProp::_setRemapper(lua_State* L) {
  return SetObjectRef<RIRADeckRemapper, &RIRAProp::SetRemapper>(L);
}

int RIRAProp::_setUVTransform(lua_State* L) {
  return SetObjectRef<RIRATransformBase, &RIRAProp::SetUVTransform>(L);
}

int RIRAProp::_setScissorRect(lua_State* L) {
  return SetObjectRef<RIRAScissorRect, &RIRAProp::SetScissorRect>(L);
}
