/*
 * Moves one particle through one stage of its life. InitParticle runs the init script and the
 * plugin's init hook, then resets the age and draws a term and mass. ProcessParticle advances the
 * age and moves the particle with the summed forces and damping. It then runs the render script
 * and the plugin, which may push a sprite to the system. Once the term is reached, it hands the
 * particle to the next state or clears its state. Forces are retained while listed and released on
 * clear or destruction.
 */
#include "RIRAParticleState.h"

#include "RIRAParticle.h"
#include "RIRAParticleForce.h"
#include "RIRAParticlePlugin.h"
#include "RIRAParticleScript.h"
#include "RIRAParticleSystem.h"

#include <algorithm>

RIRAParticleState::RIRAParticleState() {
  RTTI_BEGIN(RIRAParticleState)
    RTTI_EXTEND(RIRALuaObject)
  RTTI_END
}

RIRAParticleState::~RIRAParticleState() {
  ClearForces();
  mInitScript.Set(*this, nullptr);
  mRenderScript.Set(*this, nullptr);
  mPlugin.Set(*this, nullptr);
}

// Each push retains once, so the same force pushed twice is evaluated twice and released twice by
// ClearForces.
void RIRAParticleState::PushForce(RIRAParticleForce& force) {
  LuaRetain(&force);
  mForces.push_back(&force);
}

void RIRAParticleState::ClearForces() {
  // Swapping first leaves mForces empty before any release runs, so no release ever sees a list
  // holding released forces.
  std::vector<RIRAParticleForce*> forces;
  forces.swap(mForces);
  for (RIRAParticleForce* force : forces) LuaRelease(force);
}

// Neither setter orders or checks its bounds; both values go to RIRAParticleRand as given.
void RIRAParticleState::SetMass(float min, float max) {
  mMassMin = min;
  mMassMax = max;
}

void RIRAParticleState::SetTerm(float min, float max) {
  mTermMin = min;
  mTermMax = max;
}

// Scripts are compiled when they are set: they must be complete by then.
void RIRAParticleState::SetInitScript(RIRAParticleScript* script) {
  if (script) script->Compile();
  mInitScript.Set(*this, script);
}

void RIRAParticleState::SetRenderScript(RIRAParticleScript* script) {
  if (script) script->Compile();
  mRenderScript.Set(*this, script);
}

void RIRAParticleState::SetPlugin(RIRAParticlePlugin* plugin) {
  mPlugin.Set(*this, plugin);
}

RIRAParticlePlugin* RIRAParticleState::PluginFor(const RIRAParticleSystem& system) const {
  // The plugin's register count is checked on every call, because SetPlugin does not check it
  // against any system. Example: a plugin of size 4 on a system with 2 user registers yields
  // nullptr, so that plugin is skipped for that system without an error.
  RIRAParticlePlugin* plugin = mPlugin.Get();
  return plugin && plugin->GetSize() <= system.GetUserRegisterCount() ? plugin : nullptr;
}

// The registers are kept: a particle that comes from another state keeps its
// position, velocity and user registers.
void RIRAParticleState::InitParticle(RIRAParticleSystem& system, RIRAParticle& particle) {
  // The init script runs before the age is reset and with t0 = t1 = 0. The plugin's OnInit runs
  // after the script, so it sees the script's register writes. The state pointer is set last.
  if (RIRAParticleScript* script = mInitScript.Get()) script->Run(system, particle, 0.0f, 0.0f);
  if (RIRAParticlePlugin* plugin = PluginFor(system)) plugin->OnInit(particle.mData, particle.UserData());
  particle.mAge = 0.0f;
  particle.mTerm = RIRAParticleRand(mTermMin, mTermMax);
  particle.mMass = RIRAParticleRand(mMassMin, mMassMax);
  particle.mState.Set(this);
}

void RIRAParticleState::ProcessParticle(RIRAParticleSystem& system, RIRAParticle& particle, float step) {
  // t0 and t1 are the fraction of the term lived before and after this step, and the clamp keeps
  // t1 at most 1. Example: age 0.5, term 2, step 1 gives t0 0.25, age 1.5 and t1 0.75.
  float t0 = particle.mAge / particle.mTerm;
  particle.mAge = std::min(particle.mAge + step, particle.mTerm);
  float t1 = particle.mAge / particle.mTerm;

  float* registers = particle.mData;
  // Forces work in 3D with z fixed at 0; only x and y are written back to the registers.
  USVec3D loc = {registers[RIRAParticle::PARTICLE_X], registers[RIRAParticle::PARTICLE_Y], 0.0f};
  USVec3D velocity = {registers[RIRAParticle::PARTICLE_DX], registers[RIRAParticle::PARTICLE_DY], 0.0f};
  GatherForces(loc, velocity, particle.mMass, step);
  registers[RIRAParticle::PARTICLE_X] = loc.mX;
  registers[RIRAParticle::PARTICLE_Y] = loc.mY;
  registers[RIRAParticle::PARTICLE_DX] = velocity.mX;
  registers[RIRAParticle::PARTICLE_DY] = velocity.mY;

  // The render script runs after the move, so it sees this step's position and velocity. A plugin
  // sprite is pushed only when OnRender returns true.
  if (RIRAParticleScript* script = mRenderScript.Get()) script->Run(system, particle, t0, t1);
  if (RIRAParticlePlugin* plugin = PluginFor(system)) {
    RIRAParticleSprite sprite;
    if (plugin->OnRender(registers, particle.UserData(), sprite, t0, t1, particle.mTerm)) system.PushSprite(sprite);
  }

  // Because of the clamp above, the age equals the term exactly once the term is used up. A
  // cleared state makes RIRAParticleSystem::OnUpdate return the particle to the free list.
  if (particle.mAge < particle.mTerm) return;
  if (RIRAParticleState* next = mNext.Get()) {
    next->InitParticle(system, particle);
  } else {
    particle.mState.Clear();
  }
}

