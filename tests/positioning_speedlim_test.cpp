// The rate limiter and the staggered output on their own, through two small
// classes compiled into this program: "limited" sends its stored value through
// a limiter, "staggered" sends three position lists through the staggered
// output (with or without a limiter).
#include <cmath>
#include <string>
#include <vector>

#include "orvane/common.h"
#include "test_support.h"

using namespace orvane;
using namespace orvane::test;

namespace {

// ---------------------------------------------------------------------------
// "limited": a float stores the value and starts the limiter; the emit action
// sends the value stored at that moment.

struct t_limited {
    t_object ob;
    float value;
    void* out;
    speedlim_state limiter;
};
t_class* limited_class;

void limited_emit(void* p) {
    auto* x = static_cast<t_limited*>(p);
    outlet_float(x->out, x->value);
}
void limited_tick(t_limited* x) { speedlim_tick(&x->limiter, x, limited_emit); }
void* limited_new() {
    auto* x = static_cast<t_limited*>(newobject(limited_class));
    x->out = floatout(x);
    speedlim_new(&x->limiter, x, limited_tick, 30.0);
    return x;
}
void limited_free(t_limited* x) { speedlim_free(&x->limiter); }
void limited_float(t_limited* x, double f) {
    x->value = float(f);
    start_clock(&x->limiter, x, limited_emit);
}
void limited_main() {
    setup(&limited_class, limited_new, limited_free, sizeof(t_limited), nullptr, A_NOTHING);
    addfloat(limited_float);
}

// ---------------------------------------------------------------------------
// "staggered": "set k az dist el" writes image k (radians); "emit w" runs the
// emit action with half-width w at once; "change" starts it through the
// limiter with half-width 0.

struct t_staggered {
    t_object ob;
    speedlim_state limiter;
    staggered_output output;
};
t_class* staggered_class;

void staggered_probe_emit(void* p) { staggered_emit(&static_cast<t_staggered*>(p)->output, 0.0f); }
void staggered_probe_tick(t_staggered* x) { speedlim_tick(&x->limiter, x, staggered_probe_emit); }
void* staggered_probe_new() {
    auto* x = static_cast<t_staggered*>(newobject(staggered_class));
    void* right = listout(x);
    void* left = listout(x);
    void* centre = listout(x);
    staggered_new(&x->output, centre, left, right, 1.0f);
    speedlim_new(&x->limiter, x, staggered_probe_tick, 30.0);
    return x;
}
void staggered_probe_free(t_staggered* x) {
    speedlim_free(&x->limiter);
    staggered_free(&x->output);
}
void staggered_probe_set(t_staggered* x, t_symbol*, long argc, t_atom* argv) {
    if (argc != 4) return;
    const int k = int(argv[0].a_w.w_long);
    if (k < 0 || k >= STAGGER_IMAGES) return;
    x->output.image[k] = {argv[1].a_w.w_float, argv[2].a_w.w_float, argv[3].a_w.w_float};
}
void staggered_probe_emit_now(t_staggered* x, double w) { staggered_emit(&x->output, float(w)); }
void staggered_probe_change(t_staggered* x) { start_clock(&x->limiter, x, staggered_probe_emit); }
void staggered_main() {
    setup(&staggered_class, staggered_probe_new, staggered_probe_free, sizeof(t_staggered),
          nullptr, A_NOTHING);
    addmess(staggered_probe_set, "set", A_GIMME, 0);
    addmess(staggered_probe_emit_now, "emit", A_FLOAT, 0);
    addmess(staggered_probe_change, "change", A_NOTHING);
}

class Speedlim : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        host->add_host_class("limited", limited_main);
        host->add_host_class("staggered", staggered_main);
    }
    // (time, value) of every float the object sent.
    std::vector<std::pair<double, double>> sent(t_object* x) {
        std::vector<std::pair<double, double>> v;
        for (const auto& m : host->messages_from(x)) v.push_back({m.time, numbers(m).at(0)});
        return v;
    }
    void change_at(t_object* x, double ms, float value) {
        host->at(ms, [=, this] { host->send_float(x, 0, value); });
    }
};

