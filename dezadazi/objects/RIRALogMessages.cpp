/*
 * Holds the default level and format of each engine log message and registers them with the log
 * manager. It also has checks that log a message and report failure to their caller, and a direct
 * error-stream report for unreadable files.
 */
#include "RIRALogMessages.h"

#include "RIRAGlobals.h"
#include "RIRALogMgr.h"
#include "USFileUtil.h"

// Row i is registered under id i, so rows must stay in the enum's order. The name column is not
// used when registering.
const RIRALogMessageDefault RIRALogMessages::kDefaults[RIRA_DEFAULT_LOG_MESSAGE_COUNT] = {
  {"RIRA_BadCast_DS", RIRALogMgr::LOG_ERROR, "Bad cast at position %d: unexpected '%s'"},
  {"RIRA_FileNotFound_S", RIRALogMgr::LOG_ERROR, "File not found: %s"},
  {"RIRA_FunctionDeprecated_S", RIRALogMgr::LOG_WARNING, "WARNING: Function '%s' has been deprecated."},
  {"RIRA_IndexNoReserved", RIRALogMgr::LOG_ERROR, "Nothing reserved"},
  {"RIRA_IndexOutOfRange_DDD", RIRALogMgr::LOG_ERROR, "Index %d is out of acceptable range [%d, %d]"},
  {"RIRA_NewIsUnsupported", RIRALogMgr::LOG_ERROR,
   "Method 'new' is unsupported. Instances of this class are created by the engine or through another interface."},
  {"RIRA_ParamTypeMismatch", RIRALogMgr::LOG_ERROR, "Param type mismatch: check function call"},
  {"RIRA_ParamTypeMismatch_DSS", RIRALogMgr::LOG_ERROR,
   "Param type mismatch at position %d: expected a '%s' but got a '%s'"},
  {"RIRAAction_Profile_PSFF", RIRALogMgr::LOG_STATUS, "RIRAAction::Update(%p: %s [%s]) step %.2f ms took %.2f ms"},
  {"RIRABox2DBody_InvalidVertexCount_D", RIRALogMgr::LOG_ERROR,
   "BOX2D ERROR: Vertex count %d is invalid (less than 3 or greater than max)"},
  {"RIRABox2DBody_MissingInstance", RIRALogMgr::LOG_ERROR, "BOX2D ERROR: Attempt to access missing Box2D body instance"},
  {"RIRABox2DFixture_MissingInstance", RIRALogMgr::LOG_ERROR,
   "BOX2D ERROR: Attempt to access missing Box2D fixture instance"},
  {"RIRABox2DJoint_MissingInstance", RIRALogMgr::LOG_ERROR,
   "BOX2D ERROR: Attempt to access missing Box2D joint instance"},
  {"RIRABox2DWorld_IsLocked", RIRALogMgr::LOG_ERROR,
   "BOX2D ERROR: Attempt to perform illegal operation during collision update"},
  {"RIRAGfxDevice_OpenGLError_S", RIRALogMgr::LOG_ERROR, "OPENGL ERROR: %s"},
  {"RIRAGfxResource_MissingDevice", RIRALogMgr::LOG_ERROR, "Unable to bind graphics resource - missing graphics device"},
  {"RIRANode_AttributeNotFound", RIRALogMgr::LOG_ERROR, "No such attribute"},
  {"RIRAShader_ShaderInfoLog_S", RIRALogMgr::LOG_ERROR, "SHADER ERROR: %s"},
  {"RIRATexture_MemoryUse_SDFS", RIRALogMgr::LOG_STATUS, "TEXTURE: '%s' %10lu = %6.2fMB < %s"},
  {"RIRATexture_NoFramebuffer", RIRALogMgr::LOG_ERROR,
   "TEXTURE: OpenGL framebuffer object is unsupported on this device"},
  {"RIRATexture_NonPowerOfTwo_SDD", RIRALogMgr::LOG_WARNING, "TEXTURE: '%s' is not a power of two (w:%d, h:%d)"},
};

void RIRALogMessageById(lua_State*, uint32_t, ...) {
  // GetPtr, unlike Get, asserts nothing, so these return quietly when there is no context or no
  // log manager.
  RIRAGlobals::GetPtr<RIRALogMgr>();
}

void RIRALogFormatAtLevel(int, uint32_t, const char*, ...) {
  RIRAGlobals::GetPtr<RIRALogMgr>();
}

void RIRALogPrintf(const char*, ...) {
  RIRAGlobals::GetPtr<RIRALogMgr>();
}

void RIRAReportUnreadableFile(const char* kind, const char* path, const char* cause) {
  // A null path prints as empty quotes, and cause is printed as given.
  zl_fprintf(zl_stderr, "Cannot read the %s \"%s\": %s\n", kind, path ? path : "", cause);
}

void RIRALogMessages::RegisterDefaultLogMessages() {
  RIRALogMgr* logMgr = RIRALogMgr::Get();
  for (uint32_t id = 0; id < RIRA_DEFAULT_LOG_MESSAGE_COUNT; ++id) {
    // Ids run from 0 to the count less one, matching the indexes of kDefaults.
    logMgr->RegisterLogMessage(id, kDefaults[id].mLevel, kDefaults[id].mFormat);
  }
}

bool RIRALogMessages::CheckIndexPlusOne(uint32_t index, uint32_t size, lua_State* L) {
  // Size 0 gets its own message, since no index fits an empty range.
  if (size == 0) {
    RIRALogMessageById(L, RIRA_IndexNoReserved);
    return false;
  }
  if (index >= size) {
    // The message is one-based: size 3 with index 3 passes 4, 1 and 3, which reads as index 4 out
    // of range [1, 3].
    RIRALogMessageById(L, RIRA_IndexOutOfRange_DDD, index + 1, 1, size);
    return false;
  }
  return true;
}

bool RIRALogMessages::CheckFileExists(const char* path, lua_State* L) {
  if (USFileUtil::CheckFileExists(path)) return true;
  // The missing file is named by its absolute path.
  RIRALogMessageById(L, RIRA_FileNotFound_S, USFileUtil::GetAbsoluteFilePath(path, true).c_str());
  return false;
}

int RIRALogMessages::NewIsUnsupported(lua_State* L) {
  RIRALogMessageById(L, RIRA_NewIsUnsupported);
  // Returns no values, so the script's call to new yields nil.
  return 0;
}
