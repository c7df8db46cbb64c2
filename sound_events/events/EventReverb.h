#ifndef EVENTREVERB_H
#define EVENTREVERB_H

// Reverb settings that project files name (presets, one list for the whole
// system), and 3D reverb instances that the system makes for callers. Both
// carry the kit's reverb properties record; a preset keeps its values within
// the record's ranges (a NaN read as the default), as the kit does.

#include "EventTypes.h"
#include "USLeanList.h"

class EventProject;
class ProjectFileReader;
class SKMemoryTracker;
class SKReverb3D;

class ReverbPreset {
 public:
  // A preset in kit memory with the default properties; null when out of memory.
  static ReverbPreset* Create();
  void Destroy();

  virtual void AccountMemory(SKMemoryTracker* tracker);
  virtual void AccountOnce(SKMemoryTracker* tracker);

  // Reads a preset record: its name and its 31 (from 0x1C0000, 33) values.
  SKResult Read(ProjectFileReader& reader, uint32_t version);

  const char* Name() const { return mName; }
  const SKReverbProperties& Properties() const { return mProperties; }
  void SetProperties(const SKReverbProperties& properties);  // sanitised
  EventProject* Project() const { return mProject; }
  void SetProject(EventProject* project) { mProject = project; }

  USLeanLink mSystemLink{this};

 private:
  ReverbPreset() = default;
  virtual ~ReverbPreset() = default;

  bool mCounted = false;
  char* mName = nullptr;
  SKReverbProperties mProperties;
  EventProject* mProject = nullptr;
};

class EventReverb {
 public:
  // An instance over a kit reverb (which it then owns); null when out of memory.
  static EventReverb* Create(SKReverb3D* reverb);

  virtual SKResult Release();
  virtual SKResult Set3DAttributes(const SKVector* position, float minDistance, float maxDistance);
  virtual SKResult Get3DAttributes(SKVector* position, float* minDistance, float* maxDistance);
  virtual SKResult SetProperties(const SKReverbProperties* properties);
  virtual SKResult GetProperties(SKReverbProperties* properties);
  virtual SKResult SetActive(bool active);
  virtual SKResult GetActive(bool* active);
  virtual SKResult SetUserData(void* data);
  virtual SKResult GetUserData(void** data);
  virtual SKResult GetMemoryInfo(uint32_t kitBits, uint32_t eventBits, unsigned int* used, SKMemoryTracker* details);
  virtual void AccountMemory(SKMemoryTracker* tracker);
  virtual void AccountOnce(SKMemoryTracker* tracker);

  USLeanLink mSystemLink{this};

 private:
  explicit EventReverb(SKReverb3D* reverb) : mReverb(reverb) {}
  virtual ~EventReverb() = default;

  bool mCounted = false;
  SKReverb3D* mReverb;
  void* mUserData = nullptr;
};

#endif
