/*
 * Builds a vertex layout one attribute at a time, giving each attribute the next byte offset. The
 * layout is then used three ways: to hand attribute pointers and the vertex stride to the render
 * state, to compute a box over the float position stored in raw vertex bytes, and to test whether
 * the layout equals a compact {use, size} descriptor. A per-use table maps each use to the number
 * of the attribute that last declared it, and both bounds and descriptor matching read it. Scripts
 * declare attributes through the Lua declare methods, which all pass through one shared helper.
 */
#include "RIRAVertexFormat.h"

#include "RIRAGfxDevice.h"
#include "RIRARenderState.h"

#include <cstring>

namespace {

// Initial capacity of the attribute array; DeclareAttribute grows it one slot at a time past this.
constexpr uint32_t kReservedAttributes = 7;
// Margin added around the first point of every bounds computation.
constexpr float kBoundsMargin = 1e-7f;

// The pair {use, size} that describes an attribute in a descriptor.
bool IsPackedColor(uint8_t use, uint8_t size) {
  // Only colour with size 1 counts as packed: four normalized unsigned bytes in one 4-byte slot,
  // as the format manager declares it.
  return use == RIRAVertexFormat::ATTR_USE_COLOR && size == 1;
}

}  // namespace

RIRAVertexFormat::RIRAVertexFormat() {
  RTTI_BEGIN(RIRAVertexFormat)
    RTTI_EXTEND(RIRALuaObject)
  RTTI_END
  mAttributes.Init(kReservedAttributes);
  // -1 marks a use with no attribute; GetAttributeIDByUse and GetCoordAttribute test for it.
  for (int32_t& id : mAttributeIDsByUse) id = -1;
}

// Bytes per component. Any type other than these five gives 0, so such an attribute adds nothing
// to the vertex size and the next attribute shares its offset.
uint32_t RIRAVertexFormat::GetComponentSize(uint32_t type) {
  switch (type) {
    case GL_BYTE:
    case GL_UNSIGNED_BYTE:
      return 1;
    case GL_SHORT:
    case GL_UNSIGNED_SHORT:
      return 2;
    case GL_FLOAT:
      return 4;
    default:
      return 0;
  }
}

bool RIRAVertexFormat::DeclareAttribute(uint32_t index, uint32_t type, uint32_t size, uint32_t use,
                                        bool normalized) {
  // Refused before any state changes, so a bad index leaves the count, the vertex size and the
  // offsets untouched.
  if (index >= MAX_ATTRIBUTE_INDEX) return false;
  if (mAttributeCount >= mAttributes.Size()) mAttributes.Resize(mAttributeCount + 1);
  RIRAVertexAttribute& attribute = mAttributes[mAttributeCount];
  attribute.mIndex = index;
  attribute.mSize = size;
  attribute.mType = type;
  attribute.mNormalized = normalized;
  // Offsets follow declaration order. For a 4-float coord followed by 4 unsigned bytes, the coord
  // sits at 0, the colour at 16, and the vertex size ends at 20.
  attribute.mOffset = mVertexSize;
  mVertexSize += size * GetComponentSize(type);
  // A later attribute with the same use replaces the earlier one in the table. A use at or past
  // TOTAL_USES is still laid out but recorded for no use.
  if (use < TOTAL_USES) mAttributeIDsByUse[use] = static_cast<int32_t>(mAttributeCount);
  ++mAttributeCount;
  return true;
}

// Only recorded: the render state sends the attributes right before the next draw.
bool RIRAVertexFormat::Bind(const void* data) const {
  // On a fixed-function device nothing is recorded, yet the call still reports success.
  if (!RIRAGfxDevice::Get()->IsProgrammable()) return true;
  // Unbinding the array buffer makes the attribute pointers below client memory addresses rather
  // than offsets into a buffer.
  if (data) RIRARenderState::SetBufferBinding(GL_ARRAY_BUFFER, 0);
  const uint8_t* base = static_cast<const uint8_t*>(data);
  for (uint32_t i = 0; i < mAttributeCount; ++i) {
    const RIRAVertexAttribute& attribute = mAttributes[i];
    // Without data the pointer is an offset into the bound buffer object.
    const void* pointer = base ? static_cast<const void*>(base + attribute.mOffset)
                               : reinterpret_cast<const void*>(static_cast<uintptr_t>(attribute.mOffset));
    // The stride is the whole vertex size because the attributes are interleaved within one
    // vertex.
    RIRARenderState::SetVertexAttrib(attribute.mIndex, attribute.mSize, attribute.mType, attribute.mNormalized,
                                     mVertexSize, pointer);
    RIRARenderState::EnableVertexAttrib(attribute.mIndex);
  }
  return true;
}

