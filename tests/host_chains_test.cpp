// Several signal chains: each at the main rate and vector size times its
// ratio, ticked in lock-step with the main one, and while a dsp routine runs
// the host's rate, vector size and chain queries answer for its chain.
#include <string>
#include <vector>

#include "orvane/host.h"
#include "test_support.h"

using namespace orvane;
using namespace orvane::test;

namespace {

// What a probe saw at its last dsp call and its last perform call.
struct Seen {
    // sr, vs and maxvs are the host's answers during the dsp call, while s_n and s_sr come from
    // the signal itself, so a test can compare the two.
    float sr = 0;
    int vs = 0;
    int maxvs = 0;
    long s_n = 0;
    float s_sr = 0;
    // The chain pointers are only compared with each other and with null, never read through.
    void* chain_at_dsp = nullptr;
    void* chain_at_perform = nullptr;
    int performs = 0;
};

struct t_probe {
    t_pxobject ob;
    // Points into g_seen and is not owned, so g_seen must not be resized while a probe lives.
    Seen* seen;
};
t_class* probe_class;
// One slot for each probe in creation order, so a test may make at most eight.
std::vector<Seen> g_seen(8);
int g_next = 0;

// Adds 1 to each input sample, so an unconnected probe puts out ones. w[0] is the routine's own
// slot and the four arguments follow, hence the return of w + 5 to reach the next routine.
t_int* probe_perform(t_int* w) {
    auto* x = reinterpret_cast<t_probe*>(w[1]);
    auto* in = reinterpret_cast<t_sample*>(w[2]);
    auto* out = reinterpret_cast<t_sample*>(w[3]);
    const long n = long(w[4]);
    for (long i = 0; i < n; ++i) out[i] = in[i] + 1.f;
    x->seen->chain_at_perform = dspchain_get();
    ++x->seen->performs;
    return w + 5;
}

// Records the host's answers while the chain is being built, then adds the perform routine. sp[0]
// is the inlet's signal and sp[1] the outlet's.
void probe_dsp(t_probe* x, t_signal** sp, short*) {
    Seen& s = *x->seen;
    s.sr = sys_getsr();
    s.vs = sys_getblksize();
    s.maxvs = sys_getmaxblksize();
    s.s_n = sp[0]->s_n;
    s.s_sr = sp[0]->s_sr;
    s.chain_at_dsp = dspchain_get();
    // The 4 must match the number of arguments after it and the w + 5 that probe_perform returns.
    dsp_add(probe_perform, 4, x, sp[0]->s_vec, sp[1]->s_vec, t_int(sp[0]->s_n));
}

class Chains : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        g_seen.assign(8, Seen{});
        g_next = 0;
        host->add_host_class("probe~", [] {
            setup(&probe_class, +[]() -> void* {
                auto* x = static_cast<t_probe*>(newobject(probe_class));
                z_dsp_setup(&x->ob, 1);
                outlet_new(x, "signal");
                // The first probe made writes to g_seen[0], the next to g_seen[1], which is how
                // the tests tell them apart.
                x->seen = &g_seen[size_t(g_next++)];
                return x;
            }, z_dsp_free, sizeof(t_probe), nullptr, A_NOTHING);
            addmess(probe_dsp, "dsp", A_CANT, 0);
            z_add_signalmethod();
        });
    }
};

