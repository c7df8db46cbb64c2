/*
 * Exercises the action tree through Recorder, an action that writes each start, stop, update and
 * unblock into one shared string. The ActionTest fixture makes and retains recorders, and its Step
 * runs one manager update and returns only that update's log, so each expectation reads as the
 * order of calls within the update. Hooks set on a recorder run inside its update, which lets a
 * test change the tree in mid-pass. TearDown clears the hooks, releases the recorders and unpauses
 * both action types, because type pausing is shared by all actions.
 */
#include "EngineTest.h"
#include "RIRAAction.h"
#include "RIRAActionMgr.h"

#include <functional>
#include <string>
#include <vector>

namespace {

// Logs "+name" on start, "-name" on stop, "name" on update and "~name" on
// unblock; stays busy until told it is done.
class Recorder : public virtual RIRAAction {
  RIRA_LUA_FACTORY(Recorder)

 public:
  Recorder() { RTTI_BEGIN(Recorder) RTTI_EXTEND(RIRAAction) RTTI_END }

  // Shared by every recorder, so the order of names in it is the order of calls across the whole
  // tree.
  static std::string sLog;

  void OnStart() override { sLog += "+" + mName; }
  void OnStop() override {
    sLog += "-" + mName;
    RIRAAction::OnStop();
  }
  void OnUnblock() override {
    sLog += "~" + mName;
    RIRAAction::OnUnblock();
  }
  // The hook runs after the step is recorded, so any change it makes to the tree happens during
  // this recorder's own update.
  void OnUpdate(float step) override {
    sLog += mName;
    mSteps.push_back(step);
    mWasCurrent = IsCurrent();
    if (mHook) mHook();
  }
  // An action finishes only when the test has set mDone and the base class also reports it done.
  bool IsDone() override { return mDone && RIRAAction::IsDone(); }

  std::string mName;
  bool mDone = false;
  bool mWasCurrent = false;
  std::vector<float> mSteps;
  std::function<void()> mHook;
};

std::string Recorder::sLog;

class ActionTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Recorder::sLog.clear();
    // A new root makes its whole first update a zero step; age it first.
    RIRAActionMgr::Get()->AffirmRoot();
    Step();
  }
  // Hooks are cleared before release, because the test lambdas capture that test's locals by
  // reference, and those locals no longer exist.
  void TearDown() override {
    for (Recorder* recorder : mRecorders) {
      recorder->mHook = nullptr;
      recorder->Release();
    }
    RIRAAction::SetTypePaused(RIRAAction::ACTIONTYPE_DEFAULT, false);
    RIRAAction::SetTypePaused(RIRAAction::ACTIONTYPE_GAMEPLAY, false);
    EngineTest::TearDown();
  }

  // The extra retain keeps the recorder alive after it leaves the tree; TearDown drops that
  // reference.
  Recorder* Make(const std::string& name) {
    auto* recorder = new Recorder();
    recorder->mName = name;
    recorder->Retain();
    mRecorders.push_back(recorder);
    return recorder;
  }

  // The log of one step, which it clears first.
  static std::string Step(float step = 0.1f) {
    Recorder::sLog.clear();
    RIRAActionMgr::Get()->Update(step);
    return Recorder::sLog;
  }

  std::vector<Recorder*> mRecorders;
};

// Each child's step is multiplied by every throttle above it. For a it is 0.1 * 2 = 0.2, for x it
// is 0.2 * 3 = 0.6, and for b with throttle 0 it is 0. The first entry is always 0, because it
// comes from each action's first update as a new action.
TEST_F(ActionTest, TreeUpdatesDepthFirstAndThrottlesMultiplyDownIt) {
  Recorder* a = Make("a");
  Recorder* x = Make("x");
  Recorder* b = Make("b");
  a->Start();
  x->Attach(a);
  b->Start();
  a->SetThrottle(2.0f);
  x->SetThrottle(3.0f);
  EXPECT_EQ(Recorder::sLog, "+a+x+b");
  EXPECT_EQ(Step(), "axb");
  EXPECT_EQ(Step(), "axb");
  b->SetThrottle(0.0f);
  Step();
  EXPECT_EQ(a->mSteps, (std::vector<float>{0.0f, 0.2f, 0.2f}));
  EXPECT_EQ(x->mSteps, (std::vector<float>{0.0f, 0.2f * 3.0f, 0.2f * 3.0f}));
  EXPECT_EQ(b->mSteps, (std::vector<float>{0.0f, 0.1f, 0.0f}));
  EXPECT_TRUE(a->mWasCurrent);
  EXPECT_EQ(RIRAActionMgr::Get()->GetCurrentAction(), nullptr);
}

