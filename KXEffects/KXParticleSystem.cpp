/*
 * A prop that simulates and draws one particle instance built from a KXParticleSystemData
 * description. The instance is owned by the particle manager, and the prop looks it up again each
 * time by its stored id. The effects singleton calls Update every simulation step; Update pushes
 * transform, target, scale and fade to the instance and starts it once requested and the transform
 * is valid. Before render QueuePrepareDraw runs PrepareDraw on the thread pool, which fills an
 * aligned vertex buffer. Draw waits for that task, builds the vertices if they are still missing,
 * and uploads a shared quad index buffer once. It then applies shader variants and device state
 * and issues one indexed draw. The m_queued and m_done atomics order the pool task against the
 * other threads.
 */
#include "KXParticleSystem.h"

#include "FxAligned.h"
#include "KXEffects.h"
#include "KXGroupIntensity.h"
#include "KXParticleSystemData.h"
#include "ParticleManager.h"
#include "ParticleVertex.h"
#include "RIRAGLCalls.h"
#include "RIRAGfxDevice.h"
#include "RIRALayer.h"
#include "RIRAMaterial.h"
#include "RIRARenderState.h"
#include "RIRATexture.h"
#include "RIRAVertexFormat.h"
#include "USThreadPool.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

namespace {

// Each particle is drawn as a quad of four vertices.
constexpr uint32_t kVertexBytesPerParticle = 4 * sizeof(fx::ParticleVertex);

fx::ParticleManager* Manager() {
  return fx::g_pParticleManager;
}

KXEffects* Effects() {
  return RIRAGlobals::GetPtr<KXEffects>();
}

fx::Vec3 Vec(const float v[3]) {
  return {v[0], v[1], v[2]};
}

// Each table's position is the enum value, and the strings are the material's permutation option
// names. Reordering them changes which shader variant is chosen.
const char* const kBillboardNames[] = {
  "BILLBOARDORIENTATION_None",       "BILLBOARDORIENTATION_CameraFacing",
  "BILLBOARDORIENTATION_Velocity",   "BILLBOARDORIENTATION_ProportionalVelocity",
  "BILLBOARDORIENTATION_FixedAxis",  "BILLBOARDORIENTATION_FixedAxisVelocity",
  "BILLBOARDORIENTATION_Radial",     "BILLBOARDORIENTATION_Rotation3D",
};
const char* const kLightingModelNames[] = {"LIGHTINGMODEL_None", "LIGHTINGMODEL_TopDown"};
const char* const kLightingNormalNames[] = {"LIGHTINGNORMAL_None", "LIGHTINGNORMAL_Facing",
                                            "LIGHTINGNORMAL_CenterToVert", "LIGHTINGNORMAL_Velocity"};
const char* const kAnimationNames[] = {"ANIMATION_None", "ANIMATION_Looping", "ANIMATION_LoopingNoBlend"};
const char* const kDisplacementNames[] = {"UVDISPLACEMENT_None", "UVDISPLACEMENT_ScreenSpaceNormalMap",
                                          "UVDISPLACEMENT_ParticleSpaceNormalMap"};

template <size_t N>
const char* NameOf(const char* const (&names)[N], uint32_t value) {
  // An out-of-range value gives null, and setSwitch then sets no switch.
  return value < N ? names[value] : nullptr;
}

}  // namespace

KXParticleSystem::KXParticleSystem() {
  RTTI_BEGIN(KXParticleSystem)
    RTTI_EXTEND(RIRAProp)
    RTTI_EXTEND(RIRAGfxResource)
  RTTI_END
  m_viewProj.Ident();
  // Without a deck the prop gives itself the mask layers gather drawables by.
  SetQueryMask(1);
  // A prop built while the singleton is absent is never registered, so it gets no Update or
  // prepare calls.
  if (KXEffects* effects = Effects()) effects->RegisterProp(m_link);
}

KXParticleSystem::~KXParticleSystem() {
  // The pool task reads this object's fields and buffers, so it must finish before anything is
  // torn down.
  WaitForPreparation();
  if (KXEffects* effects = Effects()) effects->UnregisterProp(m_link);
  m_data.Set(*this, nullptr);
  m_target.Set(*this, nullptr);
  if (fx::ParticleInstance* instance = GetInstance()) {
    // Destroy at once, so no particles linger for a prop that no longer exists.
    if (!instance->IsDead()) instance->RequestState(fx::ParticleInstance::kDestroy);
  }
  ReleaseDrawResources();
  if (m_indexBuffer) {
    // The context's end may have taken the device first.
    if (RIRAGfxDevice* device = RIRAGlobals::GetPtr<RIRAGfxDevice>()) {
      // Deletion is handed to the device's deleter queue.
      device->PushDeleter(RIRAGfxDevice::DELETE_BUFFER, m_indexBuffer);
    }
    m_indexBuffer = 0;
  }
}