using Sent = std::vector<std::pair<double, double>>;

TEST_F(Speedlim, ChangesAt0And5And40LeaveAt0And30And60) {
    t_object* x = make("limited");
    change_at(x, 0, 1);
    change_at(x, 5, 2);
    change_at(x, 40, 3);
    host->advance(200);
    EXPECT_EQ(sent(x), (Sent{{0, 1}, {30, 2}, {60, 3}}));
}

TEST_F(Speedlim, ABurstGivesItsFirstAndItsLastValue) {
    t_object* x = make("limited");
    for (int k = 0; k < 10; ++k) change_at(x, 2.5 * k, float(k));
    host->advance(200);
    EXPECT_EQ(sent(x), (Sent{{0, 0}, {30, 9}}));
}

TEST_F(Speedlim, OneIdleIntervalMakesItReadyAgain) {
    t_object* x = make("limited");
    change_at(x, 0, 1);      // interval to 30, which ends with nothing pending
    change_at(x, 45, 2);     // ready again: at once, interval to 75
    change_at(x, 50, 3);     // pending until 75; interval to 105
    change_at(x, 140, 4);    // the tick at 105 found nothing: at once
    host->advance(200);
    EXPECT_EQ(sent(x), (Sent{{0, 1}, {45, 2}, {75, 3}, {140, 4}}));
}

TEST_F(Speedlim, AChangeDuringTheEmissionItselfDoesNotKeepTheLimiterGoing) {
    // The float outlet loops back into the object: each emission stores a new
    // value while it runs.
    t_object* x = make("limited");
    static t_class* loop_class;
    host->add_host_class("plus1", [] {
        struct t_plus1 {
            t_object ob;
            void* out;
        };
        setup(&loop_class, +[]() -> void* {
            auto* p = static_cast<t_plus1*>(newobject(loop_class));
            p->out = floatout(p);
            return p;
        }, nullptr, sizeof(t_plus1), nullptr, A_NOTHING);
        addfloat(+[](t_plus1* p, double f) {
            if (f < 100) outlet_float(p->out, f + 1);
        });
    });
    t_object* loop = make("plus1");
    host->connect(x, 0, loop, 0);
    host->connect(loop, 0, x, 0);
    change_at(x, 0, 1);
    change_at(x, 10, 50);
    host->advance(300);
    EXPECT_EQ(sent(x), (Sent{{0, 1}, {30, 50}}));
}

// ---------------------------------------------------------------------------

struct Leaving {
    double time;
    int outlet;
    std::vector<double> list;
};
std::vector<Leaving> lists(TestHost& h, t_object* x) {
    std::vector<Leaving> v;
    for (const auto& m : h.messages_from(x)) {
        EXPECT_EQ(m.selector, "list");
        v.push_back({m.time, m.outlet, numbers(m)});
    }
    return v;
}

TEST_F(Speedlim, CentreLeftAndRightLeave0And10And20msApartInThatOrder) {
    t_object* x = make("staggered");
    host->at(3, [&] {
        host->send(x, 0, "set", {make_long(0), make_float(0), make_float(1), make_float(0)});
        host->send(x, 0, "emit", {make_float(float(M_PI / 6))});
    });
    host->advance(50);
    const auto v = lists(*host, x);
    ASSERT_EQ(v.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(v[size_t(k)].time, 3 + 10 * k);
        EXPECT_EQ(v[size_t(k)].outlet, k);
        ASSERT_EQ(v[size_t(k)].list.size(), 3u);
    }
    EXPECT_EQ(v[0].list, (std::vector<double>{0, 1, 0}));
    EXPECT_NEAR(v[1].list[0], 30, 1e-4);
    EXPECT_NEAR(v[2].list[0], -30, 1e-4);
    EXPECT_NEAR(v[1].list[1], 1, 1e-6);
}

