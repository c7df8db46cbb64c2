/*
 * Starts and stops the process-wide libraries once, guarded by a flag, and fills a new engine
 * context. SystemInit seeds both random generators from the clock and initializes zl and curl;
 * SystemFinalize finalizes the globals first and then cleans up the libraries. InitGlobals makes
 * the context current, affirms the core singletons in list order, opens the Lua state and its
 * runtime libraries, and registers the default log messages and every engine class. It then
 * registers the Dropbox and finally detects the environment. CreateGlobals chains these steps:
 * start the system if needed, create a context, fill it.
 */
#include "RIRABoundsDeck.h"
#include "RIRADeckRemapper.h"
#include "RIRAGfxQuadDeck2D.h"
#include "RIRAGrid.h"
#include "RIRAGridDeck2D.h"
#include "RIRAGridSpace.h"
#include "RIRALayer.h"
#include "RIRALayerBridge.h"
#include "RIRAPartition.h"
#include "RIRAPartitionResultBuffer.h"
#include "RIRAScissorRect.h"
#include "RIRASystem.h"

#include "RIRAAction.h"
#include "RIRAActionMgr.h"
#include "RIRAAnim.h"
#include "RIRAAnimCurve.h"
#include "RIRAAnimCurveQuat.h"
#include "RIRAAnimCurveVec.h"
#include "RIRAButtonSensor.h"
#include "RIRACamera.h"
#include "RIRACameraAnchor2D.h"
#include "RIRACameraFitter2D.h"
#include "RIRAColor.h"
#include "RIRACompassSensor.h"
#include "RIRACoroutine.h"
#include "RIRADataBuffer.h"
#include "RIRADataBufferStream.h"
#include "RIRADataIOAction.h"
#include "RIRADebugLines.h"
#include "RIRADraw.h"
#include "RIRADeserializer.h"
#include "RIRADropbox.h"
#include "RIRAEaseDriver.h"
#include "RIRAEaseType.h"
#include "RIRAEnvironment.h"
#include "RIRAFileStream.h"
#include "RIRAFileSystem.h"
#include "RIRAFont.h"
#include "RIRAFontReader.h"
#include "RIRAFoo.h"
#include "RIRAFrameBuffer.h"
#include "RIRAGfxDevice.h"
#include "RIRAGlobals.h"
#include "RIRAGlyphCache.h"
#include "RIRAHttpTaskCurl.h"
#include "RIRAImage.h"
#include "RIRAImageTexture.h"
#include "RIRAIndexBuffer.h"
#include "RIRAInputDevice.h"
#include "RIRAInputMgr.h"
#include "RIRAJoystickSensor.h"
#include "RIRAJsonParser.h"
#include "RIRAKeyboardSensor.h"
#include "RIRALocationSensor.h"
#include "RIRALogMessages.h"
#include "RIRALogMgr.h"
#include "RIRALuaRuntime.h"
#include "RIRAMemStream.h"
#include "RIRAMaterial.h"
#include "RIRAMesh.h"
#include "RIRAMotionSensor.h"
#include "RIRAMultiTexture.h"
#include "RIRAParser.h"
#include "RIRAParticleEmitter.h"
#include "RIRAParticleForce.h"
#include "RIRAParticlePexPlugin.h"
#include "RIRAParticleScript.h"
#include "RIRAParticleState.h"
#include "RIRAParticleSystem.h"
#include "RIRANodeMgr.h"
#include "RIRAPathFinder.h"
#include "RIRAPathGraph.h"
#include "RIRAPathTerrainDeck.h"
#include "RIRAPointerSensor.h"
#include "RIRAProfileReportBox.h"
#include "RIRAProp.h"
#include "RIRARenderMgr.h"
#include "RIRAScriptDeck.h"
#include "RIRAScriptNode.h"
#include "RIRASerializer.h"
#include "RIRAShader.h"
#include "RIRAShaderMgr.h"
#include "RIRASkinnedMesh.h"
#include "RIRASim.h"
#include "RIRAStreamReader.h"
#include "RIRAStreamWriter.h"
#include "RIRAStretchPatch2D.h"
#include "RIRASurfaceDeck2D.h"
#include "RIRATextBox.h"
#include "RIRATextBundle.h"
#include "RIRATextStyle.h"
#include "RIRATexture.h"
#include "RIRATileDeck2D.h"
#include "RIRATimer.h"
#include "RIRATouchSensor.h"
#include "RIRATransform.h"
#include "RIRAVertexBuffer.h"
#include "RIRAVertexFormat.h"
#include "RIRAVertexFormatMgr.h"
#include "RIRAViewport.h"
#include "RIRAWheelSensor.h"
#include "RIRAXmlParser.h"
#include "USFloat.h"
#include "zl_util.h"

