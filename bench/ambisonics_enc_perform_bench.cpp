// Cost per vector of the perform routines of the ambisonic encoders, the
// diffuse-field encoders, the B-format transformers and grid4x4~, in vectors
// of 64: settled, and, where the class glides, gliding on every timed vector.
// Each runs side by side with its anchor: the plain loop of the same
// arithmetic, channels outside and samples inside, over the same number of
// channels, built with the classes' flags.  The counters give both costs in
// ns per vector and their ratio, class/plain: what the class's own structure
// costs.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench_support.h"
#include "side_by_side.h"

using namespace orvane;
using namespace orvane::bench;

namespace {

constexpr int kVector = 64;

// ---------------------------------------------------------------------------
// The plain loops.  noipa keeps the vector size a run-time value, as it is
// for a perform routine.

using cvec = const float* __restrict;
using ovec = float* __restrict;

// o = g s + b
__attribute__((noipa)) void plain_madd(cvec s, cvec b, ovec o, float g, int n) {
    for (int i = 0; i < n; ++i) o[i] = g * s[i] + b[i];
}
// o = g (w s) + b: the directional channels of the height encoders
__attribute__((noipa)) void plain_madd2(cvec s, cvec b, ovec o, float g, float w, int n) {
    for (int i = 0; i < n; ++i) o[i] = g * (w * s[i]) + b[i];
}
// A glide: g grows by d before each sample.
__attribute__((noipa)) float plain_glide(cvec s, cvec b, ovec o, float g, float d, int n) {
    for (int i = 0; i < n; ++i) {
        g += d;
        o[i] = g * s[i] + b[i];
    }
    return g;
}
// Both factors glide.
__attribute__((noipa)) void plain_glide2(cvec s, cvec b, ovec o, float* g, float d, float* w, float dw, int n) {
    float gg = *g, ww = *w;
    for (int i = 0; i < n; ++i) {
        gg += d;
        ww += dw;
        o[i] = gg * (ww * s[i]) + b[i];
    }
    *g = gg;
    *w = ww;
}
// o = float(double(a) g)
__attribute__((noipa)) void plain_scale(cvec a, ovec o, double g, int n) {
    for (int i = 0; i < n; ++i) o[i] = float(double(a[i]) * g);
}
__attribute__((noipa)) void plain_square(cvec a, cvec b, cvec c, cvec d, ovec W, ovec X, ovec Y, ovec V, int n) {
    constexpr double sqrt2 = 1.4142135623730951;
    for (int i = 0; i < n; ++i) {
        W[i] = (c[i] + (a[i] + b[i])) + d[i];
        X[i] = ((a[i] + b[i]) - c[i]) - d[i];
        Y[i] = ((a[i] - b[i]) - c[i]) + d[i];
        V[i] = float(double((c[i] + (a[i] - b[i])) - d[i]) * sqrt2);
    }
}
// o = (x gx + y gy) + z gz (+ bus first)
__attribute__((noipa)) void plain_row3(cvec x, cvec y, cvec z, ovec o, float gx, float gy, float gz, int n) {
    for (int i = 0; i < n; ++i) o[i] = (x[i] * gx + y[i] * gy) + z[i] * gz;
}
__attribute__((noipa)) void plain_row3_sum(cvec x, cvec y, cvec z, cvec bus, ovec o, float gx, float gy, float gz,
                                           int n) {
    for (int i = 0; i < n; ++i) o[i] = bus[i] + ((x[i] * gx + y[i] * gy) + z[i] * gz);
}
__attribute__((noipa)) void plain_add(cvec a, cvec b, ovec o, int n) {
    for (int i = 0; i < n; ++i) o[i] = a[i] + b[i];
}
__attribute__((noipa)) void plain_copy(cvec a, ovec o, int n) {
    for (int i = 0; i < n; ++i) o[i] = a[i];
}
// One row of a 4 x 4 matrix, held or gliding.
__attribute__((noipa)) void plain_row4(cvec a, cvec b, cvec c, cvec d, ovec o, const float* g, int n) {
    const float g0 = g[0], g1 = g[1], g2 = g[2], g3 = g[3];
    for (int i = 0; i < n; ++i) o[i] = ((g0 * a[i] + g1 * b[i]) + g2 * c[i]) + g3 * d[i];
}
__attribute__((noipa)) void plain_row4_glide(cvec a, cvec b, cvec c, cvec d, ovec o, float* g, const float* inc,
                                             int n) {
    float g0 = g[0], g1 = g[1], g2 = g[2], g3 = g[3];
    const float d0 = inc[0], d1 = inc[1], d2 = inc[2], d3 = inc[3];
    for (int i = 0; i < n; ++i) {
        g0 += d0;
        g1 += d1;
        g2 += d2;
        g3 += d3;
        o[i] = ((g0 * a[i] + g1 * b[i]) + g2 * c[i]) + g3 * d[i];
    }
    g[0] = g0;
    g[1] = g1;
    g[2] = g2;
    g[3] = g3;
}

// Signals, gains and increments for a plain loop: `ins` input vectors of
// noise, `outs` output vectors.
struct Plain {
    std::vector<std::vector<float>> in, out;
    float g[16], inc[16];
    int n = kVector;
    Plain(int ins, int outs) : in(size_t(ins)), out(size_t(outs), std::vector<float>(kVector)) {
        uint32_t seed = 1;
        for (auto& v : in) {
            v.resize(kVector);
            for (float& s : v) {
                seed = seed * 1664525u + 1013904223u;
                s = float(int32_t(seed)) / 2147483648.0f;
            }
        }
        for (int k = 0; k < 16; ++k) {
            g[k] = 0.1f + 0.05f * float(k);
            inc[k] = 1e-7f * float(k + 1);
        }
    }
    const float* i(int k) const { return in[size_t(k)].data(); }
    float* o(int k) { return out[size_t(k)].data(); }
};

enum class arithmetic { madd3, madd4h, madd5, wash_h1, wash_p1, wash_h2, square, xform, xformsum, grid };

// One vector of the plain loop of each class's arithmetic, settled or gliding.
void plain_vector(arithmetic a, bool gliding, Plain& p) {
    const int n = p.n;
    switch (a) {
    case arithmetic::madd3:
    case arithmetic::madd5: {
        const int N = a == arithmetic::madd3 ? 3 : 5;
        for (int k = 0; k < N; ++k) {
            if (gliding) p.g[k] = plain_glide(p.i(0), p.i(1 + k), p.o(k), p.g[k], p.inc[k], n);
            else plain_madd(p.i(0), p.i(1 + k), p.o(k), p.g[k], n);
        }
        break;
    }
    case arithmetic::madd4h:
        if (gliding) {
            float w = p.g[0];
            p.g[0] = plain_glide(p.i(0), p.i(1), p.o(0), p.g[0], p.inc[0], n);
            for (int k = 1; k < 4; ++k) {
                float wk = w;
                plain_glide2(p.i(0), p.i(1 + k), p.o(k), &p.g[k], p.inc[k], &wk, p.inc[0], n);
            }
        } else {
            plain_madd(p.i(0), p.i(1), p.o(0), p.g[0], n);
            for (int k = 1; k < 4; ++k) plain_madd2(p.i(0), p.i(1 + k), p.o(k), p.g[k], p.g[0], n);
        }
        break;
    case arithmetic::wash_h1:
    case arithmetic::wash_h2:
        plain_scale(p.i(0), p.o(0), 1.49071, n);
        plain_scale(p.i(1), p.o(1), 0.94281, n);
        plain_scale(p.i(2), p.o(2), 0.94281, n);
        if (a == arithmetic::wash_h2) {
            std::memset(p.o(3), 0, sizeof(float) * size_t(n));
            std::memset(p.o(4), 0, sizeof(float) * size_t(n));
        }
        break;
    case arithmetic::wash_p1:
        plain_scale(p.i(0), p.o(0), 1.1547, n);
        for (int k = 1; k < 4; ++k) plain_scale(p.i(k), p.o(k), 0.94281, n);
        break;
    case arithmetic::square:
        std::memset(p.o(3), 0, sizeof(float) * size_t(n));
        plain_square(p.i(0), p.i(1), p.i(2), p.i(3), p.o(0), p.o(1), p.o(2), p.o(4), n);
        break;
    case arithmetic::xform:
        plain_copy(p.i(0), p.o(0), n);
        for (int r = 0; r < 3; ++r) plain_row3(p.i(1), p.i(2), p.i(3), p.o(1 + r), p.g[r], p.g[3 + r], p.g[6 + r], n);
        break;
    case arithmetic::xformsum:
        plain_add(p.i(0), p.i(4), p.o(0), n);
        for (int r = 0; r < 3; ++r)
            plain_row3_sum(p.i(1), p.i(2), p.i(3), p.i(5 + r), p.o(1 + r), p.g[r], p.g[3 + r], p.g[6 + r], n);
        break;
    case arithmetic::grid:
        for (int r = 0; r < 4; ++r) {
            if (gliding) plain_row4_glide(p.i(0), p.i(1), p.i(2), p.i(3), p.o(r), p.g + 4 * r, p.inc + 4 * r, n);
            else plain_row4(p.i(0), p.i(1), p.i(2), p.i(3), p.o(r), p.g + 4 * r, n);
        }
        break;
    }
}

// ---------------------------------------------------------------------------
// The classes

struct Subject {
    const char* cls;
    arithmetic plain;
    int ins, outs;          // signal vectors of the plain loop
    int control_inlet;      // where its lists go; -1 for none
    const char* message;    // a list for that inlet
    const char* other;      // a second list, to restart a glide; nullptr: the class does not glide
};

constexpr const char* kMatrix9 = "0.1 0.2 0.9 0.8 0.5 0.1 -0.5 0.8 0.2";
constexpr const char* kMatrix16 = "0.5 0.1 0.2 0.3 0.1 0.5 0.1 0.2 0.3 0.2 0.5 0.1 0.1 0.3 0.2 0.5";
constexpr const char* kMatrix16b = "0.2 0.4 0.1 0.3 0.6 0.1 0.3 0.2 0.1 0.2 0.7 0.1 0.4 0.1 0.2 0.3";

constexpr Subject subjects[] = {
    {"aenc_h1~", arithmetic::madd3, 4, 3, 9, "30 0.8 10", "-60 0.5 20"},
    {"aenc_p1~", arithmetic::madd4h, 5, 4, 9, "30 0.8 10", "-60 0.5 20"},
    {"aenc_h2~", arithmetic::madd5, 6, 5, 9, "30 0.8 10", "-60 0.5 20"},
    {"aenc_h2v~", arithmetic::madd5, 6, 5, 9, "30 0.8 10", nullptr},
    {"awash_h1~", arithmetic::wash_h1, 4, 3, -1, "", nullptr},
    {"awash_p1~", arithmetic::wash_p1, 4, 4, -1, "", nullptr},
    {"awash_h2~", arithmetic::wash_h2, 4, 5, -1, "", nullptr},
    {"awash_h2v~", arithmetic::square, 4, 5, -1, "", nullptr},
    {"bxform", arithmetic::xform, 4, 4, 6, kMatrix9, nullptr},
    {"bxformsum", arithmetic::xformsum, 8, 4, 10, kMatrix9, nullptr},
    {"grid4x4~", arithmetic::grid, 4, 4, 4, kMatrix16, kMatrix16b},
};
constexpr int kSubjects = int(sizeof subjects / sizeof subjects[0]);
constexpr int kGliding[] = {0, 1, 2, 10};   // the subjects that glide

// The highest rate the host takes makes a 30 ms glide 300001 samples long
// (4687 vectors), so a glide restarted (untimed) before every batch that
// would take it past 4000 vectors covers every timed vector.  The rate
// changes nothing else in these perform routines.
constexpr double kGlideRate = 1e7;
constexpr long kRestartEvery = 4000;
constexpr long kBatch = 256;   // vectors per subject and turn

// The class and its plain loop side by side (counters in ns per vector, and
// their ratio).  Arguments: the subject.
void compare(benchmark::State& state, const Subject& s, const std::function<void()>& perform,
             const std::function<void()>& between, bool gliding) {
    Plain p(s.ins, s.outs);
    std::vector<Side> sides = {{"class", perform, between},
                               {"plain", in_chain_mode([&] { plain_vector(s.plain, gliding, p); })}};
    state.counters["class/plain"] = side_by_side(state, sides, int(kBatch)).ratio(0, 1);
    state.SetLabel(s.cls);
}

void BM_settled(benchmark::State& state) {
    const Subject& s = subjects[state.range(0)];
    TestHost& h = bench_host(48000, kVector);
    auto perform = prepared_perform(h, s.cls, "", 100, [&](t_object* x) {
        if (s.control_inlet >= 0) h.send(x, s.control_inlet, "list", parse_atoms(s.message));
    });
    compare(state, s, perform, {}, false);
}
BENCHMARK(BM_settled)->DenseRange(0, kSubjects - 1);

void BM_gliding(benchmark::State& state) {
    const Subject& s = subjects[kGliding[state.range(0)]];
    TestHost& h = bench_host(kGlideRate, kVector);
    t_object* obj = nullptr;
    auto perform = prepared_perform(h, s.cls, "", 1, [&](t_object* x) {
        obj = x;
        h.dsp_start();
        h.run_vectors(1);   // the chain stores the rate the glide length comes from
        h.send(x, s.control_inlet, "list", parse_atoms(s.message));
    });
    bool other = true;
    long since = 0;
    auto restart = [&] {
        since += kBatch;
        if (since < kRestartEvery) return;
        h.send(obj, s.control_inlet, "list", parse_atoms(other ? s.other : s.message));
        other = !other;
        since = kBatch;
    };
    compare(state, s, perform, restart, true);
}
BENCHMARK(BM_gliding)->DenseRange(0, int(sizeof kGliding / sizeof kGliding[0]) - 1);

}  // namespace
