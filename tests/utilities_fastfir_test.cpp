// fastfir~ through the host: the convolution against a direct convolution
// computed here, its latency, several responses at once, the messages that
// bind buffers and set resizing and normalisation, and their refusals.
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "orvane/app/host_classes.h"
#include "test_support.h"

using namespace orvane;
using namespace orvane::test;

namespace {

std::vector<float> noise(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.f, 1.f);
    std::vector<float> v(n);
    for (float& x : v) x = u(rng);
    return v;
}

// A buffer~ holding the given channels, filled by "set" messages.
t_object* make_buffer(const std::string& name, const std::vector<std::vector<float>>& channels) {
    const size_t nch = channels.size(), frames = channels.empty() ? 0 : channels[0].size();
    t_object* b = make("buffer~", name + " " + std::to_string(nch) + " " + std::to_string(frames));
    std::vector<t_atom> chunk;
    for (size_t i = 0; i < frames * nch; ++i) {
        if (chunk.empty()) chunk.push_back(make_long(int32_t(i)));
        chunk.push_back(make_float(channels[i % nch][i / nch]));
        if (chunk.size() == 1000 || i + 1 == frames * nch) {
            TestHost::get().send(b, 0, "set", chunk);
            chunk.clear();
        }
    }
    return b;
}

// y[t] = sum over j < taps of h[j] x[t - delay - j], in double precision.
std::vector<double> convolve(const std::vector<float>& x, const std::vector<float>& h, size_t taps, size_t delay) {
    std::vector<double> y(x.size(), 0.0);
    for (size_t t = delay; t < x.size(); ++t)
        for (size_t j = 0; j < taps && j <= t - delay; ++j) y[t] += double(h[j]) * double(x[t - delay - j]);
    return y;
}

// Largest difference from `from` on, against a scale that rounding errors stay far below.
double worst(const std::vector<float>& got, const std::vector<double>& want, size_t from) {
    double e = 0;
    for (size_t i = from; i < want.size(); ++i) e = std::max(e, std::abs(double(got[i]) - want[i]));
    return e;
}

class Fastfir : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        app::register_host_classes();
    }
    // The buffer "unit" holding `gain` at the first of 128 frames, and a
    // convolver made with `args` bound to it, fed `input`, outlet 0 captured.
    t_object* impulse_convolver(const std::string& args, float gain, std::vector<float> input) {
        std::vector<float> h(128, 0.f);
        h[0] = gain;
        make_buffer("unit", {h});
        t_object* fir = make("fastfir~", args);
        host->send(fir, 1, "set", atoms("unit"));
        host->set_input(fir, 0, std::move(input));
        host->capture(fir, 0);
        return fir;
    }
    // The report of the integer outlet, one per accepted "set".
    std::vector<double> reports(t_object* fir, int n_responses) {
        std::vector<double> v;
        for (const OutletMessage& m : host->messages_from(fir, n_responses)) v.push_back(numbers(m)[0]);
        return v;
    }
};

// ---------------------------------------------------------------------------
// The convolution

struct ConvCase {
    int vs;
    int block;
    int frames;
    bool truncate;
};
void PrintTo(const ConvCase& c, std::ostream* os) {
    *os << "vs " << c.vs << " block " << c.block << " frames " << c.frames << (c.truncate ? " truncated" : "");
}

class Convolution : public Fastfir, public ::testing::WithParamInterface<ConvCase> {};

