#include "orvane/common/geometry.h"

#include <cmath>
#include <cstdint>
#include <limits>

void cart2sph(float x, float y, float z, float* az, float* dist, float* el) {
    const float r = std::sqrt(x * x + y * y + z * z);
    *dist = r;
    if (r != 0 && r == r) *el = std::asin(z / r);
    *az = float(std::atan2(double(y), double(x)));
}

void multiply(float m0, float m1, float m2, float m3, float m4, float m5, float a, float b,
              float* az, float* dist, float* el) {
    const float x = m0 * a + m1 * b;
    const float y = m2 * a + m3 * b;
    const float z = m4 * a + m5 * b;
    cart2sph(x, y, z, az, dist, el);
}

double asin_unit(double s) {
    if (s > 1.0) s = 1.0;
    else if (s < -1.0) s = -1.0;
    return std::asin(s);
}

void headtrack(float az, float el, float roll, float yaw, float pitch, float* az_out,
               float* el_out) {
    // Roll, about the front axis.
    double x = std::cos(double(el)) * std::cos(double(az));
    double y = std::cos(double(el)) * std::sin(double(az));
    double z = std::sin(double(el));
    const double cr = std::cos(double(roll)), sr = std::sin(double(roll));
    const float az1 = float(std::atan2(y * cr + z * sr, x));
    const float el1 = float(asin_unit(z * cr - y * sr));

    // Pitch, about the side axis.
    x = std::cos(double(el1)) * std::cos(double(az1));
    y = std::cos(double(el1)) * std::sin(double(az1));
    z = std::sin(double(el1));
    const double cp = std::cos(double(pitch)), sp = std::sin(double(pitch));
    const float az2 = float(std::atan2(y, x * cp + z * sp));
    const float el2 = float(asin_unit(z * cp - x * sp));

    // Yaw, about the vertical; the azimuth is brought back into (-pi, pi].
    const float f = az2 + yaw;
    const double ce = std::cos(double(el2));
    *az_out = float(std::atan2(std::sin(double(f)) * ce, std::cos(double(f)) * ce));
    *el_out = float(std::asin(std::sin(double(el2))));
}

void spreadlaw(const float* az, const float* el, float d, float hw, float* azL, float* elL,
               float* dL, float* azR, float* elR, float* dR) {
    const double a = *az, e = *el;
    // Columns: the source direction u and the horizontal direction n at 90
    // degrees to its left.
    const float m0 = float(std::cos(a) * std::cos(e));
    const float m1 = -std::sin(*az);
    const float m2 = float(std::sin(a) * std::cos(e));
    const float m3 = std::cos(*az);
    const float m4 = std::sin(*el);
    const float m5 = 0.0f;
    const float along = float(double(d) * std::cos(double(hw)));
    const float across = float(double(d) * std::sin(double(hw)));
    multiply(m0, m1, m2, m3, m4, m5, along, across, azL, dL, elL);
    multiply(m0, m1, m2, m3, m4, m5, along, -across, azR, dR, elR);
}

namespace {
// Brings t into [-180, 180] by whole turns: down into (-180, 180] from above,
// up into [-180, 180) from below, one turn being all that a direction in range
// ever needs.
int64_t wrap_degrees(int64_t t) {
    if (t > 180) t -= 360 * ((t - 180 + 359) / 360);
    if (t < -180) t += 360 * ((-180 - t + 359) / 360);
    return t;
}

// az + 180 without leaving the integer range: near the top, the same
// direction is reached by going back 180 instead.
int turn_half(int az) {
    if (az > std::numeric_limits<int>::max() - 180) return az - 180;
    return az + 180;
}

void fold_over_pole(int* az, int* el, float* d, float nan_distance) {
    float dd = *d;
    if (dd > 1) dd = 1;
    else if (dd < -1) dd = -1;
    else if (dd != dd) dd = nan_distance;

    // Whole degrees above the horizontal direction; the elevation may be any
    // integer, so the sum is formed wide before it is wrapped.
    const double above = double(*el) + std::acos(double(dd)) * 57.29577951308232;
    int64_t t = int64_t(above);
    t = wrap_degrees(t);
    float g = float(std::cos(double(t) * 0.017453292519943295));
    if (t > 90) t = 180 - t;
    else if (t < -90) t = -180 - t;
    int a = *az;
    if (g < 0) {
        g = -g;
        a = turn_half(a);
    }
    *az = a;
    *el = int(t);
    *d = g;
}
}  // namespace

void pan(int* az, int* el, float* d) { fold_over_pole(az, el, d, -1.0f); }

void pan_degrees(int* az, int* el, float* d) { fold_over_pole(az, el, d, 1.0f); }

void pan_minus_bis(void) {}

void spkweight(const float* in, const float* w, float* out) {
    out[0] = in[0] * w[0];
    out[1] = in[1] * w[1];
    out[2] = in[2] * w[1];
    out[3] = in[3] * w[1];
}
