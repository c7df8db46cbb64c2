/*
 * Runs a fixed pool of particles, each with its own slice of one float register block, through a
 * table of states. It also collects the sprites they produce into a ring that is drawn from the
 * prop's deck. ReserveParticles builds the pool as a free list. PushParticle takes a particle from
 * it, or recycles the oldest live one, initialises it through state 0 and appends it to the live
 * list. Each OnUpdate empties the sprite ring and bounds, then walks the live list once. A
 * particle that still has a state is re-appended in order; one without is returned to the free
 * list. Lua state indices are 1-based.
 */
#include "RIRAParticleSystem.h"

#include "RIRADeck.h"
#include "RIRAGfxDevice.h"
#include "RIRAParticlePlugin.h"
#include "RIRAParticleState.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Converts the sprite's rotation in degrees to the radians ScaleRotateTranslate takes.
constexpr float kDegToRad = 0.017453292f;

USBox ZeroBox() {
  USBox box;
  box.Init(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
  return box;
}

}  // namespace

RIRAParticleSystem::RIRAParticleSystem() {
  RTTI_BEGIN(RIRAParticleSystem)
    RTTI_EXTEND(RIRAProp)
    RTTI_EXTEND(RIRAAction)
  RTTI_END
  SetIndex(0);
  mBounds = ZeroBox();
}

RIRAParticleSystem::~RIRAParticleSystem() {
  ClearStates();
}

void RIRAParticleSystem::ClearStates() {
  for (uint32_t i = 0; i < mStates.Size(); ++i) {
    // The slot is nulled before the release, so the table never holds a released state.
    RIRAParticleState* state = mStates[i];
    mStates[i] = nullptr;
    LuaRelease(state);
  }
  mStates.Clear();
}

uint32_t RIRAParticleSystem::GetUserRegisterCount() const {
  // Before any reservation mParticleSize is 0, so the count is 0 and any plugin with registers is
  // refused.
  return mParticleSize > RIRAParticle::TOTAL_PARTICLE_REG ? mParticleSize - RIRAParticle::TOTAL_PARTICLE_REG : 0;
}

// More user registers than a script run can hold are clamped to what it can.
// A pool whose register block would not fit in memory is left empty.
void RIRAParticleSystem::ReserveParticles(uint32_t count, uint32_t userRegisters) {
  // Live and free lists are dropped first, so any particles held before are gone, and a failed
  // allocation leaves an empty pool.
  mHead = mTail = mFree = nullptr;
  userRegisters = std::min(userRegisters, RIRAParticle::MAX_USER_REGISTERS);
  mParticleSize = userRegisters + RIRAParticle::TOTAL_PARTICLE_REG;
  // The product is taken in 64 bits so that an overflow is caught. For example, 2^30 particles of
  // 8 registers need 2^33 floats, over the 32-bit limit, and the pool stays empty.
  uint64_t registers = static_cast<uint64_t>(count) * mParticleSize;
  bool fits =
    registers <= 0xffffffffu && mParticles.Init(count) && mParticleData.Init(static_cast<uint32_t>(registers));
  if (!fits) {
    mParticles.Clear();
    mParticleData.Clear();
    return;
  }
  std::fill(mParticleData.Data(), mParticleData.Data() + registers, 0.0f);
  // Particles go onto the free list in index order, so the highest index is taken first. Each
  // mData points at its own run of mParticleSize floats.
  for (uint32_t i = 0; i < count; ++i) {
    RIRAParticle& particle = mParticles[i];
    particle.mData = mParticleData.Data() + static_cast<uint64_t>(i) * mParticleSize;
    particle.mNext = mFree;
    mFree = &particle;
  }
}

void RIRAParticleSystem::ReserveSprites(uint32_t count) {
  mSprites.Init(count);
}

void RIRAParticleSystem::ReserveStates(uint32_t count) {
  ClearStates();
  if (!mStates.Init(count)) return;
  // Empty slots read as null, so PushParticle refuses to emit until state 0 is set.
  std::fill(mStates.Data(), mStates.Data() + count, nullptr);
}