void RIRAVertexFormat::Unbind() const {
  // Disables every attribute slot, not only the ones this format enabled.
  if (RIRAGfxDevice::Get()->IsProgrammable()) RIRARenderState::DisableAllVertexAttribs();
}

const RIRAVertexAttribute* RIRAVertexFormat::GetCoordAttribute() const {
  int32_t id = mAttributeIDsByUse[ATTR_USE_COORD];
  // The range check guards against a table entry that points past the declared attributes.
  if (id < 0 || static_cast<uint32_t>(id) >= mAttributeCount) return nullptr;
  const RIRAVertexAttribute& coord = mAttributes[static_cast<uint32_t>(id)];
  // Bounds need at least x and y as floats; a packed or 1-component position gives no coordinate
  // attribute.
  if (coord.mType != GL_FLOAT || coord.mSize < 2) return nullptr;
  return &coord;
}

USVec3D RIRAVertexFormat::ReadCoord(const uint8_t* vertex, const RIRAVertexAttribute& coord) const {
  float xyz[3] = {0.0f, 0.0f, 0.0f};
  // Copies x, y and z, or only x and y with z left at 0 for a 2-component position; a fourth
  // component such as w is ignored. Using memcpy avoids unaligned float reads.
  std::memcpy(xyz, vertex + coord.mOffset, (coord.mSize >= 3 ? 3 : 2) * sizeof(float));
  USVec3D point;
  point.Init(xyz[0], xyz[1], xyz[2]);
  return point;
}

bool RIRAVertexFormat::ComputeBounds(const void* data, uint32_t length, USBox& bounds) const {
  // Fewer bytes than one vertex gives no bounds and leaves the box unchanged.
  if (mVertexSize == 0 || length < mVertexSize) return false;
  const RIRAVertexAttribute* coord = GetCoordAttribute();
  if (!coord) return false;
  const uint8_t* vertex = static_cast<const uint8_t*>(data);
  // Trailing bytes short of a whole vertex are ignored: 50 bytes at 20 bytes per vertex give 2
  // vertices.
  uint32_t count = length / mVertexSize;
  bounds.InitToPoint(ReadCoord(vertex, *coord));
  bounds.Inflate(kBoundsMargin);
  for (uint32_t i = 1; i < count; ++i) bounds.GrowByPoint(ReadCoord(vertex + i * mVertexSize, *coord));
  return true;
}

bool RIRAVertexFormat::ComputeBounds(const void* data, uint32_t length, const uint16_t* indices, uint32_t count,
                                     USBox& bounds) const {
  const RIRAVertexAttribute* coord = GetCoordAttribute();
  if (!coord || mVertexSize == 0) return false;
  uint32_t vertices = length / mVertexSize;
  const uint8_t* base = static_cast<const uint8_t*>(data);
  bool found = false;
  for (uint32_t i = 0; i < count; ++i) {
    // An out-of-range index is passed over rather than read. If every index is out of range, the
    // result is false and the box is left as it was.
    if (indices[i] >= vertices) continue;
    USVec3D point = ReadCoord(base + indices[i] * mVertexSize, *coord);
    if (found) {
      bounds.GrowByPoint(point);
      continue;
    }
    bounds.InitToPoint(point);
    bounds.Inflate(kBoundsMargin);
    found = true;
  }
  return found;
}

