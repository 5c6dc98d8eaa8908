// sqxy through the host: the law, the rate limit, the inlets, the corners and
// the shared message line.
#include <cmath>
#include <string>
#include <vector>

#include "orvane/common.h"
#include "test_support.h"

using namespace orvane;
using namespace orvane::test;

namespace {

// One float that left an outlet, with its time. Equality is exact on all three members, so
// expected values have to come from the same single-precision arithmetic as the object's own.
struct Sent {
    double time;
    int outlet;
    double value;
    bool operator==(const Sent&) const = default;
};
// Lets a failed comparison print readable entries instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Sent& s) {
    return os << "{" << s.time << " ms, outlet " << s.outlet << ", " << s.value << "}";
}

class SqxyObject : public HostTest {
protected:
    void SetUp() override {
        // The base set-up comes first because make needs the host.
        HostTest::SetUp();
        x = make("sqxy");
    }
    // Returns everything x has sent since the last clear_messages, in sending order, so a test
    // with several steps clears between them.
    std::vector<Sent> sent() {
        std::vector<Sent> v;
        for (const auto& m : host->messages_from(x)) {
            EXPECT_EQ(m.selector, "float");
            v.push_back({m.time, m.outlet, numbers(m).at(0)});
        }
        return v;
    }
    // The law as the object should apply it.
    static std::vector<Sent> expected(double time, int az, int el, float d, const int* corners) {
        float px, py;
        sqxy(az, el, d, corners, &px, &py);
        // Y on outlet 1 comes before X on outlet 0. The vectors are compared in order, so this
        // also pins the order of sending.
        return {{time, 1, py}, {time, 0, px}};
    }
    t_object* x = nullptr;
};

// Degrees, positive to the left: front left, front right, back right, back left.
const int square[4] = {45, -45, -135, 135};

TEST_F(SqxyObject, AFreshObjectSendsYThenXAtOnce) {
    host->send_int(x, 0, 0);
    const auto v = sent();
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0].outlet, 1);
    EXPECT_EQ(v[0].value, 1);
    EXPECT_EQ(v[1].outlet, 0);
    EXPECT_NEAR(v[1].value, 0, 1e-6);
    EXPECT_EQ(v, expected(0, 0, 0, 1, square));
}

// Half is added and the sum is cut toward zero: -89.6 becomes -89.1, then -89, where rounding to
// nearest would give -90; 29.5 becomes 30.
TEST_F(SqxyObject, FloatAzimuthsRoundHalfUpThenTruncateTowardZero) {
    host->send_int(x, 0, -90);
    auto v = sent();
    ASSERT_EQ(v.size(), 2u);
    EXPECT_NEAR(v[0].value, 0, 1e-6);
    EXPECT_EQ(v[1].value, 1);
    host->clear_messages();
    // Waiting longer than the 30 ms interval leaves the limiter ready, so the next value goes out
    // at once, stamped 100.
    host->advance(100);
    host->send_float(x, 0, -89.6f);
    EXPECT_EQ(sent(), expected(100, -89, 0, 1, square));
    host->clear_messages();
    host->advance(100);
    host->send_float(x, 0, 29.5f);
    EXPECT_EQ(sent(), expected(200, 30, 0, 1, square));
    // Nothing that is not a number reaches the integer conversion undefined.
    host->clear_messages();
    host->advance(100);
    host->send_float(x, 0, NAN);
    // NaN is expected to act as azimuth 0.
    EXPECT_EQ(sent(), expected(300, 0, 0, 1, square));
}

// The 20 stored at 5 ms is overwritten at 10 ms while the limiter is waiting, so it never leaves.
TEST_F(SqxyObject, ThreeNumbersWithin10msGiveTheFirstAtOnceAndTheLastAt30) {
    host->at(0, [&] { host->send_int(x, 0, 10); });
    host->at(5, [&] { host->send_int(x, 0, 20); });
    host->at(10, [&] { host->send_int(x, 0, 30); });
    host->advance(100);
    auto want = expected(0, 10, 0, 1, square);
    // The first 30 is the time in milliseconds, the second the azimuth in degrees.
    for (const Sent& s : expected(30, 30, 0, 1, square)) want.push_back(s);
    EXPECT_EQ(sent(), want);
}

// The list order is azimuth, distance, elevation, whereas expected() takes elevation before
// distance. Every list here triggers a send, even when nothing is stored: the lone 7 does not
// become the azimuth.
TEST_F(SqxyObject, ListsSetTheirValuesAndAOneAtomListSendsAgain) {
    host->send_list(x, 0, atoms("30 0.5 10"));
    EXPECT_EQ(sent(), expected(0, 30, 10, 0.5f, square));
    host->clear_messages();
    host->advance(40);
    host->send_list(x, 0, atoms("7"));
    EXPECT_EQ(sent(), expected(40, 30, 10, 0.5f, square));
    host->clear_messages();
    host->advance(40);
    host->send_list(x, 0, atoms("-60 0.25"));   // the elevation stays
    EXPECT_EQ(sent(), expected(80, -60, 10, 0.25f, square));
    host->clear_messages();
    host->advance(40);
    host->send_list(x, 0, atoms("1 2 3 4"));    // another length: nothing stored
    EXPECT_EQ(sent(), expected(120, -60, 10, 0.25f, square));
    host->clear_messages();
    host->advance(40);
    host->send_list(x, 0, atoms("40 foo"));     // the reader's complaint, and 0
    EXPECT_EQ(errors(), std::vector<std::string>{"sqxy:wrong  type of argument (int or float)"});
    // The azimuth 40 is still taken; only the unreadable distance falls to 0.
    EXPECT_EQ(sent(), expected(160, 40, 10, 0, square));
}