bool RIRAParticleSystem::SetState(uint32_t index, RIRAParticleState* state) {
  if (index >= mStates.Size()) return false;
  RIRAParticlePlugin* plugin = state ? state->GetPlugin() : nullptr;
  // A plugin needing more user registers than the pool has is refused here. A plugin set on the
  // state later is caught only by RIRAParticleState::PluginFor at run time.
  if (plugin && plugin->GetSize() > GetUserRegisterCount()) return false;
  RIRAParticleState* old = mStates[index];
  if (old == state) return true;
  // Retaining the new state before releasing the old one means the slot never holds a released
  // object.
  LuaRetain(state);
  mStates[index] = state;
  LuaRelease(old);
  return true;
}

RIRAParticleState* RIRAParticleSystem::GetState(uint32_t index) const {
  return index < mStates.Size() ? mStates[index] : nullptr;
}

uint32_t RIRAParticleSystem::CountLive() const {
  uint32_t count = 0;
  // Walks the whole live list, so the cost grows with the number of live particles.
  for (const RIRAParticle* particle = mHead; particle; particle = particle->mNext) ++count;
  return count;
}

// A free particle, else the oldest live one.
RIRAParticle* RIRAParticleSystem::TakeParticle() {
  RIRAParticle* particle = mFree;
  if (particle) {
    mFree = particle->mNext;
  } else if ((particle = mHead)) {
    mHead = particle->mNext;
    if (!mHead) mTail = nullptr;
  }
  return particle;
}

void RIRAParticleSystem::AppendLive(RIRAParticle& particle) {
  particle.mNext = nullptr;
  if (mTail) {
    mTail->mNext = &particle;
  } else {
    mHead = &particle;
  }
  mTail = &particle;
}

bool RIRAParticleSystem::PushParticle(float x, float y, float dx, float dy) {
  // With the cap on and no free particle, the push fails. Without the cap, TakeParticle recycles
  // the oldest live one.
  if (!mFree && mCapParticles) return false;
  RIRAParticleState* state = GetState(0);
  // State 0 is checked before a particle is taken, so a missing state never costs a live particle.
  if (!state) return false;
  RIRAParticle* particle = TakeParticle();
  if (!particle) return false;
  float* registers = particle->mData;
  registers[RIRAParticle::PARTICLE_X] = x;
  registers[RIRAParticle::PARTICLE_Y] = y;
  registers[RIRAParticle::PARTICLE_DX] = dx;
  registers[RIRAParticle::PARTICLE_DY] = dy;
  // User registers are zeroed so that a recycled particle carries none of its old values into the
  // init script.
  std::fill(registers + RIRAParticle::TOTAL_PARTICLE_REG, registers + mParticleSize, 0.0f);
  state->InitParticle(*this, *particle);
  AppendLive(*particle);
  return true;
}

bool RIRAParticleSystem::PushSprite(const RIRAParticleSprite& sprite) {
  uint32_t capacity = mSprites.Size();
  if (capacity == 0 || !GetDeck()) return false;
  // mSpriteTop counts every push since the last reset, and the slot is the count modulo the
  // capacity. Example: capacity 4 with 6 pushes fills slots 0,1,2,3,0,1, so pushes 5 and 6
  // overwrite the oldest. With the cap on, push 5 is refused.
  if (mSpriteTop >= capacity && mCapSprites) return false;
  mSprites[mSpriteTop % capacity] = sprite;
  ++mSpriteTop;
  GrowBounds(sprite);
  return true;
}

// A cube about the sprite that holds its item however the sprite turns.
void RIRAParticleSystem::GrowBounds(const RIRAParticleSprite& sprite) {
  USVec2D reach = GetItemReach(sprite.mIndex);
  // Folded from 0 with the new value second, so that a NaN is passed over.
  float largest = std::max(0.0f, reach.mX * std::fabs(sprite.mXScl));
  largest = std::max(largest, reach.mY * std::fabs(sprite.mYScl));
  float r = 1.4f * largest;
  USBox box;
  box.mMin = {sprite.mX - r, sprite.mY - r, -r};
  box.mMax = {sprite.mX + r, sprite.mY + r, r};
  // The first sprite since the reset replaces the zero box, so the origin is not pulled into the
  // bounds.
  if (mSpriteTop == 1) {
    mBounds = box;
  } else {
    mBounds.GrowByBox(box);
  }
}

