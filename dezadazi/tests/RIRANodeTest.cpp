/*
 * Tests how the node manager orders updates across chains, diamonds, cycles and long chains and
 * rings of nodes joined by node links and attribute links. Probe appends its name to a shared log
 * each time it updates, copies linked values, and can run a hook in the middle of its update to
 * change the graph. The fixture creates and retains probes, schedules or forces some of them, and
 * runs the manager's Update. It then compares the log and the manager's list of nodes and their
 * states. The last tests drive the same links and attributes from Lua through the registered Probe
 * class.
 */
#include "EngineTest.h"
#include "RIRANode.h"
#include "RIRANodeMgr.h"

#include <functional>
#include <string>
#include <vector>

namespace {

// A node with a float, a vector, a derived read-only value and a destination-only
// attribute; it logs its updates by name and can run a hook while updating.
class Probe : public virtual RIRANode {
  RIRA_LUA_FACTORY(Probe)

 public:
  // INHERIT_VALUE has no case in ApplyAttrOp, so it can only receive a link; CheckAttrExists and
  // getAttr both treat it as missing.
  enum : uint32_t { ATTR_VALUE, ATTR_VEC, ATTR_DOUBLE, INHERIT_VALUE, ATTR_UPDATES };

  Probe() { RTTI_BEGIN(Probe) RTTI_EXTEND(RIRANode) RTTI_END }

  static std::string sLog;

  // The linked INHERIT_VALUE is pulled before the hook runs, so a hook sees the node's inherited
  // value already updated; -1 is the value asked for when the op holds none.
  void OnDepNodeUpdate() override {
    ++mUpdates;
    sLog += mName;
    RIRAAttrOp op;
    if (PullLinkedAttr(Attr(INHERIT_VALUE), op)) mInherited = op.GetValue(-1.0f);
    if (mHook) mHook();
  }

  // Ids of other classes go to the base class. ATTR_DOUBLE and ATTR_UPDATES are computed on each
  // read and opened read-only, so setAttr on them leaves the node unchanged.
  bool ApplyAttrOp(uint32_t attrID, RIRAAttrOp& op, uint32_t opCode) override {
    if (!RIRAAttrClass<Probe>::Owns(attrID)) return RIRANode::ApplyAttrOp(attrID, op, opCode);
    switch (RIRAAttrOp::GetIndex(attrID)) {
      case ATTR_VALUE:
        mValue = op.Apply(mValue, opCode, RIRAAttrOp::ATTR_READ_WRITE);
        return true;
      case ATTR_VEC:
        mVec = op.Apply(mVec, opCode, RIRAAttrOp::ATTR_READ_WRITE);
        return true;
      case ATTR_DOUBLE:
        op.Apply(mValue * 2.0f, opCode, RIRAAttrOp::ATTR_READ);
        return true;
      case ATTR_UPDATES:
        op.Apply(static_cast<float>(mUpdates), opCode, RIRAAttrOp::ATTR_READ);
        return true;
      default:
        return false;
    }
  }

  void RegisterLuaClass(RIRALuaState& state) override {
    const char* names[] = {"ATTR_VALUE", "ATTR_VEC", "ATTR_DOUBLE", "INHERIT_VALUE", "ATTR_UPDATES"};
    for (uint32_t i = 0; i < 5; ++i) {
      // After the push the class table sits at -2, so each packed id becomes a field of that
      // table.
      state.Push(Attr(i));
      lua_setfield(state, -2, names[i]);
    }
  }

  // Combines Probe's class id with the index, so the same index under another class names a
  // different attribute.
  static uint32_t Attr(uint32_t index) { return RIRAAttrClass<Probe>::Pack(index); }

