#ifndef RIRAPARTICLESTATE_H
#define RIRAPARTICLESTATE_H

#include "RIRALuaClass.h"
#include "RIRALuaSharedPtr.h"
#include "RIRAObject.h"
#include "USMetaVec3D.h"

#include <cstdint>
#include <vector>

class RIRAParticleForce;
class RIRAParticlePlugin;
class RIRAParticleScript;
class RIRAParticleSystem;
struct RIRAParticle;

// One stage of a particle's life: how long it lasts and how heavy the
// particle is (both drawn on entry), the forces and damping that move it,
// the scripts and plugin that run over it, and the state that follows.
// Forces are held strongly, the next state weakly.
class RIRAParticleState : public virtual RIRALuaObject {
  RIRA_LUA_FACTORY(RIRAParticleState)

 public:
  RIRAParticleState();
  ~RIRAParticleState() override;

  void InitParticle(RIRAParticleSystem& system, RIRAParticle& particle);
  void ProcessParticle(RIRAParticleSystem& system, RIRAParticle& particle, float step);

  void PushForce(RIRAParticleForce& force);
  void ClearForces();
  void SetDamping(float damping) { mDamping = damping; }
  void SetMass(float min, float max);
  void SetTerm(float min, float max);
  void SetInitScript(RIRAParticleScript* script);
  void SetRenderScript(RIRAParticleScript* script);
  void SetPlugin(RIRAParticlePlugin* plugin);
  void SetNext(RIRAParticleState* next) { mNext.Set(next); }
  RIRAParticlePlugin* GetPlugin() const { return mPlugin.Get(); }

  void RegisterLuaFuncs(RIRALuaState& state) override;

 private:
  void GatherForces(USVec3D& loc, USVec3D& velocity, float mass, float step) const;
  // A plugin is run only over particles that have all the registers it uses.
  RIRAParticlePlugin* PluginFor(const RIRAParticleSystem& system) const;

  static int _clearForces(lua_State* L);
  static int _pushForce(lua_State* L);
  static int _setDamping(lua_State* L);
  static int _setInitScript(lua_State* L);
  static int _setMass(lua_State* L);
  static int _setNext(lua_State* L);
  static int _setPlugin(lua_State* L);
  static int _setRenderScript(lua_State* L);
  static int _setTerm(lua_State* L);

  std::vector<RIRAParticleForce*> mForces;
  float mMassMin = 1.0f;
  float mMassMax = 1.0f;
  float mTermMin = 1.0f;
  float mTermMax = 1.0f;
  float mDamping = 0.0f;
  RIRALuaSharedPtr<RIRAParticleScript> mInitScript;
  RIRALuaSharedPtr<RIRAParticleScript> mRenderScript;
  RIRALuaSharedPtr<RIRAParticlePlugin> mPlugin;
  RIRAWeakPtr<RIRAParticleState> mNext;
};

#endif