// The item's largest distance from its origin along x and along y.
USVec2D RIRAParticleSystem::GetItemReach(uint32_t index) {
  // The last item's reach is cached only during an update pass and dropped when the pass ends.
  // Runs of sprites with the same index then query the deck once, and no cached value outlives its
  // pass.
  if (mReachKept && mReachIndex == index) return mReach;
  USBox item = GetDeck()->GetBounds(index, GetRemapper());
  USVec2D reach;
  // Folding from 0 turns a NaN edge into 0. Example: an item spanning x from -3 to 1 has reach.mX
  // 3.
  reach.mX = std::max(std::max(0.0f, std::fabs(item.mMin.mX)), std::fabs(item.mMax.mX));
  reach.mY = std::max(std::max(0.0f, std::fabs(item.mMin.mY)), std::fabs(item.mMax.mY));
  if (mUpdating) {
    mReachKept = true;
    mReachIndex = index;
    mReach = reach;
  }
  return reach;
}

RIRAParticleSprite* RIRAParticleSystem::GetTopSprite() {
  // The newest push, which setSpriteColor and setSpriteDeckIdx edit in place.
  if (mSpriteTop == 0 || mSprites.Size() == 0) return nullptr;
  return &mSprites[(mSpriteTop - 1) % mSprites.Size()];
}

const RIRAParticleSprite* RIRAParticleSystem::GetDrawnSprite(uint32_t i) const {
  uint32_t capacity = mSprites.Size();
  if (capacity == 0) return nullptr;
  uint32_t count = std::min(mSpriteTop, capacity);
  // Once the ring has wrapped, the oldest slot is the one after the newest. Example: capacity 4
  // and top 6 give count 4 and start 2, so slots 2,3,0,1 hold pushes 3 to 6 in order. At top equal
  // to capacity, start stays 0.
  uint32_t start = mSpriteTop > capacity ? mSpriteTop % capacity : 0;
  return i < count ? &mSprites[(start + i) % capacity] : nullptr;
}

void RIRAParticleSystem::OnUpdate(float step) {
  mUpdating = true;
  // Only sprites pushed since this reset are drawn, including ones pushed from Lua after the pass.
  mSpriteTop = 0;
  mBounds = ZeroBox();
  RIRAParticle* particle = mHead;
  // The live list is detached and rebuilt as particles survive, keeping their order.
  mHead = mTail = nullptr;
  while (particle) {
    // next is read first because AppendLive and the free-list push both overwrite mNext.
    RIRAParticle* next = particle->mNext;
    if (RIRAParticleState* state = particle->GetState()) state->ProcessParticle(*this, *particle, step);
    // A particle handed to a next state still has a state and stays live.
    if (particle->GetState()) {
      AppendLive(*particle);
    } else {
      particle->mNext = mFree;
      mFree = particle;
    }
    particle = next;
  }
  mUpdating = mReachKept = false;
  if (mComputeBounds && mSpriteTop) ScheduleUpdate();
}

uint32_t RIRAParticleSystem::GetPropBounds(USBox& bounds) {
  if (!mComputeBounds) return BOUNDS_GLOBAL;
  bounds = mBounds;
  return BOUNDS_OK;
}

// Every sprite is one item of the deck, oldest first. The system draws
// whether or not it is set visible.
void RIRAParticleSystem::Draw(int32_t) {
  if (!GetDeck()) return;
  LoadUVTransform();
  LoadGfxState();
  // The loop stops at the first null, which comes after min(top, capacity) sprites; the pass
  // argument is unused.
  for (uint32_t i = 0; const RIRAParticleSprite* sprite = GetDrawnSprite(i); ++i) DrawSprite(*sprite);
}

