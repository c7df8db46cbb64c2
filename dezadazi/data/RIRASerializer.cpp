/*
 * Turns registered Lua tables and engine objects into Lua source that rebuilds them. Registration
 * gives each new table or object the next id and a strong reference. Collect then walks everything
 * reachable from the registered set, registering what it meets and asking each object for its
 * fields. The nested Writer prints the maps in id order: a local objects table declares every
 * table and instance, an init function that receives that table fills them, and a return names the
 * values passed to SerializeValue. The static script functions use a temporary serializer for a
 * single value.
 */
#include "RIRASerializer.h"

#include "RIRALogMessages.h"
#include "USFileStream.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Lua's reserved words, which cannot stand as names in the written code.
const char* const kKeywords[] = {"and",  "break", "do",     "else", "elseif", "end",   "false",
                                 "for",  "function", "if",  "in",   "local",  "nil",   "not",
                                 "or",   "repeat", "return", "then", "true",  "until", "while"};

// A name needs a letter or underscore first, then only letters, digits or underscores, and must
// not be a reserved word; empty text fails.
bool IsIdentifier(const char* text, size_t length) {
  if (length == 0 || (!std::isalpha(static_cast<unsigned char>(text[0])) && text[0] != '_')) return false;
  for (size_t i = 1; i < length; ++i) {
    if (!std::isalnum(static_cast<unsigned char>(text[i])) && text[i] != '_') return false;
  }
  for (const char* keyword : kKeywords) {
    if (std::strlen(keyword) == length && std::strncmp(keyword, text, length) == 0) return false;
  }
  return true;
}

// The saved text names a class by reading it as code: only names made of
// identifiers joined by dots may stand there.
bool IsDottedIdentifier(const std::string& name) {
  size_t start = 0;
  while (true) {
    const size_t dot = name.find('.', start);
    const size_t end = dot == std::string::npos ? name.size() : dot;
    // An empty part fails here, so "a..b", ".a" and "a." are refused, while "a.b" passes as two
    // identifiers.
    if (!IsIdentifier(name.c_str() + start, end - start)) return false;
    if (dot == std::string::npos) return true;
    start = dot + 1;
  }
}

// Numbers that are not finite get expressions that read back as they were.
std::string NumberText(double number) {
  if (std::isnan(number)) return "0/0";
  if (std::isinf(number)) return number > 0.0 ? "1/0" : "-1/0";
  char text[32];
  // Fourteen significant digits with trailing zeros dropped: 0.1 is written "0.1", 1e20 "1e+20", a
  // third "0.33333333333333".
  std::snprintf(text, sizeof(text), "%.14g", number);
  return text;
}

// The whole string, zero bytes included; "\000" rather than "\0" so that a
// digit after it cannot join the escape.
void AppendEscaped(std::string& out, const char* text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    const char c = text[i];
    switch (c) {
      case '\0': out += "\\000"; break;
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\v': out += "\\v"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\'': out += "\\'"; break;
      case '\\': out += "\\\\"; break;
      // Every other byte, high bytes included, is copied as it is.
      default: out += c; break;
    }
  }
}

void AppendQuoted(std::string& out, RIRALuaState& state, int index) {
  size_t length = 0;
  // The length from lua_tolstring is what lets zero bytes inside the string be written.
  const char* text = lua_tolstring(state, index, &length);
  out += '"';
  AppendEscaped(out, text, length);
  out += '"';
}

std::string IDText(uint32_t id) {
  char text[24];
  // Eight hex digits, so id 26 gives "objects [ 0x0000001A ]", 22 characters that fit the buffer.
  std::snprintf(text, sizeof(text), "objects [ 0x%08X ]", id);
  return text;
}

// Collecting follows only entries under number or string keys, since AppendKey writes no other
// key.
bool IsWritableKey(RIRALuaState& state, int index) {
  return state.IsType(index, LUA_TNUMBER) || state.IsType(index, LUA_TSTRING);
}

// Values that are left out without a word: the text has no form for them.
bool IsSilentlySkipped(int type) {
  return type == LUA_TNIL || type == LUA_TFUNCTION || type == LUA_TTHREAD;
}

}  // namespace

