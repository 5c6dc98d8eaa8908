// What the filter and mixer tests share: a rig that runs signal blocks through
// one object, reference sections in double precision, seeded noise and sines,
// and random stable coefficient sets.
#pragma once

#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "test_support.h"

namespace filters_test {

using namespace orvane;
using namespace orvane::test;

// One object with DSP running: blocks of samples in, blocks out.  Each `run`
// feeds a new input and restarts DSP, which rebuilds the signal chain
// (calling the object's dsp routine); `stream` feeds one long input that
// `take` then runs piece by piece without a rebuild, for what must carry over
// from piece to piece.
struct Rig {
    TestHost& h;
    t_object* x;
    size_t taken = 0;
    Rig(TestHost& host, const std::string& cls, const std::string& args = "") : h(host), x(make(cls, args)) {}

    void stream(const std::vector<float>& in) {
        h.clear_captures();
        h.clear_inputs();
        h.set_input(x, 0, in);
        h.capture(x, 0);
        taken = 0;
    }
    std::vector<float> take(size_t n) {
        h.run_vectors(long(n / size_t(h.vectorsize())));
        const std::vector<float>& c = h.captured(x, 0);
        std::vector<float> v(c.begin() + long(taken), c.begin() + long(taken + n));
        taken += n;
        return v;
    }

    // `in` (a whole number of vectors) into signal inlet 0, outlet 0 out.
    std::vector<float> run(const std::vector<float>& in) { return run_on({{0, in}}, 0); }

    // Several inlets fed at once; what `outlet` gave for these vectors.
    std::vector<float> run_on(const std::vector<std::pair<int, std::vector<float>>>& feeds, int outlet) {
        const size_t n = feeds.empty() ? 0 : feeds[0].second.size();
        h.clear_captures();
        h.clear_inputs();
        for (const auto& [inlet, v] : feeds) h.set_input(x, inlet, v);
        h.capture(x, outlet);
        if (h.dsp_running()) {
            h.dsp_stop();
            h.dsp_start();
        }
        h.run_vectors(long(n / size_t(h.vectorsize())));
        return h.captured(x, outlet);
    }

    std::vector<float> silence(size_t n) { return run(std::vector<float>(n, 0.f)); }
    void send_list(const std::string& text, int inlet = 1) { h.send_list(x, inlet, atoms(text)); }
};

// A direct-form-I section in double precision.
struct Df1 {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    double step(double x) {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1, x1 = x, y2 = y1, y1 = y;
        return y;
    }
    std::complex<double> response(double w) const {
        const std::complex<double> z1 = std::polar(1.0, -w), z2 = z1 * z1;
        return (b0 + b1 * z1 + b2 * z2) / (1.0 + a1 * z1 + a2 * z2);
    }
};

// Sections in series, with a gain in front.
struct Cascade {
    double gain = 1;
    std::vector<Df1> s;
    double step(double x) {
        x *= gain;
        for (Df1& d : s) x = d.step(x);
        return x;
    }
};

inline std::vector<float> noise(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.f, 1.f);
    std::vector<float> v(n);
    for (float& s : v) s = u(rng);
    return v;
}

inline std::vector<float> sine(size_t n, double hz, double sr, double amp = 1.0) {
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = float(amp * std::sin(2 * M_PI * hz * double(i) / sr));
    return v;
}

// The peak of the last `tail` samples.
inline double peak(const std::vector<float>& v, size_t tail) {
    double m = 0;
    for (size_t i = v.size() - tail; i < v.size(); ++i) m = std::max(m, std::fabs(double(v[i])));
    return m;
}

// A stable section with poles of radius up to 0.95 and a numerator of moderate
// size; as float coefficients, and exactly those values in the reference.
inline Df1 random_section(std::mt19937& rng, bool monic) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const double r = 0.2 + 0.75 * u(rng), th = M_PI * u(rng);
    Df1 d;
    d.a1 = float(-2 * r * std::cos(th));
    d.a2 = float(r * r);
    d.b0 = monic ? 1.0 : float(0.2 + u(rng));
    d.b1 = float(2 * u(rng) - 1);
    d.b2 = float(2 * u(rng) - 1);
    return d;
}

// Floats as patch text ("0.5 -0.25 ..."), every one written as a float.
inline std::string float_text(const std::vector<double>& v) {
    std::string s;
    char b[64];
    for (double d : v) {
        std::snprintf(b, sizeof b, "%.9g", d);
        std::string w = b;
        if (w.find_first_of(".e") == std::string::npos) w += ".";
        s += (s.empty() ? "" : " ") + w;
    }
    return s;
}

// A cascade as a coefficient list: b0 b1 b2 a1 a2 per section, or (with a
// gain) the gain, then b1 b2 a1 a2 per section.
inline std::string coef_list(const Cascade& c, bool with_gain) {
    std::vector<double> v;
    if (with_gain) v.push_back(c.gain);
    for (const Df1& d : c.s) {
        if (!with_gain) v.push_back(d.b0);
        for (double k : {d.b1, d.b2, d.a1, d.a2}) v.push_back(k);
    }
    return float_text(v);
}

// `sections` random stable sections, numerators starting with 1 when monic,
// behind the gain `gain`.
inline Cascade random_cascade(int sections, bool monic, double gain, uint32_t seed) {
    std::mt19937 rng(seed);
    Cascade c;
    c.gain = gain;
    for (int k = 0; k < sections; ++k) c.s.push_back(random_section(rng, monic));
    return c;
}

// The largest difference between an output and its reference, over the
// largest reference value.
inline double relative_error(const std::vector<float>& got, const std::vector<double>& want) {
    double err = 0, top = 1e-30;
    for (size_t i = 0; i < want.size(); ++i) {
        err = std::max(err, std::fabs(double(got[i]) - want[i]));
        top = std::max(top, std::fabs(want[i]));
    }
    return err / top;
}

}  // namespace filters_test
