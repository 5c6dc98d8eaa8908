// A decoder under test: plane waves built from the channel-set convention fed
// through its signal inlets, one direction per sample, and its gains read back
// from its outlets.
#pragma once

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "test_support.h"

namespace orvane::test {

// The channel sets: W X Y (horizontal first order), W X Y Z (with height),
// W X Y U V (horizontal second order).
enum class channel_set { h1, p1, h2 };

inline int channel_count(channel_set c) { return c == channel_set::h1 ? 3 : c == channel_set::p1 ? 4 : 5; }

constexpr double kDegree = M_PI / 180.0;

// A plane wave from (az, el) degrees with W weight w.
inline std::vector<double> plane_wave(channel_set c, double az, double el = 0, double w = 1) {
    const double r2 = std::sqrt(2.0) * w;
    const double a = az * kDegree, e = el * kDegree;
    std::vector<double> v{w, r2 * std::cos(a) * std::cos(e), r2 * std::sin(a) * std::cos(e)};
    if (c == channel_set::p1) v.push_back(r2 * std::sin(e));
    if (c == channel_set::h2) {
        v.push_back(r2 * std::cos(2 * a));
        v.push_back(r2 * std::sin(2 * a));
    }
    return v;
}

// A decoder, created with its arguments, and one list for one of its inlets.
struct DecoderList {
    std::string cls, args;
    channel_set set;
    int n;  // loudspeakers
    int inlet;
    std::vector<t_atom> list;
};
inline void PrintTo(const DecoderList& c, std::ostream* os) {
    *os << c.cls << " " << c.args << " inlet " << c.inlet << " [" << atoms_to_text(c.list) << "]";
}

// Atoms from patch text, with atom i replaced by the float f (NaN and the
// infinities have no patch text).
inline std::vector<t_atom> atoms_with(const std::string& text, size_t i, float f) {
    std::vector<t_atom> v = atoms(text);
    v[i] = make_float(f);
    return v;
}

// Gains per loudspeaker, g[n][i] for direction i.
using gains_table = std::vector<std::vector<double>>;

struct DecoderRig {
    TestHost& host;
    t_object* x;
    channel_set set;
    int k;
    int nspk;

    DecoderRig(TestHost& h, const std::string& cls, const std::string& args, channel_set c, int n)
        : host(h), x(make(cls, args)), set(c), k(channel_count(c)), nspk(n) {
        host.dsp_start();
    }
    DecoderRig(TestHost& h, const DecoderList& d) : DecoderRig(h, d.cls, d.args, d.set, d.n) {}
    DecoderRig(TestHost& h, t_object* obj, channel_set c, int n) : host(h), x(obj), set(c), k(channel_count(c)), nspk(n) {
        host.dsp_start();
    }

    // The outputs for the given input samples of each channel (all the same
    // length, a whole number of vectors).
    gains_table run(const std::vector<std::vector<float>>& channels) {
        host.clear_captures();
        host.clear_inputs();
        for (int j = 0; j < k; ++j) host.set_input(x, j, channels[size_t(j)]);
        for (int n = 0; n < nspk; ++n) host.capture(x, n);
        const size_t len = channels[0].size();
        host.run_vectors(long(len) / host.vectorsize());
        gains_table out(static_cast<size_t>(nspk));
        for (int n = 0; n < nspk; ++n) {
            const std::vector<float>& v = host.captured(x, n);
            out[size_t(n)].assign(v.begin(), v.begin() + long(len));
        }
        return out;
    }

    // One plane wave per sample, from each direction in turn (elevation 0
    // unless given).
    gains_table plane_waves(const std::vector<double>& az, const std::vector<double>& el = {}) {
        const int vs = host.vectorsize();
        const size_t len = (az.size() + size_t(vs) - 1) / size_t(vs) * size_t(vs);
        std::vector<std::vector<float>> ch(size_t(k), std::vector<float>(len, 0.f));
        for (size_t i = 0; i < az.size(); ++i) {
            const std::vector<double> b = plane_wave(set, az[i], el.empty() ? 0 : el[i]);
            for (int j = 0; j < k; ++j) ch[size_t(j)][i] = float(b[size_t(j)]);
        }
        gains_table g = run(ch);
        for (auto& row : g) row.resize(az.size());
        return g;
    }

    // The coefficient of channel j at loudspeaker n, as c[j][n]: a 1 on one
    // channel at a time.
    std::vector<std::vector<float>> coefficients() {
        const int vs = host.vectorsize();
        std::vector<std::vector<float>> ch(size_t(k), std::vector<float>(size_t(k * vs), 0.f));
        for (int j = 0; j < k; ++j) ch[size_t(j)][size_t(j * vs)] = 1.f;
        const gains_table g = run(ch);
        std::vector<std::vector<float>> c(static_cast<size_t>(k), std::vector<float>(static_cast<size_t>(nspk)));
        for (int j = 0; j < k; ++j)
            for (int n = 0; n < nspk; ++n) c[size_t(j)][size_t(n)] = float(g[size_t(n)][size_t(j * vs)]);
        return c;
    }

    // The azimuth each loudspeaker's first-order coefficients point to, in
    // degrees within [-180, 180).
    std::vector<double> azimuths() {
        const auto c = coefficients();
        std::vector<double> a;
        for (int n = 0; n < nspk; ++n) a.push_back(std::atan2(c[2][size_t(n)], c[1][size_t(n)]) / kDegree);
        return a;
    }

    void list(int inlet, const std::string& text) { host.send(x, inlet, "list", atoms(text)); }
    void send(const DecoderList& d) { host.send(x, d.inlet, "list", d.list); }
};

// A list the decoder refuses, in whole or in part, with the lines it posts
// and whether its coefficients change.
struct RefusalCase {
    DecoderList d;
    std::vector<std::string> posts, errors;
    bool changes;
};
inline void PrintTo(const RefusalCase& c, std::ostream* os) { PrintTo(c.d, os); }

inline void expect_refusal(TestHost& h, const RefusalCase& c) {
    DecoderRig rig(h, c.d);
    const auto before = rig.coefficients();
    h.clear_console();
    rig.send(c.d);
    // Leave out the cube's set-up lines, which every corners list prints.
    std::vector<std::string> p = posts();
    p.erase(std::remove_if(p.begin(), p.end(),
                           [](const std::string& s) {
                               return s == "adec_p1x8~: loudspeakers setting" || s.rfind(" Loudspeaker", 0) == 0;
                           }),
            p.end());
    EXPECT_EQ(p, c.posts);
    EXPECT_EQ(errors(), c.errors);
    EXPECT_EQ(rig.coefficients() != before, c.changes);
    EXPECT_TRUE(host_complaints().empty());
}

// An azimuth brought into [-180, 180).
inline double wrap180(double a) { return a - 360.0 * std::floor((a + 180.0) / 360.0); }

}  // namespace orvane::test
