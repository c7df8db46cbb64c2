#ifndef RIRATEXTUREBASE_H
#define RIRATEXTUREBASE_H

#include "RIRAGLCalls.h"
#include "RIRAGfxResource.h"
#include "RIRAImage.h"

#include <cstdint>
#include <string>

struct RIRATextureLevels;

// Base of every GL 2D texture: file textures, image textures and frame
// buffers. It owns the GL name, the size, the filter, wrap and mip-level
// parameters and the uploads the derived classes share, and holds the
// process-wide texture settings (level of detail and debug overrides).
class RIRATextureBase : public virtual RIRAGfxResource {
 public:
  RIRATextureBase();
  ~RIRATextureBase() override;

  uint32_t GetWidth() const { return mWidth; }
  uint32_t GetHeight() const { return mHeight; }
  uint32_t GetGLTexture() const { return mGLTexture; }
  uint32_t GetTextureSize() const { return mTextureSize; }
  bool HasMipmaps() const { return mHasMipmaps; }
  const std::string& GetDebugName() const { return mDebugName; }
  void SetDebugName(const std::string& name) { mDebugName = name; }
  void SetFilter(uint32_t minFilter, uint32_t magFilter);
  void SetWrap(uint32_t wrap);

  // Binds on unit 0, or makes the device's error texture current when that fails.
  bool LoadGfxState() override;

  // Uploads of level 0 from an image, and of a region of it into the texture.
  void CreateTextureFromImage(const RIRAImage& image);
  void UpdateTextureFromImage(const RIRAImage& image, RIRAImage::Rect rect);
  // Uploads the levels a container reader found.
  void CreateTextureFromLevels(const RIRATextureLevels& levels);

  // Process-wide: top mip levels that uploads skip, and the debug overrides
  // that binds apply.
  static void SetLod(uint32_t lod) { sLod = lod; }
  static uint32_t GetLod() { return sLod; }
  static void SetDebugMipmapping(bool on) { sDebugMipmapping = on; }
  static bool GetDebugMipmapping() { return sDebugMipmapping; }
  static void SetDebugFiltering(bool on) { sDebugFiltering = on; }
  static bool GetDebugFiltering() { return sDebugFiltering; }
  static void SetDebugBaseMipLevel(int32_t level) { sDebugBaseMipLevel = level < 0 ? 0 : level; }
  static int32_t GetDebugBaseMipLevel() { return sDebugBaseMipLevel; }

  // The constants and methods every texture class shares.
  void RegisterLuaClass(RIRALuaState& state) override;
  void RegisterLuaFuncs(RIRALuaState& state) override;

 protected:
  bool IsRenewable() override { return false; }
  void OnBind() override;
  void OnClear() override;
  void OnDestroy() override;
  void OnInvalidate() override { mGLTexture = 0; }
  bool IsValid() override { return mGLTexture != 0; }

  // The texture without its GL name and memory count; the name is deleted with the next frame.
  void FreeTexture();
  // A freshly made GL name bound on the current unit; 0 when GL gives none.
  uint32_t GenTexture();
  void SetSize(uint32_t width, uint32_t height) {
    mWidth = width;
    mHeight = height;
  }
  void MarkParametersDirty() { mParametersDirty = true; }

 private:
  void ApplyParameters();
  void DeleteTextureNow();
  bool ApplyDebugOverrides();
  void ReportUpload(uint32_t bytes);

  static int _getSize(lua_State* L);
  static int _release(lua_State* L);
  static int _setFilter(lua_State* L);
  static int _setWrap(lua_State* L);

  std::string mDebugName;
  uint32_t mGLTexture = 0;
  uint32_t mWidth = 0;
  uint32_t mHeight = 0;
  bool mHasMipmaps = false;
  uint32_t mMinFilter = GL_LINEAR;
  uint32_t mMagFilter = GL_NEAREST;
  uint32_t mAppliedMinFilter = GL_LINEAR;
  uint32_t mWrap = GL_CLAMP_TO_EDGE;
  uint32_t mMaxLevel = 0;
  uint32_t mGLFormat = 0;
  uint32_t mGLType = 0;
  uint32_t mTextureSize = 0;
  bool mParametersDirty = false;

  static uint32_t sLod;
  static bool sDebugMipmapping;
  static bool sDebugFiltering;
  static int32_t sDebugBaseMipLevel;
};

#endif
