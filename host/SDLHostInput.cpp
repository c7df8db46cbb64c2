/*
 * Translates SDL keyboard and mouse events into engine events on the one device that
 * HostDeclareInput declares with its seven sensors. A key goes through the modifier handling
 * first. It then goes out as a character when its keycode is below 127, and as a named key
 * otherwise. Character codes are fixed at key-down in HostState's map. In relative mouse mode,
 * motion moves a virtual cursor in HostState, clamped to the fullscreen size. When
 * mMouseInputEnabled is off, mouse events are dropped, but relative motion still moves that
 * cursor. mLeftButtonHeld lets HostReleaseLeftButton send a release only when one is owed.
 */
#include "SDLHostInput.h"

#include "SDLHostState.h"

#include "AKU.h"

#include <algorithm>

namespace {

// Only Shift changes what a key sends.
bool sShiftDown = false;

void EnqueueButton(int sensor, bool down) {
  AKUEnqueueButtonEvent(HOST_INPUT_DEVICE, sensor, down);
}

// Function keys, arrows; every other key beyond the character range sends nothing.
void EnqueueNamedKey(SDL_Scancode scancode, bool down) {
  const int device = HOST_INPUT_DEVICE;
  const int keyboard = HOST_SENSOR_KEYBOARD;
  if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12) {
    // SDL's F1 to F12 scancodes are contiguous, so F1 gives 1 and F12 gives 12.
    AKUEnqueueFunctionKeyEvent(device, keyboard, scancode - SDL_SCANCODE_F1 + 1, down);
    return;
  }
  switch (scancode) {
    case SDL_SCANCODE_UP: AKUEnqueueKeyboardUpEvent(device, keyboard, down); break;
    case SDL_SCANCODE_DOWN: AKUEnqueueKeyboardDownEvent(device, keyboard, down); break;
    case SDL_SCANCODE_LEFT: AKUEnqueueKeyboardLeftEvent(device, keyboard, down); break;
    case SDL_SCANCODE_RIGHT: AKUEnqueueKeyboardRightEvent(device, keyboard, down); break;
    default: break;
  }
}

int CharacterCode(SDL_Keycode symbol) {
  // 'a' (97) becomes 'A' (65). Digits and punctuation pass through unchanged.
  if (sShiftDown && symbol >= 'a' && symbol <= 'z') return symbol - ('a' - 'A');
  return symbol;
}

// A held key keeps the code it went down with, for its repeats and its
// release: Shift let go first must not leave its capital down for good.
int HeldCharacterCode(const SDL_Keysym& key, bool down) {
  // An unknown scancode cannot key the map, so it is sent without tracking.
  if (key.scancode == SDL_SCANCODE_UNKNOWN) return CharacterCode(key.sym);
  std::map<int, int>& held = HostState().mHeldKeyCodes;
  auto found = held.find(key.scancode);
  const int code = found != held.end() ? found->second : CharacterCode(key.sym);
  if (down) {
    // A repeat finds its own entry and stores the same code again.
    held[key.scancode] = code;
  } else if (found != held.end()) {
    // A release whose key-down came before tracking began sends the code computed now.
    held.erase(found);
  }
  return code;
}

int Limit(int value, int low, int high) {
  return std::min(std::max(value, low), high);
}

}  // namespace

void HostDeclareInput() {
  const int device = HOST_INPUT_DEVICE;
  AKUSetInputConfigurationName("ZOVERU");
  AKUReserveInputDevices(1);
  AKUSetInputDevice(device, "device");
  AKUReserveInputDeviceSensors(device, HOST_SENSOR_COUNT);
  AKUSetInputDeviceKeyboard(device, HOST_SENSOR_KEYBOARD, "keyboard");
  AKUSetInputDevicePointer(device, HOST_SENSOR_POINTER, "pointer");
  AKUSetInputDeviceButton(device, HOST_SENSOR_MOUSE_LEFT, "mouseLeft");
  AKUSetInputDeviceButton(device, HOST_SENSOR_MOUSE_MIDDLE, "mouseMiddle");
  AKUSetInputDeviceButton(device, HOST_SENSOR_MOUSE_RIGHT, "mouseRight");
  AKUSetInputDeviceButton(device, HOST_SENSOR_SCROLL_UP, "mouseScrollUp");
  AKUSetInputDeviceButton(device, HOST_SENSOR_SCROLL_DOWN, "mouseScrollDown");
}

void HostModifierKeyEvent(SDL_Scancode scancode, bool down) {
  const int device = HOST_INPUT_DEVICE;
  const int keyboard = HOST_SENSOR_KEYBOARD;
  switch (scancode) {
    case SDL_SCANCODE_LCTRL:
    case SDL_SCANCODE_RCTRL:
      AKUEnqueueKeyboardControlEvent(device, keyboard, down);
      break;
    case SDL_SCANCODE_LSHIFT:
    case SDL_SCANCODE_RSHIFT:
      // One flag for both Shift keys: releasing either clears it, even while the other is still
      // held.
      sShiftDown = down;
      AKUEnqueueKeyboardShiftEvent(device, keyboard, down);
      break;
    case SDL_SCANCODE_LALT:
    case SDL_SCANCODE_RALT:
      AKUEnqueueKeyboardAltEvent(device, keyboard, down);
      break;
    default:
      break;
  }
}

