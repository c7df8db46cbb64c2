#ifndef RIRALOGMESSAGES_H
#define RIRALOGMESSAGES_H

#include <cstdint>

struct lua_State;

// Ids of the log messages the engine registers at start-up. The suffix tells
// the arguments that go with each (D a number, S a string, P a pointer, F a float).
enum RIRALogMessageID : uint32_t {
  RIRA_BadCast_DS,
  RIRA_FileNotFound_S,
  RIRA_FunctionDeprecated_S,
  RIRA_IndexNoReserved,
  RIRA_IndexOutOfRange_DDD,
  RIRA_NewIsUnsupported,
  RIRA_ParamTypeMismatch,
  RIRA_ParamTypeMismatch_DSS,
  RIRAAction_Profile_PSFF,
  RIRABox2DBody_InvalidVertexCount_D,
  RIRABox2DBody_MissingInstance,
  RIRABox2DFixture_MissingInstance,
  RIRABox2DJoint_MissingInstance,
  RIRABox2DWorld_IsLocked,
  RIRAGfxDevice_OpenGLError_S,
  RIRAGfxResource_MissingDevice,
  RIRANode_AttributeNotFound,
  RIRAShader_ShaderInfoLog_S,
  RIRATexture_MemoryUse_SDFS,
  RIRATexture_NoFramebuffer,
  RIRATexture_NonPowerOfTwo_SDD,
  RIRA_DEFAULT_LOG_MESSAGE_COUNT,
};

struct RIRALogMessageDefault {
  const char* mName;
  uint32_t mLevel;
  const char* mFormat;
};

// The engine's log entry points. Logging is silent in this engine: they only
// look the log manager up, and format and write nothing.
void RIRALogMessageById(lua_State* L, uint32_t messageID, ...);
void RIRALogFormatAtLevel(int flag, uint32_t level, const char* format, ...);
void RIRALogPrintf(const char* format, ...);
// Unlike the log, says on the standard error stream, in one line, that a file
// a script asked for (kind: "texture", "image", "font", "sound project") could not be read, and why.
void RIRAReportUnreadableFile(const char* kind, const char* path, const char* cause);

class RIRALogMessages {
 public:
  // Indexed by message id.
  static const RIRALogMessageDefault kDefaults[RIRA_DEFAULT_LOG_MESSAGE_COUNT];

  static void RegisterDefaultLogMessages();
  static bool CheckIndexPlusOne(uint32_t index, uint32_t size, lua_State* L);
  static bool CheckFileExists(const char* path, lua_State* L);
  // The Lua `new` of classes whose instances only the engine creates.
  static int NewIsUnsupported(lua_State* L);
};

#endif
