#ifndef KXBEZIERCURVEDECK_H
#define KXBEZIERCURVEDECK_H

#include "RIRADeck.h"
#include "RIRALuaSharedPtr.h"
#include "USMetaVec2D.h"

#include <cstdint>
#include <vector>

class RIRATransform;

// A textured ribbon along a cubic curve whose ends follow two transforms. The
// end tangents bend toward the line between the ends as the curve stretches,
// the ribbon thins as it grows longer, and two sine waves can make it wobble.
// The item index and offsets the deck base passes are ignored.
class KXBezierCurveDeck : public RIRADeck {
  RIRA_LUA_FACTORY(KXBezierCurveDeck)

 public:
  // More would only cost memory: a ribbon has no use for them.
  static constexpr uint32_t MAX_SEGMENTS = 0x10000;

  struct ControlPoint {
    RIRALuaSharedPtr<RIRATransform> mTransform;
    // Cosine and sine of the angle.
    USVec2D mDirection{0.0f, 1.0f};
    // In world coordinates rather than the transform's frame.
    bool mAbsolute = false;
    bool mDirectionPending = true;
    float mTangentLength = 100.0f;
    float mStiffness = 1.0f;
  };

  struct SineWave {
    float mPhase = 0.0f;
    float mAlong = 0.0f;
    float mOnTime = 0.0f;
    float mAmplitude = 0.0f;
  };

  struct CurveVertex {
    USVec2D mPosition;
    USVec2D mTangent;
  };

  // White, so that the pen colour alone tints the ribbon.
  struct StripVertex {
    float mX, mY, mU, mV;
    uint32_t mColor;
  };

  KXBezierCurveDeck();
  ~KXBezierCurveDeck() override;

  USBox ComputeMaxBounds() override;
  void DrawIndex(uint32_t index, float xOff, float yOff, float zOff, float xScl, float yScl, float zScl) override;
  USBox GetItemBounds(uint32_t index) override;

  void SetTesselation(uint32_t segments);
  void UpdateControlPoints();
  void BuildStrip();
  // The curve vertex nearest the point; false before the curve exists.
  bool FindClosestVertex(const USVec2D& point, USVec2D& closest, float& distance) const;

  const std::vector<CurveVertex>& GetCurveVertices() const { return mCurveVertices; }
  const std::vector<StripVertex>& GetStripVertices() const { return mStripVertices; }
  const USVec2D* GetControlPolygon() const { return mControlPolygon; }
  float GetCurrentThickness() const { return mCurrentThickness; }

  void RegisterLuaFuncs(RIRALuaState& state) override;

 private:
  ControlPoint& Point(bool first) { return first ? mA : mB; }
  void GetControlPointFrame(ControlPoint& point, USVec2D& position, USVec2D& direction);

  static int _setControlPointTransform(lua_State* L);
  static int _setControlPointAngle(lua_State* L);
  static int _setControlPointTangentLength(lua_State* L);
  static int _setControlPointStiffness(lua_State* L);
  static int _setLength(lua_State* L);
  static int _setThickness(lua_State* L);
  static int _setElasticity(lua_State* L);
  static int _setSineWaveDisplacement(lua_State* L);
  static int _setTesselation(lua_State* L);
  static int _setUvTesselation(lua_State* L);
  static int _getClosestPoint(lua_State* L);
  static int _getDistanceToPoint(lua_State* L);

  ControlPoint mA;
  ControlPoint mB;
  USVec2D mControlPolygon[4] = {};
  USBox mBounds{};
  float mMinLength = 0.0f;
  float mMaxLength = 10000.0f;
  // Half widths of the ribbon.
  float mStretchedThickness = 10.0f;
  float mRelaxedThickness = 20.0f;
  float mCurrentThickness = 20.0f;
  float mElasticity = 0.5f;
  SineWave mWaves[2];
  uint32_t mSegments = 20;
  float mURepeat = 1.0f;
  float mVRepeat = 1.0f;
  std::vector<CurveVertex> mCurveVertices;
  std::vector<StripVertex> mStripVertices;
};

#endif
