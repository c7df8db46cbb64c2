#ifndef RIRASERIALIZERBASE_H
#define RIRASERIALIZERBASE_H

#include "RIRALuaObject.h"

#include <cstdint>
#include <map>
#include <string>

// What the serializer and the deserializer share: the objects and tables of
// one saved graph, each under the id it has in the saved text.
class RIRASerializerBase : public virtual RIRALuaObject {
 public:
  struct ObjectEntry {
    RIRALuaObject* mObject = nullptr;
    // Filled by the serializer only: it keeps the object alive while it is listed.
    RIRALuaRef mUserdata;
    std::string mClassName;
  };

  RIRASerializerBase();

  // The first line of every saved text.
  virtual const char* GetFileMagic() const { return "--RIRA"; }
  virtual void Clear();

 protected:
  std::map<uint32_t, ObjectEntry> mObjectMap;
  std::map<uint32_t, RIRALuaRef> mTableMap;
};

#endif
