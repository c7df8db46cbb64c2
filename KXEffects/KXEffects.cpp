/*
 * Runs the particle effects singleton. Its constructor makes the particle manager on the
 * simulation's thread pool and hooks a simulation step callback and a pre-render callback. It
 * keeps a list of registered particle props, a map of named group intensities keyed by name hash,
 * and a shared camera set from Lua. Each unpaused step blends the groups, hands changed values to
 * every prop, updates the props, and then gives the manager the camera's focus point and steps it.
 * Before each render every prop queues its vertex build on the pool. The Lua functions reach the
 * singleton through Get().
 */
#include "KXEffects.h"

#include "KXParticleSystem.h"
#include "RIRAGLCalls.h"
#include "KXParticleSystemData.h"
#include "ParticleManager.h"
#include "RIRAAction.h"
#include "RIRACamera.h"
#include "RIRARenderMgr.h"
#include "RIRASim.h"
#include "RIRAVertexFormat.h"
#include "zl_util.h"

#include <cmath>

// Read by props on the simulation, render and pool threads. Relaxed ordering suffices because no
// other data is published through this flag.
std::atomic<bool> KXEffects::sm_particlesDisabled{false};

void KXEffects::Startup() {
  // Creating the global runs the constructor, which hooks the callbacks. The assertion checks that
  // the global now exists.
  RIRAGlobals::AffirmGlobal<KXEffects>();
  ZL_ASSERT_MSG(RIRAGlobals::GetPtr<KXEffects>(), "global");
  Register<KXEffects>();
  Register<KXParticleSystem>();
  Register<KXParticleSystemData>();
}

// The manager lives as long as the singleton, so that a context that ends
// takes its instances and its hold on the context's thread pool with it.
KXEffects::KXEffects() {
  RTTI_BEGIN(KXEffects)
    RTTI_EXTEND(RIRAGlobalEventSource)
  RTTI_END
  m_manager = fx::ParticleManager::Create(&RIRAGlobals::Get<RIRASim>()->GetThreadPool());
  RIRAGlobals::Get<RIRASim>()->AddStepCallback(false, OnSimStep, this);
  RIRAGlobals::Get<RIRARenderMgr>()->AddRenderCallback(true, OnBeforeRender, this);
}

KXEffects::~KXEffects() {
  // At teardown the simulation or render manager may already be gone, so each is looked up before
  // its callback is removed. The flags match the ones used when adding.
  if (RIRASim* sim = RIRAGlobals::GetPtr<RIRASim>()) sim->RemoveStepCallback(false, OnSimStep);
  if (RIRARenderMgr* render = RIRAGlobals::GetPtr<RIRARenderMgr>()) render->RemoveRenderCallback(true, OnBeforeRender);
  m_camera.Set(*this, nullptr);
  while (m_props.mHead) m_props.Remove(*m_props.mHead);
  // Drop group state. The props keep the last value handed to them.
  m_groups.clear();
  // Balances the Retain made when the format was built.
  if (m_vertexFormat) m_vertexFormat->Release();
  fx::ParticleManager::Destroy();
}

RIRAVertexFormat& KXEffects::GetVertexFormat() {
  if (!m_vertexFormat) {
    m_vertexFormat = new RIRAVertexFormat();
    m_vertexFormat->Retain();
    // Five attributes of four floats each. Only attribute 0 is declared with the coordinate use,
    // and the rest carry TOTAL_USES.
    for (uint32_t i = 0; i < 5; ++i) {
      uint32_t use = i == 0 ? RIRAVertexFormat::ATTR_USE_COORD : RIRAVertexFormat::TOTAL_USES;
      m_vertexFormat->DeclareAttribute(i, GL_FLOAT, 4, use, false);
    }
  }
  return *m_vertexFormat;
}

// A prop that registers late still gets every group's current value at once. The prop itself keeps
// only the value whose hash matches its own group name.
void KXEffects::RegisterProp(USLeanLink& link) {
  m_props.PushBack(link);
  KXParticleSystem* prop = static_cast<KXParticleSystem*>(link.mData);
  for (const auto& entry : m_groups) prop->SetGroupIntensity(entry.second, entry.second.mCurrent);
}

