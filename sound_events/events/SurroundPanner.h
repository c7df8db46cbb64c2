#ifndef SURROUNDPANNER_H
#define SURROUNDPANNER_H

// Arithmetic shared by events and envelopes: the surround panner, which turns
// a pan position into the eight speaker levels of an event (front-left,
// front-right, centre, low-frequency, back-left, back-right, side-left,
// side-right), a cubic Bezier point and a power curve.
//
// Layouts: bit 0 selects the eight-speaker layouts (with side speakers), bit 1
// the layouts without a centre speaker.

struct CurvePoint {
  float x = 0.0f;
  float y = 0.0f;
};

// Pans a position inside the unit circle: (0, 1) is straight ahead, positive
// x to the right. The low-frequency level is left as it came in.
void PanPosition(float x, float y, int layout, float levels[8]);
// Pans by radius (0 centre .. 1 circle) and angle in radians (0 ahead,
// positive to the right).
void PanAngle(float radius, float angle, int layout, float levels[8]);

CurvePoint BezierPoint(const CurvePoint& p0, const CurvePoint& p1, const CurvePoint& p2, const CurvePoint& p3,
                       float t);
// base^(a * c) + b.
float PowerCurve(float base, float a, float b, float c);

#endif