// The system's matrix applies to the item first, the sprite's placement after.
void RIRAParticleSystem::DrawSprite(const RIRAParticleSprite& sprite) {
  RIRAGfxDevice* device = RIRAGfxDevice::Get();
  device->SetPenColorRGBA(sprite.mRed, sprite.mGreen, sprite.mBlue, sprite.mAlpha);
  USAffine3D placement;
  // Scale, then rotate, then translate puts the item at the sprite's place.
  placement.ScaleRotateTranslate(sprite.mXScl, sprite.mYScl, 1.0f, 0.0f, 0.0f, sprite.mZRot * kDegToRad, sprite.mX,
                                 sprite.mY, 0.0f);
  USAffine3D world;
  world.Multiply(GetLocalToWorldMtx(), placement);
  device->SetVertexTransformAffine(RIRAGfxDevice::VTX_WORLD_TRANSFORM, world);
  // Every sprite index is offset by the prop's own index, which starts at 0.
  GetDeck()->Draw(sprite.mIndex + GetIndex(), GetRemapper());
}

void RIRAParticleSystem::RegisterLuaClass(RIRALuaState& state) {
  RIRAProp::RegisterLuaClass(state);
  RIRAAction::RegisterLuaClass(state);
}

void RIRAParticleSystem::RegisterLuaFuncs(RIRALuaState& state) {
  RIRAProp::RegisterLuaFuncs(state);
  RIRAAction::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"capParticles", _capParticles},
    {"capSprites", _capSprites},
    {"clearSprites", _clearSprites},
    {"getState", _getState},
    {"isIdle", _isIdle},
    {"pushParticle", _pushParticle},
    {"pushSprite", _pushSprite},
    {"reserveParticles", _reserveParticles},
    {"reserveSprites", _reserveSprites},
    {"reserveStates", _reserveStates},
    {"setComputeBounds", _setComputeBounds},
    {"setSpriteColor", _setSpriteColor},
    {"setSpriteDeckIdx", _setSpriteDeckIdx},
    {"setState", _setState},
    {"surge", _surge},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

namespace {

RIRAParticleSystem* Self(RIRALuaState& state, const char* signature) {
  if (!state.CheckParams(1, signature)) return nullptr;
  return state.GetLuaObject<RIRAParticleSystem>(1, true);
}

}  // namespace

int RIRAParticleSystem::_capParticles(lua_State* L) {
  RIRALuaState state(L);
  if (RIRAParticleSystem* self = Self(state, "U")) self->SetCapParticles(state.GetValue<bool>(2, true));
  return 0;
}

int RIRAParticleSystem::_capSprites(lua_State* L) {
  RIRALuaState state(L);
  if (RIRAParticleSystem* self = Self(state, "U")) self->SetCapSprites(state.GetValue<bool>(2, true));
  return 0;
}

int RIRAParticleSystem::_clearSprites(lua_State* L) {
  RIRALuaState state(L);
  if (RIRAParticleSystem* self = Self(state, "U")) self->ClearSprites();
  return 0;
}

int RIRAParticleSystem::_getState(lua_State* L) {
  RIRALuaState state(L);
  RIRAParticleSystem* self = Self(state, "UN");
  if (!self) return 0;
  // The Lua index is 1-based with a default of 1, and 0 wraps to a slot that does not exist, which
  // returns nothing.
  RIRAParticleState* particleState = self->GetState(state.GetValue<uint32_t>(2, 1) - 1);
  if (!particleState) return 0;
  state.Push(static_cast<RIRALuaObject*>(particleState));
  return 1;
}

int RIRAParticleSystem::_isIdle(lua_State* L) {
  RIRALuaState state(L);
  RIRAParticleSystem* self = Self(state, "U");
  if (!self) return 0;
  state.Push(self->IsIdle());
  return 1;
}

int RIRAParticleSystem::_pushParticle(lua_State* L) {
  RIRALuaState state(L);
  RIRAParticleSystem* self = Self(state, "U");
  if (!self) return 0;
  state.Push(self->PushParticle(state.GetValue<float>(2, 0.0f), state.GetValue<float>(3, 0.0f),
                                state.GetValue<float>(4, 0.0f), state.GetValue<float>(5, 0.0f)));
  return 1;
}

