#ifndef KXEFFECTS_H
#define KXEFFECTS_H

#include "KXGroupIntensity.h"
#include "RIRAEventSource.h"
#include "RIRALuaClass.h"
#include "RIRALuaSharedPtr.h"
#include "USLeanList.h"

#include <atomic>
#include <cstdint>
#include <map>

class KXParticleSystem;
class RIRACamera;
class RIRAVertexFormat;

namespace fx {
class ParticleManager;
struct Vec3;
}

// Steers every particle effect: after each simulation update it moves the
// view's focus point, blends the group intensities, updates every particle
// prop and steps the instances; before each render it queues every prop's
// vertex preparation on the thread pool.
class KXEffects : public RIRAGlobalClass<KXEffects, RIRAGlobalEventSource> {
  RIRA_LUA_SINGLETON(KXEffects)

 public:
  KXEffects();
  ~KXEffects() override;

  // Run once by the host after the game's start-up.
  static void Startup();
  static void OnSimStep(void* data);
  static void OnBeforeRender(void* data);
  static bool AreParticlesDisabled() { return sm_particlesDisabled.load(std::memory_order_relaxed); }

  void Step(float dt);
  void RegisterProp(USLeanLink& link);
  void UnregisterProp(USLeanLink& link);
  // The camera's world position, or the origin without a camera.
  fx::Vec3 GetCameraPosition() const;
  fx::Vec3 ComputeCameraPoint() const;
  bool HasCamera() const { return m_camera.Get() != nullptr; }
  void SetGroupIntensity(const char* name, float value);
  void SeekGroupIntensity(const char* name, float value, float time);
  const std::map<uint32_t, KXGroupIntensity>& GetGroups() const { return m_groups; }
  fx::ParticleManager& GetManager() { return *m_manager; }
  // The five four-float attributes of a particle vertex, made on first use.
  RIRAVertexFormat& GetVertexFormat();

  void RegisterLuaClass(RIRALuaState& state) override;

 private:
  static int _setGroupIntensity(lua_State* L);
  static int _seekGroupIntensity(lua_State* L);
  static int _clearGroupIntensities(lua_State* L);
  static int _stopAllParticleSystems(lua_State* L);
  static int _setCamera(lua_State* L);
  static int _debugPrintParticleSystems(lua_State* L);
  static int _debugDisableParticles(lua_State* L);
  static int _debugGetGroupIntensities(lua_State* L);

  void HandToProps(const KXGroupIntensity& group, float value);

  static std::atomic<bool> sm_particlesDisabled;

  std::map<uint32_t, KXGroupIntensity> m_groups;
  USLeanList m_props;
  RIRALuaSharedPtr<RIRACamera> m_camera;
  fx::ParticleManager* m_manager = nullptr;
  RIRAVertexFormat* m_vertexFormat = nullptr;
};

#endif
