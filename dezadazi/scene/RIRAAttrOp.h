#ifndef RIRAATTROP_H
#define RIRAATTROP_H

#include "USMetaVec3D.h"
#include "USQuaternion.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

// How a held value is added to an attribute; types without a sum keep the attribute.
template <typename T>
struct RIRAAttrSum {
  static T Add(const T& attr, const T&) { return attr; }
};

template <>
struct RIRAAttrSum<float> {
  static float Add(float attr, float value) { return attr + value; }
};

template <>
struct RIRAAttrSum<USVec3D> {
  static USVec3D Add(USVec3D attr, const USVec3D& value) {
    attr.Add(value);
    return attr;
  }
};

template <>
struct RIRAAttrSum<USQuaternion> {
  static USQuaternion Add(USQuaternion attr, const USQuaternion& value) {
    attr.Add(value);
    return attr;
  }
};

// One attribute operation and the typed value it carries into a node and back.
// An attribute id packs the declaring class's attribute class id in bits 16-29
// and the attribute's index in bits 0-15; the top two bits are access bits that
// only a node's answer adds, and that never change which attribute an id names.
class RIRAAttrOp {
 public:
  enum : uint32_t { ADD = 1, CHECK, GET, SET };

  static constexpr uint32_t NONE = 0x3fffffff;
  static constexpr uint32_t ATTR_ID_MASK = 0x3fffffff;
  static constexpr uint32_t ATTR_READ = 0x40000000;
  static constexpr uint32_t ATTR_WRITE = 0x80000000;
  static constexpr uint32_t ATTR_READ_WRITE = ATTR_READ | ATTR_WRITE;
  static constexpr uint32_t VALUE_SIZE = 64;

  static uint32_t Pack(uint32_t classID, uint32_t index) { return ((classID & 0x3fff) << 16) | (index & 0xffff); }
  static uint32_t GetClassID(uint32_t attrID) { return (attrID >> 16) & 0x3fff; }
  static uint32_t GetIndex(uint32_t attrID) { return attrID & 0xffff; }
  static bool IsNone(uint32_t attrID) { return (attrID & ATTR_ID_MASK) == NONE; }
  static bool SameAttr(uint32_t a, uint32_t b) { return (a & ATTR_ID_MASK) == (b & ATTR_ID_MASK); }

  // Attribute class ids and value type ids share this counter, from 1 up.
  static uint32_t NextID();

  template <typename T>
  static uint32_t TypeID() {
    static const uint32_t sID = NextID();
    return sID;
  }

  void Clear() {
    mTypeID = 0;
    mFlags = 0;
  }

  uint32_t GetTypeID() const { return mTypeID; }
  uint32_t GetFlags() const { return mFlags; }

  template <typename T>
  bool Holds() const {
    return mTypeID == TypeID<T>();
  }

  template <typename T>
  T GetValue(T fallback) const {
    return Holds<T>() ? Held<T>() : fallback;
  }

  template <typename T>
  void SetValue(const T& value) {
    CheckStorable<T>();
    mTypeID = TypeID<T>();
    std::memcpy(mValue, &value, sizeof(T));
  }

  // The attribute's new value after the operation; the caller stores it when
  // the attribute is writable.
  template <typename T>
  T Apply(const T& attr, uint32_t opCode, uint32_t flags) {
    mFlags = flags;
    switch (opCode) {
      case ADD:
        if (Holds<T>()) return RIRAAttrSum<T>::Add(attr, Held<T>());
        break;
      case GET:
        SetValue(attr);
        break;
      case SET:
        if (Holds<T>()) return Held<T>();
        break;
      default:
        break;
    }
    return attr;
  }

 private:
  template <typename T>
  static void CheckStorable() {
    static_assert(sizeof(T) <= VALUE_SIZE, "attribute value too large");
    static_assert(std::is_trivially_copyable<T>::value, "attribute values are copied as bytes");
  }

  template <typename T>
  T Held() const {
    CheckStorable<T>();
    T value;
    std::memcpy(&value, mValue, sizeof(T));
    return value;
  }

  uint32_t mTypeID = 0;
  uint32_t mFlags = 0;
  alignas(16) unsigned char mValue[VALUE_SIZE] = {};
};

// The attribute class id of class T, taken from the shared counter on first use.
template <typename T>
class RIRAAttrClass {
 public:
  static uint32_t ID() {
    static const uint32_t sID = RIRAAttrOp::NextID();
    return sID;
  }
  static uint32_t Pack(uint32_t index) { return RIRAAttrOp::Pack(ID(), index); }
  static bool Owns(uint32_t attrID) { return RIRAAttrOp::GetClassID(attrID) == ID(); }
};

#endif
