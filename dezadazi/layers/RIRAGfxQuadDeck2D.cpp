/*
 * Implements three decks that draw textured 2D quads through a quad brush. One shows a single quad
 * for every index, one holds an array of quads chosen by index, and one is a list deck whose items
 * are runs of pairs, each joining a UV quad to a vertex quad. Shared helpers build quads from Lua
 * arguments, prepare the graphics device before a draw and check 1-based slots. Lua fills each
 * deck by reserving arrays and then setting entries. Changes to vertex quads mark the max bounds
 * dirty, while changes to UVs do not, since UVs never enter the bounds.
 */
#include "RIRAGfxQuadDeck2D.h"

#include "RIRADeckRemapper.h"
#include "RIRAGfxDevice.h"
#include "RIRALogMessages.h"
#include "RIRATransform.h"
#include "USAffine3D.h"
#include "USRect.h"

namespace RIRAQuadDeck {

USBox ZeroBox() {
  USBox box;
  box.Init(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
  return box;
}

USBox FlatBox(const USRect& rect) {
  USBox box;
  // The box is flat, with z 0 at both ends.
  box.mMin.Init(rect.mXMin, rect.mYMin, 0.0f);
  box.mMax.Init(rect.mXMax, rect.mYMax, 0.0f);
  return box;
}

USQuad RectQuad(float xMin, float yMin, float xMax, float yMax) {
  USQuad quad;
  // Corners run (xMin, yMax), (xMax, yMax), (xMax, yMin), (xMin, yMin).
  quad.mV[0] = {xMin, yMax};
  quad.mV[1] = {xMax, yMax};
  quad.mV[2] = {xMax, yMin};
  quad.mV[3] = {xMin, yMin};
  return quad;
}

USQuad ReadRectQuad(RIRALuaState& state, int index) {
  // Reads xMin, yMin, xMax and yMax from four consecutive arguments; a missing one counts as 0.
  return RectQuad(state.GetValue<float>(index, 0.0f), state.GetValue<float>(index + 1, 0.0f),
                  state.GetValue<float>(index + 2, 0.0f), state.GetValue<float>(index + 3, 0.0f));
}

USQuad ReadQuad(RIRALuaState& state, int index) {
  USQuad quad;
  for (int corner = 0; corner < 4; ++corner) {
    // Corner k takes its x from argument index + 2k and its y from the argument after it.
    quad.mV[corner] = {state.GetValue<float>(index + corner * 2, 0.0f),
                       state.GetValue<float>(index + corner * 2 + 1, 0.0f)};
  }
  return quad;
}

RIRAGfxDevice& PrepareDevice() {
  // The DrawIndex methods call this before drawing, so the device uses the quad brush's vertex
  // format and these matrix and UV settings.
  RIRAGfxDevice& device = *RIRAGfxDevice::Get();
  RIRAQuadBrush::BindVertexFormat(device);
  device.SetVertexMtxSpan(0, 3);
  device.SetUVTransformMode(0, 1);
  return device;
}

const USAffine3D* ForcedMtx(RIRALuaState& state, int index) {
  RIRATransform* transform = state.GetLuaObject<RIRATransform>(index, true);
  if (!transform) return nullptr;
  // Forcing the update makes the returned matrix current; the function returns null when no
  // transform is found at the argument.
  transform->ForceUpdate();
  return &transform->GetLocalToWorldMtx();
}

bool CheckedSlot(RIRALuaState& state, int index, uint32_t count, uint32_t& position) {
  // A Lua slot of 1 becomes position 0, and a missing slot also gives 0; the position is written
  // even when the check fails.
  position = state.GetValue<uint32_t>(index, 1) - 1;
  return RIRALogMessages::CheckIndexPlusOne(position, count, state);
}

const QuadArgs kCornerArgs = {"UNNNNNNNN", "UNNNNNNNNN", ReadQuad};
const QuadArgs kRectArgs = {"UNNNN", "UNNNNN", ReadRectQuad};

}  // namespace RIRAQuadDeck

using namespace RIRAQuadDeck;

namespace {

USRect QuadBounds(const USQuad& quad) {
  USRect rect;
  quad.GetBounds(rect);
  return rect;
}

void InitBrush(RIRAQuadBrush& brush) {
  // The default is a unit square centred on the origin. Its UV rect runs v from 1 to 0, so the
  // corner at (-0.5, 0.5) gets UV (0, 0) and the corner at (-0.5, -0.5) gets UV (0, 1).
  brush.SetVertQuad(RectQuad(-0.5f, -0.5f, 0.5f, 0.5f));
  brush.SetUVQuad(RectQuad(0.0f, 1.0f, 1.0f, 0.0f));
}

}  // namespace

// One quad for every index.

RIRAGfxQuad2D::RIRAGfxQuad2D() {
  RTTI_BEGIN(RIRAGfxQuad2D)
    RTTI_EXTEND(RIRADeck)
  RTTI_END
  InitBrush(mQuad);
  mContentMask = 1;
}

// The index and the z scale are ignored, since every item is the same flat quad.
void RIRAGfxQuad2D::DrawIndex(uint32_t, float xOff, float yOff, float zOff, float xScl, float yScl, float) {
  PrepareDevice();
  mQuad.DrawScaled(xOff, yOff, zOff, xScl, yScl);
}

USBox RIRAGfxQuad2D::GetItemBounds(uint32_t) {
  // Every index has the bounds of the one vertex quad.
  return FlatBox(QuadBounds(mQuad.GetVerts()));
}

void RIRAGfxQuad2D::SetQuad(const USQuad& quad) {
  mQuad.SetVertQuad(quad);
  SetBoundsDirty();
}

void RIRAGfxQuad2D::SetUVQuad(const USQuad& quad) {
  mQuad.SetUVQuad(quad);
}

void RIRAGfxQuad2D::Transform(const USAffine3D& mtx) {
  mQuad.TransformVerts(mtx);
  SetBoundsDirty();
}

void RIRAGfxQuad2D::TransformUV(const USAffine3D& mtx) {
  mQuad.TransformUVs(mtx);
}

void RIRAGfxQuad2D::RegisterLuaClass(RIRALuaState& state) {
  RIRADeck::RegisterLuaClass(state);
  state.SetConstants({
    {"FILTER_POINT", 0x2600},
    {"FILTER_BILERP", 0x2601},
  });
}

void RIRAGfxQuad2D::RegisterLuaFuncs(RIRALuaState& state) {
  RIRADeck::RegisterLuaFuncs(state);
  using Deck = RIRAGfxQuad2D;
  static const luaL_Reg kFunctions[] = {
    {"setQuad", SetFromLua<Deck, kCornerArgs, &Deck::SetQuad>},
    {"setRect", SetFromLua<Deck, kRectArgs, &Deck::SetQuad>},
    {"setUVQuad", SetFromLua<Deck, kCornerArgs, &Deck::SetUVQuad>},
    {"setUVRect", SetFromLua<Deck, kRectArgs, &Deck::SetUVQuad>},
    {"transform", TransformFromLua<Deck, &Deck::Transform>},
    {"transformUV", TransformFromLua<Deck, &Deck::TransformUV>},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

// An array of quads chosen by index; an index beyond the count wraps.

RIRAGfxQuadDeck2D::RIRAGfxQuadDeck2D() {
  RTTI_BEGIN(RIRAGfxQuadDeck2D)
    RTTI_EXTEND(RIRADeck)
  RTTI_END
  mContentMask = 1;
}

// The origin is always inside.
USBox RIRAGfxQuadDeck2D::ComputeMaxBounds() {
  USRect rect = {0.0f, 0.0f, 0.0f, 0.0f};
  for (uint32_t i = 0; i < mQuads.Size(); ++i) rect.Grow(mQuads[i].GetVtxBounds());
  return FlatBox(rect);
}

void RIRAGfxQuadDeck2D::DrawIndex(uint32_t index, float xOff, float yOff, float zOff, float xScl, float yScl,
                                  float) {
  PrepareDevice();
  // The device is prepared even when there are no quads, and then nothing is drawn.
  if (!mQuads.Size()) return;
  // Indices count from 1 and wrap: with 3 quads, index 5 draws quad 1 and index 4 draws quad 0.
  mQuads[(index - 1) % mQuads.Size()].DrawScaled(xOff, yOff, zOff, xScl, yScl);
}

USBox RIRAGfxQuadDeck2D::GetItemBounds(uint32_t index) {
  if (!mQuads.Size()) return ZeroBox();
  return FlatBox(mQuads[(index - 1) % mQuads.Size()].GetVtxBounds());
}

void RIRAGfxQuadDeck2D::Reserve(uint32_t count) {
  mQuads.Init(count);
  // Reserving resets every quad to the default square and UVs, discarding earlier ones.
  for (uint32_t i = 0; i < mQuads.Size(); ++i) InitBrush(mQuads[i]);
}

void RIRAGfxQuadDeck2D::SetQuad(uint32_t id, const USQuad& quad) {
  // Ids here are 0-based, and an id past the array is ignored.
  if (id >= mQuads.Size()) return;
  mQuads[id].SetVertQuad(quad);
  SetBoundsDirty();
}

void RIRAGfxQuadDeck2D::SetUVQuad(uint32_t id, const USQuad& quad) {
  if (id < mQuads.Size()) mQuads[id].SetUVQuad(quad);
}

void RIRAGfxQuadDeck2D::Transform(const USAffine3D& mtx) {
  for (uint32_t i = 0; i < mQuads.Size(); ++i) mQuads[i].TransformVerts(mtx);
  SetBoundsDirty();
}

void RIRAGfxQuadDeck2D::TransformUV(const USAffine3D& mtx) {
  for (uint32_t i = 0; i < mQuads.Size(); ++i) mQuads[i].TransformUVs(mtx);
}

void RIRAGfxQuadDeck2D::RegisterLuaFuncs(RIRALuaState& state) {
  RIRADeck::RegisterLuaFuncs(state);
  using Deck = RIRAGfxQuadDeck2D;
  static const luaL_Reg kFunctions[] = {
    {"getRect", _getRect},
    {"getUVQuad", _getUVQuad},
    {"reserve", ReserveFromLua<Deck, &Deck::Reserve>},
    {"setQuad", SetSlotFromLua<Deck, kCornerArgs, &Deck::Size, &Deck::SetQuad>},
    {"setRect", SetSlotFromLua<Deck, kRectArgs, &Deck::Size, &Deck::SetQuad>},
    {"setUVQuad", SetSlotFromLua<Deck, kCornerArgs, &Deck::Size, &Deck::SetUVQuad>},
    {"setUVRect", SetSlotFromLua<Deck, kRectArgs, &Deck::Size, &Deck::SetUVQuad>},
    {"transform", TransformFromLua<Deck, &Deck::Transform>},
    {"transformUV", TransformFromLua<Deck, &Deck::TransformUV>},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

int RIRAGfxQuadDeck2D::_getRect(lua_State* L) {
  RIRALuaState state(L);
  RIRAGfxQuadDeck2D* self = CheckedSelf<RIRAGfxQuadDeck2D>(state, "UN");
  if (!self) return 0;
  uint32_t position = state.GetValue<uint32_t>(2, 1) - 1;
  // Positions past the array return nothing; otherwise the call returns four values in the order
  // xMin, yMin, xMax, yMax.
  if (position >= self->mQuads.Size()) return 0;
  USRect rect = self->mQuads[position].GetVtxBounds();
  for (float value : {rect.mXMin, rect.mYMin, rect.mXMax, rect.mYMax}) state.Push(value);
  return 4;
}

int RIRAGfxQuadDeck2D::_getUVQuad(lua_State* L) {
  RIRALuaState state(L);
  RIRAGfxQuadDeck2D* self = CheckedSelf<RIRAGfxQuadDeck2D>(state, "UN");
  uint32_t position;
  if (!self || !CheckedSlot(state, 2, self->mQuads.Size(), position)) return 0;
  // Pushes eight numbers, x then y for each corner in order.
  for (const USVec2D& corner : self->mQuads[position].GetUVs().mV) {
    state.Push(corner.mX);
    state.Push(corner.mY);
  }
  return 8;
}

// Sprites of several quads. Ids in pairs were below their arrays' sizes when
// set; an array reserved again with fewer entries leaves them pointing past
// its end, and such pairs are skipped, never read.

RIRAGfxQuadListDeck2D::RIRAGfxQuadListDeck2D() {
  RTTI_BEGIN(RIRAGfxQuadListDeck2D)
    RTTI_EXTEND(RIRADeck)
  RTTI_END
  mContentMask = 1;
}

const RIRAGfxQuadListDeck2D::SpriteList* RIRAGfxQuadListDeck2D::GetList(uint32_t index) const {
  // Lists wrap like the quads of the array deck: with 2 lists, index 3 gives list 0.
  if (!mSprites.Size()) return nullptr;
  return &mSprites[(index - 1) % mSprites.Size()];
}

const RIRAGfxQuadListDeck2D::Pair* RIRAGfxQuadListDeck2D::GetPair(uint32_t position) const {
  if (!mPairs.Size()) return nullptr;
  // Positions wrap over the pair array, so a run may continue from the last pair to the first.
  const Pair& pair = mPairs[position % mPairs.Size()];
  if (pair.mUVQuadID >= mUVQuads.Size() || pair.mQuadID >= mQuads.Size()) return nullptr;
  return &pair;
}

USBox RIRAGfxQuadListDeck2D::ComputeMaxBounds() {
  // Covers every vertex quad, including quads no pair uses, plus the origin.
  USRect rect = {0.0f, 0.0f, 0.0f, 0.0f};
  for (uint32_t i = 0; i < mQuads.Size(); ++i) rect.Grow(QuadBounds(mQuads[i]));
  return FlatBox(rect);
}

void RIRAGfxQuadListDeck2D::DrawIndex(uint32_t index, float xOff, float yOff, float zOff, float xScl, float yScl,
                                      float) {
  const SpriteList* list = GetList(index);
  if (!list) return;
  PrepareDevice();
  // One brush is reused, and each valid pair sets both of its quads before drawing.
  RIRAQuadBrush brush;
  for (uint32_t k = 0; k < list->mTotalPairs; ++k) {
    const Pair* pair = GetPair(list->mBasePair + k);
    if (!pair) continue;
    brush.SetUVQuad(mUVQuads[pair->mUVQuadID]);
    brush.SetVertQuad(mQuads[pair->mQuadID]);
    brush.DrawScaled(xOff, yOff, zOff, xScl, yScl);
  }
}

USBox RIRAGfxQuadListDeck2D::GetItemBounds(uint32_t index) {
  const SpriteList* list = GetList(index);
  if (!list) return ZeroBox();
  // The first valid pair seeds the rect, so the origin is not forced in; with no valid pair, the
  // zero box remains.
  bool found = false;
  USRect rect = {0.0f, 0.0f, 0.0f, 0.0f};
  for (uint32_t k = 0; k < list->mTotalPairs; ++k) {
    const Pair* pair = GetPair(list->mBasePair + k);
    if (!pair) continue;
    USRect bounds = QuadBounds(mQuads[pair->mQuadID]);
    if (found) {
      rect.Grow(bounds);
    } else {
      rect = bounds;
      found = true;
    }
  }
  return FlatBox(rect);
}

bool RIRAGfxQuadListDeck2D::Inside(uint32_t indexWord, RIRADeckRemapper* remapper, const USVec3D& point) {
  // With at least one list, GetList cannot return null in the loop below.
  if (!mSprites.Size()) return false;
  if (remapper) indexWord = remapper->Remap(indexWord);
  const SpriteList* list = GetList(indexWord & INDEX_MASK);
  for (uint32_t k = 0; k < list->mTotalPairs; ++k) {
    const Pair* pair = GetPair(list->mBasePair + k);
    // The point is tested against each quad, not the item's bounding rect, so a point in a gap
    // between quads is outside.
    if (pair && mQuads[pair->mQuadID].Contains(point.mX, point.mY)) return true;
  }
  return false;
}

void RIRAGfxQuadListDeck2D::ReserveLists(uint32_t count) {
  mSprites.Init(count);
  // Every list starts empty, with base 0 and no pairs.
  for (uint32_t i = 0; i < mSprites.Size(); ++i) mSprites[i] = {0, 0};
}

void RIRAGfxQuadListDeck2D::ReservePairs(uint32_t count) {
  mPairs.Init(count);
  // Every pair starts pointing at UV quad 0 and vertex quad 0.
  for (uint32_t i = 0; i < mPairs.Size(); ++i) mPairs[i] = {0, 0};
}

void RIRAGfxQuadListDeck2D::ReserveQuads(uint32_t count) {
  mQuads.Init(count);
  // New quads collapse to the origin until set.
  for (uint32_t i = 0; i < mQuads.Size(); ++i) mQuads[i] = RectQuad(0.0f, 0.0f, 0.0f, 0.0f);
}

void RIRAGfxQuadListDeck2D::ReserveUVQuads(uint32_t count) {
  mUVQuads.Init(count);
  for (uint32_t i = 0; i < mUVQuads.Size(); ++i) mUVQuads[i] = RectQuad(0.0f, 0.0f, 0.0f, 0.0f);
}

void RIRAGfxQuadListDeck2D::SetList(uint32_t id, uint32_t basePair, uint32_t totalPairs) {
  if (!mSprites.Size() || !mPairs.Size()) return;
  // The list id and base pair wrap rather than being rejected, and the count is not bounded: with
  // 4 pairs, base 2 and 3 pairs, the list uses pairs 2, 3 and 0.
  mSprites[id % mSprites.Size()] = {basePair % mPairs.Size(), totalPairs};
}

void RIRAGfxQuadListDeck2D::SetPair(uint32_t id, uint32_t uvQuadID, uint32_t quadID) {
  // The pair is set only when all three ids are in range; otherwise nothing changes.
  if (id < mPairs.Size() && uvQuadID < mUVQuads.Size() && quadID < mQuads.Size()) mPairs[id] = {uvQuadID, quadID};
}

void RIRAGfxQuadListDeck2D::SetQuad(uint32_t id, const USQuad& quad) {
  if (id >= mQuads.Size()) return;
  mQuads[id] = quad;
  SetBoundsDirty();
}

void RIRAGfxQuadListDeck2D::SetUVQuad(uint32_t id, const USQuad& quad) {
  if (id < mUVQuads.Size()) mUVQuads[id] = quad;
}

void RIRAGfxQuadListDeck2D::SetRect(uint32_t id, const USRect& rect) {
  // The rect becomes a quad with RectQuad's corner order.
  SetQuad(id, RectQuad(rect.mXMin, rect.mYMin, rect.mXMax, rect.mYMax));
}

void RIRAGfxQuadListDeck2D::SetUVRect(uint32_t id, const USRect& rect) {
  SetUVQuad(id, RectQuad(rect.mXMin, rect.mYMin, rect.mXMax, rect.mYMax));
}

void RIRAGfxQuadListDeck2D::Transform(const USAffine3D& mtx) {
  // Only vertex quads move here; TransformUV moves the UV quads and leaves the bounds alone.
  for (uint32_t i = 0; i < mQuads.Size(); ++i) mQuads[i].Transform(mtx);
  SetBoundsDirty();
}

void RIRAGfxQuadListDeck2D::TransformUV(const USAffine3D& mtx) {
  for (uint32_t i = 0; i < mUVQuads.Size(); ++i) mUVQuads[i].Transform(mtx);
}

void RIRAGfxQuadListDeck2D::RegisterLuaFuncs(RIRALuaState& state) {
  RIRADeck::RegisterLuaFuncs(state);
  using Deck = RIRAGfxQuadListDeck2D;
  static const luaL_Reg kFunctions[] = {
    {"reserveLists", ReserveFromLua<Deck, &Deck::ReserveLists>},
    {"reservePairs", ReserveFromLua<Deck, &Deck::ReservePairs>},
    {"reserveQuads", ReserveFromLua<Deck, &Deck::ReserveQuads>},
    {"reserveUVQuads", ReserveFromLua<Deck, &Deck::ReserveUVQuads>},
    {"setList", _setList},
    {"setPair", _setPair},
    {"setQuad", SetSlotFromLua<Deck, kCornerArgs, &Deck::QuadCount, &Deck::SetQuad>},
    {"setRect", SetSlotFromLua<Deck, kRectArgs, &Deck::QuadCount, &Deck::SetQuad>},
    {"setUVQuad", SetSlotFromLua<Deck, kCornerArgs, &Deck::UVQuadCount, &Deck::SetUVQuad>},
    {"setUVRect", SetSlotFromLua<Deck, kRectArgs, &Deck::UVQuadCount, &Deck::SetUVQuad>},
    {"transform", TransformFromLua<Deck, &Deck::Transform>},
    {"transformUV", TransformFromLua<Deck, &Deck::TransformUV>},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

int RIRAGfxQuadListDeck2D::_setList(lua_State* L) {
  RIRALuaState state(L);
  auto* self = CheckedSelf<RIRAGfxQuadListDeck2D>(state, "UNNN");
  if (!self) return 0;
  // The list id and base pair are 1-based in Lua, and the pair count defaults to 0.
  self->SetList(state.GetValue<uint32_t>(2, 1) - 1, state.GetValue<uint32_t>(3, 1) - 1,
                state.GetValue<uint32_t>(4, 0));
  return 0;
}

int RIRAGfxQuadListDeck2D::_setPair(lua_State* L) {
  RIRALuaState state(L);
  auto* self = CheckedSelf<RIRAGfxQuadListDeck2D>(state, "UNNN");
  uint32_t id, uvQuadID, quadID;
  // Each id is checked against its own array, and the first failing check stops the call.
  if (!self || !CheckedSlot(state, 2, self->mPairs.Size(), id) ||
      !CheckedSlot(state, 3, self->mUVQuads.Size(), uvQuadID) || !CheckedSlot(state, 4, self->mQuads.Size(), quadID)) {
    return 0;
  }
  self->SetPair(id, uvQuadID, quadID);
  return 0;
}
