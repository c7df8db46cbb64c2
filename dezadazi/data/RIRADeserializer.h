#ifndef RIRADESERIALIZER_H
#define RIRADESERIALIZER_H

#include "RIRALuaClass.h"
#include "RIRASerializerBase.h"

struct RIRASavedGraph;
struct RIRASavedValue;

// Rebuilds a graph that the serializer saved, and maps its saved ids to the
// new objects for their SerializeIn. Load reads a saved file as data: it
// runs none of it, and makes objects only of engine classes (or classes
// extended from them) named in it.
class RIRADeserializer : public virtual RIRASerializerBase {
  RIRA_LUA_FACTORY(RIRADeserializer)

 public:
  enum : int { LOAD_OK = 0, LOAD_REFUSED = 2, LOAD_FAILED = 3 };
  enum : int { IS_OUTPUT = 0, NOT_OUTPUT = 1, NO_FILE = 2 };

  RIRADeserializer();

  RIRALuaObject* MemberIDToObject(uint32_t id) const;
  void RegisterObjectID(RIRALuaState& state, int index, uint32_t id);
  // The object at objectIndex takes the table at memberIndex (when it is one,
  // and the object no singleton) and reads its fields from the table at fieldsIndex.
  void InitObject(RIRALuaState& state, int objectIndex, int memberIndex, int fieldsIndex);

  // Status LOAD_OK, LOAD_REFUSED (the text is not of the saved form or names
  // what it may not) or LOAD_FAILED (making an object failed).
  int Load(const char* fileName);
  // As Load, from a text; with results, the saved values are pushed on
  // success and their number stored there.
  int LoadText(RIRALuaState& state, const char* text, size_t length, int* results = nullptr);
  int IsSerializerOutput(const char* fileName) const;

  void RegisterLuaFuncs(RIRALuaState& state) override;

 private:
  bool Resolve(RIRALuaState& state, const RIRASavedGraph& graph, int classes);
  bool Rebuild(RIRALuaState& state, const RIRASavedGraph& graph, int classes, int& objects);
  void PushValue(RIRALuaState& state, const RIRASavedValue& value, int objects, int classes);
  int Refuse(RIRALuaState& state, const std::string& reason);
  bool RefuseText(RIRALuaState& state, const std::string& reason);

  static int _initObject(lua_State* L);
  static int _registerObjectID(lua_State* L);
};

#endif
