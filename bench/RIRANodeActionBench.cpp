// One simulation step's node update and action update. The node graph is
// chains of nodes whose values flow down attribute links; the first benchmark
// changes every node, the second changes the same thousand nodes among ever
// more idle ones, which must not cost more. The action tree is a root with
// parents of busy children, all of which step every update.
#include "AKU.h"
#include "RIRAAction.h"
#include "RIRAActionMgr.h"
#include "RIRALuaRuntime.h"
#include "RIRANode.h"
#include "RIRANodeMgr.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr int kChainLength = 100;

class BenchNode : public virtual RIRANode {
 public:
  BenchNode() { RTTI_BEGIN(BenchNode) RTTI_EXTEND(RIRANode) RTTI_END }

  static uint32_t ValueAttr() { return RIRAAttrClass<BenchNode>::Pack(0); }

  bool ApplyAttrOp(uint32_t attrID, RIRAAttrOp& op, uint32_t opCode) override {
    if (RIRAAttrOp::SameAttr(attrID, ValueAttr())) {
      mValue = op.Apply(mValue, opCode, RIRAAttrOp::ATTR_READ_WRITE);
      return true;
    }
    return RIRANode::ApplyAttrOp(attrID, op, opCode);
  }

  void OnDepNodeUpdate() override { mDerived = mValue * 2.0f; }

  float mValue = 0.0f;
  float mDerived = 0.0f;
};

class BenchAction : public virtual RIRAAction {
 public:
  BenchAction() { RTTI_BEGIN(BenchAction) RTTI_EXTEND(RIRAAction) RTTI_END }

  void OnUpdate(float step) override { mTime += step; }
  bool IsDone() override { return false; }

  float mTime = 0.0f;
};

// Chains of linked nodes, held for the life of the graph.
class Chains {
 public:
  explicit Chains(int count) {
    for (int chain = 0; chain < count; ++chain) {
      BenchNode* previous = nullptr;
      for (int i = 0; i < kChainLength; ++i) {
        auto* node = new BenchNode();
        node->Retain();
        if (previous) node->SetAttrLink(BenchNode::ValueAttr(), previous, BenchNode::ValueAttr());
        if (!previous) mHeads.push_back(node);
        mNodes.push_back(node);
        previous = node;
      }
    }
  }
  Chains(const Chains&) = delete;
  Chains& operator=(const Chains&) = delete;
  ~Chains() {
    for (BenchNode* node : mNodes) node->Release();
  }

  // Changes the first count chains, whole.
  void Change(int count) {
    for (int i = 0; i < count; ++i) {
      mHeads[i]->mValue += 1.0f;
      mHeads[i]->ScheduleUpdate();
    }
  }

 private:
  std::vector<BenchNode*> mNodes;
  std::vector<BenchNode*> mHeads;
};

benchmark::Counter PerItem(double items) {
  return benchmark::Counter(items, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_NodeUpdateAllChanged(benchmark::State& state) {
  const int chains = static_cast<int>(state.range(0)) / kChainLength;
  Chains graph(chains);
  RIRANodeMgr* mgr = RIRANodeMgr::Get();
  for (auto _ : state) {
    graph.Change(chains);
    mgr->Update();
  }
  state.counters["per_node"] = PerItem(state.range(0));
}

void BM_NodeUpdateThousandChanged(benchmark::State& state) {
  const int changedChains = 1000 / kChainLength;
  Chains graph(static_cast<int>(state.range(0)) / kChainLength);
  RIRANodeMgr* mgr = RIRANodeMgr::Get();
  for (auto _ : state) {
    graph.Change(changedChains);
    mgr->Update();
  }
  state.counters["per_changed_node"] = PerItem(changedChains * kChainLength);
}

void BM_ActionUpdate(benchmark::State& state) {
  const int total = static_cast<int>(state.range(0));
  const int parents = 100;
  RIRAActionMgr* mgr = RIRAActionMgr::Get();
  std::vector<BenchAction*> actions;
  for (int p = 0; p < parents; ++p) {
    auto* parent = new BenchAction();
    actions.push_back(parent);
    parent->Start();
    for (int c = 1; c < total / parents; ++c) {
      auto* child = new BenchAction();
      actions.push_back(child);
      child->Attach(parent);
    }
  }
  mgr->Update(1.0f / 60.0f);
  for (auto _ : state) mgr->Update(1.0f / 60.0f);
  state.counters["per_action"] = PerItem(static_cast<double>(actions.size()));
  RIRAActionMgr::Get()->AffirmRoot()->ClearChildren();
  // The cleared actions live on as userdata until the collector takes them; left
  // there, each repetition would run on a larger heap than the one before.
  RIRALuaRuntime::Get()->ForceFullCollect();
}

BENCHMARK(BM_NodeUpdateAllChanged)->Arg(10000);
BENCHMARK(BM_NodeUpdateThousandChanged)->Arg(10000)->Arg(100000);
BENCHMARK(BM_ActionUpdate)->Arg(10000);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  CreateContext();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
