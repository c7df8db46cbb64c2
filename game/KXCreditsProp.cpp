/*
 * Scrolling credits prop: SetDocument syncs a structured document and builds a KXCreditsLayout
 * over it, OnUpdate turns a pending cursor into a scroll jump and then lets the layout advance its
 * lines, search and scroll, and Draw renders the result in device pixels. Draw does nothing until
 * OnUpdate has resolved any cursor and set mReadyToDraw. Drawing first underlines search matches,
 * then draws each visible group of lines from its prebuilt buffers. The Lua functions forward to
 * the layout or the cursor and do nothing while no layout exists.
 */
#include "KXCreditsProp.h"

#include "KXStructuredDocument.h"
#include "RIRADraw.h"
#include "RIRAGLCalls.h"
#include "RIRAGfxDevice.h"
#include "RIRAIndexBuffer.h"
#include "RIRALuaState.h"
#include "RIRAMaterial.h"
#include "RIRARenderState.h"
#include "RIRAShader.h"
#include "RIRATextureBase.h"
#include "RIRAVertexBuffer.h"
#include "zl_util.h"

#include <cmath>
#include <limits>

namespace {

// Pen alpha of the selected match's underline; the other matches use kResultAlpha.
constexpr float kSelectedAlpha = 0.85f;
constexpr float kResultAlpha = 0.5f;
// Pulls both ends of an underline in by this many pixels and lifts it the same amount above the
// line's bottom.
constexpr float kUnderlineInset = 5.0f;

// Transforms, UV transform and blend factors as a draw found them.
struct SavedDeviceState {
  // Captured on construction and put back by the destructor, so every return from Draw after this
  // point leaves the device as it was found.
  explicit SavedDeviceState(RIRAGfxDevice& device) : mDevice(device), mUV(device.GetUVTransform()) {
    for (uint32_t id = 0; id < RIRAGfxDevice::TOTAL_VTX_TRANSFORMS; ++id) mVertex[id] = device.GetVertexTransform(id);
    mBlend = device.GetBlendMode();
  }
  ~SavedDeviceState() {
    mDevice.SetUVMtx(mUV);
    for (uint32_t id = 0; id < RIRAGfxDevice::TOTAL_VTX_TRANSFORMS; ++id) mDevice.SetVertexTransform(id, mVertex[id]);
    mDevice.SetBlendModeFactors(mBlend.mSourceFactor, mBlend.mDestFactor);
  }

  RIRAGfxDevice& mDevice;
  USMatrix4x4 mUV;
  USMatrix4x4 mVertex[RIRAGfxDevice::TOTAL_VTX_TRANSFORMS];
  RIRABlendMode mBlend;
};

// (0, 0) at the device buffer's top-left corner, (width, height) at its bottom-right.
USMatrix4x4 PixelProjection(float width, float height) {
  USMatrix4x4 projection;
  // Scales x by 2/width and y by -2/height, so y grows downward. A zero or negative size gives a
  // zero scale instead of a division by zero. With width 800, x = 800 maps to 2, and the corner
  // shift makes that 1.
  projection.Ortho(width > 0.0f ? 2.0f / width : 0.0f, height > 0.0f ? -2.0f / height : 0.0f, 0.0f, 1.0f);
  USMatrix4x4 corner;
  corner.Translate(-1.0f, 1.0f, 0.0f);
  projection.Append(corner);
  return projection;
}

}  // namespace

KXCreditsProp::KXCreditsProp() {
  RTTI_BEGIN(KXCreditsProp)
    RTTI_EXTEND(RIRAProp)
    RTTI_EXTEND(RIRAAction)
  RTTI_END
  SetQueryMask(1);
  SetBlendMode(RIRABlendMode(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA));
}

KXCreditsProp::~KXCreditsProp() {
  // The layout holds a reference to the document, so it is destroyed before the document is
  // released.
  mCreditsLayout.reset();
  mDocument.Set(*this, nullptr);
}

bool KXCreditsProp::SetDocument(KXStructuredDocument* document) {
  if (!document) return false;
  // A null or unsynced document returns false and keeps the current document and layout.
  if (!document->Sync()) {
    zl_printf("KXCreditsProp: the document did not load or bind; the credits stay as they were\n");
    return false;
  }
  // The old layout goes before the document is swapped, so it never refers to a released document.
  // The first LayoutStep gives the new layout lines before the next update.
  mCreditsLayout.reset();
  mDocument.Set(*this, document);
  mCreditsLayout = std::make_unique<KXCreditsLayout>(*document);
  mCreditsLayout->LayoutStep();
  return true;
}

