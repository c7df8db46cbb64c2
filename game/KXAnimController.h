/*
 * Declares a controller that owns a joint hierarchy and a fixed-capacity array of animation
 * layers, each pairing an animation instance over a clip with an array of tracks. A track names
 * one target through a TargetKey and supplies either a curve index into the clip or a constant
 * value, with a back pointer to its layer. Layers are kept in mSortedLayers and their live tracks
 * are gathered into mActiveTracks, both as pointers into the layer array. Joint matrices are
 * cached behind an atomic validity flag and a mutex, and the static functions are the Lua bindings
 * that RegisterLuaFuncs installs.
 */
#ifndef KXANIMCONTROLLER_H
#define KXANIMCONTROLLER_H

#include "RIRALuaClass.h"
#include "RIRAObject.h"
#include "USAffine3D.h"
#include "USBox.h"
#include "USLeanList.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class KXAnimData;
class KXAnimInstance;
class KXDynamicMesh;
class KXRigData;
class KXSyncTimer;
class RIRALayer;
class RIRATransform;

// The skeleton of an animated character and the layers of clips that pose it.
// Layers do not blend: each target (a joint attribute, a mesh's or a subset's
// visibility) is driven by the track of the highest-priority layer, over a
// rest pose that holds every target.
class KXAnimController : public virtual RIRALuaObject {
  RIRA_LUA_FACTORY(KXAnimController)

 public:
  // Track types: a curve index into the layer's clip, or a single constant.
  enum : uint32_t { TRACK_CURVE = 1, TRACK_CONSTANT = 2 };
  // Numbered the same as KXAnimCurveRecord's target kinds.
  enum : uint32_t { TARGET_JOINT = 1, TARGET_MESH_VISIBILITY = 2, TARGET_SUBSET_VISIBILITY = 3 };
  // The priority values rise from minimum 0 through rest 1 and normal 100 to overlay 1000; a new
  // Layer starts at normal.
  enum : uint32_t { PRIORITY_MIN = 0, PRIORITY_REST = 1, PRIORITY_NORMAL = 100, PRIORITY_OVERLAY = 1000 };

  static constexpr uint32_t kNoLink = 0xfefefefe;

  // One joint: its local attributes (location, rotation, scale, and a separate scale factor set
  // through SetJointScaleFactor), three cached matrices and an optional linked transform.
  struct Joint {
    // -1 by default, for a joint with no parent.
    int32_t mParent = -1;
    float mLoc[3] = {};
    float mRot[3] = {};
    float mScl[3] = {1.0f, 1.0f, 1.0f};
    float mSclFactor[3] = {1.0f, 1.0f, 1.0f};
    USAffine3D mLocal;
    USAffine3D mWorld;
    USAffine3D mModel;
    RIRAWeakPtr<RIRATransform> mLinked;
  };

  // What tracks drive: joint attributes, a mesh, or a subset of a mesh.
  struct TargetKey {
    // Compared by address together with mIndex in operator==; two keys match only when both agree.
    const void* mObject = nullptr;
    uint64_t mIndex = 0;
    bool operator==(const TargetKey& other) const { return mObject == other.mObject && mIndex == other.mIndex; }
  };

  struct Layer;

  struct Track {
    // Back pointer into a slot of mLayers, valid only while that array is not replaced.
    Layer* mOwner = nullptr;
    uint32_t mType = 0;
    // -1 by default for no curve; a TRACK_CURVE track reads this, and a TRACK_CONSTANT track reads
    // mConstant.
    int32_t mCurveIndex = -1;
    float mConstant = 0.0f;
    uint32_t mAnimLinkID = 0;
    uint32_t mKind = 0;
    // The target that is compared against other layers' tracks to decide which layer drives it.
    TargetKey mKey;
    RIRAWeakPtr<KXDynamicMesh> mMesh;
    uint32_t mAttrOrSubset = 0;
    uint8_t mResampleBits = 7;
    bool mActive = true;
  };