void KXEffects::UnregisterProp(USLeanLink& link) {
  // The membership check makes unregistering harmless for a prop that never registered, for
  // example one built before the singleton existed, or one already removed.
  if (link.mList == &m_props) m_props.Remove(link);
}

void KXEffects::HandToProps(const KXGroupIntensity& group, float value) {
  for (USLeanLink* link = m_props.mHead; link; link = link->mNext) {
    static_cast<KXParticleSystem*>(link->mData)->SetGroupIntensity(group, value);
  }
}

fx::Vec3 KXEffects::GetCameraPosition() const {
  RIRACamera* camera = m_camera.Get();
  if (!camera) return fx::Vec3();
  // Elements 9 to 11 of the local-to-world matrix are read as the camera's position.
  const float* m = camera->GetLocalToWorldMtx().m;
  return {m[9], m[10], m[11]};
}

// Where the view's axis meets the plane z = 0; the camera itself when it
// looks along the plane or the meeting point is not finite.
fx::Vec3 KXEffects::ComputeCameraPoint() const {
  RIRACamera* camera = m_camera.Get();
  if (!camera) return fx::Vec3();
  const float* m = camera->GetLocalToWorldMtx().m;
  // The view direction is taken as the negated third axis (elements 6 to 8).
  fx::Vec3 p(m[9], m[10], m[11]), d(-m[6], -m[7], -m[8]);
  // A camera already on the plane is its own meeting point.
  if (p.z == 0.0f) return p;
  if (d.z == 0.0f) return p;
  // Solve p.z + t * d.z = 0. For example p = (0,0,10) and d = (0,0.5,-1) give t = 10 and the point
  // (0,5,0).
  fx::Vec3 point = p + d * (-p.z / d.z);
  // A tiny d.z can overflow the product, so non-finite results fall back to the camera position.
  if (!std::isfinite(point.x) || !std::isfinite(point.y) || !std::isfinite(point.z)) return p;
  return point;
}

void KXEffects::OnSimStep(void* data) {
  RIRASim* sim = RIRAGlobals::GetPtr<RIRASim>();
  // Without a simulation the step runs with a span of 0.
  static_cast<KXEffects*>(data)->Step(sim ? static_cast<float>(sim->GetLastStepSpan()) : 0.0f);
}

void KXEffects::Step(float dt) {
  // While gameplay is paused, nothing steps: no group blending, no prop updates, no manager
  // update.
  if (RIRAAction::IsTypePaused(RIRAAction::ACTIONTYPE_GAMEPLAY)) return;
  fx::Vec3 point = ComputeCameraPoint();
  for (auto& entry : m_groups) {
    // Step reports whether the blend moved. Only then is the value handed out to the props.
    if (entry.second.Step(dt)) HandToProps(entry.second, entry.second.mCurrent);
  }
  for (USLeanLink* link = m_props.mHead; link; link = link->mNext) {
    static_cast<KXParticleSystem*>(link->mData)->Update(dt);
  }
  // Runs after every prop has pushed this step's transform, scale and start requests, so the
  // instances step with current data.
  m_manager->SetCameraPoint(point);
  m_manager->LockedUpdate(dt);
}

void KXEffects::OnBeforeRender(void* data) {
  KXEffects* self = static_cast<KXEffects*>(data);
  USThreadPool& pool = RIRAGlobals::Get<RIRASim>()->GetThreadPool();
  // QueuePrepareDraw first waits for the prop's previous task, so each prop has at most one task
  // queued.
  for (USLeanLink* link = self->m_props.mHead; link; link = link->mNext) {
    static_cast<KXParticleSystem*>(link->mData)->QueuePrepareDraw(pool);
  }
}

void KXEffects::SetGroupIntensity(const char* name, float value) {
  KXGroupIntensity group;
  group.mName = USHashedString(name);
  // The value goes out to the props first. Storing start, target and current as the same value
  // means the group does not blend afterwards, and it replaces any seek in progress.
  HandToProps(group, value);
  group.mStart = group.mTarget = group.mCurrent = value;
  m_groups[group.mName.GetHash()] = group;
}

