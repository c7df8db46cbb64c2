#ifndef RIRAPARTICLESYSTEM_H
#define RIRAPARTICLESYSTEM_H

#include "RIRAAction.h"
#include "RIRAParticle.h"
#include "RIRAProp.h"
#include "USBox.h"
#include "USLeanArray.h"

#include <cstdint>

class RIRAParticleState;

// The engine's scripted particle system: a prop that draws a ring of sprites
// as items of its deck, and an action that steps a fixed pool of particles
// through their states every simulation step. Every store is sized by the
// reserve calls, so a push, a step and a draw allocate nothing.
class RIRAParticleSystem : public virtual RIRAProp, public virtual RIRAAction {
  RIRA_LUA_FACTORY(RIRAParticleSystem)

 public:
  RIRAParticleSystem();
  ~RIRAParticleSystem() override;

  bool PushParticle(float x, float y, float dx, float dy);
  bool PushSprite(const RIRAParticleSprite& sprite);

  void ReserveParticles(uint32_t count, uint32_t userRegisters);
  void ReserveSprites(uint32_t count);
  void ReserveStates(uint32_t count);
  // Index from 0; a state whose plugin needs more user registers than the
  // particles have is refused.
  bool SetState(uint32_t index, RIRAParticleState* state);
  RIRAParticleState* GetState(uint32_t index) const;
  void SetCapParticles(bool cap) { mCapParticles = cap; }
  void SetCapSprites(bool cap) { mCapSprites = cap; }
  void SetComputeBounds(bool compute) { mComputeBounds = compute; }
  void ClearSprites() { mSpriteTop = 0; }

  uint32_t GetParticleSize() const { return mParticleSize; }
  uint32_t GetParticleCapacity() const { return mParticles.Size(); }
  uint32_t GetUserRegisterCount() const;
  float* GetRegisterFile() { return mRegisterFile; }
  bool IsIdle() const { return mHead == nullptr; }
  uint32_t CountLive() const;
  uint32_t GetSpriteTop() const { return mSpriteTop; }
  uint32_t GetSpriteCapacity() const { return mSprites.Size(); }
  // The i-th sprite drawn, oldest first; null past the last.
  const RIRAParticleSprite* GetDrawnSprite(uint32_t i) const;
  RIRAParticleSprite* GetTopSprite();
  const RIRAParticle* GetLiveHead() const { return mHead; }

  void OnUpdate(float step) override;
  bool IsDone() override { return false; }
  uint32_t GetPropBounds(USBox& bounds) override;
  void Draw(int32_t subPrimID) override;

  void RegisterLuaClass(RIRALuaState& state) override;
  void RegisterLuaFuncs(RIRALuaState& state) override;

 private:
  void ClearStates();
  RIRAParticle* TakeParticle();
  void AppendLive(RIRAParticle& particle);
  void GrowBounds(const RIRAParticleSprite& sprite);
  USVec2D GetItemReach(uint32_t index);
  void DrawSprite(const RIRAParticleSprite& sprite);

  static int _capParticles(lua_State* L);
  static int _capSprites(lua_State* L);
  static int _clearSprites(lua_State* L);
  static int _getState(lua_State* L);
  static int _isIdle(lua_State* L);
  static int _pushParticle(lua_State* L);
  static int _pushSprite(lua_State* L);
  static int _reserveParticles(lua_State* L);
  static int _reserveSprites(lua_State* L);
  static int _reserveStates(lua_State* L);
  static int _setComputeBounds(lua_State* L);
  static int _setSpriteColor(lua_State* L);
  static int _setSpriteDeckIdx(lua_State* L);
  static int _setState(lua_State* L);
  static int _surge(lua_State* L);

  USLeanArray<RIRAParticleState*> mStates;
  USLeanArray<RIRAParticle> mParticles;
  USLeanArray<float> mParticleData;
  uint32_t mParticleSize = 0;
  bool mCapParticles = false;
  bool mCapSprites = false;
  RIRAParticle* mHead = nullptr;
  RIRAParticle* mTail = nullptr;
  RIRAParticle* mFree = nullptr;
  USLeanArray<RIRAParticleSprite> mSprites;
  uint32_t mSpriteTop = 0;
  bool mComputeBounds = false;
  USBox mBounds;
  // The last item's reach, kept only while the update runs: no script can
  // change the deck then, and every sprite of a system tends to use one item.
  bool mUpdating = false;
  bool mReachKept = false;
  uint32_t mReachIndex = 0;
  USVec2D mReach = {0.0f, 0.0f};
  float mRegisterFile[RIRAParticle::MAX_REGISTERS] = {};
};

#endif
