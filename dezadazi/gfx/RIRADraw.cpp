/*
 * Draws debug shapes and simple text directly on the global graphics device, and provides the Lua
 * functions that call them. Each shape is one strip written between BeginStrip and EndStrip, under
 * the state that Bind sets; the texture and text draws change that state and call Bind again at
 * their end. Rays and axis grids are clipped in clip space and mapped back through the inverse of
 * the view-projection matrix. Text needs three calls in order: BeginDrawString opens the single
 * context, DrawString places glyphs in it, and EndDrawString draws and closes it.
 */
#include "RIRADraw.h"

#include "RIRAAnimCurve.h"
#include "RIRAFont.h"
#include "RIRAGfxDevice.h"
#include "RIRAGfxResource.h"
#include "RIRAQuadBrush.h"
#include "RIRAShaderMgr.h"
#include "RIRATexture.h"
#include "RIRAVertexFormatMgr.h"
#include "RIRATextureBase.h"
#include "zl_assert.h"
#include "zl_utf8.h"
#include "USFloat.h"
#include "USMatrix4x4.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// More lines than any view can show apart; a finer axis grid draws nothing.
constexpr double kMaxAxisGridLines = 65536.0;

RIRAGfxDevice& Device() {
  return *RIRAGfxDevice::Get();
}

void Vertex(float x, float y, float z = 0.0f) {
  Device().WriteStripVertex(x, y, z);
}

// Orders each axis so that reversed corners give the same rect: a rect with x from 3 to 0 and y
// from 4 to 1 becomes x 0 to 3, y 1 to 4.
USRect SortedRect(const USRect& rect) {
  return {std::min(rect.mXMin, rect.mXMax), std::max(rect.mXMin, rect.mXMax), std::min(rect.mYMin, rect.mYMax),
          std::max(rect.mYMin, rect.mYMax)};
}

// The 2D part of a row-vector matrix, with or without its translation.
USVec2D Transform2D(const USMatrix4x4& matrix, USVec2D point, bool translate) {
  const float* m = matrix.m;
  USVec2D result;
  // With translate false, a direction is mapped instead of a point, as the ray direction and the
  // grid step need.
  result.mX = point.mX * m[0] + point.mY * m[4] + (translate ? m[12] : 0.0f);
  result.mY = point.mX * m[1] + point.mY * m[5] + (translate ? m[13] : 0.0f);
  return result;
}

bool Within(float value, float low, float high) {
  return value >= low && value <= high;
}

// The part of the infinite line through p along d that lies in the rect.
bool ClipLine(USVec2D p, USVec2D d, const USRect& rect, USVec2D& a, USVec2D& b) {
  if (d.mX == 0.0f && d.mY == 0.0f) return false;
  // Vertical and horizontal lines are handled apart, which also keeps the slope divisions below
  // from dividing by zero.
  if (d.mX == 0.0f) {
    if (!Within(p.mX, rect.mXMin, rect.mXMax)) return false;
    a = {p.mX, rect.mYMin};
    b = {p.mX, rect.mYMax};
    return true;
  }
  if (d.mY == 0.0f) {
    if (!Within(p.mY, rect.mYMin, rect.mYMax)) return false;
    a = {rect.mXMin, p.mY};
    b = {rect.mXMax, p.mY};
    return true;
  }
  USVec2D found[4];
  uint32_t count = 0;
  // The crossings with the left and right sides are tried first. For p (0, 0) and d (1, 1) on the
  // clip square they are (-1, -1) and (1, 1), and the top and bottom are never tried.
  for (float x : {rect.mXMin, rect.mXMax}) {
    float y = p.mY + (x - p.mX) * d.mY / d.mX;
    if (Within(y, rect.mYMin, rect.mYMax)) found[count++] = {x, y};
  }
  // The bottom and top edges are tried only when the sides gave fewer than two points; the first
  // two points found become the ends.
  if (count < 2) {
    for (float y : {rect.mYMin, rect.mYMax}) {
      float x = p.mX + (y - p.mY) * d.mX / d.mY;
      if (Within(x, rect.mXMin, rect.mXMax)) found[count++] = {x, y};
    }
  }
  if (count < 2) return false;
  a = found[0];
  b = found[1];
  return true;
}