// One export's text, written from the maps after everything was collected.
class RIRASerializer::Writer {
 public:
  // fields is the stack index of the table that Collect filled with each object's saved fields,
  // keyed by id. It must stay there until Write returns.
  Writer(RIRASerializer& serializer, RIRALuaState& state, int fields)
      : mSerializer(serializer), mState(state), mFields(fields) {}

  std::string Write();

 private:
  void WriteTables();
  void WriteObject(uint32_t id, const ObjectEntry& entry);
  void WriteDeclarations();
  void WriteReturns();
  bool AppendKey(std::string& out, int index);
  void WriteStatement(int key, int value);
  uint32_t WriteFields(int table, int depth, std::string& out);
  bool AppendFieldValue(std::string& out, int value, int depth);

  RIRASerializer& mSerializer;
  RIRALuaState& mState;
  int mFields;
  std::string mOut;
  // Pointers of the field tables being written in place right now, outermost first.
  std::vector<const void*> mInlinePath;
};

std::string RIRASerializer::Writer::Write() {
  mOut += mSerializer.GetFileMagic();
  mOut += "\n";
  mOut += "serializer = ... or ";
  mOut += mSerializer.GetDeserializerTypeName();
  mOut += ".new ()\n\n";
  // The local objects table is declared only further down, so init gets it as a parameter and is
  // called after the declarations.
  mOut += "local function init ( objects )\n\n";
  WriteTables();
  // The maps are ordered by id, so after the tables each object is written in ascending id order.
  for (const auto& object : mSerializer.mObjectMap) WriteObject(object.first, object.second);
  mOut += "end\n\n";
  WriteDeclarations();
  // Closes the objects table opened in WriteDeclarations.
  mOut += "}\n\ninit ( objects )\n";
  WriteReturns();
  return mOut;
}

void RIRASerializer::Writer::WriteTables() {
  if (mSerializer.mTableMap.empty()) return;
  mOut += "\t--Initializing Tables\n\tlocal table\n\n";
  for (auto& table : mSerializer.mTableMap) {
    mOut += "\ttable = " + IDText(table.first) + "\n";
    // The table stays at index while lua_next walks it; each round leaves the key and the value on
    // top.
    table.second.PushRef(mState);
    const int index = mState.GetTop();
    lua_pushnil(mState);
    while (lua_next(mState, index)) {
      WriteStatement(mState.GetTop() - 1, mState.GetTop());
      // Only the value is popped, because lua_next needs the key back on top to find the next
      // entry.
      mState.Pop(1);
    }
    mState.Pop(1);
    mOut += "\n";
  }
}

bool RIRASerializer::Writer::AppendKey(std::string& out, int index) {
  if (mState.IsType(index, LUA_TNUMBER)) {
    out += "[ " + NumberText(lua_tonumber(mState, index)) + " ]\t= ";
  } else if (mState.IsType(index, LUA_TSTRING)) {
    out += "[ ";
    AppendQuoted(out, mState, index);
    out += " ] = ";
  } else {
    RIRALogPrintf("RIRASerializer: a %s key cannot be saved; its entry is left out\n",
                  lua_typename(mState, lua_type(mState, index)));
    return false;
  }
  return true;
}

void RIRASerializer::Writer::WriteStatement(int key, int value) {
  const int type = lua_type(mState, value);
  // Nil, function and thread values leave no line and no log. They are checked before the key, so
  // their keys are not reported either.
  if (IsSilentlySkipped(type)) return;
  std::string line = "\ttable ";
  if (!AppendKey(line, key)) return;
  switch (type) {
    case LUA_TBOOLEAN: line += lua_toboolean(mState, value) ? "true" : "false"; break;
    case LUA_TNUMBER: line += NumberText(lua_tonumber(mState, value)); break;
    case LUA_TSTRING: AppendQuoted(line, mState, value); break;
    case LUA_TTABLE:
    case LUA_TUSERDATA: {
      // Tables under a writable key were registered while collecting, so they are found. A
      // userdata gets 0 when it is no engine object or its class name was refused.
      const uint32_t id = mSerializer.FindID(mState, value);
      if (id == 0) {
        RIRALogPrintf("RIRASerializer: a userdata that is no savable engine object is left out\n");
        return;
      }
      line += IDText(id);
      break;
    }
    // With nil, function and thread already skipped, only light userdata reaches this case.
    default:
      RIRALogPrintf("RIRASerializer: a light userdata cannot be saved; its entry is left out\n");
      return;
  }
  mOut += line + "\n";
}