void KXCreditsProp::SetCursor(int16_t section, int16_t block, uint16_t element) {
  mCursorSection = section;
  mCursorBlock = block;
  mCursorElement = element;
}

uint32_t KXCreditsProp::GetPropBounds(USBox&) {
  return BOUNDS_GLOBAL;
}

// The first line of the cursor's block that holds the cursor's element
// (any line of a block that is not a name list).
bool KXCreditsProp::FindCursorLine(uint32_t& found) const {
  // Scans from the first laid-out line. The int16 cursor fields are compared as uint16, so
  // NO_CURSOR (-1) would match index 0xFFFF.
  const std::vector<KXCreditsLine>& lines = mCreditsLayout->GetLines();
  for (uint32_t i = 0; i < lines.size(); ++i) {
    const KXCreditsLine& line = lines[i];
    if (line.mSectionIdx != static_cast<uint16_t>(mCursorSection) ||
        line.mBlockIdx != static_cast<uint16_t>(mCursorBlock))
      continue;
    const KXDocumentBlock* block = mCreditsLayout->GetLineBlock(line);
    // Lines whose section has no data yet are never chosen.
    if (!block) continue;
    bool holds = mCursorElement >= line.mStartElement && mCursorElement < line.mStartElement + line.mNumElements;
    if (block->mType != KXDocumentBlock::TYPE_NAMES || holds) {
      found = i;
      return true;
    }
  }
  return false;
}

// A cursor the layout has not reached yet stays pending, and the credits wait unseen.
void KXCreditsProp::OnUpdate(float step) {
  if (!mDocument.Get() || !mCreditsLayout) return;
  uint32_t line = 0;
  // If the cursor's line is not laid out yet, the cursor stays set and is tried again next update.
  if (mCursorSection != NO_CURSOR && FindCursorLine(line)) {
    mCreditsLayout->ScrollToLine(line);
    SetCursor(NO_CURSOR, NO_CURSOR, 0xFFFF);
  }
  mReadyToDraw = mCursorSection == NO_CURSOR;
  // Called even while the cursor is pending, so layout keeps producing lines until the cursor's
  // line exists.
  mCreditsLayout->UpdateScroll(step);
}

bool KXCreditsProp::IsDone() {
  // As an action, finishes once the lines have scrolled past the top of the screen.
  return mCreditsLayout && mCreditsLayout->HasScrolledPast();
}

