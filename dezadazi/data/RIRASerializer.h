#ifndef RIRASERIALIZER_H
#define RIRASERIALIZER_H

#include "RIRALuaClass.h"
#include "RIRASerializerBase.h"

#include <string>
#include <unordered_map>
#include <vector>

// Writes a graph of tables and engine objects as Lua text that rebuilds it.
// Every export first collects everything reachable, so each table and object
// is written whole however it was reached, and exports can be repeated. Ids
// count up per serializer. Values the text cannot hold (light userdata,
// foreign userdata, objects whose class name is no dotted identifier, keys
// other than numbers and strings) are left out with a log line.
class RIRASerializer : public virtual RIRASerializerBase {
  RIRA_LUA_FACTORY(RIRASerializer)

 public:
  RIRASerializer();

  virtual const char* GetDeserializerTypeName() const { return "RIRADeserializer"; }
  void Clear() override;

  // The id of the table or engine object at the index, registered if new; 0
  // for anything that cannot be saved.
  uint32_t AffirmMemberID(RIRALuaState& state, int index);
  uint32_t AffirmMemberID(RIRALuaObject* object);
  // As AffirmMemberID, and named again in the saved text's return.
  void SerializeValue(RIRALuaState& state, int index);

  std::string ExportToString(RIRALuaState& state);
  // False when the file cannot be opened or written.
  bool ExportToFile(RIRALuaState& state, const char* fileName);

  void RegisterLuaClass(RIRALuaState& state) override;
  void RegisterLuaFuncs(RIRALuaState& state) override;

 private:
  class Writer;

  uint32_t AffirmTable(RIRALuaState& state, int index);
  uint32_t AffirmObject(RIRALuaState& state, int index);
  uint32_t FindID(RIRALuaState& state, int index) const;
  std::string GetClassName(RIRALuaState& state, int index);
  void Collect(RIRALuaState& state, int fields);
  void CollectTable(RIRALuaState& state, uint32_t id);
  void CollectObject(RIRALuaState& state, uint32_t id, int fields);

  static int _exportToFile(lua_State* L);
  static int _exportToString(lua_State* L);
  static int _serialize(lua_State* L);
  static int _serializeToFile(lua_State* L);
  static int _serializeToString(lua_State* L);

  std::unordered_map<const void*, uint32_t> mTableIDs;
  std::unordered_map<const RIRALuaObject*, uint32_t> mObjectIDs;
  std::vector<uint32_t> mReturnList;
  // Ids registered but not yet walked in the export under way.
  std::vector<uint32_t> mPending;
  uint32_t mNextID = 1;
};

#endif