bool HostIsQuitChord(const SDL_Keysym& key) {
  uint16_t mod = static_cast<uint16_t>(key.mod);
  // The exact match means any extra modifier bit, lock keys included, makes this not a quit.
  return key.sym == SDLK_F4 && (mod == KMOD_LALT || mod == KMOD_RALT);
}

// Characters keep their unshifted symbol, except that Shift makes letters
// capitals; Caps Lock is not applied.
void HostKeyEvent(const SDL_Keysym& key, bool down) {
  HostModifierKeyEvent(key.scancode, down);
  // Modifier keys have keycodes above this range, so after HostModifierKeyEvent they reach
  // EnqueueNamedKey, which ignores them.
  if (key.sym < 127) {
    AKUEnqueueKeyboardEvent(HOST_INPUT_DEVICE, HOST_SENSOR_KEYBOARD, HeldCharacterCode(key, down), down);
    return;
  }
  EnqueueNamedKey(key.scancode, down);
}

float HostVirtualCursorGain(uint16_t height) {
  // For height 1080, t = 0.68 and the gain is 0.32*0.6 + 0.68*2.5 = 1.892. For height 0, t is
  // clamped to 0.1 and the gain is 0.79. The top of the clamp is 3.925.
  float t = std::min(std::max(static_cast<float>(height) / 1000.0f - 0.4f, 0.1f), 1.75f);
  return (1.0f - t) * 0.6f + t * 2.5f;
}

// One motion moves the cursor at most a quarter of the screen.
void HostMoveVirtualCursor(int relX, int relY) {
  SDLHostState& host = HostState();
  const int width = host.mFullscreenWidth;
  const int height = host.mFullscreenHeight;
  const float gain = HostVirtualCursorGain(host.mFullscreenHeight);
  // The cast truncates toward zero. At width 1920, one motion moves at most 480 pixels either way.
  int dx = Limit(static_cast<int>(static_cast<float>(relX) * gain), -(width >> 2), width >> 2);
  int dy = Limit(static_cast<int>(static_cast<float>(relY) * gain), -(height >> 2), height >> 2);
  // The range includes width and height themselves.
  host.mVirtualCursorX = static_cast<uint16_t>(Limit(host.mVirtualCursorX + dx, 0, width));
  host.mVirtualCursorY = static_cast<uint16_t>(Limit(host.mVirtualCursorY + dy, 0, height));
}

void HostMouseMotionEvent(const SDL_MouseMotionEvent& event) {
  SDLHostState& host = HostState();
  int x = event.x;
  int y = event.y;
  if (SDL_GetRelativeMouseMode()) {
    HostMoveVirtualCursor(event.xrel, event.yrel);
    x = host.mVirtualCursorX;
    y = host.mVirtualCursorY;
  }
  if (host.mMouseInputEnabled) AKUEnqueuePointerEvent(HOST_INPUT_DEVICE, HOST_SENSOR_POINTER, x, y);
}

void HostMouseButtonEvent(const SDL_MouseButtonEvent& event, bool down) {
  SDLHostState& host = HostState();
  if (!host.mMouseInputEnabled) return;
  switch (event.button) {
    case SDL_BUTTON_LEFT:
      // The held flag is set only while mouse input is enabled, so HostReleaseLeftButton never
      // releases a press that the engine never saw.
      host.mLeftButtonHeld = down;
      EnqueueButton(HOST_SENSOR_MOUSE_LEFT, down);
      break;
    case SDL_BUTTON_MIDDLE: EnqueueButton(HOST_SENSOR_MOUSE_MIDDLE, down); break;
    case SDL_BUTTON_RIGHT: EnqueueButton(HOST_SENSOR_MOUSE_RIGHT, down); break;
    default: break;
  }
}

// Wheel notches are presses only; no release ever follows.
void HostMouseWheelEvent(const SDL_MouseWheelEvent& event) {
  if (!HostState().mMouseInputEnabled) return;
  // Each event gives one press whatever its size: y = 3 still enqueues a single scroll-up.
  if (event.y > 0) EnqueueButton(HOST_SENSOR_SCROLL_UP, true);
  if (event.y < 0) EnqueueButton(HOST_SENSOR_SCROLL_DOWN, true);
}

void HostReleaseLeftButton() {
  SDLHostState& host = HostState();
  // Returning early here prevents a second release when one was already sent.
  if (!host.mLeftButtonHeld) return;
  host.mLeftButtonHeld = false;
  EnqueueButton(HOST_SENSOR_MOUSE_LEFT, false);
}
