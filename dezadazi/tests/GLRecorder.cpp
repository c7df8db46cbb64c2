/*
 * Builds a GL call table in which every entry writes its call as text into GLRecorder::sCalls and
 * returns a zero value. The table's queries and name generators then answer from the static fields
 * instead. The constructor resets all of this state and installs the table, the destructor
 * uninstalls it, and Take drains the record, so tests set their answers after making a recorder.
 */
#include "GLRecorder.h"

#include <cstring>
#include <utility>

std::vector<std::string> GLRecorder::sCalls;
std::string GLRecorder::sVersion;
std::string GLRecorder::sExtensions;
GLint GLRecorder::sTextureUnits = 0;
GLint GLRecorder::sMaxTextureSize = 0;
std::vector<GLenum> GLRecorder::sErrors;
GLuint GLRecorder::sNextTexture = 1;
bool GLRecorder::sFramebufferExtensionUsed = false;
GLuint GLRecorder::sNextName = 1;
GLint GLRecorder::sCompileStatus = GL_TRUE;
GLint GLRecorder::sLinkStatus = GL_TRUE;
std::vector<std::string> GLRecorder::sUniformNames;

namespace {

// Holds only the call's name; calling it appends Call(name, args...) to sCalls as one line of
// text.
struct Record {
  const char* mName;
  template <typename... A>
  void operator()(A... args) const {
    GLRecorder::sCalls.push_back(GLRecorder::Call(mName, args...));
  }
};

// T() is 0 for numbers and null for pointers, and for void the statement return void() is allowed,
// so one template serves every return type.
template <typename T>
T Nothing() {
  return T();
}

// Each table entry becomes a capture-less lambda that records its own name with its parenthesized
// argument list and returns Nothing of its result type; the trailing comma lets entries follow one
// another.
#define RECORDED_CALL(result, name, params, args) [] params -> result { Record{#name} args; return Nothing<result>(); },
const RIRAGLCalls kRecorded = [] {
  // The two lambdas after the expanded list fill the table's last two members in order; the second
  // only sets sFramebufferExtensionUsed.
  RIRAGLCalls calls = {RIRA_GL_CALLS(RECORDED_CALL)[] { return true; }, [] { GLRecorder::sFramebufferExtensionUsed = true; }};
  calls.GetString = [](GLenum name) -> const GLubyte* {
    Record{"GetString"}(name);
    // Any name but GL_EXTENSIONS gets the version string; the returned pointer stays valid until
    // that static string is changed.
    const std::string& text = name == GL_VERSION ? GLRecorder::sVersion
                              : name == GL_EXTENSIONS ? GLRecorder::sExtensions
                                                      : GLRecorder::sVersion;
    return reinterpret_cast<const GLubyte*>(text.c_str());
  };
  calls.GetIntegerv = [](GLenum name, GLint* data) {
    Record{"GetIntegerv"}(name);
    *data = name == GL_MAX_TEXTURE_IMAGE_UNITS ? GLRecorder::sTextureUnits
            : name == GL_MAX_TEXTURE_SIZE      ? GLRecorder::sMaxTextureSize
                                               : 0;
  };
  // Errors come back oldest first and are not recorded; an empty queue answers GL_NO_ERROR.
  calls.GetError = []() -> GLenum {
    if (GLRecorder::sErrors.empty()) return GL_NO_ERROR;
    GLenum error = GLRecorder::sErrors.front();
    GLRecorder::sErrors.erase(GLRecorder::sErrors.begin());
    return error;
  };
  // Each row filled with its number, rows counted from the bottom as GL does.
  calls.ReadPixels = [](GLint, GLint, GLsizei w, GLsizei h, GLenum, GLenum, void* pixels) {
    auto* bytes = static_cast<uint8_t*>(pixels);
    // Assumes 4 bytes per pixel and ignores format and type; memset keeps only the low byte, so
    // with w = 2 row 3 is eight bytes of 3, and row 256 wraps to 0.
    for (GLsizei row = 0; row < h; ++row) std::memset(bytes + row * w * 4, row, static_cast<size_t>(w) * 4);
  };
  calls.GenTextures = [](GLsizei n, GLuint* names) {
    Record{"GenTextures"}(n);
    // Textures count from their own sNextTexture, so the first texture and the first buffer can
    // both be named 1.
    for (GLsizei i = 0; i < n; ++i) names[i] = GLRecorder::sNextTexture++;
  };
  calls.GenFramebuffers = [](GLsizei n, GLuint* names) {
    Record{"GenFramebuffers"}(n);
    for (GLsizei i = 0; i < n; ++i) names[i] = GLRecorder::sNextName++;
  };
  calls.GenRenderbuffers = [](GLsizei n, GLuint* names) {
    Record{"GenRenderbuffers"}(n);
    for (GLsizei i = 0; i < n; ++i) names[i] = GLRecorder::sNextName++;
  };
  calls.CheckFramebufferStatus = [](GLenum target) -> GLenum {
    Record{"CheckFramebufferStatus"}(target);
    return GL_FRAMEBUFFER_COMPLETE;
  };
  calls.GenBuffers = [](GLsizei n, GLuint* names) {
    Record{"GenBuffers"}(n);
    for (GLsizei i = 0; i < n; ++i) names[i] = GLRecorder::sNextName++;
  };
  calls.GenVertexArrays = [](GLsizei n, GLuint* names) {
    Record{"GenVertexArrays"}(n);
    for (GLsizei i = 0; i < n; ++i) names[i] = GLRecorder::sNextName++;
  };
  calls.CreateShader = [](GLenum type) -> GLuint {
    Record{"CreateShader"}(type);
    return GLRecorder::sNextName++;
  };
  calls.CreateProgram = []() -> GLuint {
    Record{"CreateProgram"}();
    return GLRecorder::sNextName++;
  };
  calls.ShaderSource = [](GLuint shader, GLsizei count, const GLchar* const* texts, const GLint*) {
    std::string source;
    // Each piece is read up to its terminating NUL; the length array is ignored.
    for (GLsizei i = 0; i < count; ++i) source += texts[i];
    Record{"ShaderSource"}(shader, source.c_str());
  };
  calls.GetShaderiv = [](GLuint shader, GLenum name, GLint* value) {
    Record{"GetShaderiv"}(shader, name);
    *value = name == GL_COMPILE_STATUS ? GLRecorder::sCompileStatus : 0;
  };
  // Link and validate status both answer sLinkStatus.
  calls.GetProgramiv = [](GLuint program, GLenum name, GLint* value) {
    Record{"GetProgramiv"}(program, name);
    *value = name == GL_LINK_STATUS || name == GL_VALIDATE_STATUS ? GLRecorder::sLinkStatus : 0;
  };
  calls.GetUniformLocation = [](GLuint program, const GLchar* name) -> GLint {
    Record{"GetUniformLocation"}(program, name);
    return GLRecorder::Location(name);
  };
  return calls;
}();
#undef RECORDED_CALL

}  // namespace

