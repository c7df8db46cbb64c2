/*
 * Turns live particle records into shader input, four vertices per particle that differ only in a
 * corner index. Random factors come from a variance table offset by the particle's hash, and
 * curves are evaluated at the particle's normalised age. A particle whose alpha falls below the
 * visibility threshold keeps its other data but gets zero size and zero height factor.
 */
#include "ParticleVertex.h"

#include "zl_assert.h"

#include <algorithm>
#include <cmath>

namespace fx {

namespace {

constexpr float kInvisibleAlpha = 3.92156871e-05f;

// !(value > 0) also sends NaN to 0; Clamp01(1.5) is 1.
float Clamp01(float value) {
  if (!(value > 0.0f)) return 0.0f;
  return value < 1.0f ? value : 1.0f;
}

}  // namespace

void GenerateParticleVertices(const ParticleSystemValues* systemData, const ParticleRecord* pState,
                              const float* varianceLut, uint32_t count, const Vec3& emitterPosition, float fadeScale,
                              const Vec3& emitterMinusCamera, const float viewProj[16], float intensity,
                              ParticleVertex* vertices) {
  ZL_ASSERT_MSG(systemData != nullptr && pState != nullptr, "systemData != NULL && pState != NULL");
  const ParticleSystemValues& v = *systemData;
  float nearRange = v.NEAR_CULL_RANGE[0], farRange = v.NEAR_CULL_RANGE[1];
  float inverseRange = 1.0f / (farRange - nearRange);
  float offset = v.CAMERA_OFFSET;
  const float* m = viewProj;
  // This is the w row of the column-major matrix applied at the emitter. Particle positions are
  // emitter-relative, so each particle adds only its own offset's terms to it.
  float w0 = m[3] * emitterPosition.x + m[7] * emitterPosition.y + m[11] * emitterPosition.z + m[15];
  for (uint32_t i = 0; i < count; ++i) {
    const ParticleRecord& r = pState[i];
    // hash & 127 picks a start from 0 to 127 and lut[3] is read, so the table needs at least 131
    // floats.
    const float* lut = varianceLut + (r.m_hash & 127u);
    float t = r.m_age * r.m_inverseLifetime;
    Vec3 position(r.m_position[0], r.m_position[1], r.m_position[2]);
    if (offset != 0.0f) {
      Vec3 c = emitterMinusCamera + position;
      float length = c.Length();
      if (length > 0.0f) position += c * (offset / length);
    }
    float w = m[3] * position.x + m[7] * position.y + m[11] * position.z + w0;
    // Example: size 2, height factor 0.5 and w 10 give 0.707106 × 2 / 10 ≈ 0.141. With near 0.1
    // and far 0.3 the fade is then (0.3 - 0.141) / 0.2 ≈ 0.79.
    float coverage = Clamp01(0.707106f * std::max(r.m_size, r.m_size * r.m_heightFactor) / w);
    float fade = coverage <= nearRange ? 1.0f : Clamp01((farRange - coverage) * inverseRange);
    fade *= fadeScale;
    // A NaN from fadeScale or from the range arithmetic becomes 0, which hides the particle.
    if (std::isnan(fade)) fade = 0.0f;
    float alpha = v.ALPHA.Evaluate(t, lut[0]) * fade * intensity;
    bool visible = !(alpha < kInvisibleAlpha);
    // The three colour channels share lut[2], so they vary together; the four free curves share
    // lut[1].
    float colour = lut[2], free = lut[1];
    ParticleVertex vertex;
    float* g = &vertex.m_groups[0][0];
    g[0] = position.x;
    g[1] = position.y;
    g[2] = position.z;
    g[3] = t;
    g[4] = visible ? r.m_size : 0.0f;
    g[5] = visible ? r.m_heightFactor : 0.0f;
    g[6] = v.INCANDESCENCE.Evaluate(t, lut[3]);
    g[8] = r.m_velocity[0];
    g[9] = r.m_velocity[1];
    g[10] = r.m_velocity[2];
    g[11] = r.m_rotation;
    g[12] = v.COLOR_R.Evaluate(t, colour);
    g[13] = v.COLOR_G.Evaluate(t, colour);
    g[14] = v.COLOR_B.Evaluate(t, colour);
    g[15] = alpha;
    g[16] = v.ROTATION_3D_FACTOR.Evaluate(t, free);
    g[17] = v.ANIMATION_TIME.Evaluate(t, free);
    g[18] = v.UVDISPLACEMENT_FACTOR.Evaluate(t, free);
    g[19] = v.USER_CURVE.Evaluate(t, free);
    // The output needs 4 × count vertices. g[7] is rewritten before each copy, so the corners
    // differ only there.
    ParticleVertex* out = vertices + static_cast<size_t>(i) * 4;
    for (uint32_t corner = 0; corner < 4; ++corner) {
      g[7] = static_cast<float>(corner);
      out[corner] = vertex;
    }
  }
}

}  // namespace fx