// Pausing a, or pausing the GAMEPLAY type, skips a with its child x and skips g. Starting the
// paused p only unpauses it: no "+p" is logged, yet p runs in the next step. Pausing type 200
// after g is moved to it does not stop g, as the final "axgp" shows.
TEST_F(ActionTest, PausedSubtreesAreSkippedAndResumeWithoutStarting) {
  Recorder* a = Make("a");
  Recorder* x = Make("x");
  Recorder* g = Make("g");
  a->Start();
  x->Attach(a);
  g->Start();
  g->SetActionType(RIRAAction::ACTIONTYPE_GAMEPLAY);
  Step();
  a->SetPaused(true);
  RIRAAction::SetTypePaused(RIRAAction::ACTIONTYPE_GAMEPLAY, true);
  EXPECT_EQ(Step(), "");
  a->SetPaused(false);
  RIRAAction::SetTypePaused(RIRAAction::ACTIONTYPE_GAMEPLAY, false);
  EXPECT_EQ(Step(), "axg");

  Recorder* p = Make("p");
  p->SetPaused(true);
  p->Start();
  EXPECT_EQ(Recorder::sLog, "axg");
  EXPECT_FALSE(p->IsPaused());
  g->SetActionType(200);
  RIRAAction::SetTypePaused(200, true);
  EXPECT_EQ(Step(), "axgp");
}

// The child is attached during pass 0 and runs in pass 1, after its later
// sibling z, with a zero step.
TEST_F(ActionTest, ActionAttachedDuringAnUpdateRunsInALaterPassOfTheSameStep) {
  Recorder* a = Make("a");
  Recorder* y = Make("y");
  Recorder* z = Make("z");
  a->Start();
  z->Start();
  Step();
  // The hook clears itself, so y is attached only once. In "a+yzy", the "+y" appears inside a's
  // update, before its later sibling z runs.
  a->mHook = [&] {
    a->mHook = nullptr;
    y->Attach(a);
  };
  EXPECT_EQ(Step(), "a+yzy");
  EXPECT_EQ(y->mSteps, std::vector<float>{0.0f});
  EXPECT_EQ(Step(), "ayz");
}

// Every link is done on its first update and starts the next link from inside that update. The
// whole chain therefore starts, updates and stops within one Step. The log is cleared before the
// Step to drop the "+0" written by Start.
TEST_F(ActionTest, ChainOfStartsFinishesWithinOneStep) {
  std::vector<Recorder*> chain;
  for (const char* name : {"0", "1", "2", "3", "4"}) {
    chain.push_back(Make(name));
    chain.back()->mDone = true;
  }
  for (size_t i = 0; i + 1 < chain.size(); ++i) {
    Recorder* next = chain[i + 1];
    chain[i]->mHook = [next] { next->Start(); };
  }
  chain[0]->Start();
  Recorder::sLog.clear();
  EXPECT_EQ(Step(), "0+1-0" "1+2-1" "2+3-2" "3+4-3" "4-4");
}

TEST_F(ActionTest, ChildStoppingItsNextSiblingSkipsIt) {
  Recorder* a = Make("a");
  Recorder* b = Make("b");
  Recorder* c = Make("c");
  for (Recorder* action : {a, b, c}) action->Start();
  Step();
  // b is stopped before its turn comes, so it logs "-b" and gets no update, while c still runs.
  a->mHook = [&] { b->Stop(); };
  EXPECT_EQ(Step(), "a-bc");
  // Clearing the root's children from inside a stops a and then c; b left the tree in the previous
  // step.
  a->mHook = [&] { a->GetParent()->ClearChildren(); };
  EXPECT_EQ(Step(), "a-a-c");
}