fx::ParticleInstance* KXParticleSystem::GetInstance() const {
  fx::ParticleManager* manager = Manager();
  // Null when the manager is gone or the id no longer finds an instance.
  return manager ? manager->GetInstance(m_instance) : nullptr;
}

void KXParticleSystem::TakeMaterial(RIRAMaterial* material) {
  SetMaterial(material);
  m_material = material;
  // The new material needs its permutations rebuilt on the next draw.
  m_flags |= FLAG_VARIANTS_DIRTY;
}

void KXParticleSystem::TakeTexture(RIRATexture* texture) {
  SetTexture(texture);
  m_texture = texture;
}

void KXParticleSystem::InitParticleSystem(KXParticleSystemData* data) {
  // A null argument keeps the held description. Bind then refreshes the existing instance instead
  // of creating a new one.
  if (data) m_data.Set(*this, data);
  Bind(data);
}

// With a non-null argument it creates a new instance from the held description at the prop's
// current world position and rotation. With null it refreshes the current instance. Either way the
// material and texture are read from the description again.
void KXParticleSystem::Bind(KXParticleSystemData* data) {
  KXParticleSystemData* held = m_data.Get();
  if (!held) return;
  const fx::ParticleSystemValues* values = held->GetValues();
  const float* m = GetLocalToWorldMtx().m;
  fx::Vec3 position(m[9], m[10], m[11]);
  const USVec3D& rotation = GetRot();
  fx::Quat orientation = fx::QuatFromEuler(rotation.mX, rotation.mY, rotation.mZ);
  // While particles are disabled or no manager exists, no instance is made, but the material is
  // still taken.
  if (!KXEffects::AreParticlesDisabled() && Manager()) {
    if (data) {
      m_instance = Manager()->CreateInstance(values, position, orientation);
    } else {
      fx::ParticleInstance* instance = GetInstance();
      ZL_ASSERT_MSG(instance, "particleInstance");
      instance->Refresh();
    }
  }
  RIRAMaterial* material = held->GetMaterial(fx::MATERIAL);
  if (material != m_material) TakeMaterial(material);
  m_flags |= FLAG_VARIANTS_DIRTY;
  RIRATexture* texture = held->GetTexture(fx::TEXTURE);
  // Only the material gets the texture here. m_texture stays unchanged until Update sees the
  // difference and takes it.
  if (texture && m_material) m_material->SetTexture(texture);
}

float KXParticleSystem::ComputeFade(const fx::Vec3& point) const {
  const fx::ParticleSystemValues& v = *m_data.Get()->GetValues();
  float fade = 1.0f;
  // Constant fade is 1 minus the strength, clamped to [0,1].
  if (v.FADE_TYPE == fx::kFADE_Constant) {
    fade = std::min(1.0f, std::max(0.0f, 1.0f - v.FADE_STRENGTH));
  } else if (v.FADE_TYPE == fx::kFADE_CameraDistance || v.FADE_TYPE == fx::kFADE_CameraDistanceZ) {
    float range = v.FADE_DISTANCE_FAR - v.FADE_DISTANCE_NEAR;
    // If far is not beyond near, k is 0, s stays 0 and the fade is 1.
    float k = range > 0.0f ? 1.0f / range : 0.0f;
    fx::Vec3 difference = point - m_cameraPosition;
    float d = v.FADE_TYPE == fx::kFADE_CameraDistanceZ ? std::fabs(difference.z) : difference.Length();
    // Linear between near and far. For example near 10, far 30, strength 0.5 and d = 20 give s =
    // 0.5 and fade 0.75.
    float s = std::min(1.0f, std::max(0.0f, (d - v.FADE_DISTANCE_NEAR) * k));
    fade = 1.0f - s * v.FADE_STRENGTH;
  }
  // With FADE_DIRECTION false the result flips, so the example gives 0.25.
  return v.FADE_DIRECTION ? fade : 1.0f - fade;
}

