#ifndef RIRAVIEWPORT_H
#define RIRAVIEWPORT_H

#include "RIRALuaClass.h"
#include "USMatrix4x4.h"
#include "USMetaVec2D.h"
#include "USRect.h"

// The window rectangle a layer draws into, and how world units fill it: a
// scale per axis (world units across the rectangle; 0 follows the other
// axis), an offset in normalised units and a rotation of the image.
// Matrices take row vectors: A x B applies A first.
class RIRAViewport : public USRect, public virtual RIRALuaObject {
  RIRA_LUA_FACTORY(RIRAViewport)

 public:
  RIRAViewport();

  USRect GetRect() const { return *this; }
  float GetAspect() const;
  void SetScale(float x, float y);
  void SetOffset(float x, float y);
  void SetRotation(float degrees) { mRotation = degrees; }
  float GetRotation() const { return mRotation; }
  const USVec2D& GetOffset() const { return mOffset; }

  // Window units per world unit.
  USVec2D GetScale() const;
  // World units across the rectangle.
  USVec2D GetUnits() const;

  USMatrix4x4 GetProjMtx() const;
  USMatrix4x4 GetInvProjMtx() const;
  USMatrix4x4 GetNormToWndMtx() const;
  USMatrix4x4 GetWndToNormMtx() const;
  USMatrix4x4 GetWorldToWndMtx(const USMatrix4x4& view) const;
  USMatrix4x4 GetWndToWorldMtx(const USMatrix4x4& view) const;

  void RegisterLuaFuncs(RIRALuaState& state) override;

 private:
  static int _setOffset(lua_State* L);
  static int _setRotation(lua_State* L);
  static int _setScale(lua_State* L);
  static int _setSize(lua_State* L);

  bool mXScale = true;
  bool mYScale = true;
  USVec2D mScale = {1.0f, 1.0f};
  USVec2D mOffset = {0.0f, 0.0f};
  float mRotation = 0.0f;
};

#endif
