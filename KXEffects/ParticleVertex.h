#ifndef PARTICLEVERTEX_H
#define PARTICLEVERTEX_H

#include "ParticleInstance.h"

namespace fx {

// One corner of a particle's quad: position and normalised age; size, height
// factor, incandescence and corner index; velocity and rotation; colour and
// alpha; the four free curves. The shader expands the quad.
struct alignas(16) ParticleVertex {
  float m_groups[5][4];
};
static_assert(sizeof(ParticleVertex) == 80, "a particle vertex is twenty floats");

// Writes four vertices for each of count live particles.
void GenerateParticleVertices(const ParticleSystemValues* systemData, const ParticleRecord* pState,
                              const float* varianceLut, uint32_t count, const Vec3& emitterPosition, float fadeScale,
                              const Vec3& emitterMinusCamera, const float viewProj[16], float intensity,
                              ParticleVertex* vertices);

}  // namespace fx

#endif