TEST_P(Convolution, EqualsTheDirectConvolutionDelayedByTwiceBlockLessVector) {
    const ConvCase& c = GetParam();
    host->set_vectorsize(c.vs);
    const std::vector<float> h = noise(size_t(c.frames), 99);
    make_buffer("ir", {h});
    t_object* fir = make("fastfir~", std::to_string(c.block));
    if (c.truncate) host->send(fir, 1, "truncate");
    host->send(fir, 1, "set", atoms("ir"));
    const size_t len = size_t(c.vs) * 200 + 4 * size_t(c.frames);
    const size_t vectors = (len + size_t(c.vs) - 1) / size_t(c.vs);
    const std::vector<float> x = noise(vectors * size_t(c.vs), 5);
    host->set_input(fir, 0, x);
    host->capture(fir, 0);
    host->dsp_start();
    host->run_vectors(long(vectors));
    // The size the build gives: frames + 2 block, to a power of two.
    const size_t t = size_t(c.frames + 2 * c.block);
    size_t s = 1;
    while (s < t) s *= 2;
    if (s != t && c.truncate) s /= 2;
    const size_t taps = s - 2 * size_t(c.block);
    const std::vector<double> want = convolve(x, h, std::min(taps, h.size()), 2 * size_t(c.block - c.vs));
    double scale = 0;
    for (float v : h) scale += std::abs(v);
    const std::vector<float>& got = host->captured(fir, 0);
    ASSERT_EQ(got.size(), x.size());
    if (c.block > c.vs) {
        EXPECT_LT(worst(got, want, 0), 2e-6 * scale);
    } else {
        // With the block equal to the vector the windows before the build
        // count as silent: the first vector is silent and the second misses
        // part of the first vector's input.
        EXPECT_LT(worst(got, want, 2 * size_t(c.vs)), 2e-6 * scale);
        for (size_t i = 0; i < size_t(c.vs); ++i) ASSERT_EQ(got[i], 0.f) << i;
    }
    EXPECT_TRUE(errors().empty());
}

INSTANTIATE_TEST_SUITE_P(Sizes, Convolution,
                         ::testing::Values(ConvCase{64, 64, 1000, false}, ConvCase{64, 64, 1000, true},
                                           ConvCase{64, 256, 1000, false}, ConvCase{16, 16, 300, false},
                                           ConvCase{16, 64, 5000, false}, ConvCase{128, 128, 128, false},
                                           ConvCase{32, 128, 3000, true}, ConvCase{64, 512, 20000, false},
                                           ConvCase{256, 256, 40, false}));

TEST_F(Fastfir, UnitImpulseComesOutWithTheBlocksLatency) {
    for (int block : {64, 256}) {
        host->reset();
        const std::vector<float> x = noise(64 * 40, 3);
        t_object* fir = impulse_convolver(std::to_string(block), 1.f, x);
        host->dsp_start();
        host->run_vectors(40);
        const std::vector<float>& y = host->captured(fir, 0);
        const size_t delay = 2 * size_t(block - 64);
        const size_t from = block == 64 ? 128 : 0;   // b = vs: from the third vector on
        for (size_t i = from; i < y.size(); ++i)
            ASSERT_NEAR(y[i], i >= delay ? x[i - delay] : 0.f, 1e-6f) << block << " " << i;
    }
}

TEST_F(Fastfir, EachResponseHasItsOwnOutletAndLevels) {
    const std::vector<float> long_ir = noise(1900, 1), short_ir = noise(100, 2);
    make_buffer("pair", {long_ir, std::vector<float>(1900, 0.f)});
    make_buffer("short", {short_ir});
    t_object* fir = make("fastfir~", "64 3c");
    host->send(fir, 1, "set", atoms("pair 1"));
    host->send(fir, 3, "set", atoms("short"));
    const std::vector<float> x = noise(64 * 100, 4);
    host->set_input(fir, 0, x);
    for (int k = 0; k < 3; ++k) host->capture(fir, k);
    host->dsp_start();
    host->run_vectors(100);
    // Sizes 2048 and 256: all 1900 samples of the first, 100 of the second.
    double s1 = 0, s3 = 0;
    for (float v : long_ir) s1 += std::abs(v);
    for (float v : short_ir) s3 += std::abs(v);
    EXPECT_LT(worst(host->captured(fir, 0), convolve(x, long_ir, 1900, 0), 128), 2e-6 * s1);
    EXPECT_LT(worst(host->captured(fir, 2), convolve(x, short_ir, 100, 0), 128), 2e-6 * s3);
    for (float v : host->captured(fir, 1)) ASSERT_EQ(v, 0.f);   // response 2 unbound
}

