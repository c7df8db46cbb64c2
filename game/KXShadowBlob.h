#ifndef KXSHADOWBLOB_H
#define KXSHADOWBLOB_H

#include "RIRAProp.h"
#include "USAffine3D.h"
#include "USMetaVec3D.h"

#include <cstdint>
#include <string>

class KXDynamicMesh;
class RIRAShader;
class RIRAVertexBuffer;

// The soft ground shadow of a character: a disc drawn as one triangle fan,
// whose shader shapes a blob under the character and one under each of two
// joints (its feet), coloured, sized and turned by the character's light.
class KXShadowBlob : public virtual RIRAProp {
  RIRA_LUA_FACTORY(KXShadowBlob)

 public:
  static constexpr int32_t kMinTesselation = 3;
  static constexpr int32_t kMaxTesselation = 65535;

  // The blob shader's inputs that come from where the character stands.
  struct Uniforms {
    float mCenter[2];
    // x, the foot blob's height, and how far the foot is lifted (0 grounded, 1 faded out).
    float mFoot[2][3];
    float mIntensity[2];
  };

  KXShadowBlob();
  ~KXShadowBlob() override;

  uint32_t GetPropBounds(USBox& bounds) override;
  void Draw(int32_t subPrimID) override;

  // The mesh's pivot and foot joints in the blob's local space; a foot whose
  // joint the mesh cannot give stands at the centre.
  void ComputeLocalPositions(KXDynamicMesh& mesh, USVec3D& center, USVec3D feet[2]) const;
  // Positions in the blob's local space; yScale stretches the offsets.
  Uniforms ComputeUniforms(const USVec3D& center, const USVec3D feet[2], float yScale) const;
  // Clamped so that the fan keeps a rim and its vertex count stays small.
  void SetTesselation(double count);
  void SetSize(float size);
  int32_t GetTesselation() const { return mTesselation; }
  int32_t GetFootJoint(uint32_t slot) const { return mFootJoints[slot]; }
  // The fan, built when it is missing; null when it cannot be.
  RIRAVertexBuffer* AffirmGeometry();

  void RegisterLuaFuncs(RIRALuaState& state) override;

 private:
  void DiscardGeometry();
  // The mesh's light gives scale, stretch and a direction in local space; no mesh gives none.
  void ReadLight(KXDynamicMesh* mesh, float& scale, float& stretch, float direction[2], float& length);
  void SetUniforms(KXDynamicMesh& mesh, RIRAShader& shader, float scale, float yScale, const float direction[2],
                   float length) const;
  RIRAShader* FindShader() const;

  static int _modulateCenterIntensity(lua_State* L);
  static int _setCenterBlobOffset(lua_State* L);
  static int _setDynMesh(lua_State* L);
  static int _setFootBlobFadeDistance(lua_State* L);
  static int _setFootBlobParameters(lua_State* L);
  static int _setName(lua_State* L);
  static int _setShadowIntensity(lua_State* L);
  static int _setShadowSize(lua_State* L);
  static int _setSize(lua_State* L);
  static int _setTesselation(lua_State* L);
  static int _setVisible(lua_State* L);

  std::string mName = "<unnamed>";
  RIRAWeakPtr<KXDynamicMesh> mMesh;
  int32_t mFootJoints[2] = {0, 0};
  float mFootOffsets[2] = {-40.0f, -20.0f};
  float mFootFadeDistance = 80.0f;
  float mCenterOffset = -10.0f;
  float mIntensities[2] = {1.0f, 0.75f};
  bool mModulateCenterIntensity = true;
  float mShadowSize[4] = {120.0f, 10.0f, 80.0f, 120.0f};
  int32_t mTesselation = 10;
  bool mVisible = true;
  float mSize = 100.0f;
  RIRAVertexBuffer* mVertexBuffer = nullptr;
};

#endif