// Without a camera the camera position is the origin, and the bounds are
// not pushed behind it.
void KXParticleSystem::Update(float) {
  // No pool task may read the fields that this update is about to change.
  WaitForPreparation();
  KXEffects* effects = Effects();
  m_hasCamera = effects && effects->HasCamera();
  // The camera position feeds the fade, the bounds clamp and the vertex generation.
  m_cameraPosition = m_hasCamera ? effects->GetCameraPosition() : fx::Vec3();
  RIRAProp* owner = GetOwner();
  RIRALayer* layer = owner ? owner->AsType<RIRALayer>() : nullptr;
  if (layer) {
    // The view-projection of the owning layer is later handed to vertex generation. Without a
    // layer the identity is used.
    m_viewProj = layer->GetViewProjMtx();
  } else {
    m_viewProj.Ident();
  }
  float fade = 1.0f;
  fx::ParticleInstance* instance = GetInstance();
  KXParticleSystemData* data = m_data.Get();
  // A start waits for the first dependency update to mark the transform valid, so the instance
  // does not start at a stale position.
  bool canStart = (m_flags & FLAG_START_REQUESTED) && !(m_flags & FLAG_STARTED) && (m_flags & FLAG_TRANSFORM_VALID);
  if (instance && data) {
    // The description's changed marker is cleared one step after the rebuild. For a whole step
    // other props bound to the same description still see the change.
    if (m_flags & FLAG_REBUILT) {
      m_flags &= ~FLAG_REBUILT;
      data->ClearChanged();
    }
    if (data->HasChanged()) {
      m_flags |= FLAG_REBUILT;
      // A rebuild drops material, texture and vertices. Bind(nullptr) refreshes the instance, and
      // the lines below take the material and texture again.
      ReleaseDrawResources();
      Bind(nullptr);
      instance = GetInstance();
      ZL_ASSERT_MSG(instance, "particleInstance");
    }
    const fx::ParticleSystemValues& v = *data->GetValues();
    // Material and texture are compared every step, so changes to the description reach the prop.
    if (data->GetMaterial(fx::MATERIAL) != m_material) TakeMaterial(data->GetMaterial(fx::MATERIAL));
    if (data->GetTexture(fx::TEXTURE) != m_texture) {
      TakeTexture(data->GetTexture(fx::TEXTURE));
      if (m_material) m_material->SetTexture(m_texture);
    }
    USVec3D point;
    point.Init(m_emitterOffset.x, m_emitterOffset.y, m_emitterOffset.z);
    // The emitter offset is given in the prop's local space and moved into world space here.
    GetLocalToWorldMtx().Transform(point);
    fx::Vec3 world(point.mX, point.mY, point.mZ);
    const USVec3D& rotation = GetRot();
    fx::Quat orientation = fx::QuatFromEuler(rotation.mX + m_offsetRotation.x, rotation.mY + m_offsetRotation.y,
                                             rotation.mZ + m_offsetRotation.z);
    // Positions enter the instance in particle space, scaled by kWorldToParticle.
    instance->SetTransform(world * fx::kWorldToParticle, orientation);
    // Only whether a target is set and the offset are passed here.
    instance->SetTarget(m_target.Get() != nullptr, m_targetOffset * fx::kWorldToParticle);
    fx::Vec3 scale(1.0f, 1.0f, 1.0f);
    // Local mode uses the prop's own scale. World mode uses the lengths of the matrix's three
    // basis columns times m_scaleFactor. For example, a basis column (2,0,0) with factor 0.5 gives
    // 1. Other modes use 1. Only world mode applies m_scaleFactor.
    if (v.INHERIT_SCALE_TYPE == fx::kINHERITSCALE_Local) {
      const USVec3D& local = GetScl();
      scale = {local.mX, local.mY, local.mZ};
    } else if (v.INHERIT_SCALE_TYPE == fx::kINHERITSCALE_World) {
      const float* m = GetLocalToWorldMtx().m;
      scale = fx::Vec3(fx::Vec3(m[0], m[1], m[2]).Length(), fx::Vec3(m[3], m[4], m[5]).Length(),
                       fx::Vec3(m[6], m[7], m[8]).Length()) *
              m_scaleFactor;
    }
    // Kept for the g_vScale value set when drawing.
    m_scale = scale;
    instance->SetScale(scale);
    if (canStart) {
      instance->Start();
      m_flags &= ~(FLAG_START_REQUESTED | FLAG_STOPPED);
      m_flags |= FLAG_STARTED;
    }
    if (m_flags & FLAG_STARTED) {
      USBox bounds;
      uint32_t status = GetWorldBounds(bounds);
      // While started, the prop's bounds follow the instance every step.
      UpdateBounds(bounds, status);
    }
    fade = ComputeFade(world);
  } else if (canStart && data && !KXEffects::AreParticlesDisabled()) {
    // No instance yet, for example because particles were disabled when the description was bound.
    // Bind makes one, and the start happens on a later Update.
    Bind(data);
  }
  // A zero intensity, from the group or the fade, makes PrepareDraw and Draw skip the prop.
  m_intensity = m_groupIntensity * fade;
  // Forces a fresh vertex build this frame. The task has already finished (see the wait above), so
  // clearing m_queued lets later waits return at once.
  m_built.store(false, std::memory_order_relaxed);
  m_queued.store(false, std::memory_order_relaxed);
}

