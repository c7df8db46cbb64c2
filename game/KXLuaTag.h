#ifndef KXLUATAG_H
#define KXLUATAG_H

#include "RIRALuaClass.h"
#include "RIRAObject.h"
#include "USHashedString.h"
#include "USLeanList.h"

// A named marker for leak hunting: the game singleton lists every live tag,
// so a script can see which of the objects holding them are still alive.
class KXLuaTag : public virtual RIRALuaObject {
  RIRA_LUA_FACTORY(KXLuaTag)

 public:
  KXLuaTag();
  ~KXLuaTag() override;

  const char* GetName() const { return mName.GetText(); }
  void RegisterLuaFuncs(RIRALuaState& state) override;

  USLeanLink mListLink{this};

 private:
  static int _setName(lua_State* L);

  USHashedString mName;
};

#endif