#include <cstdlib>
#include <ctime>
#include <curl/curl.h>
#include <initializer_list>

namespace {

// Wraps the static T::Affirm in a plain function, so every instantiation has the type void() and
// all of them fit in one initializer list of function pointers.
template <typename T>
void Affirm() {
  T::Affirm();
}

// The core singletons, in the order every context makes them: type ids follow
// first use, and a context releases its globals in reverse id order.
const auto kCoreSingletons = {
  Affirm<RIRALuaRuntime>,
  Affirm<RIRALogMgr>,
  Affirm<RIRAGfxDevice>,
  Affirm<RIRAUrlMgrCurl>,
  Affirm<RIRAXmlParser>,
  Affirm<RIRAActionMgr>,
  Affirm<RIRAInputMgr>,
  Affirm<RIRANodeMgr>,
  Affirm<RIRADraw>,
  Affirm<RIRADebugLines>,
  Affirm<RIRAPartitionResultMgr>,
  Affirm<RIRASim>,
  Affirm<RIRARenderMgr>,
  Affirm<RIRAVertexFormatMgr>,
  Affirm<RIRAShaderMgr>,
};

// The engine's Lua classes, in the order every context registers them; the
// Dropbox singleton is made and registered after them all.
const auto kEngineClasses = {
  Register<RIRAAction>,
  Register<RIRAActionMgr>,
  Register<RIRAAnim>,
  Register<RIRAAnimCurve>,
  Register<RIRAAnimCurveQuat>,
  Register<RIRAAnimCurveVec>,
  Register<RIRABitmapFontReader>,
  Register<RIRABoundsDeck>,
  Register<RIRAButtonSensor>,
  Register<RIRACamera>,
  Register<RIRACameraAnchor2D>,
  Register<RIRACameraFitter2D>,
  Register<RIRAColor>,
  Register<RIRACompassSensor>,
  Register<RIRACoroutine>,
  Register<RIRADataBuffer>,
  Register<RIRADataBufferStream>,
  Register<RIRADataIOAction>,
  Register<RIRADebugLines>,
  Register<RIRADeckRemapper>,
  Register<RIRADeserializer>,
  Register<RIRADraw>,
  Register<RIRAGlyphCache>,
  Register<RIRAEnvironment>,
  Register<RIRAEaseDriver>,
  Register<RIRAEaseType>,
  Register<RIRAFileStream>,
  Register<RIRAFileSystem>,
  Register<RIRAFoo>,
  Register<RIRAFooMgr>,
  Register<RIRAFont>,
  Register<RIRAFrameBuffer>,
  Register<RIRAGfxDevice>,
  Register<RIRAGfxQuad2D>,
  Register<RIRAGfxQuadDeck2D>,
  Register<RIRAGfxQuadListDeck2D>,
  Register<RIRAGrid>,
  Register<RIRAGridDeck2D>,
  Register<RIRAGridSpace>,
  Register<RIRAGridPathGraph>,
  Register<RIRAGpuProfileReportBox>,
  Register<RIRAImage>,
  Register<RIRAImageTexture>,
  Register<RIRAIndexBuffer>,
  Register<RIRAInputDevice>,
  Register<RIRAInputMgr>,
  Register<RIRAJoystickSensor>,
  Register<RIRAJsonParser>,
  Register<RIRAKeyboardSensor>,
  Register<RIRALayer>,
  Register<RIRALayerBridge>,
  Register<RIRALocationSensor>,
  Register<RIRALogMgr>,
  Register<RIRAMaterial>,
  Register<RIRAMemStream>,
  Register<RIRAMesh>,
  Register<RIRAMeshDeck>,
  Register<RIRAMotionSensor>,
  Register<RIRAMultiTexture>,
  Register<RIRAParser>,
  Register<RIRAParticleCallbackPlugin>,
  Register<RIRAParticleDistanceEmitter>,
  Register<RIRAParticleForce>,
  Register<RIRAParticlePexPlugin>,
  Register<RIRAParticleScript>,
  Register<RIRAParticleState>,
  Register<RIRAParticleSystem>,
  Register<RIRAParticleTimedEmitter>,
  Register<RIRAPartition>,
  Register<RIRAPathFinder>,
  Register<RIRAPathTerrainDeck>,
  Register<RIRAPointerSensor>,
  Register<RIRAProfileReportBox>,
  Register<RIRAProp>,
  Register<RIRARenderMgr>,
  Register<RIRAScissorRect>,
  Register<RIRAScriptDeck>,
  Register<RIRAScriptNode>,
  Register<RIRASerializer>,
  Register<RIRAShader>,
  Register<RIRAShaderMgr>,
  Register<RIRASim>,
  Register<RIRASkinnedMesh>,
  Register<RIRAStaticGlyphCache>,
  Register<RIRAStreamReader>,
  Register<RIRAStreamWriter>,
  Register<RIRAStretchPatch2D>,
  Register<RIRASurfaceDeck2D>,
  Register<RIRATextBundle>,
  Register<RIRATextBox>,
  Register<RIRATextStyle>,
  Register<RIRATexture>,
  Register<RIRATileDeck2D>,
  Register<RIRATimer>,
  Register<RIRATouchSensor>,
  Register<RIRATransform>,
  Register<RIRAVertexBuffer>,
  Register<RIRAVertexFormat>,
  Register<RIRAViewport>,
  Register<RIRAWheelSensor>,
  Register<RIRAXmlParser>,
  Register<RIRAHttpTaskCurl>,
};

// One flag for the whole process, not per context: it makes a repeated SystemInit, or a
// SystemFinalize with no SystemInit before it, return at once.
bool sSystemStarted = false;

}  // namespace