TEST_F(SqxyObject, DistanceInletSendsAndTheCornersInletOnlyStores) {
    host->send_float(x, 1, 0.5f);
    EXPECT_EQ(sent(), expected(0, 0, 0, 0.5f, square));
    host->clear_messages();
    // With the limiter ready again, a message that triggered a send would show up immediately,
    // which is what makes the empty check below meaningful.
    host->advance(40);
    host->send_list(x, 2, atoms("30 -30 -110 110"));
    host->send_float(x, 2, 3);
    host->send_int(x, 2, 3);
    host->send_list(x, 1, atoms("0.1 0.2"));
    EXPECT_TRUE(sent().empty());
    host->send_int(x, 0, 30);
    const int wide[4] = {30, -30, -110, 110};
    // The distance is still 0.5, so neither the stray numbers nor the two-atom list changed it.
    EXPECT_EQ(sent(), expected(40, 30, 0, 0.5f, wide));
    // The front-left corner of the layout is the front-left corner of the
    // square, scaled by the distance.
    EXPECT_NEAR(sent()[0].value, 0.5, 1e-6);
    EXPECT_NEAR(sent()[1].value, -0.5, 1e-6);
    EXPECT_TRUE(posts_after_load().empty());
}

TEST_F(SqxyObject, ACornersListOfFewerThanFourIsRefusedAndTheCornersKept) {
    host->send_list(x, 2, atoms("30 -30 -110 110"));
    host->clear_console();
    host->send_list(x, 2, atoms("10 20 30"));
    // An empty list is refused with the same message as a short one.
    host->send(x, 2, "list", {});
    EXPECT_EQ(posts(), (std::vector<std::string>{"sqxy: corners message --> wrong number (4)",
                                                 "sqxy: corners message --> wrong number (4)"}));
    host->send_list(x, 2, atoms("30 -30 -110 110 99"));   // the first four count
    // The corners inlet sends nothing itself, so an azimuth is needed to make the stored corners
    // visible.
    host->send_int(x, 0, 30);
    const int wide[4] = {30, -30, -110, 110};
    EXPECT_EQ(sent(), expected(0, 30, 0, 1, wide));
}

TEST_F(SqxyObject, BangResetsToTheFrontOnTheCircle) {
    host->send_list(x, 0, atoms("30 0.5 10"));
    host->clear_messages();
    host->advance(40);
    host->send_bang(x, 2);
    // Azimuth and elevation return to 0 and distance to 1, and the result is sent without a
    // further message.
    EXPECT_EQ(sent(), expected(40, 0, 0, 1, square));
}

TEST_F(SqxyObject, TheOtherModulesSelectorsAreTakenAndIgnored) {
    for (const char* word :
         {"hpvirt", "3Dcorners", "trlist", "air", "room", "direct", "channel", "early", "cluster", "reverb", "delay"})
        for (int inlet : {0, 1, 2}) host->send(x, inlet, word, atoms("1 2 3"));
    // Gives any send held back by the limiter time to appear before the check for silence.
    host->advance(100);
    EXPECT_TRUE(sent().empty());
    EXPECT_TRUE(host_complaints().empty());
    EXPECT_TRUE(posts_after_load().empty());
    EXPECT_EQ(load_posts("sqxy"), (std::vector<std::string>{"- Orvane~ extern lib : sqxy -"}));
}

TEST_F(SqxyObject, HelpTexts) {
    EXPECT_EQ(host->inlet_count(x), 3);
    EXPECT_EQ(host->outlet_count(x), 2);
    EXPECT_EQ(host->assist(x, false, 0), "[az] [az dist] [az dist elevation] (degrees)");
    EXPECT_EQ(host->assist(x, false, 1), "distance");
    EXPECT_EQ(host->assist(x, false, 2), "corners");
    EXPECT_EQ(host->assist(x, true, 0), "X");
    EXPECT_EQ(host->assist(x, true, 1), "Y");
    // Index 2 is one past the last outlet and gives an empty text.
    EXPECT_EQ(host->assist(x, true, 2), "");
}

TEST_F(SqxyObject, FreedWithAChangePendingItSendsNothingMore) {
    host->send_int(x, 0, 10);
    host->at(5, [&] { host->send_int(x, 0, 20); });
    host->at(10, [&] { host->free(x); });
    host->advance(100);
    // These two are the Y and X of the first azimuth. The 20 was due at 30 ms, but freeing at 10
    // ms cancels it.
    EXPECT_EQ(sent().size(), 2u);
    EXPECT_TRUE(host_complaints().empty());
}

}  // namespace
