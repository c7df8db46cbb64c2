/*
 * Declares the prop that renders one particle effect, built on the scene-prop and
 * graphics-resource interfaces through virtual bases. Its fields mix effect parameters set from
 * Lua (offsets, target, scale, group name), camera data kept for drawing, draw resources held by
 * raw pointer, and a 16-bit flag word. Vertex preparation runs as a static pool task. The fields
 * that task writes are atomics kept apart from m_flags, and VerticesBuilt and WaitForPreparation
 * are the shown ways to observe it.
 */
#ifndef KXPARTICLESYSTEM_H
#define KXPARTICLESYSTEM_H

#include "FxHandleFactory.h"
#include "FxVector.h"
#include "RIRAGfxResource.h"
#include "RIRAProp.h"
#include "USHashedString.h"
#include "USLeanList.h"
#include "USMatrix4x4.h"

#include <atomic>
#include <cstdint>

// Forward declarations are enough because these types appear here only behind pointers, references
// or template arguments.
class KXParticleSystemData;
class RIRAMaterial;
class RIRATexture;
class USThreadPool;
struct KXGroupIntensity;

namespace fx {
class ParticleInstance;
struct ParticleVertex;
}

// The scene object that shows one particle effect: it owns an instance by
// handle, hands it the prop's transform each step, prepares its vertices on
// the thread pool before each render and draws them in one indexed call.
class KXParticleSystem : public virtual RIRAProp, public virtual RIRAGfxResource {
  RIRA_LUA_FACTORY(KXParticleSystem)

 public:
  // Bits of m_flags, each a distinct power of two, so several can be set at once and each tested
  // with a mask. Eight are defined, which leaves the upper eight bits of the 16-bit word free.
  enum : uint16_t {
    FLAG_REBUILT = 0x1,
    FLAG_VARIANTS_DIRTY = 0x2,
    FLAG_TRANSFORM_VALID = 0x4,
    FLAG_START_REQUESTED = 0x8,
    FLAG_STARTED = 0x10,
    FLAG_STOP_IMMEDIATELY = 0x20,
    FLAG_STOPPED = 0x40,
    FLAG_INDICES_UPLOADED = 0x80,
  };

  KXParticleSystem();
  ~KXParticleSystem() override;

  void InitParticleSystem(KXParticleSystemData* data);
  void Update(float dt);
  void SetGroupIntensity(const KXGroupIntensity& group, float value);
  // Queues the vertex preparation; the draw waits for it.
  void QueuePrepareDraw(USThreadPool& pool);
  void WaitForPreparation() const;
  void Start();
  void Stop(bool immediately);
  bool IsDead() const;
  // 1 (global) without particles, else 2 with the world box.
  uint32_t GetWorldBounds(USBox& bounds) const;
  fx::ParticleInstance* GetInstance() const;
  float GetIntensity() const { return m_intensity; }
  uint16_t GetFlags() const { return m_flags; }
  // Acquire load: once it reads true, writes made before a release store of true to m_built are
  // visible to this thread.
  bool VerticesBuilt() const { return m_built.load(std::memory_order_acquire); }
  const fx::ParticleVertex* GetVertices() const { return m_vertices; }

  uint32_t GetPropBounds(USBox& bounds) override;
  void Draw(int32_t subPrimID) override;
  void OnDepNodeUpdate() override;
  bool LoadGfxState() override;
  void RegisterLuaClass(RIRALuaState& state) override;
  void RegisterLuaFuncs(RIRALuaState& state) override;

 protected:
  // Fixed answers for the graphics-resource hooks; OnBind and OnCreate do nothing.
  bool IsRenewable() override { return true; }
  void OnBind() override {}
  void OnClear() override;
  void OnCreate() override {}
  void OnDestroy() override;
  void OnInvalidate() override;
  bool OnLoad() override { return true; }
  bool IsValid() override { return true; }

 private:
  // Lua entry points in the lua_CFunction form; each returns the number of results it left on the
  // Lua stack.
  static int _initParticleSystem(lua_State* L);
  static int _setOffset(lua_State* L);
  static int _setTarget(lua_State* L);
  static int _setTargetOffset(lua_State* L);
  static int _setScaleFactor(lua_State* L);
  static int _start(lua_State* L);
  static int _stop(lua_State* L);
  static int _setVisible(lua_State* L);
  static int _isDead(lua_State* L);
  static int _getWorldBounds(lua_State* L);
  static int _setGroupName(lua_State* L);

  // Static so it fits the pool's plain function signature; the task can reach an instance only
  // through data.
  static void PrepareDrawTask(USThreadPool* pool, void* data);
  void Bind(KXParticleSystemData* data);
  void TakeMaterial(RIRAMaterial* material);
  void TakeTexture(RIRATexture* texture);
  void ReleaseDrawResources();
  void FreeVertices();
  void PrepareDraw();
  void BuildVertices();
  void AffirmIndexBuffer();
  void ApplyShaderVariants();
  void LoadParticleGfxState();
  float ComputeFade(const fx::Vec3& point) const;

  RIRALuaSharedPtr<KXParticleSystemData> m_data;
  fx::Handle m_instance;
  uint32_t mMaxParticleCount = 0;
  fx::ParticleVertex* m_vertices = nullptr;
  uint32_t m_indexBuffer = 0;
  fx::Vec3 m_emitterOffset;
  fx::Vec3 m_offsetRotation;
  RIRALuaSharedPtr<RIRATransform> m_target;
  fx::Vec3 m_targetOffset;
  float m_scaleFactor = 1.0f;
  fx::Vec3 m_scale{1.0f, 1.0f, 1.0f};
  fx::Vec3 m_cameraPosition;
  bool m_hasCamera = false;
  USMatrix4x4 m_viewProj;
  USHashedString m_groupName;
  float m_groupIntensity = 1.0f;
  float m_intensity = 1.0f;
  uint16_t m_flags = 0;
  RIRAMaterial* m_material = nullptr;
  RIRATexture* m_texture = nullptr;
  // Written by the preparation task: bytes of their own, apart from m_flags.
  std::atomic<bool> m_built{false};
  // Like m_built, each is its own atomic object, so loads and stores on it do not race with plain
  // accesses to the neighbouring fields.
  std::atomic<bool> m_queued{false};
  std::atomic<bool> m_done{false};
  // Intrusive list node bound to this object from construction.
  USLeanLink m_link{this};
};

#endif
