/*
 * Tracks each GL-backed resource through its life: LoadData readies CPU data (PRECREATE or
 * LOAD_FAILED), the first Bind or Affirm creates the GL object (READY or CREATE_FAILED), and
 * Destroy, Invalidate and Clear drop it (RELEASED). Derived classes supply the On... steps, and
 * this class decides when each runs. Every instance is linked into the device's resource list from
 * construction until destruction. Binds are stamped with the render manager's frame counter, which
 * feeds GetAge and SoftRelease, both of which are also exposed to Lua.
 */
#include "RIRAGfxResource.h"

#include "RIRAGfxDevice.h"
#include "RIRALogMessages.h"
#include "RIRARenderMgr.h"

namespace {

// Stamps binds. It returns 0 when no render manager is registered, so ages then count from frame
// 0.
uint32_t FrameCounter() {
  RIRARenderMgr* renderMgr = RIRAGlobals::GetPtr<RIRARenderMgr>();
  return renderMgr ? renderMgr->GetFrameCounter() : 0;
}

}  // namespace

RIRAGfxState::RIRAGfxState() {
  RTTI_BEGIN(RIRAGfxState)
    RTTI_EXTEND(RIRALuaObject)
  RTTI_END
}

bool RIRAGfxState::LoadGfxState() {
  return false;
}

// The link is pushed into the device's list here. The destructor removes that same link, looking
// the device up again because it may already be gone.
RIRAGfxResource::RIRAGfxResource() : mDeviceLink(this) {
  RTTI_BEGIN(RIRAGfxResource)
    RTTI_EXTEND(RIRAGfxState)
  RTTI_END
  RIRAGfxDevice::Get()->PushResource(*this);
}

RIRAGfxResource::~RIRAGfxResource() {
  if (RIRAGfxDevice* device = RIRAGlobals::GetPtr<RIRAGfxDevice>()) device->RemoveResource(mDeviceLink);
}

void RIRAGfxResource::Create() {
  OnCreate();
  mState = IsValid() ? STATE_READY : STATE_CREATE_FAILED;
}

void RIRAGfxResource::LoadData() {
  mState = OnLoad() ? STATE_PRECREATE : STATE_LOAD_FAILED;
}

bool RIRAGfxResource::Bind() {
  if (!RIRAGfxDevice::Get()->HasContext()) {
    RIRALogMessageById(nullptr, RIRAGfxResource_MissingDevice);
    return false;
  }
  // Creation waits for the first bind, so a loaded resource holds no GL object until it is used.
  if (mState == STATE_PRECREATE) Create();
  if (mState != STATE_READY) return false;
  OnBind();
  mLastBindFrame = FrameCounter();
  return true;
}

bool RIRAGfxResource::Affirm() {
  if (mState == STATE_PRECREATE) Create();
  return mState == STATE_READY;
}

void RIRAGfxResource::Load() {
  // A failed creation is not retried by Load. A READY resource gives up its GL objects and handles
  // before reloading. PRECREATE, RELEASED and LOAD_FAILED resources just reload.
  switch (mState) {
    case STATE_CREATE_FAILED:
      return;
    case STATE_READY:
      OnDestroy();
      OnInvalidate();
      break;
    default:
      break;
  }
  LoadData();
}

void RIRAGfxResource::Destroy() {
  if (mState == STATE_READY) {
    OnDestroy();
    OnInvalidate();
  } else if (mState != STATE_PRECREATE) {
    return;
  }
  mState = STATE_RELEASED;
}

void RIRAGfxResource::Invalidate() {
  if (mState == STATE_READY) {
    // Unlike Destroy, this drops the handles without OnDestroy, so no GL deletions are issued.
    OnInvalidate();
  } else if (mState != STATE_PRECREATE) {
    return;
  }
  mState = STATE_RELEASED;
}

// At context shutdown the device may be gone already: then there is nobody
// to take the GL deletions, and only the handles and the data are dropped.
void RIRAGfxResource::Clear() {
  if (RIRAGlobals::Has<RIRAGfxDevice>()) OnDestroy();
  OnInvalidate();
  OnClear();
  mState = STATE_RELEASED;
}

bool RIRAGfxResource::SoftRelease(uint32_t age) {
  if (mState != STATE_READY || !IsRenewable()) return false;
  // Releases only if the last bind is at least age frames old. Example: at frame 100 with age 10,
  // a bind at 95 gives 90 < 95 and is kept, while a bind at 85 is reloaded.
  if (FrameCounter() - age < mLastBindFrame) return false;
  Load();
  return true;
}

uint32_t RIRAGfxResource::GetAge() const {
  return FrameCounter() - mLastBindFrame;
}

void RIRAGfxResource::RegisterLuaFuncs(RIRALuaState& state) {
  RIRALuaObject::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"getAge", _getAge},
    {"softRelease", _softRelease},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

int RIRAGfxResource::_getAge(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "U")) return 0;
  RIRAGfxResource* self = state.GetLuaObject<RIRAGfxResource>(1, true);
  if (!self) return 0;
  state.Push(self->GetAge());
  return 1;
}

int RIRAGfxResource::_softRelease(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "U")) return 0;
  RIRAGfxResource* self = state.GetLuaObject<RIRAGfxResource>(1, true);
  if (!self) return 0;
  // The age comes from argument 2 and defaults to 0. With age 0, any renewable READY resource not
  // bound in a later frame is released.
  state.Push(self->SoftRelease(state.GetValue<uint32_t>(2, 0)));
  return 1;
}
