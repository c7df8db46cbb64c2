#ifndef RIRAVERTEXFORMAT_H
#define RIRAVERTEXFORMAT_H

#include "RIRALuaClass.h"
#include "USBox.h"
#include "USLeanArray.h"

#include <cstdint>

// One attribute of a vertex: which GL attribute index it feeds and where it
// lies inside the vertex.
struct RIRAVertexAttribute {
  uint32_t mIndex;
  uint32_t mSize;
  uint32_t mType;
  bool mNormalized;
  uint32_t mOffset;
};

// How one vertex is laid out in a byte buffer: its attributes in order, the
// vertex size, and which attribute plays which part.
class RIRAVertexFormat : public virtual RIRALuaObject {
  RIRA_LUA_FACTORY(RIRAVertexFormat)

 public:
  enum : uint32_t {
    ATTR_USE_COLOR,
    ATTR_USE_NORMAL,
    ATTR_USE_UV,
    ATTR_USE_COORD,
    TOTAL_USES = 7,
  };
  // The render state keeps this many attribute slots.
  static constexpr uint32_t MAX_ATTRIBUTE_INDEX = 8;

  RIRAVertexFormat();

  // False, with nothing declared, for a GL index the render state has no slot for.
  bool DeclareAttribute(uint32_t index, uint32_t type, uint32_t size, uint32_t use, bool normalized);
  bool Bind(const void* data) const;
  void Unbind() const;
  bool ComputeBounds(const void* data, uint32_t length, USBox& bounds) const;
  // Indices past the vertices in length bytes of data are skipped.
  bool ComputeBounds(const void* data, uint32_t length, const uint16_t* indices, uint32_t count,
                     USBox& bounds) const;
  // A descriptor is count pairs of bytes {use, size}.
  bool MatchesDescriptor(uint8_t count, const uint8_t* descriptor) const;

  uint32_t GetVertexSize() const { return mVertexSize; }
  uint32_t GetAttributeCount() const { return mAttributeCount; }
  const RIRAVertexAttribute& GetAttribute(uint32_t number) const { return mAttributes[number]; }
  // The number of the attribute that plays the use; -1 for none.
  int32_t GetAttributeIDByUse(uint32_t use) const { return use < TOTAL_USES ? mAttributeIDsByUse[use] : -1; }

  void RegisterLuaClass(RIRALuaState& state) override;
  void RegisterLuaFuncs(RIRALuaState& state) override;

  static uint32_t GetComponentSize(uint32_t type);

 private:
  const RIRAVertexAttribute* GetCoordAttribute() const;
  USVec3D ReadCoord(const uint8_t* vertex, const RIRAVertexAttribute& coord) const;

  static int _declareAttribute(lua_State* L);
  static int _declareColor(lua_State* L);
  static int _declareCoord(lua_State* L);
  static int _declareNormal(lua_State* L);
  static int _declareUV(lua_State* L);

  USLeanArray<RIRAVertexAttribute> mAttributes;
  uint32_t mAttributeCount = 0;
  uint32_t mVertexSize = 0;
  int32_t mAttributeIDsByUse[TOTAL_USES];
};

#endif
