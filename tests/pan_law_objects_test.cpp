// The control pan laws through the host: rect4 ... rect12, linpair, split3.
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "orvane/common.h"
#include "test_support.h"

using namespace orvane;
using namespace orvane::test;

namespace {

struct RectCase {
    std::string cls;
    int n;
    // With turn 2 and n 8, outlet 0 carries gain 6 and outlet 2 carries gain 0, the one labelled
    // lsp1.
    int turn;                            // outlet k carries gain (k - turn) mod n
    void (*law)(float, float, float*);
    std::vector<std::string> outlet_texts;
};

void PrintTo(const RectCase& c, std::ostream* os) { *os << c.cls; }

// rect4 writes through four separate pointers; this wrapper gives it the array form that
// RectCase::law needs.
void law4(float x, float y, float* g) { rect4(x, y, &g[0], &g[1], &g[2], &g[3]); }

const std::vector<RectCase> rect_cases = {
    {"rect4", 4, 1, law4, {"lsp4(back)", "lsp1(front)", "lsp2(front)", "lsp3(back)"}},
    {"rect5", 5, 1, rect5, {"lsp5(back)", "lsp1(front)", "lsp2(front)", "lsp3(front)", "lsp4(back)"}},
    {"rect6", 6, 2, rect6,
     {"lsp5(back)", "lsp6(middle)", "lsp1(front)", "lsp2(front)", "lsp3(middle)", "lsp4(back)"}},
    {"rect7", 7, 2, rect7,
     {"lsp6(back)", "lsp7(middle)", "lsp1(front)", "lsp2(front)", "lsp3(front)", "lsp4(middle)", "lsp5(back)"}},
    {"rect8", 8, 2, rect8,
     {"lsp7(back)", "lsp8(middle)", "lsp1(front)", "lsp2(front)", "lsp3(front)", "lsp4(middle)", "lsp5(back)",
      "lsp6(back)"}},
    {"rect12", 12, 2, rect12,
     {"lsp11(back)", "lsp12(middle)", "lsp1(front)", "lsp2(front)", "lsp3(front)", "lsp4(front)", "lsp5(front)",
      "lsp6(middle)", "lsp7(back)", "lsp8(back)", "lsp9(back)", "lsp10(back)"}},
};

// One output of a pan-law object: the outlets in the order they fired, and
// the value each carried (by outlet).
struct Output {
    std::vector<int> order;
    std::vector<double> value;
};

Output last_output(TestHost& h, t_object* x, int n) {
    // Values start as NaN, which equals nothing, so an outlet that did not fire fails the
    // comparison instead of passing as 0.
    Output o{{}, std::vector<double>(size_t(n), NAN)};
    const auto msgs = h.messages_from(x);
    // With fewer than n messages it starts at 0, because the unsigned subtraction would otherwise
    // wrap to a huge index.
    const size_t first = msgs.size() >= size_t(n) ? msgs.size() - size_t(n) : 0;
    for (size_t i = first; i < msgs.size(); ++i) {
        EXPECT_EQ(msgs[i].selector, "float");
        o.order.push_back(msgs[i].outlet);
        // at() throws if the message carries no number, where plain indexing would read past the
        // end.
        o.value[size_t(msgs[i].outlet)] = numbers(msgs[i]).at(0);
    }
    return o;
}

std::vector<int> right_to_left(int n) {
    std::vector<int> v;
    for (int k = n - 1; k >= 0; --k) v.push_back(k);
    return v;
}

class RectObjects : public ::testing::TestWithParam<RectCase> {
protected:
    void SetUp() override { host = &fresh_host(); }
    TestHost* host = nullptr;
};

TEST_P(RectObjects, InletsOutletsHelpTextsAndBanner) {
    const RectCase& c = GetParam();
    t_object* x = make(c.cls);
    EXPECT_EQ(host->inlet_count(x), 2);
    EXPECT_EQ(host->outlet_count(x), c.n);
    EXPECT_EQ(host->assist(x, false, 0), "x");
    EXPECT_EQ(host->assist(x, false, 1), "y");
    EXPECT_EQ(host->assist(x, false, 2), "");
    for (int k = 0; k < c.n; ++k) EXPECT_EQ(host->assist(x, true, k), c.outlet_texts[size_t(k)]) << k;
    EXPECT_EQ(host->assist(x, true, c.n), "");
    EXPECT_EQ(load_posts(c.cls), (std::vector<std::string>{"- Orvane~ extern lib : " + c.cls + " -"}));
    EXPECT_TRUE(posts_after_load().empty());
    EXPECT_TRUE(host_complaints().empty());
}

TEST_P(RectObjects, EachOutletCarriesItsLoudspeakerRightmostFirst) {
    const RectCase& c = GetParam();
    t_object* x = make(c.cls);
    // The right inlet stores y without sending, so y has to go in before the x that triggers the
    // output.
    host->send_float(x, 1, -0.3f);
    EXPECT_TRUE(host->messages().empty()) << "y alone sends nothing";
    host->send_float(x, 0, 0.55f);
    // Twelve is the gain count of rect12, the largest member.
    float g[12];
    c.law(0.55f, -0.3f, g);
    const Output o = last_output(*host, x, c.n);
    EXPECT_EQ(o.order, right_to_left(c.n));
    // The remainder of a negative number is negative in C++, so n is added before the second
    // remainder. For outlet 0 with turn 2 and n 8: -2, then 6, then 6.
    for (int k = 0; k < c.n; ++k)
        EXPECT_EQ(o.value[size_t(k)], double(g[((k - c.turn) % c.n + c.n) % c.n])) << "outlet " << k;
    // An int on the left inlet is x as a float.
    host->clear_messages();
    host->send_int(x, 0, -1);
    // y is still -0.3 from the earlier message; the int replaced x alone.
    c.law(-1.f, -0.3f, g);
    const Output p = last_output(*host, x, c.n);
    for (int k = 0; k < c.n; ++k) EXPECT_EQ(p.value[size_t(k)], double(g[((k - c.turn) % c.n + c.n) % c.n]));
}

TEST_P(RectObjects, FractionsLieInTheUnitRangeAndSumToOneForAnyPoint) {
    const RectCase& c = GetParam();
    t_object* x = make(c.cls);
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    // These 13 values, paired with each other, give 169 points: edges, points outside the square,
    // infinities, NaN and the subnormal 1e-40. The random points below add 400.
    std::vector<float> special = {0, 1, -1, 0.5f, -0.5f, 2, -7, 1e30f, -1e30f, inf, -inf, nan, 1e-40f};
    std::vector<std::pair<float, float>> points;
    for (float a : special)
        for (float b : special) points.push_back({a, b});
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-1.5f, 1.5f);
    for (int i = 0; i < 400; ++i) points.push_back({u(rng), u(rng)});
    for (auto [px, py] : points) {
        host->clear_messages();
        host->send_float(x, 1, py);
        host->send_float(x, 0, px);
        const Output o = last_output(*host, x, c.n);
        // Stops at the first point where the object did not send exactly one message per outlet.
        ASSERT_EQ(o.order.size(), size_t(c.n));
        double sum = 0;
        for (double v : o.value) {
            EXPECT_GE(v, 0) << px << " " << py;
            EXPECT_LE(v, 1) << px << " " << py;
            sum += v;
        }
        // The fractions are single-precision values, so their sum may miss 1 by rounding.
        EXPECT_NEAR(sum, 1, 1e-6) << px << " " << py;
    }
}

