#ifndef RIRAAUDIOMICROPHONE_H
#define RIRAAUDIOMICROPHONE_H

#include "RIRATransform.h"
#include "SKTypes.h"

// The listener of all 3D sound: after every node update its world position
// and its turned reference axes become the manager's listener. Any axis can be
// flipped for scenes whose axes point the other way; a flip takes effect at
// the next update. The listener never moves for the kit's doppler.
class RIRAAudioMicrophone : public virtual RIRATransform {
  RIRA_LUA_FACTORY(RIRAAudioMicrophone)

 public:
  RIRAAudioMicrophone();

  void SetFlipForward(bool flip);
  void SetFlipUp(bool flip);
  void SetFlipRight(bool flip);
  void UpdateListener();

  void OnDepNodeUpdate() override;
  void RegisterLuaFuncs(RIRALuaState& state) override;

 private:
  static int _setFlipForwardVector(lua_State* L);
  static int _setFlipRightVector(lua_State* L);
  static int _setFlipUpVector(lua_State* L);

  SKVector mForward{0.0f, 0.0f, 1.0f};
  SKVector mUp{0.0f, 1.0f, 0.0f};
  SKVector mRight{1.0f, 0.0f, 0.0f};
};

#endif
