#ifndef RIRAIMAGETEXTURE_H
#define RIRAIMAGETEXTURE_H

#include "RIRAImage.h"
#include "RIRALuaClass.h"
#include "RIRATextureBase.h"

#include <cstdint>

// A texture that is also an image: scripts draw into it with the image
// methods, then invalidate what changed to have it uploaded at the next bind.
// The GL texture stays across invalidations; only the changed region goes up.
class RIRAImageTexture : public virtual RIRATextureBase, public virtual RIRAImage {
  RIRA_LUA_FACTORY(RIRAImageTexture)

 public:
  enum : uint32_t { VALID, INVALID_ALL, INVALID_REGION };

  RIRAImageTexture();
  ~RIRAImageTexture() override;

  void Invalidate();
  void InvalidateRect(RIRAImage::Rect rect);
  uint32_t GetInvalidStatus() const { return mStatus; }
  const RIRAImage::Rect& GetInvalidRegion() const { return mRegion; }

  void RegisterLuaClass(RIRALuaState& state) override;
  void RegisterLuaFuncs(RIRALuaState& state) override;

 protected:
  bool IsRenewable() override { return true; }
  void OnBind() override;
  void OnClear() override;
  void OnCreate() override;
  bool OnLoad() override { return true; }
  bool IsValid() override { return GetGLTexture() != 0 && mStatus == VALID; }

 private:
  void Upload();
  // Waits for creation unless the texture exists: then the next bind uploads.
  void AwaitUpload();

  static int _invalidate(lua_State* L);

  uint32_t mStatus = INVALID_ALL;
  RIRAImage::Rect mRegion;
};

#endif
