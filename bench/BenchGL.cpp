/*
 * Builds GL call tables for driverless benchmarks: in one, every call does nothing; in the other,
 * every call adds one to a file-level counter. Both are then patched by Answer, so GetString and
 * GetIntegerv give answers and are never counted. OpenBenchGlobals makes a table current before it
 * creates globals and starts the device.
 */
#include "BenchGL.h"

#include "RIRAGfxDevice.h"
#include "RIRASystem.h"

namespace {

uint64_t sGLCalls = 0;

template <typename T>
T Nothing() {
  return T();
}

struct Ignore {
  template <typename... A>
  void operator()(A...) const {}
};

struct Count {
  template <typename... A>
  void operator()(A...) const {
    ++sGLCalls;
  }
};

void Answer(RIRAGLCalls& calls) {
  calls.GetString = [](GLenum) -> const GLubyte* { return reinterpret_cast<const GLubyte*>("4.5 counted"); };
  calls.GetIntegerv = [](GLenum, GLint* data) { *data = 8; };
}

}  // namespace

// Each entry of RIRA_GL_CALLS becomes a lambda with that call's parameters. It hands its arguments
// to Ignore and returns a value-initialized result, so pointers come back null and numbers zero.
#define IGNORED_CALL(result, name, params, args) [] params -> result { Ignore{} args; return Nothing<result>(); },
RIRAGLCalls SilentGLCalls() {
  RIRAGLCalls calls = {RIRA_GL_CALLS(IGNORED_CALL)[] { return true; }, [] {}};
  Answer(calls);
  return calls;
}
#undef IGNORED_CALL

#define COUNTED_CALL(result, name, params, args) [] params -> result { Count{} args; return Nothing<result>(); },
RIRAGLCalls CountingGLCalls() {
  RIRAGLCalls calls = {RIRA_GL_CALLS(COUNTED_CALL)[] { return true; }, [] {}};
  Answer(calls);
  return calls;
}
#undef COUNTED_CALL

uint64_t& BenchGLCalls() {
  return sGLCalls;
}

RIRAGfxDevice& StartBenchDevice() {
  RIRAGfxDevice& device = *RIRAGfxDevice::Get();
  device.DetectGfxContext();
  device.SetBufferSize(800, 600);
  return device;
}

RIRAGfxDevice& OpenBenchGlobals(const RIRAGLCalls& calls) {
  RIRAGLCalls::Use(&calls);
  CreateGlobals();
  return StartBenchDevice();
}
