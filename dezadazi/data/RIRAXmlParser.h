#ifndef RIRAXMLPARSER_H
#define RIRAXMLPARSER_H

#include "RIRALuaClass.h"

class TiXmlDocument;
class TiXmlNode;

// XML documents, from files or strings, as trees of Lua tables.
class RIRAXmlParser : public RIRAGlobalClass<RIRAXmlParser, RIRALuaObject> {
  RIRA_LUA_SINGLETON(RIRAXmlParser)

 public:
  // Elements nested deeper than this are refused: the parser and the
  // conversion recurse, and each level takes Lua stack.
  static constexpr int MAX_DEPTH = 512;

  RIRAXmlParser();
  void RegisterLuaClass(RIRALuaState& state) override;

  // The table of an element (type, attributes, children by name, value);
  // nothing is pushed for anything else, or for a tree nested too deep.
  static bool PushElement(RIRALuaState& state, const TiXmlNode* node);
  // Parses the text and pushes the table of its root element; false, with
  // nothing pushed, when it is malformed, has no root or is nested too deep.
  static bool PushDocument(RIRALuaState& state, const char* text, size_t length);
  // Parses the text into the document; false when it is malformed or nested
  // too deep for the parser's recursion.
  static bool ParseDocument(TiXmlDocument& document, const char* text, size_t length);

 private:
  static int _parseFile(lua_State* L);
  static int _parseString(lua_State* L);
};

#endif