INSTANTIATE_TEST_SUITE_P(Members, RectObjects, ::testing::ValuesIn(rect_cases),
                         [](const auto& info) { return info.param.cls; });

TEST(RectObject, Rect8AtTheRightEdgeIsAllFrontRight) {
    TestHost& h = fresh_host();
    t_object* x = make("rect8");
    // y is not sent, so the result also depends on the y a fresh rect8 starts with.
    h.send_float(x, 0, 1);
    const Output o = last_output(h, x, 8);
    EXPECT_EQ(o.order, right_to_left(8));
    EXPECT_EQ(o.value, (std::vector<double>{0, 0, 0, 0, 1, 0, 0, 0}));
}

TEST(RectObject, BangRecomputesInRect4AndRect6Only) {
    TestHost& h = fresh_host();
    // A fresh rect4 is at x 0, y 1: between the front loudspeakers.
    t_object* r4 = make("rect4");
    h.send_bang(r4);
    Output o = last_output(h, r4, 4);
    EXPECT_EQ(o.order, right_to_left(4));
    EXPECT_EQ(o.value, (std::vector<double>{0, 0.5, 0.5, 0}));

    // rect6 sets x to 0 first, and keeps it.
    t_object* r6 = make("rect6");
    h.send_float(r6, 1, 0);
    // The bang must discard this 0.7. With x at 0 and y at 0 the two middle loudspeakers share
    // equally, at outlets 1 and 4.
    h.send_float(r6, 0, 0.7f);
    h.clear_messages();
    h.send_bang(r6);
    o = last_output(h, r6, 6);
    EXPECT_EQ(o.value, (std::vector<double>{0, 0.5, 0, 0, 0.5, 0}));   // SL and SR
    h.clear_messages();
    // y alone sends nothing, so the next output comes from the bang: x 0 and y 1 put half on each
    // of the front outlets 2 and 3.
    h.send_float(r6, 1, 1);
    h.send_bang(r6);
    o = last_output(h, r6, 6);
    EXPECT_EQ(o.value, (std::vector<double>{0, 0, 0.5, 0.5, 0, 0}));

    // Emptied so that the final check sees messages from the four classes below and none from
    // rect4 or rect6.
    h.clear_messages();
    for (const char* cls : {"rect5", "rect7", "rect8", "rect12"}) {
        t_object* x = make(cls);
        h.send_bang(x);
        // The right inlet gets a bang too, and neither one may produce output.
        h.send_bang(x, 1);
    }
    EXPECT_TRUE(h.messages().empty());
}