TEST_F(Fastfir, DisabledItGoesOnAndARebuildStartsFromSilence) {
    t_object* fir = impulse_convolver("256", 1.f, std::vector<float>(64 * 60, 1.f));
    host->dsp_start();
    host->set_disabled(fir, true);
    host->run_vectors(20);
    host->send(fir, 0, "zero-pad");   // any accepted message rebuilds
    host->run_vectors(20);
    const std::vector<float>& y = host->captured(fir, 0);
    for (size_t i = 0; i < 20 * 64; ++i) {
        ASSERT_NEAR(y[i], i < 384 ? 0.f : 1.f, 1e-6f) << i;
        ASSERT_NEAR(y[20 * 64 + i], i < 384 ? 0.f : 1.f, 1e-6f) << i;
    }
}

// ---------------------------------------------------------------------------
// Creation, inlets and outlets

TEST_F(Fastfir, CreationArguments) {
    t_object* plain = make("fastfir~");
    EXPECT_EQ(host->inlet_count(plain), 2);
    EXPECT_EQ(host->outlet_count(plain), 2);
    for (const char* args : {"256 3c", "3c 256"}) {
        t_object* x = make("fastfir~", args);
        EXPECT_EQ(host->inlet_count(x), 4) << args;
        EXPECT_EQ(host->outlet_count(x), 4) << args;
        for (int k = 0; k < 3; ++k) EXPECT_TRUE(host->outlet_is_signal(x, k));
        EXPECT_FALSE(host->outlet_is_signal(x, 3));
        EXPECT_EQ(host->assist(x, false, 0), "in1");
        EXPECT_EQ(host->assist(x, true, 0), "out1");
        EXPECT_EQ(host->assist(x, true, 2), "out3");
        EXPECT_EQ(host->assist(x, true, 3), "");
    }
    EXPECT_TRUE(errors().empty());
    EXPECT_EQ(load_posts("fastfir~"), std::vector<std::string>{"- Orvane~ extern lib : fastfir~ -"});
    EXPECT_TRUE(posts_after_load().empty());
    // Refused: no object, one line.  A count no memory could hold is refused
    // before anything is allocated.
    const std::pair<const char*, const char*> refused[] = {
        {"3c 2c", "fastfir~: invalid arguments\n"},
        {"256 512", "fastfir~: invalid arguments\n"},
        {"2.5", "fastfir~: invalid arguments\n"},
        {"1 2 3", "fastfir~: invalid arguments\n"},
        {"-1", "fastfir~: invalid arguments\n"},
        {"-2c", "fastfir~: invalid arguments\n"},
        {"x", "fastfir~: invalid arguments\n"},
        {"4cc", "fastfir~: invalid arguments\n"},
        {"2000000000c", "fastfir~: not enough memory for 2000000000 responses\n"},
        {"99999999999999c", "fastfir~: not enough memory for 99999999999999 responses\n"},
        {"99999999999999999999999c", "fastfir~: not enough memory for 9223372036854775807 responses\n"},
    };
    for (const auto& [args, line] : refused) {
        host->clear_console();
        const size_t objects = host->objects().size();
        EXPECT_EQ(host->create("fastfir~", atoms(args)), nullptr) << args;
        EXPECT_EQ(errors(), std::vector<std::string>{line}) << args;
        EXPECT_EQ(host->objects().size(), objects) << args;
    }
}

// No cap on the count of responses: the 100th convolves like the first.
TEST_F(Fastfir, ManyResponses) {
    std::vector<float> unit(128, 0.f);
    unit[0] = 0.5f;
    make_buffer("unit", {unit});
    t_object* fir = make("fastfir~", "64 100c");
    EXPECT_EQ(host->inlet_count(fir), 101);
    EXPECT_EQ(host->outlet_count(fir), 101);
    EXPECT_EQ(host->assist(fir, true, 99), "out100");
    host->send(fir, 100, "set", atoms("unit"));
    EXPECT_EQ(reports(fir, 100), std::vector<double>{});   // no dsp yet
    host->set_input(fir, 0, std::vector<float>(64 * 4, 1.f));
    host->capture(fir, 99);
    host->capture(fir, 0);
    host->dsp_start();
    host->run_vectors(4);
    EXPECT_EQ(host->captured(fir, 99).back(), 0.5f);
    EXPECT_EQ(host->captured(fir, 0).back(), 0.f);
    EXPECT_TRUE(errors().empty());
}

