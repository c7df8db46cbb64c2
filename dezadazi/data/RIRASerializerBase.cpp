/*
 * Registers the shared base type; Clear empties both the object and the table maps.
 */
#include "RIRASerializerBase.h"

RIRASerializerBase::RIRASerializerBase() {
  RTTI_BEGIN(RIRASerializerBase)
    RTTI_EXTEND(RIRALuaObject)
  RTTI_END
}

void RIRASerializerBase::Clear() {
  mObjectMap.clear();
  mTableMap.clear();
}
