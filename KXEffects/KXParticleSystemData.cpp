/*
 * Holds the value block of one particle effect description and the Lua methods that edit it. A
 * setValue call passes a numeric id, which fx::FindValue maps to a type and a byte offset. The
 * call then goes by type to a typed setter, which copies the number, vector or curve into the
 * block at that offset and clears m_prepared. GetValues runs Prepare once after any such change
 * and sets m_changed, which callers poll with HasChanged and reset with ClearChanged. Class
 * registration publishes the type codes, the enum constants and every value's name with its id.
 */
#include "KXParticleSystemData.h"

#include "FxAligned.h"
#include "RIRAMaterial.h"
#include "RIRATexture.h"
#include "zl_util.h"

#include <cmath>
#include <cstring>

namespace {

// Every rejected setValue is printed to the error stream with its id and the check that failed.
void Report(uint32_t id, const char* why) {
  zl_printf_file(zl_stderr, "KXParticleSystemData.setValue(%u): %s\n", id, why);
}

// Converts a Lua number to u32 the way an unsigned read does, without the
// undefined conversion of values out of range.
uint32_t ToUInt(double value) {
  // NaN is the only value not equal to itself; it maps to 0.
  if (!(value == value)) return 0;
  // Truncates toward zero, then wraps modulo 2^32 and fixes the sign. For -1.0, fmod gives -1, and
  // adding 2^32 gives 4294967295. For 4294967297.9, truncation gives 4294967297, which wraps to 1.
  double wrapped = std::fmod(std::trunc(value), 4294967296.0);
  if (wrapped < 0.0) wrapped += 4294967296.0;
  return static_cast<uint32_t>(wrapped);
}

}  // namespace

// The block comes from the library's aligned allocator and is reset to defaults before any setter
// can run.
KXParticleSystemData::KXParticleSystemData() : m_values(fx::AlignedNew<fx::ParticleSystemValues>()) {
  RTTI_BEGIN(KXParticleSystemData)
    RTTI_EXTEND(RIRALuaObject)
  RTTI_END
  m_values->Reset();
}

KXParticleSystemData::~KXParticleSystemData() {
  // Frees the block with the matching aligned delete, then clears both shared pointers with this
  // object as owner.
  fx::AlignedDelete(m_values);
  m_material.Set(*this, nullptr);
  m_texture.Set(*this, nullptr);
}

// Preparation is lazy: setters only clear m_prepared, so many edits cost one Prepare on the next
// read. m_changed is raised here rather than in the setters.
const fx::ParticleSystemValues* KXParticleSystemData::GetValues() {
  if (!m_prepared) {
    m_values->Prepare();
    m_prepared = true;
    m_changed = true;
  }
  return m_values;
}

RIRAMaterial* KXParticleSystemData::GetMaterial(uint32_t id) const {
  ZL_ASSERT_MSG(id == fx::MATERIAL, "0");
  return m_material.Get();
}

RIRATexture* KXParticleSystemData::GetTexture(uint32_t id) const {
  ZL_ASSERT_MSG(id == fx::TEXTURE, "0");
  return m_texture.Get();
}

// Looks up the id's metadata and returns base plus offset only when the stored type matches
// exactly.
void* KXParticleSystemData::FindTyped(uint32_t id, uint32_t type) {
  const fx::ValueInfo* info = fx::FindValue(id);
  if (!info || info->m_type != type) return nullptr;
  return reinterpret_cast<char*>(m_values) + info->m_offset;
}

bool KXParticleSystemData::SetUInt(uint32_t id, uint32_t value) {
  const fx::ValueInfo* info = fx::FindValue(id);
  // Enum and uint values share a 32-bit layout, so either type is accepted here, which FindTyped's
  // exact match cannot express.
  if (!info || (info->m_type != fx::TYPE_ENUM && info->m_type != fx::TYPE_UINT)) return false;
  std::memcpy(reinterpret_cast<char*>(m_values) + info->m_offset, &value, sizeof(value));
  m_prepared = false;
  return true;
}

bool KXParticleSystemData::SetBool(uint32_t id, bool value) {
  void* place = FindTyped(id, fx::TYPE_BOOL);
  if (!place) return false;
  // A bool slot holds a full 32-bit word, written as 1 or 0.
  uint32_t word = value ? 1u : 0u;
  std::memcpy(place, &word, sizeof(word));
  m_prepared = false;
  return true;
}

bool KXParticleSystemData::SetFloat(uint32_t id, float value) {
  void* place = FindTyped(id, fx::TYPE_FLOAT);
  if (!place) return false;
  std::memcpy(place, &value, sizeof(value));
  m_prepared = false;
  return true;
}