void RIRASerializer::Writer::WriteObject(uint32_t id, const ObjectEntry& entry) {
  RIRALuaObject& object = *entry.mObject;
  mOut += "\t--" + entry.mClassName + "\n\tserializer:initObject (\n";
  // A singleton is named by its class, with nil for a member table. Any other object is named by
  // its id and by its member table's id, which CollectObject registered.
  if (object.IsSingleton()) {
    mOut += "\t\t" + entry.mClassName + ",\n\t\tnil,\n";
  } else {
    mOut += "\t\t" + IDText(id) + ",\n";
    object.PushMemberTable(mState);
    mOut += "\t\t" + IDText(mSerializer.FindID(mState, -1)) + ",\n";
    mState.Pop(1);
  }
  mOut += "\t\t{";
  lua_rawgeti(mState, mFields, static_cast<int>(id));
  // Depth 3 indents the fields one tab inside the initObject arguments; anything but a table under
  // the id counts as no fields.
  const uint32_t written = lua_istable(mState, -1) ? WriteFields(mState.GetTop(), 3, mOut) : 0;
  mState.Pop(1);
  // An object with no written fields gets "{}" on one line; otherwise the brace closes on its own
  // line.
  mOut += written > 0 ? "\t\t}\n" : "}\n";
  mOut += "\t)\n\n";
}

uint32_t RIRASerializer::Writer::WriteFields(int table, int depth, std::string& out) {
  // Each level of nested field tables holds a key and a value on the stack, so deep nesting can
  // exhaust it. A table reached past that point is written as "{}".
  if (!lua_checkstack(mState, 2)) {
    RIRALogPrintf("RIRASerializer: field tables nested too deep; the rest is left out\n");
    return 0;
  }
  uint32_t written = 0;
  lua_pushnil(mState);
  while (lua_next(mState, table)) {
    const int key = mState.GetTop() - 1;
    const int value = mState.GetTop();
    const int type = lua_type(mState, value);
    std::string line(depth, '\t');
    // Userdata values are dropped here without a log, and a bad key or value drops only its own
    // field.
    if (!IsSilentlySkipped(type) && type != LUA_TUSERDATA && AppendKey(line, key) &&
        AppendFieldValue(line, value, depth)) {
      // The newline after the opening brace comes with the first written field, so an empty table
      // stays "{}".
      if (written++ == 0) out += "\n";
      out += line;
    }
    mState.Pop(1);
  }
  return written;
}

// Nested tables that are not saved tables of their own are written in
// place; one that holds itself on the way is left out.
bool RIRASerializer::Writer::AppendFieldValue(std::string& out, int value, int depth) {
  switch (lua_type(mState, value)) {
    case LUA_TBOOLEAN: out += lua_toboolean(mState, value) ? "true,\n" : "false,\n"; return true;
    case LUA_TNUMBER: out += NumberText(lua_tonumber(mState, value)) + ",\n"; return true;
    case LUA_TSTRING:
      AppendQuoted(out, mState, value);
      out += ",\n";
      return true;
    case LUA_TTABLE: break;
    // WriteFields has already screened out nil, function, thread and userdata, so only light
    // userdata gets here.
    default:
      RIRALogPrintf("RIRASerializer: a light userdata cannot be saved; its field is left out\n");
      return false;
  }
  // A table that is registered, for example because a saved table also holds it, is written as a
  // reference instead of a copy.
  if (const uint32_t id = mSerializer.FindID(mState, value)) {
    out += IDText(id) + ",\n";
    return true;
  }
  const void* pointer = lua_topointer(mState, value);
  // Only the tables on the current path are checked. One table under two fields is therefore
  // written in place twice and reads back as two tables.
  for (const void* outer : mInlinePath) {
    if (outer == pointer) {
      RIRALogPrintf("RIRASerializer: a field table that holds itself is left out\n");
      return false;
    }
  }
  mInlinePath.push_back(pointer);
  std::string nested;
  // The nested text is built first so that its field count decides how the closing brace is
  // indented.
  const uint32_t written = WriteFields(value, depth + 1, nested);
  mInlinePath.pop_back();
  out += "{" + nested;
  if (written > 0) out += std::string(depth, '\t');
  out += "},\n";
  return true;
}