const USRect kClipSquare = {-1.0f, 1.0f, -1.0f, 1.0f};

// Point lists of drawLine, drawPoints and fillFan: one table of numbers as
// the last argument, or the numbers themselves; every second value closes a point.
std::vector<USVec2D> ReadPoints(RIRALuaState& state) {
  std::vector<USVec2D> points;
  const int top = state.GetTop();
  std::vector<float> values;
  // When the last argument is a table, it must also be the first argument; the values come from
  // iterating it.
  if (top >= 1 && state.IsType(top, LUA_TTABLE)) {
    if (!state.IsType(1, LUA_TTABLE)) return points;
    int iterator = state.PushTableItr(1);
    while (state.TableItrNext(iterator)) values.push_back(state.GetValue<float>(-1, 0.0f));
  } else {
    for (int i = 1; i <= top; ++i) values.push_back(state.GetValue<float>(i, 0.0f));
  }
  // An odd count drops the last value: five values give two points.
  for (size_t i = 1; i < values.size(); i += 2) points.push_back({values[i - 1], values[i]});
  return points;
}

void DrawPointList(RIRALuaState& state, uint32_t primType) {
  std::vector<USVec2D> points = ReadPoints(state);
  RIRAGfxDevice& device = Device();
  device.BeginStrip(primType, points.size());
  for (const USVec2D& point : points) device.WriteStripVertex(point.mX, point.mY, 0.0f);
  device.EndStrip();
}

}  // namespace

RIRADraw::RIRADraw() {
  RTTI_BEGIN(RIRADraw)
    RTTI_EXTEND(RIRALuaObject)
  RTTI_END
}

// Sets the state that every strip here assumes: no textures, the line shader and
// position-plus-colour vertices. The texture and text draws call this again when they finish.
void RIRADraw::Bind() {
  RIRAGfxDevice& device = Device();
  device.ClearTextures();
  device.SetShaderPreset(RIRAShaderMgr::LINE_SHADER);
  device.SetVertexPreset(RIRAVertexFormatMgr::PRESET_XYZW_COLOR);
}

void RIRADraw::DrawLine(float x0, float y0, float z0, float x1, float y1, float z1) {
  RIRAGfxDevice& device = Device();
  device.BeginStrip(GL_LINES, 2);
  Vertex(x0, y0, z0);
  Vertex(x1, y1, z1);
  device.EndStrip();
}

void RIRADraw::DrawPoint(float x, float y) {
  RIRAGfxDevice& device = Device();
  device.BeginStrip(GL_POINTS, 1);
  Vertex(x, y);
  device.EndStrip();
}

void RIRADraw::DrawRectOutline(float x0, float y0, float x1, float y1) {
  RIRAGfxDevice& device = Device();
  // The line loop closes itself, from the fourth corner back to the first.
  device.BeginStrip(GL_LINE_LOOP, 4);
  Vertex(x0, y0);
  Vertex(x1, y0);
  Vertex(x1, y1);
  Vertex(x0, y1);
  device.EndStrip();
}

void RIRADraw::DrawRectFill(float x0, float y0, float x1, float y1, bool asStrip) {
  RIRAGfxDevice& device = Device();
  if (asStrip) {
    device.BeginStrip(GL_TRIANGLE_STRIP, 4);
    Vertex(x0, y0);
    Vertex(x1, y0);
    Vertex(x0, y1);
    Vertex(x1, y1);
  } else {
    device.BeginStrip(GL_TRIANGLES, 6);
    Vertex(x0, y0);
    Vertex(x1, y0);
    Vertex(x1, y1);
    Vertex(x1, y1);
    Vertex(x0, y1);
    Vertex(x0, y0);
  }
  device.EndStrip();
}

