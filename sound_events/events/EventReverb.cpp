/*
 * Reads reverb presets from project records and wraps kit 3D reverbs for callers. A preset record
 * is a counted name followed by four-byte values, which ReadPlaces scatters into the properties
 * record by word index before the record is sanitised. EventReverb forwards each setting to the
 * kit reverb it owns and answers SK_ERR_INVALID_HANDLE when it has none. Both types count their
 * memory through AccountMemory, and AccountOnce keeps them from being counted twice.
 */
#include "EventReverb.h"

#include "ProjectFileReader.h"
#include "SKMemory.h"
#include "SKReverb3D.h"

#include <cstring>
#include <new>

namespace {

constexpr int kSkipped = -1;

// Where each value of a preset record goes in the properties record, in file
// order; the two bracketed places exist from 0x1C0000 on. A place written
// twice keeps the later value.
const int kOldPlaces[] = {3, 4, kSkipped, 6, 7, 9, 10, 11, 12, 17, 18, 15};
const int kNewPlaces[] = {5, 16};
const int kTailPlaces[] = {0,        1,        kSkipped, 2,        5,  8,  kSkipped, kSkipped, kSkipped, kSkipped,
                           kSkipped, kSkipped, kSkipped, kSkipped, 13, 14, kSkipped, 16,       19};

SKResult ReadPlaces(ProjectFileReader& reader, const int* places, size_t count, SKReverbProperties& properties) {
  // The properties record is handled as an array of four-byte words: value i goes to word
  // places[i]. A skipped value is still read so that the next one lines up.
  auto* words = reinterpret_cast<unsigned char*>(&properties);
  for (size_t i = 0; i < count; ++i) {
    uint32_t value;
    SKResult result = reader.ReadU32(&value);
    if (result != SK_OK) return result;
    if (places[i] != kSkipped) std::memcpy(words + 4 * places[i], &value, 4);
  }
  return SK_OK;
}

}  // namespace

ReverbPreset* ReverbPreset::Create() {
  void* memory = SKAlloc(sizeof(ReverbPreset));
  return memory ? new (memory) ReverbPreset() : nullptr;
}

void ReverbPreset::Destroy() {
  SKFree(mName);
  this->~ReverbPreset();
  SKFree(this);
}

SKResult ReverbPreset::Read(ProjectFileReader& reader, uint32_t version) {
  SKResult result = reader.ReadCountedString(nullptr, &mName);
  // The order is the twelve old values, then the two newer ones when present, then the nineteen
  // tail values. For example, place 5 gets the newer value and then the fifth tail value, which is
  // the one that stands.
  if (result == SK_OK) result = ReadPlaces(reader, kOldPlaces, sizeof(kOldPlaces) / sizeof(int), mProperties);
  if (result == SK_OK && version >= 0x1C0000)
    result = ReadPlaces(reader, kNewPlaces, sizeof(kNewPlaces) / sizeof(int), mProperties);
  if (result == SK_OK) result = ReadPlaces(reader, kTailPlaces, sizeof(kTailPlaces) / sizeof(int), mProperties);
  // Sanitising runs even when a read failed, so a partly read record still ends within range.
  SKSanitizeReverbProperties(&mProperties);
  return result;
}

void ReverbPreset::SetProperties(const SKReverbProperties& properties) {
  mProperties = properties;
  SKSanitizeReverbProperties(&mProperties);
}

void ReverbPreset::AccountMemory(SKMemoryTracker* tracker) {
  if (tracker) {
    tracker->AddEvent(ES_MEM_REVERB_PRESET, sizeof(*this));
    if (mName) tracker->AddEvent(ES_MEM_STRING, std::strlen(mName) + 1);
  }
  mCounted = tracker != nullptr;
}

void ReverbPreset::AccountOnce(SKMemoryTracker* tracker) {
  // A null tracker resets the counted mark. The first call with a tracker counts and sets the
  // mark, and later ones skip until a null call clears it again.
  if (!tracker || !mCounted) AccountMemory(tracker);
}

EventReverb* EventReverb::Create(SKReverb3D* reverb) {
  void* memory = SKAlloc(sizeof(EventReverb));
  return memory ? new (memory) EventReverb(reverb) : nullptr;
}

SKResult EventReverb::Release() {
  if (mReverb) {
    // When the kit reverb refuses to be released, the instance stays alive and stays in the
    // system's list.
    SKResult result = mReverb->release();
    if (result != SK_OK) return result;
  }
  if (mSystemLink.mList) mSystemLink.mList->Remove(mSystemLink);
  this->~EventReverb();
  SKFree(this);
  return SK_OK;
}

SKResult EventReverb::Set3DAttributes(const SKVector* position, float minDistance, float maxDistance) {
  return mReverb ? mReverb->set3DAttributes(position, minDistance, maxDistance) : SK_ERR_INVALID_HANDLE;
}

SKResult EventReverb::Get3DAttributes(SKVector* position, float* minDistance, float* maxDistance) {
  return mReverb ? mReverb->get3DAttributes(position, minDistance, maxDistance) : SK_ERR_INVALID_HANDLE;
}

SKResult EventReverb::SetProperties(const SKReverbProperties* properties) {
  return mReverb ? mReverb->setProperties(properties) : SK_ERR_INVALID_HANDLE;
}

SKResult EventReverb::GetProperties(SKReverbProperties* properties) {
  return mReverb ? mReverb->getProperties(properties) : SK_ERR_INVALID_HANDLE;
}

SKResult EventReverb::SetActive(bool active) { return mReverb ? mReverb->setActive(active) : SK_ERR_INVALID_HANDLE; }

SKResult EventReverb::GetActive(bool* active) {
  return mReverb ? mReverb->getActive(active) : SK_ERR_INVALID_HANDLE;
}

SKResult EventReverb::SetUserData(void* data) {
  mUserData = data;
  return SK_OK;
}

SKResult EventReverb::GetUserData(void** data) {
  return SKAnswer(data, mUserData);
}

SKResult EventReverb::GetMemoryInfo(uint32_t kitBits, uint32_t eventBits, unsigned int* used,
                                    SKMemoryTracker* details) {
  // A fresh tracker sees only this instance and its kit reverb, whose memory is filed under the
  // reverb bits; Total keeps the parts that the caller's bit masks select.
  SKMemoryTracker tracker;
  AccountMemory(&tracker);
  if (details) *details = tracker;
  if (used) *used = tracker.Total(kitBits, eventBits);
  return SK_OK;
}

void EventReverb::AccountMemory(SKMemoryTracker* tracker) {
  if (tracker) {
    tracker->AddEvent(ES_MEM_REVERB, sizeof(*this));
    if (mReverb) {
      unsigned int used = 0;
      mReverb->getMemoryInfo(SK_MEMBITS_ALL, 0, &used, nullptr);
      tracker->Add(SK_MEMBITS_REVERB, used);
    }
  }
  mCounted = tracker != nullptr;
}

void EventReverb::AccountOnce(SKMemoryTracker* tracker) {
  if (!tracker || !mCounted) AccountMemory(tracker);
}
