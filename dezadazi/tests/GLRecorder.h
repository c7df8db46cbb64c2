#ifndef GLRECORDER_H
#define GLRECORDER_H

#include "RIRAGLCalls.h"

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

// A GL table without a driver: every call is written down as "Name(arg, ...)",
// and the queries answer what a test set. Installed for the life of the object.
class GLRecorder {
 public:
  GLRecorder();
  ~GLRecorder();
  GLRecorder(const GLRecorder&) = delete;
  GLRecorder& operator=(const GLRecorder&) = delete;

  template <typename T>
  static std::string Arg(T value) {
    if constexpr (std::is_same<T, const char*>::value) {
      return value;
    } else if constexpr (std::is_pointer<T>::value) {
      return std::to_string(reinterpret_cast<uintptr_t>(value));
    } else if constexpr (std::is_floating_point<T>::value) {
      std::string text = std::to_string(value);
      text.erase(text.find_last_not_of('0') + 1);
      if (text.back() == '.') text.pop_back();
      return text;
    } else {
      return std::to_string(value);
    }
  }

  // The text the recorder writes for a call with these arguments.
  template <typename... A>
  static std::string Call(const char* name, A... args) {
    std::string text = std::string(name) + "(";
    [[maybe_unused]] const char* separator = "";
    ((text += separator + Arg(args), separator = ", "), ...);
    return text + ")";
  }

  // Takes the calls recorded so far.
  std::vector<std::string> Take();
  // Only the calls of that name, taken like Take.
  std::vector<std::string> Take(const char* name);
  void Clear() { sCalls.clear(); }

  static std::vector<std::string> sCalls;
  static std::string sVersion;
  static std::string sExtensions;
  static GLint sTextureUnits;
  static GLint sMaxTextureSize;
  static std::vector<GLenum> sErrors;
  static GLuint sNextTexture;
  static bool sFramebufferExtensionUsed;
  // Names of shaders, programs, buffers and vertex arrays, counted from 1.
  static GLuint sNextName;
  static GLint sCompileStatus;
  static GLint sLinkStatus;
  // Uniform locations are the places of the names in this list.
  static std::vector<std::string> sUniformNames;
  static GLint Location(const std::string& name);
};

#endif
