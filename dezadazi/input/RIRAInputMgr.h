#ifndef RIRAINPUTMGR_H
#define RIRAINPUTMGR_H

#include "RIRALuaClass.h"
#include "USLeanArray.h"
#include "USMemStream.h"

#include <cstdint>

class RIRAInputDevice;
class RIRASensor;

// Owns the host's input devices and the queue of input events. The host
// declares devices and sensors once and enqueues events between steps; every
// simulation step resets the sensors and replays the queue into them, in the
// order the events were written.
//
// A queued record is a 3-byte header (device id, sensor id, sensor type)
// followed by the payload that the sensor class's WriteEvent writes.
class RIRAInputMgr : public RIRAGlobalClass<RIRAInputMgr, RIRALuaObject> {
  RIRA_LUA_SINGLETON(RIRAInputMgr)

 public:
  static constexpr uint32_t QUEUE_CHUNK_SIZE = 1024;

  RIRAInputMgr();
  ~RIRAInputMgr() override;

  void ReserveDevices(uint8_t total);
  void SetDevice(uint8_t deviceID, const char* name);
  void SetDeviceActive(uint8_t deviceID, bool active);
  void ReserveSensors(uint8_t deviceID, uint8_t total);
  void SetSensor(uint8_t deviceID, uint8_t sensorID, const char* name, uint32_t type);
  void SetConfigurationName(const char* name);

  RIRAInputDevice* GetDevice(uint8_t deviceID);
  RIRASensor* GetSensor(uint8_t deviceID, uint8_t sensorID);
  bool CheckSensor(uint8_t deviceID, uint8_t sensorID, uint32_t type);

  void EnqueueButtonEvent(uint8_t deviceID, uint8_t sensorID, bool down);
  void EnqueueCompassEvent(uint8_t deviceID, uint8_t sensorID, float heading);
  void EnqueueKeyboardEvent(uint8_t deviceID, uint8_t sensorID, uint32_t keyCode, bool down);
  void EnqueueLevelEvent(uint8_t deviceID, uint8_t sensorID, float x, float y, float z);
  void EnqueueLocationEvent(uint8_t deviceID, uint8_t sensorID, double longitude, double latitude, double altitude,
                            float hAccuracy, float vAccuracy, float speed);
  void EnqueuePointerEvent(uint8_t deviceID, uint8_t sensorID, int32_t x, int32_t y);
  void EnqueueTouchEvent(uint8_t deviceID, uint8_t sensorID, uint32_t touchID, bool down, float x, float y);
  void EnqueueTouchEventCancel(uint8_t deviceID, uint8_t sensorID);
  void EnqueueWheelEvent(uint8_t deviceID, uint8_t sensorID, float delta);

  void Update();
  void Reset();

 private:
  bool WriteEventHeader(uint8_t deviceID, uint8_t sensorID, uint32_t type);
  void ResetDevices();
  void ReleaseDevices();
  bool SkipPayload(uint8_t type);

  USMemStream mInput;
  USLeanArray<RIRAInputDevice*> mDevices;
};

#endif
