/*
 * Declares a script object that loads a compiled grammar table, parses a file or string into a
 * syntax tree it owns, and hands that tree to three script callbacks during a walk.
 */
#ifndef RIRAPARSER_H
#define RIRAPARSER_H

#include "RIRALuaClass.h"
#include "USCgt.h"
#include "USSyntaxNode.h"

#include <memory>

class USStream;

// Parses text with a compiled grammar table and walks the syntax tree
// through three script callbacks.
class RIRAParser : public virtual RIRALuaObject {
  RIRA_LUA_FACTORY(RIRAParser)

 public:
  RIRAParser();
  ~RIRAParser() override;

  // A grammar counts as loaded once its symbol table has entries.
  bool HasGrammar() const { return mGrammar.mSymbolTable.Size() > 0; }
  const USSyntaxNode* GetTree() const { return mTree.get(); }

  void RegisterLuaFuncs(RIRALuaState& state) override;

 private:
  void Parse(USStream& stream);
  void Traverse(RIRALuaState& state, const USSyntaxNode& node);
  void Call(RIRALuaState& state, const RIRALuaLocalRef& callback, uint32_t id, const USSyntaxNode* node);

  static int _loadFile(lua_State* L);
  static int _loadRules(lua_State* L);
  static int _loadString(lua_State* L);
  static int _setCallbacks(lua_State* L);
  static int _traverse(lua_State* L);

  USCgt mGrammar;
  std::unique_ptr<USSyntaxNode> mTree;
  RIRALuaLocalRef mStartCallback;
  RIRALuaLocalRef mEndCallback;
  RIRALuaLocalRef mTerminalCallback;
  // Raised by every parse, even one without a grammar, so a walk can tell whether a callback
  // replaced the tree.
  uint32_t mParseCount = 0;
};

#endif