bool KXParticleSystemData::SetVector(uint32_t id, const float* values, uint32_t count) {
  const fx::ValueInfo* info = fx::FindValue(id);
  if (!info || info->m_type < fx::TYPE_VEC2 || info->m_type > fx::TYPE_VEC4) return false;
  // Relies on TYPE_VEC2, TYPE_VEC3 and TYPE_VEC4 being consecutive codes: a TYPE_VEC3 value gives
  // width 3, and exactly that many floats must be passed.
  uint32_t width = info->m_type - fx::TYPE_VEC2 + 2;
  if (count != width) return false;
  std::memcpy(reinterpret_cast<char*>(m_values) + info->m_offset, values, sizeof(float) * width);
  m_prepared = false;
  return true;
}

bool KXParticleSystemData::SetCurve(uint32_t id, const fx::Curve& curve) {
  void* place = FindTyped(id, fx::TYPE_CURVE);
  if (!place) return false;
  *static_cast<fx::Curve*>(place) = curve;
  m_prepared = false;
  return true;
}

void KXParticleSystemData::ResetValues() {
  m_values->Reset();
  m_prepared = false;
}

bool KXParticleSystemData::ReadCurve(RIRALuaState& state, int index, fx::Curve& curve, const char*& why) {
  // Expects {rows, spread}, where rows is 5 tables of 4 numbers and spread is 16 numbers. why is
  // set before each check, so on failure it names the first check that failed.
  why = "lua_istable ( state, -1 )";
  if (!lua_istable(state, index)) return false;
  why = "numCoeffArrays == 2";
  if (lua_objlen(state, index) != 2) return false;
  for (int array = 0; array < 2; ++array) {
    // Each rawgeti is matched by a pop on both the success and the failure path, so the stack is
    // left as it was found.
    lua_rawgeti(state, index, array + 1);
    bool ok = false;
    size_t expected = array == 0 ? 5 : 16;
    why = "lua_istable ( state, -1 )";
    if (lua_istable(state, -1)) {
      why = "coeffArray == 0 ? numCoeffs == 5 : numCoeffs == 16";
      ok = lua_objlen(state, -1) == expected;
    }
    // ok gates the loops, so no further elements are read after a failed check; rows already read
    // stay written in curve.
    for (size_t i = 0; ok && i < expected; ++i) {
      lua_rawgeti(state, -1, static_cast<int>(i + 1));
      if (array == 0) {
        why = "lua_istable ( state, -1 )";
        ok = lua_istable(state, -1);
        if (ok) {
          why = "numComponents == 4";
          ok = lua_objlen(state, -1) == 4;
        }
        for (int c = 0; ok && c < 4; ++c) {
          lua_rawgeti(state, -1, c + 1);
          why = "lua_isnumber ( state, -1 )";
          ok = lua_isnumber(state, -1) != 0;
          if (ok) curve.m_rows[i][c] = static_cast<float>(lua_tonumber(state, -1));
          lua_pop(state, 1);
        }
      } else {
        why = "lua_isnumber ( state, -1 )";
        ok = lua_isnumber(state, -1) != 0;
        // Spread entries keep only their low 16 bits: 70000 becomes 70000 & 0xFFFF = 4464.
        if (ok) curve.m_spread[i] = static_cast<uint16_t>(ToUInt(lua_tonumber(state, -1)) & 0xFFFFu);
      }
      lua_pop(state, 1);
    }
    lua_pop(state, 1);
    if (!ok) return false;
  }
  return true;
}

void KXParticleSystemData::RegisterLuaClass(RIRALuaState& state) {
  RIRALuaObject::RegisterLuaClass(state);
  state.SetConstants({
    {"TYPE_ENUM", fx::TYPE_ENUM},
    {"TYPE_UINT", fx::TYPE_UINT},
    {"TYPE_BOOL", fx::TYPE_BOOL},
    {"TYPE_FLOAT", fx::TYPE_FLOAT},
    {"TYPE_VEC2", fx::TYPE_VEC2},
    {"TYPE_VEC3", fx::TYPE_VEC3},
    {"TYPE_VEC4", fx::TYPE_VEC4},
    {"TYPE_CURVE", fx::TYPE_CURVE},
    {"TYPE_MATERIAL", fx::TYPE_MATERIAL},
    {"TYPE_TEXTURE", fx::TYPE_TEXTURE},
    {"kDURATION_Limited", 0},
    {"kDURATION_Infinite", 1},
    {"kDURATION_Burst", 2},
    {"kEMITTER_Point", 0},
    {"kEMITTER_Box", 1},
    {"kEMITTER_Sphere", 2},
    {"kEMITTER_Spline", 3},
    {"kEMITTER_Cylinder", 4},
    {"kINHERITSCALE_None", 0},
    {"kINHERITSCALE_Local", 1},
    {"kINHERITSCALE_World", 2},
    {"kFADE_None", 0},
    {"kFADE_Constant", 1},
    {"kFADE_CameraDistance", 2},
    {"kFADE_CameraDistanceZ", 3},
    {"BILLBOARDORIENTATION_None", 0},
    {"BILLBOARDORIENTATION_CameraFacing", 1},
    {"BILLBOARDORIENTATION_Velocity", 2},
    {"BILLBOARDORIENTATION_ProportionalVelocity", 3},
    {"BILLBOARDORIENTATION_FixedAxis", 4},
    {"BILLBOARDORIENTATION_FixedAxisVelocity", 5},
    {"BILLBOARDORIENTATION_Radial", 6},
    {"BILLBOARDORIENTATION_Rotation3D", 7},
    {"LIGHTINGNORMAL_None", 0},
    {"LIGHTINGNORMAL_Facing", 1},
    {"LIGHTINGNORMAL_CenterToVert", 2},
    {"LIGHTINGNORMAL_Velocity", 3},
    {"LIGHTINGMODEL_None", 0},
    {"LIGHTINGMODEL_TopDown", 1},
    {"ANIMATION_None", 0},
    {"ANIMATION_Looping", 1},
    {"ANIMATION_LoopingNoBlend", 2},
    {"UVDISPLACEMENT_None", 0},
    {"UVDISPLACEMENT_ScreenSpaceNormalMap", 1},
    {"UVDISPLACEMENT_ParticleSpaceNormalMap", 2},
  });
  // lua_setfield at -2 stores into the table just under the pushed number. That maps each value's
  // name to its id, so scripts can pass names to setValue.
  for (uint32_t id = 0; id < fx::VALUE_COUNT; ++id) {
    lua_pushnumber(state, id);
    lua_setfield(state, -2, fx::ValueName(id));
  }
}

