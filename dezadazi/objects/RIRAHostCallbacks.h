#ifndef RIRAHOSTCALLBACKS_H
#define RIRAHOSTCALLBACKS_H

#include <utility>

struct lua_State;

typedef void (*RIRAEnterFullscreenFunc)(bool exclusive);
typedef void (*RIRAErrorTracebackFunc)(const char* message, lua_State* state, int level);
typedef void (*RIRAExitFullscreenFunc)();
typedef void (*RIRAOpenWindowFunc)(const char* title, int width, int height);
typedef void (*RIRASimStepFunc)(double step);
typedef void (*RIRAShowCursorFunc)(bool show);
typedef void (*RIRASpareFunc)();

// What the engine asks of its host, one set per context, kept in the context's
// globals. The host fills the slots through its interface and the engine only
// calls them, so the engine never depends on the host.
struct RIRAHostCallbacks {
  RIRAEnterFullscreenFunc mEnterFullscreen = nullptr;
  RIRAErrorTracebackFunc mErrorTraceback = nullptr;
  RIRAExitFullscreenFunc mExitFullscreen = nullptr;
  RIRAOpenWindowFunc mOpenWindow = nullptr;
  RIRASimStepFunc mSimStep = nullptr;
  RIRAShowCursorFunc mShowCursor = nullptr;
  RIRASpareFunc mSpare = nullptr;

  // The current context's slots; null when no context is current.
  static RIRAHostCallbacks* Current();

  // Calls a slot of the current context; nothing happens without a context
  // or while the slot is empty.
  template <typename Func, typename... Args>
  static void Call(Func RIRAHostCallbacks::*slot, Args&&... args) {
    RIRAHostCallbacks* callbacks = Current();
    if (callbacks && callbacks->*slot) (callbacks->*slot)(std::forward<Args>(args)...);
  }
};

#endif