TEST_F(Chains, EachChainRunsAtItsRatioInLockStep) {
    t_object* main_obj = make("probe~");
    t_object* fast = make("probe~");
    t_object* slow = make("probe~");
    // The result is the new chain's number, counted from 1; 0 means refused.
    EXPECT_EQ(host->add_chain(2, 1), 1);
    // A ratio of 1/4 gives 44100 / 4 = 11025 Hz and vectors of 64 / 4 = 16 samples.
    EXPECT_EQ(host->add_chain(1, 4), 2);
    ASSERT_TRUE(host->set_chain(fast, 1));
    ASSERT_TRUE(host->set_chain(slow, 2));
    for (t_object* x : {main_obj, fast, slow}) host->capture(x, 0);
    // Three vectors of 128 take 384 samples, so a feed of 1000 does not run out and each output is
    // 2 + 1 = 3.
    host->set_input(fast, 0, std::vector<float>(1000, 2.f));
    host->dsp_start();
    host->run_vectors(3);
    const Seen& m = g_seen[0];
    const Seen& f = g_seen[1];
    const Seen& s = g_seen[2];
    EXPECT_EQ(m.sr, 44100.f);
    EXPECT_EQ(m.vs, 64);
    EXPECT_EQ(f.sr, 88200.f);
    EXPECT_EQ(f.vs, 128);
    EXPECT_EQ(f.s_n, 128);
    EXPECT_EQ(f.s_sr, 88200.f);
    EXPECT_EQ(s.sr, 11025.f);
    EXPECT_EQ(s.vs, 16);
    for (const Seen* p : {&m, &f, &s}) {
        EXPECT_EQ(p->maxvs, 128);   // the largest vector of all chains
        EXPECT_EQ(p->performs, 3);
        EXPECT_EQ(p->chain_at_perform, p->chain_at_dsp);
    }
    EXPECT_NE(m.chain_at_dsp, f.chain_at_dsp);
    EXPECT_NE(f.chain_at_dsp, s.chain_at_dsp);
    // Each chain ran three vectors of its own size, so the captures differ in length though they
    // cover the same time.
    EXPECT_EQ(host->captured(main_obj, 0).size(), 3u * 64);
    EXPECT_EQ(host->captured(slow, 0).size(), 3u * 16);
    // A feed into a chain's object gives that chain's vectors.
    const std::vector<float>& y = host->captured(fast, 0);
    ASSERT_EQ(y.size(), 3u * 128);
    for (float v : y) ASSERT_EQ(v, 3.f);
    // Logical time follows the main chain: 192 samples at 44100 Hz, about 4.35 ms, whatever the
    // other chains run at.
    EXPECT_DOUBLE_EQ(host->now(), 3 * 64 * 1000.0 / 44100);
    EXPECT_TRUE(host_complaints().empty());
}

TEST_F(Chains, TheMainChainAloneKeepsItsAnswers) {
    make("probe~");
    host->dsp_start();
    host->run_vectors(1);
    EXPECT_EQ(g_seen[0].maxvs, 64);
    EXPECT_EQ(g_seen[0].chain_at_dsp, g_seen[0].chain_at_perform);
    EXPECT_NE(g_seen[0].chain_at_dsp, nullptr);
}

TEST_F(Chains, CordsBetweenChainsCarryNothing) {
    t_object* a = make("probe~");
    t_object* b = make("probe~");
    host->add_chain(2, 1);
    host->set_chain(b, 1);
    // The connection itself is accepted; the cord is left out of the signal chain, with one
    // complaint for the two vectors run.
    ASSERT_TRUE(host->connect(a, 0, b, 0));
    host->capture(b, 0);
    host->dsp_start();
    host->run_vectors(2);
    EXPECT_EQ(host_complaints(), std::vector<std::string>{"signal cord from probe~ to probe~ joins two chains: left out"});
    // If the cord carried a's output of 1, b would put out 2.
    for (float v : host->captured(b, 0)) ASSERT_EQ(v, 1.f);   // its inlet reads zeros
}

TEST_F(Chains, RefusedRatiosChainsAndVectorSizes) {
    t_object* x = make("probe~");
    EXPECT_EQ(host->add_chain(0, 1), 0);
    EXPECT_EQ(host->add_chain(1, 17), 0);
    // Both ratios above were refused, so there is no chain 1 to join. Each of the three refusals
    // makes one complaint.
    EXPECT_FALSE(host->set_chain(x, 1));
    EXPECT_EQ(host_complaints().size(), 3u);
    host->clear_console();
    // A vector size the ratio can't divide leaves the chain out.
    host->set_vectorsize(40);
    host->add_chain(1, 16);
    host->set_chain(x, 1);
    host->dsp_start();
    host->run_vectors(2);
    EXPECT_EQ(g_seen[0].performs, 0);
    EXPECT_EQ(host_complaints(),
              std::vector<std::string>{"chain 1: vector size 40 times 1/16 is not a whole number: its objects do not run"});
    // 64 / 16 = 4 is whole again. The chain comes back without another dsp_start, and the count of
    // 2 comes from this run alone.
    host->set_vectorsize(64);
    host->run_vectors(2);
    EXPECT_EQ(g_seen[0].performs, 2);
    EXPECT_EQ(g_seen[0].vs, 4);
    // A reset leaves the main chain only.
    host->reset();
    // Chain 1 was accepted before the reset, so the refusal shows that the reset removed it.
    EXPECT_FALSE(host->set_chain(make("probe~"), 1));
}

}  // namespace