  std::string mName;
  float mValue = 0.0f;
  float mInherited = 0.0f;
  USVec3D mVec = {0.0f, 0.0f, 0.0f};
  int mUpdates = 0;
  std::function<void()> mHook;
};

std::string Probe::sLog;

class NodeTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // Registers Probe so that scripts can call Probe.new and read the ATTR_* fields.
    Probe::LuaClass::Get()->Register();
    Probe::sLog.clear();
  }
  void TearDown() override {
    // Each probe from Make was retained once, and releasing it here balances that retain.
    for (Probe* probe : mProbes) probe->Release();
    EngineTest::TearDown();
  }

  Probe* Make(const std::string& name) {
    auto* probe = new Probe();
    probe->mName = name;
    // The retain keeps the node alive across the whole test, whatever links are cleared or
    // released.
    probe->Retain();
    mProbes.push_back(probe);
    return probe;
  }

  static void Link(Probe* dest, Probe* source) {
    // After this link, dest's ATTR_VALUE is copied from source's ATTR_VALUE when dest updates.
    dest->SetAttrLink(Probe::Attr(Probe::ATTR_VALUE), source, Probe::Attr(Probe::ATTR_VALUE));
  }
  static void UpdateNodes() { RIRANodeMgr::Get()->Update(); }

  // Names of the listed nodes, each followed by its state.
  static std::string Listed() {
    std::string text;
    for (RIRANode* node = RIRANodeMgr::Get()->GetHead(); node; node = node->GetListNext()) {
      // Each state prints as a number; the tests expect 1 for a listed source that is not
      // scheduled itself, 2 for a scheduled node and 3 for the node being updated. The
      // dynamic_cast assumes that every listed node is a Probe.
      text += dynamic_cast<Probe*>(node)->mName + std::to_string(node->GetState());
    }
    return text;
  }

  static bool Before(const std::string& first, const std::string& second) {
    // Only the first occurrence counts, which is enough because the names are single letters.
    const size_t a = Probe::sLog.find(first);
    const size_t b = Probe::sLog.find(second);
    return a != std::string::npos && b != std::string::npos && a < b;
  }

  std::vector<Probe*> mProbes;
};

TEST_F(NodeTest, ChainAndDiamondUpdateSourcesFirstOnceEachAndCopyLinkedValues) {
  Probe* a = Make("a");
  Probe* b = Make("b");
  Probe* c = Make("c");
  Link(b, a);
  Link(c, b);
  Probe* top = Make("T");
  Probe* left = Make("L");
  Probe* right = Make("R");
  Probe* bottom = Make("B");
  left->SetNodeLink(*top);
  right->SetNodeLink(*top);
  bottom->SetNodeLink(*left);
  bottom->SetNodeLink(*right);

  a->mValue = 3.0f;
  a->ScheduleUpdate();
  top->ScheduleUpdate();
  left->ScheduleUpdate();
  bottom->ScheduleUpdate();
  a->ScheduleUpdate();
  UpdateNodes();

  // Seven updates, one for each of a, b, c, T, L, R and B. a is scheduled twice, and c and R are
  // reached only through their sources.
  EXPECT_EQ(Probe::sLog.size(), 7u) << Probe::sLog;
  EXPECT_TRUE(Before("a", "b") && Before("b", "c")) << Probe::sLog;
  EXPECT_TRUE(Before("T", "L") && Before("T", "R") && Before("L", "B") && Before("R", "B")) << Probe::sLog;
  // a's value 3 reaches c through b by two attribute links.
  EXPECT_EQ(c->mValue, 3.0f);
  EXPECT_EQ(Listed(), "");
  EXPECT_EQ(a->GetState(), RIRANode::STATE_IDLE);
}

TEST_F(NodeTest, IdleSourcesAreListedUpstreamWithoutBeingRecomputed) {
  Probe* a = Make("a");
  Probe* b = Make("b");
  Probe* c = Make("c");
  b->SetNodeLink(*a);
  a->SetNodeLink(*c);
  b->ScheduleUpdate();
  // Scheduling b lists its upstream sources, c and then a, ahead of it in state 1 without
  // scheduling them.
  EXPECT_EQ(Listed(), "c1a1b2");
  UpdateNodes();
  EXPECT_EQ(Probe::sLog, "b");
  EXPECT_EQ(Listed(), "");
}

