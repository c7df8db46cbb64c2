#ifndef RIRATILEDECK2D_H
#define RIRATILEDECK2D_H

#include "RIRADeck.h"
#include "RIRAGridSpace.h"
#include "RIRAQuadBrush.h"

#include <cstdint>

class USAffine3D;

// One tile of a tile sheet per index: a single quad whose UVs land, per
// index, on one cell of a grid laid over the texture. The grid's geometry is
// in texture coordinates; the brush's UV corners are in tile units, so the
// default UV rect spans exactly one tile.
class RIRATileDeck2D : public RIRADeck, public RIRAGridSpace {
  RIRA_LUA_FACTORY(RIRATileDeck2D)

 public:
  RIRATileDeck2D();

  USBox ComputeMaxBounds() override { return GetItemBounds(0); }
  void DrawIndex(uint32_t index, float xOff, float yOff, float zOff, float xScl, float yScl, float zScl) override;
  USBox GetItemBounds(uint32_t index) override;

  void SetQuad(const USQuad& quad);
  void SetUVQuad(const USQuad& quad);
  void Transform(const USAffine3D& mtx);
  void TransformUV(const USAffine3D& mtx);
  // Stores the geometry without the resize hook.
  void SetSize(uint32_t width, uint32_t height, float cellWidth, float cellHeight, float xOff, float yOff,
               float tileWidth, float tileHeight);

  void RegisterLuaClass(RIRALuaState& state) override;
  void RegisterLuaFuncs(RIRALuaState& state) override;
  void SerializeIn(RIRALuaState& state, RIRADeserializer& serializer) override;
  void SerializeOut(RIRALuaState& state, RIRASerializer& serializer) override;

 private:
  static int _setSize(lua_State* L);

  RIRAQuadBrush mQuad;
};

#endif
