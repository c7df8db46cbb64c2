/*
 * Rebuilds Lua values from saved text. A reader turns the text into a graph of declarations, init
 * statements and returns. Resolve checks every id, class and singleton the graph names, and only
 * then does Rebuild create the objects and tables and run the statements in order. Classes and
 * singletons go into a classes table keyed by name, and created values go into an objects table
 * keyed by id; PushValue reads both. The object map ties ids to engine objects for
 * MemberIDToObject.
 */
#include "RIRADeserializer.h"

#include "RIRALogMessages.h"
#include "RIRASerializerReader.h"
#include "USFileStream.h"

#include <set>
#include <string>

namespace {

// The value of a dotted global name, read without metamethods, so that a
// name in a saved text runs nothing; nil when any part is missing.
void PushGlobalByName(RIRALuaState& state, const std::string& name) {
  // Walks the name one part at a time with raw gets, replacing the current table on the stack, so
  // the net effect is one pushed value. For "a.b" it reads globals["a"] and then, if that is a
  // table, its "b" field; if a is not a table the result is nil.
  lua_pushvalue(state, LUA_GLOBALSINDEX);
  size_t start = 0;
  while (true) {
    const size_t dot = name.find('.', start);
    const size_t end = dot == std::string::npos ? name.size() : dot;
    if (!lua_istable(state, -1)) {
      state.Pop(1);
      lua_pushnil(state);
      return;
    }
    lua_pushlstring(state, name.c_str() + start, end - start);
    lua_rawget(state, -2);
    lua_remove(state, -2);
    if (dot == std::string::npos) return;
    start = dot + 1;
  }
}

// False for anything that is not engine object userdata, as well as for an object that is not a
// singleton.
bool IsSingletonObject(RIRALuaState& state, int index) {
  RIRALuaObject* object = RIRALuaObject::GetObjectUserdata(state, index);
  return object && object->IsSingleton();
}

// The ids a saved text declares, by kind, for checking its references.
struct Declared {
  std::set<uint32_t> mTables;
  std::set<uint32_t> mObjects;

  bool Has(uint32_t id) const { return mTables.count(id) || mObjects.count(id); }
};

// A reference passes only if its id is declared. Any other value passes when every entry value
// nested inside it passes, which covers plain values with no entries.
bool ReferencesDeclared(const RIRASavedValue& value, const Declared& declared) {
  if (value.mKind == RIRASavedValue::REFERENCE) return declared.Has(value.mID);
  for (const auto& entry : value.mEntries) {
    if (!ReferencesDeclared(entry.second, declared)) return false;
  }
  return true;
}

}  // namespace

RIRADeserializer::RIRADeserializer() {
  RTTI_BEGIN(RIRADeserializer)
    RTTI_EXTEND(RIRASerializerBase)
  RTTI_END
}

RIRALuaObject* RIRADeserializer::MemberIDToObject(uint32_t id) const {
  auto entry = mObjectMap.find(id);
  return entry != mObjectMap.end() ? entry->second.mObject : nullptr;
}

void RIRADeserializer::RegisterObjectID(RIRALuaState& state, int index, uint32_t id) {
  // A value that is not an engine object is ignored, and a repeated id overwrites the earlier
  // object.
  if (RIRALuaObject* object = state.GetLuaObject<RIRALuaObject>(index, false)) mObjectMap[id].mObject = object;
}

// A singleton keeps the member table it has: a saved text never gives it
// one, and the object model refuses to change it.
void RIRADeserializer::InitObject(RIRALuaState& state, int objectIndex, int memberIndex, int fieldsIndex) {
  RIRALuaObject* object = state.GetLuaObject<RIRALuaObject>(objectIndex, false);
  if (!object) return;
  RIRAScopedLuaState scoped(state);
  // Indices are made absolute because the push below would shift negative ones.
  memberIndex = state.AbsIndex(memberIndex);
  fieldsIndex = state.AbsIndex(fieldsIndex);
  if (state.IsType(memberIndex, LUA_TTABLE) && !object->IsSingleton()) object->SetMemberTable(state, memberIndex);
  state.PushValue(fieldsIndex);
  object->SerializeIn(state, *this);
}

bool RIRADeserializer::RefuseText(RIRALuaState& state, const std::string& reason) {
  Refuse(state, "saved text refused: " + reason);
  return false;
}

int RIRADeserializer::Refuse(RIRALuaState& state, const std::string& reason) {
  lua_pushstring(state, reason.c_str());
  state.ReportError(nullptr, LOAD_REFUSED);
  return LOAD_REFUSED;
}

// Reads the whole file into one string; a short read is refused like a file that will not open.
int RIRADeserializer::Load(const char* fileName) {
  Clear();
  RIRAScopedLuaState state = RIRALuaRuntime::Get()->State();
  USFileStream file;
  if (!file.OpenRead(fileName)) return Refuse(state, std::string("cannot open ") + fileName);
  std::string text(file.GetLength(), '\0');
  if (file.ReadBytes(&text[0], static_cast<uint32_t>(text.size())) != text.size()) {
    return Refuse(state, std::string("cannot read ") + fileName);
  }
  return LoadText(state, text.data(), text.size());
}

