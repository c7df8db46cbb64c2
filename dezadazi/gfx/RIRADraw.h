#ifndef RIRADRAW_H
#define RIRADRAW_H

#include "RIRALuaClass.h"
#include "USBox.h"
#include "USMetaVec2D.h"
#include "USMetaVec3D.h"
#include "USRect.h"

#include <cstdint>

class RIRAFont;
class RIRAGfxState;

// Immediate drawing on the graphics device's vertex stream: lines, points,
// rectangles, ellipses, fans, rays, boxes, grids, textured rectangles and text, in
// the device's pen colour, pen width and vertex transforms. Callers bind the
// untextured state first (Bind); the engine uses these for debug drawing and
// scripts reach them from their draw callbacks.
class RIRADraw : public RIRAGlobalClass<RIRADraw, RIRALuaObject> {
  RIRA_LUA_SINGLETON(RIRADraw)

 public:
  // Ellipses take at most this many steps, far past what a screen shows.
  static constexpr uint32_t kMaxEllipseSteps = 4096;

  RIRADraw();

  static void Bind();

  static void DrawLine(float x0, float y0, float z0, float x1, float y1, float z1);
  static void DrawLine(float x0, float y0, float x1, float y1) { DrawLine(x0, y0, 0.0f, x1, y1, 0.0f); }
  static void DrawLine(const USVec2D& v0, const USVec2D& v1) { DrawLine(v0.mX, v0.mY, v1.mX, v1.mY); }
  static void DrawLine(const USVec3D& v0, const USVec3D& v1) { DrawLine(v0.mX, v0.mY, v0.mZ, v1.mX, v1.mY, v1.mZ); }
  static void DrawPoint(float x, float y);
  static void DrawPoint(const USVec2D& point) { DrawPoint(point.mX, point.mY); }
  static void DrawRectOutline(float x0, float y0, float x1, float y1);
  static void DrawRectOutline(const USRect& rect) { DrawRectOutline(rect.mXMin, rect.mYMin, rect.mXMax, rect.mYMax); }
  static void DrawRectFill(float x0, float y0, float x1, float y1, bool asStrip);
  static void DrawRectFill(const USRect& rect, bool asStrip);
  static void DrawEllipseOutline(float x, float y, float xRad, float yRad, uint32_t steps);
  static void DrawEllipseOutline(const USRect& rect, uint32_t steps);
  static void DrawEllipseFill(float x, float y, float xRad, float yRad, uint32_t steps);
  static void DrawEllipseFill(const USRect& rect, uint32_t steps);
  static void DrawQuadOutline(const USVec2D points[4]);
  // Bit 1 the x-min edge, bit 2 the y-min edge, bit 4 the x-max edge, bit 8 the y-max edge.
  static void DrawRectEdges(const USRect& rect, uint32_t edges);
  static void DrawBoxOutline(const USBox& box);
  static void DrawGrid(const USRect& rect, uint32_t xCells, uint32_t yCells);
  // Sets the pen colour from the packed colour and leaves it so.
  static void DrawVertexArray(const USVec3D* points, uint32_t count, uint32_t color, uint32_t primType);
  static void DrawVertexArray(const USVec2D* points, uint32_t count, uint32_t color, uint32_t primType);
  static void DrawRay(float x, float y, float dx, float dy);
  static void DrawAxisGrid(float x, float y, float dx, float dy, float spacing);
  static void DrawTexture(float x0, float y0, float x1, float y1, RIRAGfxState* texture);
  // Text: a draw is opened, strings place their glyphs, and the end draws them all.
  static void BeginDrawString(RIRAFont& font, float scale, float size, float shadowX, float shadowY);
  // The total advance; a width or height above 0 limits the text to it.
  static float DrawString(const char* text, float x, float y, float width, float height);
  static void EndDrawString();

  void RegisterLuaClass(RIRALuaState& state) override;

 private:
  static void DrawEllipse(uint32_t primType, float x, float y, float xRad, float yRad, uint32_t steps);

  static int _drawAnimCurve(lua_State* L);
  static int _drawBoxOutline(lua_State* L);
  static int _drawRay(lua_State* L);
  static int _drawRect(lua_State* L);
  static int _drawText(lua_State* L);
  static int _drawTexture(lua_State* L);
  static int _fillRect(lua_State* L);
};

#endif