void RIRADraw::DrawRectFill(const USRect& rect, bool asStrip) {
  USRect sorted = SortedRect(rect);
  DrawRectFill(sorted.mXMin, sorted.mYMin, sorted.mXMax, sorted.mYMax, asStrip);
}

// Starts at the bottom (angle pi) and runs in equal steps; no centre vertex.
// More steps than a screen can show would only stall the frame.
void RIRADraw::DrawEllipse(uint32_t primType, float x, float y, float xRad, float yRad, uint32_t steps) {
  // A non-finite radius would put infinite or NaN vertices into the strip.
  if (!std::isfinite(xRad) || !std::isfinite(yRad)) return;
  steps = std::min(steps, kMaxEllipseSteps);
  RIRAGfxDevice& device = Device();
  // With steps at 0 the step is infinite, but the loop then writes no vertex.
  const float step = 6.2831855f / static_cast<float>(steps);
  float angle = 3.1415927f;
  device.BeginStrip(primType, steps);
  for (uint32_t i = 0; i < steps; ++i, angle += step) {
    // The sine of pi is 0 and its cosine is -1, so the first vertex is (x, y - yRad).
    Vertex(x + xRad * USFloat::Sin(angle), y + yRad * USFloat::Cos(angle));
  }
  device.EndStrip();
}

void RIRADraw::DrawEllipseOutline(float x, float y, float xRad, float yRad, uint32_t steps) {
  DrawEllipse(GL_LINE_LOOP, x, y, xRad, yRad, steps);
}

void RIRADraw::DrawEllipseFill(float x, float y, float xRad, float yRad, uint32_t steps) {
  DrawEllipse(GL_TRIANGLE_FAN, x, y, xRad, yRad, steps);
}

void RIRADraw::DrawEllipseOutline(const USRect& rect, uint32_t steps) {
  float xRad = (rect.mXMax - rect.mXMin) * 0.5f;
  float yRad = (rect.mYMax - rect.mYMin) * 0.5f;
  DrawEllipseOutline(rect.mXMin + xRad, rect.mYMin + yRad, xRad, yRad, steps);
}

void RIRADraw::DrawEllipseFill(const USRect& rect, uint32_t steps) {
  float xRad = (rect.mXMax - rect.mXMin) * 0.5f;
  float yRad = (rect.mYMax - rect.mYMin) * 0.5f;
  DrawEllipseFill(rect.mXMin + xRad, rect.mYMin + yRad, xRad, yRad, steps);
}

void RIRADraw::DrawQuadOutline(const USVec2D points[4]) {
  // The fourth side joins the last point back to the first.
  for (uint32_t i = 0; i < 4; ++i) DrawLine(points[i], points[(i + 1) % 4]);
}

void RIRADraw::DrawRectEdges(const USRect& rect, uint32_t edges) {
  USRect r = SortedRect(rect);
  // Edge bits: 1 is the xMin side, 2 the yMin side, 4 the xMax side and 8 the yMax side; 15 draws
  // all four.
  if (edges & 1) DrawLine(r.mXMin, r.mYMin, r.mXMin, r.mYMax);
  if (edges & 2) DrawLine(r.mXMin, r.mYMin, r.mXMax, r.mYMin);
  if (edges & 4) DrawLine(r.mXMax, r.mYMin, r.mXMax, r.mYMax);
  if (edges & 8) DrawLine(r.mXMin, r.mYMax, r.mXMax, r.mYMax);
}

