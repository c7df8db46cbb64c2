#ifndef RIRABLENDMODE_H
#define RIRABLENDMODE_H

#include <cstdint>

// How a drawable's pixels combine with the frame: a pair of GL blend factors.
// The pair (GL_ONE, GL_ZERO) stands for blending off.
class RIRABlendMode {
 public:
  enum : uint32_t { BLEND_OPAQUE, BLEND_NORMAL, BLEND_ADD, BLEND_MULTIPLY, BLEND_PREMULTIPLIED };

  RIRABlendMode();
  RIRABlendMode(uint32_t sourceFactor, uint32_t destFactor);

  // Any other id leaves the mode as it is.
  void SetPreset(uint32_t presetID);
  void SetBlend(uint32_t sourceFactor, uint32_t destFactor);
  bool IsDisabled() const;
  // Enables blending with these factors without the device's comparison.
  void Bind() const;

  bool operator==(const RIRABlendMode& other) const {
    return mSourceFactor == other.mSourceFactor && mDestFactor == other.mDestFactor;
  }
  bool operator!=(const RIRABlendMode& other) const { return !(*this == other); }

  uint32_t mSourceFactor;
  uint32_t mDestFactor;
};

#endif