void RIRASerializer::Writer::WriteDeclarations() {
  mOut += "--Declaring Objects\nlocal objects = {\n\n";
  // Tables are declared as empty tables here and filled by the init function.
  if (!mSerializer.mTableMap.empty()) {
    mOut += "\t--Declaring Tables\n";
    char line[48];
    for (const auto& table : mSerializer.mTableMap) {
      std::snprintf(line, sizeof(line), "\t[ 0x%08X ] = {},\n", table.first);
      mOut += line;
    }
    mOut += "\n";
  }
  if (mSerializer.mObjectMap.empty()) return;
  mOut += "\t--Declaring Instances\n";
  for (const auto& object : mSerializer.mObjectMap) {
    // Singletons are not created; the text reaches them by class name.
    if (object.second.mObject->IsSingleton()) continue;
    char id[16];
    std::snprintf(id, sizeof(id), "0x%08X", object.first);
    // Each instance is made with its class's new and registered under its id, e.g. "[ 0x00000002 ]
    // = serializer:registerObjectID ( a.B.new (), 0x00000002 ),".
    mOut += std::string("\t[ ") + id + " ] = serializer:registerObjectID ( " + object.second.mClassName +
            ".new (), " + id + " ),\n";
  }
  mOut += "\n";
}

void RIRASerializer::Writer::WriteReturns() {
  if (mSerializer.mReturnList.empty()) return;
  mOut += "\n--Returning Tables\nreturn ";
  bool first = true;
  // Values come back in the order SerializeValue was called, a value listed twice included.
  // Singletons are named by class name and the rest by reference.
  for (uint32_t id : mSerializer.mReturnList) {
    if (!first) mOut += ", ";
    first = false;
    auto object = mSerializer.mObjectMap.find(id);
    if (object != mSerializer.mObjectMap.end() && object->second.mObject->IsSingleton()) {
      mOut += object->second.mClassName;
    } else {
      mOut += IDText(id);
    }
  }
  mOut += "\n";
}

RIRASerializer::RIRASerializer() {
  RTTI_BEGIN(RIRASerializer)
    RTTI_EXTEND(RIRASerializerBase)
  RTTI_END
}

void RIRASerializer::Clear() {
  RIRASerializerBase::Clear();
  // mNextID is kept, so ids given after Clear do not repeat earlier ones.
  mTableIDs.clear();
  mObjectIDs.clear();
  mReturnList.clear();
  mPending.clear();
}

uint32_t RIRASerializer::FindID(RIRALuaState& state, int index) const {
  if (state.IsType(index, LUA_TTABLE)) {
    // Tables are known by identity, through the pointer Lua reports for them.
    auto table = mTableIDs.find(lua_topointer(state, index));
    return table != mTableIDs.end() ? table->second : 0;
  }
  const RIRALuaObject* object = RIRALuaObject::GetObjectUserdata(state, index);
  auto entry = mObjectIDs.find(object);
  // A userdata that is no engine object gives null and so 0.
  return object && entry != mObjectIDs.end() ? entry->second : 0;
}

uint32_t RIRASerializer::AffirmMemberID(RIRALuaState& state, int index) {
  if (state.IsType(index, LUA_TTABLE)) return AffirmTable(state, index);
  if (state.IsType(index, LUA_TUSERDATA)) return AffirmObject(state, index);
  // Numbers, strings, booleans and every other kind get no id, so SerializeValue on a plain value
  // adds no return.
  return 0;
}

