#ifndef KXSYNCTIMER_H
#define KXSYNCTIMER_H

#include "RIRALuaObject.h"

// What an animation instance reads of a synchronised timer: its time and the
// distance to its shot locations. The timer's own stepping lives with its class.
class KXSyncTimer : public virtual RIRALuaObject {
 public:
  KXSyncTimer() {
    RTTI_BEGIN(KXSyncTimer)
      RTTI_EXTEND(RIRALuaObject)
    RTTI_END
  }

  virtual float GetSyncTime() const { return 0.0f; }
  // False when the timer holds no shot locations to measure.
  virtual bool GetShotDistance(float& distance) const {
    distance = 0.0f;
    return false;
  }
};

#endif
