// Cost per vector of the perform routines of the ambisonic encoders, the
// diffuse-field encoders, the B-format transformers and grid4x4~, in vectors
// of 64: settled, and, where the class glides, gliding on every timed vector.
// Each runs side by side with the plain loop of the same arithmetic
// (kernel_bench.h), channels outside and samples inside, over the same number
// of channels: the counters give the costs in ns per vector and the ratios
// class/plain (the plain loop built for the instruction set the class's
// kernel runs in) and class/plain_base (built for any x86-64).
#include <functional>
#include <string>
#include <vector>

#define PLAIN_LOOPS "plain/ambisonics.h"
#include "kernel_bench.h"

using namespace orvane;
using namespace orvane::bench;

namespace {

constexpr int kVector = 64;

// Signals, gains and increments for a plain loop: `ins` input vectors of
// noise, `outs` output vectors, room for a glide of 16 gains.
struct Plain {
    PlainVectors v;
    std::vector<const float*> in;
    std::vector<float*> out;
    float g[16], inc[16];
    std::vector<float> table;
    Plain(int ins, int outs) : v(ins + outs, kVector), table(16 * kVector) {
        for (int k = 0; k < ins; ++k) in.push_back(v[k]);
        for (int k = 0; k < outs; ++k) out.push_back(v[ins + k]);
        for (int k = 0; k < 16; ++k) {
            g[k] = 0.1f + 0.05f * float(k);
            inc[k] = 1e-7f * float(k + 1);
        }
    }
    // A fresh glide before each batch: increments of either sign.
    void restart(int round) {
        for (int k = 0; k < 16; ++k) inc[k] = float((round & 1) ? -1 : 1) * 1e-7f * float(k + 1);
    }
    PlainBuilds builds(int a, bool gliding) {
        PlainBuilds b{[=, this] {
            plain_base::encoder_vector(a, gliding, in.data(), out.data(), g, inc, table.data(), kVector);
        }};
#if defined(__x86_64__)
        b.avx2 = [=, this] {
            plain_avx2::encoder_vector(a, gliding, in.data(), out.data(), g, inc, table.data(), kVector);
        };
#endif
        int round = 0;
        if (gliding) b.between = [this, round]() mutable { restart(round++); };
        return b;
    }
};

// ---------------------------------------------------------------------------
// The classes

struct Subject {
    const char* cls;
    int plain;              // its arithmetic (plain_base::arithmetic)
    int ins, outs;          // signal vectors of the plain loop
    int control_inlet;      // where its lists go; -1 for none
    const char* message;    // a list for that inlet
    const char* other;      // a second list, to restart a glide; nullptr: the class does not glide
};

constexpr const char* kMatrix9 = "0.1 0.2 0.9 0.8 0.5 0.1 -0.5 0.8 0.2";
constexpr const char* kMatrix16 = "0.5 0.1 0.2 0.3 0.1 0.5 0.1 0.2 0.3 0.2 0.5 0.1 0.1 0.3 0.2 0.5";
constexpr const char* kMatrix16b = "0.2 0.4 0.1 0.3 0.6 0.1 0.3 0.2 0.1 0.2 0.7 0.1 0.4 0.1 0.2 0.3";

using namespace plain_base;
constexpr Subject subjects[] = {
    {"aenc_h1~", madd3, 4, 3, 9, "30 0.8 10", "-60 0.5 20"},
    {"aenc_p1~", madd4h, 5, 4, 9, "30 0.8 10", "-60 0.5 20"},
    {"aenc_h2~", madd5, 6, 5, 9, "30 0.8 10", "-60 0.5 20"},
    {"aenc_h2v~", madd5, 6, 5, 9, "30 0.8 10", nullptr},
    {"awash_h1~", wash_h1, 4, 3, -1, "", nullptr},
    {"awash_p1~", wash_p1, 4, 4, -1, "", nullptr},
    {"awash_h2~", wash_h2, 4, 5, -1, "", nullptr},
    {"awash_h2v~", wash_h2v, 4, 5, -1, "", nullptr},
    {"bxform", xform, 4, 4, 6, kMatrix9, nullptr},
    {"bxformsum", xformsum, 8, 4, 10, kMatrix9, nullptr},
    {"grid4x4~", grid, 4, 4, 4, kMatrix16, kMatrix16b},
};
constexpr int kSubjects = int(sizeof subjects / sizeof subjects[0]);
constexpr int kGliding[] = {0, 1, 2, 10};   // the subjects that glide

class_message list_of(const Subject& s) {
    return [&s](TestHost& h, t_object* x, int round) {
        if (s.control_inlet >= 0) h.send(x, s.control_inlet, "list", parse_atoms((round & 1) ? s.other : s.message));
    };
}

// Arguments: the subject.
void BM_settled(benchmark::State& state) {
    const Subject& s = subjects[state.range(0)];
    Plain p(s.ins, s.outs);
    settled_beside_plain(state, s.cls, "", kVector, list_of(s), p.builds(s.plain, false), s.cls);
}
BENCHMARK(BM_settled)->DenseRange(0, kSubjects - 1);

// Arguments: the subject, of those that glide.
void BM_gliding(benchmark::State& state) {
    const Subject& s = subjects[kGliding[state.range(0)]];
    Plain p(s.ins, s.outs);
    gliding_beside_plain(state, s.cls, "", kVector, list_of(s), p.builds(s.plain, true), s.cls);
}
BENCHMARK(BM_gliding)->DenseRange(0, int(sizeof kGliding / sizeof kGliding[0]) - 1);

}  // namespace
