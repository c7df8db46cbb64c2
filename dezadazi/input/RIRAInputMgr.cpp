/*
 * Collects input from the host into one byte queue and replays it in Update. Each record is a
 * three-byte header (device, sensor, type) followed by that sensor type's payload. Records are
 * written only for an active device whose sensor slot holds the named type. Update first clears
 * each sensor's per-step state, then reads records from the start up to the write position, hands
 * each payload to its sensor, and rewinds so the next step's events overwrite the queue. Each
 * device is stored on the manager's Lua class table under its name.
 */
#include "RIRAInputMgr.h"

#include "RIRAButtonSensor.h"
#include "RIRACompassSensor.h"
#include "RIRAInputDevice.h"
#include "RIRAJoystickSensor.h"
#include "RIRAKeyboardSensor.h"
#include "RIRALocationSensor.h"
#include "RIRALogMessages.h"
#include "RIRAMotionSensor.h"
#include "RIRAPointerSensor.h"
#include "RIRATouchSensor.h"
#include "RIRAWheelSensor.h"

RIRAInputMgr::RIRAInputMgr() {
  RTTI_BEGIN(RIRAInputMgr)
    RTTI_EXTEND(RIRALuaObject)
  RTTI_END
  mInput.SetChunkSize(QUEUE_CHUNK_SIZE);
}

RIRAInputMgr::~RIRAInputMgr() {
  ReleaseDevices();
}

void RIRAInputMgr::ReleaseDevices() {
  for (uint32_t i = 0; i < mDevices.Size(); ++i) LuaRelease(mDevices[i]);
  mDevices.Clear();
}

void RIRAInputMgr::ReserveDevices(uint8_t total) {
  // Every device is released before the array is rebuilt at the new size.
  ReleaseDevices();
  mDevices.Init(total);
}

void RIRAInputMgr::SetDevice(uint8_t deviceID, const char* name) {
  // IDs past the reserved count are ignored.
  if (deviceID >= mDevices.Size()) return;
  RIRAInputDevice* device = new RIRAInputDevice();
  device->SetName(name);
  LuaRelease(mDevices[deviceID]);
  mDevices[deviceID] = device;
  LuaRetain(device);

  RIRAScopedLuaState state = RIRALuaRuntime::Get()->State();
  // The device stays installed even if the class table cannot be pushed; it simply gets no Lua
  // field.
  if (!GetLuaClass()->PushClassTable(state)) return;
  device->PushLuaUserdata(state);
  lua_setfield(state, -2, name);
}

void RIRAInputMgr::SetDeviceActive(uint8_t deviceID, bool active) {
  if (RIRAInputDevice* device = GetDevice(deviceID)) device->SetActive(active);
}

void RIRAInputMgr::ReserveSensors(uint8_t deviceID, uint8_t total) {
  if (RIRAInputDevice* device = GetDevice(deviceID)) device->ReserveSensors(total);
}

void RIRAInputMgr::SetSensor(uint8_t deviceID, uint8_t sensorID, const char* name, uint32_t type) {
  if (RIRAInputDevice* device = GetDevice(deviceID)) device->SetSensor(sensorID, name, type);
}

void RIRAInputMgr::SetConfigurationName(const char* name) {
  RIRAScopedLuaState state = RIRALuaRuntime::Get()->State();
  if (!GetLuaClass()->PushClassTable(state)) return;
  // Scripts read this name as the class's configuration field.
  state.Push(name);
  lua_setfield(state, -2, "configuration");
}

RIRAInputDevice* RIRAInputMgr::GetDevice(uint8_t deviceID) {
  return deviceID < mDevices.Size() ? mDevices[deviceID] : nullptr;
}

RIRASensor* RIRAInputMgr::GetSensor(uint8_t deviceID, uint8_t sensorID) {
  RIRAInputDevice* device = GetDevice(deviceID);
  return device ? device->GetSensor(sensorID) : nullptr;
}