uint32_t RIRASerializer::AffirmMemberID(RIRALuaObject* object) {
  if (!object) return 0;
  RIRAScopedLuaState state = RIRALuaRuntime::Get()->State();
  // The object's userdata is pushed on the runtime's main state so it can be registered like any
  // stack value.
  object->PushLuaUserdata(state);
  return AffirmMemberID(state, -1);
}

void RIRASerializer::SerializeValue(RIRALuaState& state, int index) {
  if (const uint32_t id = AffirmMemberID(state, index)) mReturnList.push_back(id);
}

uint32_t RIRASerializer::AffirmTable(RIRALuaState& state, int index) {
  const void* pointer = lua_topointer(state, index);
  auto known = mTableIDs.find(pointer);
  if (known != mTableIDs.end()) return known->second;
  // The strong reference keeps the table alive while it is listed, so its pointer cannot come to
  // stand for another table. The id also goes on mPending so that a Collect under way walks it.
  const uint32_t id = mNextID++;
  mTableMap[id].SetStrongRef(state, index);
  mTableIDs[pointer] = id;
  mPending.push_back(id);
  return id;
}

uint32_t RIRASerializer::AffirmObject(RIRALuaState& state, int index) {
  RIRALuaObject* object = RIRALuaObject::GetObjectUserdata(state, index);
  if (!object) return 0;
  auto known = mObjectIDs.find(object);
  if (known != mObjectIDs.end()) return known->second;
  // The name is written as code, so it is checked before registering. A refused object is not
  // remembered, so it is checked and logged again each time it is met.
  std::string className = GetClassName(state, index);
  if (!IsDottedIdentifier(className)) {
    RIRALogPrintf("RIRASerializer: class name '%s' is no dotted identifier; the object is not saved\n",
                  className.c_str());
    return 0;
  }
  const uint32_t id = mNextID++;
  ObjectEntry& entry = mObjectMap[id];
  entry.mObject = object;
  entry.mUserdata.SetStrongRef(state, index);
  entry.mClassName = std::move(className);
  mObjectIDs[object] = id;
  mPending.push_back(id);
  return id;
}

// An object of a class extended in Lua answers with its extended class's name.
std::string RIRASerializer::GetClassName(RIRALuaState& state, int index) {
  RIRAScopedLuaState scoped(state);
  // Made absolute because the pushes below shift relative indices.
  index = state.AbsIndex(index);
  lua_getfield(state, index, "getClassName");
  // Without a getClassName method, the native type name is used; AffirmObject has already checked
  // that the index holds an engine object.
  if (!lua_isfunction(state, -1)) return RIRALuaObject::GetObjectUserdata(state, index)->TypeName();
  lua_pushvalue(state, index);
  // A failed call or a non-string result gives an empty name, which IsDottedIdentifier refuses, so
  // the object is not saved.
  if (lua_pcall(state, 1, 1, 0) != 0) {
    RIRALogPrintf("RIRASerializer: getClassName failed: %s\n", lua_tostring(state, -1));
    return "";
  }
  return state.IsType(-1, LUA_TSTRING) ? lua_tostring(state, -1) : "";
}

// Walks everything reachable from what is registered, until nothing new
// appears, keeping each object's saved fields in the table at fields.
void RIRASerializer::Collect(RIRALuaState& state, int fields) {
  // Whatever earlier registrations left on mPending is replaced by every registered id, so each id
  // is walked exactly once per export.
  mPending.clear();
  for (const auto& table : mTableMap) mPending.push_back(table.first);
  for (const auto& object : mObjectMap) mPending.push_back(object.first);
  // Walked by position, because collecting appends newly met ids to mPending while it is being
  // read.
  for (size_t i = 0; i < mPending.size(); ++i) {
    const uint32_t id = mPending[i];
    // Tables and objects draw ids from one counter, so an id that is not in the table map belongs
    // to an object.
    if (mTableMap.count(id)) {
      CollectTable(state, id);
    } else {
      CollectObject(state, id, fields);
    }
  }
  mPending.clear();
}

