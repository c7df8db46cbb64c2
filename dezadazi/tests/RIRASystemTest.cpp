/*
 * Checks the engine's start-up order through type ids: RIRAGlobalID<T>::GetID gives each type a
 * number, and comparing those numbers shows the order in which types were first used. The first
 * test wants each listed core singleton present in mGlobals, with ascending ids that all precede
 * the first Lua class. The second compares every class name, taken in id order from
 * ClassNamesByTypeId, with a fixed list, and places the Dropbox singleton between the last two
 * classes.
 */
#include "ClassOrder.h"
#include "EngineTest.h"
#include "RIRAAction.h"
#include "RIRAActionMgr.h"
#include "RIRADebugLines.h"
#include "RIRADraw.h"
#include "RIRADropbox.h"
#include "RIRAGfxDevice.h"
#include "RIRAHttpTaskCurl.h"
#include "RIRAInputMgr.h"
#include "RIRALogMgr.h"
#include "RIRALuaClass.h"
#include "RIRANodeMgr.h"
#include "RIRAPartitionResultBuffer.h"
#include "RIRARenderMgr.h"
#include "RIRAShaderMgr.h"
#include "RIRASim.h"
#include "RIRAVertexFormatMgr.h"
#include "RIRAXmlParser.h"

#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

// Pairs a printable name with the type's id, so a failing expectation names the type rather than
// only a number.
template <typename T>
std::pair<const char*, uint32_t> IdOf(const char* name) {
  return {name, RIRAGlobalID<T>::GetID()};
}

// Type ids are handed out on first use, and a context releases its globals in
// reverse id order: the start-up's order decides the order of shutdown.
class SystemOrderTest : public EngineTest {};

TEST_F(SystemOrderTest, CoreSingletonsComeFirstInTheirOrder) {
  const std::pair<const char*, uint32_t> core[] = {
    IdOf<RIRALuaRuntime>("RIRALuaRuntime"),
    IdOf<RIRALogMgr>("RIRALogMgr"),
    IdOf<RIRAGfxDevice>("RIRAGfxDevice"),
    IdOf<RIRAUrlMgrCurl>("RIRAUrlMgrCurl"),
    IdOf<RIRAXmlParser>("RIRAXmlParser"),
    IdOf<RIRAActionMgr>("RIRAActionMgr"),
    IdOf<RIRAInputMgr>("RIRAInputMgr"),
    IdOf<RIRANodeMgr>("RIRANodeMgr"),
    IdOf<RIRADraw>("RIRADraw"),
    IdOf<RIRADebugLines>("RIRADebugLines"),
    IdOf<RIRAPartitionResultMgr>("RIRAPartitionResultMgr"),
    IdOf<RIRASim>("RIRASim"),
    IdOf<RIRARenderMgr>("RIRARenderMgr"),
    IdOf<RIRAVertexFormatMgr>("RIRAVertexFormatMgr"),
    IdOf<RIRAShaderMgr>("RIRAShaderMgr"),
  };
  // Every entry needs a live object under its id in mGlobals and an id larger than the entry
  // before it, which checks both presence and order in a single pass.
  for (size_t i = 0; i < std::size(core); ++i) {
    EXPECT_NE(mGlobals->ObjectAt(core[i].second), nullptr) << core[i].first;
    if (i > 0) {
      EXPECT_GT(core[i].second, core[i - 1].second) << core[i].first;
    }
  }
  // RIRAAction's class opens the expected class list, so every core singleton must have been
  // created before any class.
  uint32_t firstClass = RIRAGlobalID<RIRAAction::LuaClass>::GetID();
  EXPECT_LT(core[std::size(core) - 1].second, firstClass);
}

TEST_F(SystemOrderTest, ClassesAreRegisteredInTheirOrderAndTheDropboxLast) {
  const std::vector<std::string> expected = {
    "RIRAAction", "RIRAActionMgr", "RIRAAnim", "RIRAAnimCurve", "RIRAAnimCurveQuat", "RIRAAnimCurveVec",
    "RIRABitmapFontReader", "RIRABoundsDeck", "RIRAButtonSensor", "RIRACamera", "RIRACameraAnchor2D",
    "RIRACameraFitter2D", "RIRAColor", "RIRACompassSensor", "RIRACoroutine", "RIRADataBuffer",
    "RIRADataBufferStream", "RIRADataIOAction", "RIRADebugLines", "RIRADeckRemapper", "RIRADeserializer",
    "RIRADraw", "RIRAGlyphCache", "RIRAEnvironment", "RIRAEaseDriver", "RIRAEaseType", "RIRAFileStream",
    "RIRAFileSystem", "RIRAFoo", "RIRAFooMgr", "RIRAFont", "RIRAFrameBuffer", "RIRAGfxDevice", "RIRAGfxQuad2D",
    "RIRAGfxQuadDeck2D", "RIRAGfxQuadListDeck2D", "RIRAGrid", "RIRAGridDeck2D", "RIRAGridSpace",
    "RIRAGridPathGraph", "RIRAGpuProfileReportBox", "RIRAImage", "RIRAImageTexture", "RIRAIndexBuffer",
    "RIRAInputDevice", "RIRAInputMgr", "RIRAJoystickSensor", "RIRAJsonParser", "RIRAKeyboardSensor", "RIRALayer",
    "RIRALayerBridge", "RIRALocationSensor", "RIRALogMgr", "RIRAMaterial", "RIRAMemStream", "RIRAMesh",
    "RIRAMeshDeck", "RIRAMotionSensor", "RIRAMultiTexture", "RIRAParser", "RIRAParticleCallbackPlugin",
    "RIRAParticleDistanceEmitter", "RIRAParticleForce", "RIRAParticlePexPlugin", "RIRAParticleScript",
    "RIRAParticleState", "RIRAParticleSystem", "RIRAParticleTimedEmitter", "RIRAPartition", "RIRAPathFinder",
    "RIRAPathTerrainDeck", "RIRAPointerSensor", "RIRAProfileReportBox", "RIRAProp", "RIRARenderMgr",
    "RIRAScissorRect", "RIRAScriptDeck", "RIRAScriptNode", "RIRASerializer", "RIRAShader", "RIRAShaderMgr",
    "RIRASim", "RIRASkinnedMesh", "RIRAStaticGlyphCache", "RIRAStreamReader", "RIRAStreamWriter",
    "RIRAStretchPatch2D", "RIRASurfaceDeck2D", "RIRATextBundle", "RIRATextBox", "RIRATextStyle", "RIRATexture",
    "RIRATileDeck2D", "RIRATimer", "RIRATouchSensor", "RIRATransform", "RIRAVertexBuffer", "RIRAVertexFormat",
    "RIRAViewport", "RIRAWheelSensor", "RIRAXmlParser", "RIRAHttpTaskCurl", "RIRADropbox",
  };
  // The names are compared in id order, not alphabetically (RIRAGlyphCache precedes
  // RIRAEnvironment), so moving even one registration fails this check.
  EXPECT_EQ(ClassNamesByTypeId(*mGlobals, L()), expected);
  // The Dropbox itself is made after the other classes, right before its own class.
  uint32_t dropboxId = RIRAGlobalID<RIRADropbox>::GetID();
  // The Dropbox singleton's id must fall after the last other class and before its own class.
  EXPECT_GT(dropboxId, RIRAGlobalID<RIRAHttpTaskCurl::LuaClass>::GetID());
  EXPECT_LT(dropboxId, RIRAGlobalID<RIRADropbox::LuaClass>::GetID());
}

}  // namespace
