--[[sanitizer: skip]]
--[[file: Data/Scripts/main.lua]]
-- Every class of the registration order must be a global named after itself,
-- a factory with `new` or a singleton without it.
local order = {
	"RIRAAction", "RIRAActionMgr", "RIRAAnim", "RIRAAnimCurve", "RIRAAnimCurveQuat", "RIRAAnimCurveVec",
	"RIRABitmapFontReader", "RIRABoundsDeck", "RIRAButtonSensor", "RIRACamera", "RIRACameraAnchor2D",
	"RIRACameraFitter2D", "RIRAColor", "RIRACompassSensor", "RIRACoroutine", "RIRADataBuffer",
	"RIRADataBufferStream", "RIRADataIOAction", "RIRADebugLines", "RIRADeckRemapper", "RIRADeserializer", "RIRADraw",
	"RIRAGlyphCache", "RIRAEnvironment", "RIRAEaseDriver", "RIRAEaseType", "RIRAFileStream", "RIRAFileSystem",
	"RIRAFoo", "RIRAFooMgr", "RIRAFont", "RIRAFrameBuffer", "RIRAGfxDevice", "RIRAGfxQuad2D", "RIRAGfxQuadDeck2D",
	"RIRAGfxQuadListDeck2D", "RIRAGrid", "RIRAGridDeck2D", "RIRAGridSpace", "RIRAGridPathGraph",
	"RIRAGpuProfileReportBox", "RIRAImage", "RIRAImageTexture", "RIRAIndexBuffer", "RIRAInputDevice", "RIRAInputMgr",
	"RIRAJoystickSensor", "RIRAJsonParser", "RIRAKeyboardSensor", "RIRALayer", "RIRALayerBridge",
	"RIRALocationSensor", "RIRALogMgr", "RIRAMaterial", "RIRAMemStream", "RIRAMesh", "RIRAMeshDeck",
	"RIRAMotionSensor", "RIRAMultiTexture", "RIRAParser", "RIRAParticleCallbackPlugin",
	"RIRAParticleDistanceEmitter", "RIRAParticleForce", "RIRAParticlePexPlugin", "RIRAParticleScript",
	"RIRAParticleState", "RIRAParticleSystem", "RIRAParticleTimedEmitter", "RIRAPartition", "RIRAPathFinder",
	"RIRAPathTerrainDeck", "RIRAPointerSensor", "RIRAProfileReportBox", "RIRAProp", "RIRARenderMgr",
	"RIRAScissorRect", "RIRAScriptDeck", "RIRAScriptNode", "RIRASerializer", "RIRAShader", "RIRAShaderMgr", "RIRASim",
	"RIRASkinnedMesh", "RIRAStaticGlyphCache", "RIRAStreamReader", "RIRAStreamWriter", "RIRAStretchPatch2D",
	"RIRASurfaceDeck2D", "RIRATextBundle", "RIRATextBox", "RIRATextStyle", "RIRATexture", "RIRATileDeck2D",
	"RIRATimer", "RIRATouchSensor", "RIRATransform", "RIRAVertexBuffer", "RIRAVertexFormat", "RIRAViewport",
	"RIRAWheelSensor", "RIRAXmlParser", "RIRAHttpTaskCurl", "RIRADropbox",
	"KXAnimController", "KXAnimData", "KXBezierCurveDeck", "KXConeDeck", "KXCreditsProp", "KXVyl", "KXDynamicMesh",
	"KXLightEnvironment", "KXLightProbe", "KXLuaTag", "KXNavMesh", "KXReflectionLayer", "KXRigData", "KXShadowBlob",
	"KXStructuredDocument", "KXSyncAnim", "KXSyncTimer",
	"KXEffects", "KXParticleSystem", "KXParticleSystemData",
	"RIRAAudioEventMgr", "RIRAAudioEventInstance", "RIRAAudioMicrophone",
}
local singletons = {}
for _, name in ipairs({ "RIRAActionMgr", "RIRADebugLines", "RIRADraw", "RIRAEnvironment", "RIRAEaseType",
		"RIRAFileSystem", "RIRAFooMgr", "RIRAGfxDevice", "RIRAInputMgr", "RIRAJsonParser", "RIRALogMgr",
		"RIRARenderMgr", "RIRAShaderMgr", "RIRASim", "RIRAXmlParser", "RIRADropbox", "KXVyl", "KXLightEnvironment",
		"KXEffects", "RIRAAudioEventMgr" }) do
	singletons[name] = true
end

for _, name in ipairs(order) do
	local class = _G[name]
	if class == nil then
		print("missing: " .. name)
	else
		if class.getClassName() ~= name then print("misnamed: " .. name .. " says " .. tostring(class.getClassName())) end
		if singletons[name] and class.new ~= nil then print("singleton with new: " .. name) end
		if not singletons[name] and type(class.new) ~= "function" then print("factory without new: " .. name) end
	end
end
print(RIRANode, RIRAParticleEmitter)
--[[expect]]
nil	nil
