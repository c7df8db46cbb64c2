/*
 * Places a rectangle set by scripts at the world location of a linked transform. Scripts link
 * INHERIT_LOC to a node's transform trait. On each dependency update the anchor pulls that link
 * and copies the transform's translation into mLoc. GetRect offsets the rectangle by mLoc.
 */
#include "RIRACameraAnchor2D.h"

#include "RIRATransformBase.h"
#include "USAffine3D.h"

RIRACameraAnchor2D::RIRACameraAnchor2D() {
  RTTI_BEGIN(RIRACameraAnchor2D)
    RTTI_EXTEND(RIRANode)
  RTTI_END
}

USRect RIRACameraAnchor2D::GetRect() const {
  USRect rect = mRect;
  rect.mXMin += mLoc.mX;
  rect.mXMax += mLoc.mX;
  rect.mYMin += mLoc.mY;
  rect.mYMax += mLoc.mY;
  // Example: rect (−10, −5)–(10, 5) at location (100, 50) gives (90, 45)–(110, 55). Bless orders
  // the edges, so a reversed rectangle from setRect still comes out ordered.
  rect.Bless();
  return rect;
}

// INHERIT_LOC is only a link destination: the update reads it.
bool RIRACameraAnchor2D::ApplyAttrOp(uint32_t attrID, RIRAAttrOp& op, uint32_t opCode) {
  // Returning false refuses direct reads and writes of this class's attributes; other ids go to
  // RIRANode.
  if (RIRAAttrClass<RIRACameraAnchor2D>::Owns(attrID) && RIRAAttrOp::GetIndex(attrID) < TOTAL_ATTRS) return false;
  return RIRANode::ApplyAttrOp(attrID, op, opCode);
}

void RIRACameraAnchor2D::OnDepNodeUpdate() {
  RIRAAttrOp op;
  // When no linked value comes back, or it holds no affine pointer, mLoc keeps its previous
  // location.
  if (!PullLinkedAttr(AttrID(INHERIT_LOC), op)) return;
  if (const USAffine3D* parent = op.GetValue<const USAffine3D*>(nullptr)) mLoc = parent->GetTranslation();
}

void RIRACameraAnchor2D::RegisterLuaClass(RIRALuaState& state) {
  RIRANode::RegisterLuaClass(state);
  state.SetConstants({{"INHERIT_LOC", AttrID(INHERIT_LOC)}});
}

void RIRACameraAnchor2D::RegisterLuaFuncs(RIRALuaState& state) {
  RIRANode::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"setParent", _setParent},
    {"setRect", _setRect},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

int RIRACameraAnchor2D::_setParent(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "U")) return 0;
  RIRACameraAnchor2D* self = state.GetLuaObject<RIRACameraAnchor2D>(1, true);
  if (!self) return 0;
  RIRANode* parent = state.GetLuaObject<RIRANode>(2, true);
  if (parent) {
    self->SetAttrLink(AttrID(INHERIT_LOC), parent, RIRATransformBase::AttrID(RIRATransformBase::TRANSFORM_TRAIT));
  } else {
    self->ClearAttrLink(AttrID(INHERIT_LOC));
  }
  return 0;
}

int RIRACameraAnchor2D::_setRect(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "UNNNN")) return 0;
  RIRACameraAnchor2D* self = state.GetLuaObject<RIRACameraAnchor2D>(1, true);
  if (!self) return 0;
  self->mRect = {state.GetValue<float>(2, 0.0f), state.GetValue<float>(4, 0.0f), state.GetValue<float>(3, 0.0f),
                 state.GetValue<float>(5, 0.0f)};
  return 0;
}
