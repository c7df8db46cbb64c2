#include "RIRAJsonParser.h"

#include <jansson.h>

#include <cstdlib>
#include <memory>

namespace {

struct JsonRelease {
  void operator()(json_t* value) const { json_decref(value); }
};
using JsonPtr = std::unique_ptr<json_t, JsonRelease>;

// Pushes one Lua value for the JSON value; false, with the stack to be reset
// by the caller, when the nesting is too deep.
bool PushJson(lua_State* L, json_t* value, int depth) {
  if (!lua_checkstack(L, 3)) return false;
  switch (json_typeof(value)) {
    case JSON_OBJECT:
      if (depth >= RIRAJsonParser::MAX_DEPTH) return false;
      lua_createtable(L, 0, static_cast<int>(json_object_size(value)));
      for (void* member = json_object_iter(value); member; member = json_object_iter_next(value, member)) {
        lua_pushlstring(L, json_object_iter_key(member), json_object_iter_key_len(member));
        if (!PushJson(L, json_object_iter_value(member), depth + 1)) return false;
        lua_rawset(L, -3);
      }
      return true;
    case JSON_ARRAY:
      if (depth >= RIRAJsonParser::MAX_DEPTH) return false;
      lua_createtable(L, static_cast<int>(json_array_size(value)), 0);
      for (size_t i = 0; i < json_array_size(value); ++i) {
        if (!PushJson(L, json_array_get(value, i), depth + 1)) return false;
        lua_rawseti(L, -2, static_cast<int>(i + 1));
      }
      return true;
    case JSON_STRING: lua_pushlstring(L, json_string_value(value), json_string_length(value)); return true;
    // Exact up to 2^53, as far as a Lua number reaches.
    case JSON_INTEGER: lua_pushnumber(L, static_cast<lua_Number>(json_integer_value(value))); return true;
    case JSON_REAL: lua_pushnumber(L, json_real_value(value)); return true;
    case JSON_TRUE: lua_pushboolean(L, 1); return true;
    case JSON_FALSE: lua_pushboolean(L, 0); return true;
    case JSON_NULL: lua_pushlightuserdata(L, nullptr); return true;
  }
  return false;
}

class LuaToJson {
 public:
  explicit LuaToJson(lua_State* L) : mL(L) {}

  // Null for values that have no JSON form; a table nested too deep (a table
  // that holds itself, say) fails the whole conversion.
  json_t* Convert(int index, int depth) {
    switch (lua_type(mL, index)) {
      case LUA_TBOOLEAN: return json_boolean(lua_toboolean(mL, index));
      case LUA_TLIGHTUSERDATA: return json_null();
      case LUA_TNUMBER: return json_real(lua_tonumber(mL, index));
      case LUA_TSTRING: {
        size_t length = 0;
        const char* text = lua_tolstring(mL, index, &length);
        return json_stringn(text, length);
      }
      case LUA_TTABLE:
        if (depth >= RIRAJsonParser::MAX_DEPTH || !lua_checkstack(mL, 4)) {
          mTooDeep = true;
          return nullptr;
        }
        return lua_objlen(mL, index) != 0 ? ConvertArray(index, depth) : ConvertObject(index, depth);
      default: return nullptr;
    }
  }

  bool TooDeep() const { return mTooDeep; }

 private:
  // Items 1, 2, ... up to the first that has no JSON form.
  json_t* ConvertArray(int index, int depth) {
    json_t* array = json_array();
    for (int i = 1; !mTooDeep; ++i) {
      lua_pushinteger(mL, i);
      lua_gettable(mL, index);
      json_t* item = Convert(lua_gettop(mL), depth + 1);
      lua_pop(mL, 1);
      if (!item) break;
      json_array_append_new(array, item);
    }
    return array;
  }

  // String keys only; pairs whose key or value has no JSON form are left out.
  json_t* ConvertObject(int index, int depth) {
    json_t* object = json_object();
    lua_pushnil(mL);
    while (!mTooDeep && lua_next(mL, index)) {
      if (lua_type(mL, -2) == LUA_TSTRING) {
        if (json_t* member = Convert(lua_gettop(mL), depth + 1)) {
          size_t length = 0;
          const char* key = lua_tolstring(mL, -2, &length);
          json_object_setn_new(object, key, length, member);
        }
      }
      lua_pop(mL, 1);
    }
    if (mTooDeep) lua_pop(mL, 1);
    return object;
  }

  lua_State* mL;
  bool mTooDeep = false;
};

}  // namespace

RIRAJsonParser::RIRAJsonParser() {
  RTTI_BEGIN(RIRAJsonParser)
    RTTI_EXTEND(RIRALuaObject)
  RTTI_END
}

void RIRAJsonParser::RegisterLuaClass(RIRALuaState& state) {
  RIRALuaObject::RegisterLuaClass(state);
  state.Push(static_cast<void*>(nullptr));
  lua_setfield(state, -2, "JSON_NULL");
  state.SetConstants({
    {"JSON_INDENT", JSON_INDENT(4)},
    {"JSON_COMPACT", JSON_COMPACT},
    {"JSON_ENSURE_ASCII", JSON_ENSURE_ASCII},
    {"JSON_SORT_KEYS", JSON_SORT_KEYS},
    {"JSON_PRESERVE_ORDER", JSON_PRESERVE_ORDER},
    {"JSON_ENCODE_ANY", JSON_ENCODE_ANY},
  });
  static const luaL_Reg kFunctions[] = {
    {"decode", _decode},
    {"encode", _encode},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

// Only an array or an object decodes; text after it is not read.
int RIRAJsonParser::_decode(lua_State* L) {
  if (lua_type(L, 1) != LUA_TSTRING) return 0;
  size_t length = 0;
  const char* text = lua_tolstring(L, 1, &length);
  json_error_t error;
  JsonPtr root(json_loadb(text, length, JSON_DISABLE_EOF_CHECK, &error));
  if (!root) return 0;
  int top = lua_gettop(L);
  if (PushJson(L, root.get(), 0)) return 1;
  lua_settop(L, top);
  return 0;
}

// The flags are jansson's dump flags; without a number the text is indented
// by one blank a level.
int RIRAJsonParser::_encode(lua_State* L) {
  if (lua_type(L, 1) != LUA_TTABLE) return 0;
  size_t flags = lua_type(L, 2) == LUA_TNUMBER ? static_cast<size_t>(lua_tonumber(L, 2)) : JSON_INDENT(1);
  lua_settop(L, 1);
  LuaToJson converter(L);
  JsonPtr root(converter.Convert(1, 0));
  if (!root || converter.TooDeep()) return 0;
  char* text = json_dumps(root.get(), flags);
  if (!text) return 0;
  lua_pushstring(L, text);
  std::free(text);
  return 1;
}