void KXParticleSystem::SetGroupIntensity(const KXGroupIntensity& group, float value) {
  // Only a group whose hash matches this prop's group name affects it.
  if (group.mName.GetHash() == m_groupName.GetHash()) m_groupIntensity = value;
}

// A prop whose instance is gone (stopped all at once) starts again.
void KXParticleSystem::Start() {
  fx::ParticleInstance* instance = GetInstance();
  // A prop that is started and whose instance is alive is left alone.
  if ((m_flags & FLAG_STARTED) && instance && !instance->IsDead()) return;
  m_flags &= ~FLAG_STARTED;
  m_flags |= FLAG_START_REQUESTED;
  ForceUpdate();
}

void KXParticleSystem::Stop(bool immediately) {
  // An immediate stop destroys the instance. Otherwise the instance goes to stopping.
  m_flags = immediately ? (m_flags | FLAG_STOP_IMMEDIATELY) : (m_flags & ~FLAG_STOP_IMMEDIATELY);
  if (fx::ParticleInstance* instance = GetInstance()) {
    if (!instance->IsDead()) {
      instance->RequestState((m_flags & FLAG_STOP_IMMEDIATELY) ? fx::ParticleInstance::kDestroy
                                                                : fx::ParticleInstance::kStopping);
    }
    m_flags &= ~FLAG_STOP_IMMEDIATELY;
    m_flags |= FLAG_STOPPED;
  }
  m_flags &= ~FLAG_STARTED;
}

bool KXParticleSystem::IsDead() const {
  fx::ParticleInstance* instance = GetInstance();
  // Disabled particles count as dead, so scripts waiting for the end move on.
  return !instance || instance->IsDead() || KXEffects::AreParticlesDisabled();
}

uint32_t KXParticleSystem::GetWorldBounds(USBox& bounds) const {
  fx::ParticleInstance* instance = GetInstance();
  // Without an instance, a start, or live particles, the prop reports global bounds.
  if (!instance || !(m_flags & FLAG_STARTED) || instance->GetActiveParticles() == 0) return BOUNDS_GLOBAL;
  const fx::Box& box = instance->GetBounds();
  fx::Vec3 lo = box.min * fx::kParticleToWorld, hi = box.max * fx::kParticleToWorld;
  if (m_hasCamera) {
    // With a camera, depth is clamped to one unit below the camera's z. For example camera z 10
    // turns a box z of 12 into 9.
    float limit = m_cameraPosition.z - 1.0f;
    lo.z = std::min(lo.z, limit);
    hi.z = std::min(hi.z, limit);
  }
  bounds.Init(lo.x, hi.y, hi.x, lo.y, lo.z, hi.z);
  bounds.Bless();
  return BOUNDS_OK;
}

uint32_t KXParticleSystem::GetPropBounds(USBox& bounds) {
  // The world bounds are moved into the prop's local space; the failure statuses pass through
  // unchanged.
  uint32_t status = GetWorldBounds(bounds);
  if (status != BOUNDS_OK) return status;
  const USAffine3D& toLocal = GetWorldToLocalMtx();
  USVec3D lo = bounds.mMin, hi = bounds.mMax;
  toLocal.Transform(lo);
  toLocal.Transform(hi);
  bounds.mMin = lo;
  bounds.mMax = hi;
  bounds.Bless();
  return status;
}

void KXParticleSystem::OnDepNodeUpdate() {
  RIRAProp::OnDepNodeUpdate();
  // Marks the transform as valid, which Update requires before a requested start.
  m_flags |= FLAG_TRANSFORM_VALID;
}

void KXParticleSystem::QueuePrepareDraw(USThreadPool& pool) {
  WaitForPreparation();
  // m_done is cleared before m_queued is published. Otherwise a waiter could see queued with a
  // stale done value and skip the wait.
  m_done.store(false, std::memory_order_relaxed);
  m_queued.store(true, std::memory_order_release);
  pool.PushTask(PrepareDrawTask, this);
}

void KXParticleSystem::WaitForPreparation() const {
  // Returns at once when nothing is queued. Otherwise it yields until the pool task reports done.
  if (!m_queued.load(std::memory_order_acquire)) return;
  while (!m_done.load(std::memory_order_acquire)) std::this_thread::yield();
}

void KXParticleSystem::PrepareDrawTask(USThreadPool*, void* data) {
  KXParticleSystem* self = static_cast<KXParticleSystem*>(data);
  self->PrepareDraw();
  // The release store publishes the built vertices to the acquire load in WaitForPreparation.
  self->m_done.store(true, std::memory_order_release);
}