// Resets every static to fixed defaults before installing, so each test starts from the same
// answers whatever earlier tests changed.
GLRecorder::GLRecorder() {
  sCalls.clear();
  sVersion = "4.5 (Compatibility Profile) Mesa";
  sExtensions = "GL_ARB_multitexture GL_EXT_framebuffer_object";
  sTextureUnits = 16;
  sMaxTextureSize = 4096;
  sErrors.clear();
  sNextTexture = 1;
  sFramebufferExtensionUsed = false;
  sNextName = 1;
  sCompileStatus = GL_TRUE;
  sLinkStatus = GL_TRUE;
  sUniformNames.clear();
  RIRAGLCalls::Use(&kRecorded);
}

GLRecorder::~GLRecorder() {
  RIRAGLCalls::Use(nullptr);
}

// Linear search: the first new name gets 0, the next new one 1, and a repeated name gets its old
// place back.
GLint GLRecorder::Location(const std::string& name) {
  for (size_t i = 0; i < sUniformNames.size(); ++i) {
    if (sUniformNames[i] == name) return static_cast<GLint>(i);
  }
  sUniformNames.push_back(name);
  return static_cast<GLint>(sUniformNames.size() - 1);
}

std::vector<std::string> GLRecorder::Take() {
  return std::exchange(sCalls, {});
}

std::vector<std::string> GLRecorder::Take(const char* name) {
  std::vector<std::string> taken;
  size_t length = std::strlen(name);
  for (const std::string& call : Take()) {
    // The name must be a prefix followed by '(', so "Gen" matches nothing while "GenTextures"
    // matches "GenTextures(2)"; non-matching calls are dropped with the rest of the record.
    if (call.compare(0, length, name) == 0 && call[length] == '(') taken.push_back(call);
  }
  return taken;
}
