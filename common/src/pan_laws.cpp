#include "orvane/common/pan_laws.h"

#include <cmath>
#include <cstdint>

#include "orvane/common/geometry.h"
#include "orvane/common/scalars.h"

// ---------------------------------------------------------------------------
// Rectangle laws

namespace {
// x > 1 counts as 1; x < -1 and NaN count as -1.
float clamp_unit(float x) {
    if (x > 1) return 1;
    if (!(x >= -1)) return -1;
    return x;
}

float clamp01(float v) {
    if (v > 1) return 1;
    if (!(v >= 0)) return 0;
    return v;
}
}  // namespace

// The gain the four corners of the square would get: FL, FR, RR, RL.
struct quadrants {
    float fl, fr, rr, rl;
};

namespace {
quadrants corner_products(float x, float y) {
    x = clamp_unit(x);
    y = clamp_unit(y);
    const float xm = (1 - x) / 2, xp = (1 + x) / 2;
    const float ym = (1 - y) / 2, yp = (1 + y) / 2;
    return {xm * yp, xp * yp, xp * ym, xm * ym};
}
}  // namespace

// Of two loudspeakers that share one gain, moves the common part into a
// loudspeaker between them: the outer parts are what each has beyond the
// other, the middle the rest.
struct three_way {
    float outer_p, middle, outer_q;
};

namespace {
three_way split_pair(float p, float q) {
    const float op = clamp01(p - q);
    const float oq = clamp01(q - p);
    return {op, (p + q) - (op + oq), oq};
}
}  // namespace

void rect4(float x, float y, float* fl, float* fr, float* rr, float* rl) {
    const quadrants c = corner_products(x, y);
    *fl = c.fl;
    *fr = c.fr;
    *rr = c.rr;
    *rl = c.rl;
}

void rect5(float x, float y, float* g) {
    const quadrants c = corner_products(x, y);
    const three_way front = split_pair(c.fl, c.fr);
    g[0] = front.outer_p;
    g[1] = front.middle;
    g[2] = front.outer_q;
    g[3] = c.rr;
    g[4] = c.rl;
}

void rect6(float x, float y, float* g) {
    const quadrants c = corner_products(x, y);
    const three_way left = split_pair(c.fl, c.rl);
    const three_way right = split_pair(c.fr, c.rr);
    g[0] = left.outer_p;
    g[1] = right.outer_p;
    g[2] = right.middle;
    g[3] = right.outer_q;
    g[4] = left.outer_q;
    g[5] = left.middle;
}

void rect7(float x, float y, float* g) {
    float p[5];
    rect5(x, y, p);
    const three_way left = split_pair(p[0], p[4]);
    const three_way right = split_pair(p[2], p[3]);
    g[0] = left.outer_p;
    g[1] = p[1];
    g[2] = right.outer_p;
    g[3] = right.middle;
    g[4] = right.outer_q;
    g[5] = left.outer_q;
    g[6] = left.middle;
}

void rect8(float x, float y, float* g) {
    float q[6];
    rect6(x, y, q);
    const three_way front = split_pair(q[0], q[1]);
    const three_way rear = split_pair(q[3], q[4]);
    g[0] = front.outer_p;
    g[1] = front.middle;
    g[2] = front.outer_q;
    g[3] = q[2];
    g[4] = rear.outer_p;
    g[5] = rear.middle;
    g[6] = rear.outer_q;
    g[7] = q[5];
}

void rect12(float x, float y, float* g) {
    float r[8];
    rect8(x, y, r);
    // Front row, left to right: FL | quarter | FM | quarter | FR.
    const three_way fl_fm = split_pair(r[0], r[1]);
    const three_way fm_fr = split_pair(fl_fm.outer_q, r[2]);
    g[0] = fl_fm.outer_p;
    g[1] = fl_fm.middle;
    g[2] = fm_fr.outer_p;
    g[3] = fm_fr.middle;
    g[4] = fm_fr.outer_q;
    g[5] = r[3];
    // Rear row, right to left: RR | quarter | RM | quarter | RL.
    const three_way rr_rm = split_pair(r[4], r[5]);
    const three_way rm_rl = split_pair(rr_rm.outer_q, r[6]);
    g[6] = rr_rm.outer_p;
    g[7] = rr_rm.middle;
    g[8] = rm_rl.outer_p;
    g[9] = rm_rl.middle;
    g[10] = rm_rl.outer_q;
    g[11] = r[7];
}

