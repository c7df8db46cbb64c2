/*
 * Holds a node's own RGBA channels and builds from them the final colour that other nodes read
 * through COLOR_TRAIT. Attribute operations reach the four channels through Channel and clamp the
 * values they store. OnDepNodeUpdate rebuilds the final colour from the own channels, a pulled
 * inherited colour that it multiplies in, and a pulled added colour. Script methods read the final
 * colour, set or ease the channels, or link the inherited colour to a parent, so a channel change
 * shows in getColor only after the node is scheduled and updated.
 */
#include "RIRAColor.h"

#include "RIRAEaseDriver.h"

#include <algorithm>

// The own colour starts as opaque white, matching the final colour's default, so a fresh node
// reads the same before its first update.
RIRAColor::RIRAColor() : USColorVec(1.0f, 1.0f, 1.0f, 1.0f) {
  RTTI_BEGIN(RIRAColor)
    RTTI_EXTEND(RIRANode)
  RTTI_END
}

// The index must be 0 to 3 for R, G, B or A; ApplyAttrOp keeps to that by testing against
// ATTR_A_COL, and MoveOrSeek by looping over four.
float* RIRAColor::Channel(uint32_t index) {
  float* channels[] = {&mR, &mG, &mB, &mA};
  return channels[index];
}

// Channels are clamped to [0, 1] when an operation stores into them; a get
// leaves a colour set out of range by a script as it is.
bool RIRAColor::ApplyAttrOp(uint32_t attrID, RIRAAttrOp& op, uint32_t opCode) {
  if (!RIRAAttrClass<RIRAColor>::Owns(attrID)) return RIRANode::ApplyAttrOp(attrID, op, opCode);
  const uint32_t index = RIRAAttrOp::GetIndex(attrID);
  if (index <= ATTR_A_COL) {
    float* channel = Channel(index);
    const float result = op.Apply(*channel, opCode, RIRAAttrOp::ATTR_READ_WRITE);
    // The stored value is clamped, so a result of 1.3 is kept as 1.0 and -0.2 as 0.
    if (opCode == RIRAAttrOp::SET || opCode == RIRAAttrOp::ADD) *channel = std::min(std::max(result, 0.0f), 1.0f);
    return true;
  }
  if (index == COLOR_TRAIT) {
    // Read only: the pointer handed out is this node's final colour, which is what a node linking
    // INHERIT_COLOR or ADD_COLOR to it pulls.
    op.Apply(static_cast<const USColorVec*>(&mFinalColor), opCode, RIRAAttrOp::ATTR_READ);
    return true;
  }
  // ADD_COLOR and INHERIT_COLOR have no storage here; answering false leaves them as link
  // destinations that only PullColor reads.
  if (index < TOTAL_ATTRS) return false;
  return RIRANode::ApplyAttrOp(attrID, op, opCode);
}

const USColorVec* RIRAColor::PullColor(uint32_t index) {
  if (!HasPullLinks()) return nullptr;
  RIRAAttrOp op;
  if (!PullLinkedAttr(AttrID(index), op)) return nullptr;
  return op.GetValue<const USColorVec*>(nullptr);
}

void RIRAColor::OnDepNodeUpdate() {
  // The order is own, then times inherited, then plus added: (1, 0.5, 0.5, 1) times (0.5, 0.5,
  // 0.5, 1) is (0.5, 0.25, 0.25, 1), and adding (0.1, 0, 0, 0) gives (0.6, 0.25, 0.25, 1).
  mFinalColor = *this;
  if (const USColorVec* inherited = PullColor(INHERIT_COLOR)) mFinalColor.Modulate(*inherited);
  if (const USColorVec* added = PullColor(ADD_COLOR)) mFinalColor.Add(*added);
}

void RIRAColor::RegisterLuaClass(RIRALuaState& state) {
  RIRANode::RegisterLuaClass(state);
  state.SetConstants({
    {"ATTR_R_COL", AttrID(ATTR_R_COL)},
    {"ATTR_G_COL", AttrID(ATTR_G_COL)},
    {"ATTR_B_COL", AttrID(ATTR_B_COL)},
    {"ATTR_A_COL", AttrID(ATTR_A_COL)},
    {"ADD_COLOR", AttrID(ADD_COLOR)},
    {"INHERIT_COLOR", AttrID(INHERIT_COLOR)},
    {"COLOR_TRAIT", AttrID(COLOR_TRAIT)},
  });
}

void RIRAColor::RegisterLuaFuncs(RIRALuaState& state) {
  RIRANode::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"getColor", _getColor},
    {"moveColor", _moveColor},
    {"seekColor", _seekColor},
    {"setColor", _setColor},
    {"setParent", _setParent},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

namespace {

RIRAColor* CheckSelf(RIRALuaState& state, const char* signature) {
  if (!state.CheckParams(1, signature)) return nullptr;
  return state.GetLuaObject<RIRAColor>(1, true);
}

}  // namespace

int RIRAColor::MoveOrSeek(lua_State* L, bool seek) {
  RIRALuaState state(L);
  // Arguments after self are R, G, B, A and the length, then an optional mode; each default is 0,
  // so a seek with a channel left out drives that channel to 0, while a move leaves it.
  RIRAColor* self = CheckSelf(state, "UNNNNN");
  if (!self) return 0;
  RIRAEaseDriver::Field fields[4];
  for (uint32_t i = 0; i < 4; ++i) fields[i] = {AttrID(ATTR_R_COL + i), self->Channel(i), 0.0f};
  return RIRAEaseDriver::PushMoveOrSeek(state, 2, *self, fields, 4, seek);
}

int RIRAColor::_getColor(lua_State* L) {
  RIRALuaState state(L);
  RIRAColor* self = CheckSelf(state, "U");
  if (!self) return 0;
  const USColorVec& color = self->mFinalColor;
  state.Push(color.mR);
  state.Push(color.mG);
  state.Push(color.mB);
  state.Push(color.mA);
  return 4;
}

int RIRAColor::_moveColor(lua_State* L) {
  return MoveOrSeek(L, false);
}

int RIRAColor::_seekColor(lua_State* L) {
  return MoveOrSeek(L, true);
}

int RIRAColor::_setColor(lua_State* L) {
  RIRALuaState state(L);
  RIRAColor* self = CheckSelf(state, "UNNN");
  if (!self) return 0;
  self->Set(state.GetValue<float>(2, 0.0f), state.GetValue<float>(3, 0.0f), state.GetValue<float>(4, 0.0f),
            state.GetValue<float>(5, 1.0f));
  // Alpha defaults to 1 and the other channels to 0, as the signature requires only three numbers.
  self->ScheduleUpdate();
  return 0;
}

int RIRAColor::_setParent(lua_State* L) {
  RIRALuaState state(L);
  RIRAColor* self = CheckSelf(state, "U");
  if (!self) return 0;
  RIRANode* parent = state.GetLuaObject<RIRANode>(2, true);
  if (parent) {
    // SetAttrLink checks that the parent has COLOR_TRAIT, and if it does not, it clears this link
    // instead of making it.
    self->SetAttrLink(AttrID(INHERIT_COLOR), parent, AttrID(COLOR_TRAIT));
  } else {
    // Clearing also reschedules this node, so the next update stops multiplying in a parent
    // colour.
    self->ClearAttrLink(AttrID(INHERIT_COLOR));
  }
  return 0;
}