void KXCreditsProp::Draw(int32_t) {
  RIRAMaterial* material = GetMaterial();
  if (!mDocument.Get() || !mCreditsLayout || !mReadyToDraw || !material) return;
  RIRAGfxDevice* device = RIRAGfxDevice::Get();
  device->UnbindVertexFormat();
  device->SetShader(nullptr, false);
  // LoadGfxState runs before the shader is taken from the material and before the device state is
  // saved.
  LoadGfxState();
  RIRAShader* shader = material->GetShader();
  SavedDeviceState saved(*device);

  float width = static_cast<float>(device->GetWidth());
  float height = static_cast<float>(device->GetHeight());
  USMatrix4x4 identity;
  identity.Ident();
  device->SetVertexMtxSpan(RIRAGfxDevice::VTX_VIEW_TRANSFORM, RIRAGfxDevice::TOTAL_VTX_TRANSFORMS);
  device->SetVertexTransform(RIRAGfxDevice::VTX_WORLD_TRANSFORM, identity);
  device->SetVertexTransform(RIRAGfxDevice::VTX_VIEW_TRANSFORM, identity);
  device->SetVertexTransform(RIRAGfxDevice::VTX_PROJ_TRANSFORM, PixelProjection(width, height));
  device->ResetUVTransform();
  device->SetBlendModeFactors(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

  // Underlines are drawn before the text so the glyphs sit over them. The prop's graphics state is
  // loaded again afterward so the batches draw with the material's state, not the one left by the
  // highlight drawing.
  if (mCreditsLayout->GetSearchData().mNumResults > 0) {
    DrawHighlights();
    LoadGfxState();
  }
  DrawBatches(shader, height);
}

// A thick red underline below the selected match, a thin one below the others.
void KXCreditsProp::DrawHighlights() {
  const KXCreditsLayout& layout = *mCreditsLayout;
  const KXCreditsLayout::SearchData& search = layout.GetSearchData();
  const std::vector<float>& nameX = layout.GetNameXPositions();
  const std::vector<float>& nameEnd = layout.GetNameEndPositions();
  RIRAGfxDevice* device = RIRAGfxDevice::Get();
  RIRADraw::Bind();
  for (uint32_t k = 0; k < search.mNumResults; ++k) {
    const KXCreditsLayout::SearchResult& result = search.mResults[k];
    bool selected = k == search.mSelectedResult;
    // The pen colour is set before the result is validated, so a skipped result still leaves its
    // colour set.
    device->SetPenColorRGBA(1.0f, 0.0f, 0.0f, selected ? kSelectedAlpha : kResultAlpha);
    // Each result is checked for a valid line, block, element range and name index before it is
    // used.
    if (result.mIdxLine >= layout.GetNumLines()) continue;
    const KXCreditsLine& line = layout.GetLines()[result.mIdxLine];
    if (!layout.GetLineBlock(line)) continue;
    uint32_t end = line.mStartElement + line.mNumElements;
    if (result.mIdxElement < line.mStartElement || result.mIdxElement >= end) continue;
    // Maps the element to its slot in the per-name position arrays. Example: a line starting at
    // element 10 with mNameStartIdx 40 puts element 12 at slot 42.
    uint32_t nameIdx = line.mNameStartIdx + (result.mIdxElement - line.mStartElement);
    if (nameIdx >= nameX.size() || nameIdx >= nameEnd.size()) continue;
    // The underline ends with the name, not at the next one: the label between them stays clear.
    float left = nameX[nameIdx];
    float right = nameEnd[nameIdx];
    // Screen bottom of the line, floored to a whole pixel: line y minus scroll, plus the line's
    // height.
    float bottom = std::floor(static_cast<float>(line.mY - layout.GetScrollPosition()) + line.mHeight);
    float thickness = selected ? 5.0f : 1.0f;
    RIRADraw::DrawRectFill(left + kUnderlineInset, bottom - kUnderlineInset, right - kUnderlineInset,
                           bottom - kUnderlineInset + thickness, false);
  }
}

// Each visible group of five lines draws one call per texture, moved into
// place by the shader's "g_fOffsetY" rather than by rewriting its vertices.
void KXCreditsProp::DrawBatches(RIRAShader* shader, float height) {
  static const char* const kOffsetName = "g_fOffsetY";
  const KXCreditsLayout& layout = *mCreditsLayout;
  RIRAGfxDevice* device = RIRAGfxDevice::Get();
  // Starts at the first batch line. Only lines that own a vertex buffer draw; the others fail the
  // check below.
  for (uint32_t i = layout.GetFirstBatchLine(); i < layout.GetNumLines(); ++i) {
    const KXCreditsLine& line = layout.GetLines()[i];
    if (!layout.GetLineBlock(line)) continue;
    double r = line.mY - layout.GetScrollPosition();
    // Stops at the first line whose top is at or below the screen's bottom. Lines above the top
    // (negative r) still draw, since part of their group may be visible.
    if (r > 0.0 && std::floor(r) >= height) break;
    if (!line.mLineBatchVertices || !line.mLineBatchVertices->Bind()) continue;
    for (const KXCreditsDrawCall* call = line.mLineBatchDrawCalls.get(); call; call = call->mNext.get()) {
      if (!call->mIndices || !call->mIndices->Bind()) continue;
      // The whole-pixel offset is set before every call, after its index buffer binds.
      if (shader) shader->SetUniformFloat(kOffsetName, static_cast<float>(std::floor(r)), true);
      device->SetTexture(call->mTexture.get(), 0);
      // Six indices per quad: two triangles.
      uint32_t count = call->mNumQuads * 6;
      // A count larger than the bound index buffer, an empty call, or a device that cannot draw
      // skips only this call.
      if (count > call->mIndices->GetIndexCount() || count == 0 || !device->CanDraw()) continue;
      device->BeginDrawCall("KXCreditsProp::Draw", "LineBatch");
      RIRARenderState::ApplyState();
      RIRAGL().DrawElements(GL_TRIANGLES, static_cast<GLsizei>(count), GL_UNSIGNED_SHORT, nullptr);
      device->EndDrawCall();
    }
  }
}

void KXCreditsProp::RegisterLuaClass(RIRALuaState& state) {
  RIRAProp::RegisterLuaClass(state);
  RIRAAction::RegisterLuaClass(state);
}

void KXCreditsProp::RegisterLuaFuncs(RIRALuaState& state) {
  RIRAProp::RegisterLuaFuncs(state);
  RIRAAction::RegisterLuaFuncs(state);
  // The table ends with a null entry, which luaL_register needs to know where it stops.
  static const luaL_Reg kFunctions[] = {
    {"setCreditsDocument", _setCreditsDocument},
    {"changeScrollSpeed", _changeScrollSpeed},
    {"setSearchPattern", _setSearchPattern},
    {"changeSelectedSearchResult", _changeSelectedSearchResult},
    {"getCursorLocation", _getCursorLocation},
    {"setCursorLocation", _setCursorLocation},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

namespace {

KXCreditsProp* Self(RIRALuaState& state) {
  // Argument 1 must be userdata holding this prop; otherwise every binding does nothing.
  if (!state.CheckParams(1, "U")) return nullptr;
  return state.GetLuaObject<KXCreditsProp>(1, true);
}

}  // namespace

int KXCreditsProp::_setCreditsDocument(lua_State* L) {
  RIRALuaState state(L);
  if (KXCreditsProp* self = Self(state)) self->SetDocument(state.GetLuaObject<KXStructuredDocument>(2, true));
  return 0;
}

int KXCreditsProp::_changeScrollSpeed(lua_State* L) {
  RIRALuaState state(L);
  KXCreditsProp* self = Self(state);
  // A missing speed argument adds 0 and leaves the speed unchanged.
  if (self && self->mCreditsLayout) self->mCreditsLayout->ChangeScrollSpeed(state.GetValue<float>(2, 0.0f));
  return 0;
}

// Nil ends a running search and keeps its pattern.
int KXCreditsProp::_setSearchPattern(lua_State* L) {
  RIRALuaState state(L);
  KXCreditsProp* self = Self(state);
  if (!self || !self->mCreditsLayout) return 0;
  // Any non-string second argument becomes a null pattern.
  const char* text = state.IsType(2, LUA_TSTRING) ? state.GetValue<const char*>(2, "") : nullptr;
  self->mCreditsLayout->SetSearchPattern(text, std::numeric_limits<uint32_t>::max());
  return 0;
}

int KXCreditsProp::_changeSelectedSearchResult(lua_State* L) {
  RIRALuaState state(L);
  KXCreditsProp* self = Self(state);
  if (self && self->mCreditsLayout) self->mCreditsLayout->ChangeSelectedResult(state.GetValue<int32_t>(2, 0));
  return 0;
}

int KXCreditsProp::_getCursorLocation(lua_State* L) {
  RIRALuaState state(L);
  KXCreditsProp* self = Self(state);
  if (!self || !self->mCreditsLayout) return 0;
  const KXCreditsLayout& layout = *self->mCreditsLayout;
  // Returns no values when the first visible line is past the laid-out lines, as it is before any
  // layout.
  if (layout.GetFirstVisibleLine() >= layout.GetNumLines()) return 0;
  const KXCreditsLine& line = layout.GetLines()[layout.GetFirstVisibleLine()];
  state.Push(static_cast<uint32_t>(line.mSectionIdx));
  state.Push(static_cast<uint32_t>(line.mBlockIdx));
  // The element reported is the first one of the line, not the cursor's own element.
  state.Push(line.mStartElement);
  return 3;
}

// Without arguments the cursor is cleared.
int KXCreditsProp::_setCursorLocation(lua_State* L) {
  RIRALuaState state(L);
  if (KXCreditsProp* self = Self(state)) {
    // Missing arguments default to 0xFFFF, which becomes -1 (NO_CURSOR) as int16, so calling
    // without arguments clears the cursor.
    self->SetCursor(static_cast<int16_t>(state.GetValue<uint32_t>(2, 0xFFFF)),
                    static_cast<int16_t>(state.GetValue<uint32_t>(3, 0xFFFF)),
                    static_cast<uint16_t>(state.GetValue<uint32_t>(4, 0xFFFF)));
  }
  return 0;
}
