/*
 * Plays linked curves onto attributes of other nodes as the timer runs. OnUpdate reads the time
 * before DoStep and gives ApplySpan the time before and after the step. ApplySpan sets each
 * absolute link's attribute to the curve's value at the new time, adds the curve's change over the
 * span to each relative link's attribute, and schedules each target's update. ReserveLinks sizes
 * the links and SetLink fills them; each link holds a Lua retain on its curve, which ReleaseLinks
 * drops.
 */
#include "RIRAAnim.h"

#include "RIRAAnimCurveBase.h"

RIRAAnim::RIRAAnim() {
  RTTI_BEGIN(RIRAAnim)
    RTTI_EXTEND(RIRATimer)
  RTTI_END
}

RIRAAnim::~RIRAAnim() {
  // Drops the curve retains the links still hold.
  ReleaseLinks();
}

// Relative links take no value at a single time; their targets are
// scheduled all the same.
void RIRAAnim::Apply(float time) {
  for (uint32_t i = 0; i < mLinks.Size(); ++i) {
    Link& link = mLinks[i];
    RIRANode* target = link.mTarget.Get();
    // The target is held weakly, so a link whose node has gone is skipped, as is one with no curve
    // set.
    if (!link.mCurve || !target) continue;
    if (!link.mRelative) {
      RIRAAttrOp op;
      link.mCurve->GetValue(op, time);
      target->ApplyAttrOp(link.mAttrID, op, RIRAAttrOp::SET);
    }
    target->ScheduleUpdate();
  }
}

void RIRAAnim::ApplySpan(float time0, float time1) {
  // Two equal times give no span to measure a change over, so only absolute links are set and
  // relative attributes stay unchanged.
  if (time0 == time1) {
    Apply(time0);
    return;
  }
  for (uint32_t i = 0; i < mLinks.Size(); ++i) {
    Link& link = mLinks[i];
    RIRANode* target = link.mTarget.Get();
    if (!link.mCurve || !target) continue;
    RIRAAttrOp op;
    if (link.mRelative) {
      // If the curve reads 3 at time0 and 5 at time1, the attribute gets 2 added.
      link.mCurve->GetDelta(op, time0, time1);
      target->ApplyAttrOp(link.mAttrID, op, RIRAAttrOp::ADD);
    } else {
      link.mCurve->GetValue(op, time1);
      target->ApplyAttrOp(link.mAttrID, op, RIRAAttrOp::SET);
    }
    target->ScheduleUpdate();
  }
}

// The span grows with every longer curve and never shrinks here.
void RIRAAnim::SetLink(uint32_t index, RIRAAnimCurveBase* curve, RIRANode* target, uint32_t attrID, bool relative) {
  // The index counts from 0. A missing target, or an attribute the target lacks, leaves the link
  // unchanged. A null curve is accepted and leaves the link inert.
  if (index >= mLinks.Size() || !target || !target->CheckAttrExists(attrID)) return;
  Link& link = mLinks[index];
  // The new curve is retained before the old one is released, so passing the curve the link
  // already holds does not free it in between.
  LuaRetain(curve);
  LuaRelease(link.mCurve);
  link.mCurve = curve;
  link.mTarget.Set(target);
  link.mAttrID = attrID;
  link.mRelative = relative;
  // Linking curves of length 4 and then 2 leaves the span at 4.
  const float length = curve ? curve->GetLength() : 0.0f;
  if (length > mLength) mLength = length;
  SetSpan(GetStartTime(), mLength);
}

void RIRAAnim::ReserveLinks(uint32_t count) {
  // Every existing link and its retain is dropped first; mLength is kept.
  ReleaseLinks();
  mLinks.Init(count);
}

void RIRAAnim::Clear() {
  ReleaseLinks();
  mLength = 0.0f;
}

void RIRAAnim::ReleaseLinks() {
  for (uint32_t i = 0; i < mLinks.Size(); ++i) {
    LuaRelease(mLinks[i].mCurve);
    mLinks[i].mCurve = nullptr;
  }
  mLinks.Clear();
}

// GetTime counts completed spans in the continue modes, so relative links
// keep adding up across passes.
void RIRAAnim::OnUpdate(float step) {
  const float time0 = GetTime();
  DoStep(step);
  ApplySpan(time0, GetTime());
}

void RIRAAnim::RegisterLuaFuncs(RIRALuaState& state) {
  RIRATimer::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"apply", _apply},
    {"getLength", _getLength},
    {"reserveLinks", _reserveLinks},
    {"setLink", _setLink},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

namespace {

RIRAAnim* CheckSelf(RIRALuaState& state, const char* signature) {
  if (!state.CheckParams(1, signature)) return nullptr;
  return state.GetLuaObject<RIRAAnim>(1, true);
}

}  // namespace

int RIRAAnim::_apply(lua_State* L) {
  RIRALuaState state(L);
  RIRAAnim* self = CheckSelf(state, "U");
  if (!self) return 0;
  const float time0 = state.GetValue<float>(2, 0.0f);
  // The end time defaults to the start time, so a call with one time takes the Apply path.
  self->ApplySpan(time0, state.GetValue<float>(3, time0));
  return 0;
}

int RIRAAnim::_getLength(lua_State* L) {
  RIRALuaState state(L);
  RIRAAnim* self = CheckSelf(state, "U");
  if (!self) return 0;
  state.Push(self->GetAnimLength());
  return 1;
}

int RIRAAnim::_reserveLinks(lua_State* L) {
  RIRALuaState state(L);
  RIRAAnim* self = CheckSelf(state, "UN");
  if (!self) return 0;
  self->ReserveLinks(state.GetValue<uint32_t>(2, 0));
  return 0;
}

int RIRAAnim::_setLink(lua_State* L) {
  RIRALuaState state(L);
  RIRAAnim* self = CheckSelf(state, "UNUUN");
  // The target is read only when self was found, so a null target also covers a null self below.
  RIRANode* target = self ? state.GetLuaObject<RIRANode>(4, true) : nullptr;
  if (!target) return 0;
  // Scripts pass the link index from 1; an index of 0 wraps to the largest value and SetLink
  // ignores it.
  self->SetLink(state.GetValue<uint32_t>(2, 1) - 1, state.GetLuaObject<RIRAAnimCurveBase>(3, true), target,
                state.GetValue<uint32_t>(5, 0), state.GetValue<bool>(6, false));
  return 0;
}