int RIRADeserializer::LoadText(RIRALuaState& caller, const char* text, size_t length, int* results) {
  Clear();
  RIRAScopedLuaState state(caller);
  RIRASerializerReader reader(GetFileMagic(), TypeName());
  RIRASavedGraph graph;
  if (!reader.Read(text, length, graph)) return Refuse(state, "saved text refused: " + reader.GetError());
  // When results are requested, the return values stay on the stack, so room for all of them plus
  // the minimum is reserved before anything is built.
  if (results && !lua_checkstack(state, static_cast<int>(graph.mReturns.size()) + LUA_MINSTACK)) {
    return RefuseText(state, "too many saved values");
  }
  lua_newtable(state);
  const int classes = state.GetTop();
  // A refusal from Resolve comes before any object exists. A failure in Rebuild can come after
  // some objects were made, and it returns LOAD_FAILED.
  if (!Resolve(state, graph, classes)) return LOAD_REFUSED;
  int objects = 0;
  if (!Rebuild(state, graph, classes, objects)) return LOAD_FAILED;
  if (results) {
    // The saved values stay where the caller's stack ended.
    const int work = state.GetTop() - state.GetRestoreTop();
    for (const RIRASavedValue& value : graph.mReturns) PushValue(state, value, objects, classes);
    // Example: with the restore top at 5, classes at 6, objects at 7 and Rebuild's table slot at
    // 8, work is 3. Two returns pushed at 9 and 10 move down to 6 and 7 once index 6 has been
    // removed three times.
    for (int i = 0; i < work; ++i) lua_remove(state, state.GetRestoreTop() + 1);
    *results = static_cast<int>(graph.mReturns.size());
    state.PinTop();
  }
  lua_gc(state, LUA_GCCOLLECT, 0);
  return LOAD_OK;
}

// Everything a text names is checked before anything is made, so that a
// refused text leaves no trace: its ids are declared, its classes are engine
// factory classes and its singletons engine singletons.
bool RIRADeserializer::Resolve(RIRALuaState& state, const RIRASavedGraph& graph, int classes) {
  Declared declared;
  for (const RIRASavedDeclaration& declaration : graph.mDeclarations) {
    if (declared.Has(declaration.mID)) return RefuseText(state, "an id declared twice");
    if (declaration.mClassName.empty()) {
      declared.mTables.insert(declaration.mID);
      continue;
    }
    declared.mObjects.insert(declaration.mID);
    // Class names are looked up without metamethods and must name a factory class table, which is
    // stored in classes under the same name.
    PushGlobalByName(state, declaration.mClassName);
    if (!RIRALuaClass::IsFactoryClassTable(state, -1)) {
      return RefuseText(state, declaration.mClassName + " is no engine class");
    }
    lua_setfield(state, classes, declaration.mClassName.c_str());
  }
  std::vector<const RIRASavedValue*> singletons;
  bool tableSelected = false;
  for (const RIRASavedStatement& statement : graph.mInit) {
    bool valid = true;
    switch (statement.mKind) {
      // A table must be selected before any SET_ENTRY, because entries are set on the selected
      // table.
      case RIRASavedStatement::SELECT_TABLE:
        valid = declared.mTables.count(statement.mID) != 0;
        tableSelected = true;
        break;
      case RIRASavedStatement::SET_ENTRY:
        valid = tableSelected && ReferencesDeclared(statement.mValue, declared);
        break;
      case RIRASavedStatement::INIT_OBJECT:
        // Singleton targets are collected and checked by name after the loop, and other targets
        // must be declared objects. A member table must be nil or a declared table.
        if (statement.mObject.mKind == RIRASavedValue::SINGLETON) {
          singletons.push_back(&statement.mObject);
        } else {
          valid = declared.mObjects.count(statement.mObject.mID) != 0;
        }
        valid = valid && ReferencesDeclared(statement.mFields, declared) &&
                (statement.mMemberTable.mKind == RIRASavedValue::NIL ||
                 declared.mTables.count(statement.mMemberTable.mID) != 0);
        break;
    }
    if (!valid) return RefuseText(state, "a statement names what is not declared");
  }
  for (const RIRASavedValue& value : graph.mReturns) {
    // Singleton returns join the init ones for the check below.
    if (value.mKind == RIRASavedValue::SINGLETON) singletons.push_back(&value);
    if (value.mKind == RIRASavedValue::REFERENCE && !declared.Has(value.mID)) {
      return RefuseText(state, "a return names what is not declared");
    }
  }
  // Each singleton name must resolve to an engine object marked as a singleton. It is stored in
  // classes, where PushValue fetches SINGLETON values by name.
  for (const RIRASavedValue* singleton : singletons) {
    PushGlobalByName(state, singleton->mText);
    if (!IsSingletonObject(state, -1)) {
      return RefuseText(state, singleton->mText + " is no engine singleton");
    }
    lua_setfield(state, classes, singleton->mText.c_str());
  }
  return true;
}

