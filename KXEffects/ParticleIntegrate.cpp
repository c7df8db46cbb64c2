/*
 * Advances every live particle of one instance by a time step, drops those whose normalised age
 * reaches 1, and packs the survivors to the front of the record array while growing a bounding box
 * around them. IntegrateParticles works out the emitter-level force, drag and position shift once.
 * It pads the array with four dead records, then passes the same IntegrateParams to either a
 * one-record-at-a-time path or a four-wide SSE path. Both paths run the shared IntegrateFields
 * template on float or F4 lanes, so the physics is written once; they differ only in how records
 * are loaded, tested and stored.
 */
#include "FxLanes.h"
#include "ParticleInstance.h"
#include "zl_util.h"

#include <algorithm>
#include <cstring>

namespace fx {

namespace {

// Per-call constants shared by every particle; force and drag already include the dt factor, and
// shift is the emitter's displacement in particle space.
struct IntegrateParams {
  const ParticleSystemValues* values;
  float dt;
  Vec3 force, drag, shift;
  float inheritFloor;
};

// One particle's fields; hash stays as its bits.
template <typename F>
struct Fields {
  // The order must match the first twelve floats of ParticleRecord, because both paths copy or
  // load records straight into this layout.
  F px, py, pz, age, vx, vy, vz, rot, size, height, hash, inverse;
};

// Advances the fields and returns the particle's normalised age and extent.
template <typename F>
void IntegrateFields(const IntegrateParams& k, Fields<F>& f, F varSize, F varHeight, F varRotation, F& t, F& extent) {
  const ParticleSystemValues& v = *k.values;
  F dt = Splat(t, k.dt);
  F one = Splat(t, 1.0f);
  f.age = f.age + dt;
  // t is the normalised age, and callers drop a particle unless |t| < 1; for example age 0.5, dt
  // 0.1 and inverse 2 give t = 1.2.
  t = f.age * f.inverse;
  // Force is added before drag scales the velocity, so with force 0 and drag 0.1 a velocity of 10
  // becomes 9 in this step.
  f.vx = (f.vx + Splat(t, k.force.x)) * (one - Splat(t, k.drag.x));
  f.vy = (f.vy + Splat(t, k.force.y)) * (one - Splat(t, k.drag.y));
  f.vz = (f.vz + Splat(t, k.force.z)) * (one - Splat(t, k.drag.z));
  F t6 = t * t * t * t * t * t;
  // s blends t toward t^6 by INHERIT_TRANSFORM_RATE and is clamped to [0,1]; at rate 10 and t =
  // 0.5 the sum is 0.5 + (0.015625 - 0.5) * 10, about -4.34, which clamps to 0.
  F s = Clamp01(t + (t6 - t) * Splat(t, v.INHERIT_TRANSFORM_RATE));
  F floor = Splat(t, k.inheritFloor);
  // inherit runs from the floor at s = 0 to INHERIT_TRANSFORM at s = 1, and the position takes
  // shift times 1 - inherit; with INHERIT_TRANSFORM 0.25 the floor is 1, so a young particle takes
  // none of the shift and a fully aged one takes 0.75 of it.
  F inherit = floor + s * (Splat(t, v.INHERIT_TRANSFORM) - floor);
  F weight = one - inherit;
  f.px = f.px + f.vx * dt + Splat(t, k.shift.x) * weight;
  f.py = f.py + f.vy * dt + Splat(t, k.shift.y) * weight;
  f.pz = f.pz + f.vz * dt + Splat(t, k.shift.z) * weight;
  // Size, height and rotation speed are sampled from curves at t, each with the particle's own
  // variance value.
  f.size = EvaluateCurve(v.SIZE, t, varSize);
  f.height = EvaluateCurve(v.Y_SCALE_FACTOR, t, varHeight);
  f.rot = f.rot + EvaluateCurve(v.ROTATION_SPEED, t, varRotation) * dt;
  // The half-size used for bounds covers both the width and the height-scaled extent.
  extent = Max(Abs(f.size), Abs(f.size * f.height));
}

// Reads the entry picked by the low seven bits of the hash plus a slot offset; the integrators use
// slots 3, 4 and 5 for size, height and rotation speed.
float Variance(uint32_t hash, uint32_t slot) {
  return sm_varianceScaleLut[(hash & 127u) + slot];
}

// Four-lane form for the SSE path, where lane k uses hashes[k].
F4 Variance4(const uint32_t hashes[4], uint32_t slot) {
  return _mm_setr_ps(Variance(hashes[0], slot), Variance(hashes[1], slot), Variance(hashes[2], slot),
                     Variance(hashes[3], slot));
}

// Widens the box to enclose a cube of half-width extent around the point.
void GrowBounds(Box& bounds, float x, float y, float z, float extent) {
  bounds.min = {Min(x - extent, bounds.min.x), Min(y - extent, bounds.min.y), Min(z - extent, bounds.min.z)};
  bounds.max = {Max(x + extent, bounds.max.x), Max(y + extent, bounds.max.y), Max(z + extent, bounds.max.z)};
}

// Reduces four per-lane minima to one value; HorizontalMax below does the same for maxima.
float HorizontalMin(__m128 v) {
  alignas(16) float lanes[4];
  _mm_store_ps(lanes, v);
  return std::min(std::min(lanes[0], lanes[1]), std::min(lanes[2], lanes[3]));
}

float HorizontalMax(__m128 v) {
  alignas(16) float lanes[4];
  _mm_store_ps(lanes, v);
  return std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
}

}  // namespace

void ParticleInstance::IntegrateParticles(ParticleRecord* records, float dt, bool scalar) {
  // With no live particles the records are left untouched and the stored bounds are not updated.
  if (m_activeParticles == 0) return;
  const ParticleSystemValues& v = *m_systemData;
  // Four dead sentinel records follow the live ones: age 1.1 with inverse lifetime 1 gives t above
  // 1 after any non-negative dt, so the rounded-up last group never keeps them. The array must
  // hold at least m_activeParticles + 4 records.
  for (uint32_t i = m_activeParticles; i < m_activeParticles + 4u; ++i) {
    records[i].m_age = 1.1f;
    records[i].m_inverseLifetime = 1.0f;
    records[i].m_hash = 0;
  }
  // Emitter-level curves are sampled at the emitter's clamped progress, using this instance's
  // random values.
  float te = Clamp01(m_emitterTime / m_emitterDuration);
  Vec3 force = Vec3(v.GLOBAL_FORCE_X.Evaluate(te, m_forceRandom[0]), v.GLOBAL_FORCE_Y.Evaluate(te, m_forceRandom[1]),
                    v.GLOBAL_FORCE_Z.Evaluate(te, m_forceRandom[2])) * dt;
  Vec3 drag = Vec3(v.GLOBAL_DRAG_X.Evaluate(te, m_dragRandom[0]), v.GLOBAL_DRAG_Y.Evaluate(te, m_dragRandom[1]),
                   v.GLOBAL_DRAG_Z.Evaluate(te, m_dragRandom[2])) * dt;
  // An axis scaled to nothing has no particle-space movement to undo.
  Vec3 moved = m_prevEmitterPosition - m_emitterPosition, shift;
  // moved runs from the current emitter position back to the previous one and is divided by scale
  // per axis; moved x 2 with scale 0.5 gives 4, while a scale within kEpsilon of zero gives 0.
  for (int k = 0; k < 3; ++k) {
    float scale = (&m_scale.x)[k];
    (&shift.x)[k] = std::fabs(scale) > kEpsilon ? (&moved.x)[k] / scale : 0.0f;
  }
  // A positive INHERIT_TRANSFORM makes young particles follow the emitter fully (floor 1);
  // otherwise the floor equals it, so inherit does not change with age.
  float inheritFloor = v.INHERIT_TRANSFORM > 0.0f ? 1.0f : v.INHERIT_TRANSFORM;
  uint32_t written = 0;
  Box bounds;
  if (scalar) {
    IntegrateScalar(records, dt, force, drag, shift, inheritFloor, written, bounds);
  } else {
    IntegrateVector(records, dt, force, drag, shift, inheritFloor, written, bounds);
  }
  m_particleBounds = bounds;
  // Packing can only keep or drop records, so a count that grows is reported.
  if (written > m_activeParticles) {
    zl_printf("Update increased active count! %i (%i) to %i, %s", m_activeParticles, m_activeParticles, written,
              "<N/A>");
  }
  ZL_ASSERT_MSG(written < m_maxParticles, "nActive < m_maxParticles");
  // The new count is narrowed to 16 bits.
  m_activeParticles = static_cast<uint16_t>(written);
}

void ParticleInstance::IntegrateScalar(ParticleRecord* records, float dt, const Vec3& force, const Vec3& drag,
                                       const Vec3& shift, float inheritFloor, uint32_t& written, Box& bounds) {
  IntegrateParams params{m_systemData, dt, force, drag, shift, inheritFloor};
  // Works over whole groups of four so it visits the same records as the vector path, including up
  // to three sentinels.
  uint32_t groups = (m_activeParticles + 3u) / 4u;
  for (uint32_t i = 0; i < groups * 4u; ++i) {
    ParticleRecord& r = records[i];
    Fields<float> f;
    std::memcpy(&f, &r, sizeof(f));
    float t = 0.0f, extent = 0.0f;
    IntegrateFields(params, f, Variance(r.m_hash, 3), Variance(r.m_hash, 4), Variance(r.m_hash, 5), t, extent);
    // The negated test also drops a NaN t.
    if (!(Abs(t) < 1.0f)) continue;
    // written never exceeds i, so each packed copy lands on a record that has already been read.
    std::memcpy(&records[written++], &f, sizeof(f));
    GrowBounds(bounds, f.px, f.py, f.pz, extent);
  }
}

// Groups of four records are transposed so that each register holds one
// field of four particles; a group whose particles all live is stored whole.
void ParticleInstance::IntegrateVector(ParticleRecord* records, float dt, const Vec3& force, const Vec3& drag,
                                       const Vec3& shift, float inheritFloor, uint32_t& written, Box& bounds) {
  IntegrateParams params{m_systemData, dt, force, drag, shift, inheritFloor};
  uint32_t groups = (m_activeParticles + 3u) / 4u;
  __m128 zero = _mm_setzero_ps();
  __m128 minX = zero, minY = zero, minZ = zero, maxX = zero, maxY = zero, maxZ = zero;
  for (uint32_t g = 0; g < groups; ++g) {
    // Each record is twelve floats, so a group spans 48 floats; the two prefetches reach into the
    // next group.
    float* base = reinterpret_cast<float*>(records + g * 4u);
    _mm_prefetch(reinterpret_cast<const char*>(base + 48), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(base + 64), _MM_HINT_T0);
    // a, b and c hold floats 0-3, 4-7 and 8-11 of the four records; after transposing, each
    // register holds one field for four particles, in Fields order.
    __m128 a0 = _mm_load_ps(base), a1 = _mm_load_ps(base + 12), a2 = _mm_load_ps(base + 24), a3 = _mm_load_ps(base + 36);
    __m128 b0 = _mm_load_ps(base + 4), b1 = _mm_load_ps(base + 16), b2 = _mm_load_ps(base + 28), b3 = _mm_load_ps(base + 40);
    __m128 c0 = _mm_load_ps(base + 8), c1 = _mm_load_ps(base + 20), c2 = _mm_load_ps(base + 32), c3 = _mm_load_ps(base + 44);
    _MM_TRANSPOSE4_PS(a0, a1, a2, a3);
    _MM_TRANSPOSE4_PS(b0, b1, b2, b3);
    _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
    Fields<F4> f{a0, a1, a2, a3, b0, b1, b2, b3, c0, c1, c2, c3};
    alignas(16) uint32_t hashes[4];
    // The hash lane is stored as raw bits so Variance4 can index with it.
    _mm_store_ps(reinterpret_cast<float*>(hashes), c2);
    F4 t = zero, extent = zero;
    IntegrateFields(params, f, Variance4(hashes, 3), Variance4(hashes, 4), Variance4(hashes, 5), t, extent);
    // alive is all-ones in lanes where |t| < 1, and mask packs those lanes into bits 0-3.
    F4 alive = Less(Abs(t), F4::Splat(1.0f));
    int mask = _mm_movemask_ps(alive.v);
    // Dead lanes contribute 0 and the accumulators start at 0, so the resulting box always
    // contains the origin on each axis.
    F4 lo = Select(alive, f.px - extent, zero), hi = Select(alive, f.px + extent, zero);
    minX = _mm_min_ps(lo.v, minX);
    maxX = _mm_max_ps(hi.v, maxX);
    lo = Select(alive, f.py - extent, zero);
    hi = Select(alive, f.py + extent, zero);
    minY = _mm_min_ps(lo.v, minY);
    maxY = _mm_max_ps(hi.v, maxY);
    lo = Select(alive, f.pz - extent, zero);
    hi = Select(alive, f.pz + extent, zero);
    minZ = _mm_min_ps(lo.v, minZ);
    maxZ = _mm_max_ps(hi.v, maxZ);
    __m128 p0 = f.px.v, p1 = f.py.v, p2 = f.pz.v, p3 = f.age.v;
    __m128 q0 = f.vx.v, q1 = f.vy.v, q2 = f.vz.v, q3 = f.rot.v;
    __m128 s0 = f.size.v, s1 = f.height.v, s2 = f.hash.v, s3 = f.inverse.v;
    // Transposing back leaves rows[k] holding record k's three four-float blocks.
    _MM_TRANSPOSE4_PS(p0, p1, p2, p3);
    _MM_TRANSPOSE4_PS(q0, q1, q2, q3);
    _MM_TRANSPOSE4_PS(s0, s1, s2, s3);
    const __m128 rows[4][3] = {{p0, q0, s0}, {p1, q1, s1}, {p2, q2, s2}, {p3, q3, s3}};
    // Only live lanes are stored, in lane order, and written stays at or behind the current group;
    // the 16-byte stores need each destination record to be 16-byte aligned.
    for (uint32_t lane = 0; lane < 4; ++lane) {
      if (!(mask & (1 << lane))) continue;
      float* out = reinterpret_cast<float*>(records + written++);
      _mm_store_ps(out, rows[lane][0]);
      _mm_store_ps(out + 4, rows[lane][1]);
      _mm_store_ps(out + 8, rows[lane][2]);
    }
  }
  bounds.min = {HorizontalMin(minX), HorizontalMin(minY), HorizontalMin(minZ)};
  bounds.max = {HorizontalMax(maxX), HorizontalMax(maxY), HorizontalMax(maxZ)};
}

}  // namespace fx
