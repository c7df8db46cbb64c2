#ifndef RIRADECK_H
#define RIRADECK_H

#include "RIRALuaClass.h"
#include "RIRALuaSharedPtr.h"
#include "USBox.h"

#include <cstdint>

class RIRABoundsDeck;
class RIRADeckRemapper;
class RIRAGfxState;
class RIRAMaterial;
class RIRAShader;

// What a deck hands the prop that draws it: the material, the shader and the
// texture, each set only by a source that has one, so that sources layer
// over one another.
struct RIRADeckGfxState {
  RIRAMaterial* mMaterial = nullptr;
  RIRAShader* mShader = nullptr;
  RIRAGfxState* mTexture = nullptr;

  void Init() { *this = RIRADeckGfxState(); }
  void SetMaterial(RIRAMaterial* material) {
    if (material) mMaterial = material;
  }
  void SetShader(RIRAShader* shader) {
    if (shader) mShader = shader;
  }
  void SetTexture(RIRAGfxState* texture) {
    if (texture) mTexture = texture;
  }
};

// The base of every collection of drawable items addressed by an index word:
// the item index in the low 28 bits, counted from 1, mirror bits for x and y,
// and a bit that hides the item.
class RIRADeck : public virtual RIRALuaObject {
 public:
  static constexpr uint32_t INDEX_MASK = 0x0fffffff;
  static constexpr uint32_t FLIP_X = 0x20000000;
  static constexpr uint32_t FLIP_Y = 0x40000000;
  static constexpr uint32_t HIDE = 0x80000000;

  RIRADeck();
  ~RIRADeck() override;

  virtual USBox ComputeMaxBounds() = 0;
  virtual void DrawIndex(uint32_t index, float xOff, float yOff, float zOff, float xScl, float yScl, float zScl);
  virtual USBox GetItemBounds(uint32_t index) = 0;
  // Whether the point lies in the x-y rectangle of the item's bounds, edges included.
  virtual bool Inside(uint32_t indexWord, RIRADeckRemapper* remapper, const USVec3D& point);
  virtual void GetGfxState(RIRADeckGfxState& state);

  void Draw(uint32_t indexWord, RIRADeckRemapper* remapper = nullptr);
  void DrawWithOffset(uint32_t indexWord, RIRADeckRemapper* remapper, float xOff, float yOff, float zOff, float xScl,
                      float yScl, float zScl);
  USBox GetBounds(uint32_t indexWord, RIRADeckRemapper* remapper = nullptr);
  // Symmetric about the origin, so that every mirrored item lies inside it.
  USBox GetMaxBounds();
  void SetBoundsDirty() { mBoundsDirty = true; }
  bool IsBoundsDirty() const { return mBoundsDirty; }

  void SetMaterial(RIRAMaterial* material);
  void SetShader(RIRAShader* shader);
  void SetTexture(RIRAGfxState* texture);
  RIRAMaterial* GetMaterial() const { return mMaterial.Get(); }
  RIRAShader* GetShader() const { return mShader.Get(); }
  RIRAGfxState* GetTexture() const { return mTexture.Get(); }
  uint32_t GetContentMask() const { return mContentMask; }
  void SetBoundsDeck(RIRABoundsDeck* boundsDeck);
  RIRABoundsDeck* GetBoundsDeck() const { return mBoundsDeck.Get(); }
  // Decks whose items change shape every frame have the props that show them
  // measured again before a view test.
  bool IsRefreshBounds() const { return mRefreshBounds; }

  void RegisterLuaFuncs(RIRALuaState& state) override;

 protected:
  uint32_t mContentMask = 0xffffffff;
  uint32_t mDefaultShaderID = 0;
  bool mRefreshBounds = false;

 private:
  static int _setBoundsDeck(lua_State* L);
  static int _setMaterial(lua_State* L);
  static int _setShader(lua_State* L);
  static int _setTexture(lua_State* L);

  RIRALuaSharedPtr<RIRABoundsDeck> mBoundsDeck;
  RIRALuaSharedPtr<RIRAMaterial> mMaterial;
  RIRALuaSharedPtr<RIRAShader> mShader;
  RIRALuaSharedPtr<RIRAGfxState> mTexture;
  USBox mMaxBounds;
  bool mBoundsDirty = true;
};

#endif
