#ifndef RIRAINPUTDEVICE_H
#define RIRAINPUTDEVICE_H

#include "RIRALuaClass.h"
#include "USLeanArray.h"
#include "USString.h"

#include <cstdint>

class RIRASensor;
class USStream;

// A named group of sensors that the host can switch off as a whole. Scripts
// reach each sensor as a field of the device named after the sensor.
class RIRAInputDevice : public virtual RIRALuaObject {
  RIRA_LUA_FACTORY(RIRAInputDevice)

 public:
  RIRAInputDevice();
  ~RIRAInputDevice() override;

  void RegisterLuaClass(RIRALuaState& state) override;

  void ReserveSensors(uint8_t total);
  void SetSensor(uint8_t sensorID, const char* name, uint32_t type);
  RIRASensor* GetSensor(uint8_t sensorID);
  void Reset();
  void HandleEvent(uint8_t sensorID, USStream& eventStream);

  const USString& GetName() const { return mName; }
  void SetName(const char* name) { mName = name; }
  bool IsActive() const { return mIsActive; }
  void SetActive(bool active) { mIsActive = active; }

 private:
  void ReleaseSensors();

  USString mName;
  bool mIsActive = true;
  USLeanArray<RIRASensor*> mSensors;
};

#endif
