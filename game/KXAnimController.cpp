/*
 * Poses a joint hierarchy from prioritised animation layers and drives the visibility of meshes
 * and mesh subsets. Each layer owns a fixed array of tracks, and mActiveTracks keeps one applied
 * track per target key, so the higher priority wins a shared target and RemoveLayer hands it back
 * to the best remaining layer. A frame runs PreStep on the main thread, then UpdateJob, which
 * advances clips, writes track values and rebuilds matrices, then PostStep, which schedules linked
 * transforms. Joint matrices are rebuilt lazily behind mJointsValid and a mutex.
 */
#include "KXAnimController.h"

#include "KXAnimData.h"
#include "KXDynamicMesh.h"
#include "KXRigData.h"
#include "KXVyl.h"
#include "RIRAAction.h"
#include "RIRADraw.h"
#include "RIRAGfxDevice.h"
#include "RIRALayer.h"
#include "RIRATransform.h"
#include "USHashedString.h"
#include "USMatrix4x4.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// The attribute ids from here through kLastJointAttr are the ones JointComponent maps onto a
// joint's location, rotation and scale.
constexpr uint32_t kFirstJointAttr = RIRATransform::ATTR_X_LOC;
constexpr uint32_t kLastJointAttr = RIRATransform::ATTR_Z_SCL;

// A layer's id is this hash of its name; LayerIDAt hashes Lua strings the same way, so scripts
// address layers by name.
uint32_t HashName(const char* name) {
  return USHash32(name, static_cast<uint32_t>(std::strlen(name)));
}

// Only the low 16 bits of an attribute id are used: 0x00050009 gives 9.
uint32_t AttrIndex(uint32_t attrID) {
  return attrID & 0xffff;
}

// Column c of the affine is floats 3c to 3c + 2.
USVec3D Column(const USAffine3D& m, int column) {
  return USVec3D{m.m[column * 3], m.m[column * 3 + 1], m.m[column * 3 + 2]};
}

void SetColumn(USAffine3D& m, int column, const USVec3D& v) {
  m.m[column * 3] = v.mX;
  m.m[column * 3 + 1] = v.mY;
  m.m[column * 3 + 2] = v.mZ;
}

// Axes skewed by a non-uniformly scaled parent are squared up again; each axis
// keeps the length of its projection on the squared one.
void Orthogonalize(USAffine3D& m) {
  // The skew is the sum of the absolute pairwise dot products, and anything at or below 0.00001 is
  // left alone. The new z is x cross y, y is rebuilt from z and x, and x from y and z. For
  // example, x (2,0,0) and y (1,1,0) give skew 2 and become x (2,0,0) and y (0,1,0), since y keeps
  // only its 1 along the new y.
  USVec3D x = Column(m, 0);
  USVec3D y = Column(m, 1);
  USVec3D z = Column(m, 2);
  float skew = std::fabs(x.Dot(y)) + std::fabs(x.Dot(z)) + std::fabs(y.Dot(z));
  if (skew <= 0.00001f) return;
  USVec3D zn;
  zn.Cross(x, y);
  zn.Norm();
  USVec3D yn;
  yn.Cross(zn, x);
  yn.Norm();
  USVec3D xn;
  xn.Cross(yn, zn);
  xn.Norm();
  xn.Scale(x.Dot(xn));
  yn.Scale(y.Dot(yn));
  zn.Scale(z.Dot(zn));
  SetColumn(m, 0, xn);
  SetColumn(m, 1, yn);
  SetColumn(m, 2, zn);
}

float* JointComponent(KXAnimController::Joint& joint, uint32_t index) {
  // Callers check the range first: 3 to 5 pick location, 6 to 8 rotation and 9 to 11 scale, so 7
  // gives mRot[1].
  if (index < 6) return &joint.mLoc[index - 3];
  if (index < 9) return &joint.mRot[index - 6];
  return &joint.mScl[index - 9];
}

}  // namespace

KXAnimController::KXAnimController() {
  RTTI_BEGIN(KXAnimController)
    RTTI_EXTEND(RIRALuaObject)
  RTTI_END
  mRootLocalToWorld.Ident();
  mRootWorldToLocal.Ident();
  // A random phase in [0, 1) shifts LayerTime's rounding threshold for this controller.
  mPhase = static_cast<float>(std::rand() % 10000) / 10001.0f;
  // The controller enters the global KXVyl when one exists, and the destructor takes it out again.
  if (KXVyl* vyl = RIRAGlobals::GetPtr<KXVyl>()) vyl->AddAnimController(this);
}

KXAnimController::~KXAnimController() {
  if (KXVyl* vyl = RIRAGlobals::GetPtr<KXVyl>()) vyl->RemoveAnimController(this);
  // Clearing each layer releases its hold on the anim data.
  for (uint32_t i = 0; i < mLayerCapacity; ++i) ClearLayer(mLayers[i]);
  UnlinkJointTransforms();
}

// ---- pose

// Linked transforms point at joint matrices; they are cut loose before the joints go.
void KXAnimController::UnlinkJointTransforms() {
  for (Joint& joint : mJoints) {
    if (RIRATransform* linked = joint.mLinked.Get()) linked->SetLinkedJointMtx(nullptr);
    joint.mLinked.Set(nullptr);
  }
  // The counter restarts at 0 because no joint is linked any more.
  mLinkedCount = 0;
}

void KXAnimController::InitJointHierarchy(KXRigData* rig) {
  // An unloaded rig keeps the current joints. Linked transforms are cut loose before the joint
  // array is rebuilt, since they point into it.
  if (!rig || !rig->LoadSucceeded()) return;
  UnlinkJointTransforms();
  mJoints.clear();
  mJoints.resize(rig->GetJointCount());
  for (uint16_t i = 0; i < rig->GetJointCount(); ++i) {
    const KXRigJoint* joint = rig->GetJoint(i);
    int32_t parent = joint->mParent == KXRigJoint::kNoParent ? -1 : joint->mParent;
    // SetJoint refuses a parent whose index is not lower than the joint's own, so such a joint is
    // retried as a root.
    if (!SetJoint(i, joint->mLocation, joint->mRotation, joint->mScale, parent)) {
      SetJoint(i, joint->mLocation, joint->mRotation, joint->mScale, -1);
    }
  }
}

bool KXAnimController::SetJoint(uint32_t index, const float* loc, const float* rot, const float* scl, int32_t parent) {
  // Requiring parent < index means the parent's world matrix already exists when this joint is
  // built.
  if (index >= mJoints.size() || parent >= static_cast<int32_t>(index)) return false;
  Joint& joint = mJoints[index];
  joint.mParent = parent < 0 ? -1 : parent;
  for (int i = 0; i < 3; ++i) {
    joint.mLoc[i] = loc[i];
    joint.mRot[i] = rot[i];
    joint.mScl[i] = scl[i];
    joint.mSclFactor[i] = 1.0f;
  }
  joint.mLocal.ScaleRotateTranslate(scl[0], scl[1], scl[2], rot[0], rot[1], rot[2], loc[0], loc[1], loc[2]);
  // Here the world matrix holds the rest pose, built from the parent's; the model matrix waits at
  // identity for ComputeJoints.
  joint.mWorld = joint.mLocal;
  if (joint.mParent >= 0) joint.mWorld.Multiply(joint.mLocal, mJoints[joint.mParent].mWorld);
  joint.mModel.Ident();
  InvalidateJoints();
  return true;
}

void KXAnimController::SetJointAttribute(uint32_t joint, uint32_t attrID, float value) {
  uint32_t index = AttrIndex(attrID);
  // Out-of-range joints or attributes are ignored without error. Any write invalidates the joints.
  if (joint >= mJoints.size() || index < kFirstJointAttr || index > kLastJointAttr) return;
  *JointComponent(mJoints[joint], index) = value;
  InvalidateJoints();
}

