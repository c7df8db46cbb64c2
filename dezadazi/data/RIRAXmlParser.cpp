#include "RIRAXmlParser.h"

#include "RIRALogMessages.h"
#include "USFileStream.h"

#include <tinyxml.h>

#include <cstring>
#include <set>
#include <string>

namespace {

bool StartsWith(const char* text, size_t length, size_t at, const char* prefix) {
  size_t prefixLength = std::strlen(prefix);
  return at + prefixLength <= length && std::memcmp(text + at, prefix, prefixLength) == 0;
}

// The index just past the first `end` at or after `at`; the length when missing.
size_t SkipPast(const char* text, size_t length, size_t at, const char* end) {
  for (size_t i = at; i < length; ++i) {
    if (StartsWith(text, length, i, end)) return i + std::strlen(end);
  }
  return length;
}

// The index just past a tag's ">", over quoted attribute values; tells
// whether the tag closes itself.
size_t SkipTag(const char* text, size_t length, size_t at, bool& selfClosing) {
  char quote = 0;
  for (size_t i = at + 1; i < length; ++i) {
    char c = text[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      selfClosing = text[i - 1] == '/';
      return i + 1;
    }
  }
  return length;
}

// The XML library parses and frees element trees recursively: text nested
// deeper than the limit is refused before it sees it.
bool NestsWithinLimit(const char* text, size_t length) {
  int depth = 0;
  size_t i = 0;
  while (i < length) {
    if (text[i] != '<') {
      ++i;
    } else if (StartsWith(text, length, i, "<!--")) {
      i = SkipPast(text, length, i + 4, "-->");
    } else if (StartsWith(text, length, i, "<![CDATA[")) {
      i = SkipPast(text, length, i + 9, "]]>");
    } else if (StartsWith(text, length, i, "<?") || StartsWith(text, length, i, "<!")) {
      i = SkipPast(text, length, i + 2, ">");
    } else if (StartsWith(text, length, i, "</")) {
      // A stray end tag at the top is skipped by the library, so it must
      // not buy room for deeper nesting.
      if (depth > 0) --depth;
      i = SkipPast(text, length, i + 2, ">");
    } else {
      bool selfClosing = false;
      i = SkipTag(text, length, i, selfClosing);
      if (!selfClosing && ++depth > RIRAXmlParser::MAX_DEPTH) return false;
    }
  }
  return true;
}

bool PushElementAt(RIRALuaState& state, const TiXmlElement& element, int depth) {
  if (depth >= RIRAXmlParser::MAX_DEPTH || !lua_checkstack(state, 4)) return false;
  lua_newtable(state);
  state.Push(element.Value());
  lua_setfield(state, -2, "type");

  if (const TiXmlAttribute* attribute = element.FirstAttribute()) {
    lua_newtable(state);
    for (; attribute; attribute = attribute->Next()) {
      state.Push(attribute->Value());
      lua_setfield(state, -2, attribute->Name());
    }
    lua_setfield(state, -2, "attributes");
  }

  std::set<std::string> names;
  for (const TiXmlElement* child = element.FirstChildElement(); child; child = child->NextSiblingElement()) {
    names.insert(child->Value());
  }
  if (!names.empty()) {
    lua_newtable(state);
    for (const std::string& name : names) {
      lua_newtable(state);
      int count = 0;
      for (const TiXmlElement* child = element.FirstChildElement(name.c_str()); child;
           child = child->NextSiblingElement(name.c_str())) {
        if (!PushElementAt(state, *child, depth + 1)) return false;
        lua_rawseti(state, -2, ++count);
      }
      lua_setfield(state, -2, name.c_str());
    }
    lua_setfield(state, -2, "children");
  }

  const TiXmlNode* first = element.FirstChild();
  if (first && first->ToText()) {
    state.Push(first->Value());
    lua_setfield(state, -2, "value");
  }
  return true;
}

}  // namespace

RIRAXmlParser::RIRAXmlParser() {
  RTTI_BEGIN(RIRAXmlParser)
    RTTI_EXTEND(RIRALuaObject)
  RTTI_END
}

void RIRAXmlParser::RegisterLuaClass(RIRALuaState& state) {
  RIRALuaObject::RegisterLuaClass(state);
  static const luaL_Reg kFunctions[] = {
    {"parseFile", _parseFile},
    {"parseString", _parseString},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

bool RIRAXmlParser::PushElement(RIRALuaState& state, const TiXmlNode* node) {
  const TiXmlElement* element = node ? node->ToElement() : nullptr;
  if (!element) return false;
  int top = state.GetTop();
  if (PushElementAt(state, *element, 0)) return true;
  state.SetTop(top);
  return false;
}

bool RIRAXmlParser::ParseDocument(TiXmlDocument& document, const char* text, size_t length) {
  if (!NestsWithinLimit(text, length)) return false;
  // The parser reads up to the first zero byte.
  std::string terminated(text, length);
  document.Parse(terminated.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
  return !document.Error();
}

// A malformed document gives no partial tree.
bool RIRAXmlParser::PushDocument(RIRALuaState& state, const char* text, size_t length) {
  TiXmlDocument document;
  return ParseDocument(document, text, length) && PushElement(state, document.RootElement());
}

// Read through the virtual file system, so files inside archives parse too.
int RIRAXmlParser::_parseFile(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckLuaParams(1, "S", true)) return 0;
  const char* fileName = state.GetValue<const char*>(1, "");
  if (!RIRALogMessages::CheckFileExists(fileName, L)) return 0;
  USFileStream file;
  if (!file.OpenRead(fileName)) return 0;
  std::string text(file.GetLength(), '\0');
  text.resize(file.ReadBytes(&text[0], static_cast<uint32_t>(text.size())));
  return PushDocument(state, text.data(), text.size()) ? 1 : 0;
}

int RIRAXmlParser::_parseString(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckLuaParams(1, "S", true)) return 0;
  size_t length = 0;
  const char* text = lua_tolstring(L, 1, &length);
  return PushDocument(state, text, length) ? 1 : 0;
}