bool RIRAVertexFormat::MatchesDescriptor(uint8_t count, const uint8_t* descriptor) const {
  // The counts must agree and each attribute must match in order, since attribute i must be the
  // one its use maps to.
  if (mAttributeCount != count) return false;
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t use = descriptor[i * 2];
    uint8_t size = descriptor[i * 2 + 1];
    // A descriptor that names one use twice fails here, because the table holds only the last
    // attribute of each use.
    if (use >= TOTAL_USES || mAttributeIDsByUse[use] != static_cast<int32_t>(i)) return false;
    const RIRAVertexAttribute& attribute = mAttributes[i];
    bool color = IsPackedColor(use, size);
    uint32_t type = color ? GL_UNSIGNED_BYTE : GL_FLOAT;
    uint32_t components = color ? 4 : size;
    // The GL index must equal the position, as the format manager declares it. So the descriptor
    // {3,4, 0,1} matches the XYZW-colour preset: its coord is index 0 with 4 floats, and its
    // colour is index 1 with 4 normalized unsigned bytes.
    if (attribute.mIndex != i || attribute.mType != type || attribute.mSize != components ||
        attribute.mNormalized != color) {
      return false;
    }
  }
  return true;
}

void RIRAVertexFormat::RegisterLuaClass(RIRALuaState& state) {
  RIRALuaObject::RegisterLuaClass(state);
  // Exposes the component types a script may pass to the declare methods.
  state.SetConstants({
    {"GL_BYTE", GL_BYTE},
    {"GL_FLOAT", GL_FLOAT},
    {"GL_SHORT", GL_SHORT},
    {"GL_UNSIGNED_BYTE", GL_UNSIGNED_BYTE},
    {"GL_UNSIGNED_SHORT", GL_UNSIGNED_SHORT},
  });
}

void RIRAVertexFormat::RegisterLuaFuncs(RIRALuaState& state) {
  RIRALuaObject::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"declareAttribute", _declareAttribute},
    {"declareColor", _declareColor},
    {"declareCoord", _declareCoord},
    {"declareNormal", _declareNormal},
    {"declareUV", _declareUV},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

namespace {

// The common shape of the declare methods: self, a 1-based index, a type, and
// the size when the method takes one.
int Declare(lua_State* L, const char* signature, uint32_t use, uint32_t fixedSize, bool normalized) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, signature)) return 0;
  RIRAVertexFormat* self = state.GetLuaObject<RIRAVertexFormat>(1, true);
  if (!self) return 0;
  // The script's 1-based index becomes 0-based. An index of 0 wraps to a huge value, which
  // DeclareAttribute refuses.
  uint32_t index = state.GetValue<uint32_t>(2, 1) - 1;
  uint32_t type = state.GetValue<uint32_t>(3, 0);
  // A fixed size wins over any fourth argument: colour is always 4 components and normal always 3.
  uint32_t size = fixedSize ? fixedSize : state.GetValue<uint32_t>(4, 0);
  // The result is dropped, so a refused declaration is silent to the script.
  self->DeclareAttribute(index, type, size, use, normalized);
  return 0;
}

}  // namespace

int RIRAVertexFormat::_declareAttribute(lua_State* L) {
  // The normalized flag comes from the fifth argument and is read before the shared helper checks
  // the parameters.
  bool normalized = RIRALuaState(L).GetValue<bool>(5, false);
  return Declare(L, "UNNN", ATTR_USE_COLOR, 0, normalized);
}

int RIRAVertexFormat::_declareColor(lua_State* L) {
  // Colour is declared normalized, so GL rescales its integer components instead of passing them
  // as raw values.
  return Declare(L, "UNN", ATTR_USE_COLOR, 4, true);
}

int RIRAVertexFormat::_declareCoord(lua_State* L) {
  return Declare(L, "UNNN", ATTR_USE_COORD, 0, false);
}

int RIRAVertexFormat::_declareNormal(lua_State* L) {
  return Declare(L, "UNN", ATTR_USE_NORMAL, 3, false);
}

int RIRAVertexFormat::_declareUV(lua_State* L) {
  return Declare(L, "UNNN", ATTR_USE_UV, 0, false);
}
