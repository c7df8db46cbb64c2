/*
 * Exercises the particle system against a recording deck, driving it through Lua and checking the
 * results through the fixture's accessors. Each test starts from the same globals: `sys` with the
 * deck attached, and `st` in state slot 1. The init script on `st` adds one to user register 1
 * each time a particle enters the state, so the register counts entries. User register n reads
 * back as `mData[3 + n]`: register 1 is `mData[4]` and register 252 is `mData[255]`. Later steps
 * in a test build on the pool, ring and slots that earlier steps left behind.
 */
#include "ParticleTest.h"
#include "RIRAParticlePlugin.h"

#include <string>
#include <vector>

namespace {

// A system over a recording deck with one state of a long term whose init
// script counts in user register 1 how often the particle entered it.
class ParticleSystemTest : public ParticleTest {
 protected:
  void SetUp() override {
    ParticleTest::SetUp();
    Run(R"(
      S = RIRAParticleScript
      sys = RIRAParticleSystem.new()
      deck = RecordingDeck.new()
      sys:setDeck(deck)
      sys:reserveStates(1)
      st = RIRAParticleState.new()
      st:setTerm(100)
      entered = S.new()
      entered:add(S.packReg(1), S.packReg(1), S.packConst(1))
      st:setInitScript(entered)
      sys:setState(1, st)
    )");
  }