bool RIRAInputMgr::CheckSensor(uint8_t deviceID, uint8_t sensorID, uint32_t type) {
  RIRAInputDevice* device = GetDevice(deviceID);
  // Events for an inactive device are lost here, at queueing time. Switching a device off does not
  // drop records that are already queued.
  if (!device || !device->IsActive()) return false;
  RIRASensor* sensor = device->GetSensor(sensorID);
  // The type must match as well, so a sensor redeclared as another type refuses events of its old
  // type.
  return sensor && sensor->GetType() == type;
}

bool RIRAInputMgr::WriteEventHeader(uint8_t deviceID, uint8_t sensorID, uint32_t type) {
  if (!CheckSensor(deviceID, sensorID, type)) return false;
  // The type is cut to one byte, and Update reads it back as one byte.
  const uint8_t header[] = {deviceID, sensorID, static_cast<uint8_t>(type)};
  mInput.WriteBytes(header, sizeof(header));
  return true;
}

void RIRAInputMgr::EnqueueButtonEvent(uint8_t deviceID, uint8_t sensorID, bool down) {
  // A button event takes 3 header bytes plus 1 payload byte, 4 in all.
  if (WriteEventHeader(deviceID, sensorID, RIRA_SENSOR_BUTTON)) RIRAButtonSensor::WriteEvent(mInput, down);
}

void RIRAInputMgr::EnqueueCompassEvent(uint8_t deviceID, uint8_t sensorID, float heading) {
  if (WriteEventHeader(deviceID, sensorID, RIRA_SENSOR_COMPASS)) RIRACompassSensor::WriteEvent(mInput, heading);
}

// A code outside the keyboard's key table has nowhere to go.
void RIRAInputMgr::EnqueueKeyboardEvent(uint8_t deviceID, uint8_t sensorID, uint32_t keyCode, bool down) {
  if (!RIRAKeyboardSensor::IsKeyCode(keyCode)) return;
  if (WriteEventHeader(deviceID, sensorID, RIRA_SENSOR_KEYBOARD)) {
    RIRAKeyboardSensor::WriteEvent(mInput, keyCode, down);
  }
}

void RIRAInputMgr::EnqueueLevelEvent(uint8_t deviceID, uint8_t sensorID, float x, float y, float z) {
  if (WriteEventHeader(deviceID, sensorID, RIRA_SENSOR_LEVEL)) RIRAMotionSensor::WriteEvent(mInput, x, y, z);
}

void RIRAInputMgr::EnqueueLocationEvent(uint8_t deviceID, uint8_t sensorID, double longitude, double latitude,
                                        double altitude, float hAccuracy, float vAccuracy, float speed) {
  if (WriteEventHeader(deviceID, sensorID, RIRA_SENSOR_LOCATION)) {
    RIRALocationSensor::WriteEvent(mInput, longitude, latitude, altitude, hAccuracy, vAccuracy, speed);
  }
}

void RIRAInputMgr::EnqueuePointerEvent(uint8_t deviceID, uint8_t sensorID, int32_t x, int32_t y) {
  if (WriteEventHeader(deviceID, sensorID, RIRA_SENSOR_POINTER)) RIRAPointerSensor::WriteEvent(mInput, x, y);
}

// Touches are stamped with the device clock when they are queued, not when they are replayed.
void RIRAInputMgr::EnqueueTouchEvent(uint8_t deviceID, uint8_t sensorID, uint32_t touchID, bool down, float x,
                                     float y) {
  if (WriteEventHeader(deviceID, sensorID, RIRA_SENSOR_TOUCH)) {
    RIRATouchSensor::WriteEvent(mInput, touchID, down, x, y, RIRASensor::Now());
  }
}

