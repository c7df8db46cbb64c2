#ifndef RIRACAMERAFITTER2D_H
#define RIRACAMERAFITTER2D_H

#include "RIRAAction.h"
#include "RIRALuaSharedPtr.h"
#include "RIRANode.h"
#include "USAffine3D.h"
#include "USMetaVec3D.h"
#include "USRect.h"

#include <set>

class RIRACameraAnchor2D;
class RIRATransform;
class RIRAViewport;

// Keeps a set of anchor rectangles in view: each step it works out where a
// 2D camera should stand and how far it should zoom for every anchor to fit
// the viewport, keeps that view inside optional world bounds, and moves the
// camera part of the way there. The two seek bits of the mode are kept and
// reported only: the camera always seeks the target.
class RIRACameraFitter2D : public virtual RIRAAction, public virtual RIRANode {
  RIRA_LUA_FACTORY(RIRACameraFitter2D)

 public:
  enum : uint32_t {
    FITTING_MODE_SEEK_LOC = 1,
    FITTING_MODE_SEEK_SCALE = 2,
    FITTING_MODE_APPLY_ANCHORS = 4,
    FITTING_MODE_APPLY_BOUNDS = 8,
    FITTING_MODE_DEFAULT = 7,
    FITTING_MODE_MASK = 15,
  };

  RIRACameraFitter2D();
  ~RIRACameraFitter2D() override;

  void SetCamera(RIRATransform* camera) { mCamera.Set(*this, camera); }
  void SetViewport(RIRAViewport* viewport) { mViewport.Set(*this, viewport); }
  void InsertAnchor(RIRACameraAnchor2D& anchor);
  void RemoveAnchor(RIRACameraAnchor2D& anchor);
  void Clear();

  float GetFitDistance() const;
  USAffine3D GetTargetMtx() const;
  const USVec3D& GetTargetLoc() const { return mTargetLoc; }
  float GetTargetScale() const { return mTargetScale; }
  void SnapToTargetLoc(RIRATransform& camera) const;
  void SnapToTargetScale(RIRATransform& camera) const;

  void OnUpdate(float step) override;
  bool IsDone() override { return false; }
  void OnDepNodeUpdate() override;

  void RegisterLuaClass(RIRALuaState& state) override;
  void RegisterLuaFuncs(RIRALuaState& state) override;

 private:
  void UpdateFit();
  void ApplyBounds();
  USRect GetAnchorRect() const;
  // The viewport's rectangle in world units at the identity view.
  USRect GetWorldViewRect() const;

  static int _clearAnchors(lua_State* L);
  static int _clearFitMode(lua_State* L);
  static int _getFitDistance(lua_State* L);
  static int _getFitLoc(lua_State* L);
  static int _getFitMode(lua_State* L);
  static int _getFitScale(lua_State* L);
  static int _getTargetLoc(lua_State* L);
  static int _getTargetScale(lua_State* L);
  static int _insertAnchor(lua_State* L);
  static int _removeAnchor(lua_State* L);
  static int _setBounds(lua_State* L);
  static int _setCamera(lua_State* L);
  static int _setDamper(lua_State* L);
  static int _setFitLoc(lua_State* L);
  static int _setFitMode(lua_State* L);
  static int _setFitScale(lua_State* L);
  static int _setMin(lua_State* L);
  static int _setViewport(lua_State* L);
  static int _snapToTarget(lua_State* L);

  RIRALuaSharedPtr<RIRATransform> mCamera;
  RIRALuaSharedPtr<RIRAViewport> mViewport;
  std::set<RIRACameraAnchor2D*> mAnchors;
  USVec3D mFitLoc = {0.0f, 0.0f, 0.0f};
  float mFitScale = 1.0f;
  USVec3D mTargetLoc = {1.0f, 1.0f, 1.0f};
  float mTargetScale = 0.0f;
  USRect mBounds = {0.0f, 0.0f, 0.0f, 0.0f};
  float mMin = 0.0f;
  float mDamper = 0.0f;
  uint32_t mFitMode = FITTING_MODE_DEFAULT;
};

#endif
