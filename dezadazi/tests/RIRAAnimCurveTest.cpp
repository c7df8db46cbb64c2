/*
 * Tests animation curves through Lua scripts and through C++. The scripts cover wrap modes, sample
 * frequency, ease types, vector and quaternion curves, and input that is out of range or badly
 * formed. The C++ tests cover node updates and drawing into a RecordingWriter, which captures the
 * vertex count and the vertices written. Num turns a Lua expression into a double for the
 * comparisons.
 */
#include "MotionTest.h"
#include "RIRAAnimCurve.h"
#include "RIRALineStripWriter.h"

#include <string>
#include <utility>
#include <vector>

namespace {

class AnimCurveTest : public MotionTest {};

TEST_F(AnimCurveTest, WrapModesBeforeInsideAndAfterTheKeys) {
  Run(R"(
    curve = RIRAAnimCurve.new()
    curve:reserveKeys(3)
    for i = 1, 3 do curve:setKey(i, i - 1, (i - 1) * 10, RIRAEaseType.LINEAR) end
  )");
  // The keys are at times 0, 1 and 2 with values 0, 10 and 20, so the curve is 2 long. WRAP maps
  // 2.5 to 0.5, giving 5. MIRROR reflects 2.5 to 1.5, giving 15, and -0.5 to 0.5, giving 5. APPEND
  // adds one whole change of 20 per pass: 2.5 gives 20 + 5 and -0.5 gives -5.
  const struct {
    const char* mode;
    float time, expected;
  } cases[] = {
    {"CLAMP", 0.5f, 5.0f},  {"CLAMP", 3.0f, 20.0f},   {"CLAMP", -1.0f, 0.0f},  {"WRAP", 2.5f, 5.0f},
    {"MIRROR", 2.5f, 15.0f}, {"MIRROR", -0.5f, 5.0f}, {"APPEND", 2.5f, 25.0f}, {"APPEND", -0.5f, -5.0f},
  };
  for (const auto& c : cases) {
    Run(std::string("curve:setWrapMode(RIRAAnimCurve.") + c.mode + ")");
    EXPECT_NEAR(Num("curve:getValueAtTime(" + std::to_string(c.time) + ")"), c.expected, 1e-5) << c.mode << c.time;
  }
}

TEST_F(AnimCurveTest, KeysAreFoundOnTheSampleGrid) {
  Run(R"(
    curve = RIRAAnimCurve.new()
    curve:setCurve(RIRAEaseType.LINEAR, { { 0, 0 }, { 0.25, 10 }, { 0.5, 30 } })
  )");
  // At the default frequency 0.3 snaps to key 0 and extrapolates its span.
  EXPECT_NEAR(Num("curve:getValueAtTime(0.3)"), 12.0, 1e-5);
  // With frequency 4, 0.3 is interpolated between the keys at 0.25 and 0.5: 10 + (0.05 / 0.25) *
  // 20 = 14. The default frequency and 0.5 both give 0 + (0.3 / 0.25) * 10 = 12, from key 0's
  // span.
  Run("curve:setSampleFrequency(4)");
  EXPECT_NEAR(Num("curve:getValueAtTime(0.3)"), 14.0, 1e-5);
  Run("curve:setSampleFrequency(0.5)");
  EXPECT_NEAR(Num("curve:getValueAtTime(0.3)"), 12.0, 1e-5);
}

TEST_F(AnimCurveTest, FlatKeyYieldsTheNearerKey) {
  Run(R"(
    curve = RIRAAnimCurve.new()
    curve:reserveKeys(2)
    curve:setKey(1, 0, 1, RIRAEaseType.FLAT)
    curve:setKey(2, 1, 2, RIRAEaseType.FLAT)
    curve:setSampleFrequency(10)
  )");
  // At frequency 10 the value stays 1 up to 0.59 and is 2 from 0.6 on, including times past the
  // last key.
  for (const char* time : {"0", "0.3", "0.5", "0.59"}) EXPECT_EQ(Num(std::string("curve:getValueAtTime(") + time + ")"), 1) << time;
  for (const char* time : {"0.6", "0.9", "1", "5"}) EXPECT_EQ(Num(std::string("curve:getValueAtTime(") + time + ")"), 2) << time;
}

// A curve without keys gives zero, one with a single key that key's value,
// whatever the time and wrap mode: nothing is read past the keys and no
// length of zero is divided by.
TEST_F(AnimCurveTest, EmptyAndSingleKeyCurvesGiveFiniteValues) {
  Run(R"(
    empty, vec, quat = RIRAAnimCurve.new(), RIRAAnimCurveVec.new(), RIRAAnimCurveQuat.new()
    one = RIRAAnimCurve.new()
    one:reserveKeys(1)
    one:setKey(1, 2, 7)
  )");
  for (const char* mode : {"CLAMP", "WRAP", "MIRROR", "APPEND"}) {
    Run(std::string("for _, c in ipairs({ empty, vec, quat, one }) do c:setWrapMode(RIRAAnimCurve.") + mode + ") end");
    for (const char* time : {"-3", "0", "2", "2.5", "1e30"}) {
      const std::string at = std::string("(") + time + ")";
      EXPECT_EQ(Num("empty:getValueAtTime" + at), 0.0) << mode << time;
      EXPECT_EQ(Eval("table.concat({ vec:getValueAtTime" + at + " }, ' ')"), "0 0 0");
      EXPECT_EQ(Eval("table.concat({ quat:getValueAtTime" + at + " }, ' ')"), "0 0 0");
      EXPECT_EQ(Num("one:getValueAtTime" + at), 7.0) << mode << time;
    }
  }
  // A single key gives no span, so its length reads 0, the same as a curve with no keys.
  EXPECT_EQ(Eval("empty:getLength() .. ' ' .. one:getLength()"), "0 0");
}

TEST_F(AnimCurveTest, VectorAndQuaternionCurvesInterpolate) {
  Run(R"(
    vec = RIRAAnimCurveVec.new()
    vec:reserveKeys(2)
    vec:setKey(1, 0, 0, 0, 0, RIRAEaseType.LINEAR)
    vec:setKey(2, 2, 10, 20, 30, RIRAEaseType.LINEAR)
    quat = RIRAAnimCurveQuat.new()
    quat:reserveKeys(2)
    quat:setKey(1, 0, 0, 0, 0, RIRAEaseType.LINEAR)
    quat:setKey(2, 1, 0, 0, 90, RIRAEaseType.LINEAR)
    x, y, z = vec:getValueAtTime(1)
    qx, qy, qz = quat:getValueAtTime(0.5)
  )");
  // Halfway through the two-second vector span, each component is half its end value: 5, 10 and
  // 15.
  EXPECT_NEAR(Num("x"), 5, 1e-5);
  EXPECT_NEAR(Num("y"), 10, 1e-5);
  EXPECT_NEAR(Num("z"), 15, 1e-5);
  EXPECT_NEAR(Num("qx"), 0, 1e-3);
  EXPECT_NEAR(Num("qy"), 0, 1e-3);
  // The quaternion curve's third value runs from 0 to 90 and reads 45 at half its span.
  EXPECT_NEAR(Num("qz"), 45, 1e-3);
  // The weight blends the ease into the linear progress.
  Run("vec:setKey(1, 0, 0, 0, 0, RIRAEaseType.EASE_OUT, 0.5) x = vec:getValueAtTime(1)");
  // Traced: the linear progress is 0.5 and the eased value is 0.0625, so with weight 0.5 the
  // progress is 0.5 + (0.0625 - 0.5) * 0.5 = 0.28125, and the value is 2.8125 over the range of
  // 10.
  EXPECT_NEAR(Num("x"), 10 * (0.5 + (0.0625 - 0.5) * 0.5), 1e-4);
}

TEST_F(AnimCurveTest, KeysOutOfRangeAndBadCurveTablesChangeNothing) {
  Run(R"(
    curve = RIRAAnimCurve.new()
    curve:setCurve(RIRAEaseType.LINEAR, { { 0, 5 }, { 1, 7 } })
    curve:setKey(0, 0, 100)
    curve:setKey(3, 0, 100)
    ok, message = pcall(curve.setCurve, curve, RIRAEaseType.LINEAR, { { 0, 1 }, { 2 } })
  )");
  // The failing table stops with an error that names entry 2. Together with the ignored keys 0 and
  // 3, it leaves the two-key curve from 5 to 7 with length 1 unchanged.
  EXPECT_EQ(Eval("ok"), "false");
  EXPECT_NE(Eval("message").find("entry 2"), std::string::npos);
  EXPECT_EQ(Eval("curve:getLength()"), "1");
  EXPECT_EQ(Eval("curve:getValueAtTime(0) .. ' ' .. curve:getValueAtTime(0.5) .. ' ' .. curve:getValueAtTime(1)"),
            "5 6 7");
}

TEST_F(AnimCurveTest, NodeUpdateComputesTheValueFromTheTime) {
  Run(R"(
    curve = RIRAAnimCurve.new()
    curve:setCurve(RIRAEaseType.LINEAR, { { 0, 0 }, { 4, 40 } })
    curve:setAttr(RIRAAnimCurve.ATTR_TIME, 2)
  )");
  // The value attribute is not computed when the time is set. It is filled in by the next
  // simulation step, even one of zero length: time 2 of the 0 to 40 span over 4 gives 20.
  EXPECT_EQ(Eval("curve:getAttr(RIRAAnimCurve.ATTR_VALUE)"), "0");
  Step(0.0);
  EXPECT_EQ(Eval("curve:getAttr(RIRAAnimCurve.ATTR_VALUE)"), "20");
  EXPECT_EQ(Eval("RIRAAnimCurveVec.ATTR_TIME == RIRAAnimCurve.ATTR_TIME"), "true");
}

class RecordingWriter : public RIRALineStripWriter {
 public:
  void BeginLineStrip(uint64_t count) override { mCount = count; }
  void WriteLineVertex(float x, float y) override { mVertices.emplace_back(x, y); }
  void EndLineStrip() override { mEnded = true; }