// ---------------------------------------------------------------------------
// "set" and its reports

TEST_F(Fastfir, SetRefusalsLeaveTheOldBindingInForce) {
    make_buffer("two", {std::vector<float>(128, 0.f), std::vector<float>(128, 0.f)});
    std::vector<float> unit(128, 0.f);
    unit[0] = 1.f;
    make_buffer("unit", {unit});
    make("linksend~", "abus 1");
    t_object* fir = make("fastfir~", "64");
    host->send(fir, 1, "set", atoms("unit"));
    host->dsp_start();
    host->run_vectors(1);
    host->clear_console();
    struct Bad {
        int inlet;
        const char* atoms;
        const char* text;
    };
    const Bad bad[] = {
        {0, "unit", "fastfir~: no message \"set <response>\" for this inlet."},
        {1, "2", "fastfir~: set message should begin with a buffer name"},
        {1, "", "fastfir~: set message should begin with a buffer name"},
        {1, "nothing_here", "fastfir~: no buffer nothing_here.\n"},
        {1, "abus", "fastfir~: no buffer abus.\n"},
        {1, "print_orvane", "fastfir~: no buffer print_orvane.\n"},
        {1, "two 2.5", "fastfir~: second argument should be a channel number (long)"},
        {1, "two 3", "fastfir~: argument exceeds the number of buffer channels."},
        {1, "two 0", "fastfir~: channel number should be at least 1."},
        {1, "two -5", "fastfir~: channel number should be at least 1."},
    };
    for (const Bad& b : bad) {
        host->clear_console();
        host->send(fir, b.inlet, "set", atoms(b.atoms));
        EXPECT_EQ(errors(), std::vector<std::string>{b.text}) << b.atoms;
    }
    EXPECT_TRUE(reports(fir, 1).empty());
    // Still the unit impulse: the input passes.
    host->set_input(fir, 0, std::vector<float>(64 * 4, 0.5f));
    host->capture(fir, 0);
    host->run_vectors(4);
    const std::vector<float>& y = host->captured(fir, 0);
    for (size_t i = 128; i < y.size(); ++i) ASSERT_NEAR(y[i], 0.5f, 1e-6f) << i;
}

struct ReportCase {
    int block;
    int frames;
    const char* before;   // a message to inlet 1 before "set", or ""
    int report;           // 0x7fffffff: none, the build failed
    const char* line;     // the build's console line, or ""
};
void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.block << " " << c.frames << " " << c.before; }

class Reports : public Fastfir, public ::testing::WithParamInterface<ReportCase> {};

