// The bus across chains: a reader follows a sender of another chain at its
// own pace, and one at another rate at their integer ratio (each sample held
// when the sender runs slower, every q-th taken when it runs faster).
#include <string>
#include <vector>

#include "test_support.h"

using namespace orvane;
using namespace orvane::test;

namespace {

// 1, 2, 3, ...: exact in float, so every sample says where it came from.
std::vector<float> ramp(size_t n) {
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = float(i + 1);
    return v;
}

struct Placement {
    const char* name;
    int sender_up, sender_down;   // the sender's chain ratio; 0/0: the main chain
    int reader_up, reader_down;   // the reader's
    int step;                     // sender samples per reader sample: 2 decimates
    int hold;                     // reader samples per sender sample: 2 holds
};
void PrintTo(const Placement& p, std::ostream* os) { *os << p.name; }

class AcrossChains : public HostTest, public ::testing::WithParamInterface<Placement> {
protected:
    t_object* place(const char* cls, const std::string& args, int up, int down) {
        t_object* x = make(cls, args);
        if (up > 0) host->set_chain(x, host->add_chain(up, down));
        return x;
    }
};

// Once the reader has caught up, its output walks through the sender's ramp
// without a gap or a repeat beyond the rate ratio.
TEST_P(AcrossChains, TheReaderFollowsTheSenderAtTheirRatio) {
    const Placement& p = GetParam();
    t_object* s = place("linksend~", "far 1", p.sender_up, p.sender_down);
    t_object* r = place("linkrecv", "far 1", p.reader_up, p.reader_down);
    host->set_input(s, 0, ramp(100000));
    host->capture(r, 0);
    host->dsp_start();
    host->run_vectors(40);
    const std::vector<float>& y = host->captured(r, 0);
    ASSERT_FALSE(y.empty());
    size_t first = 0;
    while (first < y.size() && y[first] == 0.f) ++first;
    ASSERT_LT(first, size_t(4 * 128)) << "the reader never caught up";
    EXPECT_EQ(first % (y.size() / 40), 0u);   // it starts on a vector boundary
    for (size_t i = first; i + 1 < y.size(); ++i) {
        const size_t k = i - first;
        const float want = y[first] + float(p.step) * float(k / size_t(p.hold));
        ASSERT_EQ(y[i], want) << "sample " << i;
    }
    EXPECT_TRUE(host_complaints().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Placements, AcrossChains,
    ::testing::Values(Placement{"same_rate_sender_in_another_chain", 1, 1, 0, 0, 1, 1},
                      Placement{"same_rate_reader_in_another_chain", 0, 0, 1, 1, 1, 1},
                      Placement{"sender_at_half_rate", 1, 2, 0, 0, 1, 2},
                      Placement{"sender_at_twice_the_rate", 2, 1, 0, 0, 2, 1},
                      Placement{"reader_at_twice_the_rate", 0, 0, 2, 1, 1, 2},
                      Placement{"reader_at_half_rate", 0, 0, 1, 2, 2, 1},
                      Placement{"sender_at_four_times_the_rate", 4, 1, 0, 0, 4, 1},
                      Placement{"both_in_other_chains_one_at_four_times", 4, 1, 1, 1, 4, 1},
                      Placement{"both_in_other_chains_one_at_a_quarter", 1, 4, 1, 1, 1, 4}),
    [](const ::testing::TestParamInfo<Placement>& info) { return std::string(info.param.name); });

// At the same rate the delay is exact.
TEST(AcrossChainsSameRate, EitherObjectMayBeInTheOtherChain) {
    for (bool sender_moves : {true, false}) {
        TestHost& h = fresh_host();
        t_object* s = make("linksend~", "side 1");
        t_object* r = make("linkrecv", "side 1");
        h.set_chain(sender_moves ? s : r, h.add_chain(1, 1));
        h.set_input(s, 0, ramp(64 * 10));
        h.capture(r, 0);
        h.dsp_start();
        h.run_vectors(10);
        const std::vector<float>& y = h.captured(r, 0);
        // The other chain ticks after the main one: a reader there reads the
        // vector just written, a reader in the main chain the one before.
        const size_t delay = sender_moves ? 64 : 0;
        for (size_t i = delay; i < y.size(); ++i) ASSERT_EQ(y[i], float(i - delay + 1)) << i;
    }
}

// Senders of the main chain and of a faster chain mix into one reader.
TEST(AcrossChainsMix, SendersOfSeveralChainsAddUp) {
    TestHost& h = fresh_host();
    t_object* here = make("linksend~", "both 1");
    t_object* fast = make("linksend~", "both 1");
    t_object* r = make("linkrecv", "both 1");
    h.set_chain(fast, h.add_chain(2, 1));
    h.set_input(here, 0, std::vector<float>(64 * 10, 0.5f));
    h.set_input(fast, 0, std::vector<float>(128 * 10, 0.25f));
    h.capture(r, 0);
    h.dsp_start();
    h.run_vectors(10);
    const std::vector<float>& y = h.captured(r, 0);
    for (size_t i = 128; i < y.size(); ++i) ASSERT_EQ(y[i], 0.75f) << i;
}

}  // namespace