  // A slot in mLayers: the clip, an instance that plays it, and mTrackCount tracks.
  struct Layer {
    uint32_t mID = 0;
    uint32_t mPriority = PRIORITY_NORMAL;
    // Not owned here, unlike the instance and the tracks, which are held by unique_ptr.
    KXAnimData* mAnimData = nullptr;
    std::unique_ptr<KXAnimInstance> mAnimInstance;
    std::unique_ptr<Track[]> mTracks;
    uint32_t mTrackCount = 0;
    bool mIsActive = false;
  };

  KXAnimController();
  ~KXAnimController() override;

  // Pose.
  void InitJointHierarchy(KXRigData* rig);
  // False for an index beyond the joints or a parent not before the joint.
  bool SetJoint(uint32_t index, const float* loc, const float* rot, const float* scl, int32_t parent);
  uint32_t GetJointCount() const { return static_cast<uint32_t>(mJoints.size()); }
  // The index must be below GetJointCount(), because the vector is indexed unchecked.
  const Joint& GetJoint(uint32_t index) const { return mJoints[index]; }
  void SetJointAttribute(uint32_t joint, uint32_t attrID, float value);
  bool SetJointScaleFactor(uint32_t joint, float x, float y, float z);
  void UpdateJoints(bool refreshLinked);
  const USAffine3D* GetJointWorldMatrix(uint32_t joint);
  // Brings the joints up to date and answers the model matrix, or null beyond the joints.
  const USAffine3D* GetJointModelMatrix(uint32_t joint);
  bool GetRootMatrices(USAffine3D& localToWorld, USAffine3D& worldToLocal);
  void SetRootTransform(RIRATransform* transform);
  void SetLinkedJointTransform(uint32_t joint, RIRATransform* transform);
  RIRATransform* GetLinkedJointTransform(uint32_t joint) const;
  // False when no joint is covered.
  bool GetJointBounds(bool skipRoot, USBox& box);
  USVec3D GetCenterOfMass(bool skipRoot);
  void DebugDrawJoints(RIRALayer* layer, bool drawAxes);
  // Three floats that stay valid as long as the controller lives.
  const float* GetRootScale() const { return mRootScale; }
  void SetRootScaling(bool enable) { mRootScaling = enable; }

  // Layers and tracks.
  bool ReserveLayers(uint32_t count);
  uint32_t CreateLayer(const char* name, uint32_t trackCount, uint32_t priority);
  void InitLayer(uint32_t id, KXAnimData* data, int32_t loopMode, KXSyncTimer* timer, bool trackRoot);
  bool AddTrack(uint32_t id, uint32_t index, int32_t curveIndex, float value, uint32_t kind, KXDynamicMesh* mesh,
                uint32_t attrOrSubset, int32_t link);
  bool RemoveLayer(uint32_t id);
  void ClearLayers(uint32_t minPriority);
  // False, changing nothing, when a mesh is missing.
  bool InitRestPose(const std::vector<KXDynamicMesh*>& meshes);
  uint32_t AddLayerAndTracks(RIRALuaState& state, int index);
  Layer* FindLayer(uint32_t id);
  uint32_t GetLayerCount() const { return mLayerCount; }
  float LayerTime(const Layer& layer, bool resample) const;
  void SetFrameRate(float rate) { mFrameRate = rate; }
  void SetPhase(float phase) { mPhase = phase; }
  void SetResampling(bool resampling, bool rootResampling);
  void SetTrackerTransform(RIRATransform* transform);
  void Start();
  void Stop();
  bool IsRunning() const { return mRunning; }

  // The per-frame update: main thread, then a pool job, then main thread.
  void PreStep(float step);
  void UpdateJob();
  void PostStep();

  void RegisterLuaClass(RIRALuaState& state) override;
  void RegisterLuaFuncs(RIRALuaState& state) override;

  // Initialised with this controller so that a list can reach the controller through its link.
  USLeanLink mListLink{this};

