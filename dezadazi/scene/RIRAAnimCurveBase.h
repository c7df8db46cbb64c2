#ifndef RIRAANIMCURVEBASE_H
#define RIRAANIMCURVEBASE_H

#include "RIRANode.h"
#include "USLeanArray.h"

#include <cstdint>

class RIRALineStripWriter;

struct RIRAAnimKey {
  float mTime;
  // The ease mode and weight shape the span from this key to the next.
  uint32_t mMode;
  float mWeight;
};

// Where a time falls among the keys: the key whose span holds it, the
// position within that span and, for appending curves, how many whole curve
// lengths the time was moved back by.
struct RIRAAnimKeySpan {
  int32_t mKeyID = -1;
  float mFraction = 0.0f;
  float mCycle = 0.0f;
};

// Maps time to a value through keys; the concrete curves hold one value per
// key. As a node its time is an attribute and its update computes the value
// attribute. A curve without keys evaluates to the zero of its value type.
class RIRAAnimCurveBase : public virtual RIRANode {
 public:
  enum : uint32_t { ATTR_TIME, ATTR_VALUE };
  enum : uint32_t { CLAMP, WRAP, MIRROR, APPEND };

  RIRAAnimCurveBase();

  virtual void ApplyValueAttrOp(RIRAAttrOp& op, uint32_t opCode) = 0;
  virtual void GetDelta(RIRAAttrOp& op, const RIRAAnimKeySpan& span0, const RIRAAnimKeySpan& span1) = 0;
  virtual void GetValue(RIRAAttrOp& op, const RIRAAnimKeySpan& span) = 0;
  virtual void GetZero(RIRAAttrOp& op) = 0;
  // False, with no values held, when the values cannot be allocated.
  virtual bool ReserveSamples(uint32_t count) = 0;
  virtual void Draw(uint32_t resolution, RIRALineStripWriter& writer);

  static uint32_t AttrID(uint32_t index) { return RIRAAttrClass<RIRAAnimCurveBase>::Pack(index); }

  bool ApplyAttrOp(uint32_t attrID, RIRAAttrOp& op, uint32_t opCode) override;
  void OnDepNodeUpdate() override;

  void ReserveKeys(uint32_t count);
  void SetKey(uint32_t index, float time, uint32_t mode, float weight);
  const RIRAAnimKey& GetKey(uint32_t id) const;
  uint32_t Size() const { return mKeys.Size(); }
  float GetLength() const;
  void GetTimeRange(float& first, float& last) const;
  void SetWrapMode(uint32_t mode) { mWrapMode = mode; }
  void SetSampleFrequency(float frequency);
  float GetSampleFrequency() const { return mSampleFrequency; }

  int32_t FindKeyFrame(float time) const;
  RIRAAnimKeySpan FindSpan(float time) const;
  void GetValue(RIRAAttrOp& op, float time);
  void GetDelta(RIRAAttrOp& op, float time0, float time1);

  void RegisterLuaClass(RIRALuaState& state) override;
  void RegisterLuaFuncs(RIRALuaState& state) override;

 protected:
  // Index checked against the keys as scripts pass it, from 1; the key index from 0.
  static bool CheckKeyIndex(RIRALuaState& state, RIRAAnimCurveBase& curve, uint32_t& index);
  float WrapTime(float time, float& cycle) const;
  int32_t BisectKeys(float time) const;

 private:
  static int _getLength(lua_State* L);
  static int _reserveKeys(lua_State* L);
  static int _setSampleFrequency(lua_State* L);
  static int _setWrapMode(lua_State* L);

  USLeanArray<RIRAAnimKey> mKeys;
  float mTime = 0.0f;
  uint32_t mWrapMode = CLAMP;
  float mSampleFrequency = 1.0f;
  float mSamplePeriod = 1.0f;
};

#endif