TEST_F(NodeTest, NewSourceMovesAListedNodeAfterItUnlessItIsUpdating) {
  Probe* d = Make("d");
  Probe* s = Make("s");
  Probe* idle = Make("i");
  d->ScheduleUpdate();
  s->ScheduleUpdate();
  d->SetNodeLink(*s);
  // d was listed before s; the new link moves d behind its scheduled source s.
  EXPECT_EQ(Listed(), "s2d2");
  d->SetNodeLink(*idle);
  EXPECT_EQ(Listed(), "s2i1d2");
  UpdateNodes();

  Probe* e = Make("e");
  d->ScheduleUpdate();
  e->ScheduleUpdate();
  d->mHook = [&] {
    d->SetNodeLink(*e);
    Probe::sLog += Listed();
  };
  UpdateNodes();
  // The second walk logs d and then the list as the hook saw it. d is still updating (state 3) and
  // stays ahead of the e it just linked; e updates after it.
  EXPECT_EQ(Probe::sLog, "sd" "d" "i1s1d3e2" "e");
}

TEST_F(NodeTest, NodesScheduledDuringTheWalkAreUpdatedInIt) {
  Probe* a = Make("a");
  Probe* b = Make("b");
  // Scheduling b inside a's update appends b behind the walk position, so the same Update reaches
  // it.
  a->mHook = [&] { b->ScheduleUpdate(); };
  a->ScheduleUpdate();
  UpdateNodes();
  EXPECT_EQ(Probe::sLog, "ab");
  EXPECT_EQ(Listed(), "");
}

// A node promoted where it stands, behind the walk, keeps its schedule.
TEST_F(NodeTest, NodePromotedBehindTheWalkIsUpdatedInTheNextUpdate) {
  Probe* a = Make("a");
  Probe* b = Make("b");
  b->SetNodeLink(*a);
  // a is b's source and already listed ahead of b, so it is promoted to scheduled where it stands,
  // behind the walk.
  b->mHook = [&] { a->ScheduleUpdate(); };
  b->ScheduleUpdate();
  UpdateNodes();
  EXPECT_EQ(Probe::sLog, "b");
  EXPECT_EQ(Listed(), "a2");
  b->mHook = nullptr;
  UpdateNodes();
  EXPECT_EQ(Probe::sLog, "ba");
  EXPECT_EQ(Listed(), "");
}

TEST_F(NodeTest, ForceUpdateBringsScheduledSourcesFirstAndStaysListed) {
  Probe* s = Make("s");
  Probe* d = Make("d");
  Link(d, s);
  s->mValue = 6.0f;
  s->ScheduleUpdate();
  d->ForceUpdate();
  // Forcing d first runs its scheduled source s, then d itself. Both remain listed in state 1
  // until the next Update.
  EXPECT_EQ(Probe::sLog, "sd");
  EXPECT_EQ(d->mValue, 6.0f);
  EXPECT_EQ(Listed(), "s1d1");
  d->ScheduleUpdate();
  EXPECT_EQ(Listed(), "s1d2");
  UpdateNodes();
  // Only d updates again, because s is no longer scheduled.
  EXPECT_EQ(Probe::sLog, "sdd");
  EXPECT_EQ(Listed(), "");
}

// The pull list runs newest first; a removal rebuilds it in reverse.
TEST_F(NodeTest, PullOrderFollowsTheLinkListDiscipline) {
  Probe* d = Make("d");
  Probe* a = Make("a");
  Probe* b = Make("b");
  Probe* c = Make("c");
  // The second SetNodeLink(*b) adds no new entry and does not move b; the pull order c, b, a shows
  // that.
  for (Probe* source : {a, b, c}) d->SetNodeLink(*source);
  d->SetNodeLink(*b);
  auto pullOrder = [&] {
    Probe::sLog.clear();
    d->ScheduleUpdate();
    for (Probe* source : {a, b, c}) source->ScheduleUpdate();
    d->ForceUpdate();
    UpdateNodes();
    return Probe::sLog;
  };
  EXPECT_EQ(pullOrder(), "cbad");
  d->ClearNodeLink(*b);
  // Once b is cleared, ForceUpdate pulls a, then c, then d. Update later runs b on its own, since
  // b is still scheduled.
  EXPECT_EQ(pullOrder(), "acdb");
}