TEST_F(Speedlim, EachListCarriesTheValuesStoredWhenItLeaves) {
    t_object* x = make("staggered");
    host->send(x, 0, "emit", {make_float(0)});
    // Before any of them left: the centre send reads the newer centre.
    host->send(x, 0, "set", {make_long(0), make_float(float(M_PI / 2)), make_float(-1), make_float(0)});
    // After the centre left and before the right one does.
    host->at(15, [&] {
        host->send(x, 0, "set", {make_long(2), make_float(float(-M_PI / 2)), make_float(0.25f), make_float(0)});
    });
    host->advance(50);
    const auto v = lists(*host, x);
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[0].list, (std::vector<double>{90, -1, 0}));   // pi/2 as 90.0 exactly; -1 as -1.0
    EXPECT_EQ(v[1].list, (std::vector<double>{0, 1, 0}));     // the spread of the centre at emission time
    EXPECT_EQ(v[2].list, (std::vector<double>{-90, 0.25, 0}));
}

TEST_F(Speedlim, TimingTableThroughTheLimiterAndTheStaggeredSends) {
    t_object* x = make("staggered");
    for (double t : {0.0, 5.0, 40.0}) host->at(t, [&] { host->send(x, 0, "change"); });
    host->advance(200);
    std::vector<std::pair<double, int>> got;
    for (const auto& l : lists(*host, x)) got.push_back({l.time, l.outlet});
    EXPECT_EQ(got, (std::vector<std::pair<double, int>>{
                       {0, 0}, {10, 1}, {20, 2}, {30, 0}, {40, 1}, {50, 2}, {60, 0}, {70, 1}, {80, 2}}));
}

TEST_F(Speedlim, EmissionsWithoutTheLimiterEachSendTheirThreeLists) {
    t_object* x = make("staggered");
    host->send(x, 0, "emit", {make_float(0)});
    host->at(0.5, [&] { host->send(x, 0, "emit", {make_float(0)}); });
    host->advance(50);
    std::vector<std::pair<double, int>> got;
    for (const auto& l : lists(*host, x)) got.push_back({l.time, l.outlet});
    EXPECT_EQ(got, (std::vector<std::pair<double, int>>{
                       {0, 0}, {0.5, 0}, {10, 1}, {10.5, 1}, {20, 2}, {20.5, 2}}));
}

TEST_F(Speedlim, BeyondItsDepthAnEmissionTakesOverTheOldestSends) {
    t_object* x = make("staggered");
    for (int k = 0; k < STAGGER_DEPTH + 2; ++k)
        host->at(k, [&] { host->send(x, 0, "emit", {make_float(0)}); });
    host->advance(100);
    const auto v = lists(*host, x);
    // Emissions 0 and 1 lost their side lists to emissions 8 and 9; every
    // other emission sent all three.
    int per_outlet[3] = {0, 0, 0};
    for (const auto& l : v) per_outlet[l.outlet]++;
    EXPECT_EQ(per_outlet[0], STAGGER_DEPTH + 2);
    EXPECT_EQ(per_outlet[1], STAGGER_DEPTH);
    EXPECT_EQ(per_outlet[2], STAGGER_DEPTH);
}

TEST_F(Speedlim, FreeingTheOwnerCancelsWhatIsStillOnItsWay) {
    t_object* x = make("staggered");
    t_object* y = make("staggered");
    host->send(x, 0, "change");
    host->send(y, 0, "change");
    host->at(5, [&] { host->free(x); });
    host->advance(100);
    EXPECT_EQ(host->messages_from(y).size(), 3u);
    ASSERT_EQ(host->messages().size(), 4u);   // x's centre left before it was freed
    EXPECT_TRUE(host_complaints().empty());
}

}  // namespace
