#ifndef SDLHOSTINPUT_H
#define SDLHOSTINPUT_H

#include <SDL.h>

#include <cstdint>

// The host's one input device and its sensors, as scripts see them under
// RIRAInputMgr.device.
enum HostSensor : int {
  HOST_SENSOR_KEYBOARD = 0,
  HOST_SENSOR_POINTER = 1,
  HOST_SENSOR_MOUSE_LEFT = 2,
  HOST_SENSOR_MOUSE_MIDDLE = 3,
  HOST_SENSOR_MOUSE_RIGHT = 4,
  HOST_SENSOR_SCROLL_UP = 5,
  HOST_SENSOR_SCROLL_DOWN = 6,
  HOST_SENSOR_COUNT = 7,
};

constexpr int HOST_INPUT_DEVICE = 0;

// Declares the configuration, the device and its sensors with the engine.
void HostDeclareInput();

// Alt+F4 with no other modifier (not even Num Lock or Caps Lock): the host's
// quit, which never reaches the engine.
bool HostIsQuitChord(const SDL_Keysym& key);

// Translation of SDL keyboard and mouse events into the engine's input events.
void HostKeyEvent(const SDL_Keysym& key, bool down);
void HostModifierKeyEvent(SDL_Scancode scancode, bool down);
void HostMouseMotionEvent(const SDL_MouseMotionEvent& event);
void HostMouseButtonEvent(const SDL_MouseButtonEvent& event, bool down);
void HostMouseWheelEvent(const SDL_MouseWheelEvent& event);

// Releases a held left button to the engine, so that it never stays down
// after the pointer left the window.
void HostReleaseLeftButton();

// Relative mouse mode: moves the virtual cursor by a scaled motion and keeps
// it within the fullscreen size.
void HostMoveVirtualCursor(int relX, int relY);
// The motion scale for a fullscreen height: larger screens move faster.
float HostVirtualCursorGain(uint16_t height);

#endif
