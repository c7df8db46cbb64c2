/*
 * Implements a property's life in kit memory: placement creation, reading one record from a
 * project file, copying, getting and setting its value, memory accounting, and lookups over an
 * owner's list. The name may live in a pool or on the heap, and mNameInPool records which, so
 * Release must get the pool that Read used. A text value is always heap memory the property frees
 * itself.
 */
#include "EventUserProperty.h"

#include "ProjectFileReader.h"
#include "SKMemory.h"
#include "SimpleMemPool.h"

#include <cstring>
#include <new>

EventUserProperty* EventUserProperty::Create() {
  void* memory = SKAlloc(sizeof(EventUserProperty));
  return memory ? new (memory) EventUserProperty() : nullptr;
}

void EventUserProperty::FreeText() {
  // Only a text value owns memory; resetting to null keeps a second FreeText from freeing it
  // again.
  if (mType == TYPE_STRING) SKFree(const_cast<char*>(mValue.s));
  mValue.s = nullptr;
}

void EventUserProperty::Release(SimpleMemPool* pool) {
  FreeText();
  // The name goes back where Read got it: to the pool, or to the heap when no pool was given.
  if (mNameInPool)
    pool->Free(mName);
  else
    SKFree(mName);
  this->~EventUserProperty();
  SKFree(this);
}

SKResult EventUserProperty::Read(ProjectFileReader& reader, SimpleMemPool* pool) {
  SKResult result = reader.ReadCountedString(pool, &mName);
  if (result != SK_OK) return result;
  mNameInPool = pool != nullptr;
  if ((result = reader.ReadS32(&mType)) != SK_OK) return result;
  switch (mType) {
    case TYPE_INT:
      return reader.ReadS32(&mValue.i);
    case TYPE_FLOAT:
      return reader.ReadF32(&mValue.f);
    case TYPE_STRING: {
      char* text = nullptr;
      // The text is read without the pool so that FreeText can free it even when the name is
      // pooled.
      result = reader.ReadCountedString(nullptr, &text);
      mValue.s = text;
      return result;
    }
    default:
      // An unknown type reads no value bytes and leaves the value zeroed; Get and Set then leave
      // it alone.
      return SK_OK;
  }
}

SKResult EventUserProperty::CopyFrom(const EventUserProperty& other) {
  char* name = SKStrDup(other.Name());
  if (!name) return SK_ERR_MEMORY;
  mName = name;
  mNameInPool = false;
  mType = other.mType;
  if (mType != TYPE_STRING) {
    mValue = other.mValue;
    return SK_OK;
  }
  // A missing source text becomes an empty copy, so a text property always holds a string of its
  // own.
  mValue.s = SKStrDup(other.mValue.s ? other.mValue.s : "");
  return mValue.s ? SK_OK : SK_ERR_MEMORY;
}

void EventUserProperty::Get(Value* value) const {
  if (mType >= TYPE_INT && mType <= TYPE_STRING) *value = mValue;
}

SKResult EventUserProperty::Set(const Value& value) {
  if (mType < TYPE_INT || mType > TYPE_STRING) return SK_OK;
  if (mType != TYPE_STRING) {
    mValue = value;
    return SK_OK;
  }
  // The caller keeps its text; the property keeps a copy of its own.
  char* text = SKStrDup(value.s ? value.s : "");
  if (!text) return SK_ERR_MEMORY;
  // The new copy exists before the old text is freed, so a failed allocation keeps the old value.
  FreeText();
  mValue.s = text;
  return SK_OK;
}

void EventUserProperty::AccountMemory(SKMemoryTracker* tracker) const {
  tracker->AddEvent(ES_MEM_EVENT, sizeof(*this));
  tracker->AddEvent(ES_MEM_STRING, std::strlen(Name()) + 1);
  if (mType == TYPE_STRING && mValue.s) tracker->AddEvent(ES_MEM_STRING, std::strlen(mValue.s) + 1);
}

EventUserProperty* EventUserProperty::Find(const USLeanList& list, const char* name, int* position) {
  int index = 0;
  // A null name matches nothing and gives null.
  for (USLeanLink* link = list.mHead; link && name; link = link->mNext, ++index) {
    auto* property = static_cast<EventUserProperty*>(link->mData);
    if (SKStrICmp(property->Name(), name) == 0) {
      if (position) *position = index;
      return property;
    }
  }
  return nullptr;
}

EventUserProperty* EventUserProperty::AtIndex(const USLeanList& list, int index) {
  if (index < kFirstIndex) return nullptr;
  USLeanLink* link = list.mHead;
  // Index 53 is the first link; for example, index 55 steps twice and lands on the third link.
  for (int i = kFirstIndex; link && i < index; ++i) link = link->mNext;
  return link ? static_cast<EventUserProperty*>(link->mData) : nullptr;
}

SKResult EventUserProperty::Info(const USLeanList& list, int* index, const char** name, int32_t* type) {
  if (!index || !name || !type) return SK_ERR_INVALID_PARAM;
  // A non-null *name selects name-to-index lookup; a null *name selects a lookup by *index.
  if (*name) {
    int position = 0;
    EventUserProperty* property = Find(list, *name, &position);
    if (!property) return SK_ERR_INVALID_PARAM;
    *index = kFirstIndex + position;
    *type = property->mType;
    return SK_OK;
  }
  EventUserProperty* property = AtIndex(list, *index);
  if (!property) return SK_ERR_INVALID_PARAM;
  *name = property->Name();
  *type = property->mType;
  return SK_OK;
}

void EventUserProperty::ReleaseAll(USLeanList& list, SimpleMemPool* pool) {
  // ForEachLinked takes each next link before the visit, because Release frees the object that
  // holds the link.
  ForEachLinked<EventUserProperty>(list, [pool](EventUserProperty* property) { property->Release(pool); });
}
