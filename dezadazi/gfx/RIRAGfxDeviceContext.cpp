// The graphics device's edges: detection of the GL context, the debug draw
// modes around every draw, and the device's Lua class.
#include "RIRAGfxDevice.h"

#include "RIRAColor.h"
#include "RIRALogMessages.h"
#include "RIRARenderState.h"
#include "RIRATextureBase.h"

#include <algorithm>
#include <cctype>

namespace {

// Process-wide: one set of description strings for the program.
uint32_t sOverdrawSrc = GL_ONE;
// Together with sOverdrawSrc, the blend factors that BeginDrawCall saves in overdraw mode and
// EndDrawCall puts back. DetectGfxContext resets both, so a new context starts from GL_ONE,
// GL_ZERO.
uint32_t sOverdrawDst = GL_ZERO;
// Name of the flat overdraw texture, made on the first overdraw draw. Zero means it is not made
// yet, and DetectGfxContext sets it back to zero because a new context holds no such texture.
uint32_t sOverdrawTexture = 0;

enum { DESC_VENDOR, DESC_RENDERER, DESC_VERSION, DESC_SHADING_LANGUAGE, DESC_EXTENSIONS, TOTAL_DESCS };
const GLenum kDescNames[TOTAL_DESCS] = {GL_VENDOR, GL_RENDERER, GL_VERSION, GL_SHADING_LANGUAGE_VERSION,
                                        GL_EXTENSIONS};
// Filled by SetDescriptionStrings in kDescNames order, and _getDeviceInfo returns them in that
// same order.
std::string sDescriptions[TOTAL_DESCS];
bool sDescriptionsRead = false;

// GL errors read in a row at most: a lost context may repeat its error forever.
constexpr uint32_t kMaxErrorReads = 64;

std::string GLString(GLenum name) {
  const GLubyte* text = RIRAGL().GetString(name);
  // A null reply becomes an empty string, so a null pointer never reaches std::string.
  return text ? reinterpret_cast<const char*>(text) : "";
}

std::string Lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

uint32_t Digit(const std::string& text, size_t at) {
  // Reads one decimal digit. A position past the end or a non-digit gives 0, so "4.6.0" gives 4 at
  // position 0 and 6 at position 2.
  return at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) ? text[at] - '0' : 0;
}

bool HasExtension(const std::string& extensions, const char* name) {
  // Padding both sides with blanks makes the match whole-name. A longer name that only begins with
  // the wanted one does not match, and the first and last names in the list still do.
  std::string padded = " " + extensions + " ";
  return padded.find(std::string(" ") + name + " ") != std::string::npos;
}

}  // namespace

// A version text too short or not a number reads as version 0.0: no
// programmable pipeline, and the device draws nothing it cannot.
void RIRAGfxDevice::DetectGfxContext() {
  mHasContext = true;
  // The entry points are loaded before any GL query below uses them.
  RIRAGL().LoadEntryPoints();
  std::string version = Lowered(GLString(GL_VERSION));
  mIsES = version.find("opengl es") != std::string::npos;
  if (mIsES) {
    // Example: "opengl es 2.0 build" loses its first nine characters and becomes " 2.0 build"; the
    // blank at 0 is then skipped, leaving "2.0 build". "opengl es-cm 1.1" becomes "-cm 1.1" and
    // then "1.1".
    version = version.size() > 9 ? version.substr(9) : "";
    size_t blank = version.find(' ');
    if (blank != std::string::npos) version = version.substr(blank + 1);
  }
  mMajorVersion = Digit(version, 0);
  mMinorVersion = Digit(version, 2);
  mIsProgrammable = mMajorVersion > 1;
  mFramebufferSupported = true;
  // Desktop GL below 3 gets framebuffers only through the extension. ES contexts and desktop 3 and
  // up are taken to have them built in.
  if (!mIsES && mMajorVersion < 3) {
    if (HasExtension(GLString(GL_EXTENSIONS), "GL_EXT_framebuffer_object")) {
      RIRAGL().UseFramebufferExtension();
    } else {
      mFramebufferSupported = false;
    }
  }
  RIRARenderState::Reset();
  // Images whose rows are not a multiple of four bytes upload as they are.
  RIRAGL().PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  int32_t units = 1;
  // Version 1 contexts are not queried and keep one unit. The reported count is clamped to
  // 0..MAX_TEXTURE_UNITS, so mTextureUnits never outgrows its limit.
  if (mMajorVersion != 1) RIRARenderState::GetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &units);
  InitTextureUnits(static_cast<uint32_t>(std::clamp<int32_t>(units, 0, MAX_TEXTURE_UNITS)));
  int32_t maxTextureSize = 0;
  RIRARenderState::GetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize);
  mMaxTextureSize = static_cast<uint32_t>(std::max(maxTextureSize, 0));
  mDeleterCount = 0;
  ResetResources();
  // The strings are read after the context is set up, replacing any read for an earlier context.
  SetDescriptionStrings();
  sOverdrawSrc = GL_ONE;
  sOverdrawDst = GL_ZERO;
  sOverdrawTexture = 0;
}

