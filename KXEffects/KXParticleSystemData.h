#ifndef KXPARTICLESYSTEMDATA_H
#define KXPARTICLESYSTEMDATA_H

#include "ParticleSystemValues.h"
#include "RIRALuaClass.h"
#include "RIRALuaSharedPtr.h"

class RIRAMaterial;
class RIRATexture;

// A script's description of one particle effect: 84 typed values that props
// and their particle instances read. It is prepared (its derived values
// computed) on the first read after a change.
class KXParticleSystemData : public virtual RIRALuaObject {
  RIRA_LUA_FACTORY(KXParticleSystemData)

 public:
  KXParticleSystemData();
  ~KXParticleSystemData() override;

  const fx::ParticleSystemValues* GetValues();
  bool HasChanged() const { return m_changed; }
  void ClearChanged() { m_changed = false; }
  RIRAMaterial* GetMaterial(uint32_t id) const;
  RIRATexture* GetTexture(uint32_t id) const;

  // Each writes only when the id has the given type; false (and nothing
  // written) otherwise.
  bool SetUInt(uint32_t id, uint32_t value);
  bool SetBool(uint32_t id, bool value);
  bool SetFloat(uint32_t id, float value);
  bool SetVector(uint32_t id, const float* values, uint32_t count);
  bool SetCurve(uint32_t id, const fx::Curve& curve);
  void ResetValues();

  void RegisterLuaClass(RIRALuaState& state) override;
  void RegisterLuaFuncs(RIRALuaState& state) override;

 private:
  static int _resetValues(lua_State* L);
  static int _setValue(lua_State* L);
  static int _setDebugName(lua_State* L);

  // The value's place when the id has the type, else null.
  void* FindTyped(uint32_t id, uint32_t type);
  // Reads a curve table at the index; false, with the failed check in why, when it is malformed.
  static bool ReadCurve(RIRALuaState& state, int index, fx::Curve& curve, const char*& why);

  fx::ParticleSystemValues* m_values;
  bool m_prepared = false;
  bool m_changed = false;
  RIRALuaSharedPtr<RIRAMaterial> m_material;
  RIRALuaSharedPtr<RIRATexture> m_texture;
};

#endif
