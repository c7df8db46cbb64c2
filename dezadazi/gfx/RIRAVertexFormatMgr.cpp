/*
 * Keeps one format object per distinct vertex layout: three built-in presets, plus any format
 * asked for by a {use, size} descriptor. A descriptor is looked up by linear search; if nothing
 * matches, a new format is made, retained and appended. The presets live inside the manager, so
 * only the appended formats are released on destruction.
 */
#include "RIRAVertexFormatMgr.h"

#include "zl_assert.h"

#include <GL/glew.h>

RIRAVertexFormatMgr::RIRAVertexFormatMgr() {
  RIRAVertexFormat& color = mPresets[PRESET_XYZW_COLOR];
  // A 20-byte vertex: 4 floats of position at offset 0 and the packed colour at 16.
  color.DeclareAttribute(0, GL_FLOAT, 4, RIRAVertexFormat::ATTR_USE_COORD, false);
  color.DeclareAttribute(1, GL_UNSIGNED_BYTE, 4, RIRAVertexFormat::ATTR_USE_COLOR, true);

  RIRAVertexFormat& uvColor = mPresets[PRESET_XYZW_UV_COLOR];
  // A 28-byte vertex: position at 0, UV at 16, colour at 24.
  uvColor.DeclareAttribute(0, GL_FLOAT, 4, RIRAVertexFormat::ATTR_USE_COORD, false);
  uvColor.DeclareAttribute(1, GL_FLOAT, 2, RIRAVertexFormat::ATTR_USE_UV, false);
  uvColor.DeclareAttribute(2, GL_UNSIGNED_BYTE, 4, RIRAVertexFormat::ATTR_USE_COLOR, true);

  RIRAVertexFormat& uv = mPresets[PRESET_XY_UV];
  // A 16-byte vertex: 2-float position at 0 and UV at 8.
  uv.DeclareAttribute(0, GL_FLOAT, 2, RIRAVertexFormat::ATTR_USE_COORD, false);
  uv.DeclareAttribute(1, GL_FLOAT, 2, RIRAVertexFormat::ATTR_USE_UV, false);

  // The presets are searched first, so a descriptor equal to a preset returns the preset itself.
  for (RIRAVertexFormat& preset : mPresets) mFormats.push_back(&preset);
}

RIRAVertexFormatMgr::~RIRAVertexFormatMgr() {
  // Starts past the presets because they are members, not retained heap objects.
  for (size_t i = TOTAL_PRESETS; i < mFormats.size(); ++i) mFormats[i]->Release();
}

RIRAVertexFormat& RIRAVertexFormatMgr::GetPreset(uint32_t presetID) {
  ZL_ASSERT(presetID < TOTAL_PRESETS);
  return mPresets[presetID];
}

RIRAVertexFormat* RIRAVertexFormatMgr::AffirmFormat(uint8_t count, const uint8_t* descriptor) {
  // Checked before matching so that an invalid descriptor never creates a format.
  if (count > RIRAVertexFormat::MAX_ATTRIBUTE_INDEX) return nullptr;
  for (uint32_t i = 0; i < count; ++i) {
    if (descriptor[i * 2] >= RIRAVertexFormat::TOTAL_USES) return nullptr;
  }
  for (RIRAVertexFormat* format : mFormats) {
    if (format->MatchesDescriptor(count, descriptor)) return format;
  }
  auto* format = new RIRAVertexFormat();
  format->Retain();
  mFormats.push_back(format);
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t use = descriptor[i * 2];
    uint8_t size = descriptor[i * 2 + 1];
    if (use == RIRAVertexFormat::ATTR_USE_COLOR && size == 1) {
      // The GL index equals the position in the descriptor, which MatchesDescriptor requires for a
      // later match.
      format->DeclareAttribute(i, GL_UNSIGNED_BYTE, 4, use, true);
    } else {
      format->DeclareAttribute(i, GL_FLOAT, size, use, false);
    }
  }
  return format;
}