TEST(RectObject, Rect12TakesItsHelpTextsFromTheHostsStringList) {
    TestHost& h = fresh_host();
    t_object* x = make("rect12");
    EXPECT_EQ(h.assist(x, false, 1), "y");
    EXPECT_EQ(h.assist(x, true, 2), "lsp1(front)");
    EXPECT_EQ(h.assist(x, true, 11), "lsp10(back)");
    EXPECT_TRUE(host_complaints().empty()) << "the string list exists";
}

// ---------------------------------------------------------------------------

TEST(Linpair, ClampsStoresAndSendsRightThenLeft) {
    TestHost& h = fresh_host();
    t_object* x = make("linpair");
    EXPECT_EQ(h.assist(x, false, 0), "x");
    EXPECT_EQ(h.assist(x, true, 0), "x(-1)");
    EXPECT_EQ(h.assist(x, true, 1), "x(1)");
    // A fresh object starts from x 0.
    h.send_bang(x);
    Output o = last_output(h, x, 2);
    EXPECT_EQ(o.order, (std::vector<int>{1, 0}));
    EXPECT_EQ(o.value, (std::vector<double>{0.5, 0.5}));
    // 3 is clamped to 1, which puts everything on the right outlet. The bang that follows repeats
    // the result from the stored value.
    h.send_int(x, 0, 3);
    EXPECT_EQ(last_output(h, x, 2).value, (std::vector<double>{0, 1}));
    h.send_bang(x);
    EXPECT_EQ(last_output(h, x, 2).value, (std::vector<double>{0, 1})) << "stored clamped";
    h.send_float(x, 0, 0.5f);
    // The left share is (1 - x) / 2 and the right (1 + x) / 2, so 0.5 gives 0.25 and 0.75.
    EXPECT_EQ(last_output(h, x, 2).value, (std::vector<double>{0.25, 0.75}));
    // NaN has no place in the range and ends at the left edge, as negative infinity does.
    h.send_float(x, 0, NAN);
    EXPECT_EQ(last_output(h, x, 2).value, (std::vector<double>{1, 0}));
    h.send_float(x, 0, -INFINITY);
    EXPECT_EQ(last_output(h, x, 2).value, (std::vector<double>{1, 0}));
    EXPECT_EQ(load_posts("linpair"), std::vector<std::string>{"- Orvane~ extern lib : linpair -"});
}

TEST(Split3, SplitsThePairIntoThreeFromTheRight) {
    TestHost& h = fresh_host();
    t_object* x = make("split3");
    EXPECT_EQ(h.assist(x, false, 0), "x(0)");
    EXPECT_EQ(h.assist(x, false, 1), "x(1)");
    EXPECT_EQ(h.assist(x, true, 0), "x'(0)");
    EXPECT_EQ(h.assist(x, true, 1), "x'(0.5)");
    EXPECT_EQ(h.assist(x, true, 2), "x'(1)");
    // A fresh object starts from a 0 and b 0.
    h.send_bang(x);
    Output o = last_output(h, x, 3);
    EXPECT_EQ(o.order, (std::vector<int>{2, 1, 0}));
    EXPECT_EQ(o.value, (std::vector<double>{0, 0, 0}));
    h.send_float(x, 1, 0.3f);
    // The three messages are still those of the bang above.
    EXPECT_EQ(h.messages().size(), 3u) << "b alone sends nothing";
    // With a 0.5 and b 0.3 the middle gets the sum minus the difference, 0.8 - 0.2 = 0.6. The left
    // keeps the surplus of 0.2 and the right gets nothing.
    h.send_float(x, 0, 0.5f);
    o = last_output(h, x, 3);
    EXPECT_EQ(o.value[2], 0);
    EXPECT_NEAR(o.value[1], 0.6, 1e-7);
    EXPECT_NEAR(o.value[0], 0.2, 1e-7);
    // Repeats the sum in single precision and compares exactly, so the order of the operations
    // matters and not just the rounded result.
    EXPECT_EQ(o.value[1], double((0.5f + 0.3f) - (0.5f - 0.3f)));
    // bang: a := 0, so all of b's share is its own.
    h.send_bang(x);
    o = last_output(h, x, 3);
    EXPECT_EQ(o.value, (std::vector<double>{0, 0, 0.3f}));
    // Now a is 1 and b still 0.3: the left gets 0.7, the middle 1.3 - 0.7 = 0.6 and the right 0.
    h.send_int(x, 0, 1);
    o = last_output(h, x, 3);
    EXPECT_EQ(o.value, (std::vector<double>{1.0f - 0.3f, (1.0f + 0.3f) - (1.0f - 0.3f), 0}));
    EXPECT_EQ(load_posts("split3"), std::vector<std::string>{"- Orvane~ extern lib : split3 -"});
}

}  // namespace
