#include "RIRAGLCalls.h"

namespace {

// The loader runs once per process; later contexts share its entry points.
bool LoadDriverEntryPoints() {
  static bool sLoaded = false;
  if (sLoaded) return true;
  glewExperimental = GL_TRUE;
  sLoaded = glewInit() == GLEW_OK;
  return sLoaded;
}

// Each core entry point that the driver lacks takes its extension twin.
#define RIRA_EXT_FALLBACK(name) \
  if (!__glew##name) __glew##name = __glew##name##EXT;

void UseDriverFramebufferExtension() {
  RIRA_EXT_FALLBACK(IsFramebuffer)
  RIRA_EXT_FALLBACK(BindFramebuffer)
  RIRA_EXT_FALLBACK(DeleteFramebuffers)
  RIRA_EXT_FALLBACK(GenFramebuffers)
  RIRA_EXT_FALLBACK(IsRenderbuffer)
  RIRA_EXT_FALLBACK(BindRenderbuffer)
  RIRA_EXT_FALLBACK(DeleteRenderbuffers)
  RIRA_EXT_FALLBACK(GenRenderbuffers)
  RIRA_EXT_FALLBACK(RenderbufferStorage)
  RIRA_EXT_FALLBACK(GetRenderbufferParameteriv)
  RIRA_EXT_FALLBACK(CheckFramebufferStatus)
  RIRA_EXT_FALLBACK(FramebufferTexture1D)
  RIRA_EXT_FALLBACK(FramebufferTexture2D)
  RIRA_EXT_FALLBACK(FramebufferTexture3D)
  RIRA_EXT_FALLBACK(FramebufferRenderbuffer)
  RIRA_EXT_FALLBACK(GetFramebufferAttachmentParameteriv)
  RIRA_EXT_FALLBACK(GenerateMipmap)
}

#undef RIRA_EXT_FALLBACK

// The entry points are read at each call: the loader fills them only once a context exists.
#define RIRA_GL_DRIVER_CALL(result, name, params, args) [] params -> result { return gl##name args; },
const RIRAGLCalls kDriverCalls = {
  RIRA_GL_CALLS(RIRA_GL_DRIVER_CALL)
  LoadDriverEntryPoints,
  UseDriverFramebufferExtension,
};
#undef RIRA_GL_DRIVER_CALL

}  // namespace

const RIRAGLCalls* RIRAGLCalls::sCurrent = &kDriverCalls;

const RIRAGLCalls& RIRAGLCalls::Driver() {
  return kDriverCalls;
}

void RIRAGLCalls::Use(const RIRAGLCalls* calls) {
  sCurrent = calls ? calls : &kDriverCalls;
}