bool RIRADeserializer::Rebuild(RIRALuaState& state, const RIRASavedGraph& graph, int classes, int& objects) {
  // The deserializer is published as the global serializer before any constructor runs.
  PushLuaUserdata(state);
  lua_setfield(state, LUA_GLOBALSINDEX, "serializer");
  lua_newtable(state);
  objects = state.GetTop();
  // Each declaration becomes one entry of objects: a fresh table for an empty class name,
  // otherwise the result of calling the class's raw new field with no arguments.
  for (const RIRASavedDeclaration& declaration : graph.mDeclarations) {
    lua_pushnumber(state, declaration.mID);
    if (declaration.mClassName.empty()) {
      lua_newtable(state);
    } else {
      lua_getfield(state, classes, declaration.mClassName.c_str());
      lua_pushliteral(state, "new");
      lua_rawget(state, -2);
      lua_remove(state, -2);
      // A constructor error is reported and stops the rebuild; objects made so far stay in the
      // objects table and the object map.
      if (lua_pcall(state, 0, 1, 0) != 0) {
        state.ReportError(nullptr, LOAD_FAILED);
        return false;
      }
      RegisterObjectID(state, -1, declaration.mID);
    }
    lua_rawset(state, objects);
  }
  // The nil slot holds the selected table, and SELECT_TABLE replaces it in place, so the stack
  // height stays fixed across statements.
  lua_pushnil(state);
  const int table = state.GetTop();
  for (const RIRASavedStatement& statement : graph.mInit) {
    switch (statement.mKind) {
      case RIRASavedStatement::SELECT_TABLE:
        lua_pushnumber(state, statement.mID);
        lua_rawget(state, objects);
        lua_replace(state, table);
        break;
      case RIRASavedStatement::SET_ENTRY:
        PushValue(state, statement.mKey, objects, classes);
        PushValue(state, statement.mValue, objects, classes);
        lua_rawset(state, table);
        break;
      case RIRASavedStatement::INIT_OBJECT:
        PushValue(state, statement.mObject, objects, classes);
        PushValue(state, statement.mMemberTable, objects, classes);
        PushValue(state, statement.mFields, objects, classes);
        // Object, member table and fields sit at -3, -2 and -1, and all three are popped after
        // InitObject.
        InitObject(state, -3, -2, -1);
        state.Pop(3);
        break;
    }
  }
  return true;
}

void RIRADeserializer::PushValue(RIRALuaState& state, const RIRASavedValue& value, int objects, int classes) {
  switch (value.mKind) {
    case RIRASavedValue::NIL: lua_pushnil(state); break;
    case RIRASavedValue::NUMBER: lua_pushnumber(state, value.mNumber); break;
    case RIRASavedValue::STRING: lua_pushlstring(state, value.mText.data(), value.mText.size()); break;
    case RIRASavedValue::BOOLEAN: lua_pushboolean(state, value.mBoolean ? 1 : 0); break;
    case RIRASavedValue::REFERENCE:
      lua_pushnumber(state, value.mID);
      lua_rawget(state, objects);
      break;
    case RIRASavedValue::SINGLETON: lua_getfield(state, classes, value.mText.c_str()); break;
    case RIRASavedValue::TABLE:
      // Nesting is bounded by the reader; each level holds a table, a key and a value.
      lua_checkstack(state, 3);
      lua_newtable(state);
      // Keys and values are pushed above the new table, so rawset at -3 stores into it; nested
      // tables recurse the same way.
      for (const auto& entry : value.mEntries) {
        PushValue(state, entry.first, objects, classes);
        PushValue(state, entry.second, objects, classes);
        lua_rawset(state, -3);
      }
      break;
  }
}

int RIRADeserializer::IsSerializerOutput(const char* fileName) const {
  USFileStream file;
  if (!file.OpenRead(fileName)) return NO_FILE;
  const std::string magic = GetFileMagic();
  std::string start(magic.size(), '\0');
  // A file shorter than the magic is not output; otherwise its first magic-sized bytes must equal
  // the magic.
  if (file.ReadBytes(&start[0], static_cast<uint32_t>(start.size())) != start.size()) return NOT_OUTPUT;
  return start == magic ? IS_OUTPUT : NOT_OUTPUT;
}

void RIRADeserializer::RegisterLuaFuncs(RIRALuaState& state) {
  static const luaL_Reg kFunctions[] = {
    {"initObject", _initObject},
    {"registerObjectID", _registerObjectID},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

int RIRADeserializer::_initObject(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "UU*T")) return 0;
  RIRADeserializer* self = state.GetLuaObject<RIRADeserializer>(1, true);
  if (self && state.IsType(4, LUA_TTABLE)) self->InitObject(state, 2, 3, 4);
  return 0;
}

int RIRADeserializer::_registerObjectID(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "UU")) return 0;
  RIRADeserializer* self = state.GetLuaObject<RIRADeserializer>(1, true);
  if (self) self->RegisterObjectID(state, 2, state.GetValue<uint32_t>(3, 0));
  // The object argument is returned unchanged, whether or not it was registered.
  lua_pushvalue(L, 2);
  return 1;
}
