// The ambisonic encoders and transformers do not depend on how the host cuts
// the signal into vectors: with the same input samples and the same message
// at the same sample, every output sample is bit for bit the same for vectors
// of 1, 2, 67 and 64 samples, gliding and settled alike (the glides here end
// inside a vector for every size but 1).  The decoders have their own such
// test.
#include <random>
#include <string>
#include <vector>

#include "test_support.h"

using namespace orvane;
using namespace orvane::test;

namespace {

struct Loop {
    std::string cls, args;
    int inlet;          // where `list` goes
    std::string list;
};
void PrintTo(const Loop& c, std::ostream* os) { *os << c.cls << " " << c.args; }

// The message arrives at a sample every vector size below reaches with a
// whole number of vectors.
constexpr size_t kMessageAt = 64 * 67;
constexpr size_t kSamples = kMessageAt + 2048;

// Every signal outlet of `c` over kSamples, vectors of `vs`.
std::vector<std::vector<float>> outputs(const Loop& c, int vs) {
    TestHost& h = fresh_host();
    h.set_vectorsize(vs);
    t_object* x = make(c.cls, c.args);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-1, 1);
    for (int k = 0; k < h.inlet_count(x); ++k) {
        if (!h.inlet_is_signal(x, k)) continue;
        std::vector<float> v(kSamples + 128);   // the same draws for every vector size
        for (float& s : v) s = u(rng);
        h.set_input(x, k, v);
    }
    std::vector<int> outs;
    for (int k = 0; k < h.outlet_count(x); ++k)
        if (h.outlet_is_signal(x, k)) {
            outs.push_back(k);
            h.capture(x, k);
        }
    h.dsp_start();
    h.run_vectors(long(kMessageAt) / vs);
    h.send(x, c.inlet, "list", atoms(c.list));
    h.run_vectors(long(kSamples - kMessageAt + size_t(vs) - 1) / vs);
    std::vector<std::vector<float>> got;
    for (int k : outs) {
        const std::vector<float>& v = h.captured(x, k);
        EXPECT_GE(v.size(), kSamples);
        got.emplace_back(v.begin(), v.begin() + long(std::min(v.size(), kSamples)));
    }
    EXPECT_TRUE(errors().empty());
    EXPECT_TRUE(host_complaints().empty());
    return got;
}

class VectorSizes : public ::testing::TestWithParam<Loop> {};

TEST_P(VectorSizes, EveryOutputSampleIsTheSameForEveryVectorSize) {
    const Loop& c = GetParam();
    const std::vector<std::vector<float>> want = outputs(c, 64);
    ASSERT_FALSE(want.empty());
    for (int vs : {1, 2, 67}) {
        const std::vector<std::vector<float>> got = outputs(c, vs);
        ASSERT_EQ(got.size(), want.size());
        for (size_t k = 0; k < want.size(); ++k)
            for (size_t i = 0; i < want[k].size(); ++i)
                ASSERT_EQ(got[k][i], want[k][i]) << "vectors of " << vs << ", outlet " << k << ", sample " << i;
    }
}

const char* const kMatrix9 = "0.1 0.2 0.9 0.8 0.5 0.1 -0.5 0.8 0.2";
const char* const kMatrix16 = "0.5 0.1 0.2 0.3 0.1 -0.5 0.1 0.2 0.3 0.2 0.5 0.1 -0.1 0.3 0.2 0.5";

INSTANTIATE_TEST_SUITE_P(
    Classes, VectorSizes,
    ::testing::Values(Loop{"aenc_h1~", "", 9, "30 0.8 10"}, Loop{"aenc_p1~", "", 9, "30 0.8 10"},
                      Loop{"aenc_h2~", "", 9, "30 0.8 10"}, Loop{"aenc_h2v~", "", 9, "30 0.8 10"},
                      Loop{"awash_h1~", "", 4, "1 2"}, Loop{"awash_p1~", "", 4, "1 2"},
                      Loop{"awash_h2~", "", 4, "1 2"}, Loop{"awash_h2v~", "", 4, "1 2"},
                      Loop{"bxform", "", 6, kMatrix9}, Loop{"bxformsum", "", 10, kMatrix9},
                      Loop{"grid4x4~", "", 4, kMatrix16}),
    [](const ::testing::TestParamInfo<Loop>& info) {
        std::string s = info.param.cls + info.param.args;
        for (char& ch : s)
            if (ch == '~') ch = '_';
        return s;
    });

}  // namespace