 private:
  void UnlinkJointTransforms();
  void DropDeadReferences();
  void UpdateRootMatrices();
  void ComputeJoints(bool refreshLinked);
  // Release ordering makes writes made before the flag drops visible to a thread that reads the
  // flag with acquire ordering.
  void InvalidateJoints() { mJointsValid.store(false, std::memory_order_release); }
  void ClearLayer(Layer& layer);
  void RebuildSortedLayers();
  void RecomputeKeys();
  TargetKey KeyOf(const Track& track) const;
  Layer* LayerAtSlotOrFirst(uint32_t id);
  void ActivateTrack(Track& track);
  void DeactivateTrack(Track& track) { track.mActive = false; }
  bool IsUsableJointTrack(uint32_t joint, uint32_t attrID) const;
  float TrackValue(const Track& track, float time) const;
  void AdvanceInstances(float step);
  void ApplyTracks();
  void UpdateTracker();
  void SetJointTrackConstants(uint32_t id, uint32_t joint, uint32_t firstAttr, const float* values);
  void ReadTrackEntry(RIRALuaState& state, int entry, uint32_t layerID, uint32_t trackIndex);

  static int _addLayerAndTracks(lua_State* L);
  static int _clearLayers(lua_State* L);
  static int _debugDrawJointHierarchy(lua_State* L);
  static int _debugGetRootScale(lua_State* L);
  static int _enableAnimJointResampling(lua_State* L);
  static int _enableAnimationResampling(lua_State* L);
  static int _enableAnimationRootScaling(lua_State* L);
  static int _getAnimTime(lua_State* L);
  static int _getCenterOfMass(lua_State* L);
  static int _getLayerPriority(lua_State* L);
  static int _getLinkedJointTransform(lua_State* L);
  static int _getNumActiveLayers(lua_State* L);
  static int _getNumAnimsPlaying(lua_State* L);
  static int _getWorldBounds(lua_State* L);
  static int _initJointHierarchy(lua_State* L);
  static int _initRestPose(lua_State* L);
  static int _removeLayer(lua_State* L);
  static int _reserveLayers(lua_State* L);
  static int _setAnimLoopMode(lua_State* L);
  static int _setAnimSpeed(lua_State* L);
  static int _setAnimationFrameRate(lua_State* L);
  static int _setAnimationTime(lua_State* L);
  static int _setDebugName(lua_State* L);
  static int _setJointLoc(lua_State* L);
  static int _setJointRot(lua_State* L);
  static int _setJointScl(lua_State* L);
  static int _setLinkedJointTransform(lua_State* L);
  static int _setRootTransform(lua_State* L);
  static int _setTrackerTransform(lua_State* L);
  static int _start(lua_State* L);
  static int _stop(lua_State* L);
  static int _updateLast(lua_State* L);

  std::vector<Joint> mJoints;
  // Meshes of several jobs may ask for the same controller's joints.
  std::atomic<bool> mJointsValid{false};
  // Serialises access to mJoints between the jobs that ask for them.
  std::mutex mJointsMutex;
  uint32_t mLinkedCount = 0;
  RIRAWeakPtr<RIRATransform> mRootTransform;
  USAffine3D mRootLocalToWorld;
  USAffine3D mRootWorldToLocal;
  bool mRootValid = false;
  // Returned by GetRootScale; starts at unit scale on every axis.
  float mRootScale[3] = {1.0f, 1.0f, 1.0f};
  bool mRootScaling = true;

  // A fixed array of mLayerCapacity slots, of which mLayerCount are in use. mSortedLayers,
  // mActiveTracks and each Track::mOwner point into it, so replacing the array invalidates all of
  // them.
  std::unique_ptr<Layer[]> mLayers;
  uint32_t mLayerCapacity = 0;
  uint32_t mLayerCount = 0;
  std::vector<Layer*> mSortedLayers;
  std::vector<Track*> mActiveTracks;
  bool mRunning = false;
  bool mResampling = true;
  bool mRootResampling = false;
  float mFrameRate = 0.0f;
  float mPhase = 0.0f;
  // Starts at one frame at 30 per second, the same rate KXAnimKeys samples at.
  float mStep = 1.0f / 30.0f;
  std::vector<RIRAWeakPtr<KXDynamicMesh>> mRestPoseMeshes;
  RIRAWeakPtr<RIRATransform> mTracker;
  float mTrackerLoc[3] = {};
  Layer* mTrackerLayer = nullptr;
  // One curve index per coordinate of mTrackerLoc, -1 where there is none.
  int32_t mTrackerCurves[3] = {-1, -1, -1};
};

#endif
