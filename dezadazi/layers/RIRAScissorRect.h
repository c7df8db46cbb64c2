#ifndef RIRASCISSORRECT_H
#define RIRASCISSORRECT_H

#include "RIRALuaSharedPtr.h"
#include "RIRATransform.h"
#include "USMatrix4x4.h"
#include "USRect.h"

// A rectangle that moves like any transform and clips what props draw;
// nested, it clips to its parent's rectangle too.
class RIRAScissorRect : public virtual RIRATransform {
  RIRA_LUA_FACTORY(RIRAScissorRect)

 public:
  RIRAScissorRect();
  ~RIRAScissorRect() override;

  void SetRect(const USRect& rect) { mRect = rect; }
  const USRect& GetRect() const { return mRect; }
  // Refused when the parent is this rectangle or has it among its own parents.
  bool SetParent(RIRAScissorRect* parent);
  RIRAScissorRect* GetParent() const { return mParent.Get(); }
  // The bounding rectangle of the corners through the local-to-world matrix
  // and then the given one, clamped into the parent's.
  USRect GetScissorRect(const USMatrix4x4& mtx);

  void RegisterLuaFuncs(RIRALuaState& state) override;

 private:
  static int _getRect(lua_State* L);
  static int _setRect(lua_State* L);
  static int _setScissorRect(lua_State* L);

  USRect mRect = {0.0f, 0.0f, 0.0f, 0.0f};
  RIRALuaSharedPtr<RIRAScissorRect> mParent;
};

#endif
