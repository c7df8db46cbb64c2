/*
 * Checks GenerateParticleVertices on hand-made records, seen through an identity matrix from a
 * camera at z = −5. Particles that cover more of the view than the near-cull range allows fade,
 * then collapse to zero size. Each vertex carries age, rotation, colour and corner index. A second
 * pass with a zero alpha curve and a camera offset checks hidden particles and the offset.
 */
#include "EffectsTest.h"
#include "ParticleVertex.h"

using fxtest::Constant;
using fxtest::Description;

namespace {

// With w = 1 everywhere, a particle of size s covers 0.707106 s of the view.
const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

}  // namespace

TEST(ParticleVertexTest, NearParticlesFadeAndInvisibleOnesCollapse) {
  fx::InitVarianceTable();
  Description d;
  d->ALPHA = Constant(1.0f);
  d->COLOR_R = Constant(0.5f);
  d->NEAR_CULL_RANGE[0] = 0.5f;
  d->NEAR_CULL_RANGE[1] = 1.0f;
  struct Case {
    float coverage, alpha, size;
  } cases[] = {{0.25f, 1.0f, 1.0f}, {0.75f, 0.5f, 1.0f}, {1.0f, 0.0f, 0.0f}, {2.0f, 0.0f, 0.0f}};
  alignas(16) fx::ParticleRecord records[8] = {};
  for (uint32_t i = 0; i < 4; ++i) {
    // Size is chosen so that size × 0.707106 equals the case's coverage.
    float size = cases[i].coverage / 0.707106f;
    records[i] = {{0, 0, 0}, 0.5f, {1, 2, 3}, 45.0f, size, 1.0f, i, 1.0f};
  }
  alignas(16) fx::ParticleVertex vertices[16];
  // Four records give sixteen vertices, four corners each, written in record order.
  fx::GenerateParticleVertices(d.Prepared(), records, fx::sm_varianceScaleLut, 4, fx::Vec3(), 1.0f, {0, 0, -5},
                               kIdentity, 1.0f, vertices);
  for (uint32_t i = 0; i < 4; ++i) {
    for (uint32_t corner = 0; corner < 4; ++corner) {
      const fx::ParticleVertex& v = vertices[i * 4 + corner];
      EXPECT_NEAR(v.m_groups[3][3], cases[i].alpha, 1e-4f) << i;
      EXPECT_EQ(v.m_groups[1][0] == 0.0f, cases[i].size == 0.0f) << i;
      EXPECT_EQ(v.m_groups[1][3], static_cast<float>(corner));
      EXPECT_EQ(v.m_groups[0][3], 0.5f);
      EXPECT_EQ(v.m_groups[2][3], 45.0f);
      EXPECT_EQ(v.m_groups[3][0], 0.5f);
    }
  }
  // A zero alpha curve hides every particle; an offset moves them off the camera line.
  d->ALPHA = Constant(0.0f);
  d->CAMERA_OFFSET = 1.0f;
  fx::GenerateParticleVertices(d.Prepared(), records, fx::sm_varianceScaleLut, 1, fx::Vec3(), 1.0f, {0, 0, -5},
                               kIdentity, 1.0f, vertices);
  EXPECT_EQ(vertices[0].m_groups[1][0], 0.0f);
  EXPECT_FLOAT_EQ(vertices[0].m_groups[0][2], -1.0f);
}