TEST_P(Reports, FramesLeftOutOrPadded) {
    const ReportCase& c = GetParam();
    make_buffer("b", {std::vector<float>(size_t(c.frames), 0.25f)});
    t_object* fir = make("fastfir~", std::to_string(c.block));
    host->dsp_start();
    host->run_vectors(1);
    host->clear_console();
    if (*c.before) host->send(fir, 1, c.before);
    host->send(fir, 1, "set", atoms("b"));
    if (c.report == 0x7fffffff) {
        EXPECT_TRUE(reports(fir, 1).empty());
        EXPECT_EQ(posts(), std::vector<std::string>{c.line});
    } else {
        EXPECT_EQ(reports(fir, 1), std::vector<double>{double(c.report)});
        EXPECT_TRUE(posts().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, Reports,
    ::testing::Values(
        ReportCase{64, 1000, "", -920, ""}, ReportCase{64, 1000, "truncate", 104, ""},
        ReportCase{64, 128, "", 0, ""}, ReportCase{64, 128, "truncate", 0, ""}, ReportCase{64, 100, "", -28, ""},
        ReportCase{64, 100, "truncate", 0x7fffffff,
                   "fastfir~: error: size of float vector should be at least twice the size of a block\n"},
        ReportCase{64, 0, "", 0x7fffffff,
                   "fastfir~: error: size of float vector should be at least twice the size of a block\n"},
        ReportCase{64, 1048576, "", 0x7fffffff, "fastfir~: error: size of float vector should be at most 1048576\n"},
        ReportCase{64, 1048448, "", 0, ""},
        ReportCase{1 << 30, 100, "", 0x7fffffff, "fastfir~: error: size of float vector should be at most 1048576\n"}));

TEST_F(Fastfir, SetBeforeTheFirstDspReportsNothingAndTheDspBuildsWithIt) {
    t_object* fir = impulse_convolver("", 2.f, std::vector<float>(64 * 4, 1.f));
    EXPECT_TRUE(reports(fir, 1).empty());
    host->dsp_start();
    host->run_vectors(4);
    EXPECT_NEAR(host->captured(fir, 0).back(), 2.f, 1e-6f);
}

TEST_F(Fastfir, BlockSizeMessages) {
    t_object* fir = impulse_convolver("64", 1.f, std::vector<float>(64 * 30, 1.f));
    host->dsp_start();
    host->run_vectors(5);
    EXPECT_NEAR(host->captured(fir, 0).back(), 1.f, 1e-6f);
    host->clear_console();
    host->send(fir, 0, "block_size", atoms("100"));
    EXPECT_EQ(posts(), std::vector<std::string>{"fastfir~: error: block size is 100, which is not a power of 2!\n"});
    host->send(fir, 0, "block_size", atoms("48"));
    host->send(fir, 0, "block_size", atoms("32"));
    host->run_vectors(5);
    EXPECT_EQ(posts(), (std::vector<std::string>{
                           "fastfir~: error: block size is 100, which is not a power of 2!\n",
                           "fastfir~: error: block size is 48, which is not a power of 2!\n",
                           "fastfir~: error: block size should be a multiple of vector size\n"}));
    EXPECT_EQ(host->captured(fir, 0).back(), 0.f);
    // 0: silent until the next dsp takes the vector size as the block.
    host->send(fir, 0, "block_size", atoms("0"));
    host->run_vectors(5);
    EXPECT_EQ(host->captured(fir, 0).back(), 0.f);
    host->dsp_stop();
    host->dsp_start();
    host->run_vectors(5);
    EXPECT_NEAR(host->captured(fir, 0).back(), 1.f, 1e-6f);
    EXPECT_EQ(posts().size(), 3u);
}

TEST_F(Fastfir, VectorsBelowSixteenAreRefused) {
    host->set_vectorsize(8);
    t_object* fir = impulse_convolver("64", 1.f, std::vector<float>(8 * 10, 1.f));
    host->dsp_start();
    host->run_vectors(10);
    EXPECT_EQ(posts().back(), "fastfir~: error: vector size should be at least 16\n");
    for (float v : host->captured(fir, 0)) ASSERT_EQ(v, 0.f);
}

// ---------------------------------------------------------------------------
// Normalisation

// The steady output for a constant input of 1: the sum of the response.
class Normalisation : public Fastfir {
protected:
    t_object* fir = nullptr;
    void SetUp() override {
        Fastfir::SetUp();
        // Energies 3 and 1: sqrt(3) at sample 0, then 1.
        std::vector<float> a(100, 0.f), b(100, 0.f);
        a[0] = std::sqrt(3.f);
        b[0] = 1.f;
        make_buffer("ab", {a, b});
        fir = make("fastfir~", "64 2c");
        host->send(fir, 1, "set", atoms("ab 1"));
        host->send(fir, 2, "set", atoms("ab 2"));
        host->dsp_start();
    }
    void expect_levels(float a, float b) {
        host->set_input(fir, 0, std::vector<float>(64 * 4, 1.f));
        host->capture(fir, 0);
        host->capture(fir, 1);
        host->run_vectors(4);
        EXPECT_NEAR(host->captured(fir, 0).back(), a, 1e-6f);
        EXPECT_NEAR(host->captured(fir, 1).back(), b, 1e-6f);
    }
};

TEST_F(Normalisation, ModesAndFlags) {
    const float root3 = std::sqrt(3.f);
    expect_levels(root3, 1.f);
    host->send(fir, 2, "normalize");   // stored, not heard yet
    expect_levels(root3, 1.f);
    host->send(fir, 1, "normalize");
    host->send(fir, 2, "dont_normalize");
    host->send(fir, 0, "no_global_normalize");   // each by its own flag
    expect_levels(1.f, 1.f);
    host->send(fir, 2, "normalize");
    host->send(fir, 1, "dont_normalize");
    expect_levels(root3, 1.f);
    host->send(fir, 0, "normalize_all");   // both divided by 2
    expect_levels(root3 / 2.f, 0.5f);
    host->send(fir, 0, "normalize_each");
    expect_levels(1.f, 1.f);
    host->send(fir, 0, "dont_normalize");
    expect_levels(root3, 1.f);
    host->clear_console();
    host->send(fir, 0, "normalize");
    EXPECT_EQ(errors(), std::vector<std::string>{"fastfir~: no message \"normalize\" for this inlet.\n"});
    EXPECT_TRUE(posts().empty());
}

// A response whose energy passes the single-precision range is still
// normalised: samples of 1e20 and 1.5e19 make energies of 2e40 (each response
// alone) and of 4.5e38 in all, beyond the largest float.
TEST_F(Normalisation, EnergiesBeyondTheFloatRange) {
    std::vector<float> big(100, 0.f), other(100, 0.f);
    big[0] = big[1] = 1e20f;
    other[0] = other[1] = 1.5e19f;
    make_buffer("big", {big, other});
    host->send(fir, 1, "set", atoms("big 1"));
    host->send(fir, 2, "set", atoms("big 2"));
    host->send(fir, 0, "normalize_each");   // each to [1/sqrt 2, 1/sqrt 2]: the steady sum sqrt 2
    expect_levels(float(std::sqrt(2.0)), float(std::sqrt(2.0)));
    host->send(fir, 0, "normalize_all");   // by sqrt(2e40 + 4.5e38)
    const double all = std::sqrt(2e40 + 4.5e38);
    expect_levels(float(2e20 / all), float(3e19 / all));
}

// Levels far from ordinary.  Wherever the exact convolution stays within the
// float range, the output is finite and close to it: the convolver scales its
// arithmetic by powers of two where a value would otherwise leave the range.
struct LoudCase {
    const char* name;
    float first;    // response sample 0, of 200 frames
    bool tail;      // the other samples: noise at 1e-3 of it, or 0
    float level;    // the input: this constant, or noise of this peak
    bool noise;
};
void PrintTo(const LoudCase& c, std::ostream* os) { *os << c.name; }

class Loud : public Fastfir, public ::testing::WithParamInterface<LoudCase> {};

TEST_P(Loud, TheOutputIsTheConvolution) {
    const LoudCase& c = GetParam();
    std::vector<float> h(200, 0.f);
    if (c.tail) h = noise(200, 13);
    for (float& v : h) v *= 1e-3f * c.first;
    h[0] = c.first;
    make_buffer("ir", {h});
    t_object* fir = make("fastfir~", "64 1c");
    host->send(fir, 1, "set", atoms("ir"));
    std::vector<float> x = noise(64 * 16, 14);
    for (float& v : x) v = c.noise ? v * c.level : c.level;
    host->set_input(fir, 0, x);
    host->capture(fir, 0);
    host->dsp_start();
    host->run_vectors(16);
    EXPECT_TRUE(posts_after_load().empty());
    const std::vector<double> want = convolve(x, h, h.size(), 0);
    double scale = 0;
    for (float v : h) scale += std::abs(double(v) * c.level);
    const std::vector<float>& y = host->captured(fir, 0);
    for (size_t i = 2 * 64; i < y.size(); ++i) {
        ASSERT_TRUE(std::isfinite(y[i])) << i;
        ASSERT_NEAR(y[i], want[i], 2e-6 * scale) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Levels, Loud,
    ::testing::Values(LoudCase{"unit response, input 1e37", 1.f, false, 1e37f, false},
                      LoudCase{"response 1e30, input 1e7", 1e30f, false, 1e7f, false},
                      LoudCase{"response 7e35, unit input", 7e35f, false, 1.f, false},
                      LoudCase{"response 2.8e36, unit input", 2.8e36f, false, 1.f, false},
                      LoudCase{"response 3e38, unit input", 3e38f, false, 1.f, false},
                      LoudCase{"response 0.5, input 3e38", 0.5f, false, 3e38f, false},
                      LoudCase{"response -1e37 with a tail, noise", -1e37f, true, 1.f, true},
                      LoudCase{"unit response with a tail, noise of 1e36", 1.f, true, 1e36f, true},
                      LoudCase{"response 2.5 with a tail, noise", 2.5f, true, 1.f, true}));

// A loud passage in the middle of ordinary input: the convolution holds
// through it, and once it has left the response's reach the ordinary input is
// convolved as precisely as before it.
TEST_F(Fastfir, ALoudPassageLeavesNoTrace) {
    const std::vector<float> h = noise(1000, 15);
    make_buffer("ir", {h});
    t_object* fir = make("fastfir~", "64 1c");
    host->send(fir, 1, "set", atoms("ir"));
    std::vector<float> x = noise(64 * 150, 16);
    for (size_t i = 64 * 20; i < 64 * 30; ++i) x[i] *= 1e36f;
    host->set_input(fir, 0, x);
    host->capture(fir, 0);
    host->dsp_start();
    host->run_vectors(150);
    const std::vector<double> want = convolve(x, h, h.size(), 0);
    double sum = 0;
    for (float v : h) sum += std::abs(v);
    const std::vector<float>& y = host->captured(fir, 0);
    for (size_t i = 2 * 64; i < y.size(); ++i) {
        // Where a window of the loud passage reaches (the 2048 samples of the
        // resized response, and as many of the longest window), its level sets
        // the rounding.
        const bool reached = i >= 64 * 20 && i < 64 * 30 + 2 * 2048;
        ASSERT_TRUE(std::isfinite(y[i])) << i;
        ASSERT_NEAR(y[i], want[i], 2e-6 * sum * (reached ? 1e36 : 1.0)) << i;
    }
}

TEST_F(Fastfir, SilentResponsesStaySilentUnderNormalisation) {
    make_buffer("z", {std::vector<float>(100, 0.f)});
    t_object* fir = make("fastfir~", "64");
    host->send(fir, 1, "set", atoms("z"));
    host->send(fir, 0, "normalize_all");
    host->set_input(fir, 0, std::vector<float>(64 * 6, 1.f));
    host->capture(fir, 0);
    host->dsp_start();
    host->run_vectors(6);
    for (float v : host->captured(fir, 0)) ASSERT_EQ(v, 0.f);
}

TEST_F(Fastfir, BuffersAreReadAtBuildsOnly) {
    t_object* buf = make_buffer("b", {std::vector<float>(128, 0.f)});
    t_object* fir = make("fastfir~", "64");
    host->send(buf, 0, "set", atoms("0 1."));
    host->send(fir, 1, "set", atoms("b"));
    host->set_input(fir, 0, std::vector<float>(64 * 12, 1.f));
    host->capture(fir, 0);
    host->dsp_start();
    host->run_vectors(4);
    host->send(buf, 0, "set", atoms("0 3."));
    host->run_vectors(4);
    EXPECT_NEAR(host->captured(fir, 0).back(), 1.f, 1e-6f);
    host->send(fir, 0, "no_global_resize");   // a rebuild reads the buffer again
    host->run_vectors(4);
    EXPECT_NEAR(host->captured(fir, 0).back(), 3.f, 1e-6f);
    // A buffer gone by the next build leaves its response unbound.
    host->free(buf);
    host->send(fir, 0, "no_global_resize");
    host->run_vectors(4);
    EXPECT_EQ(host->captured(fir, 0).back(), 0.f);
}

// A build that fails when DSP starts (a bad block, or a response too short
// to truncate, sent before the start as a patch's send lines are) leaves the
// object out of the chain: a message that mends it while DSP runs is not
// heard until DSP starts again.
TEST_F(Fastfir, ABuildThatFailsAtTheStartOfDspIsSilentUntilTheNextStart) {
    struct Case {
        const char* message;
        const char* args;
        const char* mend;
        const char* mend_args;
    };
    for (const Case& c : {Case{"block_size", "100", "block_size", "64"}, Case{"truncate", "", "zero-pad", ""}}) {
        host->reset();
        std::vector<float> h(100, 0.f);
        h[0] = 1.f;
        make_buffer("short", {h});
        t_object* fir = make("fastfir~", "64");
        host->send(fir, 1, c.message, atoms(c.args));
        host->send(fir, 1, "set", atoms("short"));
        host->set_input(fir, 0, std::vector<float>(64 * 30, 1.f));
        host->capture(fir, 0);
        host->dsp_start();
        host->run_vectors(5);
        host->send(fir, 1, c.mend, atoms(c.mend_args));
        host->run_vectors(5);
        for (float v : host->captured(fir, 0)) ASSERT_EQ(v, 0.f) << c.message;
        host->dsp_stop();
        host->dsp_start();
        host->run_vectors(5);
        EXPECT_NEAR(host->captured(fir, 0).back(), 1.f, 1e-6f) << c.message;
    }
}

}  // namespace

namespace {

// Bound responses under any sequence of the class's messages, at changing
// vector sizes: the output stays finite and the host never complains.
TEST_F(Fastfir, AnyMessageSequenceKeepsTheOutputFinite) {
    make_buffer("ir", {noise(3000, 8), noise(3000, 9)});
    make_buffer("tiny", {noise(10, 10)});
    t_object* fir = make("fastfir~", "128 2c");
    const std::vector<std::string> words = {"truncate", "zero-pad", "normalize", "dont_normalize", "no_global_resize",
                                            "normalize_each", "normalize_all", "no_global_normalize"};
    const std::vector<std::string> sets = {"ir", "ir 1", "ir 2", "tiny", "ir 3", "nothing", "ir 0"};
    const int32_t blocks[] = {0, 16, 32, 64, 128, 256, 1024, 100, -1, 1 << 30};
    const int sizes[] = {16, 32, 64, 256, 512};
    std::mt19937 rng(12);
    host->set_input(fir, 0, noise(512 * 2000, 11));
    host->capture(fir, 0);
    host->capture(fir, 1);
    host->dsp_start();
    for (int round = 0; round < 300; ++round) {
        const int inlet = int(rng() % 3);
        switch (rng() % 4) {
        case 0: host->send(fir, inlet, words[rng() % words.size()]); break;
        case 1: host->send(fir, inlet, "set", atoms(sets[rng() % sets.size()])); break;
        case 2: host->send(fir, inlet, "block_size", {make_long(blocks[rng() % 10])}); break;
        default: host->set_vectorsize(sizes[rng() % 5]); break;
        }
        host->run_vectors(1 + long(rng() % 6));
    }
    size_t heard = 0;
    for (int k = 0; k < 2; ++k)
        for (float v : host->captured(fir, k)) {
            ASSERT_TRUE(std::isfinite(v));
            heard += v != 0.f;
        }
    EXPECT_GT(heard, 1000u);   // the sequence left it convolving part of the time
    EXPECT_TRUE(host_complaints().empty());
    for (const std::string& e : errors()) EXPECT_EQ(e.find("not finished"), std::string::npos) << e;
}

}  // namespace