void RIRASerializer::CollectTable(RIRALuaState& state, uint32_t id) {
  RIRAScopedLuaState scoped(state);
  mTableMap[id].PushRef(state);
  const int table = state.GetTop();
  lua_pushnil(state);
  while (lua_next(state, table)) {
    // Only values get ids, so a table used as a key is neither registered nor written.
    if (IsWritableKey(state, -2)) AffirmMemberID(state, -1);
    state.Pop(1);
  }
}

void RIRASerializer::CollectObject(RIRALuaState& state, uint32_t id, int fields) {
  RIRAScopedLuaState scoped(state);
  RIRALuaObject& object = *mObjectMap[id].mObject;
  if (!object.IsSingleton()) {
    // The member table is registered so that WriteObject can refer to it by id.
    object.PushMemberTable(state);
    AffirmTable(state, -1);
    state.Pop(1);
  }
  lua_newtable(state);
  // SerializeOut works with the fresh table on top; lua_rawseti then pops it and stores it in
  // fields under the object's id.
  object.SerializeOut(state, *this);
  lua_rawseti(state, fields, static_cast<int>(id));
}

std::string RIRASerializer::ExportToString(RIRALuaState& caller) {
  RIRAScopedLuaState state(caller);
  // This table stays on the stack for the whole export, as the fields index that Collect and
  // Writer share.
  lua_newtable(state);
  const int fields = state.GetTop();
  Collect(state, fields);
  return Writer(*this, state, fields).Write();
}

bool RIRASerializer::ExportToFile(RIRALuaState& state, const char* fileName) {
  USFileStream file;
  // The file is opened before anything is collected, so an unopenable path costs no walk. The
  // result is true only when every byte was written.
  if (!file.OpenWrite(fileName)) return false;
  const std::string text = ExportToString(state);
  return file.WriteBytes(text.data(), static_cast<uint32_t>(text.size())) == text.size();
}

void RIRASerializer::RegisterLuaClass(RIRALuaState& state) {
  static const luaL_Reg kFunctions[] = {
    {"serializeToFile", _serializeToFile},
    {"serializeToString", _serializeToString},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

void RIRASerializer::RegisterLuaFuncs(RIRALuaState& state) {
  static const luaL_Reg kFunctions[] = {
    {"exportToFile", _exportToFile},
    {"exportToString", _exportToString},
    {"serialize", _serialize},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

int RIRASerializer::_exportToFile(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "US")) return 0;
  RIRASerializer* self = state.GetLuaObject<RIRASerializer>(1, true);
  const char* fileName = state.GetValue<const char*>(2, nullptr);
  // A missing file name does nothing, and the script gets no result either way.
  if (self && fileName) self->ExportToFile(state, fileName);
  return 0;
}

int RIRASerializer::_exportToString(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "U")) return 0;
  RIRASerializer* self = state.GetLuaObject<RIRASerializer>(1, true);
  if (!self) return 0;
  const std::string text = self->ExportToString(state);
  lua_pushlstring(L, text.data(), text.size());
  return 1;
}

int RIRASerializer::_serialize(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "U")) return 0;
  if (RIRASerializer* self = state.GetLuaObject<RIRASerializer>(1, true)) self->SerializeValue(state, 2);
  return 0;
}

int RIRASerializer::_serializeToFile(lua_State* L) {
  RIRALuaState state(L);
  // The path comes first and the value second; nothing is written when the value gets no id.
  if (!state.IsType(1, LUA_TSTRING)) return 0;
  RIRASerializer serializer;
  serializer.SerializeValue(state, 2);
  if (!serializer.mReturnList.empty()) serializer.ExportToFile(state, lua_tostring(L, 1));
  // Clear drops the strong references before the temporary serializer goes away.
  serializer.Clear();
  return 0;
}

int RIRASerializer::_serializeToString(lua_State* L) {
  RIRALuaState state(L);
  RIRASerializer serializer;
  serializer.SerializeValue(state, 1);
  // Returns nothing when the value gets no id, for instance when it is a number or a plain string.
  if (serializer.mReturnList.empty()) return 0;
  const std::string text = serializer.ExportToString(state);
  serializer.Clear();
  lua_pushlstring(L, text.data(), text.size());
  return 1;
}
