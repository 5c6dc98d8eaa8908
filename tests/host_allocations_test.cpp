// Messages on their way allocate nothing once the host's scratch memory,
// queues and records have grown to what the patch needs: heap calls are
// counted with the test harness's allocation interposer over many messages,
// after a few to warm up, with outlet recording off (a recording keeps every
// message).
#include <string>
#include <vector>

#include "orvane/alloc_counter.h"
#include "orvane/app/host_classes.h"
#include "orvane/host.h"
#include "test_support.h"

using namespace orvane;
using namespace orvane::test;

namespace {

long g_handled = 0;   // handler calls, so that a case shows it did its work

// taker: inlet 1 takes ints (in1), 2 floats (ft2), 3 renames to "freq", 4 is
// a proxy.  A float or a list through inlet 0 goes on through the outlet;
// "arm" starts a clock that, 5 ms on, schedules a call with two atoms 1 ms
// later and defers another.
struct t_taker {
    t_object ob;
    long inlet;   // written by the proxy
    void* out;
    t_clock* clock;
};
t_class* taker_class;

void taker_called(t_taker*, t_symbol*, long, t_atom*) { ++g_handled; }

void taker_tick(t_taker* x) {
    t_atom a[2];
    atom_setlong(&a[0], 1);
    atom_setfloat(&a[1], 2.5);
    schedule_delay(x, taker_called, 1, gensym("later"), 2, a);
    defer(x, taker_called, nullptr, 1, a);
    ++g_handled;
}

void taker_main() {
    setup(&taker_class, +[]() -> void* {
        auto* x = static_cast<t_taker*>(newobject(taker_class));
        proxy_new(x, 4, &x->inlet);
        inlet_new(x, "freq");
        floatin(x, 2);
        intin(x, 1);
        x->out = outlet_new(x, nullptr);
        x->clock = clock_new(x, taker_tick);
        return x;
    }, +[](t_taker* x) { freeobject(x->clock); }, sizeof(t_taker), nullptr, A_NOTHING);
    addfloat(+[](t_taker* x, double f) {
        ++g_handled;
        if (x->inlet == 0) outlet_float(x->out, f);
    });
    addmess(+[](t_taker* x, t_symbol* s, long argc, t_atom* argv) {
        ++g_handled;
        if (x->inlet == 0) outlet_list(x->out, s, argc, argv);
    }, "list", A_GIMME, 0);
    addinx(+[](t_taker*, long) { ++g_handled; }, 1);
    addftx(+[](t_taker*, double) { ++g_handled; }, 2);
    addmess(taker_called, "freq", A_GIMME, 0);
    addmess(+[](t_taker* x) { clock_delay(x->clock, 5); }, "arm", 0);
}

// crowd: six proxies, each writing its own place, so that a message through
// inlet 0 has six places to clear and give back.
struct t_crowd {
    t_object ob;
    long inlets[6];
};
t_class* crowd_class;

void crowd_main() {
    setup(&crowd_class, +[]() -> void* {
        auto* x = static_cast<t_crowd*>(newobject(crowd_class));
        for (long k = 0; k < 6; ++k) proxy_new(x, k + 1, &x->inlets[k]);
        return x;
    }, nullptr, sizeof(t_crowd), nullptr, A_NOTHING);
    addfloat(+[](t_crowd*, double) { ++g_handled; });
}

// A patch, and one message into it with all it causes.
struct Case {
    const char* name;
    std::vector<t_object*> (*build)();
    void (*message)(TestHost& h, const std::vector<t_object*>& x, int k);
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::vector<t_object*> one_taker() { return {make("taker")}; }
std::vector<t_object*> one_crowd() { return {make("crowd")}; }

// One taker whose outlet feeds three more.
std::vector<t_object*> fan_out() {
    std::vector<t_object*> x{make("taker"), make("taker"), make("taker"), make("taker")};
    for (size_t k = 1; k < x.size(); ++k) EXPECT_TRUE(TestHost::get().connect(x[0], 0, x[k], 0));
    return x;
}

// The demo scene's source: positioner_ext -> sqxy -> rect8 -> pack -> rect8~.
std::vector<t_object*> position_road() {
    app::register_host_classes();
    TestHost& h = TestHost::get();
    std::vector<t_object*> x{make("positioner_ext"), make("sqxy"), make("rect8"),
                             make("pack", "0. 0. 0. 0. 0. 0. 0. 0."), make("rect8~")};
    bool ok = h.connect(x[0], 0, x[1], 0) && h.connect(x[1], 1, x[2], 1) && h.connect(x[1], 0, x[2], 0) &&
              h.connect(x[3], 0, x[4], 9);
    for (int k = 0; k < 8; ++k) ok = ok && h.connect(x[2], k, x[3], k);
    EXPECT_TRUE(ok);
    return x;
}

const std::vector<t_atom> kFloat{make_float(0.25f)};
const std::vector<t_atom> kInt{make_long(7)};
const std::vector<t_atom> kList{make_long(1), make_float(2.f), make_sym("three")};

class MessageAllocations : public HostTest, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override {
        HostTest::SetUp();
        host->add_host_class("taker", taker_main);
        host->add_host_class("crowd", crowd_main);
        host->set_message_recording(false);
    }
    void TearDown() override {
        host->set_message_recording(true);
        HostTest::TearDown();
    }
};

TEST_P(MessageAllocations, NoneOnceWarm) {
    if (!torture::alloc_counter_available()) GTEST_SKIP() << "no counting allocator in this build";
    const Case& c = GetParam();
    const std::vector<t_object*> x = c.build();
    for (int k = 0; k < 50; ++k) c.message(*host, x, k);
    g_handled = 0;
    const long before = torture::every_allocation();
    torture::count_every_allocation(true);
    for (int k = 0; k < 200; ++k) c.message(*host, x, k);
    torture::count_every_allocation(false);
    EXPECT_EQ(torture::every_allocation() - before, 0);
    if (c.build != position_road) {
        EXPECT_GE(g_handled, 200);
    }
    EXPECT_TRUE(host_complaints().empty()) << host_complaints().front();
    EXPECT_TRUE(posts_after_load().empty()) << posts_after_load().front();
}

INSTANTIATE_TEST_SUITE_P(
    Messages, MessageAllocations,
    ::testing::Values(
        Case{"a float fanned out to three receivers", fan_out,
             [](TestHost& h, const std::vector<t_object*>& x, int) { h.send(x[0], 0, "float", kFloat); }},
        Case{"a float into an object with six proxies", one_crowd,
             [](TestHost& h, const std::vector<t_object*>& x, int) { h.send(x[0], 0, "float", kFloat); }},
        Case{"a list through a proxy", one_taker,
             [](TestHost& h, const std::vector<t_object*>& x, int) { h.send(x[0], 4, "list", kList); }},
        Case{"a word into a typed inlet", one_taker,
             [](TestHost& h, const std::vector<t_object*>& x, int) { h.send(x[0], 3, "lo", kFloat); }},
        Case{"numbers into int and float inlets", one_taker,
             [](TestHost& h, const std::vector<t_object*>& x, int) {
                 h.send(x[0], 1, "int", kInt);
                 h.send(x[0], 2, "float", kFloat);
             }},
        Case{"a clock, a scheduled call and a deferred one", one_taker,
             [](TestHost& h, const std::vector<t_object*>& x, int) {
                 h.send(x[0], 0, "arm");
                 h.advance(10);
             }},
        Case{"a position through the demo scene's road", position_road,
             [](TestHost& h, const std::vector<t_object*>& x, int k) {
                 static const std::vector<std::vector<t_atom>> az = [] {
                     std::vector<std::vector<t_atom>> v;
                     for (int a = -180; a < 180; a += 7) v.push_back({make_long(a), make_float(0.7f)});
                     return v;
                 }();
                 h.send(x[0], 0, "Az", az[size_t(k) % az.size()]);
                 h.advance(31);
             }}));

// An allocation that fails anywhere in the host, its own records included,
// leaves the host as it was: the failure comes out of the call as
// std::bad_alloc (or a creation that returns no object), and the next call
// finds the host whole.  Each case fails the first allocation, then the
// second, and so on, until the call goes through.

// sturdy: a record, a proxy, an outlet and a clock; gives up when its record
// can't be had.
struct t_sturdy {
    t_object ob;
    long inlet;
    t_clock* clock;
};
t_class* sturdy_class;

void sturdy_main() {
    setup(&sturdy_class, +[]() -> void* {
        auto* x = static_cast<t_sturdy*>(newobject(sturdy_class));
        if (!x) return nullptr;
        proxy_new(x, 1, &x->inlet);
        outlet_new(x, nullptr);
        x->clock = clock_new(x, +[](t_sturdy*) {});
        return x;
    }, +[](t_sturdy* x) { freeobject(x->clock); }, sizeof(t_sturdy), nullptr, A_NOTHING);
}

// one~: writes ones; "probe" posts the rate the host gives and asks for a
// perform routine, which only a dsp routine may add.
struct t_one {
    t_pxobject ob;
};
t_class* one_class;

t_int* one_perform(t_int* w) {
    auto* out = reinterpret_cast<t_sample*>(w[1]);
    for (long i = 0; i < long(w[2]); ++i) out[i] = 1.f;
    return w + 3;
}

void one_main() {
    setup(&one_class, +[]() -> void* {
        auto* x = static_cast<t_one*>(newobject(one_class));
        if (!x) return nullptr;
        z_dsp_setup(&x->ob, 1);
        outlet_new(x, "signal");
        return x;
    }, z_dsp_free, sizeof(t_one), nullptr, A_NOTHING);
    addmess(+[](t_one*, t_signal** sp, short*) { dsp_add(one_perform, 2, sp[1]->s_vec, sp[1]->s_n); }, "dsp", A_CANT,
            0);
    addmess(+[](t_one*) {
        post("rate %g", double(sys_getsr()));
        dsp_add(one_perform, 0);
    }, "probe", 0);
    z_add_signalmethod();
}

class FailedAllocations : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        if (!torture::alloc_counter_available()) GTEST_SKIP() << "allocations can't be interposed here";
        host->add_host_class("sturdy", sturdy_main);
        host->add_host_class("one~", one_main);
        ASSERT_TRUE(host->load_class("sturdy"));
        ASSERT_TRUE(host->load_class("one~"));
    }
    void TearDown() override {
        torture::fail_allocation(0);
        HostTest::TearDown();
    }
};

