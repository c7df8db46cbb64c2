/*
 * Eases float attributes of other nodes by adding, on each update, the change of an eased value
 * since the previous update. Links are sized with ReserveLinks and then filled either with
 * SetLink, which moves by a fixed delta, or with SetLinkToAttr, which follows a source attribute.
 * OnUpdate captures the time before the timer advances, and ApplyStep applies the difference to
 * each live target with an ADD attribute op and schedules that target. PushMoveOrSeek is the
 * shared entry for move and seek script methods: it builds and starts a driver, or applies the
 * change at once.
 */
#include "RIRAEaseDriver.h"

#include "USInterpolate.h"
#include "zl_assert.h"

namespace {

// Bounds the stack array of changes in PushMoveOrSeek; colours pass 4 fields.
constexpr uint32_t MAX_FIELDS = 16;

// A time that is not a number counts as the start.
float Clamp01(float value) {
  if (!(value > 0.0f)) return 0.0f;
  return value < 1.0f ? value : 1.0f;
}

}  // namespace

RIRAEaseDriver::RIRAEaseDriver() {
  RTTI_BEGIN(RIRAEaseDriver)
    RTTI_EXTEND(RIRATimer)
  RTTI_END
}

void RIRAEaseDriver::ReserveLinks(uint32_t count) {
  // Must run before the setters, which both ignore an index at or past this count.
  mLinks.Init(count);
}

void RIRAEaseDriver::SetLink(uint32_t index, RIRANode& target, uint32_t targetAttrID, float delta, uint32_t mode) {
  if (index >= mLinks.Size()) return;
  Link& link = mLinks[index];
  link.mSource.Clear();
  link.mSourceAttrID = RIRAAttrOp::NONE;
  link.mTarget.Set(&target);
  link.mTargetAttrID = targetAttrID;
  // A delta link runs from 0 to the delta, so ApplyStep's span d is the delta itself.
  link.mX0 = 0.0f;
  link.mX1 = delta;
  link.mMode = mode;
}

void RIRAEaseDriver::SetLinkToAttr(uint32_t index, RIRANode& target, uint32_t targetAttrID, RIRANode& source,
                                   uint32_t sourceAttrID, uint32_t mode) {
  if (index >= mLinks.Size()) return;
  Link& link = mLinks[index];
  link.mSource.Set(&source);
  link.mSourceAttrID = sourceAttrID;
  link.mTarget.Set(&target);
  link.mTargetAttrID = targetAttrID;
  // The start is the target's value now and the goal is the source's; an attribute that answers no
  // value reads as 0.
  link.mX0 = target.GetAttrValue(targetAttrID, 0.0f);
  link.mX1 = source.GetAttrValue(sourceAttrID, 0.0f);
  link.mMode = mode;
}

int RIRAEaseDriver::PushMoveOrSeek(RIRALuaState& state, int first, RIRANode& target, const Field* fields,
                                   uint32_t count, bool seek) {
  ZL_ASSERT_MSG(count <= MAX_FIELDS, "count <= MAX_FIELDS");
  float changes[MAX_FIELDS];
  for (uint32_t i = 0; i < count; ++i) {
    changes[i] = state.GetValue<float>(first + static_cast<int>(i), fields[i].mDefault);
  }
  const int next = first + static_cast<int>(count);
  // A missing length is 0, which takes the immediate branch below.
  const float length = state.GetValue<float>(next, 0.0f);
  if (length > 0.0f) {
    auto* driver = new RIRAEaseDriver();
    const uint32_t mode = state.GetValue<uint32_t>(next + 1, USInterpolate::SMOOTH);
    uint32_t moving = 0;
    for (uint32_t i = 0; i < count; ++i) {
      // A seek turns the goal into a change: a field at 0.25 sought to 1 moves by 0.75.
      if (seek) changes[i] -= *fields[i].mValue;
      // Only non-zero changes get links: moveColor(0.5, 0, 0, 0, 2) makes one link. With every
      // change zero, a driver with no links is still started and returned.
      moving += changes[i] != 0.0f ? 1 : 0;
    }
    driver->ReserveLinks(moving);
    uint32_t link = 0;
    for (uint32_t i = 0; i < count; ++i) {
      // Link slots follow field order with zero changes skipped, so exactly the reserved count is
      // filled.
      if (changes[i] != 0.0f) driver->SetLink(link++, target, fields[i].mAttrID, changes[i], mode);
    }
    driver->SetSpan(length);
    driver->Start();
    state.Push(driver);
    return 1;
  }
  for (uint32_t i = 0; i < count; ++i) {
    *fields[i].mValue = seek ? changes[i] : *fields[i].mValue + changes[i];
  }
  target.ScheduleUpdate();
  return 0;
}

// The timer's events wait until the deltas are in, so a stop listener sees
// the goal.
void RIRAEaseDriver::OnUpdate(float step) {
  const float c0 = GetCycle();
  // The position within the current cycle before the timer advances; ApplyStep needs it to take
  // the difference.
  const float t0 = Clamp01(GetNormalizedTime() - c0);
  HoldEvents();
  DoStep(step);
  // A step of 0 applies nothing unless the length is 0, in which case ApplyStep still runs with
  // the times read before and after DoStep.
  if (step != 0.0f || GetLength() == 0.0f) ApplyStep(c0, t0);
  ReleaseEvents();
}