// Clearing many sources at once leaves what clearing them one by one leaves,
// in the same order, attribute links from those sources included.
TEST_F(NodeTest, ClearingManySourcesAtOnceMatchesOneByOne) {
  auto pullOrder = [&](bool atOnce, size_t cleared) {
    // Each call creates fresh probes with the same names, so the cleared and the one-by-one runs
    // start from equal graphs.
    Probe* d = Make("d");
    std::vector<Probe*> sources;
    for (const char* name : {"a", "b", "c", "e", "f"}) sources.push_back(Make(name));
    for (Probe* source : sources) d->SetNodeLink(*source);
    Link(d, sources[1]);
    std::vector<RIRANode*> gone(sources.begin(), sources.begin() + cleared);
    if (atOnce) {
      d->ClearNodeLinks(gone);
    } else {
      for (RIRANode* source : gone) d->ClearNodeLink(*source);
    }
    Probe::sLog.clear();
    d->ScheduleUpdate();
    for (Probe* source : sources) source->ScheduleUpdate();
    d->ForceUpdate();
    // The log is captured before Update, so it holds only what ForceUpdate pulled.
    std::string order = Probe::sLog;
    UpdateNodes();
    return order;
  };
  for (size_t cleared : {0u, 1u, 2u, 3u}) {
    EXPECT_EQ(pullOrder(true, cleared), pullOrder(false, cleared)) << cleared;
  }
  // With a, b and c cleared, e and f are pulled as node sources. b is still pulled through the
  // ATTR_VALUE link set by Link, and then d updates.
  EXPECT_EQ(pullOrder(true, 3), "efbd") << "the value link from b stays";
}

TEST_F(NodeTest, DestroyingEitherNodeFreesTheirLinks) {
  Probe* keep = Make("k");
  // These probes are not made through Make, so their single Release here is their only one.
  auto* source = new Probe();
  source->Retain();
  Link(keep, source);
  source->Release();
  EXPECT_EQ(keep->FindAttrLink(Probe::Attr(Probe::ATTR_VALUE)), nullptr);
  keep->ScheduleUpdate();
  UpdateNodes();

  auto* dest = new Probe();
  dest->Retain();
  Link(dest, keep);
  dest->SetNodeLink(*keep);
  dest->Release();
  keep->ScheduleUpdate();
  UpdateNodes();
  // keep updates once in each half and nothing else logs, so the released dest never runs.
  EXPECT_EQ(Probe::sLog, "kk");
}

// Each updating node brings its scheduled partner up to date first, and the
// partner, finding it updating, does not enter it again.
TEST_F(NodeTest, LinkCyclesEndAfterOnePass) {
  Probe* a = Make("a");
  Probe* b = Make("b");
  Link(a, b);
  Link(b, a);
  b->ForceUpdate();
  // Forcing b first runs its source a, which logs "ab"; scheduling a then runs b first, which logs
  // "ba".
  EXPECT_EQ(Probe::sLog, "ab");
  a->ScheduleUpdate();
  UpdateNodes();
  EXPECT_EQ(Probe::sLog, "abba");
  EXPECT_EQ(Listed(), "");
}

