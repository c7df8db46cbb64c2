#ifndef RIRAVERTEXFORMATMGR_H
#define RIRAVERTEXFORMATMGR_H

#include "RIRAGlobals.h"
#include "RIRAVertexFormat.h"

#include <cstdint>
#include <vector>

// The three layouts of the engine's own drawing, and the formats loaders ask
// for by descriptor, kept so that equal layouts are one object.
class RIRAVertexFormatMgr : public RIRAGlobalClass<RIRAVertexFormatMgr, RIRAObject> {
 public:
  enum : uint32_t {
    PRESET_XYZW_COLOR,
    PRESET_XYZW_UV_COLOR,
    PRESET_XY_UV,
    TOTAL_PRESETS,
  };

  RIRAVertexFormatMgr();
  ~RIRAVertexFormatMgr() override;

  RIRAVertexFormat& GetPreset(uint32_t presetID);
  // The shared format of count pairs of bytes {use, size}: the pair {0, 1} is a
  // packed colour, any other pair size floats of that use. Held by the manager
  // for its life; null for more attributes than the render state has slots
  // for, or a use the format has no slot for.
  RIRAVertexFormat* AffirmFormat(uint8_t count, const uint8_t* descriptor);

 private:
  RIRAVertexFormat mPresets[TOTAL_PRESETS];
  // The presets first, then every format made for a descriptor (retained).
  std::vector<RIRAVertexFormat*> mFormats;
};

#endif