void RIRADraw::DrawBoxOutline(const USBox& box) {
  const USVec3D& lo = box.mMin;
  const USVec3D& hi = box.mMax;
  // Draws four lines round each of the two z faces, then the four lines joining them: twelve edges
  // in all.
  for (float z : {lo.mZ, hi.mZ}) {
    DrawLine(lo.mX, lo.mY, z, hi.mX, lo.mY, z);
    DrawLine(hi.mX, lo.mY, z, hi.mX, hi.mY, z);
    DrawLine(hi.mX, hi.mY, z, lo.mX, hi.mY, z);
    DrawLine(lo.mX, hi.mY, z, lo.mX, lo.mY, z);
  }
  DrawLine(lo.mX, lo.mY, lo.mZ, lo.mX, lo.mY, hi.mZ);
  DrawLine(hi.mX, lo.mY, lo.mZ, hi.mX, lo.mY, hi.mZ);
  DrawLine(hi.mX, hi.mY, lo.mZ, hi.mX, hi.mY, hi.mZ);
  DrawLine(lo.mX, hi.mY, lo.mZ, lo.mX, hi.mY, hi.mZ);
}

void RIRADraw::DrawGrid(const USRect& rect, uint32_t xCells, uint32_t yCells) {
  const float width = std::fabs(rect.mXMax - rect.mXMin);
  const float height = std::fabs(rect.mYMax - rect.mYMin);
  // Only the inner lines are drawn here, and the border comes from the outline. For example, 4
  // cells draw lines at 1/4, 2/4 and 3/4 of the width, and 0 or 1 cells draw only the outline.
  for (uint32_t i = 1; i < xCells; ++i) {
    float x = rect.mXMin + static_cast<float>(i) * width / static_cast<float>(xCells);
    DrawLine(x, rect.mYMin, x, rect.mYMax);
  }
  for (uint32_t i = 1; i < yCells; ++i) {
    float y = rect.mYMin + static_cast<float>(i) * height / static_cast<float>(yCells);
    DrawLine(rect.mXMin, y, rect.mXMax, y);
  }
  DrawRectOutline(rect);
}

void RIRADraw::DrawVertexArray(const USVec3D* points, uint32_t count, uint32_t color, uint32_t primType) {
  RIRAGfxDevice& device = Device();
  device.SetPenColorPacked(color);
  device.BeginStrip(primType, count);
  for (uint32_t i = 0; i < count; ++i) Vertex(points[i].mX, points[i].mY, points[i].mZ);
  device.EndStrip();
}

void RIRADraw::DrawVertexArray(const USVec2D* points, uint32_t count, uint32_t color, uint32_t primType) {
  RIRAGfxDevice& device = Device();
  device.SetPenColorPacked(color);
  device.BeginStrip(primType, count);
  for (uint32_t i = 0; i < count; ++i) Vertex(points[i].mX, points[i].mY);
  device.EndStrip();
}

void RIRADraw::DrawRay(float x, float y, float dx, float dy) {
  // Maps the point and the direction into clip space, clips the infinite line to the visible
  // square and maps the ends back. The line therefore runs across the whole view in both
  // directions from the point.
  const USMatrix4x4 toClip = Device().GetViewTimesProj();
  USMatrix4x4 fromClip;
  fromClip.Inverse(toClip);
  USVec2D a, b;
  if (!ClipLine(Transform2D(toClip, {x, y}, true), Transform2D(toClip, {dx, dy}, false), kClipSquare, a, b)) return;
  a = Transform2D(fromClip, a, true);
  b = Transform2D(fromClip, b, true);
  DrawLine(a.mX, a.mY, b.mX, b.mY);
}