bool KXAnimController::SetJointScaleFactor(uint32_t joint, float x, float y, float z) {
  if (joint >= mJoints.size()) return false;
  // Factors multiply the joint's scale in ComputeJoints and survive track writes, which only set
  // mScl.
  float* factor = mJoints[joint].mSclFactor;
  factor[0] = x;
  factor[1] = y;
  factor[2] = z;
  InvalidateJoints();
  return true;
}

void KXAnimController::UpdateRootMatrices() {
  // Root matrices refresh only while marked invalid and a root transform exists. Without one,
  // mRootValid stays false and the last matrices, identity at first, stay in use.
  RIRATransform* root = mRootValid ? nullptr : mRootTransform.Get();
  if (!root) return;
  mRootLocalToWorld = root->GetLocalToWorldMtx();
  mRootWorldToLocal = root->GetWorldToLocalMtx();
  mRootValid = true;
}

bool KXAnimController::GetRootMatrices(USAffine3D& localToWorld, USAffine3D& worldToLocal) {
  UpdateRootMatrices();
  localToWorld = mRootLocalToWorld;
  worldToLocal = mRootWorldToLocal;
  return mRootValid;
}

void KXAnimController::UpdateJoints(bool refreshLinked) {
  // Double-checked: the acquire load skips the lock once matrices are valid. Under the lock a
  // relaxed recheck suffices, and the release store publishes the rebuilt matrices to later
  // acquire loads on other threads, so concurrent callers rebuild once.
  if (mJointsValid.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> lock(mJointsMutex);
  if (mJointsValid.load(std::memory_order_relaxed)) return;
  ComputeJoints(refreshLinked);
  mJointsValid.store(true, std::memory_order_release);
}

void KXAnimController::ComputeJoints(bool refreshLinked) {
  UpdateRootMatrices();
  if (refreshLinked) mLinkedCount = 0;
  for (uint32_t i = 0; i < mJoints.size(); ++i) {
    Joint& joint = mJoints[i];
    // The root's own scale is left out unless root scaling is on; its scale factor still applies.
    // With root scale (2,2,2), a factor of 1 and root scaling off, sx is 1.
    const float* s = (i == 0 && !mRootScaling) ? nullptr : joint.mScl;
    float sx = (s ? s[0] : 1.0f) * joint.mSclFactor[0];
    float sy = (s ? s[1] : 1.0f) * joint.mSclFactor[1];
    float sz = (s ? s[2] : 1.0f) * joint.mSclFactor[2];
    joint.mLocal.ScaleRotateTranslate(sx, sy, sz, joint.mRot[0], joint.mRot[1], joint.mRot[2], joint.mLoc[0],
                                      joint.mLoc[1], joint.mLoc[2]);
    if (i == 0) {
      joint.mModel = joint.mLocal;
      // The root's raw scale is kept for debugGetRootScale whatever mRootScaling says.
      std::memcpy(mRootScale, joint.mScl, sizeof(mRootScale));
    } else if (joint.mParent >= 0) {
      // Children chain model matrices from their parents, so parents must come first, which
      // SetJoint guarantees.
      joint.mModel.Multiply(joint.mLocal, mJoints[joint.mParent].mModel);
      Orthogonalize(joint.mModel);
    } else {
      joint.mModel = joint.mLocal;
    }
    // World matrices put each model matrix into the root transform's space; linked transforms read
    // these.
    joint.mWorld.Multiply(joint.mModel, mRootLocalToWorld);
    RIRATransform* linked = joint.mLinked.Get();
    // Only callers asking for world data refresh linked transforms and recount them.
    if (linked && refreshLinked) {
      linked->ScheduleUpdate();
      ++mLinkedCount;
    }
  }
}

const USAffine3D* KXAnimController::GetJointWorldMatrix(uint32_t joint) {
  UpdateJoints(true);
  // The pointer leads into mJoints and lasts until InitJointHierarchy rebuilds it.
  return joint < mJoints.size() ? &mJoints[joint].mWorld : nullptr;
}

const USAffine3D* KXAnimController::GetJointModelMatrix(uint32_t joint) {
  // Model matrices do not touch linked transforms.
  UpdateJoints(false);
  return joint < mJoints.size() ? &mJoints[joint].mModel : nullptr;
}

void KXAnimController::SetRootTransform(RIRATransform* transform) {
  if (transform != mRootTransform.Get()) mRootTransform.Set(transform);
  mRootValid = false;
  // Even the same transform marks the root matrices and joints for rebuilding.
  InvalidateJoints();
}

void KXAnimController::SetLinkedJointTransform(uint32_t joint, RIRATransform* transform) {
  if (joint >= mJoints.size()) return;
  Joint& record = mJoints[joint];
  // The previous transform loses its joint matrix and is uncounted before the new link is set.
  if (RIRATransform* previous = record.mLinked.Get()) {
    previous->SetLinkedJointMtx(nullptr);
    if (mLinkedCount) --mLinkedCount;
  }
  if (transform != record.mLinked.Get()) record.mLinked.Set(transform);
  if (RIRATransform* linked = record.mLinked.Get()) {
    // The transform keeps a pointer to this joint's world matrix, which is why joints are unlinked
    // before mJoints changes.
    linked->SetLinkedJointMtx(&record.mWorld);
    ++mLinkedCount;
  }
}

RIRATransform* KXAnimController::GetLinkedJointTransform(uint32_t joint) const {
  return joint < mJoints.size() ? mJoints[joint].mLinked.Get() : nullptr;
}

bool KXAnimController::GetJointBounds(bool skipRoot, USBox& box) {
  uint32_t first = skipRoot ? 1 : 0;
  // The box is zero when there is no joint to measure.
  box.Init(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
  if (first >= mJoints.size()) return false;
  UpdateJoints(true);
  box.InitToPoint(mJoints[first].mWorld.GetTranslation());
  for (uint32_t i = first + 1; i < mJoints.size(); ++i) box.GrowByPoint(mJoints[i].mWorld.GetTranslation());
  return true;
}

USVec3D KXAnimController::GetCenterOfMass(bool skipRoot) {
  USVec3D center{0.0f, 0.0f, 0.0f};
  uint32_t first = skipRoot ? 1 : 0;
  if (first >= mJoints.size()) return center;
  UpdateJoints(true);
  // Each joint weighs the same: four joints with the root skipped weigh a third each.
  float weight = 1.0f / static_cast<float>(mJoints.size() - first);
  for (uint32_t i = first; i < mJoints.size(); ++i) {
    USVec3D point = mJoints[i].mWorld.GetTranslation();
    point.Scale(weight);
    center.Add(point);
  }
  return center;
}

// ---- layers and tracks

bool KXAnimController::ReserveLayers(uint32_t count) {
  // A second reservation would free the layers that the track table points into.
  if (mLayers) return false;
  // Only the low 8 bits count: 300 reserves 44 slots, and 256 reserves none.
  mLayerCapacity = count & 0xff;
  mLayers.reset(new Layer[mLayerCapacity]);
  return true;
}

void KXAnimController::ClearLayer(Layer& layer) {
  // A layer feeding the tracker detaches it, so UpdateTracker stops reading its curves.
  if (mTrackerLayer == &layer) {
    mTrackerLayer = nullptr;
    mTrackerCurves[0] = mTrackerCurves[1] = mTrackerCurves[2] = -1;
  }
  if (layer.mAnimData) LuaRelease(layer.mAnimData);
  layer.mAnimData = nullptr;
  layer.mAnimInstance.reset();
  layer.mTracks.reset();
  // An id of 0 returns the slot to the free pool.
  layer.mTrackCount = 0;
  layer.mID = 0;
  layer.mPriority = PRIORITY_NORMAL;
  layer.mIsActive = false;
}

// By selection, highest priority first: the first strictly highest of the rest moves up.
void KXAnimController::RebuildSortedLayers() {
  // Only layers that hold an id and are active are sorted, so RemoveLayer's fallback search skips
  // the layer being removed.
  mSortedLayers.clear();
  for (uint32_t i = 0; i < mLayerCapacity; ++i) {
    if (mLayers[i].mID && mLayers[i].mIsActive) mSortedLayers.push_back(&mLayers[i]);
  }
  for (size_t i = 0; i < mSortedLayers.size(); ++i) {
    size_t best = i;
    for (size_t j = i + 1; j < mSortedLayers.size(); ++j) {
      if (mSortedLayers[j]->mPriority > mSortedLayers[best]->mPriority) best = j;
    }
    std::swap(mSortedLayers[i], mSortedLayers[best]);
  }
}

KXAnimController::TargetKey KXAnimController::KeyOf(const Track& track) const {
  TargetKey key;
  if (track.mKind == TARGET_JOINT) {
    // Joint keys are the joint index above the attribute index: joint 2, attribute 9 gives (2 <<
    // 16) | 9 = 131081, so two layers animating the same attribute collide.
    key.mIndex = (static_cast<uint64_t>(track.mAnimLinkID) << 16) | AttrIndex(track.mAttrOrSubset);
    return key;
  }
  KXDynamicMesh* mesh = track.mMesh.Get();
  // Visibility tracks are keyed by their mesh, or by this controller when the mesh is gone. A
  // subset is keyed one higher than its number, so subset 0 differs from the whole mesh at 0.
  key.mObject = mesh ? static_cast<const void*>(mesh) : static_cast<const void*>(this);
  key.mIndex = track.mKind == TARGET_SUBSET_VISIBILITY ? static_cast<uint64_t>(track.mAttrOrSubset) + 1 : 0;
  return key;
}

void KXAnimController::RecomputeKeys() {
  for (uint32_t i = 0; i < mLayerCapacity; ++i) {
    Layer& layer = mLayers[i];
    // Keys are refreshed from the current mesh pointers, so a mesh that died re-keys its tracks
    // onto the controller.
    for (uint32_t t = 0; t < layer.mTrackCount; ++t) layer.mTracks[t].mKey = KeyOf(layer.mTracks[t]);
  }
}

KXAnimController::Layer* KXAnimController::FindLayer(uint32_t id) {
  // Id 0 is never found, because it marks free slots.
  if (id == 0) return nullptr;
  for (uint32_t i = 0; i < mLayerCapacity; ++i) {
    if (mLayers[i].mID == id) return &mLayers[i];
  }
  return nullptr;
}

KXAnimController::Layer* KXAnimController::LayerAtSlotOrFirst(uint32_t id) {
  if (Layer* layer = FindLayer(id)) return layer;
  // An unknown id falls back to the first slot, used or not.
  return mLayerCapacity ? &mLayers[0] : nullptr;
}

uint32_t KXAnimController::CreateLayer(const char* name, uint32_t trackCount, uint32_t priority) {
  // Returns 0 when every slot holds a layer. Two layers with one name share an id, and FindLayer
  // then reaches only the first.
  if (mLayerCount >= mLayerCapacity) return 0;
  RecomputeKeys();
  Layer* slot = nullptr;
  for (uint32_t i = 0; i < mLayerCapacity && !slot; ++i) {
    if (mLayers[i].mID == 0) slot = &mLayers[i];
  }
  if (!slot) return 0;
  ClearLayer(*slot);
  // The name's hash is the id, and 0 marks a free slot.
  uint32_t id = HashName(name);
  // A name hashing to 0 gets id 1, the same mapping LayerIDAt applies.
  slot->mID = id ? id : 1;
  slot->mPriority = priority;
  slot->mTracks.reset(new Track[trackCount]);
  slot->mTrackCount = trackCount;
  slot->mIsActive = true;
  ++mLayerCount;
  RebuildSortedLayers();
  if (mActiveTracks.size() < trackCount) mActiveTracks.assign(trackCount, nullptr);
  return slot->mID;
}

// Joint tracks name joints and attributes of this hierarchy only; others would
// write outside the joints.
bool KXAnimController::IsUsableJointTrack(uint32_t joint, uint32_t attrID) const {
  // A link of -1 casts to a huge index and fails here.
  uint32_t index = AttrIndex(attrID);
  return joint < mJoints.size() && index >= kFirstJointAttr && index <= kLastJointAttr;
}

bool KXAnimController::AddTrack(uint32_t id, uint32_t index, int32_t curveIndex, float value, uint32_t kind,
                                KXDynamicMesh* mesh, uint32_t attrOrSubset, int32_t link) {
  Layer* layer = FindLayer(id);
  if (!layer || index >= layer->mTrackCount) return false;
  if (kind == TARGET_JOINT && !IsUsableJointTrack(static_cast<uint32_t>(link), attrOrSubset)) return false;
  // A curve index must lie inside the layer's clip; -1 marks a constant track.
  if (curveIndex >= 0 && (!layer->mAnimInstance || !layer->mAnimInstance->mClip ||
                          static_cast<uint32_t>(curveIndex) >= layer->mAnimInstance->mClip->mNumCurves)) {
    return false;
  }
  Track& track = layer->mTracks[index];
  // A slot that is filled again leaves the active table first, so it is never listed twice.
  for (Track*& slot : mActiveTracks) {
    if (slot == &track) slot = nullptr;
  }
  track.mOwner = layer;
  track.mCurveIndex = curveIndex;
  track.mType = curveIndex != -1 ? TRACK_CURVE : TRACK_CONSTANT;
  track.mConstant = value;
  track.mKind = kind;
  track.mMesh.Set(kind == TARGET_MESH_VISIBILITY || kind == TARGET_SUBSET_VISIBILITY ? mesh : nullptr);
  track.mAttrOrSubset = attrOrSubset;
  // Whole-mesh visibility keeps no link; for subsets the link names the subset whose visibility is
  // copied, with -1 for none.
  track.mAnimLinkID = kind == TARGET_MESH_VISIBILITY ? kNoLink : static_cast<uint32_t>(link);
  track.mActive = false;
  track.mKey = KeyOf(track);

  for (Track*& slot : mActiveTracks) {
    if (!slot || !(slot->mKey == track.mKey)) continue;
    // The existing track yields when its layer's priority is not higher, so ties go to the newer
    // track. Either way the search stops at the first match.
    if (slot->mOwner->mPriority <= layer->mPriority) {
      DeactivateTrack(*slot);
      slot = &track;
      ActivateTrack(track);
    }
    return true;
  }
  // A new key takes the first empty slot; when none is left, the track is stored but stays
  // inactive.
  for (Track*& slot : mActiveTracks) {
    if (!slot) {
      slot = &track;
      ActivateTrack(track);
      return true;
    }
  }
  return true;
}

float KXAnimController::TrackValue(const Track& track, float time) const {
  if (track.mType != TRACK_CURVE) return track.mConstant;
  // AddTrack admitted curve tracks only when the layer's clip held that curve.
  const KXAnimClip* clip = track.mOwner->mAnimInstance->mClip;
  return clip->mCurves[static_cast<uint32_t>(track.mCurveIndex)].GetValue(time);
}

void KXAnimController::ActivateTrack(Track& track) {
  track.mActive = true;
  // Joint tracks write their start value at once; visibility waits for ApplyTracks.
  if (track.mKind == TARGET_JOINT) SetJointAttribute(track.mAnimLinkID, track.mAttrOrSubset, TrackValue(track, 0.0f));
}

void KXAnimController::InitLayer(uint32_t id, KXAnimData* data, int32_t loopMode, KXSyncTimer* timer, bool trackRoot) {
  Layer* layer = FindLayer(id);
  if (!layer) return;
  // Only normal-priority layers may drive the tracker.
  trackRoot = trackRoot && layer->mPriority == PRIORITY_NORMAL;
  // Retaining the new data before releasing the old lets the same data be passed again.
  if (data) LuaRetain(data);
  if (layer->mAnimData) LuaRelease(layer->mAnimData);
  layer->mAnimData = data;
  layer->mAnimInstance.reset();
  const KXAnimClip* clip = data ? data->GetClip() : nullptr;
  // Without a clip the layer keeps no instance and gets no tracks.
  if (!clip) return;
  layer->mAnimInstance.reset(new KXAnimInstance(clip));
  layer->mAnimInstance->mLoopMode = loopMode;
  layer->mAnimInstance->SetSyncTimer(timer);
  for (uint32_t i = 0; i < clip->mNumCurves && i < layer->mTrackCount; ++i) {
    const KXAnimCurveRecord& record = clip->mCurves[i];
    // Curve i fills track slot i; a curve without keys becomes a constant track with the record's
    // value.
    int32_t curve = record.mKeys ? static_cast<int32_t>(i) : -1;
    if (record.mTargetKind == TARGET_JOINT) {
      uint32_t attr = record.mAttrIdSubsetIdx;
      // Location curves of joint 0 move the tracker transform instead of the root joint, and take
      // no track.
      if (trackRoot && record.mTargetIndex == 0 && attr >= 3 && attr <= 5) {
        mTrackerLayer = layer;
        mTrackerCurves[attr - 3] = static_cast<int32_t>(i);
        continue;
      }
      AddTrack(id, i, curve, record.mConstantValue, TARGET_JOINT, nullptr, RIRATransform::AttrID(attr),
               record.mTargetIndex);
      continue;
    }
    // Mesh targets are found by index among the rest-pose meshes. A subset track needs the mesh,
    // while a mesh-visibility track is added even without one.
    KXDynamicMesh* mesh =
      record.mTargetIndex < mRestPoseMeshes.size() ? mRestPoseMeshes[record.mTargetIndex].Get() : nullptr;
    if (record.mTargetKind == TARGET_MESH_VISIBILITY) {
      AddTrack(id, i, curve, record.mConstantValue, TARGET_MESH_VISIBILITY, mesh, 0, 0);
    } else if (record.mTargetKind == TARGET_SUBSET_VISIBILITY && mesh) {
      AddTrack(id, i, curve, record.mConstantValue, TARGET_SUBSET_VISIBILITY, mesh, record.mAttrIdSubsetIdx, -1);
    }
  }
  layer->mAnimInstance->Start();
}

bool KXAnimController::RemoveLayer(uint32_t id) {
  Layer* layer = FindLayer(id);
  if (!layer) return false;
  // The tracker stops reading curves of a layer that is going away.
  if (mTrackerLayer == layer) {
    mTrackerLayer = nullptr;
    mTrackerCurves[0] = mTrackerCurves[1] = mTrackerCurves[2] = -1;
  }
  RecomputeKeys();
  // Deactivating the layer and re-sorting first keeps it out of the fallback search below.
  layer->mIsActive = false;
  --mLayerCount;
  RebuildSortedLayers();
  for (uint32_t t = 0; t < layer->mTrackCount; ++t) {
    Track& track = layer->mTracks[t];
    for (Track*& slot : mActiveTracks) {
      if (slot != &track) continue;
      DeactivateTrack(track);
      slot = nullptr;
      for (Layer* other : mSortedLayers) {
        for (uint32_t o = 0; o < other->mTrackCount && !slot; ++o) {
          // For each key this layer held, the first matching track in the highest-priority
          // remaining layer takes over and is activated; the mOwner check skips track slots never
          // filled.
          if (other->mTracks[o].mOwner && other->mTracks[o].mKey == track.mKey) slot = &other->mTracks[o];
        }
        if (slot) break;
      }
      if (slot) ActivateTrack(*slot);
    }
  }
  // The tracks are freed only after the active table no longer points at them.
  ClearLayer(*layer);
  return true;
}

void KXAnimController::ClearLayers(uint32_t minPriority) {
  for (uint32_t i = 0; i < mLayerCapacity; ++i) {
    // A minimum of 0 removes every layer.
    if (mLayers[i].mID && mLayers[i].mPriority >= minPriority) RemoveLayer(mLayers[i].mID);
  }
}

bool KXAnimController::InitRestPose(const std::vector<KXDynamicMesh*>& meshes) {
  // Nine tracks per joint, one per mesh and one per subset: 10 joints and meshes with 3 and 4
  // subsets need 90 + 2 + 7 = 99.
  uint32_t trackCount = 9 * static_cast<uint32_t>(mJoints.size()) + static_cast<uint32_t>(meshes.size());
  for (KXDynamicMesh* mesh : meshes) {
    // A null mesh fails before any layer is made.
    if (!mesh) return false;
    trackCount += mesh->GetNumSubsets();
  }
  // The layer records the current pose and visibility as constant tracks, which RemoveLayer can
  // fall back to.
  uint32_t id = CreateLayer("<Rest Pose>", trackCount, PRIORITY_REST);
  if (!id) return false;
  uint32_t track = 0;
  for (uint32_t j = 0; j < mJoints.size(); ++j) {
    for (uint32_t attr = kFirstJointAttr; attr <= kLastJointAttr; ++attr) {
      float value = *JointComponent(mJoints[j], attr);
      AddTrack(id, track++, -1, value, TARGET_JOINT, nullptr, RIRATransform::AttrID(attr), static_cast<int32_t>(j));
    }
  }
  mRestPoseMeshes.assign(meshes.size(), RIRAWeakPtr<KXDynamicMesh>());
  for (size_t m = 0; m < meshes.size(); ++m) {
    KXDynamicMesh* mesh = meshes[m];
    mRestPoseMeshes[m].Set(mesh);
    AddTrack(id, track++, -1, mesh->mMeshVisible ? 1.0f : 0.0f, TARGET_MESH_VISIBILITY, mesh, 0, 0);
    for (uint32_t s = 0; s < mesh->GetNumSubsets(); ++s) {
      AddTrack(id, track++, -1, mesh->IsSubsetVisible(s) ? 1.0f : 0.0f, TARGET_SUBSET_VISIBILITY, mesh, s, -1);
    }
  }
  return true;
}

// Snaps the time to the frame grid, at a phase that differs per controller so
// that crowds do not step in lockstep; synced instances snap early.
float KXAnimController::LayerTime(const Layer& layer, bool resample) const {
  const KXAnimInstance* instance = layer.mAnimInstance.get();
  bool synced = instance && instance->HasSyncTimer();
  // A synced instance resamples only when its sync distance is negative or above 0.1.
  if (resample && synced) {
    float distance = instance->GetSyncDistance();
    resample = distance < 0.0f || distance > 0.1f;
  }
  float time = instance ? instance->GetTime() : 0.0f;
  // A frame rate at or below 1 turns snapping off.
  if (!resample || mFrameRate <= 1.0f) return time;
  float frames = time * mFrameRate;
  float frame = std::floor(frames);
  // At 30 frames per second, time 0.11 is 3.3 frames. With phase 0.2 the threshold is 0.65, so 0.1
  // seconds results; synced, 0.3 passes 0.15 and the time becomes 4 / 30.
  float threshold = synced ? 0.15f : (0.5f - mPhase) * 0.5f + 0.5f;
  return (frames - frame > threshold ? frame + 1.0f : frame) / mFrameRate;
}

void KXAnimController::SetResampling(bool resampling, bool rootResampling) {
  mResampling = resampling;
  mRootResampling = rootResampling;
}

void KXAnimController::AdvanceInstances(float step) {
  for (uint32_t i = 0; i < mLayerCapacity; ++i) {
    if (mLayers[i].mID && mLayers[i].mAnimInstance) mLayers[i].mAnimInstance->Advance(step);
  }
}

// Weak references to objects that died let go of them here, on the main
// thread: their shared records must not be touched by several jobs at once.
void KXAnimController::DropDeadReferences() {
  // The IsValid calls, and HasSyncTimer below, are made for the release they perform on dead
  // references.
  mRootTransform.IsValid();
  mTracker.IsValid();
  for (Joint& joint : mJoints) joint.mLinked.IsValid();
  for (RIRAWeakPtr<KXDynamicMesh>& mesh : mRestPoseMeshes) mesh.IsValid();
  for (uint32_t i = 0; i < mLayerCapacity; ++i) {
    Layer& layer = mLayers[i];
    if (layer.mAnimInstance) layer.mAnimInstance->HasSyncTimer();
    for (uint32_t t = 0; t < layer.mTrackCount; ++t) layer.mTracks[t].mMesh.IsValid();
  }
}

void KXAnimController::PreStep(float step) {
  DropDeadReferences();
  mStep = step;
  // Gameplay pause holds clips still.
  bool running = mRunning && !RIRAAction::IsTypePaused(RIRAAction::ACTIONTYPE_GAMEPLAY);
  // With both resampling flags on, clips advance here, before the tracker reads them; otherwise
  // UpdateJob advances them.
  if (running && mResampling && mRootResampling) AdvanceInstances(step);
  UpdateTracker();
}

void KXAnimController::UpdateJob() {
  // Joints and root matrices are rebuilt every job, paused or not. UpdateJoints(false) leaves
  // linked transforms to PostStep.
  InvalidateJoints();
  mRootValid = false;
  if (mRunning && !RIRAAction::IsTypePaused(RIRAAction::ACTIONTYPE_GAMEPLAY)) {
    if (!(mResampling && mRootResampling)) AdvanceInstances(mStep);
    ApplyTracks();
  }
  UpdateJoints(false);
}

void KXAnimController::PostStep() {
  // The linked count is recounted from the links that are still alive.
  if (mLinkedCount == 0) return;
  uint32_t live = 0;
  for (Joint& joint : mJoints) {
    if (RIRATransform* linked = joint.mLinked.Get()) {
      linked->ScheduleUpdate();
      ++live;
    }
  }
  mLinkedCount = live;
}

// A subset may copy the visibility of another: a source later in the table is
// read after one more pass.
void KXAnimController::ApplyTracks() {
  bool secondPass = false;
  for (uint32_t pass = 0; pass < 2; ++pass) {
    if (pass == 1 && !secondPass) break;
    // Joint and curve tracks run only in pass 0. Constant subset tracks run in both passes, so a
    // copy reads its source once the source is set.
    for (uint32_t i = 0; i < mActiveTracks.size(); ++i) {
      Track* track = mActiveTracks[i];
      if (!track || !track->mOwner) continue;
      const Layer& layer = *track->mOwner;
      if (track->mKind == TARGET_JOINT) {
        if (pass != 0) continue;
        uint32_t attr = AttrIndex(track->mAttrOrSubset);
        float value = track->mConstant;
        if (track->mType == TRACK_CURVE) {
          // Location, rotation and scale map to bits 1, 2 and 4. The root joint, link 0, resamples
          // only with root resampling, and bits 7 resample every group.
          uint32_t group = 1u << ((attr - kFirstJointAttr) / 3);
          bool resample = mResampling && (mRootResampling || track->mAnimLinkID != 0) &&
                          ((track->mResampleBits & group) || track->mResampleBits == 7);
          value = TrackValue(*track, LayerTime(layer, resample));
        }
        SetJointAttribute(track->mAnimLinkID, attr, value);
        continue;
      }
      KXDynamicMesh* mesh = track->mMesh.Get();
      if (!mesh) continue;
      bool subset = track->mKind == TARGET_SUBSET_VISIBILITY;
      if (track->mType == TRACK_CURVE) {
        if (pass != 0) continue;
        // A curve value above 0.5 means visible.
        bool visible = TrackValue(*track, LayerTime(layer, mResampling)) > 0.5f;
        if (subset) {
          mesh->SetSubsetVisible(track->mAttrOrSubset, visible);
        } else {
          mesh->mMeshVisible = visible;
        }
        continue;
      }
      if (!subset) {
        if (pass == 0) mesh->mMeshVisible = track->mConstant > 0.5f;
        continue;
      }
      bool visible = track->mConstant > 0.5f;
      int32_t source = static_cast<int32_t>(track->mAnimLinkID);
      if (source != -1) {
        visible = mesh->IsSubsetVisible(static_cast<uint32_t>(source));
        // Subset 2 copying subset 5 may read it before pass 0 sets it, so another pass follows.
        if (static_cast<uint32_t>(source) > track->mAttrOrSubset) secondPass = true;
      }
      mesh->SetSubsetVisible(track->mAttrOrSubset, visible);
    }
  }
}

void KXAnimController::UpdateTracker() {
  RIRATransform* tracker = mTracker.Get();
  if (!tracker || !mTrackerLayer || !mTrackerLayer->mAnimInstance) return;
  const KXAnimClip* clip = mTrackerLayer->mAnimInstance->mClip;
  if (!clip) return;
  // Axes without a curve keep the location the tracker had when attached.
  float loc[3] = {mTrackerLoc[0], mTrackerLoc[1], mTrackerLoc[2]};
  float time = LayerTime(*mTrackerLayer, mResampling && mRootResampling);
  for (int axis = 0; axis < 3; ++axis) {
    int32_t curve = mTrackerCurves[axis];
    if (curve >= 0 && static_cast<uint32_t>(curve) < clip->mNumCurves) loc[axis] = clip->mCurves[curve].GetValue(time);
  }
  tracker->SetLoc(loc[0], loc[1], loc[2]);
  // A synced layer updates the tracker at once; otherwise the update is scheduled.
  if (mTrackerLayer->mAnimInstance->HasSyncTimer()) {
    tracker->ForceUpdate();
  } else {
    tracker->ScheduleUpdate();
  }
}

void KXAnimController::SetTrackerTransform(RIRATransform* transform) {
  if (RIRATransform* previous = mTracker.Get()) {
    // The previous tracker gets back its saved location.
    previous->SetLoc(mTrackerLoc[0], mTrackerLoc[1], mTrackerLoc[2]);
    previous->ScheduleUpdate();
  }
  mTracker.Set(transform);
  if (transform) {
    const USVec3D& loc = transform->GetLoc();
    // The new tracker's location is saved to restore it later and to fill axes without a curve.
    mTrackerLoc[0] = loc.mX;
    mTrackerLoc[1] = loc.mY;
    mTrackerLoc[2] = loc.mZ;
  }
}

void KXAnimController::Start() {
  // Only layers with a running instance are switched; mRunning also gates UpdateJob.
  mRunning = true;
  for (uint32_t i = 0; i < mLayerCapacity; ++i) {
    if (mLayers[i].mID && mLayers[i].mAnimInstance) mLayers[i].mAnimInstance->SetActive(true);
  }
}

void KXAnimController::Stop() {
  mRunning = false;
  for (uint32_t i = 0; i < mLayerCapacity; ++i) {
    if (mLayers[i].mID && mLayers[i].mAnimInstance) mLayers[i].mAnimInstance->SetActive(false);
  }
}

void KXAnimController::SetJointTrackConstants(uint32_t id, uint32_t joint, uint32_t firstAttr, const float* values) {
  Layer* layer = LayerAtSlotOrFirst(id);
  if (!layer || joint >= mJoints.size()) return;
  // Only constant joint tracks of this joint within the three attributes from firstAttr change:
  // with firstAttr at x location, y location reads values[1]. Active ones are written to the joint
  // at once.
  for (uint32_t t = 0; t < layer->mTrackCount; ++t) {
    Track& track = layer->mTracks[t];
    uint32_t attr = AttrIndex(track.mAttrOrSubset);
    if (track.mKind != TARGET_JOINT || track.mType != TRACK_CONSTANT || track.mAnimLinkID != joint) continue;
    if (attr < firstAttr || attr >= firstAttr + 3) continue;
    track.mConstant = values[attr - firstAttr];
    if (track.mActive) SetJointAttribute(joint, attr, track.mConstant);
  }
}

// Joints and their parents projected to the window: magenta links and marks,
// and optionally each joint's x axis in red and y axis in green.
void KXAnimController::DebugDrawJoints(RIRALayer* layer, bool drawAxes) {
  UpdateJoints(true);
  USMatrix4x4 toWindow;
  toWindow.Ident();
  if (layer) toWindow = layer->GetWorldToWndMtx();
  auto project = [&](USVec3D point, USVec3D& out) {
    // Points with w at or below 0 cannot be projected and are skipped.
    float w = toWindow.m[3] * point.mX + toWindow.m[7] * point.mY + toWindow.m[11] * point.mZ + toWindow.m[15];
    if (w <= 0.0f) return false;
    toWindow.Project(point);
    out = point;
    return true;
  };
  RIRADraw::Bind();
  RIRAGfxDevice& device = *RIRAGfxDevice::Get();
  // Joint 0 is not drawn.
  for (uint32_t i = 1; i < mJoints.size(); ++i) {
    const Joint& joint = mJoints[i];
    USVec3D at;
    USVec3D parentAt;
    USVec3D origin = joint.mWorld.GetTranslation();
    USVec3D parent = joint.mParent >= 0 ? mJoints[joint.mParent].mWorld.GetTranslation() : origin;
    // When either end cannot be projected, both are put at (1000, 1000, 1000).
    if (!project(origin, at) || !project(parent, parentAt)) at = parentAt = USVec3D{1000.0f, 1000.0f, 1000.0f};
    device.SetPenColorRGBA(1.0f, 0.0f, 1.0f, 1.0f);
    RIRADraw::DrawLine(at, parentAt);
    RIRADraw::DrawRectFill(at.mX - 3.0f, at.mY - 3.0f, at.mX + 3.0f, at.mY + 3.0f, false);
    if (!drawAxes) continue;
    for (int axis = 0; axis < 2; ++axis) {
      // Axis tips are the origin plus a tenth of the x or y column; z is not drawn.
      USVec3D tip = Column(joint.mWorld, axis);
      tip.Scale(0.1f);
      tip.Add(origin);
      USVec3D tipAt;
      if (!project(tip, tipAt)) continue;
      device.SetPenColorRGBA(axis == 0 ? 1.0f : 0.0f, axis == 1 ? 1.0f : 0.0f, 0.0f, 1.0f);
      RIRADraw::DrawLine(at, tipAt);
    }
  }
  device.FlushBuffer();
}

// ---- Lua

void KXAnimController::RegisterLuaClass(RIRALuaState& state) {
  state.SetConstants({
    {"TRACK_CURVE", TRACK_CURVE},
    {"TRACK_CONSTANT", TRACK_CONSTANT},
    {"TARGET_JOINT", TARGET_JOINT},
    {"TARGET_MESH_VISIBILITY", TARGET_MESH_VISIBILITY},
    {"TARGET_SUBSET_VISIBILITY", TARGET_SUBSET_VISIBILITY},
    {"PRIORITY_MIN", PRIORITY_MIN},
    {"PRIORITY_REST", PRIORITY_REST},
    {"PRIORITY_NORMAL", PRIORITY_NORMAL},
    {"PRIORITY_OVERLAY", PRIORITY_OVERLAY},
  });
}

void KXAnimController::RegisterLuaFuncs(RIRALuaState& state) {
  static const luaL_Reg kMethods[] = {
    {"setRootTransform", _setRootTransform},
    {"initJointHierarchy", _initJointHierarchy},
    {"initRestPose", _initRestPose},
    {"enableAnimationRootScaling", _enableAnimationRootScaling},
    {"setAnimationFrameRate", _setAnimationFrameRate},
    {"setAnimationTime", _setAnimationTime},
    {"setJointLoc", _setJointLoc},
    {"setJointRot", _setJointRot},
    {"setJointScl", _setJointScl},
    {"enableAnimationResampling", _enableAnimationResampling},
    {"enableAnimJointResampling", _enableAnimJointResampling},
    {"getLinkedJointTransform", _getLinkedJointTransform},
    {"setLinkedJointTransform", _setLinkedJointTransform},
    {"reserveLayers", _reserveLayers},
    {"clearLayers", _clearLayers},
    {"removeLayer", _removeLayer},
    {"getLayerPriority", _getLayerPriority},
    {"addLayerAndTracks", _addLayerAndTracks},
    {"setTrackerTransform", _setTrackerTransform},
    {"getNumActiveLayers", _getNumActiveLayers},
    {"getNumAnimsPlaying", _getNumAnimsPlaying},
    {"getAnimTime", _getAnimTime},
    {"setAnimSpeed", _setAnimSpeed},
    {"setAnimLoopMode", _setAnimLoopMode},
    {"start", _start},
    {"stop", _stop},
    {"updateLast", _updateLast},
    {"getWorldBounds", _getWorldBounds},
    {"getCenterOfMass", _getCenterOfMass},
    {"setDebugName", _setDebugName},
    {"debugDrawJointHierarchy", _debugDrawJointHierarchy},
    {"debugGetRootScale", _debugGetRootScale},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kMethods);
}

namespace {

KXAnimController* Self(RIRALuaState& state, const char* signature) {
  // Argument 1 must be the controller itself.
  if (!state.CheckParams(1, signature)) return nullptr;
  return state.GetLuaObject<KXAnimController>(1, true);
}

uint32_t LayerIDAt(RIRALuaState& state, int index) {
  // A non-string gives 0, which names no layer.
  if (!state.IsType(index, LUA_TSTRING)) return 0;
  size_t length = 0;
  const char* name = lua_tolstring(state, index, &length);
  uint32_t id = USHash32(name, static_cast<uint32_t>(length));
  return id ? id : 1;
}

// Both lie in the range a layer's priority is compared against: 0 matches any.
bool PriorityMatches(uint32_t wanted, uint32_t priority) {
  return wanted == 0 || wanted == priority;
}

}  // namespace

int KXAnimController::_setRootTransform(lua_State* L) {
  RIRALuaState state(L);
  KXAnimController* self = Self(state, "U");
  if (!self) return 0;
  self->SetRootTransform(state.GetLuaObject<RIRATransform>(2, true));
  return 0;
}

int KXAnimController::_initJointHierarchy(lua_State* L) {
  RIRALuaState state(L);
  KXAnimController* self = Self(state, "UU");
  if (!self) return 0;
  self->InitJointHierarchy(state.GetLuaObject<KXRigData>(2, true));
  return 0;
}

int KXAnimController::_initRestPose(lua_State* L) {
  RIRALuaState state(L);
  KXAnimController* self = Self(state, "UN");
  if (!self) return 0;
  uint16_t count = state.GetValue<uint16_t>(2, 0);
  std::vector<KXDynamicMesh*> meshes(count);
  // The meshes follow the count from argument 3 on. A missing one makes InitRestPose fail.
  for (uint32_t i = 0; i < count; ++i) meshes[i] = state.GetLuaObject<KXDynamicMesh>(3 + static_cast<int>(i), true);
  self->InitRestPose(meshes);
  return 0;
}

int KXAnimController::_enableAnimationRootScaling(lua_State* L) {
  RIRALuaState state(L);
  KXAnimController* self = Self(state, "UB");
  if (!self) return 0;
  self->mRootScaling = state.GetValue<bool>(2, true);
  self->InvalidateJoints();
  return 0;
}

int KXAnimController::_setAnimationFrameRate(lua_State* L) {
  RIRALuaState state(L);
  KXAnimController* self = Self(state, "U");
  if (!self) return 0;
  self->mFrameRate = state.GetValue<float>(2, 0.0f);
  return 0;
}

int KXAnimController::_setAnimationTime(lua_State* L) {
  RIRALuaState state(L);
  KXAnimController* self = Self(state, "US");
  if (!self) return 0;
  Layer* layer = self->FindLayer(LayerIDAt(state, 2));
  if (layer && layer->mAnimInstance) layer->mAnimInstance->SetTime(state.GetValue<float>(3, 0.0f));
  return 0;
}

namespace {

void ReadXYZ(RIRALuaState& state, int index, float fallback, float* out) {
  out[0] = state.GetValue<float>(index, fallback);
  // Y and z default to x, so passing only 5 gives (5, 5, 5).
  out[1] = state.GetValue<float>(index + 1, out[0]);
  out[2] = state.GetValue<float>(index + 2, out[0]);
}

}  // namespace

int KXAnimController::_setJointLoc(lua_State* L) {
  RIRALuaState state(L);
  KXAnimController* self = Self(state, "U*NN");
  if (!self) return 0;
  float values[3];
  ReadXYZ(state, 4, 0.0f, values);
  // Joint numbers from Lua start at 1; 0 wraps to a huge index and is ignored.
  self->SetJointTrackConstants(LayerIDAt(state, 2), state.GetValue<uint32_t>(3, 0) - 1, RIRATransform::ATTR_X_LOC,
                               values);
  return 0;
}

int KXAnimController::_setJointRot(lua_State* L) {
  RIRALuaState state(L);
  KXAnimController* self = Self(state, "U*NN");
  if (!self) return 0;
  float values[3];
  ReadXYZ(state, 4, 0.0f, values);
  self->SetJointTrackConstants(LayerIDAt(state, 2), state.GetValue<uint32_t>(3, 0) - 1, RIRATransform::ATTR_X_ROT,
                               values);
  return 0;
}

int KXAnimController::_setJointScl(lua_State* L) {
  RIRALuaState state(L);
  KXAnimController* self = Self(state, "U*NN");
  if (!self) return 0;
  float values[3];
  ReadXYZ(state, 4, 1.0f, values);
  // Scale goes to the scale factors, multiplying whatever the tracks set.
  self->SetJointScaleFactor(state.GetValue<uint32_t>(3, 0) - 1, values[0], values[1], values[2]);
  return 0;
}

int KXAnimController::_enableAnimationResampling(lua_State* L) {
  RIRALuaState state(L);
  KXAnimController* self = Self(state, "U");
  if (!self) return 0;
  self->SetResampling(state.GetValue<bool>(2, true), state.GetValue<bool>(3, false));
  return 0;
}

int KXAnimController::_enableAnimJointResampling(lua_State* L) {
  RIRALuaState state(L);
  KXAnimController* self = Self(state, "U");
  if (!self) return 0;
  // Here the layer is a number used as an id and the joint is taken as given, with no 1-based
  // shift.
  Layer* layer = self->LayerAtSlotOrFirst(state.GetValue<uint32_t>(2, 0));
  uint32_t joint = state.GetValue<uint32_t>(3, 0);
  if (!layer || joint >= self->mJoints.size()) return 0;
  uint8_t bits = (state.GetValue<bool>(4, true) ? 1 : 0) | (state.GetValue<bool>(5, true) ? 2 : 0) |
                 (state.GetValue<bool>(6, true) ? 4 : 0);
  for (uint32_t t = 0; t < layer->mTrackCount; ++t) {
    Track& track = layer->mTracks[t];
    if (track.mKind == TARGET_JOINT && track.mAnimLinkID == joint) track.mResampleBits = bits;
  }
  return 0;
}

int KXAnimController::_getLinkedJointTransform(lua_State* L) {
  RIRALuaState state(L);
  KXAnimController* self = Self(state, "UN");
  if (!self) return 0;
  RIRATransform* transform = self->GetLinkedJointTransform(state.GetValue<uint32_t>(2, 0) - 1);
  if (transform) {
    state.Push(static_cast<RIRALuaObject*>(transform));
  } else {
    state.PushNil();
  }
  return 1;
}

// A nil transform unlinks the joint.
int KXAnimController::_setLinkedJointTransform(lua_State* L) {
  RIRALuaState state(L);
  KXAnimController* self = Self(state, "UN");
  if (!self) return 0;
  // Joint numbers start at 1, as in getLinkedJointTransform.
  self->SetLinkedJointTransform(state.GetValue<uint32_t>(2, 0) - 1, state.GetLuaObject<RIRATransform>(3, true));
  return 0;
}

int KXAnimController::_reserveLayers(lua_State* L) {
  RIRALuaState state(L);
  KXAnimController* self = Self(state, "UN");
  if (!self) return 0;
  // Only the first reservation takes effect.
  self->ReserveLayers(state.GetValue<uint32_t>(2, 0));
  return 0;
}

int KXAnimController::_clearLayers(lua_State* L) {
  RIRALuaState state(L);
  KXAnimController* self = Self(state, "UN");
  if (!self) return 0;
  self->ClearLayers(state.GetValue<uint32_t>(2, 0));
  return 0;
}

int KXAnimController::_removeLayer(lua_State* L) {
  RIRALuaState state(L);
  KXAnimController* self = Self(state, "US");
  if (!self) return 0;
  state.Push(self->RemoveLayer(LayerIDAt(state, 2)));
  return 1;
}

int KXAnimController::_getLayerPriority(lua_State* L) {
  RIRALuaState state(L);
  KXAnimController* self = Self(state, "US");
  if (!self) return 0;
  Layer* layer = self->FindLayer(LayerIDAt(state, 2));
  // An unknown layer reports 0.
  state.Push(layer ? layer->mPriority : 0u);
  return 1;
}

int KXAnimController::_addLayerAndTracks(lua_State* L) {
  RIRALuaState state(L);
  KXAnimController* self = Self(state, "UT");
  if (!self) return 0;
  state.Push(self->AddLayerAndTracks(state, 2));
  return 1;
}

// The values of a table entry in walk order (nil positions skipped).
namespace {

std::vector<int> PushEntryValues(RIRALuaState& state, int entry) {
  // Values are pushed on top of the stack, and their absolute positions are returned; the caller
  // resets the top.
  int base = state.GetTop();
  lua_pushnil(state);
  while (lua_next(state, entry)) {
    // Keep the value below a copy of its key, from which the walk goes on.
    lua_pushvalue(state, -2);
    // This removes the old key, leaving the value and then the key copy that lua_next continues
    // from.
    lua_remove(state, -3);
  }
  std::vector<int> positions;
  for (int i = base + 1; i <= state.GetTop(); ++i) positions.push_back(i);
  return positions;
}

}  // namespace

uint32_t KXAnimController::AddLayerAndTracks(RIRALuaState& state, int index) {
  index = state.AbsIndex(index);
  // Entry 1 is the layer header {name, data, loop mode, extra tracks, priority, tracker,
  // resampling, root resampling, timer}; later entries are tracks.
  uint32_t entries = static_cast<uint32_t>(lua_objlen(state, index));
  uint32_t id = 0;
  uint32_t clipCurves = 0;
  for (uint32_t k = 1; k <= entries; ++k) {
    int top = state.GetTop();
    lua_rawgeti(state, index, static_cast<int>(k));
    int entry = state.GetTop();
    if (!state.IsType(entry, LUA_TTABLE)) {
      state.SetTop(top);
      continue;
    }
    if (k == 1) {
      std::vector<int> v = PushEntryValues(state, entry);
      auto at = [&](size_t i) { return i < v.size() ? v[i] : 0; };
      const char* name = at(0) && state.IsType(at(0), LUA_TSTRING) ? lua_tostring(state, at(0)) : "";
      KXAnimData* data = at(1) ? state.GetLuaObject<KXAnimData>(at(1), true) : nullptr;
      int32_t loopMode = at(2) ? state.GetValue<int32_t>(at(2), 0) : 0;
      uint32_t extra = at(3) ? state.GetValue<uint32_t>(at(3), 0) : 0;
      uint32_t priority = at(4) ? state.GetValue<uint32_t>(at(4), PRIORITY_NORMAL) : PRIORITY_NORMAL;
      bool trackRoot = at(5) ? state.GetValue<bool>(at(5), false) : false;
      bool resampling = at(6) ? state.GetValue<bool>(at(6), true) : true;
      bool rootResampling = at(7) ? state.GetValue<bool>(at(7), false) : false;
      KXSyncTimer* timer =
        lua_objlen(state, entry) > 8 && at(8) ? state.GetLuaObject<KXSyncTimer>(at(8), true) : nullptr;
      const KXAnimClip* clip = data ? data->GetClip() : nullptr;
      clipCurves = clip ? clip->mNumCurves : 0;
      // The layer holds the clip's curves plus the extra tracks; 0 here makes the track entries
      // add nothing.
      id = CreateLayer(name, clipCurves + extra, priority);
      InitLayer(id, data, loopMode, timer, trackRoot);
      // Resampling flags belong to the controller, so each header sets them for every layer.
      SetResampling(resampling, rootResampling);
    } else {
      // Entry k fills slot clipCurves + k - 2: with 5 curves, entry 2 fills slot 5, after the
      // clip's slots. A skipped entry still takes its slot.
      ReadTrackEntry(state, entry, id, clipCurves + k - 2);
    }
    state.SetTop(top);
  }
  return id;
}

// {value, kind, mesh, attribute or subset, joint or source}; a joint entry leaves the mesh out.
void KXAnimController::ReadTrackEntry(RIRALuaState& state, int entry, uint32_t layerID, uint32_t trackIndex) {
  // Values are positional after nils are skipped, so a joint entry's third value is its attribute.
  uint32_t length = static_cast<uint32_t>(lua_objlen(state, entry));
  std::vector<int> v = PushEntryValues(state, entry);
  size_t next = 0;
  auto take = [&]() { return next < v.size() ? v[next++] : 0; };
  int valueAt = take();
  float value = valueAt ? state.GetValue<float>(valueAt, 0.0f) : 0.0f;
  int kindAt = take();
  uint32_t kind = kindAt ? state.GetValue<uint32_t>(kindAt, 0) : 0;
  KXDynamicMesh* mesh = nullptr;
  int after = take();
  if (kind != TARGET_JOINT && after) {
    mesh = state.GetLuaObject<KXDynamicMesh>(after, false);
  }
  uint32_t attrOrSubset = 0;
  int32_t link = kind == TARGET_SUBSET_VISIBILITY ? -1 : 0;
  if (length >= 4) {
    int attrAt = mesh ? take() : after;
    attrOrSubset = attrAt ? state.GetValue<uint32_t>(attrAt, 0) : 0;
    // The fifth value is the joint or source subset; without it a subset copies none (-1) and a
    // joint entry uses joint 0.
    if (length == 5) {
      int linkAt = take();
      link = linkAt ? state.GetValue<int32_t>(linkAt, link) : link;
    }
  } else {
    link = 0;
  }
  if (!layerID) return;
  AddTrack(layerID, trackIndex, -1, value, kind, mesh, attrOrSubset, link);
}

int KXAnimController::_setTrackerTransform(lua_State* L) {
  RIRALuaState state(L);
  KXAnimController* self = Self(state, "U");
  if (!self) return 0;
  self->SetTrackerTransform(state.GetLuaObject<RIRATransform>(2, true));
  return 0;
}

int KXAnimController::_getNumActiveLayers(lua_State* L) {
  RIRALuaState state(L);
  KXAnimController* self = Self(state, "U");
  if (!self) return 0;
  uint32_t minPriority = state.GetValue<uint32_t>(2, 2);
  uint32_t count = 0;
  for (uint32_t i = 0; i < self->mLayerCapacity; ++i) {
    // Layers are counted by priority alone, whether active or not.
    if (self->mLayers[i].mID && self->mLayers[i].mPriority >= minPriority) ++count;
  }
  state.Push(count);
  return 1;
}

int KXAnimController::_getNumAnimsPlaying(lua_State* L) {
  RIRALuaState state(L);
  KXAnimController* self = Self(state, "U");
  if (!self) return 0;
  // Priority 0 counts playing instances on every layer.
  uint32_t priority = state.GetValue<uint32_t>(2, 0);
  uint32_t count = 0;
  for (uint32_t i = 0; i < self->mLayerCapacity; ++i) {
    const Layer& layer = self->mLayers[i];
    if (layer.mID && PriorityMatches(priority, layer.mPriority) && layer.mAnimInstance &&
        layer.mAnimInstance->IsPlaying()) {
      ++count;
    }
  }
  state.Push(count);
  return 1;
}

int KXAnimController::_getAnimTime(lua_State* L) {
  RIRALuaState state(L);
  KXAnimController* self = Self(state, "U");
  if (!self) return 0;
  uint32_t priority = state.GetValue<uint32_t>(2, 0);
  // The first matching layer in slot order gives its resampled time and loop count; with none, two
  // zeros.
  for (uint32_t i = 0; i < self->mLayerCapacity; ++i) {
    const Layer& layer = self->mLayers[i];
    if (layer.mID && PriorityMatches(priority, layer.mPriority) && layer.mAnimInstance) {
      state.Push(self->LayerTime(layer, true));
      state.Push(layer.mAnimInstance->mLoopCount);
      return 2;
    }
  }
  state.Push(0);
  state.Push(0);
  return 2;
}

int KXAnimController::_setAnimSpeed(lua_State* L) {
  RIRALuaState state(L);
  KXAnimController* self = Self(state, "U");
  if (!self) return 0;
  uint32_t priority = state.GetValue<uint32_t>(2, 0);
  float speed = state.GetValue<float>(3, 1.0f);
  for (uint32_t i = 0; i < self->mLayerCapacity; ++i) {
    Layer& layer = self->mLayers[i];
    if (layer.mID && PriorityMatches(priority, layer.mPriority) && layer.mAnimInstance) {
      // A speed applies to every layer whose priority matches.
      layer.mAnimInstance->mSpeed = speed;
    }
  }
  return 0;
}

int KXAnimController::_setAnimLoopMode(lua_State* L) {
  RIRALuaState state(L);
  KXAnimController* self = Self(state, "U");
  if (!self) return 0;
  uint32_t priority = state.GetValue<uint32_t>(2, 0);
  int32_t mode = state.GetValue<int32_t>(3, 0);
  for (uint32_t i = 0; i < self->mLayerCapacity; ++i) {
    Layer& layer = self->mLayers[i];
    if (layer.mID && PriorityMatches(priority, layer.mPriority) && layer.mAnimInstance) {
      layer.mAnimInstance->mLoopMode = mode;
    }
  }
  return 0;
}

int KXAnimController::_start(lua_State* L) {
  RIRALuaState state(L);
  if (KXAnimController* self = Self(state, "U")) self->Start();
  return 0;
}

int KXAnimController::_stop(lua_State* L) {
  RIRALuaState state(L);
  if (KXAnimController* self = Self(state, "U")) self->Stop();
  return 0;
}

int KXAnimController::_updateLast(lua_State* L) {
  RIRALuaState state(L);
  KXAnimController* self = Self(state, "U");
  KXVyl* vyl = RIRAGlobals::GetPtr<KXVyl>();
  if (self && vyl) vyl->AddAnimController(self);
  return 0;
}

int KXAnimController::_getWorldBounds(lua_State* L) {
  RIRALuaState state(L);
  KXAnimController* self = Self(state, "U");
  if (!self) return 0;
  USBox box;
  // The argument asks whether to include the root, so it is inverted into skipRoot; the default
  // includes it.
  self->GetJointBounds(!state.GetValue<bool>(2, true), box);
  for (float value : {box.mMin.mX, box.mMin.mY, box.mMin.mZ, box.mMax.mX, box.mMax.mY, box.mMax.mZ}) {
    state.Push(value);
  }
  return 6;
}

int KXAnimController::_getCenterOfMass(lua_State* L) {
  RIRALuaState state(L);
  KXAnimController* self = Self(state, "U");
  if (!self) return 0;
  USVec3D center = self->GetCenterOfMass(!state.GetValue<bool>(2, true));
  state.Push(center.mX);
  state.Push(center.mY);
  state.Push(center.mZ);
  return 3;
}

int KXAnimController::_setDebugName(lua_State*) {
  return 0;
}

int KXAnimController::_debugDrawJointHierarchy(lua_State* L) {
  RIRALuaState state(L);
  KXAnimController* self = Self(state, "U");
  if (!self) return 0;
  self->DebugDrawJoints(state.GetLuaObject<RIRALayer>(2, true), true);
  return 0;
}

int KXAnimController::_debugGetRootScale(lua_State* L) {
  RIRALuaState state(L);
  KXAnimController* self = Self(state, "U");
  if (!self) return 0;
  // The scale is the root's raw scale from the last ComputeJoints.
  for (float value : self->mRootScale) state.Push(value);
  return 3;
}
