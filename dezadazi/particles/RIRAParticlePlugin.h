#ifndef RIRAPARTICLEPLUGIN_H
#define RIRAPARTICLEPLUGIN_H

#include "RIRALuaClass.h"
#include "RIRAParticle.h"

#include <cstdint>

// Native particle code that a state runs beside its scripts: fills a
// particle's user registers when it enters the state and makes its sprite
// every step. Its size is the number of user registers it uses, so that
// systems can reserve them.
class RIRAParticlePlugin : public virtual RIRALuaObject {
 public:
  RIRAParticlePlugin();

  uint32_t GetSize() const { return mSize; }

  // particle: registers 0 to 3 (x, y, dx, dy); user: the registers from 4 on.
  virtual void OnInit(float* particle, float* user) = 0;
  // Fills the sprite of this step; false when the plugin makes none.
  virtual bool OnRender(float* particle, float* user, RIRAParticleSprite& sprite, float t0, float t1, float term) = 0;

  void RegisterLuaFuncs(RIRALuaState& state) override;

 protected:
  uint32_t mSize = 0;

 private:
  static int _getSize(lua_State* L);
};

using RIRAParticleInitFunc = void (*)(float* particle, float* user);
using RIRAParticleRenderFunc = void (*)(float* particle, float* user, RIRAParticleSprite* sprite, float t0, float t1,
                                        float term);

// A plugin whose two operations are callbacks that a host installs.
class RIRAParticleCallbackPlugin : public RIRAParticlePlugin {
  RIRA_LUA_FACTORY(RIRAParticleCallbackPlugin)

 public:
  RIRAParticleCallbackPlugin();

  void Init(RIRAParticleInitFunc initFunc, RIRAParticleRenderFunc renderFunc, uint32_t size);

  void OnInit(float* particle, float* user) override;
  // Without a render callback there is no sprite to push.
  bool OnRender(float* particle, float* user, RIRAParticleSprite& sprite, float t0, float t1, float term) override;

 private:
  RIRAParticleInitFunc mInitFunc = nullptr;
  RIRAParticleRenderFunc mRenderFunc = nullptr;
};

#endif