// Every ease starts at 0 and ends at 1, so a completed span (cycle 1) adds
// exactly the whole delta, and an attribute link lands on its source.
void RIRAEaseDriver::ApplyStep(float c0, float t0) {
  const float c1 = GetCycle();
  const float t1 = Clamp01(GetNormalizedTime() - c1);
  // An attribute link has no cycle term: a completed span stands at its end.
  // Delta links keep the plain times, or they would add the delta twice.
  const float attrT0 = c0 >= 1.0f ? 1.0f : t0;
  const float attrT1 = c1 >= 1.0f ? 1.0f : t1;
  for (uint32_t i = 0; i < mLinks.Size(); ++i) {
    Link& link = mLinks[i];
    RIRANode* target = link.mTarget.Get();
    if (!target) continue;
    float delta;
    if (RIRANode* source = link.mSource.Get()) {
      // Attribute links apply only while the timer runs forward; in reverse, the target is left
      // alone.
      if (GetDirection() <= 0.0f) continue;
      delta = AttrLinkDelta(link, *source, attrT0, attrT1);
    } else {
      const float d = link.mX1 - link.mX0;
      if (d == 0.0f) continue;
      const int32_t mode = static_cast<int32_t>(link.mMode);
      // Each completed cycle adds d on top of the eased part. With a linear ease and d of 10, a
      // step from t0 0.75 in cycle 0 to t1 0.25 in cycle 1 gives a0 7.5 and a1 12.5, so it adds 5.
      const float a0 = USInterpolate::Interpolate(mode, 0.0f, d, t0) + d * c0 + link.mX0;
      const float a1 = USInterpolate::Interpolate(mode, 0.0f, d, t1) + d * c1 + link.mX0;
      delta = a1 - a0;
    }
    // Skipping a zero change spares the target a needless update.
    if (delta == 0.0f) continue;
    RIRAAttrOp op;
    op.SetValue(delta);
    // ADD rather than SET, so drivers on the same attribute sum, and a class's clamping on ADD
    // still applies.
    target->ApplyAttrOp(link.mTargetAttrID, op, RIRAAttrOp::ADD);
    target->ScheduleUpdate();
  }
}

// The source may move meanwhile: the ease runs towards its latest value.
float RIRAEaseDriver::AttrLinkDelta(Link& link, RIRANode& source, float t0, float t1) {
  const int32_t mode = static_cast<int32_t>(link.mMode);
  // a0 uses the old goal and the second call uses the refreshed one. With x0 0 and x1 10 and a
  // linear ease, t0 0.5 gives 5; if the source is now 20, t1 0.6 gives 12, so the delta is 7.
  const float a0 = USInterpolate::Interpolate(mode, link.mX0, link.mX1, t0);
  // If the source no longer answers, it falls back to the previous goal.
  link.mX1 = source.GetAttrValue(link.mSourceAttrID, link.mX1);
  return USInterpolate::Interpolate(mode, link.mX0, link.mX1, t1) - a0;
}

void RIRAEaseDriver::RegisterLuaFuncs(RIRALuaState& state) {
  RIRATimer::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"reserveLinks", _reserveLinks},
    {"setLink", _setLink},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

int RIRAEaseDriver::_reserveLinks(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "UN")) return 0;
  RIRAEaseDriver* self = state.GetLuaObject<RIRAEaseDriver>(1, true);
  if (!self) return 0;
  self->ReserveLinks(state.GetValue<uint32_t>(2, 0));
  return 0;
}

// Either (target, attribute, source, source attribute, mode) or
// (target, attribute, delta, mode).
int RIRAEaseDriver::_setLink(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "UNUN")) return 0;
  RIRAEaseDriver* self = state.GetLuaObject<RIRAEaseDriver>(1, true);
  RIRANode* target = state.GetLuaObject<RIRANode>(3, true);
  if (!self || !target) return 0;
  // Script indices count from 1; an index of 0 wraps to the largest value, which the setters
  // ignore.
  const uint32_t index = state.GetValue<uint32_t>(2, 1) - 1;
  const uint32_t attrID = state.GetValue<uint32_t>(4, 0);
  // A number in the fifth place is no node, so the call takes the delta form.
  if (RIRANode* source = state.GetLuaObject<RIRANode>(5, false)) {
    // Without a source attribute, NONE reads as 0 in SetLinkToAttr and as the previous goal in
    // AttrLinkDelta, so the goal stays 0.
    self->SetLinkToAttr(index, *target, attrID, *source, state.GetValue<uint32_t>(6, RIRAAttrOp::NONE),
                        state.GetValue<uint32_t>(7, USInterpolate::SMOOTH));
  } else {
    self->SetLink(index, *target, attrID, state.GetValue<float>(5, 0.0f),
                  state.GetValue<uint32_t>(6, USInterpolate::SMOOTH));
  }
  return 0;
}
