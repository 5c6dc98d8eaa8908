// What the reverberator tests share: the members as a table, a rig that
// drives one object through the host, and a reference model of the network
// written from the matrices as sign tables, in double precision.
#pragma once

#include <cctype>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "test_support.h"
#include "../room/hlshelf2.h"

namespace room_test {

using namespace orvane;
using namespace orvane::test;

enum class Matrix { hadamard8, householder6, householder4 };
enum class Stage { hadamard8, pairs4, taps6, lines4, bank };

struct TailClass {
    std::string cls;
    int lines, sounding, mixes, outlets;
    Matrix matrix;
    Stage stage;
    bool level;
    bool zero_every_disabled;
    std::string banner;
    std::string ramp_notice;   // "" when none
    std::string line_notice;

    int line_inlet(int k) const { return mixes + k; }   // k from 0
    int list_inlet() const { return mixes + lines; }
    int freq_inlet() const { return mixes + lines + 1; }
    int float_inlet() const { return mixes + lines + 2; }
    int inlets() const { return mixes + lines + (level ? 3 : 2); }
};
inline void PrintTo(const TailClass& c, std::ostream* os) { *os << c.cls; }

inline const std::vector<TailClass>& tail_classes() {
    static const std::string ramp = "realloc ramp lines";
    static const std::string lines = "realloc delay lines due to change in s_r or buf_size";
    static const std::vector<TailClass> v = {
        {"tail8m-x8~", 8, 8, 8, 8, Matrix::hadamard8, Stage::hadamard8, true, true,
         "- Orvane~ extern lib : tail8m-x8~ -", ramp, lines},
        {"tail8m~", 8, 8, 4, 4, Matrix::hadamard8, Stage::pairs4, true, true, "- Orvane~ extern lib :  tail8m~ ",
         ramp, lines},
        {"tail8~", 8, 8, 0, 4, Matrix::hadamard8, Stage::pairs4, true, false, "- Orvane~ extern lib : tail8~ -",
         ramp, lines},
        {"tail6m~", 6, 6, 4, 4, Matrix::householder6, Stage::taps6, true, false,
         "- Orvane~ extern lib : tail6m~ -", ramp, lines},
        {"tail6~", 6, 6, 0, 4, Matrix::householder6, Stage::taps6, true, false, "- Orvane~ extern lib : tail6~ -",
         "realloc delay lines", "realloc"},
        {"tail4m~", 4, 4, 4, 4, Matrix::householder4, Stage::lines4, true, false,
         "- Orvane~ extern lib : tail4m~ -", ramp, lines},
        {"tail4~", 4, 4, 0, 4, Matrix::householder4, Stage::lines4, true, false, "- Orvane~ extern lib : tail4~ -",
         ramp, lines},
        {"tailbank8-x8~", 8, 8, 0, 8, Matrix::hadamard8, Stage::bank, false, false,
         "- Orvane~ extern lib : tailbank8-x8~ -", "", "realloc"},
        {"tailbank16-x16~", 16, 8, 0, 8, Matrix::hadamard8, Stage::bank, false, false,
         "- Orvane~ extern lib : tailbank16-x16~ -", "", "realloc"},
    };
    return v;
}

inline std::string test_name(const std::string& cls) {
    std::string s;
    for (char c : cls)
        if (std::isalnum(static_cast<unsigned char>(c))) s += c;
    return s;
}

// A "list" line message.
inline std::vector<t_atom> line_list(int index, float gain, float T, float low, float mid, float high,
                                     float delay) {
    return {make_long(index), make_float(gain), make_float(T),    make_float(low),
            make_float(mid),  make_float(high), make_float(delay)};
}

// One object through the host, all its outlets captured from the first
// vector on.  Inputs are given whole before DSP starts, because giving an
// input later rebuilds the chain, and a rebuild restarts the lines.
struct Rig {
    TestHost& h;
    const TailClass& c;
    t_object* x;
    Rig(TestHost& host, const TailClass& tc, const std::string& args = "100.")
        : h(host), c(tc), x(make(tc.cls, args)) {}
    Rig(TestHost& host, const TailClass& tc, const std::vector<t_atom>& args)
        : h(host), c(tc), x(host.create(tc.cls, args)) {
        EXPECT_NE(x, nullptr);
    }

    void line(int index, float gain, float T, float low, float mid, float high, float delay) {
        h.send(x, c.list_inlet(), "list", line_list(index, gain, T, low, mid, high, delay));
    }
    // A list into the "freq" inlet (a word there would stay as the first atom).
    void freq(float fl, float fh) { h.send(x, c.freq_inlet(), "list", {make_float(fl), make_float(fh)}); }
    void level(float power) {
        if (c.level) h.send_float(x, c.float_inlet(), power);
    }
    void input(int inlet, std::vector<float> v) { h.set_input(x, inlet, std::move(v)); }
    // Starts DSP and runs `vectors` vectors; returns every outlet's samples.
    std::vector<std::vector<float>> run(long vectors) {
        for (int o = 0; o < c.outlets; ++o) h.capture(x, o);
        h.dsp_start();
        h.run_vectors(vectors);
        std::vector<std::vector<float>> out;
        for (int o = 0; o < c.outlets; ++o) out.push_back(h.captured(x, o));
        return out;
    }
};

// The line filter the object designs for a line list with these values.
inline biquad_coefs line_filter(float sr, float delay, float T, float low, float mid, float high, float fl,
                                float fh) {
    const float G = float(double(delay) * -0.06 / double(T));
    const float lo = (1.f / low) * G, mi = (1.f / mid) * G, hi = G * (1.f / high);
    biquad_coefs c{};
    hlshelf2_design(sr, lo, mi, hi, fl, fh, c);
    return c;
}

// The network in double precision, from the matrices written as sign tables.
struct Reference {
    const TailClass& c;
    int S;
    std::vector<int> d;                       // line delays, samples
    std::vector<biquad_coefs> coef;
    std::vector<double> gain;                 // line input gains
    double level = 0;
    std::vector<std::vector<double>> F;       // feedback: line l from u_j
    std::vector<std::vector<double>> history; // what each line was written
    std::vector<double> x1, x2, y1, y2;
    long t = 0;