void SystemInit() {
  if (sSystemStarted) return;
  sSystemStarted = true;
  // Both generators are seeded from the time in whole seconds, so two runs started within the same
  // second draw the same sequences.
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  USFloat::SeedRand(static_cast<uint32_t>(std::time(nullptr)));
  zl_init();
  // libcurl requires curl_global_init before any other curl call in the process, so it runs here,
  // ahead of any context creation.
  curl_global_init(CURL_GLOBAL_ALL);
}

void SystemFinalize() {
  if (!sSystemStarted) return;
  // Cleared first, so that a later SystemInit can start the system again.
  sSystemStarted = false;
  // The globals are finalized before curl and zl are cleaned up, the reverse of SystemInit's
  // order, so objects released here still find both libraries initialized.
  RIRAGlobalsMgr::Finalize();
  curl_global_cleanup();
  zl_cleanup();
}

void InitGlobals(RIRAGlobals* globals) {
  // Set comes first so that every Affirm and Get below acts on this context rather than on
  // whichever one was current before.
  RIRAGlobalsMgr::Set(globals);
  for (auto affirm : kCoreSingletons) affirm();
  // Valid only because RIRALuaRuntime was affirmed first in the loop above.
  RIRALuaRuntime* runtime = RIRALuaRuntime::Get();
  runtime->OpenLuaState();
  runtime->LoadRuntimeLibs("rira");
  RIRALogMessages::RegisterDefaultLogMessages();
  // Classes register only after the Lua state is open and its libraries are loaded.
  for (auto registerClass : kEngineClasses) registerClass();
  // Affirmed and registered after the loop, so the Dropbox takes its type id after every engine
  // class; ClassNamesAfterTheEngine relies on this to find the classes registered later.
  RIRADropbox::Affirm();
  Register<RIRADropbox>();
  // Runs last, after every class in kEngineClasses, RIRAEnvironment among them, has been
  // registered.
  RIRAEnvironment::Get()->DetectEnvironment();
}

RIRAGlobals* CreateGlobals() {
  // Returns at once when the system is already started, so every context creation can call it.
  SystemInit();
  RIRAGlobals* globals = RIRAGlobalsMgr::Create();
  // InitGlobals leaves the new context current, so the context is current when it is returned.
  InitGlobals(globals);
  return globals;
}