void RIRADraw::DrawAxisGrid(float x, float y, float dx, float dy, float spacing) {
  const USMatrix4x4 toClip = Device().GetViewTimesProj();
  USMatrix4x4 fromClip;
  fromClip.Inverse(toClip);
  const USVec2D origin = Transform2D(toClip, {x, y}, true);
  // The given direction is normalised so that only spacing sets the step; a zero or NaN direction
  // draws nothing.
  const float given = std::sqrt(dx * dx + dy * dy);
  if (!(given > 0.0f)) return;
  const USVec2D step = Transform2D(toClip, {dx * spacing / given, dy * spacing / given}, false);
  const float length = std::sqrt(step.mX * step.mX + step.mY * step.mY);
  // A step that vanishes or overflows in clip space leaves nothing to count lines by.
  if (!(length > 0.0f) || !std::isfinite(length)) return;
  const USVec2D unit = {step.mX / length, step.mY / length};
  float lowest = 0.0f;
  float highest = 0.0f;
  bool first = true;
  // Projecting the four clip corners onto the step's direction gives the stretch of that direction
  // that the view covers.
  for (const USVec2D& corner : {USVec2D{-1, -1}, USVec2D{1, -1}, USVec2D{1, 1}, USVec2D{-1, 1}}) {
    float along = (corner.mX - origin.mX) * unit.mX + (corner.mY - origin.mY) * unit.mY;
    lowest = first ? along : std::min(lowest, along);
    highest = first ? along : std::max(highest, along);
    first = false;
  }
  // Gives the line indices over that stretch, with one spare on each side. For example, a lowest
  // of -1.5 and a length of 0.5 give begin = trunc(-3) - 1 = -4.
  const double begin = std::trunc(static_cast<double>(lowest) / length) - 1.0;
  const double end = std::trunc(static_cast<double>(highest) / length) + 1.0;
  // Written as a negation so that a NaN range also draws nothing.
  if (!(end - begin <= kMaxAxisGridLines)) return;
  for (double k = begin; k < end; k += 1.0) {
    const float kf = static_cast<float>(k);
    USVec2D point = {origin.mX + kf * step.mX, origin.mY + kf * step.mY};
    USVec2D a, b;
    // Each line runs across the step, along (unit.y, -unit.x).
    if (!ClipLine(point, {unit.mY, -unit.mX}, kClipSquare, a, b)) continue;
    a = Transform2D(fromClip, a, true);
    b = Transform2D(fromClip, b, true);
    DrawLine(a.mX, a.mY, b.mX, b.mY);
  }
}

// Opaque, in white, through the deck shader; the untextured state after.
void RIRADraw::DrawTexture(float x0, float y0, float x1, float y1, RIRAGfxState* texture) {
  if (!texture) return;
  RIRAGfxDevice& device = Device();
  // Flushes so that earlier vertices are drawn with the old state before the blend and the shader
  // change.
  device.FlushBuffer();
  device.SetBlendModeFactors(GL_ONE, GL_ZERO);
  device.SetGfxState(texture);
  device.SetShaderPreset(RIRAShaderMgr::DECK2D_SHADER);
  // The caller's pen is saved, replaced by opaque white for the quad and restored after it.
  const USColorVec pen = device.GetPenColor();
  device.SetPenColorRGBA(1.0f, 1.0f, 1.0f, 1.0f);
  RIRAQuadBrush::BindVertexFormat(device);
  RIRAQuadBrush brush;
  brush.SetVerts(x0, y0, x1, y1);
  brush.SetUVs(0.0f, 0.0f, 1.0f, 1.0f);
  brush.Draw();
  device.FlushBuffer();
  device.DisableBlend();
  device.SetPenColor(pen);
  Bind();
}

