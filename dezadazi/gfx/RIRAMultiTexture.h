#ifndef RIRAMULTITEXTURE_H
#define RIRAMULTITEXTURE_H

#include "RIRAGfxResource.h"
#include "RIRALuaClass.h"
#include "USLeanArray.h"

#include <cstdint>

class RIRATextureBase;

// Textures that the device binds to consecutive units, for shaders that
// sample several of them.
class RIRAMultiTexture : public virtual RIRAGfxState {
  RIRA_LUA_FACTORY(RIRAMultiTexture)

 public:
  RIRAMultiTexture();
  ~RIRAMultiTexture() override;

  // Empties the list into count empty entries; the old entries are let go.
  void Reserve(uint32_t count);
  void SetTexture(uint32_t index, RIRATextureBase* texture);
  RIRATextureBase* GetTexture(uint32_t index) const { return index < mTextures.Size() ? mTextures[index] : nullptr; }
  uint32_t GetCount() const { return mTextures.Size(); }
  // Entries up to the first empty one.
  uint32_t GetLeadingCount() const;

  bool LoadGfxState() override;
  void RegisterLuaFuncs(RIRALuaState& state) override;

 private:
  static int _reserve(lua_State* L);
  static int _setTexture(lua_State* L);

  USLeanArray<RIRATextureBase*> mTextures;
};

#endif
