// Layers against a recorded GL context: what a draw leaves on the device, the
// partition a layer makes, fitting, and the layer bridge's weak references.
#include "GfxTest.h"
#include "RIRALayer.h"
#include "RIRALayerBridge.h"
#include "RIRANodeMgr.h"
#include "RIRAPartition.h"

namespace {

class LayerTest : public GfxTest {
 protected:
  // Reads a script global as T and yields null when it is not one, popping the value so the stack
  // is left as found.
  template <typename T>
  static T* Global(const char* name) {
    lua_getglobal(L(), name);
    T* object = RIRALuaState(L()).GetLuaObject<T>(-1, false);
    lua_pop(L(), 1);
    return object;
  }
};

// Render leaves the device's debug mode alone when the layer has no viewport. Once a viewport is
// set, Render ends with the mode disabled, with or without a partition and whether or not anything
// is gathered. The layer keeps its own wireframe setting throughout.
TEST_F(LayerTest, DrawingLeavesTheDebugModeDisabledOnlyWithAViewport) {
  Run("layer = RIRALayer.new() layer:setDebugMode(RIRAGfxDevice.DBG_WIREFRAME)");
  RIRALayer* layer = Global<RIRALayer>("layer");
  // A non-disabled mode is set first so that a reset by Render would show.
  Device()->SetDebugDrawMode(RIRAGfxDevice::DBG_SHOW_OVERDRAW);
  layer->Render();
  EXPECT_EQ(Device()->GetDebugDrawMode(), uint32_t{RIRAGfxDevice::DBG_SHOW_OVERDRAW}) << "no viewport, no draw";

  Run("viewport = RIRAViewport.new() viewport:setSize(64, 32) layer:setViewport(viewport)");
  layer->Render();
  EXPECT_EQ(Device()->GetDebugDrawMode(), uint32_t{RIRAGfxDevice::DBG_DISABLED}) << "without a partition";
  Device()->SetDebugDrawMode(RIRAGfxDevice::DBG_SHOW_OVERDRAW);
  Run("layer:insertProp(RIRAProp.new())");
  layer->Render();
  EXPECT_EQ(Device()->GetDebugDrawMode(), uint32_t{RIRAGfxDevice::DBG_DISABLED}) << "with nothing gathered";
  EXPECT_EQ(Eval("layer:getDebugMode()"), "2");
}

// The partition is made on the first accepted insert. Inserting the layer into itself is refused
// and makes none. Removal clears both the prop's partition and its owner.
TEST_F(LayerTest, InsertingMakesAPartitionAndOwnsTheProp) {
  Run("layer = RIRALayer.new() prop = RIRAProp.new()");
  EXPECT_EQ(Eval("select('#', layer:getPartition())"), "0");
  Run("layer:insertProp(layer)");
  EXPECT_EQ(Eval("select('#', layer:getPartition())"), "0") << "a layer is not its own prop";
  Run("layer:insertProp(prop)");
  RIRAProp* prop = Global<RIRAProp>("prop");
  EXPECT_EQ(Eval("layer:getPartition() ~= nil"), "true");
  EXPECT_EQ(prop->GetPartition(), Global<RIRALayer>("layer")->GetPartition());
  EXPECT_EQ(prop->GetOwner(), static_cast<RIRAProp*>(Global<RIRALayer>("layer")));
  Run("layer:removeProp(prop)");
  EXPECT_EQ(prop->GetPartition(), nullptr);
  EXPECT_EQ(prop->GetOwner(), nullptr);
}

TEST_F(LayerTest, BoundsAreTheViewportAndFittingNeedsACamera) {
  Run("layer = RIRALayer.new() viewport = RIRAViewport.new() viewport:setSize(10, 20, 110, 70)");
  EXPECT_EQ(Eval("select('#', layer:getBounds())"), "0") << "empty without a viewport";
  Run("layer:setViewport(viewport)");
  // Bounds are the viewport's two corners with zero depth. Without a viewport there are no results
  // at all.
  EXPECT_EQ(Eval("table.concat({layer:getBounds()}, ' ')"), "10 20 0 110 70 0");
  EXPECT_EQ(Eval("table.concat({layer:getFitting(4, 0, -2, 10)}, ' ')"), "1 5 1");
  Run("layer:setCamera(RIRACamera.new())");
  // With a camera the third value is the smaller ratio in the message: (100 - 10) / 6 = 15 and 50
  // / 10 = 5, giving 5. Without a camera it was 1.
  EXPECT_EQ(Eval("table.concat({layer:getFitting(-2, 0, 4, 10, 5, 0)}, ' ')"), "1 5 5")
    << "min((100 - 10) / 6, 50 / 10)";
  EXPECT_EQ(Eval("table.concat({layer:getSortScale()}, ' ')"), "0 0 1") << "set from the start";
}

TEST_F(LayerTest, BridgesHoldTheirObjectsWeakly) {
  // Calling init with no destination layer records nothing, not even the source transform.
  Run("bridge = RIRALayerBridge.new() source = RIRATransform.new() from = RIRALayer.new() to = RIRALayer.new()"
      "bridge:init(source, from)");
  RIRALayerBridge* bridge = Global<RIRALayerBridge>("bridge");
  EXPECT_EQ(bridge->GetSourceTransform(), nullptr) << "nothing without a destination";
  Run("bridge:init(source, from, to)");
  EXPECT_EQ(bridge->GetSourceLayer(), Global<RIRALayer>("from"));
  // After the only script reference to the source layer is dropped and collected, OnDepNodeUpdate
  // finds it gone. The transform and the destination layer, still held by globals, remain.
  Run("from = nil");
  RIRANodeMgr::Get()->Update();
  FullCollect();
  FullCollect();
  bridge->OnDepNodeUpdate();
  EXPECT_EQ(bridge->GetSourceLayer(), nullptr);
  EXPECT_NE(bridge->GetSourceTransform(), nullptr);
  EXPECT_NE(bridge->GetDestLayer(), nullptr);
}

}  // namespace