namespace {

struct TextGlyph {
  RIRAGlyph* mGlyph;
  float mX;
  float mY;
};

// The one text draw of the program: open while its glyphs are placed, until flushed.
struct TextDrawContext {
  std::vector<TextGlyph> mGlyphs;
  RIRAFont* mFont = nullptr;
  float mScale = 1.0f;
  float mSize = 0.0f;
  float mShadowX = 0.0f;
  float mShadowY = 0.0f;
};

TextDrawContext gTextDrawContext;
TextDrawContext* gCurrentTextDrawContext = nullptr;

// Shadow offsets at or below this size on either axis count as no shadow.
constexpr float kShadowEpsilon = 0.0001f;

// Visits the code points up to the terminating 0 while the visitor answers true.
template <typename Visit>
void ForEachCode(const char* text, Visit&& visit) {
  int index = 0;
  while (text[index] != 0) {
    // utf8_next_char moves index past each code point; a decoded 0 also ends the walk.
    uint32_t code = utf8_next_char(text, &index);
    if (code == 0 || !visit(code)) return;
  }
}

void DrawTextGlyphs(const TextDrawContext& context, float xOffset, float yOffset) {
  for (const TextGlyph& placed : context.mGlyphs) {
    // The texture is looked up again at draw time, and a glyph without one is skipped.
    RIRATextureBase* texture = context.mFont->GetGlyphTexture(*placed.mGlyph);
    if (texture) placed.mGlyph->Draw(*texture, placed.mX + xOffset, placed.mY + yOffset, context.mScale);
  }
}

}  // namespace

void RIRADraw::BeginDrawString(RIRAFont& font, float scale, float size, float shadowX, float shadowY) {
  // Begin calls must not nest, because the single context stays open until EndDrawString.
  ZL_ASSERT_MSG(gCurrentTextDrawContext == nullptr, "g_CurrentTextDrawContext == 0");
  gTextDrawContext.mGlyphs.clear();
  gTextDrawContext.mFont = &font;
  gTextDrawContext.mScale = scale;
  gTextDrawContext.mSize = size;
  gTextDrawContext.mShadowX = shadowX;
  gTextDrawContext.mShadowY = shadowY;
  gCurrentTextDrawContext = &gTextDrawContext;
}

// A font with no glyph set for the size places nothing.
float RIRADraw::DrawString(const char* text, float x, float y, float width, float height) {
  if (!text || !*text) return 0.0f;
  ZL_ASSERT_MSG(gCurrentTextDrawContext, "g_CurrentTextDrawContext");
  TextDrawContext& context = *gCurrentTextDrawContext;
  RIRAFont& font = *context.mFont;
  // The start goes through the world transform here; EndDrawString later draws with the vertex
  // matrix span set from the view transform onward.
  USVec2D start = Transform2D(Device().GetVertexTransform(RIRAGfxDevice::VTX_WORLD_TRANSFORM), {x, y}, true);
  if (!font.GetGlyphSet(context.mSize)) return 0.0f;
  ForEachCode(text, [&](uint32_t code) {
    // Every glyph is requested before ProcessGlyphs builds them, and the set is fetched again
    // after that call.
    if (code != '\n') font.AffirmGlyph(context.mSize, code);
    return true;
  });
  font.ProcessGlyphs();
  RIRAGlyphSet* set = font.GetGlyphSet(context.mSize);
  if (!set) return 0.0f;

  float scale = context.mScale;
  float penX = start.mX;
  // The first baseline sits one ascent past the start: y 10 with ascent 8 at scale 2 gives 26.
  float baseline = start.mY + set->mAscent * scale;
  float total = 0.0f;
  RIRAGlyph* previous = nullptr;
  ForEachCode(text, [&](uint32_t code) {
    if (code == '\n') {
      penX = start.mX;
      previous = nullptr;
      baseline += set->mHeight * scale;
      // A height above 0 ends the text once a baseline passes it. For example, with ascent 8, line
      // height 10 and height 20, one newline is allowed (baseline 18) but the second stops the
      // text (baseline 28).
      return height <= 0.0f || height >= baseline - start.mY;
    }
    // Past the width, glyphs are skipped until the next newline; a glyph that starts exactly at
    // the width is still placed.
    if (width > 0.0f && penX - start.mX > width) return true;
    RIRAGlyph* glyph = set->GetGlyph(code);
    if (!glyph) return true;
    // A glyph with no texture is not placed, but it still advances the pen.
    if (font.GetGlyphTexture(*glyph)) context.mGlyphs.push_back({glyph, penX, baseline});
    float advance = glyph->mAdvanceX * scale;
    // Kerning from the previous glyph toward this one is added to this glyph's advance. A newline
    // clears the previous glyph, so no kerning crosses lines.
    if (previous) advance += previous->GetKerning(glyph->mCode).mX * scale;
    penX += advance;
    // The result sums the advances of every line, not just the widest line.
    total += advance;
    previous = glyph;
    return true;
  });
  return total;
}