void KXEffects::SeekGroupIntensity(const char* name, float value, float time) {
  USHashedString key(name);
  auto found = m_groups.find(key.GetHash());
  if (found == m_groups.end()) {
    // An unknown group takes the value at once, with no blend.
    SetGroupIntensity(name, value);
    return;
  }
  KXGroupIntensity& group = found->second;
  // The blend restarts from the current value, even in the middle of an earlier seek.
  group.mStart = group.mCurrent;
  group.mTarget = value;
  group.mDuration = time;
  group.mElapsed = 0.0f;
}

void KXEffects::RegisterLuaClass(RIRALuaState& state) {
  RIRALuaObject::RegisterLuaClass(state);
  // The names Lua sees. The table ends with a null entry, as luaL_register requires.
  static const luaL_Reg kFunctions[] = {
    {"setGroupIntensity", _setGroupIntensity},
    {"seekGroupIntensity", _seekGroupIntensity},
    {"clearGroupIntensities", _clearGroupIntensities},
    {"stopAllParticleSystems", _stopAllParticleSystems},
    {"setCamera", _setCamera},
    {"debugPrintParticleSystems", _debugPrintParticleSystems},
    {"debugDisableParticles", _debugDisableParticles},
    {"debugGetGroupIntensities", _debugGetGroupIntensities},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

int KXEffects::_setGroupIntensity(lua_State* L) {
  RIRALuaState state(L);
  // A missing name becomes an empty string and a missing value becomes 1.
  Get()->SetGroupIntensity(state.GetValue<const char*>(1, ""), state.GetValue<float>(2, 1.0f));
  return 0;
}

int KXEffects::_seekGroupIntensity(lua_State* L) {
  RIRALuaState state(L);
  // Both the value and the time default to 1 when missing.
  Get()->SeekGroupIntensity(state.GetValue<const char*>(1, ""), state.GetValue<float>(2, 1.0f),
                            state.GetValue<float>(3, 1.0f));
  return 0;
}

int KXEffects::_clearGroupIntensities(lua_State*) {
  Get()->m_groups.clear();
  return 0;
}

int KXEffects::_stopAllParticleSystems(lua_State*) {
  Get()->m_manager->StopAll();
  return 0;
}

int KXEffects::_setCamera(lua_State* L) {
  RIRALuaState state(L);
  KXEffects* self = Get();
  // Replaces the shared camera. While it is unset, the camera point and the camera position both
  // fall back to the origin.
  self->m_camera.Set(*self, state.GetLuaObject<RIRACamera>(1, true));
  return 0;
}

int KXEffects::_debugPrintParticleSystems(lua_State* L) {
  KXEffects* self = Get();
  // Prints one line for each registered prop and returns the count of props.
  for (USLeanLink* link = self->m_props.mHead; link; link = link->mNext) zl_printf("Particle system: %s\n", "<n/a>");
  lua_pushnumber(L, self->m_props.mCount);
  return 1;
}

int KXEffects::_debugDisableParticles(lua_State* L) {
  RIRALuaState state(L);
  sm_particlesDisabled.store(state.GetValue<bool>(1, false), std::memory_order_relaxed);
  return 0;
}

// Two values a group: more groups than the stack can take are an error, not an overrun.
int KXEffects::_debugGetGroupIntensities(lua_State* L) {
  KXEffects* self = Get();
  // Each group pushes a name and a value. For example, 3 groups need 6 stack slots.
  size_t values = self->m_groups.size() * 2;
  // The cap keeps the int casts from overflowing before lua_checkstack is asked for the room.
  if (values > 1000000 || !lua_checkstack(L, static_cast<int>(values))) {
    return luaL_error(L, "too many group intensities for the Lua stack (%d)", static_cast<int>(self->m_groups.size()));
  }
  for (const auto& entry : self->m_groups) {
    lua_pushstring(L, entry.second.mName.GetText());
    lua_pushnumber(L, entry.second.mCurrent);
  }
  return static_cast<int>(values);
}