// Moving x from a to b logs no second "+x" and no "-x". x stays new, so its first update is still
// a zero step.
TEST_F(ActionTest, ReparentedActionKeepsRunningWithoutStartOrStop) {
  Recorder* a = Make("a");
  Recorder* b = Make("b");
  Recorder* x = Make("x");
  a->Start();
  b->Start();
  x->Attach(a);
  x->Attach(b);
  EXPECT_EQ(Recorder::sLog, "+a+b+x");
  EXPECT_TRUE(x->IsNew());
  EXPECT_EQ(Step(), "abx");
  EXPECT_EQ(x->mSteps, std::vector<float>{0.0f});
}

// Attaching a to itself and attaching a under its own child x are both refused. The test also
// expects x to stay under a when the inactive root tries to take it.
TEST_F(ActionTest, AttachingIntoItsOwnSubtreeIsRefused) {
  Recorder* a = Make("a");
  Recorder* x = Make("x");
  a->Start();
  x->Attach(a);
  a->Attach(a);
  a->Attach(x);
  RIRAActionMgr::Get()->GetRoot()->Attach(x);
  EXPECT_EQ(a->GetParent(), RIRAActionMgr::Get()->GetRoot());
  EXPECT_EQ(x->GetParent(), a);
  EXPECT_FALSE(RIRAActionMgr::Get()->GetRoot()->IsActive());
  EXPECT_EQ(Step(), "ax");
}

// The unnamed parent is never started. Releasing its last reference stops x and then y, in the
// order they were attached.
TEST_F(ActionTest, DestroyedActionStopsItsChildren) {
  auto* parent = new Recorder();
  parent->Retain();
  Recorder* x = Make("x");
  Recorder* y = Make("y");
  x->Attach(parent);
  y->Attach(parent);
  parent->Release();
  EXPECT_EQ(Recorder::sLog, "+x+y-x-y");
  EXPECT_FALSE(x->IsActive());
}

TEST_F(ActionTest, BlockedActionWaitsUntilItsBlockerLeavesTheTree) {
  Recorder* a = Make("a");
  Recorder* b = Make("b");
  a->Start();
  b->Start();
  // Setting the same blocker twice changes nothing. a is not updated until b finishes and leaves
  // the tree, and it runs again one step later.
  a->SetBlocker(b);
  a->SetBlocker(b);
  EXPECT_EQ(Step(), "b");
  b->mDone = true;
  EXPECT_EQ(Step(), "b-b");
  EXPECT_FALSE(a->IsBlocked());
  EXPECT_EQ(Step(), "a");
}

TEST_F(ActionTest, UnblockedActionRunsInALaterPassWithAZeroStep) {
  Recorder* a = Make("a");
  Recorder* b = Make("b");
  Recorder* c = Make("c");
  Recorder* d = Make("d");
  a->Start();
  b->Start();
  Step();
  Recorder::sLog.clear();
  // Replacing blocker c with d logs "~a" once. Clearing the blocker from inside b's hook unblocks
  // a, and a then runs later in the same Step with a zero step.
  a->SetBlocker(c);
  a->SetBlocker(d);
  EXPECT_EQ(Recorder::sLog, "~a");
  b->mHook = [&] { a->SetBlocker(nullptr); };
  EXPECT_EQ(Step(), "b~aa");
  EXPECT_EQ(a->mSteps.back(), 0.0f);
}

TEST_F(ActionTest, ManagerRunsNothingWithoutARootAndHoldsTheRootItIsGiven) {
  Recorder* a = Make("a");
  a->Start();
  RIRAActionMgr::Get()->SetRoot(nullptr);
  EXPECT_EQ(Step(), "");
  // After setRoot(nil), getRoot from script yields a root, which is saved as fresh. The manager
  // keeps the root it is given alive through a full collection even after the script drops its own
  // reference, and setRoot(5) leaves that root in place.
  Run(R"(
    RIRAActionMgr.setRoot(nil)
    fresh = RIRAActionMgr.getRoot()
    mine = RIRAAction.new()
    mine.tag = 'mine'
    RIRAActionMgr.setRoot(mine)
    mine = nil
    RIRAActionMgr.setRoot(5)
  )");
  FullCollect();
  EXPECT_EQ(Eval("RIRAActionMgr.getRoot().tag"), "mine");
  EXPECT_EQ(Eval("RIRAActionMgr.getRoot() ~= fresh"), "true");
  Run("RIRAActionMgr.setRoot(nil)");
  EXPECT_EQ(RIRAActionMgr::Get()->GetRoot(), nullptr);
  EXPECT_EQ(Eval("RIRAActionMgr.getRoot().tag"), "nil");
}

