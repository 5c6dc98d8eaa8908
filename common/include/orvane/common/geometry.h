// Direction geometry on the listener axes (x front, y left, z up; azimuth 0 in
// front and positive to the left, elevation positive up) and head tracking.
//
// cart2sph, multiply, headtrack and spreadlaw work in radians on floats; pan
// works in whole degrees with a normalised distance (1 on the loudspeaker
// circle, 0 at the listener, negative through the listener).
#pragma once

// asin of the sine of an elevation formed by a rotation: rounding can carry a
// unit vector's component a hair past +-1, where asin has no value, so it is
// held to [-1, 1] first (NaN stays NaN).
double asin_unit(double s);

// Point to azimuth, distance and elevation.  dist = |(x, y, z)| and az =
// atan2(y, x) are always written; el = asin(z / dist) only when dist is
// neither 0 nor NaN, so a point at the listener keeps the caller's elevation.
void cart2sph(float x, float y, float z, float* az, float* dist, float* el);

// cart2sph of the 3 x 2 matrix (m0 m1 / m2 m3 / m4 m5) times (a, b).
void multiply(float m0, float m1, float m2, float m3, float m4, float m5, float a, float b,
              float* az, float* dist, float* el);

// The direction (az, el) turned by the head's roll (about the front axis),
// then pitch (about the side axis), then yaw (about the vertical axis).  The
// azimuth comes back in (-pi, pi].
void headtrack(float az, float el, float roll, float yaw, float pitch, float* az_out,
               float* el_out);

// The left and right images of a source at (az, el) and normalised distance d,
// each turned by the half-width hw about the vertical through the source: the
// points d (cos hw u + sin hw n) and d (cos hw u - sin hw n), u the source
// direction and n the horizontal direction 90 degrees to its left.  Their
// distances are |d|; at d = 0 the elevations are left as they were.
void spreadlaw(const float* az, const float* el, float d, float hw, float* azL, float* elL,
               float* dL, float* azR, float* elR, float* dR);

// The fold over the pole: a source at normalised distance d in direction
// (az, el) degrees becomes the point at elevation el + acos(d) (whole degrees)
// over its direction, folded back into [-90, 90]; d becomes the cosine of that
// angle, made positive by turning the azimuth by 180 degrees where needed.  d is
// first clamped to [-1, 1] (NaN counts as -1).  The azimuth is not wrapped.
void pan(int* az, int* el, float* d);

// As pan, but a NaN distance counts as 1.
void pan_degrees(int* az, int* el, float* d);

// Does nothing.
void pan_minus_bis(void);

// out0 = in0 * w0; out1..out3 = in1..in3 * w1, single precision.
void spkweight(const float* in, const float* w, float* out);