// ---------------------------------------------------------------------------
// Direction laws

void midside(int az, float d, int el, float* mid, float* side) {
    pan(&az, &el, &d);
    const double a = az * 0.017453292519943295;
    *mid = float(0.5 * (1 + d * std::cos(a)));
    *side = float(0.5 * d * std::sin(a));
}

void cardio2(int az, float d, int el, float* left, float* right) {
    pan(&az, &el, &d);
    const double a = az * 0.017453292519943295;
    *left = float(0.41421 * (1 + d * std::cos(0.7853981633974483 - a)));
    *right = float(0.41421 * (1 + d * std::cos(a + 0.7853981633974483)));
}

namespace {
// The front-to-back coordinate of the point of the square's edge seen in
// direction v (degrees, [0, 360)): 1 along the front side (v up to 45 and from
// 315), -1 along the rear side (135 to 225), linear along the sides between.
float square_edge(float v) {
    float e;
    if (v > 179 || v < 0) e = float(v * 0.022222222222222223 - 6);
    else e = float(2 - v * 0.022222222222222223);
    if (e > 1) return 1;
    if (!(e >= -1)) return -1;
    return e;
}
}  // namespace

void sqxy(int az, int el, float d, const int* corners, float* x, float* y) {
    pan(&az, &el, &d);
    const float b = float_quadWARP(float(az), corners);
    float u = b + 90;
    if (u >= 360) u -= 360;
    else if (u < 0) u += 360;
    *x = square_edge(u) * d;
    *y = square_edge(b) * d;
}

// ---------------------------------------------------------------------------
// Azimuth warping

namespace {
// A turn's worth of degrees brought into [0, 360), in single precision.
float wrap360(float v) { return modulo(v, 360.0f); }

int wrap360_whole(int64_t v) { return int(wrap360(float(v))); }
}  // namespace

// The ends of the four sectors of a corner layout, in whole degrees, unwrapped
// so that they increase for corners in the usual order: the front-left corner
// c0, then the rear-left, rear-right and front-right ends e3, e2, e1.
struct sector_ends {
    int c0, e3, e2, e1;
};

namespace {
sector_ends layout_ends(const int* corners) {
    sector_ends s;
    s.c0 = wrap360_whole(corners[0]);
    const int w3 = wrap360_whole(corners[3]);
    s.e3 = w3 < s.c0 ? w3 + 360 : w3;
    const int w2 = wrap360_whole(corners[2]);
    s.e2 = s.e3 > w2 ? w2 + 360 : w2;
    const int w1 = wrap360_whole(corners[1]);
    s.e1 = s.e2 > w1 ? w1 + 360 : w1;
    return s;
}

// The piecewise-linear map of t onto the square layout: the layout's corners
// go to 45, 135, 225, 315 and 405.  T is int or float; an integer t is
// truncated after its sector's formula.
template <class T>
T warp_sector(T t, const sector_ends& s) {
    const int c360 = s.c0 + 360;
    auto line = [](T v, int to, int from, float at) {
        return T(float(v - to) * 90 / float(to - from) + at);
    };
    if (t <= s.e3 - 1) return line(t, s.e3, s.c0, 135);
    if (t >= s.e3 && t <= s.e2 - 1) return line(t, s.e2, s.e3, 225);
    if (t >= s.e2 && t <= s.e1 - 1) return line(t, s.e1, s.e2, 315);
    if (t >= s.e1 && t <= s.c0 + 359) return line(t, c360, s.e1, 405);
    return t;
}
}  // namespace

int quadWARP(int az, const int* corners) {
    const sector_ends s = layout_ends(corners);
    const int t = s.c0 + wrap360_whole(int64_t(az) - s.c0);
    return wrap360_whole(warp_sector<int>(t, s));
}

float float_quadWARP(float az, const int* corners) {
    const sector_ends s = layout_ends(corners);
    const float t = float(s.c0) + wrap360(az - float(s.c0));
    return wrap360(warp_sector<float>(t, s));
}
