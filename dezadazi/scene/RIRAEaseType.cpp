/*
 * Publishes the ease modes of USInterpolate as named constants on a script class table. Scripts
 * pass them as the mode argument of moveAttr, seekAttr, setLink and the move and seek methods;
 * where no mode is given, those methods use SMOOTH.
 */
#include "RIRAEaseType.h"

#include "USInterpolate.h"

RIRAEaseType::RIRAEaseType() {
  RTTI_BEGIN(RIRAEaseType)
    RTTI_EXTEND(RIRALuaObject)
  RTTI_END
}

void RIRAEaseType::RegisterLuaClass(RIRALuaState& state) {
  // The numbers themselves are whatever USInterpolate defines; this class only names them and adds
  // no functions.
  state.SetConstants({
    {"EASE_IN", USInterpolate::EASE_IN},
    {"EASE_OUT", USInterpolate::EASE_OUT},
    {"FLAT", USInterpolate::FLAT},
    {"LINEAR", USInterpolate::LINEAR},
    {"SHARP_EASE_IN", USInterpolate::SHARP_EASE_IN},
    {"SHARP_EASE_OUT", USInterpolate::SHARP_EASE_OUT},
    {"SHARP_SMOOTH", USInterpolate::SHARP_SMOOTH},
    {"SMOOTH", USInterpolate::SMOOTH},
    {"SOFT_EASE_IN", USInterpolate::SOFT_EASE_IN},
    {"SOFT_EASE_OUT", USInterpolate::SOFT_EASE_OUT},
    {"SOFT_SMOOTH", USInterpolate::SOFT_SMOOTH},
    {"ELASTIC_IN", USInterpolate::ELASTIC_IN},
    {"ELASTIC_OUT", USInterpolate::ELASTIC_OUT},
    {"BACK_EASE_IN", USInterpolate::BACK_EASE_IN},
    {"BACK_EASE_OUT", USInterpolate::BACK_EASE_OUT},
    {"SMALL_ELASTIC_IN", USInterpolate::SMALL_ELASTIC_IN},
    {"BOUNCE_IN", USInterpolate::BOUNCE_IN},
  });
}
