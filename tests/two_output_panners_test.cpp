// midside~ and cardio2~ through the host: the laws' geometry, the gain inlets,
// midside~'s rate limit, vector sizes and disabled vectors.
#include <cmath>
#include <string>
#include <vector>

#include "orvane/common.h"
#include "test_support.h"

using namespace orvane;
using namespace orvane::test;

namespace {

// An object fed with the constant 1, so that its outlets carry its gains.
struct Rig {
    TestHost& host;
    t_object* x;
    Rig(TestHost& h, const std::string& cls) : host(h), x(make(cls)) {
        // The outlets then carry gain times 1, which is the gain exactly, so the tests can compare
        // samples with the law without any scaling.
        host.set_input(x, 0, std::vector<float>(1 << 20, 1.0f));
        host.capture(x, 0);
        host.capture(x, 1);
    }
    // Reads the newest sample captured, so at least one vector must have run first: back() on an
    // empty vector is undefined.
    float g0() const { return host.captured(x, 0).back(); }
    float g1() const { return host.captured(x, 1).back(); }
};

struct Law {
    float g0, g1;
};
// Expected gains come from the library's own functions, so an exact match with them shows that the
// object passed on the right azimuth, distance and elevation, not that the formula is right. The
// tests with literal numbers or cosines check the formula.
Law law(const std::string& cls, int az, float d, int el) {
    Law l;
    if (cls == "midside~") midside(az, d, el, &l.g0, &l.g1);
    else cardio2(az, d, el, &l.g0, &l.g1);
    return l;
}

using TwoOutputPanners = HostTest;

class TwoOutput : public HostTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(TwoOutput, SilentUntilThePositionArrivesThenTheLawAtOnce) {
    const std::string cls = GetParam();
    Rig r(*host, cls);
    host->dsp_start();
    host->run_vectors(3);
    // The input is already 1 here, so zeros mean that both gains start at 0 until a position comes
    // in.
    for (float s : host->captured(r.x, 0)) ASSERT_EQ(s, 0.f);
    for (float s : host->captured(r.x, 1)) ASSERT_EQ(s, 0.f);
    host->send_bang(r.x, 2);   // d 1, az 0, el 0 from any inlet
    host->run_vectors(1);
    const Law l = law(cls, 0, 1.0f, 0);
    EXPECT_EQ(r.g0(), l.g0);
    EXPECT_EQ(r.g1(), l.g1);
    if (cls == "midside~") {
        EXPECT_EQ(r.g0(), 1.0f);
        EXPECT_EQ(r.g1(), 0.0f);
    } else {
        // 0.70711 is 1/sqrt(2): straight ahead, the two squared gains add up to 1.
        EXPECT_NEAR(r.g0(), 0.70711, 1e-5);
        EXPECT_EQ(r.g0(), r.g1());
    }
}

// "bang" brings the whole position back, the elevation too: after 30 0.8
// 20 the gains are those of azimuth 0, distance 1, elevation 0.
TEST_P(TwoOutput, ABangResetsTheElevationToo) {
    const std::string cls = GetParam();
    Rig r(*host, cls);
    host->dsp_start();
    host->send_atoms(r.x, 1, atoms("30 0.8 20"));
    host->run_vectors(1);
    // Lets midside~'s 30 ms run out, so that the bang below is heard in the very next vector
    // instead of being held.
    host->advance(31);
    const Law raised = law(cls, 0, 1.0f, 20), flat = law(cls, 0, 1.0f, 0);
    // Guards the test itself: if elevation 20 gave the same gains as 0, the checks below would
    // pass even with the elevation left unreset.
    ASSERT_TRUE(raised.g0 != flat.g0 || raised.g1 != flat.g1) << "the elevation shows in the gains";
    host->send_bang(r.x, 1);
    host->run_vectors(1);
    EXPECT_EQ(r.g0(), flat.g0);
    EXPECT_EQ(r.g1(), flat.g1);
}

TEST_P(TwoOutput, PositionInletsAndLists) {
    const std::string cls = GetParam();
    Rig r(*host, cls);
    host->dsp_start();
    // One message and the whole position expected after it. The object is not reset between steps,
    // so their order matters: "0.5" on inlet 2 keeps the azimuth 44 of the step before. Azimuths
    // are cut toward zero (-45.7 gives -45), and an elevation of 1e12 stops at 2147483647, the
    // largest 32-bit int.
    struct Step {
        int inlet;
        std::string atoms;
        int az;
        float d;
        int el;
    };
    // Each step waits out midside~'s 30 ms, so that it applies at once.
    const std::vector<Step> steps = {
        {1, "44.9", 44, 1.0f, 0},          // truncated, not rounded
        {2, "0.5", 44, 0.5f, 0},
        {2, "-1", 44, -1.0f, 0},           // through the listener: az + 180
        {1, "30 0.8 20", 30, 0.8f, 20},
        {1, "-60 0.25", -60, 0.25f, 20},   // el kept
        {1, "-60 x 20", -60, 0.0f, 20},    // a bad atom reads as 0
        {1, "-45.7 1 1e12", -45, 1.0f, 2147483647},
        {0, "90", -45, 1.0f, 2147483647},  // numbers on the signal inlet are ignored
        {0, "1 1 1", -45, 1.0f, 2147483647},
        {2, "1 1 1", -45, 1.0f, 2147483647},
        {1, "30", 30, 1.0f, 2147483647},
    };
    for (const Step& s : steps) {
        host->send_atoms(r.x, s.inlet, atoms(s.atoms));
        host->run_vectors(1);
        const Law l = law(cls, s.az, s.d, s.el);
        EXPECT_EQ(r.g0(), l.g0) << s.inlet << ": " << s.atoms;
        EXPECT_EQ(r.g1(), l.g1) << s.inlet << ": " << s.atoms;
        host->advance(31);
    }
    // Exactly one error for the whole table, from the "x" step. The ignored messages on inlets 0
    // and 2 must add none.
    EXPECT_EQ(errors(), std::vector<std::string>{cls + ":wrong  type of argument (int or float)"});
    host->clear_console();
    // Lists of one, four and no atoms are each refused with the same post, while the table above
    // shows two and three being accepted.
    host->send_list(r.x, 1, atoms("30"));
    host->send_list(r.x, 1, atoms("30 1 0 0"));
    host->send(r.x, 1, "list", {});
    // The post names the class without its "~", as in "midside: coef message", whereas the error
    // above keeps it.
    const std::string complaint = cls.substr(0, cls.size() - 1) + ": coef message --> wrong number (3)";
    EXPECT_EQ(posts(), std::vector<std::string>(3, complaint));
    EXPECT_TRUE(host_complaints().empty());
}

TEST_P(TwoOutput, ProcessesVectorsOfAnySizeAndGoesOnWhileDisabled) {
    const std::string cls = GetParam();
    for (int vs : {1, 16, 64, 256, 2048}) {
        // Each size starts from a fresh host, so the captures hold this pass alone and can be
        // counted as 3 * vs, for instance 6144 samples at 2048.
        host->reset();
        host->set_vectorsize(vs);
        Rig r(*host, cls);
        // Sent before the audio starts, so the gains must hold from the first sample on; the loop
        // below checks them all.
        host->send_list(r.x, 1, atoms("40 1. 0"));
        host->dsp_start();
        host->set_disabled(r.x, true);
        host->run_vectors(3);
        const Law l = law(cls, 40, 1.0f, 0);
        const auto& o0 = host->captured(r.x, 0);
        const auto& o1 = host->captured(r.x, 1);
        ASSERT_EQ(o0.size(), size_t(3 * vs));
        for (size_t i = 0; i < o0.size(); ++i) {
            ASSERT_EQ(o0[i], l.g0) << vs << " " << i;
            ASSERT_EQ(o1[i], l.g1) << vs << " " << i;
        }
    }
}

TEST_P(TwoOutput, AssistTextsAndBanner) {
    const std::string cls = GetParam();
    t_object* x = make(cls);
    EXPECT_EQ(load_posts(cls), std::vector<std::string>{"- Orvane~ extern lib : " + cls + " -"});
    ASSERT_EQ(host->inlet_count(x), 3);
    EXPECT_TRUE(host->inlet_is_signal(x, 0));
    EXPECT_FALSE(host->inlet_is_signal(x, 1));
    EXPECT_EQ(host->assist(x, false, 0), "in");
    EXPECT_EQ(host->assist(x, false, 1), "Az [Dist[El]]");
    EXPECT_EQ(host->assist(x, false, 2), "Dist");
    EXPECT_EQ(host->assist(x, true, 0), cls == "midside~" ? "M" : "L");
    EXPECT_EQ(host->assist(x, true, 1), cls == "midside~" ? "S" : "R");
    EXPECT_EQ(host->assist(x, true, 2), "");
}

// GoogleTest allows only letters, digits and underscores in these names, so the final "~" is
// dropped.
INSTANTIATE_TEST_SUITE_P(Members, TwoOutput, ::testing::Values("midside~", "cardio2~"), [](const auto& param_info) {
    std::string s = param_info.param;
    s.pop_back();
    return s;
});

// A source on the loudspeaker circle puts (mid, side) on the circle of radius
// 1/2 about (1/2, 0); through the listener, the opposite direction.
TEST_F(TwoOutputPanners, MidsideOfASourceOnTheCircleLiesOnTheCircle) {
    Rig r(*host, "midside~");
    host->dsp_start();
    for (int az = -180; az <= 180; ++az) {
        host->send_int(r.x, 1, az);
        host->run_vectors(1);
        const double m = r.g0(), s = r.g1();
        // At azimuth 90, for example, mid and side are both 0.5, and 0 + 0.25 gives 0.25. The side
        // is squared, so its sign is not checked here.
        EXPECT_NEAR((m - 0.5) * (m - 0.5) + s * s, 0.25, 2e-7) << az;
        EXPECT_NEAR(m, 0.5 * (1 + std::cos(az * M_PI / 180)), 1e-6) << az;
        host->advance(31);
    }
    // The distance applies at once and starts a new 30 ms interval; the azimuth falls inside it
    // and is heard only after the advance. Distance -1 turns 60 into 240, so mid is 0.5 * (1 -
    // 0.5) = 0.25.
    host->send_int(r.x, 2, -1);
    host->send_int(r.x, 1, 60);
    host->advance(31);
    EXPECT_NEAR(r.g0(), 0.5 * (1 + std::cos(240 * M_PI / 180)), 1e-6);
}

TEST_F(TwoOutputPanners, Cardio2IsMirrorSymmetric) {
    Rig a(*host, "cardio2~");
    Rig b(*host, "cardio2~");
    host->dsp_start();
    for (float d : {1.0f, 0.5f, 0.0f, -0.5f})
        for (int el : {0, 30})
            for (int az = -180; az <= 180; az += 3) {
                host->send_list(a.x, 1, {make_long(az), make_float(d), make_long(el)});
                host->send_list(b.x, 1, {make_long(-az), make_float(d), make_long(el)});
                host->run_vectors(1);
                ASSERT_NEAR(a.g0(), b.g1(), 1e-6) << az << " " << d << " " << el;
                ASSERT_NEAR(a.g1(), b.g0(), 1e-6) << az << " " << d << " " << el;
                // At negative distances azimuths 30 and -30 turn into 210 and 150, no longer exact
                // negatives of each other, so rounding may differ and only the tolerance above
                // applies.
                if (d >= 0) {
                    ASSERT_EQ(a.g0(), b.g1()) << "exactly, in front of the listener";
                }
            }
    host->send_list(a.x, 1, atoms("45 1. 0"));
    host->run_vectors(1);
    // These are 2 * (sqrt(2) - 1) and sqrt(2) - 1: at 45 degrees the left gain is twice the right
    // one.
    EXPECT_NEAR(a.g0(), 0.82842, 1e-5);
    EXPECT_NEAR(a.g1(), 0.41421, 1e-5);
}

// The first change goes out at once, later ones within 30 ms once at its end.
TEST_F(TwoOutputPanners, MidsideAppliesABurstOfPositionsAsTheFirstThenTheLast) {
    Rig r(*host, "midside~");
    host->dsp_start();
    host->run_vectors(1);
    const double t0 = host->now();
    host->send_int(r.x, 1, 10);
    // Both calls are scheduled before any time passes and fall within the interval opened by
    // azimuth 10. Azimuth 20 is replaced by 30 before it can be heard.
    host->at(t0 + 4, [&] { host->send_int(r.x, 1, 20); });
    host->at(t0 + 8, [&] { host->send_int(r.x, 1, 30); });
    host->run_vectors(1);
    EXPECT_EQ(r.g0(), law("midside~", 10, 1, 0).g0);
    host->advance(27);
    // Makes sure that the vector plus 27 ms still lies inside the interval; otherwise the check
    // below would prove nothing about holding.
    EXPECT_LT(host->now(), t0 + 30);
    EXPECT_EQ(r.g0(), law("midside~", 10, 1, 0).g0) << "held for the 30 ms";
    host->advance(4);
    EXPECT_EQ(r.g0(), law("midside~", 30, 1, 0).g0) << "the last of the burst at its end";
    EXPECT_EQ(r.g1(), law("midside~", 30, 1, 0).g1);
    // Quiet for a whole interval: the next change applies at once again.
    host->advance(61);
    host->send_int(r.x, 1, 90);
    host->run_vectors(1);
    EXPECT_EQ(r.g0(), 0.5f);
    EXPECT_EQ(r.g1(), 0.5f);
}

TEST_F(TwoOutputPanners, MidsideFreedWithAChangePendingLeavesNothingBehind) {
    Rig r(*host, "midside~");
    host->dsp_start();
    host->send_int(r.x, 1, 10);
    // The first azimuth applies at once, so this one is still waiting when the object is freed.
    // Advancing 100 ms goes well past the moment it was due, and a timer left behind would then
    // act on a freed object.
    host->send_int(r.x, 1, 20);
    ASSERT_TRUE(host->free(r.x));
    host->advance(100);
    EXPECT_TRUE(host_complaints().empty());
}

}  // namespace