void RIRAGfxDevice::InitTextureUnits(uint32_t count) {
  mTextureUnits.Init(count);
  // Every slot starts empty, so the first texture set on each unit binds it in GL.
  for (uint32_t i = 0; i < count; ++i) mTextureUnits[i] = nullptr;
  mActiveTextureUnits = 0;
}

void RIRAGfxDevice::SetDescriptionStrings() {
  for (uint32_t i = 0; i < TOTAL_DESCS; ++i) sDescriptions[i] = GLString(kDescNames[i]);
  sDescriptionsRead = true;
}

uint32_t RIRAGfxDevice::LogErrors() {
  // Without a context there is nothing to query, and the zero means no errors were logged.
  if (!mHasContext) return 0;
  uint32_t count = 0;
  // Each GetError call pops one error. The returned count is the number logged, at most
  // kMaxErrorReads.
  for (GLenum error = RIRAGL().GetError(); error != GL_NO_ERROR && count < kMaxErrorReads;
       error = RIRAGL().GetError()) {
    RIRALogMessageById(nullptr, RIRAGfxDevice_OpenGLError_S, GetErrorString(error));
    ++count;
  }
  return count;
}

void RIRAGfxDevice::ClearErrors() {
  if (!mHasContext) return;
  // The loop body is empty because the condition itself reads and discards one error on each pass.
  for (uint32_t i = 0; i < kMaxErrorReads && RIRAGL().GetError() != GL_NO_ERROR; ++i) {
  }
}

const char* RIRAGfxDevice::GetErrorString(uint32_t code) {
  switch (code) {
    case GL_INVALID_ENUM:
      return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE:
      return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION:
      return "GL_INVALID_OPERATION";
    case GL_OUT_OF_MEMORY:
      return "GL_OUT_OF_MEMORY";
    default:
      // Codes not listed, GL_NO_ERROR included, are logged with an empty name.
      return "";
  }
}

// A 1x1 RGBA texture of one byte value, left bound on the wanted unit.
uint32_t RIRAGfxDevice::MakeSolidTexture(uint8_t value) {
  const uint8_t pixel[4] = {value, value, value, value};
  GLuint name = 0;
  RIRAGL().GenTextures(1, &name);
  // The texture goes to whichever unit is active, so callers choose the unit first.
  RIRARenderState::BindTexture(GL_TEXTURE_2D, name);
  RIRAGL().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  RIRAGL().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  // With nearest filtering on a 1x1 image, every sample returns the same four bytes.
  RIRAGL().TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  return name;
}

void RIRAGfxDevice::BindWhiteTexture() {
  // The white texture lives on unit 7, so binding it leaves unit 0's texture in place. Unit 0 is
  // made active again before returning.
  RIRARenderState::SetActiveTexture(GL_TEXTURE7);
  if (mWhiteTexture) {
    RIRARenderState::BindTexture(GL_TEXTURE_2D, mWhiteTexture);
  } else {
    // Made only on first use. MakeSolidTexture leaves it bound on the active unit 7, so it needs
    // no separate bind.
    mWhiteTexture = MakeSolidTexture(0xff);
  }
  RIRARenderState::SetActiveTexture(GL_TEXTURE0);
}