void RIRAParticleState::GatherForces(USVec3D& loc, USVec3D& velocity, float mass, float step) const {
  USVec3D acceleration = {0.0f, 0.0f, 0.0f};
  USVec3D offset = {0.0f, 0.0f, 0.0f};
  // Each force adds into one shared acceleration and one shared offset.
  for (const RIRAParticleForce* force : mForces) force->Eval(loc, mass, acceleration, offset);
  // Velocity is updated and damped before the position uses it. The offset moves the position this
  // step but is never stored in the velocity.
  velocity.mX += acceleration.mX * step;
  velocity.mY += acceleration.mY * step;
  // Example: damping 0.5 over step 0.1 scales velocity by 0.95. Damping 20 over step 0.1 would
  // give -1; the clamp makes it 0, so the particle stops instead of reversing.
  float damping = std::clamp(1.0f - mDamping * step, 0.0f, 1.0f);
  velocity.mX *= damping;
  velocity.mY *= damping;
  loc.mX += (velocity.mX + offset.mX) * step;
  loc.mY += (velocity.mY + offset.mY) * step;
}

void RIRAParticleState::RegisterLuaFuncs(RIRALuaState& state) {
  RIRALuaObject::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"clearForces", _clearForces}, {"pushForce", _pushForce},
    {"setDamping", _setDamping},   {"setInitScript", _setInitScript},
    {"setMass", _setMass},         {"setNext", _setNext},
    {"setPlugin", _setPlugin},     {"setRenderScript", _setRenderScript},
    {"setTerm", _setTerm},         {nullptr, nullptr},
  };
  // A null library name makes luaL_register add the functions to the table on top of the stack.
  luaL_register(state, nullptr, kFunctions);
}

namespace {

// On a signature mismatch this returns nullptr, and every binding then returns no results.
RIRAParticleState* Self(RIRALuaState& state, const char* signature) {
  if (!state.CheckParams(1, signature)) return nullptr;
  return state.GetLuaObject<RIRAParticleState>(1, true);
}

}  // namespace

int RIRAParticleState::_clearForces(lua_State* L) {
  RIRALuaState state(L);
  if (RIRAParticleState* self = Self(state, "U")) self->ClearForces();
  return 0;
}

int RIRAParticleState::_pushForce(lua_State* L) {
  RIRALuaState state(L);
  RIRAParticleState* self = Self(state, "UU");
  if (!self) return 0;
  if (RIRAParticleForce* force = state.GetLuaObject<RIRAParticleForce>(2, true)) self->PushForce(*force);
  return 0;
}

int RIRAParticleState::_setDamping(lua_State* L) {
  RIRALuaState state(L);
  if (RIRAParticleState* self = Self(state, "UN")) self->SetDamping(state.GetValue<float>(2, 0.0f));
  return 0;
}

int RIRAParticleState::_setInitScript(lua_State* L) {
  RIRALuaState state(L);
  // Only the receiver is checked, so the script argument may be missing. A null script then clears
  // the slot.
  if (RIRAParticleState* self = Self(state, "U")) {
    self->SetInitScript(state.GetLuaObject<RIRAParticleScript>(2, false));
  }
  return 0;
}

int RIRAParticleState::_setMass(lua_State* L) {
  RIRALuaState state(L);
  if (RIRAParticleState* self = Self(state, "UN")) {
    float min = state.GetValue<float>(2, 0.0f);
    // A missing maximum defaults to the minimum, so setMass(2) gives every particle mass 2;
    // setTerm does the same.
    self->SetMass(min, state.GetValue<float>(3, min));
  }
  return 0;
}

int RIRAParticleState::_setNext(lua_State* L) {
  RIRALuaState state(L);
  if (RIRAParticleState* self = Self(state, "U")) self->SetNext(state.GetLuaObject<RIRAParticleState>(2, false));
  return 0;
}

int RIRAParticleState::_setPlugin(lua_State* L) {
  RIRALuaState state(L);
  if (RIRAParticleState* self = Self(state, "U")) self->SetPlugin(state.GetLuaObject<RIRAParticlePlugin>(2, false));
  return 0;
}

int RIRAParticleState::_setRenderScript(lua_State* L) {
  RIRALuaState state(L);
  if (RIRAParticleState* self = Self(state, "U")) {
    self->SetRenderScript(state.GetLuaObject<RIRAParticleScript>(2, false));
  }
  return 0;
}

int RIRAParticleState::_setTerm(lua_State* L) {
  RIRALuaState state(L);
  if (RIRAParticleState* self = Self(state, "UN")) {
    float min = state.GetValue<float>(2, 0.0f);
    self->SetTerm(min, state.GetValue<float>(3, min));
  }
  return 0;
}