TEST_F(FailedAllocations, ACreationLeavesTheHostAsItWas) {
    t_object* before = make("sturdy");
    const std::vector<t_object*> objects = host->objects();
    t_object* made = nullptr;
    int failures = 0;
    for (long n = 1; !made && n < 1000; ++n) {
        torture::fail_allocation(n);
        try {
            made = host->create("sturdy");
        } catch (const std::bad_alloc&) {
        }
        torture::fail_allocation(0);
        if (made) break;
        ++failures;
        EXPECT_EQ(host->objects(), objects) << "allocation " << n;
    }
    ASSERT_NE(made, nullptr);
    EXPECT_GT(failures, 3);
    EXPECT_EQ(host->objects(), (std::vector<t_object*>{before, made}));
    EXPECT_EQ(host->inlet_count(made), 2);
    EXPECT_EQ(host->outlet_count(made), 1);
    EXPECT_TRUE(host->free(made));
    EXPECT_EQ(host->objects(), objects);
}

TEST_F(FailedAllocations, AChainBuildLeavesNoBuildUnderWay) {
    // In a chain of twice the main rate, so that a build left under way
    // would give its rate to a handler.
    const int fast = host->add_chain(2, 1);
    t_object* x = make("one~");
    ASSERT_TRUE(host->set_chain(x, fast));
    host->dsp_start();
    bool ran = false;
    int failures = 0;
    for (long n = 1; !ran && n < 1000; ++n) {
        torture::fail_allocation(n);
        try {
            host->run_vectors(1);
            ran = true;
        } catch (const std::bad_alloc&) {
        }
        torture::fail_allocation(0);
        if (ran) break;
        ++failures;
        host->clear_console();
        host->send(x, 0, "probe");
        EXPECT_EQ(host->console_texts(Channel::post), std::vector<std::string>{"rate 44100"}) << "allocation " << n;
        EXPECT_EQ(host_complaints(), std::vector<std::string>{"dsp_add outside a dsp routine"}) << "allocation " << n;
    }
    ASSERT_TRUE(ran);
    EXPECT_GT(failures, 3);
    host->capture(x, 0);
    host->run_vectors(1);
    EXPECT_EQ(host->captured(x, 0), std::vector<float>(128, 1.f));
}

}  // namespace