  uint64_t mCount = 0;
  std::vector<std::pair<float, float>> mVertices;
  bool mEnded = false;
};

// Sampling starts at time 0, not at the first key, and runs for the length.
TEST_F(AnimCurveTest, DrawSamplesFromTimeZeroToTheLength) {
  // The C++ key indices start at 0. The keys are at times 1 and 3, so the length is 2; the extra
  // reference keeps the curve alive until it is released at the end.
  auto* curve = new RIRAAnimCurve();
  curve->Retain();
  curve->ReserveKeys(2);
  curve->SetKey(0, 1.0f, 3, 1.0f);
  curve->SetSample(0, 10.0f);
  curve->SetKey(1, 3.0f, 3, 1.0f);
  curve->SetSample(1, 30.0f);

  RecordingWriter strip;
  curve->Draw(4, strip);
  // Four segments give five vertices, 0.5 apart, from 0 to the length 2. Before the first key the
  // value stays at 10, and at 1.5 it is halfway to the next key at 15.
  EXPECT_EQ(strip.mCount, 5u);
  EXPECT_TRUE(strip.mEnded);
  const std::vector<std::pair<float, float>> expected = {{0.0f, 10.0f}, {0.5f, 10.0f}, {1.0f, 10.0f},
                                                         {1.5f, 15.0f}, {2.0f, 20.0f}};
  EXPECT_EQ(strip.mVertices, expected);

  RecordingWriter single;
  // With no segments, the single vertex is written at the length.
  curve->Draw(0, single);
  EXPECT_EQ(single.mCount, 1u);
  EXPECT_EQ(single.mVertices, (std::vector<std::pair<float, float>>{{2.0f, 20.0f}}));
  curve->Release();
}

}  // namespace
