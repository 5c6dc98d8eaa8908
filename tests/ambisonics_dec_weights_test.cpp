// The decoder-gain generators through the host: the order_gains lists of the
// basic, max-rE and in-phase laws, against their exact values and against the
// laws' formulas; the integer inlets; refusals and unknown laws.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "test_support.h"

using namespace orvane;
using namespace orvane::test;

namespace {

// Creates the gain objects in a test host, sends them laws and a loudspeaker count, and reads back
// the gain list from outlet 0. Parameterised suites feed case tables to one test body each, and
// the fixed tests cover stored state and complaints. They share the helper below, which looks only
// at the newest message, so a test that must tell a fresh reply from an older one clears the
// messages after creating its object.
class Weights : public HostTest {
protected:
    // The list `cls` sends for `list`, as floats.
    std::vector<float> sent(t_object* x) {
        // Only the last message counts, and an object that sent nothing gives an empty vector, so
        // callers check the size before indexing.
        const auto m = host->messages_from(x, 0);
        if (m.empty()) return {};
        std::vector<float> v;
        for (const t_atom& a : m.back().atoms) {
            // EXPECT rather than ASSERT, because GoogleTest's fatal assertions need a function
            // returning void. An atom of another type is reported and the loop goes on.
            EXPECT_EQ(a.a_type, A_FLOAT);
            v.push_back(a.a_w.w_float);
        }
        return v;
    }
};

// The list reads HF law, BF law, loudspeaker count. The gains come back in two halves, HF then BF,
// each from order 0 upwards: two values per half for the first-order classes, three for
// aweights_h2.
struct ExactCase {
    std::string cls, list;
    std::vector<float> gains;
};
// GoogleTest finds this by argument-dependent lookup, so a failing case is named by its class and
// list.
void PrintTo(const ExactCase& c, std::ostream* os) { *os << c.cls << " [" << c.list << "]"; }
class WeightsExact : public Weights, public ::testing::WithParamInterface<ExactCase> {};

TEST_P(WeightsExact, SendsTheLawsInItsPrecisions) {
    const ExactCase& c = GetParam();
    t_object* x = make(c.cls, "0 0 4");
    // Without this, a list sent at creation could pass for the reply when the object stays silent.
    host->clear_messages();
    host->send(x, 0, "list", atoms(c.list));
    const std::vector<float> g = sent(x);
    // Fatal on purpose: the loop below indexes both vectors by the size of g.
    ASSERT_EQ(g.size(), c.gains.size());
    // The values as printed to 8 digits, so to the float's last place.
    for (size_t i = 0; i < g.size(); ++i) EXPECT_FLOAT_EQ(g[i], c.gains[i]) << i;
}

INSTANTIATE_TEST_SUITE_P(
    Lists, WeightsExact,
    ::testing::Values(
        ExactCase{"aweights_h1", "1 1 4", {1.4142135f, 0.99984896f, 1.4142135f, 0.99984896f}},
        ExactCase{"aweights_h1", "0 2 8", {1.6329932f, 1.6329932f, 2.309401f, 1.1547005f}},
        ExactCase{"aweights_p1", "2 2 8", {2.4494898f, 0.8164966f, 2.4494898f, 0.8164966f}},
        ExactCase{"aweights_p1", "0 1 4", {1.f, 1.f, 1.4142135f, 0.81600124f}},
        ExactCase{"aweights_h2", "2 1 6", {1.7568209f, 1.1717995f, 0.2933891f, 1.4142135f, 1.2247089f, 0.70710677f}},
        ExactCase{"aweights_h2", "0 0 4", {0.8944272f, 0.8944272f, 0.8944272f, 0.8944272f, 0.8944272f, 0.8944272f}}));

// The laws, as formulas of N: g0 keeps the decoded energy at the level of the
// basic decoder of the same layout, and the higher orders are weighted by the
// law's per-order factors (max-rE: cos of pi / (2 order + 2) for horizontal
// layouts, the Legendre roots for the sphere; in-phase: the binomial ratios).
struct Law {
    std::string cls;
    // 0 is basic, 1 max-rE and 2 in-phase, the numbering the complaint texts print.
    int law;
    // Takes the count as a double, so that n / 3 in the table is not an integer division.
    std::function<double(double)> g0;
    std::vector<double> order_factor;  // g1 / g0 (, g2 / g0)
};
void PrintTo(const Law& c, std::ostream* os) { *os << c.cls << " law " << c.law; }
class WeightsFormula : public Weights, public ::testing::WithParamInterface<Law> {};

TEST_P(WeightsFormula, FollowsItsLawForEveryLoudspeakerCount) {
    const Law& c = GetParam();
    t_object* x = make(c.cls, "0 0 1");
    for (int n = 1; n <= 24; ++n) {
        host->clear_messages();
        // The same law goes to HF and BF, so both halves of the reply must match one formula.
        host->send(x, 0, "list", atoms(std::to_string(c.law) + " " + std::to_string(c.law) + " " + std::to_string(n)));
        const std::vector<float> g = sent(x);
        // The factors leave out order 0, whose factor is 1; hence the + 1 here and the o - 1 in
        // the loop.
        const size_t orders = c.order_factor.size() + 1;
        ASSERT_EQ(g.size(), 2 * orders);
        const double g0 = c.g0(n);
        for (size_t half = 0; half < 2; ++half) {
            // g0 is held to a millionth, but the higher orders only to a thousandth of g0, because
            // the classes use factors rounded to three digits: 0.577 against 1/sqrt(3) = 0.57735
            // is already 0.00035 off.
            EXPECT_NEAR(g[half * orders], g0, 1e-6 * g0) << n;
            for (size_t o = 1; o < orders; ++o)
                EXPECT_NEAR(g[half * orders + o], g0 * c.order_factor[o - 1], 1e-3 * g0) << n << " order " << o;
        }
    }
}

// A new row can be checked by its energy: g0^2 (1 + 2 g1^2 + 2 g2^2), with g1 and g2 relative to
// g0, comes to n for the horizontal classes. Max-rE of aweights_h2 gives n/3 x (1 + 1.5 + 0.5) =
// n. For aweights_p1 the weight of g1^2 is 3: in-phase gives 3n/4 x (1 + 3/9) = n.
INSTANTIATE_TEST_SUITE_P(
    Laws, WeightsFormula,
    ::testing::Values(
        Law{"aweights_h1", 0, [](double n) { return std::sqrt(n / 3); }, {1}},
        Law{"aweights_h1", 1, [](double n) { return std::sqrt(n / 2); }, {std::cos(M_PI / 4)}},
        Law{"aweights_h1", 2, [](double n) { return std::sqrt(2 * n / 3); }, {0.5}},
        Law{"aweights_p1", 0, [](double n) { return std::sqrt(n) / 2; }, {1}},
        Law{"aweights_p1", 1, [](double n) { return std::sqrt(n / 2); }, {1 / std::sqrt(3.0)}},
        Law{"aweights_p1", 2, [](double n) { return std::sqrt(3 * n) / 2; }, {1.0 / 3}},
        Law{"aweights_h2", 0, [](double n) { return std::sqrt(n / 5); }, {1, 1}},
        Law{"aweights_h2", 1, [](double n) { return std::sqrt(n / 3); }, {std::cos(M_PI / 6), std::cos(M_PI / 3)}},
        Law{"aweights_h2", 2, [](double n) { return std::sqrt(n * 125 / 243); }, {2.0 / 3, 1.0 / 6}}));

// Missing arguments leave the count at 0, which a bang refuses just as creation does. Once the
// count is stored, the same bang sends a list.
TEST_F(Weights, WithoutArgumentsNothingIsSentUntilTheCountIsSet) {
    t_object* x = make("aweights_h1");
    EXPECT_EQ(errors(), std::vector<std::string>{"wrong number of arguments (3)"});
    EXPECT_EQ(posts().back(), "aweights_h1 : error loudspeaker = 0 ");
    host->clear_console();
    host->send_bang(x);
    EXPECT_EQ(posts(), std::vector<std::string>{"aweights_h1 : error loudspeaker = 0 "});
    EXPECT_TRUE(host->messages_from(x, 0).empty());

    // The integer inlets only store: inlet 2 the count, inlet 1 the BF law.
    host->send_int(x, 2, 6);
    host->send_int(x, 1, 2);
    EXPECT_TRUE(host->messages_from(x, 0).empty());
    // The bang computes from the stored values. The HF law was never set and is still 0, so HF
    // gives sqrt(2) twice, while BF with law 2 gives 2 and 1.
    host->send_bang(x);
    // Compared exactly, so the expected values are formed in single precision from float literals.
    EXPECT_EQ(sent(x), (std::vector<float>{std::sqrt(6 * 0.33333334f), std::sqrt(6 * 0.33333334f),
                                           std::sqrt(6 * 0.6666667f), std::sqrt(6 * 0.6666667f) * 0.5f}));
}

TEST_F(Weights, AnUnknownLawKeepsItsSetAndTheListStillLeaves) {
    t_object* x = make("aweights_h1", "0 0 4");
    host->clear_console();
    host->send(x, 0, "list", atoms("3 1 4"));
    EXPECT_EQ(posts(),
              std::vector<std::string>{"aweights_h1 : unknown decoding law for HF (0:Basic 1:MaxRe 2:InPhase)"});
    // HF keeps the basic gains from creation, sqrt(4/3) each. The count is 4 both times, so only
    // the law could have changed them.
    const float basic = std::sqrt(4 * 0.33333334f);
    EXPECT_EQ(sent(x), (std::vector<float>{basic, basic, 1.4142135f, 0.99984896f}));

    // A type error keeps the law and takes the rest.
    host->clear_console();
    // 1.5 is a float atom and is rejected as a type, so the HF law stays at the 3 of the previous
    // list. That is why the HF complaint appears again beside the one for BF law -1.
    host->send(x, 0, "list", atoms("1.5 -1 8"));
    EXPECT_EQ(errors(), std::vector<std::string>{"aweights_h1:wrong  type of argument (int)"});
    EXPECT_EQ(posts(),
              (std::vector<std::string>{"aweights_h1 : unknown decoding law for HF (0:Basic 1:MaxRe 2:InPhase)",
                                        "aweights_h1 : unknown decoding law for BF (0:Basic 1:MaxRe 2:InPhase)"}));

    t_object* y = make("aweights_h2", "0 0 6");
    host->clear_console();
    host->send(y, 0, "list", atoms("0 7 6"));
    EXPECT_EQ(posts(),
              std::vector<std::string>{"aweights_h2 : unknown decoding law for BF (0:Basic 1:MaxRe 2:InPhase"});
    // Two halves of three orders: the unknown BF law does not shorten the list.
    EXPECT_EQ(sent(y).size(), 6u);
}

struct RefusalCase {
    std::string cls, args, list;
    std::vector<std::string> posts, errors;
    // Kept apart from the complaints, because a type error complains and still sends, while a
    // wrong atom count or an unusable loudspeaker count sends nothing.
    bool sends;
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.cls << " " << c.args << " [" << c.list << "]"; }
class WeightsRefusal : public Weights, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(WeightsRefusal, ComplainsWithItsOwnText) {
    const RefusalCase& c = GetParam();
    t_object* x = make(c.cls, c.args);
    host->clear_console();
    host->clear_messages();
    host->send(x, 0, "list", atoms(c.list));
    EXPECT_EQ(posts(), c.posts);
    EXPECT_EQ(errors(), c.errors);
    EXPECT_EQ(!host->messages_from(x, 0).empty(), c.sends);
    // Runs zero times when nothing was sent, so it bears only on the cases that send.
    for (float g : sent(x)) EXPECT_TRUE(std::isfinite(g));
    EXPECT_TRUE(host_complaints().empty());
}

// A rejected atom leaves its field as it was: "1 1 4." offers a float count, and the 4 from
// creation is used instead.
INSTANTIATE_TEST_SUITE_P(
    Lists, WeightsRefusal,
    ::testing::Values(
        RefusalCase{"aweights_h1", "0 0 4", "1 1", {"aweights_h1: coef message --> wrong number(3)"}, {}, false},
        RefusalCase{"aweights_p1", "0 0 4", "1 1 4 4", {"aweights_p1: coef message --> wrong number(3)"}, {}, false},
        RefusalCase{"aweights_h2", "0 0 4", "", {"aweights_h2: coef message --> wrong number(3)"}, {}, false},
        RefusalCase{"aweights_h2", "0 0 4", "x 1 5", {}, {"aweights_h2:wrong  type of argument (int)"}, true},
        RefusalCase{"aweights_p1", "0 0 4", "1 1 4.", {}, {"aweights_p1:wrong  type of argument (int)"}, true},
        RefusalCase{"aweights_p1", "0 0 4", "1 1 0", {"aweights_p1 : error loudspeaker = 0 "}, {}, false},
        // A negative count has no square root: nothing is sent.
        RefusalCase{"aweights_h1", "0 0 4", "1 1 -8", {"aweights_h1 : error loudspeaker < 0 "}, {}, false}));

TEST_F(Weights, CreationArgumentsAreLongs) {
    make("aweights_p1", "1 foo 8");
    EXPECT_EQ(errors(), std::vector<std::string>{"aweights_p1:wrong  type of argument (int)"});
    host->clear_console();
    // Two arguments are too few, and the count ends at 0, as with no arguments at all.
    make("aweights_p1", "1 1");
    EXPECT_EQ(errors(), std::vector<std::string>{"wrong number of arguments (3)"});
    EXPECT_EQ(posts(), std::vector<std::string>{"aweights_p1 : error loudspeaker = 0 "});
}

TEST_F(Weights, AssistTexts) {
    t_object* x = make("aweights_h2", "0 0 6");
    EXPECT_EQ(host->assist(x, false, 0), "decoding law + number of loudspeakers");
    EXPECT_EQ(host->assist(x, false, 1), "decoding law for BF");
    EXPECT_EQ(host->assist(x, false, 2), "number fo loudspeakers");
    // An index past the last inlet or outlet gives an empty text.
    EXPECT_EQ(host->assist(x, false, 3), "");
    EXPECT_EQ(host->assist(x, true, 0), "g0HF, g1HF, g0BF, g1BF");
    EXPECT_EQ(host->assist(x, true, 1), "");
}

}  // namespace
