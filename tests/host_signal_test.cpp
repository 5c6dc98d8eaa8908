// The signal chain as the host runs it: what a disabled object's outlets
// hold, feeds that join without a new build, signal loops, and the
// floating-point mode of the chain.
#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "orvane/host.h"
#include "test_support.h"

using namespace orvane;
using namespace orvane::test;

namespace {

// add~ VALUE [WRITES]: its outlet is its inlet plus VALUE.  While disabled it
// writes nothing, or -1 with WRITES.  It counts its dsp calls.
struct t_add {
    t_pxobject ob;
    float value;
    long writes_disabled;
};
t_class* add_class;
int g_dsp_calls = 0;

t_int* add_perform(t_int* w) {
    auto* x = reinterpret_cast<t_add*>(w[1]);
    auto* in = reinterpret_cast<t_sample*>(w[2]);
    auto* out = reinterpret_cast<t_sample*>(w[3]);
    const long n = long(w[4]);
    if (x->ob.z_disabled) {
        if (x->writes_disabled)
            for (long i = 0; i < n; ++i) out[i] = -1.f;
        return w + 5;
    }
    for (long i = 0; i < n; ++i) out[i] = in[i] + x->value;
    return w + 5;
}

void add_main() {
    setup(&add_class, +[](double v, long writes) -> void* {
        auto* x = static_cast<t_add*>(newobject(add_class));
        z_dsp_setup(&x->ob, 1);
        outlet_new(x, "signal");
        x->value = float(v);
        x->writes_disabled = writes;
        return x;
    }, z_dsp_free, sizeof(t_add), nullptr, A_DEFFLOAT, A_DEFLONG, 0);
    addmess(+[](t_add* x, t_signal** sp, short*) {
        ++g_dsp_calls;
        dsp_add(add_perform, 4, x, sp[0]->s_vec, sp[1]->s_vec, t_int(sp[0]->s_n));
    }, "dsp", A_CANT, 0);
    z_add_signalmethod();
}

class HostSignal : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        g_dsp_calls = 0;
        host->add_host_class("add~", add_main);
    }
    // The value of every sample of vector `v` of what `x` captured, or NaN
    // when they differ.
    float vector_value(t_object* x, size_t v) {
        const std::vector<float>& c = host->captured(x, 0);
        const float first = c.at(v * 64);
        for (size_t i = v * 64; i < (v + 1) * 64; ++i)
            if (c[i] != first) return NAN;
        return first;
    }
};

// Disabled for two vectors, then enabled: an object that writes nothing while
// disabled gives silence, not its last vector again; one that writes keeps
// what it writes.
TEST_F(HostSignal, ADisabledObjectsOutletsFallSilentOnce) {
    for (const bool writes : {false, true}) {
        host->reset();
        t_object* x = make("add~", writes ? "3. 1" : "3. 0");
        host->capture(x, 0);
        host->dsp_start();
        host->run_vectors(1);
        host->set_disabled(x, true);
        host->run_vectors(2);
        host->set_disabled(x, false);
        host->run_vectors(1);
        const float off = writes ? -1.f : 0.f;
        EXPECT_EQ(vector_value(x, 0), 3.f);
        EXPECT_EQ(vector_value(x, 1), off) << "writes " << writes;
        EXPECT_EQ(vector_value(x, 2), off) << "writes " << writes;
        EXPECT_EQ(vector_value(x, 3), 3.f);
    }
}

// Feeding an inlet, cords or not, and clearing the feeds never rebuild the
// chain: the feed adds to what the cord brings from the next vector on, and
// the outlet's other readers never see it.
TEST_F(HostSignal, FeedsJoinAndLeaveWithoutANewBuild) {
    t_object* src = make("add~", "1.");
    t_object* corded = make("add~", "0.");
    t_object* lone = make("add~", "0.");
    t_object* other = make("add~", "0.");
    ASSERT_TRUE(host->connect(src, 0, corded, 0));
    ASSERT_TRUE(host->connect(src, 0, other, 0));
    for (t_object* x : {src, corded, lone, other}) host->capture(x, 0);
    host->dsp_start();
    host->run_vectors(1);
    const int builds = g_dsp_calls;
    host->set_input(corded, 0, std::vector<float>(64, 10.f));
    host->set_input(lone, 0, std::vector<float>(128, 20.f));
    host->run_vectors(2);
    host->set_input(corded, 0, std::vector<float>(64, 30.f));
    host->run_vectors(1);
    host->clear_inputs();
    host->run_vectors(1);
    EXPECT_EQ(g_dsp_calls, builds);
    const std::vector<float> corded_want{1.f, 11.f, 1.f, 31.f, 1.f}, lone_want{0.f, 20.f, 20.f, 0.f, 0.f};
    for (size_t v = 0; v < 5; ++v) {
        EXPECT_EQ(vector_value(corded, v), corded_want[v]) << "vector " << v;
        EXPECT_EQ(vector_value(lone, v), lone_want[v]) << "vector " << v;
        EXPECT_EQ(vector_value(src, v), 1.f) << "vector " << v;
        EXPECT_EQ(vector_value(other, v), 1.f) << "vector " << v;
    }
}

// a -> b -> c -> b is a loop of b and c; a, and d that b feeds, run.  A loop
// of one object wired to itself is left out the same way.
TEST_F(HostSignal, ASignalLoopLeavesOnlyItsOwnObjectsOut) {
    t_object* a = make("add~", "1.");
    t_object* b = make("add~", "2.");
    t_object* c = make("add~", "4.");
    t_object* d = make("add~", "8.");
    t_object* self = make("add~", "16.");
    ASSERT_TRUE(host->connect(a, 0, b, 0));
    ASSERT_TRUE(host->connect(b, 0, c, 0));
    ASSERT_TRUE(host->connect(c, 0, b, 0));
    ASSERT_TRUE(host->connect(b, 0, d, 0));
    ASSERT_TRUE(host->connect(self, 0, self, 0));
    for (t_object* x : {a, b, d, self}) host->capture(x, 0);
    host->dsp_start();
    host->run_vectors(1);
    EXPECT_EQ(host_complaints(),
              std::vector<std::string>{"signal loop: these objects are left out of the chain: add~ add~ add~"});
    EXPECT_EQ(vector_value(a, 0), 1.f);
    EXPECT_EQ(vector_value(b, 0), 0.f);
    EXPECT_EQ(vector_value(self, 0), 0.f);
    EXPECT_EQ(vector_value(d, 0), 8.f);   // downstream of the loop: runs on silence
    EXPECT_EQ(g_dsp_calls, 2);
}

// The chain flushes subnormal results to zero, and the caller's mode is back
// once it has run.
TEST_F(HostSignal, TheChainFlushesSubnormalsAndRestoresTheCallersMode) {
    const float tiny = FLT_MIN / 4;   // subnormal
    t_object* x = make("add~", "0.");
    host->set_input(x, 0, std::vector<float>(64, tiny));
    host->capture(x, 0);
    host->dsp_start();
    host->run_vectors(1);
    EXPECT_EQ(vector_value(x, 0), 0.f);
    volatile float a = FLT_MIN, b = 0.25f;
    EXPECT_EQ(a * b, tiny);
    {
        const ChainFloatMode mode;
        EXPECT_EQ(a * b, 0.f);
    }
    EXPECT_EQ(a * b, tiny);
}

}  // namespace