void KXParticleSystem::PrepareDraw() {
  fx::ParticleInstance* instance = GetInstance();
  // The !(x > 0) test also skips a NaN intensity.
  if (!instance || !(m_intensity > 0.0f) || KXEffects::AreParticlesDisabled() || !IsVisible()) return;
  int32_t state = instance->GetState();
  if (state == fx::ParticleInstance::kRunning || state == fx::ParticleInstance::kStopping) BuildVertices();
}

void KXParticleSystem::FreeVertices() {
  fx::AlignedFree(m_vertices);
  m_vertices = nullptr;
}

void KXParticleSystem::BuildVertices() {
  fx::ParticleInstance* instance = GetInstance();
  uint32_t capacity = instance ? instance->GetMaxParticles() : 0;
  // Reallocate when the instance's capacity changes. Capacity is rounded up to a multiple of four
  // particles; 10 becomes 12, that is 48 vertices. The index buffer is sized by mMaxParticleCount,
  // so it must be uploaded again.
  if (!m_vertices || capacity != mMaxParticleCount) {
    mMaxParticleCount = capacity;
    FreeVertices();
    m_vertices = static_cast<fx::ParticleVertex*>(fx::AlignedAlloc(((capacity + 3) & ~3u) * kVertexBytesPerParticle));
    m_flags &= ~FLAG_INDICES_UPLOADED;
    m_built.store(false, std::memory_order_relaxed);
  }
  // A build already done this frame, by the pool task or an earlier call, is kept.
  if (m_built.load(std::memory_order_relaxed)) return;
  const fx::ParticleSystemValues* values = instance ? instance->GetValues() : nullptr;
  ZL_ASSERT_MSG(instance && values, "particleInstance && data");
  // The emitter position relative to the camera, both in particle space.
  fx::Vec3 relative = instance->GetEmitterPosition() - m_cameraPosition * fx::kWorldToParticle;
  fx::GenerateParticleVertices(values, instance->GetParticles(), fx::sm_varianceScaleLut,
                               instance->GetActiveParticles(), instance->GetEmitterPosition(), 1.0f, relative,
                               m_viewProj.m, m_intensity, m_vertices);
  m_built.store(true, std::memory_order_release);
}

void KXParticleSystem::AffirmIndexBuffer() {
  if (!m_indexBuffer) {
    RIRAGL().GenBuffers(1, &m_indexBuffer);
    m_flags &= ~FLAG_INDICES_UPLOADED;
  }
  if (m_flags & FLAG_INDICES_UPLOADED) return;
  ZL_ASSERT(mMaxParticleCount > 0);
  // Six indices per quad as two triangles. For example particle 1 gives 4,5,6,6,7,4. These 16-bit
  // indices hold vertex numbers up to 65535, which is 16384 particles.
  std::vector<uint16_t> indices(static_cast<size_t>(mMaxParticleCount) * 6);
  for (uint32_t i = 0; i < mMaxParticleCount; ++i) {
    uint16_t c = static_cast<uint16_t>(4 * i);
    const uint16_t quad[6] = {c, static_cast<uint16_t>(c + 1), static_cast<uint16_t>(c + 2),
                              static_cast<uint16_t>(c + 2), static_cast<uint16_t>(c + 3), c};
    std::copy(quad, quad + 6, indices.begin() + static_cast<long>(i) * 6);
  }
  RIRARenderState::SetBufferBinding(GL_ELEMENT_ARRAY_BUFFER, m_indexBuffer);
  // The size is in bytes, two for each index.
  RIRARenderState::BufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<intptr_t>(indices.size() * 2), indices.data(),
                              GL_STATIC_DRAW);
  RIRARenderState::SetBufferBinding(GL_ELEMENT_ARRAY_BUFFER, 0);
  m_flags |= FLAG_INDICES_UPLOADED;
}

