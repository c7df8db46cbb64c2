#ifndef KXCREDITSPROP_H
#define KXCREDITSPROP_H

#include "KXCreditsLayout.h"
#include "RIRAAction.h"
#include "RIRALuaSharedPtr.h"
#include "RIRAProp.h"

#include <cstdint>
#include <memory>

class KXStructuredDocument;

// Scrolling credits: a prop that draws a structured document's lines in
// device pixels, and an action whose update scrolls them at the speed of the
// section on screen, unless scripts push, jump or search. A search holds the
// selected match in view for a while and underlines every match.
class KXCreditsProp : public virtual RIRAProp, public virtual RIRAAction {
  RIRA_LUA_FACTORY(KXCreditsProp)

 public:
  static constexpr int16_t NO_CURSOR = -1;

  KXCreditsProp();
  ~KXCreditsProp() override;

  // A document that fails its wait is refused and changes nothing.
  bool SetDocument(KXStructuredDocument* document);
  KXStructuredDocument* GetDocument() const { return mDocument.Get(); }
  KXCreditsLayout* GetLayout() const { return mCreditsLayout.get(); }
  void SetCursor(int16_t section, int16_t block, uint16_t element);
  bool IsReadyToDraw() const { return mReadyToDraw; }

  uint32_t GetPropBounds(USBox& bounds) override;
  void Draw(int32_t subPrimID) override;
  void OnUpdate(float step) override;
  bool IsDone() override;

  void RegisterLuaClass(RIRALuaState& state) override;
  void RegisterLuaFuncs(RIRALuaState& state) override;

 private:
  bool FindCursorLine(uint32_t& found) const;
  void DrawHighlights();
  void DrawBatches(RIRAShader* shader, float height);

  static int _setCreditsDocument(lua_State* L);
  static int _changeScrollSpeed(lua_State* L);
  static int _setSearchPattern(lua_State* L);
  static int _changeSelectedSearchResult(lua_State* L);
  static int _getCursorLocation(lua_State* L);
  static int _setCursorLocation(lua_State* L);

  RIRALuaSharedPtr<KXStructuredDocument> mDocument;
  std::unique_ptr<KXCreditsLayout> mCreditsLayout;
  int16_t mCursorSection = 0;
  int16_t mCursorBlock = 0;
  uint16_t mCursorElement = 0;
  bool mReadyToDraw = false;
};

#endif
