// Pan laws: from a source position to loudspeaker gains.
//
// The rectangle laws map a point (x, y) of the square (x right, y front, each
// in [-1, 1]) to power fractions of loudspeakers on the square's edge, numbered
// clockwise from front-left (FL FM FR SR RR RM RL SL as the count grows).  The
// fractions lie in [0, 1] and sum to 1 for any input: x and y are clamped to
// [-1, 1] first, a NaN counting as -1.  All their arithmetic is single
// precision.
#pragma once

// FL, FR, RR, RL.
void rect4(float x, float y, float* fl, float* fr, float* rr, float* rl);
// g[5]: FL, FM, FR, RR, RL.
void rect5(float x, float y, float* g);
// g[6]: FL, FR, SR, RR, RL, SL.
void rect6(float x, float y, float* g);
// g[7]: FL, FM, FR, SR, RR, RL, SL.
void rect7(float x, float y, float* g);
// g[8]: FL, FM, FR, SR, RR, RM, RL, SL.
void rect8(float x, float y, float* g);
// g[12]: the front row from left to right (x = -1, -0.5, 0, 0.5, 1), side
// right, the rear row from right to left, side left.
void rect12(float x, float y, float* g);

// Mid and side gains of a source at azimuth az (degrees), normalised distance
// d and elevation el (degrees), through the fold over the pole of `pan`.
void midside(int az, float d, int el, float* mid, float* side);
// Left and right gains of two cardioids aimed at +45 and -45 degrees, scaled
// by 0.41421.
void cardio2(int az, float d, int el, float* left, float* right);

// The point (x, y) of the square for a source at (az, el, d) (note the order),
// the azimuth first warped from the four-corner layout `corners` (front-left,
// front-right, rear-right, rear-left, degrees) onto the square one.
void sqxy(int az, int el, float d, const int* corners, float* x, float* y);

// Warps an azimuth (degrees) from the layout `corners` onto the square layout
// [45, -45, -135, 135]; the result lies in [0, 360).  quadWARP works in whole
// degrees, float_quadWARP keeps the fraction.
int quadWARP(int az, const int* corners);
float float_quadWARP(float az, const int* corners);