void KXParticleSystem::ApplyShaderVariants() {
  const fx::ParticleSystemValues& v = *m_data.Get()->GetValues();
  RIRAMaterial& material = *m_material;
  // Permutations and fixed values are rebuilt only after the material or description changed.
  // Scale and emitter position below are set on every draw.
  if (m_flags & FLAG_VARIANTS_DIRTY) {
    m_flags &= ~FLAG_VARIANTS_DIRTY;
    material.ResetPermutationState();
    float rotation = v.INITIAL_ROTATION[0] * v.INITIAL_ROTATION[0] + v.INITIAL_ROTATION[1] * v.INITIAL_ROTATION[1];
    // The squared length of the first two initial rotation values, or a rotation speed or flow
    // rotation, turns the ROTATION flag on.
    if (rotation > 0.00001f || v.ROTATION_SPEED.Reaches() || v.GOAL_USE_FLOW_ROTATION) {
      material.SetPermutationFlag(USHashedString("ROTATION"), true);
    }
    auto setSwitch = [&](const char* name, const char* option) {
      if (option) material.SetPermutationSwitch(USHashedString(name), USHashedString(option));
    };
    // Value 0 leaves each switch at the material's reset state.
    if (v.BILLBOARD_ORIENTATION) setSwitch("BILLBOARDORIENTATION", NameOf(kBillboardNames, v.BILLBOARD_ORIENTATION));
    if (v.LIGHTING_MODEL) {
      setSwitch("LIGHTINGMODEL", NameOf(kLightingModelNames, v.LIGHTING_MODEL));
      setSwitch("LIGHTINGNORMAL", NameOf(kLightingNormalNames, v.LIGHTING_NORMAL));
    }
    if (v.ANIMATION_TYPE) setSwitch("ANIMATION", NameOf(kAnimationNames, v.ANIMATION_TYPE));
    if (v.UVDISPLACEMENT_TYPE) setSwitch("UVDISPLACEMENT", NameOf(kDisplacementNames, v.UVDISPLACEMENT_TYPE));
    material.SetVec2Value(USHashedString("g_vParticlePivot"), {v.PIVOT_LOCATION[0], v.PIVOT_LOCATION[1]});
    // 3 is the ProportionalVelocity orientation in the name table.
    if (v.BILLBOARD_ORIENTATION == 3) {
      material.SetVec2Value(USHashedString("g_vProportionalVelocity"),
                            {v.PROPORTIONAL_VELOCITY[0], v.PROPORTIONAL_VELOCITY[1]});
    }
    // 4 and 5 are the two fixed-axis orientations.
    if (v.BILLBOARD_ORIENTATION == 4 || v.BILLBOARD_ORIENTATION == 5) {
      fx::Vec3 n = Vec(v.BILLBOARD_AXIS);
      n.Normalize();
      fx::Vec3 up(0.0f, 1.0f, 0.0f);
      // An axis close to y would make the cross product with up nearly zero, so up is tilted
      // first.
      if (std::fabs(n.y) > 0.9999f) {
        up = {0.0f, 1.0f, 0.1f};
        up.Normalize();
      }
      // side is perpendicular to both the axis and up, and billboardUp is perpendicular to the
      // axis and side.
      fx::Vec3 side = fx::Cross(n, up), billboardUp = fx::Cross(n, side);
      material.SetVec3Value(USHashedString("g_vBillboardNormal"), {n.x, n.y, n.z});
      material.SetVec3Value(USHashedString("g_vBillboardUp"), {billboardUp.x, billboardUp.y, billboardUp.z});
    }
    // 7 is Rotation3D, and the factor turns degrees into radians.
    if (v.BILLBOARD_ORIENTATION == 7) material.SetFloatValue(USHashedString("g_fParticle3DRotation"), v.ROTATION_3D * 0.017453292f);
    if (v.LIGHTING_MODEL) {
      fx::Vec3 top = Vec(v.LIGHT_COLOR_TOP) * v.LIGHT_COLOR_TOP_INTENSITY;
      fx::Vec3 bottom = Vec(v.LIGHT_COLOR_BOTTOM) * v.LIGHT_COLOR_BOTTOM_INTENSITY;
      material.SetVec3Value(USHashedString("g_vLightColorTop"), {top.x, top.y, top.z});
      material.SetVec3Value(USHashedString("g_vLightColorBottom"), {bottom.x, bottom.y, bottom.z});
    }
    if (v.ANIMATION_TYPE) {
      material.SetVec3Value(USHashedString("g_ParticleAnimFrames"),
                            {v.m_animationFrames[0], v.m_animationFrames[1], v.m_animationFrames[2]});
    }
  }
  material.SetVec3Value(USHashedString("g_vScale"), {m_scale.x, m_scale.y, m_scale.z});
  const fx::Vec3& emitter = GetInstance()->GetEmitterPosition();
  material.SetVec3Value(USHashedString("g_vParticleToWorld"), {emitter.x, emitter.y, emitter.z});
}