void RIRAInputMgr::EnqueueTouchEventCancel(uint8_t deviceID, uint8_t sensorID) {
  // A cancel shares the touch type; when the record is skipped, the first four bytes of its
  // payload tell it apart.
  if (WriteEventHeader(deviceID, sensorID, RIRA_SENSOR_TOUCH)) RIRATouchSensor::WriteEventCancel(mInput);
}

void RIRAInputMgr::EnqueueWheelEvent(uint8_t deviceID, uint8_t sensorID, float delta) {
  if (WriteEventHeader(deviceID, sensorID, RIRA_SENSOR_WHEEL)) RIRAWheelSensor::WriteEvent(mInput, delta);
}

void RIRAInputMgr::ResetDevices() {
  for (uint32_t i = 0; i < mDevices.Size(); ++i) {
    // Empty device slots are skipped.
    if (mDevices[i]) mDevices[i]->Reset();
  }
}

// A record whose sensor is gone, or was declared again with another type,
// is passed over by its type's payload size, so the records after it are
// still read from their own start. False when the type gives no size.
bool RIRAInputMgr::SkipPayload(uint8_t type) {
  // Indexed by sensor type code, so the order must follow the type enumeration.
  static const uint32_t kPayloadSizes[RIRA_SENSOR_TYPE_COUNT] = {
    RIRAButtonSensor::PAYLOAD_SIZE,
    RIRACompassSensor::PAYLOAD_SIZE,
    RIRAJoystickSensor::PAYLOAD_SIZE,
    RIRAKeyboardSensor::PAYLOAD_SIZE,
    RIRAMotionSensor::PAYLOAD_SIZE,
    RIRALocationSensor::PAYLOAD_SIZE,
    RIRAPointerSensor::PAYLOAD_SIZE,
    RIRATouchSensor::PAYLOAD_SIZE,
    RIRAWheelSensor::PAYLOAD_SIZE,
  };
  // An unknown type has no size, so the reader cannot find the next record and replay stops.
  if (type >= RIRA_SENSOR_TYPE_COUNT) return false;
  uint32_t size = kPayloadSizes[type];
  if (type == RIRA_SENSOR_TOUCH) {
    uint32_t touchEvent = 0;
    // The touch payload starts with a four-byte event code, and a cancel record has its own
    // payload size.
    mInput.PeekBytes(&touchEvent, sizeof(touchEvent));
    if (touchEvent == RIRATouchSensor::TOUCH_CANCEL) size = RIRATouchSensor::CANCEL_PAYLOAD_SIZE;
  }
  // The cursor moves past the payload without reading it.
  mInput.SetCursor(mInput.GetCursor() + size);
  return true;
}

void RIRAInputMgr::Update() {
  // The cursor is the write position, so it marks the end of the queued data; two button events
  // leave it at 8.
  uint32_t end = mInput.GetCursor();
  // Edge state is cleared before the replay so that each step's flags reflect only the events
  // replayed now.
  ResetDevices();
  mInput.SetCursor(0);
  while (mInput.GetCursor() < end) {
    uint8_t deviceID = RIRASensor::Read<uint8_t>(mInput);
    uint8_t sensorID = RIRASensor::Read<uint8_t>(mInput);
    uint8_t type = RIRASensor::Read<uint8_t>(mInput);
    RIRASensor* sensor = GetSensor(deviceID, sensorID);
    // A header whose type does not match is treated like a missing sensor, since the payload
    // layout belongs to the type that was written.
    if (sensor && sensor->GetType() == type) {
      sensor->HandleEvent(mInput);
      continue;
    }
    RIRALogPrintf("Warning: Sensor couldn't be found: %i (device: %i)\n", sensorID, deviceID);
    // Stopping leaves the later records of this step unread, and they are lost when the cursor
    // rewinds.
    if (!SkipPayload(type)) break;
  }
  // Rewinding makes the next queued event overwrite this step's records.
  mInput.SetCursor(0);
}

void RIRAInputMgr::Reset() {
  ResetDevices();
  // Queued events are dropped without being replayed.
  mInput.SetCursor(0);
}
