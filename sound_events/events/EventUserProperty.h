#ifndef EVENTUSERPROPERTY_H
#define EVENTUSERPROPERTY_H

// A named value that sound designers attach to an event or an event group.
// Owners keep their properties in a list in file order; lookups by name
// ignore ASCII case and find the first match. A text value is always the
// property's own copy.

#include "EventTypes.h"
#include "USLeanList.h"

class ProjectFileReader;
class SimpleMemPool;
class SKMemoryTracker;

class EventUserProperty {
 public:
  enum Type : int32_t { TYPE_INT = 0, TYPE_FLOAT = 1, TYPE_STRING = 2 };
  // The built-in event properties come first; user property k has index kFirstIndex + k.
  static constexpr int kFirstIndex = 53;

  // One value slot as callers pass it: the integer, the float or the text.
  union Value {
    int32_t i;
    float f;
    const char* s;
  };

  static EventUserProperty* Create();
  // Frees the property with its name and text.
  void Release(SimpleMemPool* pool);

  // Reads one record; the name comes from the pool's bytes when there is one.
  SKResult Read(ProjectFileReader& reader, SimpleMemPool* pool);
  SKResult CopyFrom(const EventUserProperty& other);
  // Writes the value for the three known types; other types leave it as it was.
  void Get(Value* value) const;
  // Takes the value for the three known types (a copy of a text).
  SKResult Set(const Value& value);
  void AccountMemory(SKMemoryTracker* tracker) const;

  const char* Name() const { return mName ? mName : ""; }
  int32_t GetType() const { return mType; }

  // Lookups over an owner's list.
  static EventUserProperty* Find(const USLeanList& list, const char* name, int* position = nullptr);
  static EventUserProperty* AtIndex(const USLeanList& list, int index);
  // Name to index and type, or (without a name) index to name and type; 37 when nothing matches.
  static SKResult Info(const USLeanList& list, int* index, const char** name, int32_t* type);
  static void ReleaseAll(USLeanList& list, SimpleMemPool* pool);

  USLeanLink mLink{this};

 private:
  EventUserProperty() = default;
  ~EventUserProperty() = default;
  void FreeText();

  char* mName = nullptr;
  bool mNameInPool = false;
  int32_t mType = TYPE_INT;
  Value mValue{};
};

#endif
