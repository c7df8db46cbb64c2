/*
 * Owns an array of sensors and routes events to them by slot. Each sensor is made from a type code
 * and retained through Lua reference counting. The host first reserves the slot count and then
 * fills the slots; each sensor is also stored as a field of the device's Lua object under its
 * name. Reserving again releases every sensor.
 */
#include "RIRAInputDevice.h"

#include "RIRAButtonSensor.h"
#include "RIRACompassSensor.h"
#include "RIRAJoystickSensor.h"
#include "RIRAKeyboardSensor.h"
#include "RIRALocationSensor.h"
#include "RIRALogMessages.h"
#include "RIRAMotionSensor.h"
#include "RIRAPointerSensor.h"
#include "RIRATouchSensor.h"
#include "RIRAWheelSensor.h"

namespace {

// The level type is served by the motion sensor class. An unknown type gives null, and the caller
// then leaves the slot as it was.
RIRASensor* NewSensor(uint32_t type) {
  switch (type) {
    case RIRA_SENSOR_BUTTON: return new RIRAButtonSensor();
    case RIRA_SENSOR_COMPASS: return new RIRACompassSensor();
    case RIRA_SENSOR_JOYSTICK: return new RIRAJoystickSensor();
    case RIRA_SENSOR_KEYBOARD: return new RIRAKeyboardSensor();
    case RIRA_SENSOR_LEVEL: return new RIRAMotionSensor();
    case RIRA_SENSOR_LOCATION: return new RIRALocationSensor();
    case RIRA_SENSOR_POINTER: return new RIRAPointerSensor();
    case RIRA_SENSOR_TOUCH: return new RIRATouchSensor();
    case RIRA_SENSOR_WHEEL: return new RIRAWheelSensor();
    default: return nullptr;
  }
}

}  // namespace

RIRAInputDevice::RIRAInputDevice() {
  RTTI_BEGIN(RIRAInputDevice)
    RTTI_EXTEND(RIRALuaObject)
  RTTI_END
}

RIRAInputDevice::~RIRAInputDevice() {
  ReleaseSensors();
}

// Devices are made only by the input manager, never by scripts.
void RIRAInputDevice::RegisterLuaClass(RIRALuaState& state) {
  RIRALuaObject::RegisterLuaClass(state);
  state.Push(RIRALogMessages::NewIsUnsupported);
  lua_setfield(state, -2, "new");
}

void RIRAInputDevice::ReleaseSensors() {
  for (uint32_t i = 0; i < mSensors.Size(); ++i) LuaRelease(mSensors[i]);
  mSensors.Clear();
}

void RIRAInputDevice::ReserveSensors(uint8_t total) {
  // Every existing sensor is released before the array is rebuilt at the new size.
  ReleaseSensors();
  mSensors.Init(total);
}

void RIRAInputDevice::SetSensor(uint8_t sensorID, const char* name, uint32_t type) {
  // Slots must be reserved first; an ID past them is ignored.
  if (sensorID >= mSensors.Size()) return;
  RIRASensor* sensor = NewSensor(type);
  if (!sensor) return;
  sensor->SetType(type);
  sensor->SetName(name);
  // The slot's previous sensor, if any, is released before the new one takes its place.
  LuaRelease(mSensors[sensorID]);
  mSensors[sensorID] = sensor;
  LuaRetain(sensor);

  RIRAScopedLuaState state = RIRALuaRuntime::Get()->State();
  PushLuaUserdata(state);
  sensor->PushLuaUserdata(state);
  // Sets device[name] = sensor in Lua, with the device's object sitting under the sensor on the
  // stack.
  lua_setfield(state, -2, name);
}

RIRASensor* RIRAInputDevice::GetSensor(uint8_t sensorID) {
  return sensorID < mSensors.Size() ? mSensors[sensorID] : nullptr;
}

void RIRAInputDevice::Reset() {
  for (uint32_t i = 0; i < mSensors.Size(); ++i) {
    // Slots that were never filled are skipped.
    if (mSensors[i]) mSensors[i]->Reset();
  }
}

void RIRAInputDevice::HandleEvent(uint8_t sensorID, USStream& eventStream) {
  // An event for an empty or out-of-range slot is dropped without its payload being read.
  if (RIRASensor* sensor = GetSensor(sensorID)) sensor->HandleEvent(eventStream);
}
