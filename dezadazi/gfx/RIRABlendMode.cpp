/*
 * Holds a pair of GL blend factors, taken from a preset table or set directly, and passes them to
 * the render state when bound.
 */
#include "RIRABlendMode.h"

#include "RIRARenderState.h"

namespace {

// Rows are indexed by the header's preset enum and must stay in its order: id 1, BLEND_NORMAL,
// gives source alpha over one minus source alpha.
const RIRABlendMode kPresets[] = {
  {GL_ONE, GL_ZERO},
  {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
  {GL_SRC_ALPHA, GL_ONE},
  {GL_DST_COLOR, GL_ZERO},
  {GL_ONE, GL_ONE_MINUS_SRC_ALPHA},
};

}  // namespace

RIRABlendMode::RIRABlendMode() : mSourceFactor(GL_SRC_ALPHA), mDestFactor(GL_ONE_MINUS_SRC_ALPHA) {}

RIRABlendMode::RIRABlendMode(uint32_t sourceFactor, uint32_t destFactor)
    : mSourceFactor(sourceFactor), mDestFactor(destFactor) {}

void RIRABlendMode::SetPreset(uint32_t presetID) {
  if (presetID < sizeof(kPresets) / sizeof(kPresets[0])) *this = kPresets[presetID];
}

void RIRABlendMode::SetBlend(uint32_t sourceFactor, uint32_t destFactor) {
  mSourceFactor = sourceFactor;
  mDestFactor = destFactor;
}

bool RIRABlendMode::IsDisabled() const {
  return mSourceFactor == GL_ONE && mDestFactor == GL_ZERO;
}

void RIRABlendMode::Bind() const {
  RIRARenderState::Enable(GL_BLEND);
  RIRARenderState::BlendFunc(mSourceFactor, mDestFactor);
}