// Scheduling walks a chain downstream and upstream without recursing.
TEST_F(NodeTest, LongChainsScheduleWithoutExhaustingTheStack) {
  const int kLength = 100000;
  std::vector<Probe*> chain;
  for (int i = 0; i < kLength; ++i) {
    chain.push_back(Make(""));
    if (i > 0) chain[i]->SetNodeLink(*chain[i - 1]);
  }
  chain.back()->mName = "z";
  chain.back()->ScheduleUpdate();
  // Scheduling the last node marks the entire chain upstream, down to the first node, without
  // recursion.
  EXPECT_EQ(chain.front()->GetState(), RIRANode::STATE_UPSTREAM);
  UpdateNodes();
  EXPECT_EQ(Probe::sLog, "z");

  chain.front()->ScheduleUpdate();
  UpdateNodes();
  EXPECT_EQ(chain.back()->mUpdates, 2);
  // Scheduling the front updates every node downstream of it. The last node has now run twice and
  // the middle node once.
  EXPECT_EQ(chain[kLength / 2]->mUpdates, 1);
}

// In a ring every node waits on the one before it: the first update brings
// the whole ring up to date, each node after its source, without recursing.
TEST_F(NodeTest, LongLinkRingsUpdateWithoutExhaustingTheStack) {
  const int kLength = 200000;
  std::vector<Probe*> ring;
  for (int i = 0; i < kLength; ++i) ring.push_back(Make(""));
  // ring[i] takes its ATTR_VALUE from ring[i - 1], and ring[0] takes it from the last node.
  for (int i = 0; i < kLength; ++i) Link(ring[i], ring[(i + kLength - 1) % kLength]);
  ring[0]->mName = "a";
  ring[1]->mName = "b";
  ring[kLength - 1]->mName = "z";
  ring[1]->mValue = 5.0f;
  ring[0]->ScheduleUpdate();
  UpdateNodes();
  // Unnamed nodes append nothing, so the log shows only z, a and b, in that order.
  EXPECT_EQ(Probe::sLog, "zab") << "the first listed node, b, waits on the rest of the ring";
  EXPECT_EQ(ring[kLength / 2]->mUpdates, 1);
  EXPECT_EQ(ring[kLength / 2]->mValue, 5.0f) << "values pass round from the node that updates last";
  EXPECT_EQ(Listed(), "");
}

TEST_F(NodeTest, AccessBitsNeverChangeWhichAttributeAnIdNames) {
  Probe* probe = Make("p");
  for (uint32_t bits : {0u, RIRAAttrOp::ATTR_READ, RIRAAttrOp::ATTR_READ_WRITE}) {
    EXPECT_TRUE(probe->CheckAttrExists(Probe::Attr(Probe::ATTR_VALUE) | bits));
    EXPECT_FALSE(probe->CheckAttrExists(Probe::Attr(Probe::INHERIT_VALUE) | bits));
    EXPECT_FALSE(probe->CheckAttrExists(RIRAAttrOp::NONE | bits));
  }
  // An id packed with a new class id names nothing on Probe, even with Probe's index.
  EXPECT_FALSE(probe->CheckAttrExists(RIRAAttrOp::Pack(RIRAAttrOp::NextID(), Probe::ATTR_VALUE)));
}

TEST_F(NodeTest, ScriptsReadAndSetAttributes) {
  Run(R"(
    p = Probe.new()
    p:setAttr(Probe.ATTR_VALUE, 2.5)
    r = { p:getAttr(Probe.ATTR_VALUE), p:getAttr(Probe.ATTR_DOUBLE), p:getAttr(Probe.ATTR_VEC),
          select('#', p:getAttr(Probe.INHERIT_VALUE)), select('#', p:getAttr(0x3fffffff)),
          select('#', p:getAttr(Probe.ATTR_VALUE + 99)), p:getAttr(Probe.ATTR_VALUE + 0xC0000000) }
    p:setAttr(Probe.ATTR_DOUBLE, 7)
    p:setAttr(Probe.INHERIT_VALUE, 7)
    p:forceUpdate()
  )");
  // A call in the middle of a table constructor keeps only its first value, so the vector adds a
  // single 0. The three select counts are 0 for missing ids, and extra high bits on an id still
  // read 2.5.
  EXPECT_EQ(Eval("table.concat(r, ' ')"), "2.5 5 0 0 0 0 2.5");
  EXPECT_EQ(Eval("p:getAttr(Probe.ATTR_VALUE) .. ' ' .. p:getAttr(Probe.ATTR_UPDATES)"), "2.5 1");
}