void RIRAGfxDevice::BeginDrawCall(const char* label, const char* subLabel) {
  mDrawLabel = label;
  mDrawSubLabel = subLabel;
  // Each mode changes GL state here that EndDrawCall undoes, so both calls must see the same
  // mDebugDrawMode.
  switch (mDebugDrawMode) {
    case DBG_NO_TRANSPARENCY:
      // Only GL's blend state is switched. mBlendEnabled keeps the device's own setting, which
      // EndDrawCall uses to restore it.
      if (mBlendEnabled) RIRARenderState::Disable(GL_BLEND);
      break;
    case DBG_SHOW_OVERDRAW: {
      if (!mBlendEnabled) RIRARenderState::Enable(GL_BLEND);
      int32_t src = 0, dst = 0;
      // The blend factors in effect are read back and kept for EndDrawCall.
      RIRARenderState::GetIntegerv(GL_BLEND_SRC, &src);
      RIRARenderState::GetIntegerv(GL_BLEND_DST, &dst);
      sOverdrawSrc = static_cast<uint32_t>(src);
      sOverdrawDst = static_cast<uint32_t>(dst);
      // With GL_SRC_COLOR and GL_ONE, each fragment adds its own colour times itself to what is
      // already there, so areas drawn more often grow brighter.
      RIRARenderState::BlendFunc(GL_SRC_COLOR, GL_ONE);
      if (!sOverdrawTexture) sOverdrawTexture = MakeSolidTexture(0x40);
      RIRARenderState::SetActiveTexture(GL_TEXTURE0);
      // The draw's texture on unit 0 is replaced by the flat one, so every layer adds the same
      // amount.
      RIRARenderState::BindTexture(GL_TEXTURE_2D, sOverdrawTexture);
      // GL no longer holds the device's texture of unit 0: the next set binds it again.
      if (mTextureUnits.Size()) mTextureUnits[0] = nullptr;
      break;
    }
    case DBG_WIREFRAME:
      RIRAGL().PolygonMode(GL_FRONT_AND_BACK, GL_LINE);
      break;
    default:
      break;
  }
}

void RIRAGfxDevice::EndDrawCall() {
  switch (mDebugDrawMode) {
    case DBG_NO_TRANSPARENCY:
      // Blend is turned back on only if the device had it on; otherwise it stayed off throughout.
      if (mBlendEnabled) RIRARenderState::Enable(GL_BLEND);
      break;
    case DBG_SHOW_OVERDRAW:
      if (!mBlendEnabled) RIRARenderState::Disable(GL_BLEND);
      // Puts back the factors that BeginDrawCall saved.
      RIRARenderState::BlendFunc(sOverdrawSrc, sOverdrawDst);
      break;
    case DBG_WIREFRAME:
      RIRAGL().PolygonMode(GL_FRONT_AND_BACK, GL_FILL);
      break;
    default:
      break;
  }
}

void RIRAGfxDevice::RegisterLuaClass(RIRALuaState& state) {
  // The base class registers first, then this class adds its own constants and functions.
  RIRALuaObject::RegisterLuaClass(state);
  state.SetConstants({
    {"EVENT_RESIZE", EVENT_RESIZE},
    {"DBG_NO_TRANSPARENCY", DBG_NO_TRANSPARENCY},
    {"DBG_SHOW_OVERDRAW", DBG_SHOW_OVERDRAW},
    {"DBG_WIREFRAME", DBG_WIREFRAME},
    {"DBG_DISABLED", DBG_DISABLED},
  });
  static const luaL_Reg kFunctions[] = {
    {"getDeviceInfo", _getDeviceInfo},
    {"getMaxTextureUnits", _getMaxTextureUnits},
    {"getViewSize", _getViewSize},
    {"isProgrammable", _isProgrammable},
    {"setClearColor", _setClearColor},
    {"setClearDepth", _setClearDepth},
    {"setErrorTexture", _setErrorTexture},
    {"setListener", _setListener},
    {"setPenColor", _setPenColor},
    {"setPenWidth", _setPenWidth},
    {"setPointSize", _setPointSize},
    {"setTintColor", _setTintColor},
    {nullptr, nullptr},
  };
  // With a null name, luaL_register puts the functions into the table on top of the Lua stack.
  luaL_register(state, nullptr, kFunctions);
}

