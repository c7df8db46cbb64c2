/*
 * Registers RIRARenderable's RTTI as extending RIRALuaObject.
 */
#include "RIRARenderable.h"

RIRARenderable::RIRARenderable() {
  RTTI_BEGIN(RIRARenderable)
    RTTI_EXTEND(RIRALuaObject)
  RTTI_END
}