TEST_F(NodeTest, ScriptsLinkAttributesAndNodes) {
  Run(R"(
    a, b, c = Probe.new(), Probe.new(), Probe.new()
    a:setAttr(Probe.ATTR_VALUE, 4)
    c:setAttr(Probe.ATTR_VALUE, 9)
    b:setAttrLink(Probe.ATTR_VALUE, a)
    b:setAttrLink(Probe.ATTR_VALUE, c, Probe.ATTR_VALUE)
    b:setAttrLink(Probe.INHERIT_VALUE, a, Probe.ATTR_DOUBLE)
    b:setNodeLink(a)
  )");
  UpdateNodes();
  // The second setAttrLink on ATTR_VALUE replaces the first, so b copies c's 9 and not a's 4.
  EXPECT_EQ(Eval("b:getAttr(Probe.ATTR_VALUE)"), "9");
  EXPECT_EQ(Eval("select(1, b:getAttrLink(Probe.ATTR_VALUE)) == c"), "true");
  EXPECT_EQ(Eval("select(2, b:getAttrLink(Probe.ATTR_VALUE)) == Probe.ATTR_VALUE + 0xC0000000"), "true");
  EXPECT_EQ(Eval("select(2, b:getAttrLink(Probe.INHERIT_VALUE)) == Probe.ATTR_DOUBLE + 0x40000000"), "true");
  EXPECT_EQ(Eval("select('#', b:getAttrLink(0x3fffffff)) .. tostring(b:getAttrLink(0x3fffffff) == a)"), "1true");
  RIRAScopedLuaState state(L());
  lua_getglobal(state, "b");
  // The INHERIT_VALUE link reads a's ATTR_DOUBLE, which is 4 × 2 = 8.
  EXPECT_EQ(state.GetLuaObject<Probe>(-1, false)->mInherited, 8.0f);

  Run(R"(
    b:setAttr(Probe.ATTR_VALUE, 1)
    c:setAttr(Probe.ATTR_VALUE, 10)
    b:clearNodeLink(a)
    b:clearAttrLink(Probe.INHERIT_VALUE)
  )");
  UpdateNodes();
  // After these clears b keeps its own 1 instead of c's 10, and no link of either kind is
  // reported.
  EXPECT_EQ(Eval("b:getAttr(Probe.ATTR_VALUE)"), "1");
  EXPECT_EQ(Eval("select('#', b:getAttrLink(Probe.ATTR_VALUE)) + select('#', b:getAttrLink(0x3fffffff)) + "
                 "select('#', b:getAttrLink(Probe.INHERIT_VALUE))"),
            "0");
}

TEST_F(NodeTest, ScriptsLinkingToMissingAttributesOrNonNodesChangeNothing) {
  Run(R"(
    a, b = Probe.new(), Probe.new()
    r = { select('#', b:setAttrLink(Probe.ATTR_VALUE, a, Probe.INHERIT_VALUE)),
          select('#', b:setAttrLink(0x3fffffff, a, Probe.ATTR_VALUE)),
          select('#', b:setAttrLink(Probe.ATTR_VALUE, {}, Probe.ATTR_VALUE)),
          select('#', b:setNodeLink(RIRAAction.new())),
          select('#', b:setNodeLink(b)) }
  )");
  EXPECT_EQ(Eval("table.concat(r, ' ')"), "0 0 0 0 0");
  EXPECT_EQ(Eval("select('#', b:getAttrLink(Probe.ATTR_VALUE)) + select('#', b:getAttrLink(0x3fffffff))"), "0");
}

}  // namespace