int RIRAParticleSystem::_pushSprite(lua_State* L) {
  RIRALuaState state(L);
  RIRAParticleSystem* self = Self(state, "UNN");
  if (!self) return 0;
  RIRAParticleSprite sprite;
  sprite.mX = state.GetValue<float>(2, 0.0f);
  sprite.mY = state.GetValue<float>(3, 0.0f);
  sprite.mZRot = state.GetValue<float>(4, 0.0f);
  sprite.mXScl = state.GetValue<float>(5, 1.0f);
  sprite.mYScl = state.GetValue<float>(6, 1.0f);
  bool pushed = self->PushSprite(sprite);
  // A sprite pushed from Lua stays until the next OnUpdate resets the ring.
  if (pushed) self->ScheduleUpdate();
  state.Push(pushed);
  return 1;
}

int RIRAParticleSystem::_reserveParticles(lua_State* L) {
  RIRALuaState state(L);
  if (RIRAParticleSystem* self = Self(state, "UN")) {
    self->ReserveParticles(state.GetValue<uint32_t>(2, 0), state.GetValue<uint32_t>(3, 0));
  }
  return 0;
}

int RIRAParticleSystem::_reserveSprites(lua_State* L) {
  RIRALuaState state(L);
  if (RIRAParticleSystem* self = Self(state, "UN")) self->ReserveSprites(state.GetValue<uint32_t>(2, 0));
  return 0;
}

int RIRAParticleSystem::_reserveStates(lua_State* L) {
  RIRALuaState state(L);
  if (RIRAParticleSystem* self = Self(state, "UN")) self->ReserveStates(state.GetValue<uint32_t>(2, 0));
  return 0;
}

int RIRAParticleSystem::_setComputeBounds(lua_State* L) {
  RIRALuaState state(L);
  if (RIRAParticleSystem* self = Self(state, "U")) self->SetComputeBounds(state.GetValue<bool>(2, false));
  return 0;
}

int RIRAParticleSystem::_setSpriteColor(lua_State* L) {
  RIRALuaState state(L);
  RIRAParticleSystem* self = Self(state, "UNNNN");
  RIRAParticleSprite* sprite = self ? self->GetTopSprite() : nullptr;
  if (!sprite) return 0;
  sprite->mRed = state.GetValue<float>(2, 1.0f);
  sprite->mGreen = state.GetValue<float>(3, 1.0f);
  sprite->mBlue = state.GetValue<float>(4, 1.0f);
  sprite->mAlpha = state.GetValue<float>(5, 1.0f);
  return 0;
}

int RIRAParticleSystem::_setSpriteDeckIdx(lua_State* L) {
  RIRALuaState state(L);
  RIRAParticleSystem* self = Self(state, "UN");
  RIRAParticleSprite* sprite = self ? self->GetTopSprite() : nullptr;
  // The current index is the default, so a missing argument leaves it unchanged.
  if (sprite) sprite->mIndex = state.GetValue<uint32_t>(2, sprite->mIndex);
  return 0;
}

// Index 0 and indices beyond the table do nothing: 0 - 1 wraps past every slot.
int RIRAParticleSystem::_setState(lua_State* L) {
  RIRALuaState state(L);
  RIRAParticleSystem* self = Self(state, "UNU");
  if (!self) return 0;
  self->SetState(state.GetValue<uint32_t>(2, 0) - 1, state.GetLuaObject<RIRAParticleState>(3, true));
  return 0;
}

int RIRAParticleSystem::_surge(lua_State* L) {
  RIRALuaState state(L);
  RIRAParticleSystem* self = Self(state, "UN");
  if (!self) return 0;
  uint32_t count = state.GetValue<uint32_t>(2, 1);
  float x = state.GetValue<float>(3, 0.0f);
  float y = state.GetValue<float>(4, 0.0f);
  float dx = state.GetValue<float>(5, 0.0f);
  float dy = state.GetValue<float>(6, 0.0f);
  // Each push may fail on its own, and failures are not reported or counted.
  for (uint32_t i = 0; i < count; ++i) self->PushParticle(x, y, dx, dy);
  return 0;
}
