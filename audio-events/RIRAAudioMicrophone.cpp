/*
 * Keeps the audio manager's listener in step with a scene transform. On each dependency-node
 * update, after the base transform's own update, the code does the following: it reads the world
 * matrix, takes the position from entries 9 to 11, turns the three stored reference axes by the
 * matrix and normalizes them, and hands position, zero velocity, forward and up to the manager.
 * The script setters only rebuild the stored axes, so a flip reaches the listener at the next
 * update.
 */
#include "RIRAAudioMicrophone.h"

#include "EventManager.h"
#include "RIRALogMessages.h"

#include <cmath>

namespace {

// A reference axis, or the same axis with every component's sign set.
SKVector Axis(float x, float y, float z, bool flip) {
  // With flip, each component becomes minus its absolute value, so (0,0,1) gives (0,0,-1) and a
  // zero component stays zero.
  SKVector axis;
  axis.x = flip ? -std::fabs(x) : x;
  axis.y = flip ? -std::fabs(y) : y;
  axis.z = flip ? -std::fabs(z) : z;
  return axis;
}

// Normalizing removes the matrix's scale, so a microphone scaled by 3 still yields unit axes.
SKVector Turned(const USAffine3D& mtx, const SKVector& axis) {
  USVec3D direction;
  direction.Init(axis.x, axis.y, axis.z);
  mtx.TransformVec(direction);
  direction.Norm();
  SKVector turned;
  turned.x = direction.mX;
  turned.y = direction.mY;
  turned.z = direction.mZ;
  return turned;
}

// Returns null unless argument 1 is userdata; the setters then do nothing and return no values.
RIRAAudioMicrophone* Self(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "U")) return nullptr;
  return state.GetLuaObject<RIRAAudioMicrophone>(1, true);
}

}  // namespace

RIRAAudioMicrophone::RIRAAudioMicrophone() {
  RTTI_BEGIN(RIRAAudioMicrophone)
    RTTI_EXTEND(RIRATransform)
  RTTI_END
}

void RIRAAudioMicrophone::SetFlipForward(bool flip) {
  mForward = Axis(0.0f, 0.0f, 1.0f, flip);
}

void RIRAAudioMicrophone::SetFlipUp(bool flip) {
  mUp = Axis(0.0f, 1.0f, 0.0f, flip);
}

void RIRAAudioMicrophone::SetFlipRight(bool flip) {
  mRight = Axis(1.0f, 0.0f, 0.0f, flip);
}

void RIRAAudioMicrophone::OnDepNodeUpdate() {
  RIRATransform::OnDepNodeUpdate();
  UpdateListener();
}

void RIRAAudioMicrophone::UpdateListener() {
  const USAffine3D& mtx = GetLocalToWorldMtx();
  EventManager& manager = EventManager::Get();
  ListenerState& listener = manager.Listener();
  // The position comes straight from the matrix, unaffected by scale.
  listener.mPosition.x = mtx.m[9];
  listener.mPosition.y = mtx.m[10];
  listener.mPosition.z = mtx.m[11];
  listener.mVelocity = SKVector();
  listener.mForward = Turned(mtx, mForward);
  listener.mUp = Turned(mtx, mUp);
  listener.mRight = Turned(mtx, mRight);
  // Only position, velocity, forward and up reach SetListener; the turned right axis stays in the
  // listener state alone.
  manager.SetListener(listener.mPosition, listener.mVelocity, listener.mForward, listener.mUp);
}

// Microphones come from RIRAAudioEventMgr.getMicrophone: `new` on an instance does nothing.
void RIRAAudioMicrophone::RegisterLuaFuncs(RIRALuaState& state) {
  RIRATransform::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"new", RIRALogMessages::NewIsUnsupported},
    {"setFlipForwardVector", _setFlipForwardVector},
    {"setFlipRightVector", _setFlipRightVector},
    {"setFlipUpVector", _setFlipUpVector},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

int RIRAAudioMicrophone::_setFlipForwardVector(lua_State* L) {
  // A missing or non-true second argument reads as false, which restores the unflipped axis.
  if (RIRAAudioMicrophone* self = Self(L)) self->SetFlipForward(RIRALuaState(L).GetValue<bool>(2, false));
  return 0;
}

int RIRAAudioMicrophone::_setFlipUpVector(lua_State* L) {
  if (RIRAAudioMicrophone* self = Self(L)) self->SetFlipUp(RIRALuaState(L).GetValue<bool>(2, false));
  return 0;
}

int RIRAAudioMicrophone::_setFlipRightVector(lua_State* L) {
  if (RIRAAudioMicrophone* self = Self(L)) self->SetFlipRight(RIRALuaState(L).GetValue<bool>(2, false));
  return 0;
}
