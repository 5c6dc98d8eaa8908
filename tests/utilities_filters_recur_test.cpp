// The switching recursive filters through the host (recur6~, recur12~,
// recur20~): a new list at once with cleared memories, the response against a
// double-precision cascade, the anti-denormal constant of each member,
// refusals, disabled vectors.
#include <cfloat>
#include <cmath>
#include <limits>

#include "utilities_filters_support.h"

using namespace filters_test;

namespace {

struct Member {
    std::string cls;
    std::string who;
    int sections;
    bool constant;   // section 1 adds 1e-37 to the gained input
    std::string banner;
    int count() const { return 1 + 4 * sections; }
};
void PrintTo(const Member& m, std::ostream* os) { *os << m.cls; }

const std::vector<Member> members = {
    {"recur6~", "recur6", 3, true, "- Orvane~ extern lib : recur6~ -"},
    {"recur12~", "recur12", 6, false, "- Orvane~ extern lib : recur12~ -"},
    {"recur20~", "recur20", 10, true, "- Orvane~ extern lib : recur20~ -"},
};

std::string list_of(const Cascade& c) { return coef_list(c, true); }
Cascade random_cascade(const Member& m, uint32_t seed) { return filters_test::random_cascade(m.sections, true, 0.6, seed); }

// Section 1's input with the member's constant; the unity sections after it
// pass it on exactly.
float through(const Member& m, float u) { return m.constant ? float(double(u) + 1e-37) : u; }

class Recur : public ::testing::TestWithParam<Member> {
protected:
    void SetUp() override { h = &fresh_host(); }
    TestHost* h = nullptr;
};

TEST_P(Recur, AFreshObjectPassesItsInput) {
    const Member& m = GetParam();
    Rig r(*h, m.cls);
    h->dsp_start();
    const std::vector<float> in = noise(512, 1);
    const std::vector<float> out = r.run(in);
    for (size_t i = 0; i < in.size(); ++i) ASSERT_EQ(out[i], through(m, in[i])) << i;
}

// Silence feeds section 1 the constant on every sample, except in recur12~.
TEST_P(Recur, SilenceGivesTheConstantOrExactZeros) {
    const Member& m = GetParam();
    Rig r(*h, m.cls);
    h->dsp_start();
    for (float v : r.silence(256)) ASSERT_EQ(v, m.constant ? float(1e-37) : 0.f);
}

// Gain 0.5 and nothing else halves the signal from the next vector on.
TEST_P(Recur, AListTakesEffectAtTheNextVector) {
    const Member& m = GetParam();
    Rig r(*h, m.cls);
    h->dsp_start();
    r.run(noise(64, 2));
    Cascade half;
    half.gain = 0.5;
    half.s.resize(size_t(m.sections));
    r.send_list(list_of(half));
    const std::vector<float> in = noise(256, 3);
    const std::vector<float> out = r.run(in);
    for (size_t i = 0; i < in.size(); ++i) ASSERT_EQ(out[i], through(m, 0.5f * in[i])) << i;
}

// From the vector after the list, noise through the object matches a
// double-precision cascade started from rest, even after the filter ran: the
// same list again still restarts the filter from rest.
TEST_P(Recur, MatchesADoublePrecisionCascadeFromRest) {
    const Member& m = GetParam();
    Rig r(*h, m.cls);
    h->dsp_start();
    const Cascade c = random_cascade(m, 7);
    const std::vector<float> in = noise(2 * 4096, 10);
    r.stream(in);
    r.send_list(list_of(c));
    for (int round = 0; round < 2; ++round) {
        if (round == 1) r.send_list(list_of(c));
        Cascade ref = c;
        const std::vector<float> out = r.take(4096);
        std::vector<double> want;
        for (size_t i = 0; i < 4096; ++i) want.push_back(ref.step(in[size_t(round) * 4096 + i]));
        EXPECT_LT(relative_error(out, want), 2e-5) << "round " << round;
    }
}

// Disabled: zeros on every vector; enabled again, the memories start at zero.
TEST_P(Recur, DisabledVectorsAreSilentAndClearTheMemories) {
    const Member& m = GetParam();
    Rig r(*h, m.cls);
    h->dsp_start();
    Cascade ref = random_cascade(m, 8);
    r.send_list(list_of(ref));
    const std::vector<float> in = noise(1024 + 192 + 2048, 4);
    r.stream(in);
    r.take(1024);
    h->set_disabled(r.x, true);
    for (float v : r.take(192)) ASSERT_EQ(v, 0.f);
    h->set_disabled(r.x, false);
    const std::vector<float> out = r.take(2048);
    std::vector<double> want;
    for (size_t i = 1024 + 192; i < in.size(); ++i) want.push_back(ref.step(in[i]));
    EXPECT_LT(relative_error(out, want), 2e-5);
}

// Unstable sections are applied as sent; the output saturates at the largest
// float, and a stable list afterwards brings the filter back at once.
TEST_P(Recur, AnUnstableListIsTakenAndTheOutputStaysFinite) {
    const Member& m = GetParam();
    Rig r(*h, m.cls);
    h->dsp_start();
    Cascade c;
    c.s.resize(size_t(m.sections));
    c.s.back().a1 = -2.5;
    c.s.back().a2 = 1.5;
    h->clear_console();
    r.send_list(list_of(c));
    EXPECT_TRUE(posts().empty());
    r.stream(noise(44100 / 64 * 64 + 1024, 8));
    const std::vector<float> out = r.take(44100 / 64 * 64);
    for (float v : out) ASSERT_TRUE(std::isfinite(v));
    EXPECT_EQ(peak(out, 64), FLT_MAX);
    r.send_list(list_of(random_cascade(m, 2)));
    EXPECT_LT(peak(r.take(1024), 1024), 1e3);
}

TEST_P(Recur, RefusedListsPostTheirLinesAndChangeNothing) {
    const Member& m = GetParam();
    Rig r(*h, m.cls);
    h->dsp_start();
    const std::string count = "\xA5" + m.who + ": coef message --> wrong number (" + std::to_string(m.count()) + ") ";
    const std::string type = "\xA5" + m.who + ": coef message --> wrong  type of argument (float)";
    const std::string value = "\xA5" + m.who + ": coef message --> wrong value (finite float)";
    const std::vector<t_atom> good(size_t(m.count()), make_float(0.25f));
    auto with = [&](size_t k, t_atom a) {
        std::vector<t_atom> v = good;
        v[k] = a;
        return v;
    };
    const std::vector<std::pair<std::vector<t_atom>, std::string>> cases = {
        {std::vector<t_atom>(size_t(m.count() - 1), make_float(0.25f)), count},
        {std::vector<t_atom>(size_t(m.count() + 1), make_float(0.25f)), count},
        {{}, count},
        {with(5, make_long(0)), type},
        {with(0, make_sym("g")), type},
        {with(size_t(m.count() - 1), make_float(std::numeric_limits<float>::quiet_NaN())), value},
    };
    for (const auto& [list, line] : cases) {
        h->clear_console();
        h->send(r.x, 1, "list", list);
        EXPECT_EQ(posts(), std::vector<std::string>{line}) << atoms_to_text(list);
    }
    h->clear_console();
    h->send(r.x, 0, "list", good);   // the left inlet takes lists too
    EXPECT_TRUE(posts().empty());
    EXPECT_EQ(h->assist(r.x, false, 1), "coef list (" + std::to_string(m.count()) + " float)");
}

TEST_P(Recur, BannerAndHelpTexts) {
    const Member& m = GetParam();
    t_object* x = make(m.cls);
    EXPECT_EQ(load_posts(m.cls), (std::vector<std::string>{m.banner}));
    EXPECT_EQ(h->assist(x, false, 0), "Input signal");
    EXPECT_EQ(h->assist(x, false, 1), "coef list (" + std::to_string(m.count()) + " float)");
    EXPECT_EQ(h->assist(x, true, 0), "Output signal");
}

INSTANTIATE_TEST_SUITE_P(Members, Recur, ::testing::ValuesIn(members));

}  // namespace