// As the prop's own state load, without a deck: the particles are the item.
void KXParticleSystem::LoadParticleGfxState() {
  RIRAGfxDevice* device = RIRAGfxDevice::Get();
  // With a shaded material, the material supplies texture, color, culling, depth and blend, and
  // the prop's values are passed to each getter. Otherwise the prop's texture, color and blend
  // mode are used.
  if (m_material && m_material->HasShader()) {
    device->SetShader(nullptr, false);
    device->SetTextureOrNone(m_material->GetTexture(m_texture));
    device->SetPenColor(m_material->GetColor(GetFinalColor()));
    device->SetCullFunc(m_material->GetCullMode(0));
    device->SetDepthFunc(m_material->GetDepthTest(0));
    device->SetDepthMask(m_material->GetDepthWrite(false));
    device->SetBlendMode(m_material->GetBlendMode(GetBlendMode()));
    device->SetGfxState(m_material);
  } else {
    device->SetTextureOrNone(m_texture);
    device->SetPenColor(GetFinalColor());
    device->SetBlendMode(GetBlendMode());
  }
}

bool KXParticleSystem::LoadGfxState() {
  LoadParticleGfxState();
  return false;
}

// A deck set on the prop plays no part: the particles are drawn as always.
void KXParticleSystem::Draw(int32_t) {
  if (KXEffects::AreParticlesDisabled()) return;
  fx::ParticleInstance* instance = GetInstance();
  if (!IsVisible() || !(m_intensity > 0.0f) || !instance || !m_data.Get()) return;
  int32_t state = instance->GetState();
  if (state != fx::ParticleInstance::kRunning && state != fx::ParticleInstance::kStopping) return;
  // A graphics resource that cannot be bound draws nothing this frame.
  if (!RIRAGfxResource::Bind()) return;
  // If the pool task already built the vertices, BuildVertices returns at once.
  WaitForPreparation();
  BuildVertices();
  AffirmIndexBuffer();
  uint32_t active = instance->GetActiveParticles();
  ZL_ASSERT_MSG(active <= mMaxParticleCount, "numActiveParticles <= maxNumParticles");
  // Six indices for each particle. For example 100 active particles give 600.
  uint32_t count = std::min(active, mMaxParticleCount) * 6;
  if (count == 0) return;
  RIRAGfxDevice* device = RIRAGfxDevice::Get();
  device->UnbindVertexFormat();
  if (m_material) ApplyShaderVariants();
  LoadParticleGfxState();
  // Without tint, the pen is white.
  if (!m_data.Get()->GetValues()->USE_TINT) device->SetPenColorRGBA(1.0f, 1.0f, 1.0f, 1.0f);
  device->SetVertexFormatBuffer(Effects()->GetVertexFormat(), m_vertices, false);
  // The view-projection went into vertex generation instead of the device transforms.
  device->ResetVertexTransform(RIRAGfxDevice::VTX_WORLD_TRANSFORM);
  device->ResetUVTransform();
  RIRARenderState::SetBufferBinding(GL_ELEMENT_ARRAY_BUFFER, m_indexBuffer);
  if (device->CanDraw()) {
    device->BeginDrawCall("KXParticleSystem::Draw");
    RIRARenderState::ApplyState();
    RIRAGL().DrawElements(GL_TRIANGLES, static_cast<GLsizei>(count), GL_UNSIGNED_SHORT, nullptr);
    device->EndDrawCall();
  }
  // Unbinding afterwards keeps this index buffer out of later draws.
  RIRARenderState::SetBufferBinding(GL_ELEMENT_ARRAY_BUFFER, 0);
  device->UnbindVertexFormat();
}

void KXParticleSystem::ReleaseDrawResources() {
  if (m_material) {
    SetMaterial(nullptr);
    m_material = nullptr;
    // The next material has to rebuild its permutations.
    m_flags |= FLAG_VARIANTS_DIRTY;
  }
  if (m_texture) {
    SetTexture(nullptr);
    m_texture = nullptr;
  }
  FreeVertices();
}

void KXParticleSystem::OnClear() {
  FreeVertices();
}

void KXParticleSystem::OnDestroy() {
  // The buffer is deleted at once through the render state while the context is still alive.
  if (m_indexBuffer) RIRARenderState::DeleteBuffers(1, &m_indexBuffer);
  m_indexBuffer = 0;
  FreeVertices();
}

void KXParticleSystem::OnInvalidate() {
  // After invalidation the old name is forgotten. The next draw generates a new buffer and uploads
  // the indices again.
  m_indexBuffer = 0;
  FreeVertices();
}

void KXParticleSystem::RegisterLuaClass(RIRALuaState& state) {
  RIRAProp::RegisterLuaClass(state);
}

