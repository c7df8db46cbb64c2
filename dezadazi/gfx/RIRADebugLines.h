#ifndef RIRADEBUGLINES_H
#define RIRADEBUGLINES_H

#include "RIRALuaClass.h"

#include <cstdint>

// The switchable styles of the engine's debug drawing: for each kind of
// debug line whether it is shown, and in which colour and width.
class RIRADebugLines : public RIRAGlobalClass<RIRADebugLines, RIRALuaObject> {
  RIRA_LUA_SINGLETON(RIRADebugLines)

 public:
  enum : uint32_t {
    PARTITION_CELLS,
    PARTITION_PADDED_CELLS,
    PROP_MODEL_BOUNDS,
    PROP_WORLD_BOUNDS,
    TEXT_BOX,
    TEXT_BOX_BASELINES,
    TEXT_BOX_LAYOUT,
    TOTAL_STYLES,
  };

  RIRADebugLines();

  // Sets the device's pen to a shown style; false, changing nothing, for a
  // hidden style or an id that names none.
  bool Bind(uint32_t styleID);
  bool IsVisible(uint32_t styleID) const;
  void SetStyle(uint32_t styleID, float width, uint32_t color);
  void ShowStyle(uint32_t styleID, bool show);

  void RegisterLuaClass(RIRALuaState& state) override;

 private:
  struct Style {
    bool mVisible = false;
    uint32_t mColor = 0xffffffff;
    float mWidth = 1.0f;
  };

  static int _setStyle(lua_State* L);
  static int _showStyle(lua_State* L);

  Style mStyles[TOTAL_STYLES];
};

#endif