void RIRADraw::EndDrawString() {
  RIRAGfxDevice& device = Device();
  // The world transform, the matrix span and the blend mode are saved here and restored after the
  // glyphs are drawn.
  const USMatrix4x4 world = device.GetVertexTransform(RIRAGfxDevice::VTX_WORLD_TRANSFORM);
  uint32_t spanFirst = 0;
  uint32_t spanEnd = 0;
  device.GetVertexMtxSpan(spanFirst, spanEnd);
  const RIRABlendMode blend = device.GetBlendMode();
  device.SetShaderPreset(RIRAShaderMgr::FONT_SHADER);
  device.SetVertexMtxSpan(RIRAGfxDevice::VTX_VIEW_TRANSFORM, RIRAGfxDevice::TOTAL_VTX_TRANSFORMS);
  device.SetBlendModeFactors(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  RIRAQuadBrush::BindVertexFormat(device);
  ZL_ASSERT_MSG(gCurrentTextDrawContext, "g_CurrentTextDrawContext");
  TextDrawContext& context = *gCurrentTextDrawContext;
  // A shadow is drawn only when both offsets exceed the epsilon; it is drawn in opaque black
  // before, and so under, the text.
  if (std::fabs(context.mShadowX) > kShadowEpsilon && std::fabs(context.mShadowY) > kShadowEpsilon) {
    const USColorVec pen = device.GetPenColor();
    device.SetPenColorRGBA(0.0f, 0.0f, 0.0f, 1.0f);
    DrawTextGlyphs(context, context.mShadowX, context.mShadowY);
    device.SetPenColor(pen);
  }
  DrawTextGlyphs(context, 0.0f, 0.0f);
  Bind();
  device.SetVertexTransform(RIRAGfxDevice::VTX_WORLD_TRANSFORM, world);
  device.SetVertexMtxSpan(spanFirst, spanEnd);
  device.SetBlendMode(blend);
  device.FlushBuffer();
  // Clearing the glyphs and the pointer lets the next BeginDrawString pass its assertion.
  context.mGlyphs.clear();
  gCurrentTextDrawContext = nullptr;
}

namespace {

float Number(RIRALuaState& state, int index, float value = 0.0f) {
  return state.GetValue<float>(index, value);
}

// The outlines and the fills read the same arguments: x, y and a radius, or
// two for an ellipse, then the steps; or the points of a list.
using EllipseDraw = void (*)(float x, float y, float xRad, float yRad, uint32_t steps);

// A negative count draws nothing rather than wrapping round to billions.
uint32_t Steps(RIRALuaState& state, int index) {
  // Defaults to 64. NaN and values at or below 0 give 0, and large values are clamped before the
  // cast, so 1e12 becomes kMaxEllipseSteps.
  double steps = state.GetValue<double>(index, 64.0);
  if (!(steps > 0.0)) return 0;
  return static_cast<uint32_t>(std::min(steps, static_cast<double>(RIRADraw::kMaxEllipseSteps)));
}

template <EllipseDraw kDraw>
int CircleFromLua(lua_State* L) {
  RIRALuaState state(L);
  float radius = Number(state, 3);
  kDraw(Number(state, 1), Number(state, 2), radius, radius, Steps(state, 4));
  return 0;
}

template <EllipseDraw kDraw>
int EllipseFromLua(lua_State* L) {
  RIRALuaState state(L);
  kDraw(Number(state, 1), Number(state, 2), Number(state, 3), Number(state, 4), Steps(state, 5));
  return 0;
}

template <uint32_t kPrimType>
int PointListFromLua(lua_State* L) {
  RIRALuaState state(L);
  DrawPointList(state, kPrimType);
  return 0;
}

}  // namespace

void RIRADraw::RegisterLuaClass(RIRALuaState& state) {
  RIRALuaObject::RegisterLuaClass(state);
  // drawLine joins consecutive points as a line strip, while fillFan fans the remaining points out
  // from the first.
  static const luaL_Reg kFunctions[] = {
    {"drawAnimCurve", _drawAnimCurve},
    {"drawBoxOutline", _drawBoxOutline},
    {"drawCircle", CircleFromLua<DrawEllipseOutline>},
    {"drawEllipse", EllipseFromLua<DrawEllipseOutline>},
    {"drawLine", PointListFromLua<GL_LINE_STRIP>},
    {"drawPoints", PointListFromLua<GL_POINTS>},
    {"drawRay", _drawRay},
    {"drawRect", _drawRect},
    {"drawText", _drawText},
    {"drawTexture", _drawTexture},
    {"fillCircle", CircleFromLua<DrawEllipseFill>},
    {"fillEllipse", EllipseFromLua<DrawEllipseFill>},
    {"fillFan", PointListFromLua<GL_TRIANGLE_FAN>},
    {"fillRect", _fillRect},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

int RIRADraw::_drawAnimCurve(lua_State* L) {
  RIRALuaState state(L);
  if (RIRAAnimCurve* curve = state.GetLuaObject<RIRAAnimCurve>(1, true)) {
    curve->Draw(state.GetValue<uint32_t>(2, 1), Device());
  }
  return 0;
}

int RIRADraw::_drawBoxOutline(lua_State* L) {
  RIRALuaState state(L);
  USBox box;
  box.mMin.Init(Number(state, 1), Number(state, 2), Number(state, 3));
  // Each maximum defaults to its minimum, so three arguments give a box collapsed to a point.
  box.mMax.Init(Number(state, 4, box.mMin.mX), Number(state, 5, box.mMin.mY), Number(state, 6, box.mMin.mZ));
  DrawBoxOutline(box);
  return 0;
}

int RIRADraw::_drawRay(lua_State* L) {
  RIRALuaState state(L);
  DrawRay(Number(state, 1), Number(state, 2), Number(state, 3), Number(state, 4));
  return 0;
}

int RIRADraw::_drawRect(lua_State* L) {
  RIRALuaState state(L);
  DrawRectOutline(Number(state, 1), Number(state, 2), Number(state, 3), Number(state, 4));
  return 0;
}

int RIRADraw::_drawText(lua_State* L) {
  RIRALuaState state(L);
  RIRAFont* font = state.GetLuaObject<RIRAFont>(1, false);
  // The font must be argument 1 and the text must be a string at argument 3. The size at 2
  // defaults to the font's default size, the scale at 6 defaults to 1, and the shadow offsets at 7
  // and 8 default to none.
  if (!font || lua_type(L, 3) != LUA_TSTRING) return 0;
  BeginDrawString(*font, state.GetValue<float>(6, 1.0f), state.GetValue<float>(2, font->GetDefaultSize()),
                  Number(state, 7), Number(state, 8));
  DrawString(lua_tostring(L, 3), Number(state, 4), Number(state, 5), 0.0f, 0.0f);
  EndDrawString();
  return 0;
}

int RIRADraw::_drawTexture(lua_State* L) {
  RIRALuaState state(L);
  // Argument 5 goes through AffirmTexture, and a null result draws nothing.
  DrawTexture(Number(state, 1), Number(state, 2), Number(state, 3), Number(state, 4),
              RIRATexture::AffirmTexture(state, 5));
  return 0;
}

int RIRADraw::_fillRect(lua_State* L) {
  RIRALuaState state(L);
  DrawRectFill(Number(state, 1), Number(state, 2), Number(state, 3), Number(state, 4), true);
  return 0;
}