// The colon form passes the manager as an extra first argument, yet the same flag is read. A
// missing flag reads as false. pauseByType(1) with no flag pauses type 1, which is GAMEPLAY, and
// pausing type 7 leaves DEFAULT running.
TEST_F(ActionTest, ScriptSwitchesReadTheirLastArgument) {
  RIRAActionMgr* mgr = RIRAActionMgr::Get();
  Run("RIRAActionMgr.setProfilingEnabled(true) RIRAActionMgr:setThreadInfoEnabled(true)");
  EXPECT_TRUE(mgr->IsProfilingEnabled());
  EXPECT_TRUE(mgr->IsThreadInfoEnabled());
  Run("RIRAActionMgr.setProfilingEnabled() RIRAActionMgr.setThreadInfoEnabled(false)");
  EXPECT_FALSE(mgr->IsProfilingEnabled());
  EXPECT_FALSE(mgr->IsThreadInfoEnabled());
  Run("RIRAActionMgr.pauseByType(1) RIRAActionMgr.pauseByType(7, true)");
  EXPECT_TRUE(RIRAAction::IsTypePaused(RIRAAction::ACTIONTYPE_GAMEPLAY));
  EXPECT_FALSE(RIRAAction::IsTypePaused(RIRAAction::ACTIONTYPE_DEFAULT));
  Run("RIRAActionMgr.pauseByType(1, false)");
  EXPECT_FALSE(RIRAAction::IsTypePaused(RIRAAction::ACTIONTYPE_GAMEPLAY));
}

// Expected "1truefalsefalse": the stop listener fired once with the action itself, the action is
// no longer active after one Step, and it was not busy right after start.
TEST_F(ActionTest, BareScriptActionFinishesAfterItsFirstUpdateAndFiresStop) {
  Run(R"(
    stops = 0
    act = RIRAAction.new()
    act:setListener(RIRAAction.EVENT_STOP, function(a) stops = stops + 1 who = a end)
    act:start()
    busy = act:isBusy()
  )");
  Step();
  EXPECT_EQ(Eval("stops .. tostring(who == act) .. tostring(act:isActive()) .. tostring(busy)"), "1truefalsefalse");
}

// Each method returns its own action, except when a non-action argument is passed, which returns
// nothing: those calls produce the 0 counts. Clearing stops the child b, and b:attach(a) moves a
// under b. Afterwards a stays paused after being detached, b's stop clears its pause, and setting
// type 257 leaves b reporting type 1.
TEST_F(ActionTest, ScriptMethodsReturnSelfAndIgnoreNonActions) {
  Run(R"(
    a, b, p = RIRAAction.new(), RIRAAction.new(), RIRAAction.new()
    p:start()
    r = { a:start(p) == a, a:isActive(), a:addChild(b) == a, b:isActive(), a:isBusy(), a:isDone(),
          select('#', a:attach(5)), select('#', a:addChild({})), select('#', a:start(RIRAFoo.new())),
          a:throttle(2) == a, a:clear() == a, b:isActive(), a:isDone(), b:attach(a) == b, b:attach(nil) == b,
          b:isActive(), a:stop() == a, a:isActive(), RIRAAction.EVENT_STOP, RIRAAction.ACTIONTYPE_GAMEPLAY }
    for i, v in ipairs(r) do r[i] = tostring(v) end
    a:start() a:pause() a:detach()
    b:start() b:pause() b:stop()
    b:setType(257)
  )");
  EXPECT_EQ(Eval("table.concat(r, ' ')"),
            "true true true true true false 0 0 0 true true false true true true false true false 0 1");
  RIRAScopedLuaState state(L());
  lua_getglobal(state, "a");
  lua_getglobal(state, "b");
  RIRAAction* a = state.GetLuaObject<RIRAAction>(-2, false);
  RIRAAction* b = state.GetLuaObject<RIRAAction>(-1, false);
  EXPECT_TRUE(a->IsPaused());
  EXPECT_FALSE(b->IsPaused());
  EXPECT_EQ(b->GetActionType(), 1);
  EXPECT_EQ(a->GetThrottle(), 2.0f);
}

}  // namespace