void KXParticleSystem::RegisterLuaFuncs(RIRALuaState& state) {
  RIRAProp::RegisterLuaFuncs(state);
  RIRAGfxResource::RegisterLuaFuncs(state);
  // The method names Lua sees, added to the ones of the base classes.
  static const luaL_Reg kFunctions[] = {
    {"initParticleSystem", _initParticleSystem},
    {"setOffset", _setOffset},
    {"setTarget", _setTarget},
    {"setTargetOffset", _setTargetOffset},
    {"setScaleFactor", _setScaleFactor},
    {"start", _start},
    {"stop", _stop},
    {"setVisible", _setVisible},
    {"isDead", _isDead},
    {"getWorldBounds", _getWorldBounds},
    {"setGroupName", _setGroupName},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

namespace {

KXParticleSystem* Self(RIRALuaState& state, const char* signature) {
  // On a signature mismatch no object is returned, and each wrapper then does nothing.
  if (!state.CheckParams(1, signature)) return nullptr;
  return state.GetLuaObject<KXParticleSystem>(1, true);
}

}  // namespace

// An argument that is not a description is ignored.
int KXParticleSystem::_initParticleSystem(lua_State* L) {
  RIRALuaState state(L);
  KXParticleSystem* self = Self(state, "UU");
  if (!self) return 0;
  KXParticleSystemData* data = state.GetLuaObject<KXParticleSystemData>(2, true);
  if (data) self->InitParticleSystem(data);
  return 0;
}

int KXParticleSystem::_setOffset(lua_State* L) {
  RIRALuaState state(L);
  KXParticleSystem* self = Self(state, "UNNN");
  if (!self) return 0;
  // Position offset and rotation offset each default to 0 when missing.
  self->m_emitterOffset = {state.GetValue<float>(2, 0.0f), state.GetValue<float>(3, 0.0f), state.GetValue<float>(4, 0.0f)};
  self->m_offsetRotation = {state.GetValue<float>(5, 0.0f), state.GetValue<float>(6, 0.0f), state.GetValue<float>(7, 0.0f)};
  return 0;
}

int KXParticleSystem::_setTarget(lua_State* L) {
  RIRALuaState state(L);
  KXParticleSystem* self = Self(state, "UU");
  if (self) self->m_target.Set(*self, state.GetLuaObject<RIRATransform>(2, true));
  return 0;
}

int KXParticleSystem::_setTargetOffset(lua_State* L) {
  RIRALuaState state(L);
  KXParticleSystem* self = Self(state, "UNNN");
  if (!self) return 0;
  self->m_targetOffset = {state.GetValue<float>(2, 0.0f), state.GetValue<float>(3, 0.0f), state.GetValue<float>(4, 0.0f)};
  return 0;
}

int KXParticleSystem::_setScaleFactor(lua_State* L) {
  RIRALuaState state(L);
  // A missing factor becomes 1. It is used only by the world inherit-scale mode.
  if (KXParticleSystem* self = Self(state, "U")) self->m_scaleFactor = state.GetValue<float>(2, 1.0f);
  return 0;
}

int KXParticleSystem::_start(lua_State* L) {
  RIRALuaState state(L);
  if (KXParticleSystem* self = Self(state, "U")) self->Start();
  return 0;
}

int KXParticleSystem::_stop(lua_State* L) {
  RIRALuaState state(L);
  // A missing second argument means a gradual stop.
  if (KXParticleSystem* self = Self(state, "U")) self->Stop(state.GetValue<bool>(2, false));
  return 0;
}

int KXParticleSystem::_setVisible(lua_State* L) {
  RIRALuaState state(L);
  if (KXParticleSystem* self = Self(state, "UB")) self->SetVisible(state.GetValue<bool>(2, true));
  return 0;
}

int KXParticleSystem::_isDead(lua_State* L) {
  RIRALuaState state(L);
  KXParticleSystem* self = Self(state, "U");
  if (!self) return 0;
  lua_pushboolean(L, self->IsDead());
  return 1;
}

int KXParticleSystem::_getWorldBounds(lua_State* L) {
  RIRALuaState state(L);
  KXParticleSystem* self = Self(state, "U");
  if (!self) return 0;
  USBox bounds;
  // Nothing is returned when the prop has no bounds of its own.
  if (self->GetWorldBounds(bounds) != BOUNDS_OK) return 0;
  const float values[6] = {bounds.mMin.mX, bounds.mMin.mY, bounds.mMin.mZ,
                           bounds.mMax.mX, bounds.mMax.mY, bounds.mMax.mZ};
  for (float value : values) lua_pushnumber(L, value);
  return 6;
}

int KXParticleSystem::_setGroupName(lua_State* L) {
  RIRALuaState state(L);
  KXParticleSystem* self = Self(state, "US");
  // The prop's group intensity keeps its old value until the newly named group is next handed out.
  if (self) self->m_groupName = USHashedString(state.GetValue<const char*>(2, ""));
  return 0;
}