    explicit Reference(const TailClass& tc) : c(tc), S(tc.sounding), F(size_t(S), std::vector<double>(size_t(S))) {
        d.assign(size_t(S), 1);
        coef.assign(size_t(S), biquad_coefs{1, 0, 0, 0, 0});
        gain.assign(size_t(S), 0);
        history.assign(size_t(S), {});
        x1.assign(size_t(S), 0), x2 = y1 = y2 = x1;
        if (tc.matrix == Matrix::hadamard8) {
            // Lines 1 to 8, signs of p1 .. p8.
            static const char* rows[8] = {"+--+-++-", "++++----", "+-+-+-+-", "+-+--+-+",
                                          "++----++", "++--++--", "++++++++", "+--++--+"};
            for (int l = 0; l < 8; ++l)
                for (int j = 0; j < 8; ++j) F[l][j] = (rows[l][j] == '+' ? 1.0 : -1.0) * 0.353553;
        } else if (tc.matrix == Matrix::householder6) {
            for (int l = 0; l < 6; ++l)
                for (int j = 0; j < 6; ++j) F[l][j] = (j == (l + 5) % 6 ? 1.0 : 0.0) - 0.333333;
        } else {
            const int from[4] = {3, 2, 0, 1};
            for (int l = 0; l < 4; ++l)
                for (int j = 0; j < 4; ++j) F[l][j] = (j == from[l] ? 1.0 : 0.0) - 0.5;
        }
    }

    // One sample: line inputs in[k], cluster mixes mix[m]; outlets into out.
    void step(const std::vector<double>& in, const std::vector<double>& mix, std::vector<double>& out) {
        std::vector<double> y(static_cast<size_t>(S)), u(static_cast<size_t>(S));
        for (int k = 0; k < S; ++k) {
            const long at = t - d[size_t(k)];
            const double xk = at >= 0 ? history[size_t(k)][size_t(at)] : 0.0;
            const biquad_coefs& q = coef[size_t(k)];
            const double yk = q.b0 * xk + q.b1 * x1[k] + q.b2 * x2[k] - q.a1 * y1[k] - q.a2 * y2[k];
            x2[k] = x1[k], x1[k] = xk, y2[k] = y1[k], y1[k] = yk;
            y[size_t(k)] = yk;
            u[size_t(k)] = in[size_t(k)] * gain[size_t(k)] + yk;
        }
        for (int l = 0; l < S; ++l) {
            double v = 0;
            for (int j = 0; j < S; ++j) v += F[l][j] * u[size_t(j)];
            history[size_t(l)].push_back(v);
        }
        ++t;
        out.assign(size_t(c.outlets), 0.0);
        auto four = [&](const double* a) {
            // I - J/2 with rows giving a4, a3, a1, a2 their + sign.
            const double s = -0.5 * (a[0] + a[1] + a[2] + a[3]);
            out[0] = a[3] + s, out[1] = a[2] + s, out[2] = a[0] + s, out[3] = a[1] + s;
        };
        double a[8];
        switch (c.stage) {
        case Stage::bank:
            for (int k = 0; k < 8; ++k) out[size_t(k)] = y[size_t(k)];
            break;
        case Stage::hadamard8: {
            const int take[8] = {0, 4, 1, 5, 2, 6, 3, 7};   // y1 y5 y2 y6 y3 y7 y4 y8
            for (int m = 0; m < 8; ++m) a[m] = level * y[size_t(take[m])] + mix[size_t(m)];
            const int row[8] = {0, 4, 1, 5, 2, 6, 3, 7};
            for (int r = 0; r < 8; ++r) {
                double v = 0;
                for (int j = 0; j < 8; ++j) v += (__builtin_popcount(row[r] & j) % 2 ? -1.0 : 1.0) * a[j];
                out[size_t(r)] = v;
            }
            break;
        }
        case Stage::pairs4:
            for (int m = 0; m < 4; ++m) a[m] = level * (y[size_t(m)] + y[size_t(m + 4)]) + (c.mixes ? mix[size_t(m)] : 0);
            four(a);
            break;
        case Stage::taps6: {
            const double t6[4] = {1.225 * y[2], 1.225 * y[3], 0.866 * (y[0] + y[4]), 0.866 * (y[1] + y[5])};
            for (int m = 0; m < 4; ++m) a[m] = level * t6[m] + (c.mixes ? mix[size_t(m)] : 0);
            four(a);
            break;
        }
        case Stage::lines4:
            for (int m = 0; m < 4; ++m) a[m] = level * y[size_t(m)] + (c.mixes ? mix[size_t(m)] : 0);
            four(a);
            break;
        }
    }
};

inline std::vector<float> noise(size_t count, unsigned seed, float amp = 1.f) {
    std::vector<float> v(count);
    uint32_t s = seed * 2654435761u + 1u;
    for (float& x : v) {
        s = s * 1664525u + 1013904223u;
        x = amp * float(int32_t(s)) / 2147483648.0f;
    }
    return v;
}

}  // namespace room_test