  // Returns the Lua global `deck`, which is the same deck the fixture attached to `sys`, so its
  // recorded draws and its item can be read or changed from C++.
  RecordingDeck* Deck() { return Global<RecordingDeck>("deck"); }
};

TEST_F(ParticleSystemTest, FullPoolsReuseTheOldestOrRefuse) {
  const struct {
    const char* mSetup;
    const char* mPushed;
    const char* mLive;
  } kCases[] = {
    {"sys:reserveParticles(3, 1)", "true true true true", "2.000 1.000 | 3.000 1.000 | 4.000 1.000"},
    {"sys:reserveParticles(1, 1)", "true true true true", "4.000 1.000"},
    {"sys:reserveParticles(3, 1) sys:capParticles()", "true true true false",
     "1.000 1.000 | 2.000 1.000 | 3.000 1.000"},
    {"sys:reserveParticles(0, 1)", "false false false false", ""},
    {"sys:reserveParticles(3, 1) sys:reserveStates(1)", "false false false false", ""},
  };
  for (const auto& c : kCases) {
    // This prefix undoes what the previous case left behind. It lifts the cap, re-reserves the
    // single slot and puts `st` back, and only then does the case's own setup run.
    Run(std::string("sys:capParticles(false) sys:reserveStates(1) sys:setState(1, st) ") + c.mSetup);
    EXPECT_EQ(Eval("table.concat({tostring(sys:pushParticle(1)), tostring(sys:pushParticle(2)), "
                   "tostring(sys:pushParticle(3)), tostring(sys:pushParticle(4))}, ' ')"),
              c.mPushed)
      << c.mSetup;
    // Register 4 shows that a reused particle starts from fresh registers.
    RIRAParticleSystem& system = *System();
    std::string live;
    for (const RIRAParticle* p = system.GetLiveHead(); p; p = p->mNext) {
      // `mData[0]` is the x given to `pushParticle`, and `mData[4]` is the entry count. Every live
      // particle showing 1.000 proves that a reused particle ran the init script from zeroed
      // registers.
      live += (live.empty() ? "" : " | ") + Fixed(p->mData[0]) + " " + Fixed(p->mData[4]);
    }
    // With 3 slots and no cap, the fourth push takes over the oldest particle (x 1), leaving 2, 3
    // and 4. The capped pool refuses the fourth push instead. An empty pool refuses every push. In
    // the last case, `reserveStates(1)` clears slot 1, so with no state to enter every push fails.
    EXPECT_EQ(live, c.mLive) << c.mSetup;
  }
}

TEST_F(ParticleSystemTest, StateSlotsCountFromOne) {
  EXPECT_EQ(Eval("sys:getState(1) == st"), "true");
  // `select('#', ...)` counts returned values. A count of 0 means an out-of-range slot returns
  // nothing at all, not even nil.
  EXPECT_EQ(Eval("select('#', sys:getState(0))"), "0");
  EXPECT_EQ(Eval("select('#', sys:getState(2))"), "0");
  // Both calls name slots outside the single reserved slot, so they are ignored and slot 1 still
  // holds `st`.
  Run("other = RIRAParticleState.new() sys:setState(0, other) sys:setState(2, other)");
  EXPECT_EQ(Eval("sys:getState(1) == st"), "true");
  // Reserving again empties the earlier slots as well, which is why slot 1 then returns nothing.
  Run("sys:reserveStates(2) sys:setState(2, other)");
  EXPECT_EQ(Eval("select('#', sys:getState(1))"), "0");
  EXPECT_EQ(Eval("sys:getState(2) == other"), "true");
}

TEST_F(ParticleSystemTest, TheRingKeepsTheNewestSpritesOrRefuses) {
  Run("sys:reserveSprites(4)");
  EXPECT_EQ(Eval("(function() local r = {} for i = 1, 6 do r[i] = tostring(sys:pushSprite(i, 0)) end "
                 "return table.concat(r, ' ') end)()"),
            "true true true true true true");
  RIRAParticleSystem& system = *System();
  // Six pushes into a ring of four all succeed; the two oldest (x 1 and 2) are overwritten.
  EXPECT_EQ(Sprites(system), "3.000 0.000 | 4.000 0.000 | 5.000 0.000 | 6.000 0.000");
  Run("sys:setSpriteColor(0.5, 0.25, 0, 1) sys:setSpriteDeckIdx(3)");
  // The colour and deck index calls change only the newest sprite, which is draw position 3.
  // Position 2 keeps the default green of 1.
  EXPECT_EQ(system.GetDrawnSprite(3)->mGreen, 0.25f);
  EXPECT_EQ(system.GetDrawnSprite(3)->mIndex, 3u);
  EXPECT_EQ(system.GetDrawnSprite(2)->mGreen, 1.0f);

  system.Draw(-1);
  std::vector<uint32_t> drawn;
  for (const auto& item : Deck()->mDrawn) drawn.push_back(item.mIndex);
  // The three untouched sprites draw with deck index 1, and only the last one drawn carries index
  // 3.
  EXPECT_EQ(drawn, (std::vector<uint32_t>{1, 1, 1, 3}));
  EXPECT_EQ(Deck()->mDrawn[3].mColor.mG, 0.25f);

  Run("sys:clearSprites() sys:capSprites()");
  EXPECT_EQ(Eval("(function() local r = {} for i = 1, 6 do r[i] = tostring(sys:pushSprite(i, 0)) end "
                 "return table.concat(r, ' ') end)()"),
            "true true true true false false");
  // Once the ring is capped, it keeps the first four sprites and refuses the rest.
  EXPECT_EQ(Sprites(system), "1.000 0.000 | 2.000 0.000 | 3.000 0.000 | 4.000 0.000");

  // Without a deck or a ring there is nowhere to put a sprite.
  Run("sys:clearSprites() sys:reserveSprites(0)");
  EXPECT_EQ(Eval("sys:pushSprite(1, 0)"), "false");
  Run("sys:reserveSprites(4) sys:setDeck(nil)");
  EXPECT_EQ(Eval("sys:pushSprite(1, 0)"), "false");
  Run("sys:setSpriteColor(0, 0, 0, 0)");
}

TEST_F(ParticleSystemTest, BoundsGrowFromTurningSprites) {
  Deck()->mItem.Init(-1.0f, 1.0f, 3.0f, -2.0f, 0.0f, 0.0f);
  Run("sys:reserveSprites(4) sys:setComputeBounds(true) sys:pushSprite(10, 0, 0, 2, 1)");
  RIRAParticleSystem& system = *System();
  USBox bounds;
  ASSERT_EQ(system.GetPropBounds(bounds), RIRAProp::BOUNDS_OK);
  EXPECT_EQ(Fixed(bounds.mMin.mX) + " " + Fixed(bounds.mMin.mY) + " " + Fixed(bounds.mMin.mZ), "1.600 -8.400 -8.400");
  // The sprite at x 10 spreads 8.4 each way on every axis, twice the 4.2 spread of the plain
  // sprite pushed next.
  EXPECT_EQ(Fixed(bounds.mMax.mX) + " " + Fixed(bounds.mMax.mY) + " " + Fixed(bounds.mMax.mZ), "18.400 8.400 8.400");
  Run("sys:pushSprite(-20, 0)");
  system.GetPropBounds(bounds);
  // The new sprite at x -20 with a spread of 4.2 moves min x to -24.2. Max x keeps the 18.4 of the
  // first sprite, because the box only grows.
  EXPECT_EQ(Fixed(bounds.mMin.mX) + " " + Fixed(bounds.mMax.mX), "-24.200 18.400");
  EXPECT_EQ(Values("sys:getBounds()"), "-24.200 -8.400 -8.400 18.400 8.400 8.400");
  // The pushed sprite scheduled the node: the world bounds follow.
  Run("sys:setLoc(0, 100)");
  Step(1.0 / 60.0);
  const USBox& world = system.GetWorldBounds();
  // The local y range of -8.4 to 8.4, moved by the location's y of 100, gives 91.6 to 108.4.
  EXPECT_EQ(Fixed(world.mMin.mY) + " " + Fixed(world.mMax.mY), "91.600 108.400");
  Run("sys:setComputeBounds(false)");
  // With computed bounds off, the system reports itself as global rather than giving a box.
  EXPECT_EQ(system.GetPropBounds(bounds), RIRAProp::BOUNDS_GLOBAL);
}

// An update keeps the item's size while it runs; the next one sees a changed item.
TEST_F(ParticleSystemTest, BoundsOfEachUpdateFollowTheItem) {
  Run(R"(
    render = S.new()
    render:sprite()
    st:setRenderScript(render)
    sys:reserveParticles(2, 1) sys:reserveSprites(4) sys:setComputeBounds(true)
    sys:pushParticle(0, 0) sys:pushParticle(10, 0)
  )");
  RIRAParticleSystem& system = *System();
  USBox bounds;
  Deck()->mItem.Init(-1.0f, 1.0f, 3.0f, -2.0f, 0.0f, 0.0f);
  // A zero-length update still runs the render script, so each particle emits one sprite at its
  // position.
  system.OnUpdate(0.0f);
  system.GetPropBounds(bounds);
  // Particles at x 0 and 10, each spreading 4.2, give -4.2 to 14.2.
  EXPECT_EQ(Fixed(bounds.mMin.mX) + " " + Fixed(bounds.mMax.mX), "-4.200 14.200");
  Deck()->mItem.Init(-5.0f, 1.0f, 3.0f, -2.0f, 0.0f, 0.0f);
  system.OnUpdate(0.0f);
  system.GetPropBounds(bounds);
  // Moving the item's left edge from -1 to -5 raises the spread to 7, giving -7 and 17 on the next
  // update.
  EXPECT_EQ(Fixed(bounds.mMin.mX) + " " + Fixed(bounds.mMax.mX), "-7.000 17.000");
}

TEST_F(ParticleSystemTest, DrawsEverySpriteThroughTheSystemFirst) {
  // The prop index is added to the sprite's deck index when drawing only;
  // the system's matrix turns the item before the sprite places it; the
  // visible flag is not consulted.
  Run(R"(
    sys:reserveSprites(4)
    sys:setIndex(2)
    sys:setLoc(100, 0)
    sys:setRot(0, 0, 90)
    sys:forceUpdate()
    sys:pushSprite(10, 0)
    sys:setSpriteDeckIdx(3)
    sys:setSpriteColor(1, 0, 0, 0.5)
    sys:setVisible(false)
  )");
  RecordingDeck& deck = *Deck();
  deck.mDrawn.clear();
  System()->Draw(-1);
  ASSERT_EQ(deck.mDrawn.size(), 1u);
  // Prop index 2 plus sprite deck index 3 gives 5.
  EXPECT_EQ(deck.mDrawn[0].mIndex, 5u);
  EXPECT_EQ(deck.mDrawn[0].mColor.mR, 1.0f);
  EXPECT_EQ(deck.mDrawn[0].mColor.mA, 0.5f);
  const float* m = deck.mDrawn[0].mWorld.m;
  // This maps the item point (1, 0) through the world matrix. The 90 degree turn takes it to (0,
  // 1), the sprite's x of 10 and the system's x of 100 are then added, and the result is (110, 1).
  // The sprite's own position is not turned.
  float x = m[0] * 1.0f + m[12];
  float y = m[1] * 1.0f + m[13];
  EXPECT_EQ(Fixed(x) + " " + Fixed(y), "110.000 1.000");
}

TEST_F(ParticleSystemTest, DeadParticlesGoBackToThePool) {
  Run("st:setTerm(0.5) sys:reserveParticles(2, 1) sys:pushParticle(1) sys:pushParticle(2)");
  RIRAParticleSystem& system = *System();
  EXPECT_EQ(Eval("sys:isIdle()"), "false");
  system.OnUpdate(0.25f);
  EXPECT_EQ(system.CountLive(), 2u);
  // The second quarter brings each particle's age to the term of 0.5, so both particles die and go
  // back to the pool.
  system.OnUpdate(0.25f);
  EXPECT_EQ(Eval("sys:isIdle()"), "true");
  Run("sys:capParticles() sys:surge(2, 5, 6, 1, 0)");
  // The capped surge can place two particles only because the dead ones were returned. Both get x
  // 5, y 6, dx 1 and dy 0.
  EXPECT_EQ(Live(system, 4), "5.000 6.000 1.000 0.000 | 5.000 6.000 1.000 0.000");
  EXPECT_EQ(Eval("sys:pushParticle()"), "false");
}

TEST_F(ParticleSystemTest, UserRegistersAreClampedToWhatARunHolds) {
  Run(R"(
    sys:reserveParticles(2, 1000)
    top = S.new()
    top:set(S.packReg(252), S.packConst(9))
    st:setInitScript(top)
    sys:pushParticle()
  )");
  RIRAParticleSystem& system = *System();
  // The 1000 requested user registers are clamped to 252, so each particle holds 4 + 252 = 256
  // floats.
  EXPECT_EQ(system.GetParticleSize(), 256u);
  EXPECT_EQ(system.GetLiveHead()->mData[255], 9.0f);
  // A pool whose registers would not fit in memory is left empty.
  Run("sys:reserveParticles(2^32 - 1, 252)");
  // 2^32 - 1 particles of 256 floats each cannot be allocated, so the pool ends up with zero
  // capacity instead of a partial one.
  EXPECT_EQ(system.GetParticleCapacity(), 0u);
  EXPECT_EQ(Eval("sys:pushParticle()"), "false");
}

// Counts calls to `CountInit` over the whole test run; it is never reset.
int sInits = 0;

void CountInit(float*, float* user) {
  ++sInits;
  // `user[2]` is the third user register, so it reads back as `mData[6]`.
  user[2] = 7.0f;
}

TEST_F(ParticleSystemTest, APluginLargerThanTheRegistersIsRefused) {
  Run("plugin = RIRAParticleCallbackPlugin.new() big = RIRAParticleState.new() big:setPlugin(plugin)");
  Global<RIRAParticleCallbackPlugin>("plugin")->Init(CountInit, nullptr, 3);
  EXPECT_EQ(Eval("plugin:getSize()"), "3");
  Run("sys:reserveParticles(2, 2) sys:setState(1, big)");
  // With only 2 user registers, the state whose plugin needs 3 is refused and slot 1 keeps `st`.
  EXPECT_EQ(Eval("sys:getState(1) == st"), "true");
  Run("sys:reserveParticles(2, 3) sys:setState(1, big) sys:pushParticle()");
  EXPECT_EQ(Eval("sys:getState(1) == big"), "true");
  EXPECT_EQ(sInits, 1);
  EXPECT_EQ(System()->GetLiveHead()->mData[6], 7.0f);
  // Fewer registers after the state was set: the plugin is passed over.
  Run("sys:reserveParticles(2, 2) sys:pushParticle() sys:pushParticle()");
  System()->OnUpdate(0.1f);
  // Once the registers shrink to 2, neither the pushes nor the update call the plugin's init.
  // `GetSpriteTop` staying at 0 shows that no sprite was emitted either.
  EXPECT_EQ(sInits, 1);
  EXPECT_EQ(System()->GetSpriteTop(), 0u);
}

}  // namespace