int RIRAGfxDevice::_getDeviceInfo(lua_State* L) {
  RIRALuaState state(L);
  for (const std::string& description : sDescriptions) {
    // Before SetDescriptionStrings has run, five "<unknown>" strings are pushed instead, so the
    // count of returned values stays the same.
    state.Push(sDescriptionsRead ? description.c_str() : "<unknown>");
  }
  return TOTAL_DESCS;
}

int RIRAGfxDevice::_getMaxTextureUnits(lua_State* L) {
  // The count reported is the one left after DetectGfxContext's clamp.
  RIRALuaState(L).Push(Get()->GetTextureUnitCount());
  return 1;
}

int RIRAGfxDevice::_getViewSize(lua_State* L) {
  RIRALuaState state(L);
  state.Push(Get()->mWidth);
  state.Push(Get()->mHeight);
  return 2;
}

int RIRAGfxDevice::_isProgrammable(lua_State* L) {
  RIRALuaState(L).Push(Get()->mIsProgrammable);
  return 1;
}

int RIRAGfxDevice::_setClearColor(lua_State* L) {
  RIRALuaState state(L);
  RIRAGfxDevice* device = Get();
  RIRAColor* source = state.GetLuaObject<RIRAColor>(1, false);
  // The source is set before the type checks, so every call replaces it. When argument 1 is not a
  // colour object, the value passed is null.
  device->mClearColorSource.Set(*device, source);
  if (source) {
    device->mClearFlags |= GL_COLOR_BUFFER_BIT;
  } else if (lua_isnoneornil(L, 1)) {
    device->mClearFlags &= ~static_cast<uint32_t>(GL_COLOR_BUFFER_BIT);
  } else if (state.IsType(1, LUA_TNUMBER)) {
    // Missing components default to opaque black.
    device->mClearColor = state.GetColor32(1, 0.0f, 0.0f, 0.0f, 1.0f);
    device->mClearFlags |= GL_COLOR_BUFFER_BIT;
  }
  return 0;
}

int RIRAGfxDevice::_setErrorTexture(lua_State* L) {
  RIRALuaState state(L);
  Get()->SetErrorTexture(state.GetLuaObject<RIRATextureBase>(1, false));
  return 0;
}

int RIRAGfxDevice::_setClearDepth(lua_State* L) {
  RIRAGfxDevice* device = Get();
  // An absent argument reads as false, so calling with nothing turns depth clearing off.
  if (RIRALuaState(L).GetValue<bool>(1, false)) {
    device->mClearFlags |= GL_DEPTH_BUFFER_BIT;
  } else {
    device->mClearFlags &= ~static_cast<uint32_t>(GL_DEPTH_BUFFER_BIT);
  }
  return 0;
}

int RIRAGfxDevice::_setListener(lua_State* L) {
  return SetClassListener(L, RIRAGlobals::GetPtr<RIRAGfxDevice>());
}

int RIRAGfxDevice::_setPenColor(lua_State* L) {
  // Missing components default to 1, so a call with no arguments sets opaque white.
  Get()->SetPenColor(RIRALuaState(L).GetColor(1, 1.0f, 1.0f, 1.0f, 1.0f));
  return 0;
}

int RIRAGfxDevice::_setPenWidth(lua_State* L) {
  // With no argument, the pen width becomes 1.
  Get()->SetPenWidth(RIRALuaState(L).GetValue<float>(1, 1.0f));
  return 0;
}

// The point size is read and kept nowhere: nothing draws points at a size.
int RIRAGfxDevice::_setPointSize(lua_State* L) {
  RIRALuaState(L).GetValue<float>(1, 1.0f);
  return 0;
}

// Numbers change the stored tint, which a colour source, while set, outweighs.
int RIRAGfxDevice::_setTintColor(lua_State* L) {
  RIRALuaState state(L);
  if (RIRAColor* source = state.GetLuaObject<RIRAColor>(1, false)) {
    Get()->SetTintColorSource(source);
  } else if (state.IsType(1, LUA_TNUMBER)) {
    // Any argument that is neither a colour object nor a number changes nothing.
    Get()->mTintColor = state.GetColor(1, 0.0f, 0.0f, 0.0f, 1.0f);
  }
  return 0;
}