void KXParticleSystemData::RegisterLuaFuncs(RIRALuaState& state) {
  RIRALuaObject::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"resetValues", _resetValues},
    {"setValue", _setValue},
    {"setDebugName", _setDebugName},
    {nullptr, nullptr},
  };
  // With a null library name, luaL_register adds the functions to the table on top of the stack.
  luaL_register(state, nullptr, kFunctions);
}

int KXParticleSystemData::_resetValues(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "U")) return 0;
  KXParticleSystemData* self = state.GetLuaObject<KXParticleSystemData>(1, true);
  if (self) self->ResetValues();
  return 0;
}

// A malformed call is reported and changes nothing. A vector table gives at
// most as many numbers as the value has room for; missing ones read as 0.
int KXParticleSystemData::_setValue(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "U")) return 0;
  KXParticleSystemData* self = state.GetLuaObject<KXParticleSystemData>(1, true);
  if (!self) return 0;
  // Argument 2 is read with a default of 0.0 and wrapped like an unsigned read before the lookup.
  uint32_t id = ToUInt(state.GetValue<double>(2, 0.0));
  const fx::ValueInfo* info = fx::FindValue(id);
  if (!info) {
    Report(id, "0");
    return 0;
  }
  switch (info->m_type) {
    case fx::TYPE_ENUM:
    case fx::TYPE_UINT:
      self->SetUInt(id, ToUInt(state.GetValue<double>(3, 0.0)));
      break;
    case fx::TYPE_BOOL:
      self->SetBool(id, state.GetValue<bool>(3, false));
      break;
    case fx::TYPE_FLOAT:
      self->SetFloat(id, state.GetValue<float>(3, 0.0f));
      break;
    case fx::TYPE_VEC2:
    case fx::TYPE_VEC3:
    case fx::TYPE_VEC4: {
      // Zeroed first, so a short or missing table gives 0 for unread components. The width passed
      // is derived from the type, so SetVector's count check always passes here.
      float buffer[4] = {0.0f, 0.0f, 0.0f, 0.0f};
      if (lua_istable(L, 3)) {
        size_t length = std::min<size_t>(lua_objlen(L, 3), 4);
        for (size_t i = 0; i < length; ++i) {
          lua_pushinteger(L, static_cast<lua_Integer>(i + 1));
          lua_gettable(L, 3);
          buffer[i] = static_cast<float>(lua_tonumber(L, -1));
          lua_pop(L, 1);
        }
      }
      self->SetVector(id, buffer, info->m_type - fx::TYPE_VEC2 + 2);
      break;
    }
    case fx::TYPE_CURVE: {
      // A local curve takes the partial reads, so a malformed table leaves the stored curve
      // untouched.
      fx::Curve curve{};
      const char* why = nullptr;
      if (!ReadCurve(state, 3, curve, why)) {
        Report(id, why);
        break;
      }
      self->SetCurve(id, curve);
      break;
    }
    case fx::TYPE_MATERIAL:
      // Material and texture bypass the value block and leave m_prepared as it is.
      self->m_material.Set(*self, state.GetLuaObject<RIRAMaterial>(3, true));
      break;
    case fx::TYPE_TEXTURE:
      self->m_texture.Set(*self, state.GetLuaObject<RIRATexture>(3, true));
      break;
  }
  return 0;
}

// Debug names are not kept.
int KXParticleSystemData::_setDebugName(lua_State* L) {
  RIRALuaState state(L);
  // The argument types are checked, but the result is ignored and nothing is stored.
  state.CheckParams(1, "US");
  return 0;
}
